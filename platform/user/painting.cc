// USER's painting: update regions, erasing with the class brush, the paint cycle, and the
// default window procedure that every class falls back on.
#include <cstring>

#include "platform/gdi/device_context.h"
#include "platform/user/window_frame.h"
#include "platform/user/window_manager.h"

using namespace win16;

// A null rect means the whole client area: the 0x7FFF extent exceeds what is needed, and
// InvalidateWindow clips it to the client size.
extern "C" void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Window* w = FindWindow(hwnd);
  if (!w) return;
  InvalidateWindow(*w, rect ? Rect::from(*rect) : Rect{0, 0, 0x7FFF, 0x7FFF}, erase != 0);
}

extern "C" void ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = FindWindow(hwnd);
  if (!w) return;
  if (rect)
    w->update.subtract(Rect::from(*rect));
  else
    w->update.clear();
  // A partial validation keeps the erase request, because the rectangles still waiting need their
  // background too.
  if (w->update.empty()) w->erase_pending = false;
}

// Sends WM_PAINT straight to the window procedure, past the posted queue, so the painting is done
// when this returns.
extern "C" void UpdateWindow(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (w && IsShown(*w) && !w->update.empty()) SendMessage(hwnd, WM_PAINT, 0, 0);
}

extern "C" HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = FindWindow(hwnd);
  if (!w || !ps) return 0;
  std::memset(ps, 0, sizeof *ps);
  // Region and erase flag are taken before WM_ERASEBKGND goes out, so whatever its handler
  // invalidates waits for the next paint. Emptying the region also stops NextWindowToPaint from
  // offering this window again.
  Region region = std::move(w->update);
  w->update.clear();
  bool erase = w->erase_pending;
  w->erase_pending = false;
  HDC hdc = OpenWindowDc(hwnd, DcArea::kClient, &region, true);
  ps->hdc = hdc;
  ps->rcPaint = region.bounds().to_win16();
  // A zero answer means nobody erased, so fErase becomes 1 and the caller must fill the background
  // itself, as StaticProc does.
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, hdc, 0) == 0 ? 1 : 0;
  return hdc;
}

extern "C" void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return;
  DeviceContext* dc = FindDc(ps->hdc);
  if (dc && dc->paint_cycle && dc->window == hwnd) CloseDc(ps->hdc);
}

extern "C" LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_ERASEBKGND: {
      Color color;
      DeviceContext* dc = FindDc(wParam);
      if (!dc || !w->cls || !BrushColor(w->cls->background, &color)) return 0;
      PaintFill(*dc, Rect::from({0, 0}, ClientRectInWindow(*w).size()), color);
      return 1;
    }
    case WM_PAINT: {
      // An empty paint cycle still erases if asked and uses up the update region, without which
      // the same WM_PAINT would come back endlessly.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      const char* text = static_cast<const char*>(ResolveFarPtr(static_cast<FARPTR>(lParam)));
      SetWindowTextDirect(*w, text ? text : "");
      return 1;
    }
    case WM_GETTEXT: {
      char* buf = static_cast<char*>(ResolveFarPtr(static_cast<FARPTR>(lParam)));
      if (!buf || wParam == 0) return 0;
      // wParam counts the terminator: with 5, "Static" is cut to "Stat" and 4 is returned.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1u);
      std::memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}
