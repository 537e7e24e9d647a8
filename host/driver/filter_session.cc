// Driving the filter module through its entry point: records, buffers and the request loop.
#include "host/filter_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/failure.h"

namespace shardallize {

namespace {

bool is_empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// The module's request, checked before any byte is copied: we trust no coordinate we did not make.
struct Request {
  ShortRect rect{};
  int lo = 0, hi = 0;

  bool fits(const Image& image) const {
    if (is_empty(rect)) return true;
    return rect.top >= 0 && rect.left >= 0 && rect.top <= rect.bottom && rect.left <= rect.right &&
           rect.bottom <= image.height && rect.right <= image.width && lo >= 0 && lo <= hi &&
           hi < image.planes;
  }
  int rows() const { return is_empty(rect) ? 0 : rect.bottom - rect.top; }
  size_t row_bytes() const {
    return is_empty(rect) ? 0 : static_cast<size_t>(rect.right - rect.left) * (hi - lo + 1);
  }
};

// Rows between the image and a buffer of the request's own row length. All planes (what the
// filter asks for) is one memcpy per row; a subset of planes goes pixel by pixel.
void copy_rows(Image& image, const Request& req, uint8_t* buffer, bool into_buffer) {
  const size_t row_bytes = req.row_bytes();
  const int count = req.hi - req.lo + 1;
  for (int y = req.rect.top; y < req.rect.bottom; ++y) {
    uint8_t* pixels = image.row(y) + static_cast<size_t>(req.rect.left) * image.planes;
    uint8_t* line = buffer + static_cast<size_t>(y - req.rect.top) * row_bytes;
    if (count == image.planes) {
      into_buffer ? std::memcpy(line, pixels, row_bytes) : std::memcpy(pixels, line, row_bytes);
      continue;
    }
    for (int x = req.rect.left; x < req.rect.right; ++x, pixels += image.planes, line += count)
      into_buffer ? std::memcpy(line, pixels + req.lo, count)
                  : std::memcpy(pixels + req.lo, line, count);
  }
}

// A buffer holding the request's pixels, as the record's data and row-bytes fields take it.
struct Handed {
  FARPTR data = 0;
  int32_t row_bytes = 0;
};

Handed hand_over(Image& image, const Request& req, PlatformBlock& buffer) {
  if (req.rows() == 0 || req.row_bytes() == 0) return {};
  buffer.ensure(req.row_bytes() * static_cast<size_t>(req.rows()));
  copy_rows(image, req, buffer.data(), true);
  return {buffer.far(), static_cast<int32_t>(req.row_bytes())};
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
  callbacks_ = &callbacks;
  record_.imageSize =
      ShortPoint{static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
  record_.planes = static_cast<int16_t>(image.planes);
  record_.filterRect = area;
  record_.inRect = record_.outRect = ShortRect{};
  record_.inData = record_.outData = 0;

  int16_t result = call(filterSelectorPrepare);
  if (result == noErr) {
    result = call(filterSelectorStart);
    if (result == noErr) {
      try {
        result = serve_requests(image);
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
// for the next call is in the record when each call returns; its output goes back into the
// image at the rectangle it was handed for.
int16_t FilterSession::serve_requests(Image& image) {
  for (;;) {
    const Request in{record_.inRect, record_.inLoPlane, record_.inHiPlane};
    const Request out{record_.outRect, record_.outLoPlane, record_.outHiPlane};
    if (is_empty(in.rect) && is_empty(out.rect)) return noErr;
    if (!in.fits(image) || !out.fits(image))
      throw Failure(ExitCode::filter, "the filter asked for pixels outside the image");
    if (out.rows() > 0 && callbacks_->output_from) callbacks_->output_from(out.rect.top);
    const Handed input = hand_over(image, in, in_buffer_);
    const Handed output = hand_over(image, out, out_buffer_);
    record_.inData = input.data;  // packed fields: assigned, never bound to references
    record_.inRowBytes = input.row_bytes;
    record_.outData = output.data;
    record_.outRowBytes = output.row_bytes;
    const int16_t result = call(filterSelectorContinue);
    if (result != noErr) return result;
    if (record_.outData != 0) copy_rows(image, out, out_buffer_.data(), false);
  }
}

}  // namespace shardallize
