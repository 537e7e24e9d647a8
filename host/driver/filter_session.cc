// Driving the filter module through its entry point: records, buffers and the request loop.
#include "host/driver/filter_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

bool is_empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// The module's request, checked before any byte is copied: we trust no coordinate we did not make.
bool fits(const PixelRequest& req, const PictureShape& shape) {
  if (is_empty(req.rect)) return true;
  const ShortRect& r = req.rect;
  return r.top >= 0 && r.left >= 0 && r.top <= r.bottom && r.left <= r.right &&
         r.bottom <= shape.height && r.right <= shape.width && req.lo >= 0 && req.lo <= req.hi &&
         req.hi < shape.planes;
}

bool has_pixels(const PixelRequest& req) {
  return !is_empty(req.rect) && req.rows() > 0 && req.columns() > 0;
}

// Rows between the image and a buffer. All planes (what the filter asks for) is one memcpy per
// row; a subset of planes goes pixel by pixel.
void copy_rows(Image& image, const PixelRequest& req, uint8_t* buffer, size_t stride,
               bool into_buffer) {
  const size_t row_bytes = req.row_bytes();
  const int count = req.planes();
  for (int y = req.rect.top; y < req.rect.bottom; ++y) {
    uint8_t* pixels = image.row(y) + static_cast<size_t>(req.rect.left) * image.planes;
    uint8_t* line = buffer + static_cast<size_t>(y - req.rect.top) * stride;
    if (count == image.planes) {
      into_buffer ? std::memcpy(line, pixels, row_bytes) : std::memcpy(pixels, line, row_bytes);
      continue;
    }
    for (int x = req.rect.left; x < req.rect.right; ++x, pixels += image.planes, line += count)
      into_buffer ? std::memcpy(line, pixels + req.lo, count)
                  : std::memcpy(pixels + req.lo, line, count);
  }
}

}  // namespace

// ---- PlatformBlock ------------------------------------------------------------------------

void PlatformBlock::ensure(size_t size) {
  if (size <= size_ && handle_ != 0) return;
  release();
  if (size > std::numeric_limits<DWORD>::max())
    throw Failure(ExitCode::filter,
                  "out of memory: a buffer of " + std::to_string(size) + " bytes is too large");
  handle_ = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
  if (handle_ != 0) far_ = GlobalLock(handle_);
  data_ = static_cast<uint8_t*>(ResolveFarPtr(far_));
  if (handle_ == 0 || far_ == 0 || data_ == nullptr) {
    release();
    throw Failure(ExitCode::filter,
                  "out of memory: the platform has no block of " + std::to_string(size) + " bytes");
  }
  size_ = size;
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

// ---- InPlacePort --------------------------------------------------------------------------

void InPlacePort::read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  copy_rows(image_, request, buffer, stride, true);
}

void InPlacePort::read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  copy_rows(image_, request, buffer, stride, true);
}

void InPlacePort::write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) {
  copy_rows(image_, request, const_cast<uint8_t*>(buffer), stride, false);
}

// ---- Module -------------------------------------------------------------------------------

Module::Module(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw Failure(ExitCode::file,
                  path + ": cannot load the filter module: " + std::strerror(errno));
  instance_ = LoadLibrary(path.c_str());
  if (instance_ < 32) {
    instance_ = 0;
    throw Failure(ExitCode::file, path + ": cannot load the filter module");
  }
  NATIVEPROC proc = GetProcAddress(instance_, "ENTRYPOINT1");
  if (proc == nullptr) proc = GetProcAddress(instance_, MAKEINTRESOURCE(1));
  if (proc == nullptr) {
    FreeLibrary(instance_);
    throw Failure(ExitCode::file, path + ": the filter module has no entry point ENTRYPOINT1");
  }
  entry_ = reinterpret_cast<EntryPoint>(proc);
}

Module::~Module() {
  if (instance_ != 0) FreeLibrary(instance_);
}

// ---- FilterSession ------------------------------------------------------------------------

FilterSession* FilterSession::active_ = nullptr;

FilterSession::FilterSession(const Module& module, int16_t cellsize, HWND window)
    : module_(module), parameters_(kParamBlockSize), platform_data_(sizeof(PlatformData)) {
  // The parameter block in the form the module itself would make: master pointer, then value.
  const FARPTR master = parameters_.far() + kParamCellsizeOffset;
  std::memcpy(parameters_.data() + kParamMasterOffset, &master, sizeof master);
  std::memcpy(parameters_.data() + kParamCellsizeOffset, &cellsize, sizeof cellsize);
  const PlatformData platform{window};
  std::memcpy(platform_data_.data(), &platform, sizeof platform);

  abort_far_ = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&abort_proc), module.instance());
  progress_far_ = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&progress_proc), module.instance());
  record_.abortProc = abort_far_;
  record_.progressProc = progress_far_;
  record_.parameters = parameters_.far();
  record_.platformData = platform_data_.far();
  record_.maxSpace = std::numeric_limits<int32_t>::max();
}

FilterSession::~FilterSession() {
  if (active_ == this) active_ = nullptr;
  if (abort_far_ != 0) FreeProcInstance(abort_far_);
  if (progress_far_ != 0) FreeProcInstance(progress_far_);
}

int16_t FilterSession::cellsize() const {
  FARPTR master = 0;
  std::memcpy(&master, ResolveFarPtr(record_.parameters), sizeof master);
  int16_t value = 0;
  std::memcpy(&value, ResolveFarPtr(master), sizeof value);
  return value;
}

int16_t FilterSession::call(int16_t selector) {
  int32_t data = 0;
  int16_t result = 0;
  active_ = this;
  module_.entry()(selector, &record_, &data, &result);
  return result;
}

uint8_t FilterSession::abort_proc() {
  const FilterSession* s = active_;
  return s && s->callbacks_ && s->callbacks_->abort && s->callbacks_->abort() ? 1 : 0;
}

void FilterSession::progress_proc(int32_t done, int32_t total) {
  const FilterSession* s = active_;
  if (s && s->callbacks_ && s->callbacks_->progress) s->callbacks_->progress(done, total);
}

int16_t FilterSession::run(Image& image, ShortRect area, const FilterCallbacks& callbacks) {
  InPlacePort port(image);
  return run(port, PictureShape{image.width, image.height, image.planes}, area, callbacks);
}

int16_t FilterSession::run(PixelPort& port, PictureShape shape, ShortRect area,
                           const FilterCallbacks& callbacks) {
  callbacks_ = &callbacks;
  record_.imageSize =
      ShortPoint{static_cast<int16_t>(shape.height), static_cast<int16_t>(shape.width)};
  record_.planes = static_cast<int16_t>(shape.planes);
  record_.filterRect = area;
  record_.inRect = record_.outRect = ShortRect{};
  record_.inData = record_.outData = 0;

  int16_t result = call(filterSelectorPrepare);
  if (result == noErr) {
    result = call(filterSelectorStart);
    if (result == noErr) {
      try {
        result = serve_requests(port, shape);
      } catch (...) {
        call(filterSelectorFinish);  // the module's tables go even when we cannot go on
        callbacks_ = nullptr;
        throw;
      }
    }
    const int16_t finish = call(filterSelectorFinish);
    if (result == noErr) result = finish;
  }
  callbacks_ = nullptr;
  return result;
}

// The continue selector until the module leaves both rectangles empty. The module's request
// for the next call is in the record when each call returns; its output goes back through the
// port at the rectangle it was handed for.
int16_t FilterSession::serve_requests(PixelPort& port, PictureShape shape) {
  for (;;) {
    const PixelRequest in{record_.inRect, record_.inLoPlane, record_.inHiPlane};
    const PixelRequest out{record_.outRect, record_.outLoPlane, record_.outHiPlane};
    if (is_empty(in.rect) && is_empty(out.rect)) return noErr;
    if (!fits(in, shape) || !fits(out, shape))
      throw Failure(ExitCode::filter, "the filter asked for pixels outside the image");
    record_.inData = record_.outData = 0;  // packed fields: assigned, never bound to references
    record_.inRowBytes = record_.outRowBytes = 0;
    if (has_pixels(in)) {
      in_buffer_.ensure(in.row_bytes() * static_cast<size_t>(in.rows()));
      port.read_source(in, in_buffer_.data(), in.row_bytes());
      record_.inData = in_buffer_.far();
      record_.inRowBytes = static_cast<int32_t>(in.row_bytes());
    }
    if (has_pixels(out)) {
      out_buffer_.ensure(out.row_bytes() * static_cast<size_t>(out.rows()));
      port.read_output(out, out_buffer_.data(), out.row_bytes());
      record_.outData = out_buffer_.far();
      record_.outRowBytes = static_cast<int32_t>(out.row_bytes());
    }
    const int16_t result = call(filterSelectorContinue);
    if (result != noErr) return result;
    if (has_pixels(out)) port.write_output(out, out_buffer_.data(), out.row_bytes());
  }
}

}  // namespace shardallize
