// Many random runs through the entry point on a guarded host: areas from 1 x 1 to 2000 x 2000 at
// random places in larger images, every cell size, 1 to 16 planes, random row strides. Each run
// must stay inside its buffers, write every byte of every tile, report progress that only grows
// and ends where the walk says, end after the exact number of calls, and produce the picture
// that the straightforward colouring makes from the same seeds.
// SHARD_TORTURE_RUNS=n runs n of them (default 300); SHARD_TORTURE_SEED picks another sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/engine.h"
#include "platform/testing.h"
#include "tests/torture/guarded_host.h"

namespace torture {
namespace {

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

struct Case {
  int width, height;     // of the area
  int left, top;         // of the area in the image
  int marginR, marginB;  // image beyond the area
  int cellsize, planes;
};

std::string Describe(const Case& c) {
  std::ostringstream s;
  s << c.width << " x " << c.height << " at (" << c.left << ", " << c.top << ") in "
    << c.left + c.width + c.marginR << " x " << c.top + c.height + c.marginB << ", cellsize "
    << c.cellsize << ", " << c.planes << " planes";
  return s.str();
}

// Most runs small, so that hundreds fit in a few seconds; a few up to 2000 x 2000.
Case Draw(std::mt19937& gen) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  Case c{};
  const int size = uniform(0, 99);
  const int side = size < 90 ? 64 : size < 99 ? 400 : 2000;
  c.width = uniform(1, side);
  c.height = uniform(1, side);
  if (uniform(0, 9) == 0) c.width = 1;
  if (uniform(0, 9) == 0) c.height = 1;
  c.left = uniform(0, 40);
  c.top = uniform(0, 40);
  c.marginR = uniform(0, 20);
  c.marginB = uniform(0, 20);
  const int kind = uniform(0, 9);  // the ends of the range and the breakpoints of the jitter
  c.cellsize = kind == 0   ? uniform(3, 6)
               : kind == 1 ? uniform(18, 21)
               : kind == 2 ? 300
               : kind < 6  ? uniform(3, 40)
                           : uniform(3, 300);
  c.planes = side == 2000 ? uniform(1, 4) : uniform(1, 16);
  return c;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// The straightforward colouring of the whole area from the run's tables, made when the
// scattering phase has ended.
struct Reference {
  std::vector<uint8_t> pixels;
  bool seedsOk = true;
  std::string seedFault;
};

void MakeReference(const GuardedHost& host, const Case& c, Reference* ref) {
  CellSeeds seeds = runseeds();
  // Every seed that was scattered carries the source colour under its own position.
  for (int32_t ybinI = 0; ybinI <= rcm1 && ref->seedsOk; ++ybinI)
    for (int32_t xbin = 0; xbin < colcells && ref->seedsOk; ++xbin)
      for (int32_t k = 2 * (ybinI * colcells + xbin); k <= 2 * (ybinI * colcells + xbin) + 1; ++k) {
        const int x = seeds.x[k] >> 4, y = seeds.y[k] >> 4;
        if ((seeds.x[k] & 15) || (seeds.y[k] & 15) || x >= c.width || y >= c.height ||
            y / c.cellsize != ybinI) {
          ref->seedsOk = false;
          ref->seedFault = "seed " + std::to_string(k) + " lies outside its band or the area";
          break;
        }
        for (int p = 0; p < c.planes; ++p)
          if (seeds.gray[static_cast<size_t>(p) * seeds.maxindex + k] !=
              host.source.at(c.left + x, c.top + y, p)) {
            ref->seedsOk = false;
            ref->seedFault = "seed " + std::to_string(k) + " has another pixel's colour";
          }
      }
  ref->pixels.assign(static_cast<size_t>(c.width) * c.height * c.planes, 0);
  CellTile tile{0, c.height, 0, c.width, ref->pixels.data(), c.width * c.planes};
  colourtile(&seeds, &tile, nullptr);
}

// One run and every check on it; returns what went wrong, empty when nothing did.
std::string TortureRun(const Case& c, uint32_t strideSeed) {
  const int iw = c.left + c.width + c.marginR, ih = c.top + c.height + c.marginB;
  Image source(iw, ih, c.planes);
  std::mt19937 pixels(strideSeed);
  for (uint8_t& b : source.pixels) b = static_cast<uint8_t>(pixels() % kUnwritten);
  const ShortRect area{static_cast<int16_t>(c.top), static_cast<int16_t>(c.left),
                       static_cast<int16_t>(c.top + c.height),
                       static_cast<int16_t>(c.left + c.width)};
  GuardedHost host(source, area, static_cast<int16_t>(c.cellsize), strideSeed);
  Reference ref;
  host.afterScatter = [&] { MakeReference(host, c, &ref); };
  const size_t blocks = win16::LiveBlocks();

  const int64_t bands = CeilDiv(c.height, c.cellsize);
  const int64_t tw = std::min(c.width, 128), th = std::min(c.height, 128);
  const int64_t calls = bands + CeilDiv(c.width, tw) * CeilDiv(c.height, th);
  const int16_t result = host.Run(static_cast<int>(calls) + 5);

  std::ostringstream why;
  for (const std::string& f : host.faults) why << f << "; ";
  if (result != noErr) why << "result " << result << "; ";
  if (!ref.seedsOk) why << ref.seedFault << "; ";
  if (win16::LiveBlocks() != blocks) why << "blocks left behind; ";
  if (host.continues != calls)
    why << host.continues << " continue calls instead of " << calls << "; ";
  if (!Empty(host.record.inRect) || !Empty(host.record.outRect)) why << "requests left; ";

  const int64_t rowcellsN = c.height / c.cellsize + 1;
  const int64_t total = (c.height + rowcellsN) * c.width;
  const int64_t last = c.height % c.cellsize == 0 ? total - c.width : total;
  for (size_t i = 0; i < host.reports.size(); ++i) {
    const Report r = host.reports[i];
    if (r.total != total || (i > 0 && r.done <= host.reports[i - 1].done) || r.done > total) {
      why << "progress report " << i << " is " << r.done << " of " << r.total << "; ";
      break;
    }
  }
  if (host.reports.empty() || host.reports.back().done != last)
    why << "progress ends at " << (host.reports.empty() ? -1 : host.reports.back().done)
        << " instead of " << last << "; ";

  size_t unwritten = 0, different = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int p = 0; p < c.planes; ++p) {
        const uint8_t got = host.output.at(c.left + x, c.top + y, p);
        if (got == kUnwritten) ++unwritten;
        const size_t i = (static_cast<size_t>(y) * c.width + x) * c.planes + p;
        if (!ref.pixels.empty() && got != ref.pixels[i]) ++different;
      }
  if (ref.pixels.empty()) why << "the scattering phase never ended; ";
  if (unwritten) why << unwritten << " bytes never written; ";
  if (different) why << different << " bytes differ from the reference colouring; ";
  // Outside the area the image is the host's own and must be as it was.
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x)
      if (y < c.top || y >= c.top + c.height || x < c.left || x >= c.left + c.width)
        for (int p = 0; p < c.planes; ++p)
          if (host.output.at(x, y, p) != source.at(x, y, p)) {
            why << "pixels outside the area changed; ";
            y = ih, x = iw, p = c.planes;
          }
  return why.str();
}

class Torture : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetGuardedAllocations(true); }
  void TearDown() override { win16::SetGuardedAllocations(false); }
};

TEST_F(Torture, RandomRunsStayInsideTheirBuffersAndMatchTheReference) {
  const unsigned runs = EnvNumber("SHARD_TORTURE_RUNS", 300);
  const unsigned seed = EnvNumber("SHARD_TORTURE_SEED", 20240611);
  std::mt19937 gen(seed);
  unsigned failures = 0;
  for (unsigned i = 0; i < runs && failures < 5; ++i) {
    const Case c = Draw(gen);
    const std::string why = TortureRun(c, gen());
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "run " << i << " (" << Describe(c) << "): " << why;
    }
  }
}

// The extremes the random draw reaches only rarely, each once.
TEST_F(Torture, TheCornersOfTheRangeHoldToo) {
  const std::vector<Case> corners = {
      {1, 1, 0, 0, 0, 0, 3, 1},        {1, 1, 5, 7, 3, 2, 300, 16},
      {2000, 1, 3, 0, 1, 0, 3, 2},     {1, 2000, 0, 3, 0, 1, 300, 3},
      {300, 300, 1, 1, 1, 1, 300, 1},  {128, 128, 0, 0, 0, 0, 64, 4},
      {129, 129, 0, 0, 0, 0, 43, 16},  {600, 6, 2, 2, 0, 0, 3, 16},
      {257, 385, 11, 13, 2, 5, 20, 3},
  };
  for (size_t i = 0; i < corners.size(); ++i) {
    const std::string why = TortureRun(corners[i], static_cast<uint32_t>(i));
    EXPECT_TRUE(why.empty()) << Describe(corners[i]) << ": " << why;
  }
}

}  // namespace
}  // namespace torture
