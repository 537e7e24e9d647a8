// A block of platform memory, locked from allocation to release, so that its far pointer and
// native address stay valid: what the driver lends the module and keeps its records in.
#ifndef HOST_DRIVER_PLATFORM_BLOCK_H
#define HOST_DRIVER_PLATFORM_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "platform/win16.h"

namespace shardallize {

// Grown (contents dropped) when a bigger one is needed.
class PlatformBlock {
 public:
  PlatformBlock() = default;
  explicit PlatformBlock(size_t size) { ensure(size); }
  PlatformBlock(const PlatformBlock&) = delete;
  PlatformBlock& operator=(const PlatformBlock&) = delete;
  ~PlatformBlock() { release(); }

  void ensure(size_t size);  // throws Failure (filter) when the platform has no memory
  void renew(size_t size);   // a new block of exactly `size` bytes, even when this one is larger
  void release();
  FARPTR far() const { return far_; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  HGLOBAL handle_ = 0;
  FARPTR far_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace shardallize

#endif
