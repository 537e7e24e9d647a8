// Text for the standard controls: DejaVu Sans at the size that stands in for
// the dialogs' 8-point "Helv", with the dialog base units taken from its metrics.
#ifndef PLATFORM_TEXT_RENDERER_H
#define PLATFORM_TEXT_RENDERER_H

#include <cstdint>
#include <functional>
#include <string_view>

namespace win16 {

constexpr int kFontPixelSize = 11;  // 8 points at 96 dots per inch, rounded

struct FontMetrics {
  int ascent = 0, height = 0;
  int base_x = 0, base_y = 0;  // dialog base units: average character width, line height
};

const FontMetrics& TextMetrics();
int TextWidth(std::string_view text);
// Calls plot(x, y, coverage 0..255) for every covered pixel of the text whose top-left corner
// is at (0, 0); returns the advance.
int RenderText(std::string_view text, const std::function<void(int, int, int)>& plot);

}  // namespace win16

#endif
