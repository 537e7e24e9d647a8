// Driving the filter module through its entry point: records, buffers and the request loop.
#include "host/driver/filter_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/driver/failure.h"
#include "host/driver/session_hooks.h"
#include "platform/kernel/module_description.h"

namespace shardallize {

namespace {

// Empty means four zeros, not just a rectangle without area: top 5, bottom 5, left 0, right 9 has
// no rows, yet serve_requests still answers it with another continue call.
bool is_empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// The module's request, checked before any byte is copied: we trust no coordinate we did not make.
bool fits(const PixelRequest& req, const PictureShape& shape) {
  // An unused side passes whatever its plane numbers are, since nothing is copied for it.
  if (is_empty(req.rect)) return true;
  const ShortRect& r = req.rect;
  // Bottom and right lie one past the last pixel, so they may equal the picture's size, while hi
  // is itself a plane and must stay below the count: with 3 planes, lo 0 and hi 2 is the widest
  // range.
  return r.top >= 0 && r.left >= 0 && r.top <= r.bottom && r.left <= r.right &&
         r.bottom <= shape.height && r.right <= shape.width && req.lo >= 0 && req.lo <= req.hi &&
         req.hi < shape.planes;
}

bool has_pixels(const PixelRequest& req) {
  return !is_empty(req.rect) && req.rows() > 0 && req.columns() > 0;
}

// enter puts this value in before each call and, when hooks are set, reports a fault if it comes
// back different.
constexpr int32_t kDataCell = 0x5EED;  // the module must leave the cell behind `data` alone

// Rows between a picture (rows of width x planes bytes) and a buffer.
void copy_rows(uint8_t* picture, const PictureShape& shape, const PixelRequest& req,
               uint8_t* buffer, size_t stride, bool into_buffer) {
  // Widened before multiplying, so that the offsets of a large picture are not worked out in int.
  const size_t picture_row = static_cast<size_t>(shape.width) * shape.planes;
  for (int y = req.rect.top; y < req.rect.bottom; ++y) {
    uint8_t* row = picture + static_cast<size_t>(y) * picture_row;
    uint8_t* line = buffer + static_cast<size_t>(y - req.rect.top) * stride;
    // Nothing is checked at this point: the request must have passed fits, or the row functions
    // would run past the picture or the buffer.
    into_buffer ? take_request_row(req, shape.planes, row, line)
                : give_request_row(req, shape.planes, line, row);
  }
}

void copy_rows(Image& image, const PixelRequest& req, uint8_t* buffer, size_t stride,
               bool into_buffer) {
  copy_rows(image.pixels.data(), PictureShape{image.width, image.height, image.planes}, req, buffer,
            stride, into_buffer);
}

}  // namespace

// ---- PlatformBlock ------------------------------------------------------------------------

void PlatformBlock::ensure(size_t size) {
  // A block that is large enough is kept: after 3000 bytes a request for 1200 reuses it, while
  // 5000 frees it and takes a new one. The old contents are not carried over, and pointers from
  // data() or far() end with the old block.
  if (size <= size_ && handle_ != 0) return;
  release();
  // GlobalAlloc takes a DWORD; a larger size would be cut by the cast and give a block that is too
  // short.
  if (size > std::numeric_limits<DWORD>::max())
    throw Failure(ExitCode::filter,
                  "out of memory: a buffer of " + std::to_string(size) + " bytes is too large");
  handle_ = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
  if (handle_ != 0) far_ = GlobalLock(handle_);
  data_ = static_cast<uint8_t*>(ResolveFarPtr(far_));
  if (handle_ == 0 || far_ == 0 || data_ == nullptr) {
    // Any of the three steps may have failed, so release undoes just those that were done and
    // leaves the object empty before the throw.
    release();
    throw Failure(ExitCode::filter,
                  "out of memory: the platform has no block of " + std::to_string(size) + " bytes");
  }
  size_ = size;
}

void PlatformBlock::renew(size_t size) {
  // Releasing first makes ensure allocate even when the old block would have been large enough.
  release();
  ensure(size);
}

void PlatformBlock::release() {
  if (handle_ != 0) {
    if (far_ != 0) GlobalUnlock(handle_);
    GlobalFree(handle_);
  }
  handle_ = 0;
  far_ = 0;
  data_ = nullptr;
  size_ = 0;
}

void take_request_row(const PixelRequest& request, int planes, const uint8_t* row, uint8_t* line) {
  // The planes of a pixel lie side by side, so a column's offset is its number times the picture's
  // planes.
  const uint8_t* pixel = row + static_cast<size_t>(request.rect.left) * planes;
  // A request for all planes starts at plane 0, so its bytes are contiguous and one copy does the
  // row.
  if (request.planes() == planes) {
    std::memcpy(line, pixel, request.row_bytes());
    return;
  }
  // The two pointers move at different steps: for plane 1 alone of a 3-plane picture, each turn
  // copies one byte, then moves 3 in the picture and 1 in the buffer.
  for (int x = 0; x < request.columns(); ++x, pixel += planes, line += request.planes())
    std::memcpy(line, pixel + request.lo, request.planes());
}

// The reverse of take_request_row: planes outside lo to hi keep their bytes in the picture.
void give_request_row(const PixelRequest& request, int planes, const uint8_t* line, uint8_t* row) {
  uint8_t* pixel = row + static_cast<size_t>(request.rect.left) * planes;
  if (request.planes() == planes) {
    std::memcpy(pixel, line, request.row_bytes());
    return;
  }
  for (int x = 0; x < request.columns(); ++x, pixel += planes, line += request.planes())
    std::memcpy(pixel + request.lo, line, request.planes());
}

// ---- InPlacePort --------------------------------------------------------------------------

void InPlacePort::read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  // Source and output are the same picture here, so a later request sees what earlier steps have
  // written.
  copy_rows(image_, request, buffer, stride, true);
}

void InPlacePort::read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  copy_rows(image_, request, buffer, stride, true);
}

void InPlacePort::write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) {
  // copy_rows takes one buffer type for both directions; with false it only reads the buffer, so
  // the cast changes nothing.
  copy_rows(image_, request, const_cast<uint8_t*>(buffer), stride, false);
}

// ---- TwoPicturePort -----------------------------------------------------------------------

void TwoPicturePort::read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  copy_rows(const_cast<uint8_t*>(source_), shape_, request, buffer, stride, true);
}

void TwoPicturePort::read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  // The output's present pixels go to the module first, so bytes it leaves alone are written back
  // as they were.
  copy_rows(output_, shape_, request, buffer, stride, true);
}

void TwoPicturePort::write_output(const PixelRequest& request, const uint8_t* buffer,
                                  size_t stride) {
  copy_rows(output_, shape_, request, const_cast<uint8_t*>(buffer), stride, false);
}

// ---- Module -------------------------------------------------------------------------------

Module::Module(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw Failure(ExitCode::file,
                  path + ": cannot load the filter module: " + std::strerror(errno));
  instance_ = LoadLibrary(path.c_str());
  // LoadLibrary reports failure as a value below 32, not as zero.
  if (instance_ < 32) {
    instance_ = 0;
    // The platform's reason names the file too: the message names it once, first.
    std::string why = win16::LastLoadError();
    // For the path "a.mod", "a.mod: too short" becomes "too short", and "a.mod is too short"
    // becomes "it is too short".
    if (why.rfind(path + ": ", 0) == 0)
      why.erase(0, path.size() + 2);
    else if (why.rfind(path + " ", 0) == 0)
      why.replace(0, path.size(), "it");
    throw Failure(ExitCode::file,
                  path + ": cannot load the filter module" + (why.empty() ? "" : ": " + why));
  }
  NATIVEPROC proc = GetProcAddress(instance_, "ENTRYPOINT1");
  // A module may export its entry by number only, so ordinal 1 is tried after the name.
  if (proc == nullptr) proc = GetProcAddress(instance_, MAKEINTRESOURCE(1));
  if (proc == nullptr) {
    // The destructor does not run when a constructor throws, so the library has to be freed here.
    FreeLibrary(instance_);
    throw Failure(ExitCode::file, path + ": the filter module has no entry point ENTRYPOINT1");
  }
  entry_ = reinterpret_cast<EntryPoint>(proc);
}

Module::Module(const win16::LinkedModule& linked) {
  instance_ = win16::LoadLinkedModule(linked);
  if (instance_ < 32) {
    instance_ = 0;
    throw Failure(ExitCode::file, "cannot start the filter module: " + win16::LastLoadError());
  }
  NATIVEPROC proc = GetProcAddress(instance_, "ENTRYPOINT1");
  if (proc == nullptr) {
    FreeLibrary(instance_);
    throw Failure(ExitCode::file,
                  linked.name + ": the filter module has no entry point ENTRYPOINT1");
  }
  entry_ = reinterpret_cast<EntryPoint>(proc);
}

Module::~Module() {
  if (instance_ != 0) FreeLibrary(instance_);
}

// ---- FilterSession ------------------------------------------------------------------------

FilterSession* FilterSession::active_ = nullptr;

// Only the entry point and the instance are taken over, so the module must stay loaded for as long
// as the session makes calls.
FilterSession::FilterSession(const Module& module, int16_t cellsize, HWND window)
    : FilterSession(module.entry(), module.instance(), cellsize, window) {}

FilterSession::FilterSession(EntryPoint entry, HINSTANCE instance, int16_t cellsize, HWND window)
    : entry_(entry), parameters_(kParamBlockSize), platform_data_(sizeof(PlatformData)) {
  in_.side = BufferSide::input;
  // The master pointer points into its own block, so parameters_ must not be reallocated while the
  // record refers to it.
  out_.side = BufferSide::output;
  // The parameter block in the form the module itself would make: master pointer, then value.
  const FARPTR master = parameters_.far() + kParamCellsizeOffset;
  std::memcpy(parameters_.data() + kParamMasterOffset, &master, sizeof master);
  set_cellsize(cellsize);
  set_window(window);

  // The module calls back through these far addresses; they stay valid until the destructor frees
  // them, so they serve every call of the session.
  abort_far_ = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&abort_proc), instance);
  progress_far_ = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&progress_proc), instance);
  record_.abortProc = abort_far_;
  record_.progressProc = progress_far_;
  record_.parameters = parameters_.far();
  record_.platformData = platform_data_.far();
  record_.maxSpace = std::numeric_limits<int32_t>::max();
}

FilterSession::~FilterSession() {
  // A callback that comes after this finds no session and does nothing, instead of using a dead
  // one.
  if (active_ == this) active_ = nullptr;
  if (abort_far_ != 0) FreeProcInstance(abort_far_);
  if (progress_far_ != 0) FreeProcInstance(progress_far_);
}

int16_t FilterSession::cellsize() const {
  // Read through the record's pointers rather than from parameters_, so the value is found
  // wherever the module has left it. The copies by memcpy need no alignment.
  FARPTR master = 0;
  std::memcpy(&master, ResolveFarPtr(record_.parameters), sizeof master);
  int16_t value = 0;
  std::memcpy(&value, ResolveFarPtr(master), sizeof value);
  return value;
}

void FilterSession::set_window(HWND window) {
  const PlatformData platform{window};
  std::memcpy(platform_data_.data(), &platform, sizeof platform);
}

void FilterSession::set_cellsize(int16_t cellsize) {
  std::memcpy(parameters_.data() + kParamCellsizeOffset, &cellsize, sizeof cellsize);
}

int16_t FilterSession::call(int16_t selector) {
  return enter(selector, &record_, LentView{}, LentView{});
}

int16_t FilterSession::about() {
  AboutRecord about{};
  about.platform = platform_data_.far();
  return enter(filterSelectorAbout, &about, LentView{}, LentView{});
}

// The hooks see the filter record also around the about call, which is not handed it.
int16_t FilterSession::enter(int16_t selector, void* record, const LentView& in,
                             const LentView& out) {
  int32_t data = kDataCell;
  int16_t result = 0;
  if (hooks_) hooks_->before_call(selector, record_);
  // The callbacks carry no context argument, so they find their session here. It is set again on
  // each entry because sessions share the one pointer.
  active_ = this;
  entry_(selector, record, &data, &result);
  if (hooks_) {
    if (data != kDataCell) hooks_->fault("the data cell was changed");
    hooks_->after_call(selector, record_, result, in, out);
  }
  return result;
}

uint8_t FilterSession::abort_proc() {
  // Without a session or an abort callback the answer is 0, which lets the filter go on.
  FilterSession* s = active_;
  if (s == nullptr) return 0;
  const bool answer = s->callbacks_.abort && s->callbacks_.abort();
  if (s->hooks_) s->hooks_->abort_test(answer);
  return answer ? 1 : 0;
}

void FilterSession::progress_proc(int32_t done, int32_t total) {
  FilterSession* s = active_;
  if (s == nullptr) return;
  if (s->hooks_) s->hooks_->progress(done, total);
  if (s->callbacks_.progress) s->callbacks_.progress(done, total);
}

// The session's own block is kept while requests go on and dropped when nothing is asked for.
void FilterSession::lend(const PixelRequest& request, Lent& lent) {
  lent.view = LentView{request, nullptr, 0};
  lent.far = 0;
  lent.hooked = false;
  // A side without pixels gets a null address and a stride of 0, and step then skips its copies.
  if (!has_pixels(request)) {
    lent.block.release();
    return;
  }
  // A hook may lend memory of its own and fill in the view and the far address; otherwise the
  // session's block is used.
  if (hooks_ && hooks_->lend(lent.side, request, &lent.view, &lent.far)) {
    lent.hooked = true;
    return;
  }
  // Rows are packed without padding: 20 rows of 100 columns in 3 planes give a stride of 300 and a
  // block of 6000 bytes.
  lent.view.stride = request.row_bytes();
  lent.block.ensure(lent.view.stride * static_cast<size_t>(request.rows()));
  lent.view.data = lent.block.data();
  lent.far = lent.block.far();
}

void FilterSession::take_back(Lent& lent) {
  // Only what a hook lent goes back to it; the flag is then cleared, so a second call does
  // nothing.
  if (lent.hooked) hooks_->take_back(lent.side);
  lent.hooked = false;
}

int16_t FilterSession::step(PixelPort& port, PictureShape shape) {
  // Copied because the module puts its next request into the same fields during the continue call,
  // while write_output below still needs the rectangle just served.
  const PixelRequest in{record_.inRect, record_.inLoPlane, record_.inHiPlane};
  const PixelRequest out{record_.outRect, record_.outLoPlane, record_.outHiPlane};
  if (!fits(in, shape) || !fits(out, shape))
    throw Failure(ExitCode::filter, "the filter asked for pixels outside the image");
  // Runs at the end of the step, after write_output has read the buffer, and clears the record so
  // that the module never meets addresses from an earlier step.
  struct TakeBack {  // also when the port throws
    FilterSession& session;
    ~TakeBack() {
      session.record_.inData = session.record_.outData = 0;
      session.record_.inRowBytes = session.record_.outRowBytes = 0;
      session.take_back(session.in_);
      session.take_back(session.out_);
    }
  } take_back{*this};
  lend(in, in_);
  lend(out, out_);
  const LentView in_view = in_.view, out_view = out_.view;
  if (in_view.data) port.read_source(in, in_view.data, in_view.stride);
  if (out_view.data) port.read_output(out, out_view.data, out_view.stride);
  // Packed fields: assigned, never bound to references.
  record_.inData = in_.far;
  record_.inRowBytes = static_cast<int32_t>(in_view.stride);
  record_.outData = out_.far;
  record_.outRowBytes = static_cast<int32_t>(out_view.stride);
  const int16_t result = enter(filterSelectorContinue, &record_, in_view, out_view);
  // Done before the result is looked at, so a step that ends in an error still writes its buffer
  // back.
  if (out_view.data) port.write_output(out, out_view.data, out_view.stride);
  return result;
}

int16_t FilterSession::run(Image& image, ShortRect area, const FilterCallbacks& callbacks) {
  InPlacePort port(image);
  return run(port, PictureShape{image.width, image.height, image.planes}, area, callbacks);
}

int16_t FilterSession::run(PixelPort& port, PictureShape shape, ShortRect area,
                           const FilterCallbacks& callbacks) {
  // Put back on both ways out, so the callbacks given to one run do not stay for later calls.
  const FilterCallbacks before = callbacks_;
  callbacks_ = callbacks;
  // The vertical side comes first, and the fields are 16 bits wide, so each side may be at most
  // 32767.
  record_.imageSize =
      ShortPoint{static_cast<int16_t>(shape.height), static_cast<int16_t>(shape.width)};
  record_.planes = static_cast<int16_t>(shape.planes);
  record_.filterRect = area;
  // Requests left from an earlier run would otherwise be served again if the module set none of
  // its own.
  record_.inRect = record_.outRect = ShortRect{};
  record_.inData = record_.outData = 0;

  int16_t result = call(filterSelectorPrepare);
  // A failed prepare ends the run without finish; once start has been called, finish follows
  // whether start succeeded or not.
  if (result == noErr) {
    result = call(filterSelectorStart);
    if (result == noErr) {
      try {
        result = serve_requests(port, shape);
      } catch (...) {
        call(filterSelectorFinish);  // the module's tables go even when we cannot go on
        callbacks_ = before;
        throw;
      }
    }
    const int16_t finish = call(filterSelectorFinish);
    // The first error is the one reported: finish's result counts only when all before it went
    // well.
    if (result == noErr) result = finish;
  }
  callbacks_ = before;
  return result;
}

// The continue selector until the module leaves both rectangles empty.
int16_t FilterSession::serve_requests(PixelPort& port, PictureShape shape) {
  // One side may be empty while the other still has work, so both must be empty to stop. The
  // module ends the loop by clearing them; nothing here does it.
  while (!(is_empty(record_.inRect) && is_empty(record_.outRect))) {
    const int16_t result = step(port, shape);
    if (result != noErr) return result;
  }
  return noErr;
}

std::string describe_module_result(int16_t result) {
  switch (result) {
    case memFullErr:
      return "out of memory (-108)";
    case filterBadParameters:
      return "bad parameters (-30100)";
    default:
      return "error " + std::to_string(result);
  }
}

}  // namespace shardallize
