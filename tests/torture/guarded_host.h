// A hostile but valid host on the hosts' driver with guarded buffers: it hands the module exactly
// the requested bytes, each buffer between canaries and ending against an inaccessible page, with
// a random row stride on every call, and records every request, progress report and abort test
// for the tests to judge.
#ifndef TESTS_TORTURE_GUARDED_HOST_H
#define TESTS_TORTURE_GUARDED_HOST_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/records.h"

namespace shardallize {
class FilterSession;
class SessionWatch;
}  // namespace shardallize

namespace torture {

// Interleaved pixels, plane after plane within each pixel.
struct Image {
  int width = 0, height = 0, planes = 1;
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int p, uint8_t fill = 0)
      : width(w), height(h), planes(p), pixels(static_cast<size_t>(w) * h * p, fill) {}
  uint8_t& at(int x, int y, int p = 0) {
    return pixels[(static_cast<size_t>(y) * width + x) * planes + p];
  }
  uint8_t at(int x, int y, int p = 0) const {
    return pixels[(static_cast<size_t>(y) * width + x) * planes + p];
  }
};

struct Report {
  int32_t done, total;
};

bool Empty(const ShortRect& r);
bool Same(const ShortRect& a, const ShortRect& b);
std::string Show(const ShortRect& r);

// Source values stay below this byte, so a pixel still holding it was never written.
constexpr uint8_t kUnwritten = 0xFF;

class GuardedHost {
 public:
  // `filter` lies inside `source`; cellsize goes into a 6-byte parameter block of the host's.
  GuardedHost(const Image& source, ShortRect filter, int16_t cellsize, uint32_t strideSeed);
  ~GuardedHost();
  GuardedHost(const GuardedHost&) = delete;
  GuardedHost& operator=(const GuardedHost&) = delete;

  // One call through ENTRYPOINT1. At selector 4 the requested buffers are handed over, checked
  // and taken back into `output`.
  int16_t Call(int16_t selector);
  // Selectors 2 and 3, then 4 until both rectangles are empty or a call fails (never more than
  // `limit` calls), then 5. The first non-zero result, or 0.
  int16_t Run(int limit = 1 << 20);

  // The n-th abort test from now answers true (0: never).
  void AbortAt(int n) { abortAt_ = abortTests + n; }

  Image source, output;  // output: the source with the area set to kUnwritten
  std::vector<Report> reports;
  std::vector<std::string> faults;  // every broken rule the host saw, for the test to print
  int abortTests = 0;
  int continues = 0;
  // Runs after the continue call that ended the scattering phase, with the tables complete.
  std::function<void()> afterScatter;

 private:
  class Watch;
  void Fault(const std::string& what) { faults.push_back(what); }

  std::unique_ptr<shardallize::FilterSession> session_;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<shardallize::SessionWatch> hooks_;
  int abortAt_ = 0;

 public:
  FilterRecord& record;  // the session's own
};

}  // namespace torture

#endif
