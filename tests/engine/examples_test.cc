// Worked runs that depend on the random sequence a fresh load of the module starts with: each
// test loads its own copy of shardaqx.so and drives it only through its exported entry point.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "platform/testing.h"
#include "tests/engine/test_host.h"
#include "tests/engine/worked_examples.h"
#include "tests/support/module_symbol.h"

namespace enginetest {
namespace {

class FreshModule : public testing::Test {
 protected:
  void SetUp() override {
    instance_ = LoadLibrary(SHARD_MODULE_PATH);
    ASSERT_GE(instance_, 32) << win16::LastLoadError();
    entry_ = reinterpret_cast<EntryProc>(GetProcAddress(instance_, "ENTRYPOINT1"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (instance_ >= 32) FreeLibrary(instance_);
  }
  // Reloads, so the next run starts the sequence again.
  void Reload() {
    TearDown();
    SetUp();
  }

  HINSTANCE instance_ = 0;
  EntryProc entry_ = nullptr;
};

// The colours under the seeds the first 26 numbers place in a 25 x 17 area in cells of 10, and
// under the one drawn again.
Image TwentyFiveBySeventeen() {
  Image image(25, 17, 1, 0);
  for (const WorkedPixel& s : kSeeds25x17) image.at(s.x, s.y) = s.colour;
  image.at(kRedrawn25x17.x, kRedrawn25x17.y) = kRedrawn25x17.colour;
  return image;
}

TEST_F(FreshModule, TwentyFiveBySeventeenSeedsAndPixels) {
  TestHost host(entry_, TwentyFiveBySeventeen(), ShortRect{0, 0, 17, 25}, 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  EXPECT_EQ(host.abortTests, 5) << "one redraw in bin 2";
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  EXPECT_EQ(host.abortTests, 5 + 4) << "no redraws in the last, partial band";
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  EXPECT_EQ(host.abortTests, 5 + 4 + 17);
  EXPECT_TRUE(Empty(host.record.inRect) && Empty(host.record.outRect));
  for (const WorkedPixel& p : kPixels25x17)
    EXPECT_EQ(host.output.at(p.x, p.y), p.colour) << p.x << "," << p.y;
  // Pixels on a seed with no rival within a pixel take its colour; (21, 1) was never kept.
  EXPECT_EQ(host.output.at(1, 3), 84);
  EXPECT_EQ(host.output.at(24, 16), 237);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 25; ++x) EXPECT_NE(host.output.at(x, y), 231) << x << "," << y;
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
}

TEST_F(FreshModule, SixByFourRows) {
  Image image(6, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) image.at(x, y) = static_cast<uint8_t>(10 * y + x);
  TestHost host(entry_, image, ShortRect{0, 0, 4, 6}, 3);
  ASSERT_EQ(host.Run(3), 0);
  EXPECT_EQ(host.continues, 3);
  EXPECT_EQ(host.abortTests, 5 + 4 + 4) << "one redraw in the first band, none in the second";
  EXPECT_EQ(host.output.pixels, kOutput6x4);
}

Image Gradient(int16_t width, int16_t height) {
  Image image(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int p = 0; p < 3; ++p)
        image.at(x, y, p) = static_cast<uint8_t>((x * 3 + y * 5 + p * 70) % 200);
  return image;
}

// The sequence goes on from run to run within one load and starts again with the next load.
TEST_F(FreshModule, SecondRunContinuesTheSequenceAndAReloadRepeatsIt) {
  const Image image = Gradient(60, 40);
  const ShortRect area{0, 0, 40, 60};
  TestHost first(entry_, image, area, 7);
  ASSERT_EQ(first.Run(), 0);
  TestHost second(entry_, image, area, 7);
  ASSERT_EQ(second.Run(), 0);
  EXPECT_NE(first.output.pixels, second.output.pixels);
  Reload();
  TestHost again(entry_, image, area, 7);
  ASSERT_EQ(again.Run(), 0);
  EXPECT_EQ(again.output.pixels, first.output.pixels);
}

// An abort at a call's first test draws nothing, so the resumed run gives the same picture.
TEST_F(FreshModule, AbortBeforeAnyDrawChangesNothing) {
  const Image image = Gradient(60, 40);
  const ShortRect area{0, 0, 40, 60};
  TestHost plain(entry_, image, area, 10);
  ASSERT_EQ(plain.Run(), 0);
  Reload();
  TestHost aborted(entry_, image, area, 10);
  ASSERT_EQ(aborted.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(aborted.Call(filterSelectorStart), 0);
  aborted.AbortAt(1);
  EXPECT_EQ(aborted.Call(filterSelectorContinue), userCanceledErr);
  aborted.AbortAt(0);
  ASSERT_EQ(aborted.ContinueToEnd(), 0);
  ASSERT_EQ(aborted.Call(filterSelectorFinish), 0);
  EXPECT_EQ(aborted.output.pixels, plain.output.pixels);
}

// An abort at the test before a bin's second seed has drawn the first seed only: two numbers.
// The resumed run then equals one that starts two numbers on without an abort.
TEST_F(FreshModule, AbortAtTheSecondSeedsTestHasTakenTwoNumbers) {
  const Image image = Gradient(60, 40);
  const ShortRect area{0, 0, 40, 60};
  TestHost aborted(entry_, image, area, 10);
  ASSERT_EQ(aborted.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(aborted.Call(filterSelectorStart), 0);
  aborted.AbortAt(2);
  EXPECT_EQ(aborted.Call(filterSelectorContinue), userCanceledErr);
  aborted.AbortAt(0);
  ASSERT_EQ(aborted.ContinueToEnd(), 0);
  ASSERT_EQ(aborted.Call(filterSelectorFinish), 0);

  Reload();
  auto random = reinterpret_cast<int16_t (*)()>(ModuleSymbol(SHARD_MODULE_PATH, "_Z6Randomv"));
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random(), 41);
  EXPECT_EQ(random(), 18467);
  TestHost plain(entry_, image, area, 10);
  ASSERT_EQ(plain.Run(), 0);
  EXPECT_EQ(aborted.output.pixels, plain.output.pixels);
}

// The threads the colouring starts end with the run: at its finish, and when the module is freed
// in the middle of one.
int Threads() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

TEST_F(FreshModule, NoThreadOfTheColouringOutlivesItsRunOrTheModule) {
  const Image image = Gradient(1024, 300);
  const ShortRect area{0, 0, 300, 1024};
  const int before = Threads();
  {
    TestHost host(entry_, image, area, 10);
    ASSERT_EQ(host.Run(), 0);
  }
  EXPECT_EQ(Threads(), before) << "after the run's finish";
  TestHost host(entry_, image, area, 10);
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  while (!(host.record.outRect.top == 128 && host.record.outRect.left == 0))
    ASSERT_EQ(host.Call(filterSelectorContinue), 0);  // through the first tile row
  FreeLibrary(instance_);
  instance_ = 0;
  EXPECT_EQ(Threads(), before) << "after the module was freed in the middle of its run";
}

}  // namespace
}  // namespace enginetest
