// The filter rectangle from the command line's geometry, in the host record's edge order.
#include "host/region.h"

#include <regex>

#include "host/failure.h"

namespace shardallize {

// The whole text must match, so a sign, a space or a lone offset gives nullopt. 640x480+10+20
// gives width 640, height 480, x 10 and y 20.
std::optional<Region> parse_region(const std::string& text) {
  // At most nine digits a number, so std::stol cannot overflow.
  static const std::regex form(R"(([0-9]{1,9})[xX]([0-9]{1,9})(?:\+([0-9]{1,9})\+([0-9]{1,9}))?)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  Region r;
  r.width = std::stol(m[1]);
  r.height = std::stol(m[2]);
  if (m[3].matched) {
    r.x = std::stol(m[3]);
    r.y = std::stol(m[4]);
  }
  if (r.width < 1 || r.height < 1) return std::nullopt;
  return r;
}

// Without a region the whole image is taken. 100x50+10+20 in a 200x100 image gives top 20, left
// 10, bottom 70, right 110.
ShortRect filter_rect_for(const std::optional<Region>& region, int width, int height) {
  Region r = region.value_or(Region{width, height, 0, 0});
  if (r.x + r.width > width || r.y + r.height > height)
    throw Failure(ExitCode::usage, "region " + std::to_string(r.width) + "x" +
                                       std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                       std::to_string(r.y) + " does not lie inside the " +
                                       std::to_string(width) + "x" + std::to_string(height) +
                                       " image");
  // Every edge is at most an image side by now, so the casts lose nothing while the sides fit in
  // 16 bits.
  return ShortRect{static_cast<int16_t>(r.y), static_cast<int16_t>(r.x),
                   static_cast<int16_t>(r.y + r.height), static_cast<int16_t>(r.x + r.width)};
}

}  // namespace shardallize
