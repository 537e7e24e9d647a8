// An unnamed file in the target's folder, linked in and renamed over the target when complete. A
// named temporary file where the file system has no unnamed ones. Linux cannot put an unnamed
// file over an existing one, so a run killed outright between the link and the rename (or while
// a named temporary file is written) leaves the temporary file; each one is locked by its writer
// for as long as the writer lives, and the next write into the folder removes those unlocked.
#include "host/files/safe_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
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

// The file a chain of symbolic links ends at, also when it does not exist yet (the file a
// dangling link names is the one to create). Throws Failure (file) on a loop.
std::string end_of_links(const std::string& path, const std::string& shown) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  if (errno == ELOOP) fail(shown, ELOOP);
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (hops == 40) fail(shown, ELOOP);  // the kernel's own limit
    const ssize_t n = ::readlink(at.c_str(), resolved, sizeof resolved);
    if (n < 0 || n == sizeof resolved) fail(shown, n < 0 ? errno : ENAMETOOLONG);
    const std::string link(resolved, static_cast<size_t>(n));
    at = link.starts_with("/") ? link : directory_of(at) + "/" + link;
  }
}

// `text` cut to at most `bytes`, never inside a UTF-8 character.
std::string cut(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// Between the stem and the digits of a temporary file's name: what marks it as one of ours.
constexpr std::string_view kTemporaryMark = ".shardallize-";

// Whether `name` has the form of our temporary files: ".STEM.shardallize-NNNNNN[.EXT]".
bool is_temporary_name(std::string_view name) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (!name.starts_with('.') || mark == std::string_view::npos || mark == 0) return false;
  const std::string_view rest = name.substr(mark + kTemporaryMark.size());
  if (rest.size() < 6 || (rest.size() > 6 && rest[6] != '.')) return false;
  for (char c : rest.substr(0, 6))
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes the temporary files in `dir` that no writer holds locked: left by a run killed outright.
// The lock is taken before the name is removed, so that two of these never remove a file another
// writer has made under the same name meanwhile; a file that cannot be opened or locked stays.
void remove_abandoned_temporaries(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return;
  const int dir_fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_temporary_name(entry->d_name)) continue;
    const int fd =
        ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // One link only: a name linked to someone's file in a shared folder is no temporary of ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        held.st_nlink == 1 && ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlinkat(dir_fd, entry->d_name, 0);
    ::close(fd);
  }
}

// SIGINT, SIGTERM and SIGHUP held back on this thread while the names change.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signo);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

}  // namespace

void set_pending_file_hook(PendingFileHook hook) {
  pending_file_hook = hook;
}

SafeOutput::SafeOutput(const std::string& target, const std::string& shown)
    : target_(target), shown_(shown.empty() ? target : shown) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe is written to, never replaced by a plain file.
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail(shown_, errno);
    direct_ = true;
    return;
  }
  target_ = end_of_links(target, shown_);
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(shown_, EISDIR);
    // What the caller may not write is not replaced either, though its folder would allow it.
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) fail(shown_, errno);
    mode_ = st.st_mode & 07777;
    owner_ = static_cast<int>(st.st_uid);
    group_ = static_cast<int>(st.st_gid);
    replaces_ = true;
  } else if (errno != ENOENT) {
    fail(shown_, errno);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  const std::string dir = directory_of(target_);
  const std::string base =
      target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
  std::string ext = extension_of(base);  // some writers look at the name
  if (ext.size() > 32) ext.clear();
  // The mark and the digits more than the name: the stem is cut so that every name that fits fits.
  const std::string stem = cut(base.substr(0, base.size() - ext.size()),
                               NAME_MAX - 1 - kTemporaryMark.size() - 6 - ext.size());
  pattern_ = dir + "/." + stem + std::string(kTemporaryMark) + "XXXXXX" + ext;
  remove_abandoned_temporaries(dir);
  // Locked before it has a name, so that no other run ever finds it unlocked. Where the file
  // system takes no locks, no other run can lock it either and so none removes it.
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_);
  if (fd_ >= 0) {
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(shown_, errno);
  // A named file, its name given to the hook before it exists: a signal at any moment removes it.
  // Another run may remove it before it is locked; the name must then be made again.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_path_ = temporary_name(attempt);
    set_pending_file(temp_path_);
    fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
      const int error = errno;
      temp_path_.clear();
      set_pending_file("");
      fail(shown_, error);
    }
    if (fd_ >= 0 && !holds_its_name()) {
      ::close(fd_);
      fd_ = -1;
      if (attempt > 100) {
        temp_path_.clear();
        set_pending_file("");
        fail(shown_, EEXIST);
      }
    }
  }
}

bool SafeOutput::holds_its_name() const {
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // no locks here at all
  struct stat held {
  }, named{};
  return ::fstat(fd_, &held) == 0 && ::lstat(temp_path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string SafeOutput::temporary_name(int attempt) const {
  std::string name = pattern_;
  const size_t x = name.rfind("XXXXXX");
  const std::string digits = std::to_string(::getpid() * 100 + attempt);
  name.replace(x, 6, digits.substr(digits.size() > 6 ? digits.size() - 6 : 0));
  return name;
}

SafeOutput::~SafeOutput() {
  // Removed while still locked: once unlocked, its name may be another run's file.
  if (!committed_ && !temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    set_pending_file("");
  }
  if (fd_ >= 0) ::close(fd_);
}

void SafeOutput::commit() {
  if (direct_) {
    committed_ = true;
    return;  // a device or a pipe: there is nothing to flush to or to rename
  }
  // The owner and group of the file replaced stay (root's replacing makes no file root's); as
  // another user only the group can be kept, where the user is in it.
  if (replaces_ &&
      (static_cast<uid_t>(owner_) != ::geteuid() || static_cast<gid_t>(group_) != ::getegid()))
    if (::fchown(fd_, owner_, group_) != 0) (void)!::fchown(fd_, -1, group_);
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) fail(shown_, errno);
  {
    // Held back so that a Ctrl-C or SIGTERM on this thread comes when the names are settled; on
    // another thread the hook already knows the name, before it exists.
    SignalsHeld held;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (temp_path_.empty() && !replaces_) {
      // A new file: linked in under its own name at once, with no name in between (and none for
      // the hook: what it would remove is then the complete file, or another's made meanwhile).
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        committed_ = true;
      else if (errno != EEXIST)  // made meanwhile: replaced as below
        fail(shown_, errno);
    }
    // The unnamed file gets a name of its own first: link() cannot replace the target.
    for (int attempt = 0; !committed_ && temp_path_.empty(); ++attempt) {
      const std::string name = temporary_name(attempt);
      set_pending_file(name);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_path_ = name;
      } else if (errno != EEXIST || attempt > 100) {
        const int error = errno;
        set_pending_file("");
        fail(shown_, error);
      }
    }
    if (!committed_) {
      if (::rename(temp_path_.c_str(), target_.c_str()) != 0) fail(shown_, errno);
      committed_ = true;
      set_pending_file("");
    }
  }
  // The new name itself must survive a crash too.
  int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace shardallize
