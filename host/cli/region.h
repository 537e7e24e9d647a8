// The filter rectangle: parsed from the geometry form WxH+X+Y and checked against the image.
#ifndef HOST_CLI_REGION_H
#define HOST_CLI_REGION_H

#include <optional>
#include <string>

#include "shell/records.h"

namespace shardallize {

struct Region {
  long width = 0, height = 0, x = 0, y = 0;
};

// "WxH+X+Y" or "WxH" (at the origin); nullopt when the text is not of that form.
std::optional<Region> parse_region(const std::string& text);

// The whole image when no region is given; throws Failure (usage) when the region does not lie
// inside a width x height image. The region is taken on the picture as shown upright by its
// orientation, the rectangle returned on the pixels as stored.
ShortRect filter_rect_for(const std::optional<Region>& region, int width, int height,
                          int orientation = 1);

}  // namespace shardallize

#endif
