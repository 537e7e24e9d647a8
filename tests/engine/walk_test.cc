// The walk of bands and tiles: requests, progress, abort points and the 16-bit edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "engine/engine.h"
#include "platform/testing.h"
#include "tests/engine/reference.h"
#include "tests/engine/test_host.h"

namespace enginetest {
namespace {

// Source values stay below TestHost::kUnwritten, so an unwritten pixel cannot pass for output.
Image Noise(int16_t width, int16_t height, int16_t planes, uint32_t seed = 7) {
  Image image(width, height, planes);
  for (uint8_t& v : image.pixels) {
    // The fixed default seed and the well-defined wrap of unsigned arithmetic give the same
    // picture in every run.
    seed = seed * 1103515245u + 12345u;
    // The remainder gives 0 to 199, while the marker 0xEE is 238, so blends of these values stay
    // below it as well.
    v = static_cast<uint8_t>((seed >> 16) % 200);
  }
  return image;
}

ShortRect Rect(int top, int left, int bottom, int right) {
  return ShortRect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                   static_cast<int16_t>(bottom), static_cast<int16_t>(right)};
}

void ExpectWalk(const std::vector<Delivery>& got, const std::vector<Delivery>& want) {
  // A fatal check, because the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(Same(got[i].in, want[i].in)) << "call " << i + 1 << " input";
    EXPECT_TRUE(Same(got[i].out, want[i].out)) << "call " << i + 1 << " output";
  }
}

// One report per band (cols), then one per tile row (the tile's width).
std::vector<Report> ExpectedReports(const std::vector<Delivery>& walk, int16_t cols,
                                    int32_t total) {
  std::vector<Report> reports;
  int32_t done = 0;
  for (const Delivery& d : walk) {
    // A band is recognised by its non-empty input. Its output rectangle is a placeholder one row
    // high and must not be counted as a tile row.
    if (!Empty(d.in)) {
      reports.push_back(Report{done += cols, total});
      continue;
    }
    for (int y = d.out.top; y < d.out.bottom; ++y)
      reports.push_back(Report{done += d.out.right - d.out.left, total});
  }
  return reports;
}

size_t Unwritten(const TestHost& host) {
  const ShortRect& f = host.record.filterRect;
  size_t n = 0;
  for (int y = f.top; y < f.bottom; ++y)
    for (int x = f.left; x < f.right; ++x)
      for (int p = 0; p < host.source.planes; ++p)
        n += host.output.at(x, y, p) == TestHost::kUnwritten;
  // Each comparison adds 0 or 1, so the result counts samples: a pixel untouched in two planes
  // counts twice.
  return n;
}

TEST(Walk, AreaAtTopFiveLeftThree) {
  // The 17 rows from 5 to 22 make two bands in cells of 10, 5 to 15 and 15 to 22, and the 25 x 17
  // area fits in one tile. The run therefore takes three continue calls.
  TestHost host(ENTRYPOINT1, Noise(40, 30, 1), Rect(5, 3, 22, 28), 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  // The second band was the last one, so the module has switched from asking for input to asking
  // for the whole tile as output.
  EXPECT_TRUE(Empty(host.record.inRect));
  EXPECT_TRUE(Same(host.record.outRect, Rect(5, 3, 22, 28)));
  EXPECT_EQ(Unwritten(host), 25u * 17) << "scattering writes nothing, not even the first row";
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
  ExpectWalk(host.deliveries, {{Rect(5, 3, 15, 28), Rect(5, 3, 6, 28)},
                               {Rect(15, 3, 22, 28), Rect(5, 3, 6, 28)},
                               {Rect(0, 0, 0, 0), Rect(5, 3, 22, 28)}});
  std::vector<Report> want;
  // Two bands and 17 tile rows give 19 reports of 25 columns each, and 19 * 25 = 475.
  for (int32_t done = 25; done <= 475; done += 25) want.push_back(Report{done, 475});
  EXPECT_EQ(host.reports, want);
  EXPECT_EQ(Unwritten(host), 0u);
  // The colours are recomputed from the seed tables, which stay only until selector 5, so this
  // comes before Finish.
  CheckColours(host, 10);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

TEST(Walk, TwoHundredByOneThirtyInTwentyPixelCells) {
  TestHost host(ENTRYPOINT1, Noise(200, 130, 1), Rect(0, 0, 130, 200), 20);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  // The exact number of calls: 130 rows in cells of 20 make seven bands, and two tile columns by
  // two tile rows make four tiles.
  ASSERT_EQ(host.ContinueToEnd(11), 0);
  std::vector<Delivery> want;
  // The last band starts at 120 and is cut to 10 rows by the bottom of the area.
  for (int top = 0; top < 130; top += 20)
    want.push_back({Rect(top, 0, std::min(top + 20, 130), 200), Rect(0, 0, 1, 200)});
  for (ShortRect tile : {Rect(0, 0, 128, 128), Rect(0, 128, 128, 200), Rect(128, 0, 130, 128),
                         Rect(128, 128, 130, 200)})
    want.push_back({Rect(0, 0, 0, 0), tile});
  ExpectWalk(host.deliveries, want);
  // The total is (130 + 130 / 20 + 1) * 200 = 137 * 200 = 27400. Seven bands and 130 rows also
  // make 137 steps, so here the last report reaches it.
  EXPECT_EQ(host.reports, ExpectedReports(want, 200, 27400));
  EXPECT_EQ(host.reports.back(), (Report{27400, 27400}));
  CheckColours(host, 20);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

// Heights that are multiples of the cell size have one band fewer than bin rows.
TEST(Walk, ExactMultipleEndsOneBandShortOfTheTotal) {
  TestHost host(ENTRYPOINT1, Noise(30, 20, 1), Rect(0, 0, 20, 30), 10);
  ASSERT_EQ(host.Run(3), 0);
  EXPECT_EQ(host.continues, 3);
  // Two bands and 20 tile rows report 22 * 30 = 660. The total counts 20 / 10 + 1 = 3 bin rows and
  // so comes to 23 * 30 = 690.
  EXPECT_EQ(host.reports.back(), (Report{660, 690}));
}

TEST(Walk, AreaNoTallerThanACellIsOneBand) {
  TestHost host(ENTRYPOINT1, Noise(7, 2, 1), Rect(0, 0, 2, 7), 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  EXPECT_TRUE(Same(host.record.inRect, Rect(0, 0, 2, 7)));
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  // The only band has been scattered, so filled already marks the colouring phase and the next
  // request is a tile.
  EXPECT_EQ(filled, 1);
  EXPECT_TRUE(Same(host.record.outRect, Rect(0, 0, 2, 7)));
  ASSERT_EQ(host.ContinueToEnd(1), 0);
  CheckColours(host, 10);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

TEST(Walk, TileColumnsAtOneTwentyEightAndOneTwentyNine) {
  for (int16_t width : {128, 129}) {
    TestHost host(ENTRYPOINT1, Noise(width, 10, 1), Rect(0, 0, 10, width), 10);
    ASSERT_EQ(host.Run(), 0);
    std::vector<Delivery> want = {{Rect(0, 0, 10, width), Rect(0, 0, 1, width)},
                                  {Rect(0, 0, 0, 0), Rect(0, 0, 10, 128)}};
    // The 129th column does not fit in the first tile and gets one of its own, a single pixel
    // wide.
    if (width == 129) want.push_back({Rect(0, 0, 0, 0), Rect(0, 128, 10, 129)});
    ExpectWalk(host.deliveries, want);
  }
}

TEST(Walk, StrayContinueAfterTheLastTileAsksForNothing) {
  TestHost host(ENTRYPOINT1, Noise(30, 20, 1), Rect(0, 0, 20, 30), 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  // Two bands and one tile use up all three calls, so the continue call below arrives with both
  // rectangles already empty.
  ASSERT_EQ(host.ContinueToEnd(3), 0);
  const size_t reports = host.reports.size();
  EXPECT_EQ(host.Call(filterSelectorContinue), 0);
  EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
  EXPECT_EQ(host.reports.size(), reports);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

TEST(Abort, AtTheFirstTestOfABandLeavesTheBandRequested) {
  TestHost host(ENTRYPOINT1, Noise(25, 17, 1), Rect(0, 0, 17, 25), 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  host.AbortAt(1);
  EXPECT_EQ(host.Call(filterSelectorContinue), userCanceledErr);
  EXPECT_EQ(host.abortTests, 1);
  // The report comes before the abort test, so the stopped band has already added its 25 columns.
  EXPECT_EQ(host.reports, (std::vector<Report>{{25, 475}}));
  EXPECT_TRUE(Same(host.record.inRect, Rect(0, 0, 10, 25)));
  // Neither the band index nor the phase has moved, so the next continue call does the same band
  // again.
  EXPECT_EQ(ybin, 0);
  EXPECT_EQ(filled, 0);
  host.AbortAt(0);
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  EXPECT_EQ(host.reports.back(), (Report{50, 475})) << "the count was already advanced";
  ASSERT_EQ(host.ContinueToEnd(), 0);
  CheckSeeds(host, 10);
  CheckColours(host, 10);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

// Test 2 is always the one before the first bin's second seed.
TEST(Abort, AtASecondSeedTestRedoesTheBand) {
  TestHost host(ENTRYPOINT1, Noise(25, 17, 2), Rect(0, 0, 17, 25), 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  // AbortAt counts from the host's creation, so the tests already made are added to reach the
  // second test of the next call.
  host.AbortAt(host.abortTests + 2);
  EXPECT_EQ(host.Call(filterSelectorContinue), userCanceledErr);
  EXPECT_TRUE(Same(host.record.inRect, Rect(10, 0, 17, 25)));
  EXPECT_EQ(ybin, 1);
  host.AbortAt(0);
  ASSERT_EQ(host.ContinueToEnd(), 0);
  // The first band, the stopped second band, the same band again and the single tile. Entry 2 is
  // the repeat and must carry the same input rectangle.
  ASSERT_EQ(host.deliveries.size(), 4u);
  EXPECT_TRUE(Same(host.deliveries[2].in, Rect(10, 0, 17, 25)));
  CheckSeeds(host, 10);
  CheckColours(host, 10);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

TEST(Abort, InATileKeepsTheRowsWrittenAndTheTileRequested) {
  TestHost host(ENTRYPOINT1, Noise(40, 30, 1), Rect(0, 0, 30, 40), 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  while (filled == 0) ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  const size_t reports = host.reports.size();
  // One abort test precedes each tile row, so stopping at the fifth leaves four rows written and
  // 30 - 4 = 26 untouched.
  host.AbortAt(host.abortTests + 5);
  EXPECT_EQ(host.Call(filterSelectorContinue), userCanceledErr);
  EXPECT_TRUE(Same(host.record.outRect, Rect(0, 0, 30, 40)));
  // The fifth row is reported before its abort test, so there are five reports for four written
  // rows.
  EXPECT_EQ(host.reports.size(), reports + 5);
  EXPECT_EQ(Unwritten(host), 26u * 40) << "rows 0 to 3 written, 4 onwards not";
  CheckColours(host, 10, [](int, int y) { return y < 4; });
  host.AbortAt(0);
  // The stopped tile is the only one, so a single call redoes it and ends the run.
  ASSERT_EQ(host.ContinueToEnd(1), 0);
  CheckColours(host, 10);
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

// The host's abort routine may answer any true byte, not only 1.
struct OddAnswer {
  // The module calls a plain function that carries no object, so its state has to be static and
  // each case must reset it.
  static inline uint8_t answer = 0;
  static inline int at = 0, tests = 0;
  // The count rises before the comparison, so an at of 0 matches no test and lets every call run
  // through.
  static uint8_t Proc() { return ++tests == at ? answer : 0; }
};

TEST(Abort, AnyNonZeroAnswerStopsTheCallAtEachTest) {
  struct Case {
    const char* where;
    int bandsFirst;  // continue calls before the one that is stopped
    int test;        // its abort test that answers
    uint8_t answer;
  };
  // The 25 x 17 area has two bands and then one tile, so bandsFirst 0 or 1 stops in a band and 2
  // stops in the tile. An answer of 0x80 has its lowest bit clear, so a check of that bit alone
  // would miss it.
  const Case cases[] = {
      {"a band's first test", 0, 1, 0x80},  {"a second seed's test", 0, 2, 0x80},
      {"a second seed's test", 1, 3, 0xFF}, {"a tile row's test", 2, 1, 0x80},
      {"a tile row's test", 2, 9, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + ", answer " + std::to_string(c.answer));
    TestHost host(ENTRYPOINT1, Noise(25, 17, 1), Rect(0, 0, 17, 25), 10);
    const FARPTR proc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&OddAnswer::Proc), 0);
    // The host's own callback returns a bool. Putting the routine straight into the record lets an
    // arbitrary byte reach the module.
    host.record.abortProc = proc;
    OddAnswer::answer = c.answer;
    OddAnswer::at = 0;
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(host.Call(filterSelectorStart), 0);
    for (int i = 0; i < c.bandsFirst; ++i) ASSERT_EQ(host.Call(filterSelectorContinue), 0);
    const ShortRect in = host.record.inRect, out = host.record.outRect;
    const int16_t band = ybin, phase = filled;
    // Reset just before the call, so that c.test counts only the tests of the call to be stopped.
    OddAnswer::tests = 0;
    OddAnswer::at = c.test;
    EXPECT_EQ(host.Call(filterSelectorContinue), userCanceledErr);
    EXPECT_EQ(OddAnswer::tests, c.test) << "the call ends at the test that answers";
    EXPECT_TRUE(Same(host.record.inRect, in) && Same(host.record.outRect, out))
        << "the same pieces stay requested";
    EXPECT_EQ(ybin, band);
    EXPECT_EQ(filled, phase);
    OddAnswer::at = 0;
    ASSERT_EQ(host.ContinueToEnd(), 0);
    CheckColours(host, 10);
    EXPECT_EQ(host.Call(filterSelectorFinish), 0);
    FreeProcInstance(proc);
  }
}

struct EdgeCase {
  const char* what;
  int16_t imageWidth, imageHeight;
  ShortRect filter;
  int16_t cell;
};
// Test names and logs show the case, not its bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.what;
}

class EdgeTest : public testing::TestWithParam<EdgeCase> {};

// Near 32767 a 16-bit edge plus a cell or tile wraps negative; the walk must still end on time.
TEST_P(EdgeTest, RunEndsAfterOneCallPerBandAndTileAndWritesEveryPixel) {
  const EdgeCase& c = GetParam();
  // Switched on before the host is built, so that the run's allocations are guarded from the
  // start.
  win16::SetGuardedAllocations(true);
  TestHost host(ENTRYPOINT1, Noise(c.imageWidth, c.imageHeight, 1), c.filter, c.cell);
  host.rowPadding = 0;  // buffers end exactly at their last pixel, against the guard page
  const std::vector<Delivery> want = ExpectedWalk(c.filter, c.cell);
  const int rows = c.filter.bottom - c.filter.top, cols = c.filter.right - c.filter.left;
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  // The limit is the exact length of the expected walk, so one call too many fails the test.
  ASSERT_EQ(host.ContinueToEnd(static_cast<int>(want.size())), 0);
  EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
  ExpectWalk(host.deliveries, want);
  // Computed in int because it far exceeds 16 bits: 130 rows of 32767 columns in cells of 3 give
  // (130 + 43 + 1) * 32767 = 5701458.
  const int32_t total = (rows + rows / c.cell + 1) * cols;
  EXPECT_EQ(host.reports, ExpectedReports(want, static_cast<int16_t>(cols), total));
  EXPECT_EQ(Unwritten(host), 0u);
  CheckSeeds(host, c.cell);
  // The wraps happen at the far edges; the rest is sampled.
  CheckColours(host, c.cell, [&](int x, int y) {
    // The 400 columns or rows checked in full exceed both a tile side of 128 and the largest cell
    // of 300, so they cover the whole last tile and the last cell.
    const bool nearFarEdge = (cols > 1000 && x >= cols - 400) || (rows > 1000 && y >= rows - 400);
    // The first 40 columns and rows are checked in full. Elsewhere the remainder picks one pixel
    // in 61 along a row, shifting from row to row so that the samples do not line up in columns.
    return nearFarEdge || x < 40 || y < 40 || (x * 7 + y) % 61 == 0;
  });
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
  win16::SetGuardedAllocations(false);
}

// At width 32767 the last tile starts at 255 * 128 = 32640, and adding 128 gives 32768, which is
// -32768 in 16 bits. At height 32767 in cells of 3 the last band starts at 32766, and its end
// wraps in the same way. The short names become test name suffixes, so they hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    SixteenBitEdges, EdgeTest,
    testing::Values(EdgeCase{"wide3", 32767, 3, Rect(0, 0, 3, 32767), 3},
                    EdgeCase{"tall3", 3, 32767, Rect(0, 0, 32767, 3), 3},
                    EdgeCase{"wide130cell3", 32767, 130, Rect(0, 0, 130, 32767), 3},
                    EdgeCase{"wide130cell10", 32767, 130, Rect(0, 0, 130, 32767), 10},
                    EdgeCase{"wide130cell300", 32767, 130, Rect(0, 0, 130, 32767), 300},
                    EdgeCase{"tall130cell10", 130, 32767, Rect(0, 0, 32767, 130), 10},
                    EdgeCase{"rightedge", 32767, 150, Rect(7, 32000, 150, 32767), 10},
                    EdgeCase{"bottomedge", 150, 32767, Rect(32000, 9, 32767, 150), 7},
                    EdgeCase{"bottomcell3", 400, 32767, Rect(32600, 200, 32767, 400), 3}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace enginetest
