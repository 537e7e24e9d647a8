// USER's messages: sending, the posted queue, the synthesised paints, and input events turned
// into mouse and keyboard messages for the window under the cursor, the capture or the focus.
#include "platform/user/message_queue.h"

#include <cstdio>

#include "platform/display/screen.h"
#include "platform/user/desktop.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/window_frame.h"

namespace win16 {
namespace {

MSG Make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, Point pt) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = time;
  m.pt = {static_cast<int16_t>(pt.x), static_cast<int16_t>(pt.y)};
  return m;
}

HWND KeyboardTarget() {
  if (HWND f = GetFocus()) return f;
  const auto& tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (Window* w = FindWindow(*it); w && IsShown(*w) && !(w->style & WS_DISABLED)) return *it;
  return 0;
}

// The message an input event becomes, or false when no window takes it.
bool Translate(const InputEvent& e, MSG* msg) {
  if (e.kind == InputEvent::kKeyDown || e.kind == InputEvent::kKeyUp ||
      e.kind == InputEvent::kChar) {
    HWND target = KeyboardTarget();
    if (!target) return false;
    UINT m = e.kind == InputEvent::kKeyDown ? WM_KEYDOWN
             : e.kind == InputEvent::kKeyUp ? WM_KEYUP
                                            : WM_CHAR;
    *msg = Make(target, m, static_cast<WPARAM>(e.key), 1, e.time, e.pos);
    return true;
  }
  HWND target = GetCapture();
  if (!target) target = WindowAt(e.pos);
  Window* w = FindWindow(target);
  if (!w) return false;
  Point local = e.pos - ClientScreenOrigin(*w);
  UINT m = e.kind == InputEvent::kMouseMove    ? WM_MOUSEMOVE
           : e.kind == InputEvent::kButtonDown ? WM_LBUTTONDOWN
                                               : WM_LBUTTONUP;
  WPARAM buttons = (e.kind == InputEvent::kButtonDown ||
                    (e.kind == InputEvent::kMouseMove && Input().key_down(VK_LBUTTON)))
                       ? MK_LBUTTON
                       : 0;
  *msg = Make(target, m, buttons, MAKELONG(local.x, local.y), e.time, e.pos);
  return true;
}

}  // namespace

bool FetchMessage(MSG* msg, bool wait) {
  for (;;) {
    MessageQueue& q = TheDesktop().queue;
    if (!q.posted.empty()) {
      *msg = q.posted.front();
      q.posted.pop_front();
      if (!FindWindow(msg->hwnd) && msg->hwnd != 0) continue;  // its window has gone
      return true;
    }
    if (q.quit) {
      q.quit = false;
      *msg = Make(0, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0, {});
      return true;
    }
    if (HWND h = NextWindowToPaint()) {
      *msg = Make(h, WM_PAINT, 0, 0, 0, {});
      return true;
    }
    if (wait) PresentScreen();  // what the loop shows while it waits
    std::optional<InputEvent> e = Input().next_event(wait);
    if (!e) return false;
    if (e->kind == InputEvent::kClose) {
      if (CancelTopDialog()) continue;  // the dialog's loop wakes to the message it posts
      return false;                     // nothing more comes from a closed screen
    }
    if (Translate(*e, msg)) return true;
  }
}

void NoteInputExhausted(const char* where) {
  ++TheDesktop().input_exhausted;
  std::fprintf(stderr, "win16: the input ran out while %s waited for input\n", where);
}

}  // namespace win16

using namespace win16;

extern "C" LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindow(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wParam, lParam);
}

extern "C" BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !FindWindow(hwnd)) return 0;
  TheDesktop().queue.posted.push_back(Make(hwnd, msg, wParam, lParam, 0, {}));
  return 1;
}

extern "C" void PostQuitMessage(int16_t exitCode) {
  MessageQueue& q = TheDesktop().queue;
  q.quit = true;
  q.quit_code = exitCode;
}

extern "C" BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  (void)hwnd, (void)first, (void)last;  // one queue, taken in order
  if (!msg) return 0;
  if (!FetchMessage(msg, true)) {
    NoteInputExhausted("GetMessage");
    *msg = Make(0, WM_QUIT, 0, 0, 0, {});
  }
  return msg->message != WM_QUIT;
}

extern "C" BOOL TranslateMessage(const MSG* msg) {
  (void)msg;  // typed characters arrive from the input source as WM_CHAR already
  return 0;
}

extern "C" LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
