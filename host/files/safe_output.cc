// An unnamed file in the target's folder, linked in and renamed over the target when complete: a
// run killed at any point leaves nothing behind. A named temporary file where the file system
// has no unnamed ones.
#include "host/files/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

PendingFileHook pending_file_hook = nullptr;

void set_pending_file(const std::string& path) {
  if (pending_file_hook != nullptr) pending_file_hook(path);
}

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

void set_pending_file_hook(PendingFileHook hook) {
  pending_file_hook = hook;
}

SafeOutput::SafeOutput(const std::string& target, const std::string& shown)
    : target_(target), shown_(shown.empty() ? target : shown) {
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
  pattern_ = dir + "/." + base.substr(0, base.size() - ext.size()) + "-XXXXXX" + ext;
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_);
  if (fd_ >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(shown_, errno);
  std::vector<char> name(pattern_.begin(), pattern_.end());
  name.push_back('\0');
  fd_ = ::mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd_ < 0) fail(shown_, errno);
  temp_path_ = name.data();
  set_pending_file(temp_path_);
}

SafeOutput::~SafeOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    set_pending_file("");
  }
}

void SafeOutput::commit() {
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) fail(shown_, errno);
  if (temp_path_.empty()) {
    // The unnamed file gets a name of its own first: link() cannot replace the target.
    for (int attempt = 0; temp_path_.empty(); ++attempt) {
      std::string name = pattern_;
      const size_t x = name.rfind("XXXXXX");
      const std::string digits = std::to_string(::getpid() * 100 + attempt);
      name.replace(x, 6, digits.substr(digits.size() > 6 ? digits.size() - 6 : 0));
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_path_ = name;
        set_pending_file(temp_path_);
      } else if (errno != EEXIST || attempt > 100) {
        fail(shown_, errno);
      }
    }
  }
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
