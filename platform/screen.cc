// The framebuffer: composition of the top-level windows' surfaces over the desktop, and PNG
// screenshots written with libpng.
#include "platform/screen.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "platform/input_source.h"
#include "platform/window_manager.h"

namespace win16 {
namespace {

// Builds the screen afresh for each request: ComposeScreen copies the desktop's surface into one
// static framebuffer and lays the shown top-level windows over it. Reading a pixel, writing a PNG
// and presenting all go through it, so they see the current surfaces. The reference it returns is
// to that shared framebuffer, which the next composition overwrites.
Surface& framebuffer() {
  static Surface s;
  return s;
}

void Blit(Surface& to, const Surface& from, Point at) {
  // Clips to the target, then shifts back into source coordinates: for a window at x = -10, target
  // column 0 is read from source column 10.
  Rect area = Rect::from(at, {from.width, from.height}).intersected(to.bounds());
  for (int y = area.top; y < area.bottom; ++y)
    std::memcpy(&to.at(area.left, y), &from.at(area.left - at.x, y - at.y), area.width() * 4u);
}

}  // namespace

void SetScreenSize(int width, int height) {
  Window& d = Desktop();
  d.rect = {0, 0, width, height};
  // The new surface is filled with the old one's first pixel, so a resize keeps that colour.
  d.backing = std::make_unique<Surface>(
      width, height, d.backing && !d.backing->pixels.empty() ? d.backing->pixels[0] : 0x008080);
}

const Surface& ComposeScreen() {
  Surface& fb = framebuffer();
  fb = *Desktop().backing;
  // Later windows in the list cover earlier ones.
  for (HWND h : TopLevelWindows()) {
    Window* w = FindWindow(h);
    if (w && IsShown(*w) && w->backing) Blit(fb, *w->backing, w->rect.origin());
  }
  return fb;
}

COLORREF ScreenPixel(int x, int y) {
  const Surface& fb = ComposeScreen();
  // Outside the screen the result has all bits set.
  if (!fb.bounds().contains({x, y})) return static_cast<COLORREF>(-1);
  return ToColorRef(fb.at(x, y));
}

bool WriteScreenPng(const std::string& path) {
  const Surface& fb = ComposeScreen();
  std::vector<png_byte> rgb(fb.pixels.size() * 3);
  for (size_t i = 0; i < fb.pixels.size(); ++i) {
    // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x008080 becomes the
    // bytes 0, 128, 128.
    rgb[i * 3] = (fb.pixels[i] >> 16) & 0xFF;
    rgb[i * 3 + 1] = (fb.pixels[i] >> 8) & 0xFF;
    rgb[i * 3 + 2] = fb.pixels[i] & 0xFF;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(fb.width);
  image.height = static_cast<png_uint_32>(fb.height);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that the rows are packed without gaps, as rgb is.
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

void PresentScreen() {
  // Without a display, nothing is composed.
  if (Display* d = CurrentDisplay()) d->present(ComposeScreen());
}

}  // namespace win16
