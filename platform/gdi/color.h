// Colours as the platform paints them: a small value type over the surfaces' xRGB pixel, its
// conversions to and from Win16's COLORREF, and the named colours of the platform's own drawing.
#ifndef PLATFORM_COLOR_H
#define PLATFORM_COLOR_H

#include <cstdint>

#include "platform/win16.h"

namespace win16 {

class Color {
 public:
  constexpr Color() = default;
  static constexpr Color Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color((uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
  }
  static constexpr Color FromPixel(uint32_t pixel) { return Color(pixel & 0xFFFFFF); }
  static constexpr Color FromColorRef(COLORREF c) {
    return Rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);  // COLORREF is 0x00BBGGRR
  }

  constexpr uint32_t pixel() const { return pixel_; }  // 0x00RRGGBB, as surfaces hold it
  constexpr COLORREF colorref() const { return RGB(red(), green(), blue()); }
  constexpr uint8_t red() const { return (pixel_ >> 16) & 0xFF; }
  constexpr uint8_t green() const { return (pixel_ >> 8) & 0xFF; }
  constexpr uint8_t blue() const { return pixel_ & 0xFF; }

  // This colour with `over` laid on it at coverage 0 (none) to 255 (all), rounded.
  constexpr Color blended(Color over, int coverage) const {
    auto mix = [coverage](int under, int top) {
      return static_cast<uint8_t>((under * (255 - coverage) + top * coverage + 127) / 255);
    };
    return Rgb(mix(red(), over.red()), mix(green(), over.green()), mix(blue(), over.blue()));
  }

  constexpr bool operator==(const Color&) const = default;

 private:
  explicit constexpr Color(uint32_t pixel) : pixel_(pixel) {}
  uint32_t pixel_ = 0;
};

// The colours of Windows 3.1's default scheme, by what they paint.
namespace colors {
inline constexpr Color kBlack = Color::Rgb(0, 0, 0);
inline constexpr Color kWhite = Color::Rgb(255, 255, 255);
inline constexpr Color kWindow = kWhite;  // client areas, edit fields, static texts
inline constexpr Color kWindowText = kBlack;
inline constexpr Color kWindowFrame = kBlack;  // borders, frame lines, button outlines
inline constexpr Color kButtonFace = Color::Rgb(192, 192, 192);
inline constexpr Color kButtonShadow = Color::Rgb(128, 128, 128);  // a pressed button's face
inline constexpr Color kGrayText = Color::Rgb(128, 128, 128);      // disabled texts
inline constexpr Color kHighlight = Color::Rgb(0, 0, 128);         // selected text's background
inline constexpr Color kHighlightText = kWhite;
inline constexpr Color kActiveCaption = Color::Rgb(0, 0, 128);
inline constexpr Color kCaptionText = kWhite;
inline constexpr Color kDesktop = Color::Rgb(0, 128, 128);
}  // namespace colors

// GetSysColor's answer: the scheme's colour for a COLOR_ index.
constexpr Color SystemColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
      return colors::kWindow;
    case COLOR_WINDOWTEXT:
      return colors::kWindowText;
    default:  // COLOR_BTNFACE and the indexes the platform does not tell apart
      return colors::kButtonFace;
  }
}

}  // namespace win16

#endif
