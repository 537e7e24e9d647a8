// The STATIC class: a line of text, left-aligned, centred or right-aligned, with "&" marking
// the mnemonic character, drawn underlined. Presses pass through to the parent.
#include "platform/gdi/device_context.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/controls.h"
#include "platform/user/window_frame.h"

namespace win16 {

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      Window* w = FindWindow(hwnd);
      DeviceContext* dc = FindDc(ps.hdc);
      if (w && dc) {
        Size client = ClientRectInWindow(*w).size();
        if (ps.fErase) PaintFill(*dc, Rect::from({0, 0}, client), colors::kWindow);
        auto [text, underline] = StripMnemonic(w->text);
        int width = TextWidth(text);
        int x = 0;
        if ((w->style & 0x0F) == SS_CENTER) x = (client.width - width) / 2;
        if ((w->style & 0x0F) == SS_RIGHT) x = client.width - width;
        Color ink = (w->style & WS_DISABLED) ? colors::kGrayText : colors::kWindowText;
        PaintText(*dc, {x, 0}, text, ink, underline);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, 1);
      return r;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace win16
