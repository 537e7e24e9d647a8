// The fast colouring against the straightforward one, byte for byte, on the same seed tables:
// scattered by real runs, or made by hand where the fast pass must step aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/test_host.h"
#include "wsrc/fixm386/fixm386.h"

namespace enginetest {
namespace {

Image Noise(int16_t width, int16_t height, int16_t planes, uint32_t seed) {
  Image image(width, height, planes);
  std::mt19937 gen(seed);
  for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(gen());
  return image;
}

struct Area {
  int16_t width, height, cell, planes;
  int16_t top = 0, left = 0;  // of filterRect in the image
};

std::string Describe(const Area& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + " at (" +
         std::to_string(a.left) + ", " + std::to_string(a.top) + "), cell " +
         std::to_string(a.cell) + ", " + std::to_string(a.planes) + " planes";
}

// The tables of a run after its last band: selectors 2 and 3, then 4 until colouring begins.
class Scattered {
 public:
  explicit Scattered(const Area& a, uint32_t seed = 1)
      : host_(ENTRYPOINT1,
              Noise(static_cast<int16_t>(std::min(a.left + a.width + 2, 32767)),
                    static_cast<int16_t>(a.top + a.height + 1), a.planes, seed),
              ShortRect{a.top, a.left, static_cast<int16_t>(a.top + a.height),
                        static_cast<int16_t>(a.left + a.width)},
              a.cell) {
    EXPECT_EQ(host_.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host_.Call(filterSelectorStart), 0);
    while (filled == 0 && !::testing::Test::HasFailure())
      EXPECT_EQ(host_.Call(filterSelectorContinue), 0);
    seeds = runseeds();
    dists = rundists();
  }
  ~Scattered() { host_.Call(filterSelectorFinish); }

  TestHost& host() { return host_; }

  CellSeeds seeds;
  CellDists dists;

 private:
  TestHost host_;
};

// Colours one tile (area coordinates) with both passes into padded buffers and compares every
// byte, padding included; the first difference names the pixel.
void ExpectSameTile(const CellSeeds& s, const CellDists& d, int16_t path, int32_t sx, int32_t sy,
                    int32_t ex, int32_t ey, const std::string& what) {
  const int32_t rowbytes = (ex - sx) * s.numchans + 5;
  std::vector<uint8_t> ref(static_cast<size_t>(rowbytes) * (ey - sy), 0xEE), fast = ref;
  CellTile tile{sy, ey, sx, ex, ref.data(), rowbytes};
  ASSERT_EQ(colourtile(&s, &tile, nullptr), 0);
  tile.out = fast.data();
  ASSERT_EQ(colourtilepath(path, &s, &tile, nullptr, &d), 0);
  const auto diff = std::mismatch(ref.begin(), ref.end(), fast.begin());
  if (diff.first == ref.end()) return;
  const size_t at = static_cast<size_t>(diff.first - ref.begin());
  const size_t x = at % rowbytes / s.numchans, channel = at % rowbytes % s.numchans;
  ADD_FAILURE() << what << ": tile (" << sx << ", " << sy << ") .. (" << ex << ", " << ey
                << "): pixel (" << sx + x << ", " << sy + at / rowbytes << ") channel " << channel
                << " is " << int{*diff.second} << ", the straightforward pass gives "
                << int{*diff.first};
}

// Every tile of the run's walk.
void ExpectSameTiles(const CellSeeds& s, const CellDists& d, int16_t path, const Area& a) {
  const int32_t tw = std::min<int32_t>(a.width, kTileSide), th = std::min<int32_t>(a.height, 128);
  for (int32_t y = 0; y < a.height && !::testing::Test::HasFailure(); y += th)
    for (int32_t x = 0; x < a.width && !::testing::Test::HasFailure(); x += tw)
      ExpectSameTile(s, d, path, x, y, std::min<int32_t>(x + tw, a.width),
                     std::min<int32_t>(y + th, a.height), Describe(a));
}

class FastColouring : public testing::TestWithParam<int16_t> {
 protected:
  void SetUp() override {
    if (GetParam() == kPathWide && widestpath() != kPathWide)
      GTEST_SKIP() << "this processor has no wide path";
  }
  void Check(const Area& a, uint32_t seed = 1) {
    Scattered run(a, seed);
    ExpectSameTiles(run.seeds, run.dists, GetParam(), a);
  }
};

TEST_P(FastColouring, CellSizesAtEveryBreakpoint) {
  for (int16_t cell : {3, 4, 5, 6, 7, 8, 9, 10, 19, 20, 299, 300}) {
    const int16_t side = static_cast<int16_t>(std::max(3 * cell + 11, 140));
    Check(Area{side, static_cast<int16_t>(cell > 100 ? 2 * cell + 13 : side - 7), cell, 1});
  }
}

// One bin, no bin to the right inside the area, the spare column and row of exact multiples.
TEST_P(FastColouring, SmallAreasAndExactMultiples) {
  const Area areas[] = {
      {1, 1, 3, 1},       {2, 2, 3, 1},     {7, 2, 10, 3},   {9, 9, 10, 1},    {10, 10, 10, 2},
      {30, 20, 10, 1},    {33, 1, 3, 1},    {1, 40, 4, 1},   {299, 5, 300, 3}, {300, 300, 300, 1},
      {600, 300, 300, 1}, {20, 300, 20, 4}, {25, 17, 10, 3}, {6, 4, 3, 1},
  };
  for (const Area& a : areas) Check(a);
}

TEST_P(FastColouring, TileEdges) {
  for (int16_t width : {127, 128, 129, 255, 256, 257})
    for (int16_t cell : {3, 10, 40}) Check(Area{width, static_cast<int16_t>(width - 2), cell, 2});
}

TEST_P(FastColouring, EveryPlaneCount) {
  for (int16_t planes = 1; planes <= 16; planes++)
    Check(Area{70, 45, static_cast<int16_t>(planes % 2 ? 7 : 12), planes}, planes);
}

// Pixel positions wrap in 16 bits from column 4096 on; the differences must stay exact.
TEST_P(FastColouring, SixteenBitWrap) {
  for (int16_t cell : {3, 9, 10, 37, 300}) Check(Area{4500, 24, cell, 1});
  Check(Area{3, 4400, 10, 1});
}

// A strip as wide as an area can be, coloured as one tile of full width and as the walk's tiles.
TEST_P(FastColouring, WidestStrip) {
  for (int16_t cell : {3, 20}) {
    const Area a{32767, 3, cell, 1};
    Scattered run(a);
    ExpectSameTile(run.seeds, run.dists, GetParam(), 0, 0, a.width, a.height, Describe(a));
    ExpectSameTiles(run.seeds, run.dists, GetParam(), a);
  }
}

// Whole runs through the entry point, the area away from the image's corner: the host's output
// is the straightforward colouring of the run's own seeds.
TEST_P(FastColouring, WholeRunsAtOffsets) {
  const Area areas[] = {{25, 17, 10, 3, 5, 3}, {200, 130, 20, 1, 9, 11}, {129, 300, 6, 4, 1, 0}};
  for (const Area& a : areas) {
    Scattered run(a);
    const CellSeeds seeds = run.seeds;  // the run's tables stay until selector 5
    ASSERT_EQ(run.host().ContinueToEnd(), 0);
    const int32_t rowbytes = a.width * a.planes;
    std::vector<uint8_t> want(static_cast<size_t>(rowbytes) * a.height);
    CellTile whole{0, a.height, 0, a.width, want.data(), rowbytes};
    ASSERT_EQ(colourtile(&seeds, &whole, nullptr), 0);
    for (int y = 0; y < a.height; ++y)
      ASSERT_EQ(0, std::memcmp(&run.host().output.at(a.left, a.top + y),
                               &want[static_cast<size_t>(y) * rowbytes], rowbytes))
          << Describe(a) << ": row " << y;
  }
}

TEST_P(FastColouring, RandomisedSweep) {
  std::mt19937 gen(20240611);
  int64_t budget = 3000000;  // pixels, so the sweep stays short under the sanitizers
  while (budget > 0) {
    const int16_t cell = static_cast<int16_t>(gen() % 2 ? 3 + gen() % 30 : 3 + gen() % 298);
    Area a{static_cast<int16_t>(1 + gen() % 400),
           static_cast<int16_t>(1 + gen() % 300),
           cell,
           static_cast<int16_t>(1 + gen() % 16),
           static_cast<int16_t>(gen() % 9),
           static_cast<int16_t>(gen() % 9)};
    budget -= int64_t{a.width} * a.height * (1 + a.planes / 4);
    Check(a, gen());
    if (HasFailure()) return;
  }
}

// Stopping before a row: the same rows asked for and written, the rest left alone.
TEST_P(FastColouring, StopsWhereTheHookSays) {
  const Area a{90, 40, 9, 2};
  Scattered run(a);
  static std::vector<int32_t> asked;
  static size_t stopAt;
  RowHook hook = [](int32_t numcols) -> int {
    asked.push_back(numcols);
    return asked.size() == stopAt;
  };
  for (size_t stop : {size_t{1}, size_t{17}, size_t{40}}) {
    std::vector<uint8_t> ref(90 * 2 * 40, 0xEE), fast = ref;
    CellTile tile{0, 40, 0, 90, ref.data(), 90 * 2};
    stopAt = stop;
    asked.clear();
    EXPECT_EQ(colourtile(&run.seeds, &tile, hook), 1);
    const std::vector<int32_t> refAsked = asked;
    asked.clear();
    tile.out = fast.data();
    EXPECT_EQ(colourtilepath(GetParam(), &run.seeds, &tile, hook, &run.dists), 1);
    EXPECT_EQ(asked, refAsked);
    EXPECT_EQ(fast, ref) << "stopped at row " << stop;
  }
}

// Hand-made tables: seeds between whole pixels, or far from their bins, are the straightforward
// pass's business; the fast pass must give its bytes all the same.
TEST_P(FastColouring, SeedsOffTheGridOfWholePixels) {
  const int16_t cell = 8, cols = 100, rows = 60;
  const int32_t colcells = cols / cell + 1, rowcells = rows / cell + 1;
  const size_t entries = 2 * static_cast<size_t>(colcells) * (rowcells + 1);
  std::mt19937 gen(5);
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<uint16_t> x(entries), y(entries);
    std::vector<uint8_t> gray(entries * 3);
    for (uint8_t& g : gray) g = static_cast<uint8_t>(gen());
    for (size_t k = 0; k < entries; ++k) {
      const int bin = static_cast<int>(k / 2);
      int px = bin % colcells * cell + static_cast<int>(gen() % cell);
      int py = bin / colcells * cell + static_cast<int>(gen() % cell);
      x[k] = static_cast<uint16_t>(px * 16);
      y[k] = static_cast<uint16_t>(py * 16);
      if (variant == 0 && k % 7 == 3) x[k] = static_cast<uint16_t>(x[k] + 1 + gen() % 15);
      if (variant == 1 && k % 11 == 5) y[k] = static_cast<uint16_t>(y[k] + 16 * 200);
      if (variant == 2 && k % 13 == 1) x[k] = static_cast<uint16_t>(x[k] - 16 * 500);
    }
    CellSeeds s{x.data(),
                y.data(),
                gray.data(),
                cell,
                colcells,
                static_cast<int16_t>(colcells - 1),
                static_cast<int16_t>(rowcells - 1),
                3,
                static_cast<int32_t>(entries)};
    CellDists d;
    std::vector<uint16_t> table(static_cast<size_t>(distentries(cell)));
    filldists(cell, table.data(), &d);
    ExpectSameTile(s, d, GetParam(), 0, 0, cols, rows, "variant " + std::to_string(variant));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FastColouring, testing::Values(kPathBaseline, kPathWide),
                         [](const testing::TestParamInfo<int16_t>& info) {
                           return info.param == kPathWide ? std::string("wide")
                                                          : std::string("baseline");
                         });

// Every entry of the table is ShortHypot of its offset in sixteenths.
TEST(DistanceTable, HoldsShortHypotOfEveryOffset) {
  for (int16_t cell : {3, 4, 10, 19, 20, 150, 300}) {
    std::vector<uint16_t> table(static_cast<size_t>(distentries(cell)), 0xFFFF);
    CellDists d;
    filldists(cell, table.data(), &d);
    ASSERT_EQ(static_cast<int32_t>(table.size()), d.rows * d.rowlen);
    EXPECT_GE(d.centre, 2 * cell - 1);  // a pixel and a seed of the bins around it
    EXPECT_EQ(d.rows, 2 * d.centre + 1);
    EXPECT_GE(d.reach, 2 * cell + kDistLanes - 1);
    int wrong = 0;
    for (int32_t dy = -d.centre; dy <= d.centre; ++dy)
      for (int32_t dx = -d.reach; dx < d.rowlen - d.reach; ++dx) {
        const int32_t want =
            ShortHypot(static_cast<int16_t>(16 * dx), static_cast<int16_t>(16 * dy));
        const int32_t got = table[static_cast<size_t>(dy + d.centre) * d.rowlen + d.reach + dx];
        if (got != want && wrong++ < 5)
          ADD_FAILURE() << "cell " << cell << " offset (" << dx << ", " << dy << "): " << got
                        << " instead of " << want;
      }
  }
  EXPECT_EQ(distentries(2), 0);
  EXPECT_EQ(distentries(301), 0);
}

}  // namespace
}  // namespace enginetest
