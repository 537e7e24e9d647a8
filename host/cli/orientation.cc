// The eight Exif orientations as the turn or mirror that shows the stored pixels upright.
#include "host/cli/orientation.h"

#include <cstring>

namespace shardallize {

bool turns_sideways(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

Point stored_point(Point upright, int width, int height, int orientation) {
  const int u = upright.x, v = upright.y;
  switch (orientation) {
    case 2:  // mirrored left to right
      return {width - 1 - u, v};
    case 3:  // turned half round
      return {width - 1 - u, height - 1 - v};
    case 4:  // mirrored top to bottom
      return {u, height - 1 - v};
    case 5:  // mirrored about the diagonal from the top left
      return {v, u};
    case 6:  // to be turned a quarter clockwise
      return {v, height - 1 - u};
    case 7:  // mirrored about the other diagonal
      return {width - 1 - v, height - 1 - u};
    case 8:  // to be turned a quarter anticlockwise
      return {width - 1 - v, u};
    default:
      return upright;
  }
}

Image upright_image(const Image& stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  Image shown;
  shown.planes = stored.planes;
  shown.width = turns_sideways(orientation) ? stored.height : stored.width;
  shown.height = turns_sideways(orientation) ? stored.width : stored.height;
  shown.pixels.resize(shown.row_bytes() * static_cast<size_t>(shown.height));
  const size_t pixel = static_cast<size_t>(stored.planes);
  for (int v = 0; v < shown.height; ++v)
    for (int u = 0; u < shown.width; ++u) {
      const Point from = stored_point({u, v}, stored.width, stored.height, orientation);
      std::memcpy(shown.row(v) + pixel * u, stored.row(from.y) + pixel * from.x, pixel);
    }
  return shown;
}

}  // namespace shardallize
