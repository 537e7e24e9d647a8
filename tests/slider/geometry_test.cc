// Slider geometry as pure functions of the record and the client size: no windows involved.
#include <gtest/gtest.h>

#include "slider/slider.h"

namespace {

SLIDERDATA Horizontal(int16_t lo, int16_t hi) {
  SLIDERDATA sd{};
  sd.lo = lo;
  sd.hi = hi;
  sd.offset = 1;
  sd.thumbsz = MAKELONG(14, 7);
  return sd;
}

struct Case {
  int16_t in, out;
};

// Client 100 x 8, thumb 14 wide: H 7, P 86; range 3..300, L 297.
TEST(SliderGeometry, PixToLogRoundsAndDoesNotClamp) {
  SLIDERDATA sd = Horizontal(3, 300);
  const Case cases[] = {{7, 3},    {8, 6},    {9, 10},    {10, 13}, {50, 152},
                        {93, 300}, {94, 303}, {100, 324}, {0, -20}};
  for (const Case& c : cases) EXPECT_EQ(SliderPixToLog(&sd, 100, 8, c.in), c.out) << c.in;
}

TEST(SliderGeometry, LogToPixClampsIntoRange) {
  SLIDERDATA sd = Horizontal(3, 300);
  const Case cases[] = {{0, 7},    {3, 7},    {10, 9},   {11, 9},     {12, 10},
                        {299, 93}, {300, 93}, {301, 93}, {-32768, 7}, {32767, 93}};
  for (const Case& c : cases) EXPECT_EQ(SliderLogToPix(&sd, 100, 8, c.in), c.out) << c.in;
}

TEST(SliderGeometry, DefaultRangeRoundTripsEveryValue) {
  SLIDERDATA sd = Horizontal(0, 20);
  const int16_t pix[21] = {7,  11, 16, 20, 24, 29, 33, 37, 41, 46, 50,
                           54, 59, 63, 67, 72, 76, 80, 84, 89, 93};
  for (int16_t v = 0; v <= 20; v++) {
    EXPECT_EQ(SliderLogToPix(&sd, 100, 8, v), pix[v]) << v;
    EXPECT_EQ(SliderPixToLog(&sd, 100, 8, pix[v]), v) << v;
  }
}

TEST(SliderGeometry, SetPosStoresTheValueOfThePixel) {
  SLIDERDATA sd = Horizontal(3, 300);
  struct {
    int16_t lpos, pixpos, logpos;
  } cases[] = {{10, 9, 10}, {11, 9, 10}, {152, 50, 152}, {1000, 93, 300}};
  for (auto& c : cases) {
    SliderSetPos(&sd, 100, 8, c.lpos);
    EXPECT_EQ(+sd.pixpos, c.pixpos) << c.lpos;
    EXPECT_EQ(+sd.logpos, c.logpos) << c.lpos;
  }
}

// Every value is taken as hi, 15 below lo: 7 + (86 x -15 - 7) / -15, truncated, is pixel 93.
TEST(SliderGeometry, InvertedRangeClampsEverythingToHi) {
  SLIDERDATA sd = Horizontal(20, 5);
  for (int16_t v : {-100, 0, 5, 12, 20, 100}) EXPECT_EQ(SliderLogToPix(&sd, 100, 8, v), 93) << v;
}

// A vertical slider measures along y with the thumb's height; the width of the client is ignored.
TEST(SliderGeometry, VerticalUsesHeightAndThumbHeight) {
  SLIDERDATA sd = Horizontal(3, 300);
  sd.isvert = 1;
  sd.thumbsz = MAKELONG(7, 14);
  EXPECT_EQ(SliderPixToLog(&sd, 8, 100, 50), 152);
  EXPECT_EQ(SliderLogToPix(&sd, 999, 100, 12), 10);
}

TEST(SliderGeometry, DegenerateTravelOrRangeGiveFixedAnswers) {
  SLIDERDATA sd = Horizontal(5, 5);
  EXPECT_EQ(SliderLogToPix(&sd, 100, 8, 5), 7);  // L is 0: H
  sd = Horizontal(3, 300);
  EXPECT_EQ(SliderPixToLog(&sd, 14, 8, 40), 3);  // P is 0: lo
}

TEST(SliderGeometry, ThumbRectCoversThumbPlusOne) {
  SLIDERDATA sd = Horizontal(0, 20);
  sd.pixpos = 50;
  RECT r;
  SliderThumbRect(&sd, &r);
  EXPECT_EQ(r.left, 43);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 58);
  EXPECT_EQ(r.bottom, 9);

  sd.isvert = 1;
  sd.thumbsz = MAKELONG(7, 14);
  sd.offset = 2;
  SliderThumbRect(&sd, &r);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 43);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 58);
}

}  // namespace
