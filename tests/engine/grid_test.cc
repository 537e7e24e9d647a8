// The grid a run derives, the memory it announces and allocates, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>

#include "engine/engine.h"
#include "platform/testing.h"
#include "tests/engine/test_host.h"
#include "wsrc/fixm386/fixm386.h"

namespace enginetest {
namespace {

DWORD BlockSize(FARPTR p) {
  return GlobalSize(LOWORD(GlobalHandle(SELECTOROF(p))));
}

ShortRect Area(int16_t width, int16_t height, int16_t top = 0, int16_t left = 0) {
  return ShortRect{top, left, static_cast<int16_t>(top + height),
                   static_cast<int16_t>(left + width)};
}

struct GridCase {
  int16_t width, height, cell, planes;
  uint32_t tilewidth, tileheight;
  int32_t bufferSpace, rowcells, colcells;
  int16_t ccm1, rcm1, cellsz;
  int32_t disthresh, maxindex;
  DWORD coordBytes, grayBytes;
  uint32_t totalpixels;
  int16_t firstBandRows;
};
// Test names and logs show the case, not its bytes.
void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.width << " x " << c.height << ", cell " << c.cell << ", " << c.planes << " planes";
}

class GridTest : public testing::TestWithParam<GridCase> {};

TEST_P(GridTest, DerivesTheGridTablesAndFirstRequest) {
  const GridCase& c = GetParam();
  Image image(c.width + 4, c.height + 2, c.planes);
  TestHost host(ENTRYPOINT1, image, Area(c.width, c.height, 2, 4), c.cell);
  const size_t before = win16::LiveBlocks();
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  EXPECT_EQ(tilewidth, c.tilewidth);
  EXPECT_EQ(tileheight, c.tileheight);
  EXPECT_EQ(int32_t{host.record.bufferSpace}, c.bufferSpace);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  EXPECT_EQ(rowcells, c.rowcells);
  EXPECT_EQ(colcells, c.colcells);
  EXPECT_EQ(ccm1, c.ccm1);
  EXPECT_EQ(rcm1, c.rcm1);
  EXPECT_EQ(cellsz, c.cellsz);
  EXPECT_EQ(disthresh, c.disthresh);
  EXPECT_EQ(maxindex, c.maxindex);
  EXPECT_EQ(gNumchans, c.planes);
  EXPECT_EQ(totalpixels, c.totalpixels);
  EXPECT_EQ(donepixels, 0u);
  EXPECT_EQ(filled, 0);
  EXPECT_EQ(ybin, 0);
  EXPECT_EQ(BlockSize(x_table), c.coordBytes);
  EXPECT_EQ(BlockSize(y_table), c.coordBytes);
  EXPECT_EQ(BlockSize(gray_tab), c.grayBytes);
  EXPECT_EQ(win16::LiveBlocks(), before + 3);

  const FilterRecord& r = host.record;
  EXPECT_TRUE(Same(r.inRect, Area(c.width, c.firstBandRows, 2, 4)));
  EXPECT_TRUE(Same(r.outRect, Area(c.width, 1, 2, 4)));
  EXPECT_EQ(int{r.inLoPlane}, 0);
  EXPECT_EQ(int{r.outLoPlane}, 0);
  EXPECT_EQ(int{r.inHiPlane}, c.planes - 1);
  EXPECT_EQ(int{r.outHiPlane}, c.planes - 1);

  ASSERT_EQ(host.Call(filterSelectorFinish), 0);
  EXPECT_EQ(win16::LiveBlocks(), before);
}

// bufferSpace follows the prepare formula and is smaller than the tables (168 < 287).
INSTANTIATE_TEST_SUITE_P(
    Areas, GridTest,
    testing::Values(
        GridCase{25, 17, 10, 3, 25, 17, 168, 2, 3, 2, 1, 8, 32, 18, 82, 123, 475, 10},
        GridCase{30, 20, 10, 1, 30, 20, 200, 3, 4, 3, 1, 8, 32, 32, 122, 61, 690, 10},
        GridCase{7, 2, 10, 1, 7, 2, 40, 1, 1, 0, 0, 8, 32, 4, 38, 19, 21, 2},
        GridCase{6, 4, 3, 1, 6, 4, 120, 2, 3, 2, 1, 3, 4, 18, 82, 41, 36, 3},
        GridCase{300, 127, 9, 1, 128, 127, 5600, 15, 34, 33, 14, 8, 32, 1088, 2450, 1225, 42600, 9},
        GridCase{128, 128, 20, 1, 128, 128, 640, 7, 7, 6, 6, 16, 128, 112, 326, 163, 17280, 20},
        GridCase{127, 300, 300, 2, 127, 128, 72, 2, 1, 0, 0, 296, 128, 6, 50, 50, 38354, 300}));

struct ChainCase {
  int16_t cell, cellsz;
  int32_t disthresh;
};

// The jitter range is not monotonic at the breakpoints.
TEST(GridChain, JitterAndSeedDistanceByCellsize) {
  const ChainCase cases[] = {{3, 3, 4},     {4, 4, 4},      {5, 5, 32},   {6, 5, 32},
                             {9, 8, 32},    {10, 8, 32},    {19, 17, 32}, {20, 16, 128},
                             {21, 17, 128}, {300, 296, 128}};
  for (const ChainCase& c : cases) {
    TestHost host(ENTRYPOINT1, Image(40, 40, 1), Area(40, 40), c.cell);
    ASSERT_EQ(host.Run(), 0) << c.cell;
    EXPECT_EQ(cellsz, c.cellsz) << c.cell;
    EXPECT_EQ(disthresh, c.disthresh) << c.cell;
  }
}

// The second seed of a bin is drawn again only while it is nearer than the least distance:
// a pair exactly that far apart stays. Over a few thousand bins such pairs turn up for each
// least distance that whole pixels can make (4 cannot: distinct pixels are 16 apart). The area
// leaves at least 4 columns to its last column of bins, so that a seed there can always be
// drawn farther away than that: a rule that asks for more loops for ever where fewer are left.
TEST(SeedRedraw, APairExactlyAtTheLeastDistanceStays) {
  for (int16_t cell : {5, 9, 19, 20, 40}) {
    TestHost host(ENTRYPOINT1, Image(404, 400, 1), Area(404, 400), cell);
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(host.Call(filterSelectorStart), 0);
    while (filled == 0) ASSERT_EQ(host.Call(filterSelectorContinue), 0) << cell;
    const CellSeeds s = runseeds();
    int32_t nearest = INT32_MAX;
    for (int32_t bin = 0; bin < (rowcells - 1) * colcells; bin++) {  // the bands the rule holds in
      int16_t dx = static_cast<int16_t>(s.x[2 * bin + 1] - s.x[2 * bin]);
      int16_t dy = static_cast<int16_t>(s.y[2 * bin + 1] - s.y[2 * bin]);
      nearest = std::min<int32_t>(nearest, ShortHypot(dx, dy));
    }
    EXPECT_EQ(nearest, disthresh) << "cell " << cell;
    ASSERT_EQ(host.Call(filterSelectorFinish), 0);
  }
}

struct SpaceCase {
  int16_t width, height, cell, planes;
  int32_t bufferSpace;
};

// Computed wide: the largest areas with many planes need more than 31 bits and saturate.
TEST(GridBufferSpace, IsWideAndSaturates) {
  const SpaceCase cases[] = {
      {32767, 32767, 3, 16, 0x7FFFFFFF},  // 40 x 10924 x 10924 = 4773351040
      {32767, 32767, 3, 8, 0x7FFFFFFF},   // 2864010624
      {32767, 32767, 3, 4, 1909340416},  {32767, 32767, 10, 16, 429811360},
      {32767, 3, 3, 1, 10 * 3 * 10924},
  };
  for (const SpaceCase& c : cases) {
    TestHost host(ENTRYPOINT1, Image(1, 1, c.planes), Area(c.width, c.height), c.cell);
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(int32_t{host.record.bufferSpace}, c.bufferSpace) << c.width << "x" << c.height;
  }
}

// A colour table beyond what a signed 32-bit size holds is refused before anything is allocated.
TEST(GridAllocation, RefusesTablesBeyondThirtyOneBits) {
  for (int16_t planes : {9, 16, 300}) {
    TestHost host(ENTRYPOINT1, Image(1, 1, planes), Area(32767, 32767), 3);
    const size_t before = win16::LiveBlocks();
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host.Call(filterSelectorStart), memFullErr) << planes;
    EXPECT_EQ(win16::LiveBlocks(), before);
    EXPECT_EQ(x_table | y_table | gray_tab, 0u);
    EXPECT_EQ(host.Call(filterSelectorFinish), 0);
    EXPECT_EQ(win16::LiveBlocks(), before);
  }
}

TEST(GridAllocation, EachFailedTableGivesMemFullAndLeaksNothing) {
  for (unsigned n = 1; n <= 3; ++n) {
    TestHost host(ENTRYPOINT1, Image(25, 17, 3), Area(25, 17), 10);
    const size_t before = win16::LiveBlocks();
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    win16::FailNthAllocation(n);
    EXPECT_EQ(host.Call(filterSelectorStart), memFullErr) << n;
    win16::FailNthAllocation(0);
    EXPECT_EQ(win16::LiveBlocks(), before) << n;
    EXPECT_EQ(x_table | y_table | gray_tab, 0u);
    EXPECT_TRUE(Same(host.record.inRect, Area(25, 10))) << "requests stay as written";
    EXPECT_TRUE(Same(host.record.outRect, Area(25, 1)));
    EXPECT_EQ(host.record.inLoPlane, 0);
    EXPECT_EQ(host.record.inHiPlane, 2);
    EXPECT_EQ(host.record.outLoPlane, 0);
    EXPECT_EQ(host.record.outHiPlane, 2);
    EXPECT_EQ(host.Call(filterSelectorFinish), 0);
    EXPECT_EQ(win16::LiveBlocks(), before);
  }
}

TEST(GridAllocation, NextStartFreesTheTablesOfAnUnfinishedRun) {
  TestHost host(ENTRYPOINT1, Image(25, 17, 1), Area(25, 17), 10);
  const size_t before = win16::LiveBlocks();
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  host.AbortAt(1);
  ASSERT_EQ(host.Call(filterSelectorContinue), userCanceledErr);  // the host stops without 5
  host.AbortAt(0);
  ASSERT_EQ(host.Run(), 0);
  EXPECT_EQ(win16::LiveBlocks(), before);
}

struct RefusalCase {
  const char* what;
  int16_t cell;
  ShortRect filter;
  int16_t planes;
  bool dropParameters;
  int16_t startResult;
};
// Test names and logs show the case, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.what;
}

class GridRefusalTest : public testing::TestWithParam<RefusalCase> {};

// What the host should never pass: the run ends at once, allocates nothing, divides by nothing.
TEST_P(GridRefusalTest, EndsTheRunAtOnce) {
  const RefusalCase& c = GetParam();
  TestHost host(ENTRYPOINT1, Image(40, 40, c.planes > 0 ? c.planes : 1), c.filter, c.cell);
  host.record.planes = c.planes;
  if (c.dropParameters) host.DropParameters();
  const size_t before = win16::LiveBlocks();
  // A normal run first, so stale state cannot make the refusal look right.
  {
    TestHost ok(ENTRYPOINT1, Image(30, 30, 1), Area(30, 30), 10);
    ASSERT_EQ(ok.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(ok.Call(filterSelectorStart), 0);
  }
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  EXPECT_EQ(int32_t{host.record.bufferSpace}, 0);
  EXPECT_EQ(host.Call(filterSelectorStart), c.startResult);
  EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
  EXPECT_EQ(win16::LiveBlocks(), before) << "the unfinished run's tables are freed too";
  EXPECT_EQ(host.Call(filterSelectorContinue), 0) << "a stray continue finds no run";
  EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
  EXPECT_EQ(win16::LiveBlocks(), before);
  EXPECT_TRUE(host.reports.empty());
  EXPECT_EQ(host.abortTests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, GridRefusalTest,
    testing::Values(RefusalCase{"cellsize0", 0, {0, 0, 20, 20}, 1, false, filterBadParameters},
                    RefusalCase{"cellsize2", 2, {0, 0, 20, 20}, 1, false, filterBadParameters},
                    RefusalCase{"cellsize301", 301, {0, 0, 20, 20}, 1, false, filterBadParameters},
                    RefusalCase{"negative", -10, {0, 0, 20, 20}, 1, false, filterBadParameters},
                    RefusalCase{"noparameters", 10, {0, 0, 20, 20}, 1, true, filterBadParameters},
                    RefusalCase{"emptyrect", 10, {0, 0, 0, 0}, 1, false, 0},
                    RefusalCase{"nowidth", 10, {3, 5, 20, 5}, 1, false, 0},
                    RefusalCase{"upsidedown", 10, {20, 0, 3, 20}, 1, false, 0},
                    RefusalCase{"noplanes", 10, {0, 0, 20, 20}, 0, false, 0}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

TEST(GridRefusal, CellsizeChangedDuringTheRunEndsIt) {
  for (int16_t changed : {int16_t{9}, int16_t{11}, int16_t{0}}) {
    TestHost host(ENTRYPOINT1, Image(60, 60, 1), Area(60, 60), 10);
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(host.Call(filterSelectorStart), 0);
    ASSERT_EQ(host.Call(filterSelectorContinue), 0);
    host.SetCellsize(changed);
    EXPECT_EQ(host.Call(filterSelectorContinue), filterBadParameters) << changed;
    EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
    EXPECT_EQ(host.Call(filterSelectorFinish), 0);
  }
}

}  // namespace
}  // namespace enginetest
