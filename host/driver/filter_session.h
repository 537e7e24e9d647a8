// Driving the filter module: loading it, the host's records and buffers, and the selector calls.
#ifndef HOST_FILTER_SESSION_H
#define HOST_FILTER_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/image_file.h"
#include "platform/win16.h"
#include "shell/records.h"

namespace shardallize {

// A block of platform memory, locked from allocation to release, so that its far pointer and
// native address stay valid. Grown (contents dropped) when a bigger one is needed.
class PlatformBlock {
 public:
  PlatformBlock() = default;
  explicit PlatformBlock(size_t size) { ensure(size); }
  PlatformBlock(const PlatformBlock&) = delete;
  PlatformBlock& operator=(const PlatformBlock&) = delete;
  ~PlatformBlock() { release(); }

  void ensure(size_t size);  // throws Failure (filter) when the platform has no memory
  FARPTR far() const { return far_; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void release();
  HGLOBAL handle_ = 0;
  FARPTR far_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

using EntryPoint = void (*)(int16_t selector, void* stuff, int32_t* data, int16_t* result);

// The module loaded through the platform's loader (its start-up runs), freed at the end.
// Every load starts the module's statics afresh, so one run per load repeats its random values.
class Module {
 public:
  explicit Module(const std::string& path);  // throws Failure (file)
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  HINSTANCE instance() const { return instance_; }
  EntryPoint entry() const { return entry_; }

 private:
  HINSTANCE instance_ = 0;
  EntryPoint entry_ = nullptr;
};

struct FilterCallbacks {
  std::function<void(int32_t done, int32_t total)> progress;
  std::function<bool()> abort;               // true: stop the filter
  std::function<void(int top)> output_from;  // before the filter's output changes rows from top
};

// One host record with its parameter block, platform data and pixel buffers.
class FilterSession {
 public:
  FilterSession(const Module& module, int16_t cellsize, HWND window = 0);
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;
  ~FilterSession();

  // The cell size as the parameter block now holds it (the parameters dialog may change it).
  int16_t cellsize() const;

  // One call of the entry point with this session's record; the filter's result code.
  int16_t call(int16_t selector);

  // Selectors 2, 3, 4... and 5 over `area` of `image`, which is changed in place; returns the
  // filter's result (0 success, 1 cancelled, negative codes its failures). Throws Failure
  // (filter) when the module asks for pixels the image does not have.
  int16_t run(Image& image, ShortRect area, const FilterCallbacks& callbacks);

  const FilterRecord& record() const { return record_; }

 private:
  static uint8_t abort_proc();
  static void progress_proc(int32_t done, int32_t total);
  int16_t serve_requests(Image& image);

  const Module& module_;
  FilterRecord record_{};
  PlatformBlock parameters_;
  PlatformBlock platform_data_;
  PlatformBlock in_buffer_;
  PlatformBlock out_buffer_;
  FARPTR abort_far_ = 0;
  FARPTR progress_far_ = 0;
  const FilterCallbacks* callbacks_ = nullptr;
  static FilterSession* active_;  // whose callbacks the module's host routines reach
};

}  // namespace shardallize

#endif
