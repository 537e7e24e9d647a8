// The filter rectangle from the command line's geometry, in the host record's edge order.
#include "host/cli/region.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "host/cli/orientation.h"
#include "host/driver/driver.h"

namespace shardallize {

namespace {

// Up to nine digits, so no value overflows.
bool take_number(std::string_view& text, long& value) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits also keep later sums small: an offset plus a size stays under 2,000,000,000, which
  // fits an int.
  if (digits == 0 || digits > 9) return false;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return true;
}

// Consumes one character if it is among `options`; on failure the text is left as it was.
bool take(std::string_view& text, std::string_view options) {
  if (text.empty() || options.find(text.front()) == std::string_view::npos) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Region> parse_region(const std::string& whole) {
  std::string_view text = whole;
  Region r;
  // Each step eats its part from the front of the text, so the order of the operands is the
  // grammar.
  if (!take_number(text, r.width) || !take(text, "xX") || !take_number(text, r.height))
    return std::nullopt;
  // The offset comes whole or not at all: "30x20+5" fails, and so does anything left after Y. A
  // sign is no digit, so x and y cannot be negative.
  if (!text.empty() && (!take(text, "+") || !take_number(text, r.x) || !take(text, "+") ||
                        !take_number(text, r.y) || !text.empty()))
    return std::nullopt;
  if (r.width < 1 || r.height < 1) return std::nullopt;
  return r;
}

ShortRect filter_rect_for(const std::optional<Region>& region, int width, int height,
                          int orientation) {
  // The region is measured on the upright picture, so the limits swap sides for orientations 5 to
  // 8.
  const int shown_width = turns_sideways(orientation) ? height : width;
  const int shown_height = turns_sideways(orientation) ? width : height;
  Region r = region.value_or(Region{shown_width, shown_height, 0, 0});
  if (r.x + r.width > shown_width || r.y + r.height > shown_height)
    throw Failure(ExitCode::usage,
                  "region " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                      std::to_string(r.x) + "+" + std::to_string(r.y) +
                      " does not lie inside the " + std::to_string(shown_width) + "x" +
                      std::to_string(shown_height) + " image" +
                      (orientation > 1 && orientation <= 8 ? " (as shown upright)" : ""));
  // Two opposite corners as stored: the rectangle between them.
  const Point a =
      stored_point({static_cast<int>(r.x), static_cast<int>(r.y)}, width, height, orientation);
  // The far corner is the last pixel inside, hence the -1; stored_point maps pixels, not edges.
  const Point b =
      stored_point({static_cast<int>(r.x + r.width - 1), static_cast<int>(r.y + r.height - 1)},
                   width, height, orientation);
  // A turn or mirror can swap which corner comes first, so min and max sort them, and +1 makes
  // bottom and right exclusive again. Stored 100x50 at orientation 6, region 10x20+5+6: the
  // corners land on (6,44) and (25,35), giving top 35, left 6, bottom 45, right 26.
  return ShortRect{
      static_cast<int16_t>(std::min(a.y, b.y)), static_cast<int16_t>(std::min(a.x, b.x)),
      static_cast<int16_t>(std::max(a.y, b.y) + 1), static_cast<int16_t>(std::max(a.x, b.x) + 1)};
}

}  // namespace shardallize
