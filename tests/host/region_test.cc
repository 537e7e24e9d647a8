// The geometry form of --region and its check against the image.
#include "host/cli/region.h"

#include <gtest/gtest.h>

#include "host/driver/failure.h"

namespace shardallize {
namespace {

TEST(ParseRegion, AcceptsTheGeometryFormsAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    long w = 0, h = 0, x = 0, y = 0;
  };
  const Case cases[] = {
      {"100x50+3+4", true, 100, 50, 3, 4},
      {"7X9+0+0", true, 7, 9, 0, 0},
      {"20x30", true, 20, 30, 0, 0},
      {"0x10+1+1", false},
      {"10x0", false},
      {"10x10+5", false},
      {"10x10-5-5", false},
      {"-10x10+0+0", false},
      {"10x10+1+1 ", false},
      {"", false},
      {"axb+c+d", false},
      {"9999999999x1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Region> r = parse_region(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->width, c.w);
    EXPECT_EQ(r->height, c.h);
    EXPECT_EQ(r->x, c.x);
    EXPECT_EQ(r->y, c.y);
  }
}

TEST(FilterRect, IsTheWholeImageByDefaultInTopLeftBottomRightOrder) {
  ShortRect r = filter_rect_for(std::nullopt, 600, 400);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 400);
  EXPECT_EQ(r.right, 600);

  r = filter_rect_for(Region{25, 17, 3, 5}, 600, 400);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.bottom, 22);
  EXPECT_EQ(r.right, 28);

  r = filter_rect_for(std::nullopt, 32767, 32767);
  EXPECT_EQ(r.bottom, 32767);
  EXPECT_EQ(r.right, 32767);
}

TEST(FilterRect, RefusesARegionReachingOutsideAsAUsageError) {
  for (Region outside : {Region{601, 1, 0, 0}, Region{1, 1, 600, 0}, Region{10, 10, 595, 395},
                         Region{1, 401, 0, 0}}) {
    try {
      filter_rect_for(outside, 600, 400);
      ADD_FAILURE() << "accepted " << outside.width << "x" << outside.height;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), ExitCode::usage);
      EXPECT_NE(std::string(f.what()).find("600x400"), std::string::npos) << f.what();
    }
  }
  EXPECT_NO_THROW(filter_rect_for(Region{600, 400, 0, 0}, 600, 400));
  EXPECT_NO_THROW(filter_rect_for(Region{1, 1, 599, 399}, 600, 400));
}

}  // namespace
}  // namespace shardallize
