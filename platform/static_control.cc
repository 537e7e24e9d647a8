// The STATIC class: a line of text, left-aligned, centred or right-aligned, with "&" marking
// the mnemonic character, drawn underlined. Presses pass through to the parent.
#include <string>

#include "platform/device_context.h"
#include "platform/text_renderer.h"
#include "platform/window_manager.h"

namespace win16 {

// The text without its "&" marks ("&&" is a plain "&"), and the index of the character to
// underline, or -1.
std::pair<std::string, int> StripMnemonic(std::string_view text) {
  std::string out;
  int underline = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && underline < 0) underline = static_cast<int>(out.size());
    }
    out += text[i];
  }
  return {out, underline};
}

namespace {

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      Window* w = FindWindow(hwnd);
      DeviceContext* dc = FindDc(ps.hdc);
      if (w && dc) {
        Size client = ClientRectInWindow(*w).size();
        if (ps.fErase) PaintFill(*dc, Rect::from({0, 0}, client), 0xFFFFFF);
        auto [text, underline] = StripMnemonic(w->text);
        int width = TextWidth(text);
        int x = 0;
        if ((w->style & 0x0F) == SS_CENTER) x = (client.width - width) / 2;
        if ((w->style & 0x0F) == SS_RIGHT) x = client.width - width;
        uint32_t ink = (w->style & WS_DISABLED) ? 0x808080 : 0x000000;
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

}  // namespace

void RegisterStaticClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = StaticProc;
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = "STATIC";
  RegisterClass(&wc);
  FindClass("STATIC", 0)->mouse_transparent = true;
}

}  // namespace win16
