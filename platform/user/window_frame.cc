// Window frames: border and caption metrics, and the frame drawn with the painter through a
// whole-window device context, as every other part of the screen is drawn.
#include "platform/user/window_frame.h"

#include "platform/gdi/device_context.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/desktop.h"

namespace win16 {
namespace {

constexpr int kCaptionHeight = 18;
constexpr int kModalFrame = 4;

}  // namespace

int FrameWidth(const Window& w) {
  if (w.handle == TheDesktop().windows.desktop) return 0;
  if (w.modal_frame || (w.style & WS_DLGFRAME)) return kModalFrame;
  return (w.style & WS_BORDER) ? 1 : 0;
}

int CaptionHeight(const Window& w) {
  return (w.style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
}

Rect ClientRectInWindow(const Window& w) {
  int f = FrameWidth(w);
  Rect r{f, f + CaptionHeight(w), w.rect.width() - f, w.rect.height() - f};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void DrawFrame(Window& w) {
  int f = FrameWidth(w), ch = CaptionHeight(w);
  if ((f == 0 && ch == 0) || !IsShown(w)) return;
  HDC hdc = OpenWindowDc(w.handle, DcArea::kWindow, nullptr, false);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return;
  Rect outer = Rect::from({0, 0}, w.rect.size());
  if (f == 1) {
    PaintFrame(*dc, outer, colors::kWindowFrame);
  } else if (f > 1) {
    // A plain modal frame: black outline, grey band, black inner line.
    PaintFrame(*dc, outer, colors::kButtonFace, f);
    PaintFrame(*dc, outer, colors::kWindowFrame);
    PaintFrame(*dc, outer.inset(f - 1), colors::kWindowFrame);
  }
  if (ch) {
    Rect bar{f, f, outer.right - f, f + ch};
    PaintFill(*dc, bar, colors::kActiveCaption);
    PaintFill(*dc, {bar.left, bar.bottom - 1, bar.right, bar.bottom}, colors::kWindowFrame);
    int tw = TextWidth(w.text);
    Point at{bar.left + (bar.width() - tw) / 2, bar.top + (ch - 1 - TextMetrics().height) / 2};
    IntersectClip(*dc, bar);  // a long title stays on its bar
    PaintText(*dc, at, w.text, colors::kCaptionText);
  }
  CloseDc(hdc);
}

}  // namespace win16
