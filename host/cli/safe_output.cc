// Temporary file + fsync + rename: an existing output is replaced only by a complete new one.
#include "host/cli/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/driver/failure.h"
#include "host/cli/interrupt.h"

namespace shardallize {

namespace {

[[noreturn]] void fail(const std::string& name, int error) {
  throw Failure(ExitCode::file, name + ": cannot write image: " + std::strerror(error));
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string extension_of(const std::string& base) {
  size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
}

}  // namespace

SafeOutput::SafeOutput(const std::string& target) : target_(target), shown_(target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file the link names, not the link.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) target_ = resolved;
  }
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(shown_, EISDIR);
    // A device or a pipe would be replaced by a plain file, not written to.
    if (!S_ISREG(st.st_mode))
      throw Failure(ExitCode::file, shown_ + ": cannot write image: not a regular file");
    mode_ = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  const std::string dir = directory_of(target_);
  const std::string base =
      target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
  const std::string ext = extension_of(base);  // some writers look at the name
  std::string pattern = dir + "/." + base.substr(0, base.size() - ext.size()) + "-XXXXXX" + ext;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd_ < 0) fail(shown_, errno);
  temp_path_ = name.data();
  set_pending_file(temp_path_);
}

SafeOutput::~SafeOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    ::unlink(temp_path_.c_str());
    set_pending_file("");
  }
}

void SafeOutput::commit() {
  // The writer may have replaced the file under our descriptor: flush what the name holds now.
  int fd = ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(shown_, errno);
  if (::fchmod(fd, mode_) != 0 || ::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    fail(shown_, error);
  }
  ::close(fd);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) fail(shown_, errno);
  committed_ = true;
  set_pending_file("");
  // The rename itself must survive a crash too.
  int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace shardallize
