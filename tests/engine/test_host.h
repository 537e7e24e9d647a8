// A small host for the engine's tests: drives an entry point through the hosts' driver over a
// whole run, handing over the requested bands and tiles and recording every request, progress
// report and abort test.
#ifndef TESTS_ENGINE_TEST_HOST_H
#define TESTS_ENGINE_TEST_HOST_H

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/records.h"

namespace shardallize {
class FilterSession;
class SessionWatch;
}  // namespace shardallize

namespace enginetest {

using EntryProc = void (*)(int16_t selector, void* stuff, int32_t* data, int16_t* result);

// Interleaved pixels, plane after plane within each pixel.
struct Image {
  int16_t width = 0, height = 0, planes = 1;
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(int16_t w, int16_t h, int16_t p, uint8_t fill = 0);
  uint8_t& at(int x, int y, int p = 0);
  uint8_t at(int x, int y, int p = 0) const;
};

struct Report {
  int32_t done, total;
  bool operator==(const Report&) const = default;
};

// What one selector 4 call was handed.
struct Delivery {
  ShortRect in, out;
};

bool Empty(const ShortRect& r);
bool Same(const ShortRect& a, const ShortRect& b);

class TestHost {
 public:
  // filter is in image coordinates; cellsize goes into a 6-byte parameter block.
  TestHost(EntryProc entry, const Image& source, ShortRect filter, int16_t cellsize);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // One call; at selector 4 the buffers of the current requests are handed over and taken back.
  int16_t Call(int16_t selector);
  // Selectors 2 and 3, then 4 until both rectangles are empty (at most maxContinues calls,
  // the run fails the test beyond that), then 5. Returns the first non-zero result, or 0.
  int16_t Run(int maxContinues = 1 << 20);
  // Selector 4 until both rectangles are empty or a call fails; returns the last result.
  int16_t ContinueToEnd(int maxContinues = 1 << 20);

  void SetCellsize(int16_t cellsize);
  void DropParameters();                       // a null parameter handle from now on
  void AbortAt(int test) { abortAt_ = test; }  // the test-th abort test answers true; 0 never

  Image source, output;  // output starts as a copy of the source filled with kUnwritten
  std::vector<Delivery> deliveries;
  std::vector<Report> reports;
  int abortTests = 0;
  int continues = 0;
  int32_t rowPadding = 3;  // extra bytes per buffer row, so rowBytes is honoured

  static constexpr uint8_t kUnwritten = 0xEE;  // never a blend of source values below it

 private:
  class Watch;
  std::unique_ptr<shardallize::FilterSession> session_;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<shardallize::SessionWatch> hooks_;
  int abortAt_ = 0;

 public:
  FilterRecord& record;  // the session's own
};

}  // namespace enginetest

#endif
