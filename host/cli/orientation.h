// A picture as viewers show it: its Exif orientation (1 to 8) maps every pixel of the upright
// picture onto one of the pixels as stored, which are what the filter works on.
#ifndef HOST_CLI_ORIENTATION_H
#define HOST_CLI_ORIENTATION_H

#include "host/driver/driver.h"

namespace shardallize {

// Turns the picture sideways (orientations 5 to 8): the upright one is height x width.
bool turns_sideways(int orientation);

struct Point {
  int x = 0, y = 0;
};

// The stored pixel shown at `upright` in a picture stored width x height; any orientation outside
// 2 .. 8 is as stored.
Point stored_point(Point upright, int width, int height, int orientation);

// The picture as shown: each upright pixel copied from its stored one.
Image upright_image(const Image& stored, int orientation);

}  // namespace shardallize

#endif
