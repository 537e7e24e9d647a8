// The geometry form of --region and its check against the image.
#include "host/cli/region.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/cli/orientation.h"
#include "host/driver/failure.h"
#include "host/files/vips_library.h"

namespace shardallize {
namespace {

// Follows a region from text to pixels: parse_region turns a geometry string into an optional
// Region, and filter_rect_for turns that, or nothing, into a ShortRect within the image. Bad text
// comes back as an empty optional, while a region reaching outside throws a Failure with the usage
// code. Regions are given in the picture as shown and rectangles lie in the picture as stored, so
// the orientation tests check that both name the same pixels.
TEST(ParseRegion, AcceptsTheGeometryFormsAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    long w = 0, h = 0, x = 0, y = 0;
  };
  // Refused rows leave the numbers at 0, since they are not compared. A size without offsets
  // starts at 0, 0, but a single offset, a zero side, a minus sign or a trailing blank spoils the
  // whole text. 9999999999 does not fit in 32 bits.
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
    // This has to be fatal: going on with an empty optional would dereference it below.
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

  // The order is width, height, x, y, and the far edges are exclusive: bottom is 5 + 17 = 22 and
  // right is 3 + 25 = 28.
  r = filter_rect_for(Region{25, 17, 3, 5}, 600, 400);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.bottom, 22);
  EXPECT_EQ(r.right, 28);

  // 32767 is the largest signed 16-bit value and must come through whole as an edge.
  r = filter_rect_for(std::nullopt, 32767, 32767);
  EXPECT_EQ(r.bottom, 32767);
  EXPECT_EQ(r.right, 32767);
}

TEST(FilterRect, RefusesARegionReachingOutsideAsAUsageError) {
  // 601 is one column too wide, x = 600 is one past the last column, 595 + 10 = 605 and 395 + 10 =
  // 405 pass both edges, and 401 is one row too tall.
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
  // Touching the far edges is still inside: here the whole image, below 599 + 1 = 600 and 399 + 1
  // = 400.
  EXPECT_NO_THROW(filter_rect_for(Region{600, 400, 0, 0}, 600, 400));
  EXPECT_NO_THROW(filter_rect_for(Region{1, 1, 599, 399}, 600, 400));
}

// Every orientation against libvips's own turning: a stored picture of distinct values, shown
// upright, and a region of the upright picture found where its values are stored.
TEST(Orientation, UprightPicturesAndRegionsAreWhatLibvipsTurnsThemInto) {
  // Unequal sides, so that a mixed-up width and height shows.
  constexpr int kWidth = 5, kHeight = 3;
  Image stored;
  stored.width = kWidth;
  stored.height = kHeight;
  stored.planes = 1;
  for (int i = 0; i < kWidth * kHeight; ++i) stored.pixels.push_back(static_cast<uint8_t>(i));
  start_vips();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    ImageRef image(vips_image_new_from_memory_copy(stored.pixels.data(), stored.pixels.size(),
                                                   kWidth, kHeight, 1, VIPS_FORMAT_UCHAR));
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
    ImageRef turned;
    ASSERT_EQ(vips_autorot(image.get(), turned.out(), nullptr), 0) << vips_error_line();
    size_t size = 0;
    void* bytes = vips_image_write_to_memory(turned.get(), &size);
    const std::vector<uint8_t> want(static_cast<uint8_t*>(bytes),
                                    static_cast<uint8_t*>(bytes) + size);
    // The caller owns the buffer libvips wrote, so it is freed once want has copied it.
    g_free(bytes);
    const Image shown = upright_image(stored, orientation);
    EXPECT_EQ(shown.width, vips_image_get_width(turned.get()));
    EXPECT_EQ(shown.pixels, want);

    // 2 x 2 at (1, 0) of the upright picture: the stored pixels it shows, and only those.
    const ShortRect r = filter_rect_for(Region{2, 2, 1, 0}, kWidth, kHeight, orientation);
    std::vector<uint8_t> inside;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) inside.push_back(stored.row(y)[x]);
    std::vector<uint8_t> region;
    for (int y = 0; y < 2; ++y)
      for (int x = 1; x < 3; ++x) region.push_back(shown.row(y)[x]);
    // A turn changes the order in which the two loops meet the pixels, so both lists are sorted.
    // As the values 0 to 14 occur once each, equal lists still mean the same pixels.
    std::sort(inside.begin(), inside.end());
    std::sort(region.begin(), region.end());
    EXPECT_EQ(inside, region);
  }
}

TEST(FilterRect, ASidewaysPictureTakesRegionsOfItsUprightSize) {
  // Orientation 6 is a quarter turn: 480 x 300 as stored is shown 300 wide and 480 high.
  EXPECT_NO_THROW(filter_rect_for(Region{300, 480, 0, 0}, 480, 300, 6));
  try {
    filter_rect_for(Region{480, 300, 0, 0}, 480, 300, 6);
    ADD_FAILURE() << "accepted the stored size of a picture shown sideways";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), ExitCode::usage);
    EXPECT_NE(std::string(f.what()).find("300x480"), std::string::npos) << f.what();
  }
}

}  // namespace
}  // namespace shardallize
