// The framebuffer: composition of the top-level windows' surfaces over the desktop, and PNG
// screenshots written with OpenImageIO.
#include "platform/screen.h"

#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <cstring>

#include "platform/input_source.h"
#include "platform/window_manager.h"

namespace win16 {
namespace {

Surface& framebuffer() {
  static Surface s;
  return s;
}

void Blit(Surface& to, const Surface& from, Point at) {
  Rect area = Rect::from(at, {from.width, from.height}).intersected(to.bounds());
  for (int y = area.top; y < area.bottom; ++y)
    std::memcpy(&to.at(area.left, y), &from.at(area.left - at.x, y - at.y), area.width() * 4u);
}

}  // namespace

void SetScreenSize(int width, int height) {
  Window& d = Desktop();
  d.rect = {0, 0, width, height};
  d.backing = std::make_unique<Surface>(
      width, height, d.backing && !d.backing->pixels.empty() ? d.backing->pixels[0] : 0x008080);
}

const Surface& ComposeScreen() {
  Surface& fb = framebuffer();
  fb = *Desktop().backing;
  for (HWND h : TopLevelWindows()) {
    Window* w = FindWindow(h);
    if (w && IsShown(*w) && w->backing) Blit(fb, *w->backing, w->rect.origin());
  }
  return fb;
}

COLORREF ScreenPixel(int x, int y) {
  const Surface& fb = ComposeScreen();
  if (!fb.bounds().contains({x, y})) return static_cast<COLORREF>(-1);
  return ToColorRef(fb.at(x, y));
}

bool WriteScreenPng(const std::string& path) {
  const Surface& fb = ComposeScreen();
  std::vector<uint8_t> rgb(size_t(fb.width) * fb.height * 3);
  for (size_t i = 0; i < fb.pixels.size(); ++i) {
    rgb[i * 3] = (fb.pixels[i] >> 16) & 0xFF;
    rgb[i * 3 + 1] = (fb.pixels[i] >> 8) & 0xFF;
    rgb[i * 3 + 2] = fb.pixels[i] & 0xFF;
  }
  auto out = OIIO::ImageOutput::create(path);
  if (!out) return false;
  OIIO::ImageSpec spec(fb.width, fb.height, 3, OIIO::TypeDesc::UINT8);
  if (!out->open(path, spec)) return false;
  bool ok = out->write_image(OIIO::TypeDesc::UINT8, rgb.data());
  return out->close() && ok;
}

void PresentScreen() {
  if (Display* d = CurrentDisplay()) d->present(ComposeScreen());
}

}  // namespace win16
