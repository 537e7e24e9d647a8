// The guarded host: buffers from the platform's guarded blocks, canaries around every row, and a
// check of each request and of what the module did with the bytes it was lent.
#include "tests/torture/guarded_host.h"

#include <cstring>
#include <sstream>

#include "platform/win16.h"
#include "shell/shell.h"
#include "tests/support/parameter_block.h"

namespace torture {

namespace {

constexpr uint8_t kCanary = 0xC3;
constexpr size_t kMinLead = 16;

}  // namespace

bool Empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

bool Same(const ShortRect& a, const ShortRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string Show(const ShortRect& r) {
  std::ostringstream s;
  s << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
  return s.str();
}

// One lent buffer: canaries before the first row and in every row's padding; the last row ends
// exactly where the block ends, against the inaccessible page, so reading or writing a byte past
// it faults at once.
struct GuardedHost::Buffer {
  HGLOBAL handle = 0;
  uint8_t* base = nullptr;
  size_t lead = 0;
  int32_t rowBytes = 0;
  size_t rowWidth = 0;
  int rows = 0;
  FARPTR far = 0;

  Buffer(const ShortRect& r, int planes, std::mt19937& stride) {
    if (Empty(r)) return;
    rows = r.bottom - r.top;
    rowWidth = static_cast<size_t>(r.right - r.left) * planes;
    rowBytes = static_cast<int32_t>(rowWidth + std::uniform_int_distribution<int>(0, 37)(stride));
    const size_t payload = static_cast<size_t>(rows - 1) * rowBytes + rowWidth;
    lead = kMinLead + (16 - (kMinLead + payload) % 16) % 16;  // the guarded block ends at a page
    handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(lead + payload));
    FARPTR block = handle ? GlobalLock(handle) : 0;
    base = static_cast<uint8_t*>(ResolveFarPtr(block));
    if (base == nullptr) return;
    std::memset(base, kCanary, lead + payload);
    far = MAKELP(SELECTOROF(block), OFFSETOF(block) + lead);
  }
  ~Buffer() {
    if (handle == 0) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint8_t* row(int y) const { return base + lead + static_cast<size_t>(y) * rowBytes; }
  bool CanariesIntact() const {
    if (base == nullptr) return true;
    for (size_t i = 0; i < lead; ++i)
      if (base[i] != kCanary) return false;
    for (int y = 0; y + 1 < rows; ++y)
      for (size_t i = rowWidth; i < static_cast<size_t>(rowBytes); ++i)
        if (row(y)[i] != kCanary) return false;
    return true;
  }
};

GuardedHost* GuardedHost::current_ = nullptr;

GuardedHost::GuardedHost(const Image& src, ShortRect filter, int16_t cellsize, uint32_t strideSeed)
    : source(src), output(src), stride_(strideSeed) {
  for (int y = filter.top; y < filter.bottom; ++y)
    for (int x = filter.left; x < filter.right; ++x)
      for (int p = 0; p < src.planes; ++p) output.at(x, y, p) = kUnwritten;
  record.abortProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&AbortProc), 0);
  record.progressProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&ProgressProc), 0);
  record.imageSize = ShortPoint{static_cast<int16_t>(src.height), static_cast<int16_t>(src.width)};
  record.planes = static_cast<int16_t>(src.planes);
  record.filterRect = filter;
  params_ = GlobalAlloc(GMEM_MOVEABLE, kParamBlockSize);
  record.parameters = FillParameterBlock(GlobalLock(params_), cellsize);
}

GuardedHost::~GuardedHost() {
  FreeProcInstance(record.abortProc);
  FreeProcInstance(record.progressProc);
  GlobalUnlock(params_);
  GlobalFree(params_);
  if (current_ == this) current_ = nullptr;
}

uint8_t GuardedHost::AbortProc() {
  ++current_->abortTests;
  return current_->abortTests == current_->abortAt_;
}

void GuardedHost::ProgressProc(int32_t done, int32_t total) {
  current_->reports.push_back(Report{done, total});
}

int16_t GuardedHost::Call(int16_t selector) {
  current_ = this;
  int32_t data = 0x5EED;
  int16_t result = 0x7777;
  if (selector != filterSelectorContinue) {
    ENTRYPOINT1(selector, &record, &data, &result);
    if (data != 0x5EED) Fault("the data cell was changed");
    return result;
  }

  ++continues;
  const ShortRect in = record.inRect, out = record.outRect;
  const ShortRect& f = record.filterRect;
  for (const ShortRect& r : {in, out})
    if (!Empty(r) && !(r.top >= f.top && r.left >= f.left && r.bottom <= f.bottom &&
                       r.right <= f.right && r.top < r.bottom && r.left < r.right)) {
      Fault("call " + std::to_string(continues) + ": request " + Show(r) + " leaves filterRect");
      return -1;
    }
  const int planes = source.planes;
  Buffer inBuf(in, planes, stride_), outBuf(out, planes, stride_);
  if ((!Empty(in) && inBuf.far == 0) || (!Empty(out) && outBuf.far == 0)) {
    Fault("the host could not allocate a buffer");
    return -1;
  }
  for (int y = 0; y < inBuf.rows; ++y)
    std::memcpy(inBuf.row(y), &source.at(in.left, in.top + y), inBuf.rowWidth);
  for (int y = 0; y < outBuf.rows; ++y)
    std::memcpy(outBuf.row(y), &output.at(out.left, out.top + y), outBuf.rowWidth);
  record.inData = inBuf.far;
  record.inRowBytes = inBuf.rowBytes;
  record.outData = outBuf.far;
  record.outRowBytes = outBuf.rowBytes;

  ENTRYPOINT1(selector, &record, &data, &result);

  const std::string call = "call " + std::to_string(continues) + ": ";
  if (data != 0x5EED) Fault(call + "the data cell was changed");
  if (!inBuf.CanariesIntact()) Fault(call + "bytes around the input band were changed");
  if (!outBuf.CanariesIntact()) Fault(call + "bytes around the output tile were written");
  for (int y = 0; y < inBuf.rows; ++y)
    if (std::memcmp(inBuf.row(y), &source.at(in.left, in.top + y), inBuf.rowWidth) != 0)
      Fault(call + "the input band was written");
  const bool scattering = !Empty(in);
  for (int y = 0; y < outBuf.rows; ++y) {
    uint8_t* image = &output.at(out.left, out.top + y);
    if (scattering && std::memcmp(outBuf.row(y), image, outBuf.rowWidth) != 0)
      Fault(call + "the output row was written while the seeds were scattered");
    std::memcpy(image, outBuf.row(y), outBuf.rowWidth);
  }
  record.inData = record.outData = 0;
  record.inRowBytes = record.outRowBytes = 0;
  if (result == noErr && scattering && Empty(record.inRect) && !Empty(record.outRect) &&
      afterScatter)
    afterScatter();
  return result;
}

int16_t GuardedHost::Run(int limit) {
  int16_t result = Call(filterSelectorPrepare);
  if (result == noErr) result = Call(filterSelectorStart);
  for (int n = 0; result == noErr && !(Empty(record.inRect) && Empty(record.outRect)); ++n) {
    if (n == limit) {
      Fault("the run did not end within " + std::to_string(limit) + " continue calls");
      result = -1;
      break;
    }
    result = Call(filterSelectorContinue);
  }
  const int16_t finish = Call(filterSelectorFinish);
  return result != noErr ? result : finish;
}

}  // namespace torture
