// The engine tests' host: buffers from the platform's global memory, callbacks through thunks.
#include "tests/engine/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/parameter_block.h"

namespace enginetest {

TestHost* TestHost::current_ = nullptr;

Image::Image(int16_t w, int16_t h, int16_t p, uint8_t fill)
    : width(w), height(h), planes(p), pixels(static_cast<size_t>(w) * h * p, fill) {}

uint8_t& Image::at(int x, int y, int p) {
  return pixels[(static_cast<size_t>(y) * width + x) * planes + p];
}
uint8_t Image::at(int x, int y, int p) const {
  return pixels[(static_cast<size_t>(y) * width + x) * planes + p];
}

bool Empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}
bool Same(const ShortRect& a, const ShortRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TestHost::TestHost(EntryProc entry, const Image& src, ShortRect filter, int16_t cellsize)
    : source(src), output(src), entry_(entry) {
  // Prepare-only tests name areas far larger than their image; only what exists is marked.
  for (int y = std::max<int>(filter.top, 0); y < std::min<int>(filter.bottom, src.height); ++y)
    for (int x = std::max<int>(filter.left, 0); x < std::min<int>(filter.right, src.width); ++x)
      for (int p = 0; p < src.planes; ++p) output.at(x, y, p) = kUnwritten;
  record.abortProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&AbortProc), 0);
  record.progressProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&ProgressProc), 0);
  record.imageSize = ShortPoint{src.height, src.width};
  record.planes = src.planes;
  record.filterRect = filter;
  params_ = GlobalAlloc(GMEM_MOVEABLE, kParamBlockSize);
  record.parameters = FillParameterBlock(GlobalLock(params_), cellsize);
}

TestHost::~TestHost() {
  FreeProcInstance(record.abortProc);
  FreeProcInstance(record.progressProc);
  GlobalUnlock(params_);
  GlobalFree(params_);
}

void TestHost::SetCellsize(int16_t cellsize) {
  auto* bytes = static_cast<uint8_t*>(ResolveFarPtr(GlobalLock(params_)));
  std::memcpy(bytes + kParamCellsizeOffset, &cellsize, sizeof cellsize);
  GlobalUnlock(params_);
}

void TestHost::DropParameters() {
  record.parameters = 0;
}

uint8_t TestHost::AbortProc() {
  ++current_->abortTests;
  return current_->abortTests == current_->abortAt_;
}

void TestHost::ProgressProc(int32_t done, int32_t total) {
  current_->reports.push_back(Report{done, total});
}

void TestHost::CheckInsideFilter(const ShortRect& r) const {
  if (Empty(r)) return;
  const ShortRect& f = record.filterRect;
  EXPECT_TRUE(r.top >= f.top && r.left >= f.left && r.bottom <= f.bottom && r.right <= f.right &&
              r.top < r.bottom && r.left < r.right)
      << "request (" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right
      << ") leaves filterRect";
}

FARPTR TestHost::Buffer(const ShortRect& r, int32_t* rowBytes, HGLOBAL* handle) {
  *handle = 0;
  *rowBytes = 0;
  if (Empty(r)) return 0;
  *rowBytes = (r.right - r.left) * source.planes + rowPadding;
  *handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(*rowBytes) * (r.bottom - r.top));
  if (*handle == 0) {
    ADD_FAILURE() << "the test host could not allocate a buffer";
    return 0;
  }
  return GlobalLock(*handle);
}

int16_t TestHost::Call(int16_t selector) {
  current_ = this;
  HGLOBAL inHandle = 0, outHandle = 0;
  const ShortRect in = record.inRect, out = record.outRect;
  const size_t pixelBytes = static_cast<size_t>(source.planes);
  if (selector == filterSelectorContinue) {
    ++continues;
    deliveries.push_back(Delivery{in, out});
    CheckInsideFilter(in);
    CheckInsideFilter(out);
    int32_t inRowBytes, outRowBytes;  // the record is packed: no pointers into it
    record.inData = Buffer(in, &inRowBytes, &inHandle);
    record.outData = Buffer(out, &outRowBytes, &outHandle);
    record.inRowBytes = inRowBytes;
    record.outRowBytes = outRowBytes;
    auto* inBytes = static_cast<uint8_t*>(ResolveFarPtr(record.inData));
    for (int y = in.top; inBytes && y < in.bottom; ++y)
      std::memcpy(inBytes + static_cast<size_t>(y - in.top) * record.inRowBytes,
                  &source.at(in.left, y), (in.right - in.left) * pixelBytes);
    auto* outBytes = static_cast<uint8_t*>(ResolveFarPtr(record.outData));
    for (int y = out.top; outBytes && y < out.bottom; ++y)
      std::memcpy(outBytes + static_cast<size_t>(y - out.top) * record.outRowBytes,
                  &output.at(out.left, y), (out.right - out.left) * pixelBytes);
  }
  int32_t data = 0x5EED;
  int16_t result = 0x7777;
  entry_(selector, &record, &data, &result);
  EXPECT_EQ(data, 0x5EED);
  if (selector == filterSelectorContinue) {
    auto* outBytes = static_cast<uint8_t*>(ResolveFarPtr(record.outData));
    for (int y = out.top; outBytes && y < out.bottom; ++y)
      std::memcpy(&output.at(out.left, y),
                  outBytes + static_cast<size_t>(y - out.top) * record.outRowBytes,
                  (out.right - out.left) * pixelBytes);
    for (HGLOBAL h : {inHandle, outHandle}) {
      if (h == 0) continue;
      GlobalUnlock(h);
      GlobalFree(h);
    }
    record.inData = record.outData = 0;
  }
  return result;
}

int16_t TestHost::ContinueToEnd(int maxContinues) {
  int16_t result = 0;
  for (int n = 0; !(Empty(record.inRect) && Empty(record.outRect)); ++n) {
    if (n == maxContinues) {
      ADD_FAILURE() << "the run did not end within " << maxContinues << " continue calls";
      return -1;
    }
    result = Call(filterSelectorContinue);
    if (result != 0) break;
  }
  return result;
}

int16_t TestHost::Run(int maxContinues) {
  int16_t result = Call(filterSelectorPrepare);
  if (result == 0) result = Call(filterSelectorStart);
  if (result == 0) result = ContinueToEnd(maxContinues);
  int16_t finish = Call(filterSelectorFinish);
  return result != 0 ? result : finish;
}

}  // namespace enginetest
