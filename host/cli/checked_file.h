// A file written through its descriptor for the image library's writers, with every failed
// write, fsync and close kept, since some writers report success when the disk filled up.
#ifndef HOST_CLI_CHECKED_FILE_H
#define HOST_CLI_CHECKED_FILE_H

#include <OpenImageIO/filesystem.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace shardallize {

class CheckedFile : public OIIO::Filesystem::IOProxy {
 public:
  explicit CheckedFile(const std::string& path);  // created or emptied; see failed()
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  ~CheckedFile() override;

  const char* proxytype() const override { return "checked"; }
  void close() override {}  // the writers close; the bytes are made durable by finish()
  bool seek(int64_t offset) override;
  size_t read(void* buf, size_t size) override;
  size_t write(const void* buf, size_t size) override;
  size_t pread(void* buf, size_t size, int64_t offset) override;
  size_t pwrite(const void* buf, size_t size, int64_t offset) override;
  size_t size() const override { return static_cast<size_t>(end_); }

  // Flushes to disk and closes; true when every byte written so far is in the file.
  bool finish();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }  // the first errno met, 0 if none

 private:
  int fd_ = -1;
  int error_ = 0;
  int64_t end_ = 0;  // the file's length as written through this object
};

}  // namespace shardallize

#endif
