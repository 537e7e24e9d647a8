// Writes straight to the descriptor: no copy of the encoded file is held, and no failure is lost.
#include "host/cli/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace shardallize {

CheckedFile::CheckedFile(const std::string& path)
    : IOProxy(path, Write),
      fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (fd_ < 0) error_ = errno;
}

CheckedFile::~CheckedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool CheckedFile::seek(int64_t offset) {
  if (offset < 0) return false;
  m_pos = offset;
  return true;
}

size_t CheckedFile::read(void* buf, size_t size) {
  const size_t n = pread(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t CheckedFile::write(const void* buf, size_t size) {
  const size_t n = pwrite(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t CheckedFile::pread(void* buf, size_t size, int64_t offset) {
  auto* bytes = static_cast<char*>(buf);
  size_t done = 0;
  while (fd_ >= 0 && done < size) {
    const ssize_t n = ::pread(fd_, bytes + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a failure the reader reports by the short count
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t CheckedFile::pwrite(const void* buf, size_t size, int64_t offset) {
  const auto* bytes = static_cast<const char*>(buf);
  size_t done = 0;
  while (!failed() && done < size) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  end_ = std::max(end_, offset + static_cast<int64_t>(done));
  return done;
}

bool CheckedFile::finish() {
  if (fd_ < 0) return false;
  struct stat st {};
  if (!failed() && ::fstat(fd_, &st) != 0) error_ = errno;
  // Bytes that went to the file by any other way than ours were never checked.
  if (!failed() && st.st_size != end_) error_ = EIO;
  if (!failed() && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && !failed()) error_ = errno;
  fd_ = -1;
  return !failed();
}

}  // namespace shardallize
