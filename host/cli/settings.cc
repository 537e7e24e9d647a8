// Remembered cell size: one line "cellsize=N" in the user's configuration folder.
#include "host/cli/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "shell/records.h"

namespace shardallize {

namespace {

std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // relative values are to be ignored
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config";
  return "";
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// The whole file is "cellsize=N", blanks allowed around each part.
std::optional<int> parse_settings(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || trimmed(text.substr(0, equals)) != "cellsize")
    return std::nullopt;
  const std::string_view number = trimmed(text.substr(equals + 1));
  int value = 0;
  if (number.empty() || number.size() > 4) return std::nullopt;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

bool make_directory(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string settings_path() {
  const std::string home = config_home();
  return home.empty() ? "" : home + "/shardallize/settings";
}

StoredCellSize load_cell_size() {
  StoredCellSize stored;
  const std::string path = settings_path();
  if (path.empty()) return stored;
  std::ifstream file(path);
  if (!file) return stored;  // nothing stored yet
  std::ostringstream text;
  text << file.rdbuf();
  if (std::optional<int> value = parse_settings(text.str());
      value && *value >= kMinCellsize && *value <= kMaxCellsize) {
    stored.value = value;
    return stored;
  }
  stored.warning = "ignoring the damaged settings file " + path;
  return stored;
}

std::string store_cell_size(int cellsize) {
  const std::string path = settings_path();
  if (path.empty()) return "no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)";
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!make_directory(dir.substr(0, dir.rfind('/'))) || !make_directory(dir))
    return "cannot create " + dir + ": " + std::strerror(errno);
  std::string pattern = dir + "/.settings-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  const std::string line = "cellsize=" + std::to_string(cellsize) + "\n";
  errno = 0;
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
            ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(name.data(), path.c_str()) == 0) return "";
  const int error = errno ? errno : EIO;  // a short write leaves errno alone
  ::unlink(name.data());
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace shardallize
