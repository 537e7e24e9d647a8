// Which drawables go through libgimp's tiles rather than GEGL: the bytes of both ways are judged
// in GIMP (gimp_plugin_test.cc), but a layer past the switch is too large to filter there in a
// test, and GEGL would give the same bytes, only later and with GEGL started.
#include <gtest/gtest.h>

#include "host/gimp/tile_stream.h"

namespace {

using shardallize::through_tiles;

TEST(TileSwitch, EightBitPerceptualLayersUpTo64MegapixelsGoThroughTiles) {
  const struct {
    GimpPrecision precision;
    bool layer;
    int width, height;
    bool tiles;
  } cases[] = {
      {GIMP_PRECISION_U8_GAMMA, true, 1, 1, true},
      {GIMP_PRECISION_U8_GAMMA, true, 4800, 3200, true},   // the benchmark's photo
      {GIMP_PRECISION_U8_GAMMA, true, 8192, 8192, true},   // 64 Mi pixels: two copies held
      {GIMP_PRECISION_U8_GAMMA, true, 8192, 8193, false},  // GEGL's cache and swap
      {GIMP_PRECISION_U8_GAMMA, false, 100, 100, false},   // a mask or channel: linear amounts
      {GIMP_PRECISION_U8_LINEAR, true, 100, 100, false},   // narrowed in the perceptual encoding
      {GIMP_PRECISION_U16_GAMMA, true, 100, 100, false},
      {GIMP_PRECISION_FLOAT_GAMMA, true, 100, 100, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(through_tiles(c.precision, c.layer, c.width, c.height), c.tiles)
        << c.precision << " layer " << c.layer << " " << c.width << " x " << c.height;
}

}  // namespace
