// Driving the filter module: loading it, the host's records and buffers, and the selector calls.
// Every host (the command line, the GIMP plug-in, the tests and the benchmark) goes through here.
#ifndef HOST_DRIVER_FILTER_SESSION_H
#define HOST_DRIVER_FILTER_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "host/driver/picture.h"
#include "platform/testing.h"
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

using EntryPoint = void (*)(int16_t selector, void* stuff, int32_t* data, int16_t* result);

// The module loaded through the platform's loader (its start-up runs), freed at the end.
// Every load starts the module's statics afresh, so one run per load repeats its random values.
class Module {
 public:
  explicit Module(const std::string& path);  // throws Failure (file)
  // The module linked into this program (the web build); throws Failure (file) when it refuses.
  explicit Module(const win16::LinkedModule& linked);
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
  std::function<bool()> abort;  // true: stop the filter
};

// A rectangle of the picture and its planes lo .. hi, as the module asks for them.
struct PixelRequest {
  ShortRect rect{};
  int lo = 0, hi = 0;

  int rows() const { return rect.bottom - rect.top; }
  int columns() const { return rect.right - rect.left; }
  int planes() const { return hi - lo + 1; }
  size_t row_bytes() const { return static_cast<size_t>(columns()) * planes(); }
};

// One row of a request between a row of a picture of `planes` planes (from its first column)
// and a line of a lent buffer: one memcpy when the request takes all planes (what the filter
// asks for), pixel by pixel for a subset.
void take_request_row(const PixelRequest& request, int planes, const uint8_t* row, uint8_t* line);
void give_request_row(const PixelRequest& request, int planes, const uint8_t* line, uint8_t* row);

// How the buffers lent to the module are laid out.
// - plain: rows back to back in one block, kept and grown from call to call (what a host ships);
// - padded: `padding` spare bytes after every row, so a module that ignores the row stride shows
//   it, in a block of just that size for each call (nothing stays allocated between calls);
// - guarded: a fresh block per call whose last row ends exactly at the block's end (against the
//   inaccessible page when the platform's guarded allocations are on), canaries before the first
//   row and in every row's padding, and a random padding of 0 .. 37 bytes, drawn from `seed`.
struct BufferPolicy {
  enum class Kind { plain, padded, guarded };
  Kind kind = Kind::plain;
  int padding = 0;
  uint32_t seed = 0;

  static BufferPolicy plain() { return {}; }
  static BufferPolicy padded(int bytes) { return {Kind::padded, bytes, 0}; }
  static BufferPolicy guarded(uint32_t seed) { return {Kind::guarded, 0, seed}; }
};

// A buffer as the module was handed it: the request, its first row and the row stride.
struct LentView {
  PixelRequest request;
  uint8_t* data = nullptr;  // null when nothing was requested
  size_t stride = 0;
};

// Sees every call a session makes, for tests and measurements. The record is the one the module
// gets (before) and the one it left (after); the buffers are still lent during after_call.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void before_call(int16_t /*selector*/, const FilterRecord& /*record*/) {}
  virtual void after_call(int16_t /*selector*/, const FilterRecord& /*record*/, int16_t /*result*/,
                          const LentView& /*in*/, const LentView& /*out*/) {}
  virtual void progress(int32_t /*done*/, int32_t /*total*/) {}
  virtual void abort_test(bool /*answer*/) {}
  // A rule of the protocol the module broke: its data cell changed, bytes around a guarded
  // buffer written.
  virtual void fault(const std::string& /*what*/) {}
};

// Where a run's pixels come from and where they go. Each call passes a buffer of the request's
// rows, `stride` bytes apart (at least its row_bytes()). A port stops the run by throwing.
class PixelPort {
 public:
  virtual ~PixelPort() = default;
  // The source under the request: the band the module samples its seeds from.
  virtual void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) = 0;
  // The output as it stands under the request, in the buffer the module then writes into.
  virtual void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) = 0;
  // The module's output for the request, after the call that was handed the buffer.
  virtual void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) = 0;
};

// A picture in memory that is both the source and the output: changed in place, as a host that
// holds the whole picture would do it.
class InPlacePort : public PixelPort {
 public:
  explicit InPlacePort(Image& image) : image_(image) {}
  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override;

 private:
  Image& image_;
};

// The picture a run works on: its size and planes as the record gives them to the module.
struct PictureShape {
  int width = 0, height = 0, planes = 0;
};

// A source and an output held apart by the caller, both of `shape`, rows of width x planes bytes.
class TwoPicturePort : public PixelPort {
 public:
  TwoPicturePort(const uint8_t* source, uint8_t* output, PictureShape shape)
      : source_(source), output_(output), shape_(shape) {}
  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override;

 private:
  const uint8_t* source_;
  uint8_t* output_;
  PictureShape shape_;
};

// One lent buffer under a policy.
class LentBuffer {
 public:
  LentBuffer() = default;
  LentBuffer(const LentBuffer&) = delete;
  LentBuffer& operator=(const LentBuffer&) = delete;
  ~LentBuffer() { drop_guarded(); }

  // A buffer for `request` (nothing for an empty one); throws Failure (filter) without memory.
  void lend(const PixelRequest& request, const BufferPolicy& policy, std::mt19937& strides);
  // After the call: only the plain policy's block stays, for the next call.
  void take_back();
  LentView view() const { return view_; }
  FARPTR far() const { return far_; }
  // False when a byte outside the rows (a guarded buffer's canaries) was changed.
  bool canaries_intact() const;

 private:
  void drop_guarded();
  bool keep_ = false;
  PlatformBlock block_;
  HGLOBAL guarded_ = 0;
  uint8_t* base_ = nullptr;
  size_t lead_ = 0;
  LentView view_;
  FARPTR far_ = 0;
};

// One host record with its parameter block, platform data and pixel buffers.
class FilterSession {
 public:
  FilterSession(const Module& module, int16_t cellsize, HWND window = 0,
                BufferPolicy policy = BufferPolicy::plain());
  // The same for an entry point linked into this program (`instance` 0 for none).
  FilterSession(EntryPoint entry, HINSTANCE instance, int16_t cellsize, HWND window = 0,
                BufferPolicy policy = BufferPolicy::plain());
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;
  ~FilterSession();

  // The cell size as the parameter block now holds it (the parameters dialog may change it).
  int16_t cellsize() const;
  void set_cellsize(int16_t cellsize);
  // The window the dialogs open over (0: none).
  void set_window(HWND window);

  // The progress and abort routines the module reaches from now on (run() sets its own).
  void set_callbacks(const FilterCallbacks& callbacks) { callbacks_ = callbacks; }
  void set_observer(SessionObserver* observer) { observer_ = observer; }
  void set_policy(BufferPolicy policy);

  // One call of the entry point with this session's record; the filter's result code.
  int16_t call(int16_t selector);
  // Selector 0, with an about record naming the session's window as the box's owner.
  int16_t about();

  // One continue call: the buffers of the record's current requests lent from `port`, the
  // output given back to it after the call (whatever the result). Throws Failure (filter) when
  // the module asks for pixels the picture does not have.
  int16_t step(PixelPort& port, PictureShape shape);

  // Selectors 2, 3, 4... and 5 over `area` of a picture of `shape`, whose pixels go through
  // `port`; returns the filter's result (0 success, 1 cancelled, negative codes its failures).
  // Throws Failure (filter) when the module asks for pixels the picture does not have, and
  // whatever the port throws (the module's finish selector has run then).
  int16_t run(PixelPort& port, PictureShape shape, ShortRect area,
              const FilterCallbacks& callbacks);

  // The same over `image` in memory, changed in place.
  int16_t run(Image& image, ShortRect area, const FilterCallbacks& callbacks);

  const FilterRecord& record() const { return record_; }
  // For hosts that drive the calls one by one and set fields themselves (the tests).
  FilterRecord& record() { return record_; }

 private:
  static uint8_t abort_proc();
  static void progress_proc(int32_t done, int32_t total);
  int16_t serve_requests(PixelPort& port, PictureShape shape);
  int16_t enter(int16_t selector, void* record, const LentView& in, const LentView& out);

  EntryPoint entry_;
  FilterRecord record_{};
  PlatformBlock parameters_;
  PlatformBlock platform_data_;
  BufferPolicy policy_;
  std::mt19937 strides_;
  LentBuffer in_buffer_;
  LentBuffer out_buffer_;
  FARPTR abort_far_ = 0;
  FARPTR progress_far_ = 0;
  FilterCallbacks callbacks_;
  SessionObserver* observer_ = nullptr;
  static FilterSession* active_;  // whose callbacks the module's host routines reach
};

}  // namespace shardallize

#endif
