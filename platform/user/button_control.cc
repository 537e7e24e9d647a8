// The BUTTON class: push buttons (a face with the text centred, a thicker border for the default
// button) and check boxes (a box, crossed when checked, with the text beside it; an automatic one
// toggles itself), with BN_CLICKED to the parent when a press is released inside.
#include "platform/gdi/device_context.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/controls.h"
#include "platform/user/window_frame.h"

namespace win16 {
namespace {

// Keeps a press as state in the window's extra slot and paints the button from it. Button-down
// takes focus and capture and starts tracking, moves while tracking switch the pressed look as the
// pointer crosses the client edge, and the release ends tracking and may toggle the check. A
// release inside then notifies the parent. Painting takes its look from this state, so a handler
// that changes it must also invalidate or repaint.
struct ButtonState {
  bool pressed = false;
  // Stays true while the pointer is dragged outside, where pressed is false, so that coming back
  // in presses the button again.
  bool tracking = false;
  bool checked = false;
};

bool IsCheckBox(const Window& w) {
  // The low four bits are one number naming the kind, not separate flags, hence the comparison by
  // equality.
  const DWORD kind = w.style & 0x0F;
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX;
}

ButtonState& StateOf(Window& w) {
  // A null cast means that the slot is empty or holds another type; a default state is then stored
  // first. The reference returned points into the window and must not outlive it.
  if (!std::any_cast<ButtonState>(&w.extra)) w.extra = ButtonState{};
  return *std::any_cast<ButtonState>(&w.extra);
}

bool Inside(Window& w, LPARAM lParam) {
  // With the mouse captured, positions left of or above the client area arrive as negative 16-bit
  // values: 0xFFFB must read as -5.
  Point p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  return Rect::from({0, 0}, ClientRectInWindow(w).size()).contains(p);
}

void Repaint(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, 0);
  UpdateWindow(hwnd);
}

// The box at the left, as tall as the text, crossed when checked; the text after it.
void PaintCheckBox(Window& w, DeviceContext& dc, const Rect& r) {
  PaintFill(dc, r, colors::kButtonFace);
  const int side = TextMetrics().height;
  const Rect box = Rect::from({0, (r.height() - side) / 2}, {side, side});
  PaintFill(dc, box, StateOf(w).pressed ? colors::kButtonFace : colors::kWindow);
  PaintFrame(dc, box, colors::kWindowFrame, 1);
  if (StateOf(w).checked)
    for (int i = 2; i < side - 2; ++i) {
      // Both diagonals stay one clear pixel away from the frame: with side 16, i runs from 2 to
      // 13.
      PaintFill(dc, Rect::from({box.left + i, box.top + i}, {1, 1}), colors::kWindowText);
      PaintFill(dc, Rect::from({box.left + side - 1 - i, box.top + i}, {1, 1}),
                colors::kWindowText);
    }
  auto [text, underline] = StripMnemonic(w.text);
  const Point at{side + side / 2, (r.height() - TextMetrics().height) / 2};
  Color ink = (w.style & WS_DISABLED) ? colors::kGrayText : colors::kWindowText;
  PaintText(dc, at, text, ink, underline);
  if (GetFocus() == w.handle)
    PaintDottedFrame(dc, Rect::from({at.x - 1, at.y}, {TextWidth(text) + 2, side}),
                     colors::kWindowText);
}

void Paint(Window& w, DeviceContext& dc) {
  Rect r = Rect::from({0, 0}, ClientRectInWindow(w).size());
  if (IsCheckBox(w)) return PaintCheckBox(w, dc, r);
  bool is_default = (w.style & 0x0F) == BS_DEFPUSHBUTTON;
  bool pressed = StateOf(w).pressed;
  PaintFill(dc, r, pressed ? colors::kButtonShadow : colors::kButtonFace);
  PaintFrame(dc, r, colors::kWindowFrame, is_default ? 2 : 1);
  auto [text, underline] = StripMnemonic(w.text);
  int shift = pressed ? 1 : 0;
  // A face 80 wide with text 30 wide starts the text at 25, or at 26 while pressed.
  Point at{(r.width() - TextWidth(text)) / 2 + shift,
           (r.height() - TextMetrics().height) / 2 + shift};
  Color ink = (w.style & WS_DISABLED) ? colors::kGrayText : colors::kWindowText;
  PaintText(dc, at, text, ink, underline);
  if (GetFocus() == w.handle)
    PaintDottedFrame(dc, r.inset(is_default ? 4 : 3), colors::kWindowText);
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      if (DeviceContext* dc = FindDc(ps.hdc)) Paint(*w, *dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the face covers the whole client area
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      SetCapture(hwnd);
      // SetFocus makes other window procedures run, and one of them may destroy this button, so
      // the pointer is fetched again.
      if ((w = FindWindow(hwnd))) {
        StateOf(*w).pressed = StateOf(*w).tracking = true;
        Repaint(hwnd);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (StateOf(*w).tracking && StateOf(*w).pressed != Inside(*w, lParam)) {
        StateOf(*w).pressed = Inside(*w, lParam);
        Repaint(hwnd);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!StateOf(*w).tracking) return 0;
      bool inside = Inside(*w, lParam);
      const bool checked = StateOf(*w).checked;
      StateOf(*w) = {};
      // The inequality works as an exclusive or: the mark flips when an automatic box is released
      // inside and otherwise stays. A plain BS_CHECKBOX keeps its mark until BM_SETCHECK.
      StateOf(*w).checked = checked != (inside && (w->style & 0x0F) == BS_AUTOCHECKBOX);
      if (GetCapture() == hwnd) ReleaseCapture();
      Repaint(hwnd);
      // Last: the parent may destroy the button when it hears of the click.
      if (inside) SendMessage(GetParent(hwnd), WM_COMMAND, w->id, MAKELONG(hwnd, BN_CLICKED));
      return 0;
    }
    case BM_GETCHECK:
      return StateOf(*w).checked ? 1 : 0;
    case BM_SETCHECK:
      // Any nonzero wParam checks the box. The parent is not notified of a change made this way.
      if (StateOf(*w).checked != (wParam != 0)) {
        StateOf(*w).checked = wParam != 0;
        InvalidateRect(hwnd, nullptr, 0);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the new text before the repaint is requested.
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, 0);
      return r;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace win16
