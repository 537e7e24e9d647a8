// The EDIT class, single line: typing replaces the selection, the caret keys with Shift
// selecting, EM_SETSEL/EM_GETSEL in their 16-bit form, horizontal scrolling with
// ES_AUTOHSCROLL, and EN_CHANGE to the parent after every change of the text.
#include <algorithm>

#include "platform/display/input_source.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/controls.h"
#include "platform/user/window_frame.h"

namespace win16 {
namespace {

// Edits one line of text held by the window, with the selection and scroll offset in its extra
// slot. Keys, clicks and EM_SETSEL move the selection, while characters and deletions go through
// ReplaceSelection; accepted changes end in Changed, which scrolls to the caret, requests a
// repaint and tells the parent about new text. Both selection indices must stay within the text,
// because measuring and painting cut the string at them. Changed belongs last in a handler, since
// the parent may run code of its own when notified.
constexpr int kMargin = 1;  // pixels between the border and the text

struct EditState {
  // Either one can be the larger: Shift+Left from 5 leaves the anchor at 5 and the caret at 4.
  size_t anchor = 0, caret = 0;  // the selection runs between them; the caret is where it ends
  int scroll = 0;                // pixels of text scrolled out on the left
};

EditState& StateOf(Window& w) {
  if (!std::any_cast<EditState>(&w.extra)) w.extra = EditState{};
  return *std::any_cast<EditState>(&w.extra);
}

size_t SelStart(const EditState& s) {
  return std::min(s.anchor, s.caret);
}
size_t SelEnd(const EditState& s) {
  return std::max(s.anchor, s.caret);
}

int VisibleWidth(Window& w) {
  // Never negative, even for a window narrower than its margins.
  return std::max(0, ClientRectInWindow(w).width() - 2 * kMargin);
}

void KeepCaretVisible(Window& w) {
  EditState& s = StateOf(w);
  if (!(w.style & ES_AUTOHSCROLL)) {
    s.scroll = 0;
    return;
  }
  int x = TextWidth(std::string_view(w.text).substr(0, s.caret));
  int width = VisibleWidth(w);
  // Scrolls just far enough. With a width of 100, a caret at 130 gives scroll 30; moving it back
  // to 10 then gives scroll 10.
  if (x - s.scroll > width) s.scroll = x - width;
  if (x < s.scroll) s.scroll = x;
}

void Changed(HWND hwnd, bool text_changed) {
  Window* w = FindWindow(hwnd);
  if (!w) return;
  KeepCaretVisible(*w);
  InvalidateRect(hwnd, nullptr, 0);
  if (text_changed) SendMessage(GetParent(hwnd), WM_COMMAND, w->id, MAKELONG(hwnd, EN_CHANGE));
}

// The character index nearest to a client x position.
size_t IndexAt(Window& w, int x) {
  int target = x - kMargin + StateOf(w).scroll;
  size_t best = 0;
  for (size_t i = 1; i <= w.text.size(); ++i) {
    int left = TextWidth(std::string_view(w.text).substr(0, i - 1));
    int right = TextWidth(std::string_view(w.text).substr(0, i));
    // An index counts once the position reaches the middle of the character before it. With
    // characters 8 wide, 11 gives index 1 and 12 gives index 2; a position left of the text gives
    // 0.
    if (target >= (left + right) / 2) best = i;
  }
  return best;
}

void ReplaceSelection(HWND hwnd, Window& w, std::string_view with) {
  EditState& s = StateOf(w);
  // The change is made on a copy, so a refused one leaves the window's text as it was.
  std::string text = w.text;
  text.replace(SelStart(s), SelEnd(s) - SelStart(s), with);
  if (!(w.style & ES_AUTOHSCROLL) && TextWidth(text) > VisibleWidth(w)) {
    MessageBeep(0);  // without scrolling only what fits can be typed
    return;
  }
  // Taken before the indices are overwritten: replacing 2 to 4 of "abcdef" by "X" gives "abXef"
  // with the caret at 3.
  size_t at = SelStart(s) + with.size();
  w.text = std::move(text);
  s.anchor = s.caret = at;
  Changed(hwnd, true);
}

void KeyDown(HWND hwnd, Window& w, int vk) {
  EditState& s = StateOf(w);
  bool shift = Input().key_down(VK_SHIFT);  // the state only: a key message is no poll
  size_t len = w.text.size();
  auto move_to = [&](size_t where) {
    s.caret = where;
    // With Shift the anchor stays behind, which extends or shrinks the selection.
    if (!shift) s.anchor = where;
    Changed(hwnd, false);
  };
  switch (vk) {
    case VK_BACK:
      if (SelStart(s) == SelEnd(s)) {
        if (s.caret == 0) return;
        // With nothing selected, the character before the caret is selected first, so one path
        // does the deleting: a caret at 3 removes index 2.
        s.anchor = s.caret - 1;
      }
      ReplaceSelection(hwnd, w, "");
      return;
    case VK_DELETE:
      if (SelStart(s) == SelEnd(s)) {
        if (s.caret >= len) return;
        s.anchor = s.caret + 1;
      }
      ReplaceSelection(hwnd, w, "");
      return;
    case VK_LEFT:
      // Without Shift, an existing selection collapses to its near edge instead of the caret
      // moving by one.
      if (!shift && SelStart(s) != SelEnd(s))
        move_to(SelStart(s));
      else
        move_to(s.caret > 0 ? s.caret - 1 : 0);
      return;
    case VK_RIGHT:
      if (!shift && SelStart(s) != SelEnd(s))
        move_to(SelEnd(s));
      else
        move_to(std::min(len, s.caret + 1));
      return;
    case VK_HOME:
      move_to(0);
      return;
    case VK_END:
      move_to(len);
      return;
    default:
      return;
  }
}

void Paint(Window& w, DeviceContext& dc) {
  EditState& s = StateOf(w);
  Rect r = Rect::from({0, 0}, ClientRectInWindow(w).size());
  PaintFill(dc, r, colors::kWindow);
  bool focused = GetFocus() == w.handle;
  int y = (r.height() - TextMetrics().height) / 2;
  // Becomes negative once scrolled, which puts the hidden start of the text left of the client
  // area.
  int x0 = kMargin - s.scroll;
  std::string_view text = w.text;
  size_t a = SelStart(s), b = SelEnd(s);
  // The selection shows only with the focus. The text is then drawn in three pieces, each placed
  // by the width of all the text before it.
  if (focused && a != b) {
    int left = x0 + TextWidth(text.substr(0, a));
    int right = x0 + TextWidth(text.substr(0, b));
    PaintText(dc, {x0, y}, text.substr(0, a), colors::kWindowText);
    PaintFill(dc, {left, y, right, y + TextMetrics().height}, colors::kHighlight);
    PaintText(dc, {left, y}, text.substr(a, b - a), colors::kHighlightText);
    PaintText(dc, {right, y}, text.substr(b), colors::kWindowText);
  } else {
    PaintText(dc, {x0, y}, text, colors::kWindowText);
  }
  if (focused && a == b) {
    int cx = x0 + TextWidth(text.substr(0, s.caret));
    PaintFill(dc, {cx, y, cx + 1, y + TextMetrics().height}, colors::kWindowText);  // the caret
  }
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      // Reset before Changed measures the text: an old caret beyond the end of a shorter text
      // would make substr throw.
      StateOf(*w) = {};
      Changed(hwnd, true);
      return r;
    }
    case WM_CHAR: {
      unsigned char c = static_cast<unsigned char>(wParam);
      // Control characters are dropped. Backspace already acts on WM_KEYDOWN, and its character
      // must not be inserted as text.
      if (c >= 32 && c != 127) ReplaceSelection(hwnd, *w, std::string(1, static_cast<char>(c)));
      return 0;
    }
    case WM_KEYDOWN:
      KeyDown(hwnd, *w, wParam);
      return 0;
    case EM_GETSEL: {
      EditState& s = StateOf(*w);
      // Start in the low word, end in the high word; which end holds the caret is not reported.
      return MAKELONG(SelStart(s), SelEnd(s));
    }
    case EM_SETSEL: {
      EditState& s = StateOf(*w);
      size_t len = w->text.size();
      s.anchor = std::min<size_t>(LOWORD(lParam), len);  // 32767 or more: the end
      // The two ends are not sorted: a low word of 4 and a high word of 1 put the caret before the
      // anchor.
      s.caret = std::min<size_t>(HIWORD(lParam), len);
      Changed(hwnd, false);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // Moving the focus runs other window procedures, which may have destroyed this control.
      if (!(w = FindWindow(hwnd))) return 0;
      EditState& s = StateOf(*w);
      s.anchor = s.caret = IndexAt(*w, static_cast<int16_t>(LOWORD(lParam)));
      Changed(hwnd, false);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint fills the whole client area
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace win16
