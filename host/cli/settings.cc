// Remembered cell size: a GLib key file, "[shardallize]" and "cellsize=N", in the user's
// configuration folder.
#include "host/cli/settings.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/records.h"

namespace shardallize {

namespace {

constexpr const char* kGroup = "shardallize";
constexpr const char* kKey = "cellsize";

// Not GLib's g_get_user_config_dir(): it takes a relative XDG_CONFIG_HOME, which is to be ignored,
// and keeps the first answer for the life of the process.
std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config";
  return "";
}

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// The cell size a key file holds; nullopt when it holds none or is damaged. A file of the first
// versions, the one line "cellsize=N" without a group, reads as the group's.
std::optional<int> parse_settings(std::string text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '[')
    text = "[" + std::string(kGroup) + "]\n" + text;
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GError* raw = nullptr;
  const gint value = g_key_file_get_integer(file.get(), kGroup, kKey, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) return std::nullopt;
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
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return stored;  // none yet
  const std::string text(contents, length);
  g_free(contents);
  if (std::optional<int> value = parse_settings(text);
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
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  g_key_file_set_integer(file.get(), kGroup, kKey, cellsize);
  gsize length = 0;
  gchar* text = g_key_file_to_data(file.get(), &length, nullptr);
  GError* raw = nullptr;
  // Written whole to a temporary file, flushed and renamed into place.
  const bool ok = g_file_set_contents(path.c_str(), text, static_cast<gssize>(length), &raw);
  g_free(text);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (ok) return "";
  return "cannot write " + path + ": " + (error ? error->message : "unknown error");
}

}  // namespace shardallize
