// The screen: the desktop's framebuffer composed from the top-level windows' surfaces, the
// display it is shown on, and the beep.
#include "platform/display/screen.h"

#include <cstring>

#include "platform/user/desktop.h"

namespace win16 {
namespace {

// Rebuilds the framebuffer from the desktop's backing and the shown windows at every request, then
// hands that one framebuffer to the pixel reader or the display, cutting windows that overlap the
// screen's edge.
void Blit(Surface& to, const Surface& from, Point at) {
  Rect area = Rect::from(at, {from.width, from.height}).intersected(to.bounds());
  // A window at x = -5 has area.left 0 and is read from its column 0 - (-5) = 5.
  for (int y = area.top; y < area.bottom; ++y)
    std::memcpy(&to.at(area.left, y), &from.at(area.left - at.x, y - at.y), area.width() * 4u);
}

}  // namespace

void SetScreenSize(int width, int height) {
  Window& d = DesktopWindow();
  d.rect = {0, 0, width, height};
  d.backing = std::make_unique<Surface>(width, height, colors::kDesktop);
}

const Surface& ComposeScreen() {
  Surface& fb = TheDesktop().framebuffer;
  // Starting from the backing wipes whatever moved or hidden windows left in the last composition.
  fb = *DesktopWindow().backing;
  for (HWND h : TopLevelWindows()) {
    Window* w = FindWindow(h);
    if (w && IsShown(*w) && w->backing) Blit(fb, *w->backing, w->rect.origin());
  }
  return fb;
}

COLORREF ScreenPixel(int x, int y) {
  const Surface& fb = ComposeScreen();
  if (!fb.bounds().contains({x, y})) return static_cast<COLORREF>(-1);
  return Color::FromPixel(fb.at(x, y)).colorref();
}

void PresentScreen() {
  if (Display* d = CurrentDisplay()) d->present(ComposeScreen());
}

}  // namespace win16

using namespace win16;

extern "C" void MessageBeep(UINT type) {
  (void)type;
  // Counted even when no display is there to sound it.
  ++TheDesktop().beeps;
  if (Display* d = CurrentDisplay()) d->beep();
}
