// The copy lives in an anonymous memory file: nothing to clean up on disk, gone with the process.
#include "host/vips/private_module.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

[[noreturn]] void fail_load(const std::string& path, const std::string& why) {
  throw Failure(ExitCode::file, path + ": cannot load the filter module: " + why);
}

}  // namespace

// A constructor that throws gets no destructor call, so each failure below closes the descriptors
// opened so far.
PrivateModule::PrivateModule(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) fail_load(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(file, &st) != 0) {
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(file);
    fail_load(path, std::strerror(error));
  }
  fd_ = ::memfd_create("shardaqx.so", MFD_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    ::close(file);
    fail_load(path, std::string("no memory file for a copy: ") + std::strerror(error));
  }
  off_t offset = 0;
  // sendfile may copy less than it was asked for and moves offset on by what it copied. Zero
  // before st_size means the file became shorter meanwhile, reported as EIO.
  while (offset < st.st_size) {
    const ssize_t n = ::sendfile(fd_, file, &offset, static_cast<size_t>(st.st_size - offset));
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(file);
      ::close(fd_);
      fail_load(path, std::string("cannot copy it: ") + std::strerror(error));
    }
  }
  ::close(file);
  try {
    // The loader wants a path, and this one leads to the memory file for as long as fd_ is open.
    module_ = std::make_unique<Module>("/proc/self/fd/" + std::to_string(fd_));
  } catch (const Failure& e) {
    ::close(fd_);
    // The loader names the copy; the user knows the file.
    std::string why = e.what();
    const std::string said = ": cannot load the filter module";
    // Cuts a message such as "/proc/self/fd/7: cannot load the filter module: reason" down to
    // "reason", so that fail_load does not say the same words twice.
    if (size_t at = why.find(said); at != std::string::npos) why = why.substr(at + said.size());
    if (why.starts_with(": ")) why = why.substr(2);
    fail_load(path, why.empty() ? "it was refused" : why);
  }
}

PrivateModule::~PrivateModule() {
  module_.reset();
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace shardallize
