// The colouring pass on hand-made seed tables, and whole runs against the reference.
#include <gtest/gtest.h>

#include <random>

#include "engine/engine.h"
#include "tests/engine/reference.h"
#include "tests/engine/test_host.h"
#include "tests/engine/worked_examples.h"

namespace enginetest {
namespace {

using PlacedSeed = WorkedPixel;

// Seed tables as the scattering pass leaves them, for a one-plane area.
struct HandTables {
  // Sixteenths of a pixel, two entries to a bin, bins from the left and bin rows from the top.
  std::vector<uint16_t> x, y;
  std::vector<uint8_t> gray;
  CellSeeds seeds{};

  // Seed k of the list goes to entry k, so the list must be in table order and no longer than the
  // table; entries it does not reach stay zero. 25 x 17 in cells of 10 gives 3 bin columns and 2 *
  // 3 * 3 = 18 entries, the first 12 for the two bin rows that touch the area.
  HandTables(int cols, int rows, int16_t cell, const std::vector<PlacedSeed>& placed) {
    const int32_t colcells = cols / cell + 1, rowcells = rows / cell + 1;
    const size_t entries = 2 * static_cast<size_t>(colcells) * (rowcells + 1);
    x.assign(entries, 0);
    y.assign(entries, 0);
    gray.assign(entries, 0);
    for (size_t k = 0; k < placed.size(); ++k) {
      x[k] = static_cast<uint16_t>(placed[k].x * 16);
      y[k] = static_cast<uint16_t>(placed[k].y * 16);
      gray[k] = placed[k].colour;
    }
    // Built last, because it keeps bare pointers into the vectors; a copied HandTables would still
    // point into the original. The last bin row is one lower when the height is a multiple of the
    // cell: 20 rows in cells of 10 make 3 rowcells but end at row 1.
    seeds = CellSeeds{x.data(),
                      y.data(),
                      gray.data(),
                      cell,
                      colcells,
                      static_cast<int16_t>(colcells - 1),
                      static_cast<int16_t>(rows % cell == 0 ? rowcells - 2 : rowcells - 1),
                      1,
                      static_cast<int32_t>(entries)};
  }

  // One tile spans the whole area, and the prefill leaves a known value in any pixel the pass
  // skips.
  std::vector<uint8_t> Colour(int cols, int rows) const {
    std::vector<uint8_t> out(static_cast<size_t>(cols) * rows, TestHost::kUnwritten);
    CellTile tile{0, rows, 0, cols, out.data(), cols};
    EXPECT_EQ(colourtile(&seeds, &tile, nullptr), 0);
    return out;
  }
};

TEST(Colouring, WorkedPixelsOfTheTwentyFiveBySeventeenArea) {
  HandTables t(25, 17, 10, kSeeds25x17);
  const std::vector<uint8_t> out = t.Colour(25, 17);
  for (const WorkedPixel& p : kPixels25x17)
    EXPECT_EQ(int(out[p.y * 25 + p.x]), int(p.colour)) << p.x << "," << p.y;
}

TEST(Colouring, WorkedRowsOfTheSixByFourArea) {
  // The third bin column would start at x = 6, so its seeds are clamped to x = 5; the second bin
  // row has only y = 3, so its pairs can coincide.
  const std::vector<PlacedSeed> seeds = {{2, 2, 22}, {1, 1, 11}, {5, 1, 15}, {3, 0, 3},
                                         {5, 2, 25}, {5, 0, 5},  {1, 3, 31}, {1, 3, 31},
                                         {3, 3, 33}, {3, 3, 33}, {5, 3, 35}, {5, 3, 35}};
  HandTables t(6, 4, 3, seeds);
  EXPECT_EQ(t.Colour(6, 4), kOutput6x4);
}

// One bin, so only its two seeds count; pixel (0, 0), nearest colour 200, second 100, their
// distances differing by 0, 8, 15, 16 and 20 sixteenths.
TEST(Colouring, TwoSeedBlendWeights) {
  struct Case {
    PlacedSeed nearest, second;
    int want;
  };
  // With w the difference, the result is (200 * (16 + w) + 100 * (16 - w)) / 32, rounded down: w =
  // 15 gives 6300 / 32 = 196. From 16 on the second seed has no share.
  const Case cases[] = {{{0, 1, 200}, {1, 0, 100}, 150},   // 16 and 16
                        {{0, 8, 200}, {3, 8, 100}, 175},   // 128 and 136
                        {{0, 8, 200}, {4, 8, 100}, 196},   // 128 and 143
                        {{0, 0, 200}, {0, 1, 100}, 200},   // 0 and 16
                        {{0, 6, 200}, {2, 7, 100}, 200}};  // 96 and 116
  for (const Case& c : cases) {
    HandTables t(9, 9, 10, {c.nearest, c.second});
    EXPECT_EQ(t.Colour(9, 9)[0], c.want) << c.second.x << "," << c.second.y;
  }
}

struct RandomArea {
  int16_t width, height, top, left, cell, planes;
};

// Whole runs through the entry point on assorted areas: seeds obey the scattering rules and
// every pixel follows from them.
TEST(ColouringReference, AssortedAreasMatchTheReference) {
  // A fixed seed repeats the same areas and pictures, so a failure can be reproduced.
  std::mt19937 rng(20240601);
  std::vector<RandomArea> areas = {
      {6, 4, 0, 0, 3, 1},    {30, 30, 2, 3, 10, 3},  {1, 1, 0, 0, 3, 1},    {3, 3, 1, 1, 3, 2},
      {90, 45, 5, 0, 20, 4}, {40, 33, 0, 7, 300, 1}, {50, 50, 0, 0, 5, 17}, {23, 19, 4, 4, 4, 20}};
  for (int i = 0; i < 24; ++i) {
    auto pick = [&](int lo, int hi) { return static_cast<int16_t>(lo + rng() % (hi - lo + 1)); };
    // Braces evaluate from left to right, which ties each draw to the same field on every
    // compiler.
    areas.push_back(
        RandomArea{pick(1, 150), pick(1, 150), pick(0, 9), pick(0, 9), pick(3, 45), pick(1, 4)});
  }
  for (const RandomArea& a : areas) {
    SCOPED_TRACE(testing::Message() << a.width << "x" << a.height << " cell " << a.cell << ", "
                                    << a.planes << " planes");
    Image image(a.width + a.left + 2, a.height + a.top + 1, a.planes);
    for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(rng() % 230);
    const ShortRect filter{a.top, a.left, static_cast<int16_t>(a.top + a.height),
                           static_cast<int16_t>(a.left + a.width)};
    TestHost host(ENTRYPOINT1, image, filter, a.cell);
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(host.Call(filterSelectorStart), 0);
    ASSERT_EQ(host.ContinueToEnd(), 0);
    EXPECT_EQ(host.deliveries.size(), ExpectedWalk(filter, a.cell).size());
    // Both checks read the run's tables, so they come before the finish that frees them.
    CheckSeeds(host, a.cell);
    CheckColours(host, a.cell);
    ASSERT_EQ(host.Call(filterSelectorFinish), 0);
  }
}

}  // namespace
}  // namespace enginetest
