// Driving the filter module: loading it, the host's records and buffers, and the selector calls.
// Every host (the command line, the GIMP plug-in, the tests and the benchmark) goes through here.
#ifndef HOST_DRIVER_FILTER_SESSION_H
#define HOST_DRIVER_FILTER_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/driver/picture.h"
#include "host/driver/platform_block.h"
#include "platform/kernel/module_description.h"
#include "platform/win16.h"
#include "shell/records.h"

namespace shardallize {

class SessionHooks;
enum class BufferSide;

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

// A buffer as the module was handed it: the request, its first row, the row stride.
struct LentView {
  PixelRequest request;
  uint8_t* data = nullptr;  // null when nothing was requested
  size_t stride = 0;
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

// One host record with its parameter block, platform data and pixel buffers.
class FilterSession {
 public:
  FilterSession(const Module& module, int16_t cellsize, HWND window = 0);
  // The same for an entry point linked into this program (`instance` 0 for none).
  FilterSession(EntryPoint entry, HINSTANCE instance, int16_t cellsize, HWND window = 0);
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
  // A test's place between the session and the module (null: none); see session_hooks.h.
  void set_hooks(SessionHooks* hooks) { hooks_ = hooks; }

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
  // A buffer the module is handed: the session's own block, kept and grown from call to call,
  // or one the hooks made.
  struct Lent {
    PlatformBlock block;
    LentView view;
    FARPTR far = 0;
    BufferSide side;
    bool hooked = false;
  };
  void lend(const PixelRequest& request, Lent& lent);
  void take_back(Lent& lent);
  int16_t serve_requests(PixelPort& port, PictureShape shape);
  int16_t enter(int16_t selector, void* record, const LentView& in, const LentView& out);

  EntryPoint entry_;
  FilterRecord record_{};
  PlatformBlock parameters_;
  PlatformBlock platform_data_;
  Lent in_, out_;  // their sides are set by the constructor
  FARPTR abort_far_ = 0;
  FARPTR progress_far_ = 0;
  FilterCallbacks callbacks_;
  SessionHooks* hooks_ = nullptr;
  static FilterSession* active_;  // whose callbacks the module's host routines reach
};

}  // namespace shardallize

#endif
