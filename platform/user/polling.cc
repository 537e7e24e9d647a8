// USER's input state calls and its polling service. A loop that polls the cursor and the keys
// instead of taking messages (the slider's drag) never reaches the message queue, so each poll
// delivers the paints it caused (the field that follows a dragged thumb) and presents the
// screen, whichever source the input comes from: a test sees what a person would.
#include "platform/display/screen.h"
#include "platform/user/desktop.h"

namespace win16 {
namespace {

constexpr int kMaxPaintsPerPoll = 64;  // a window that never validates must not stall the loop

void ServicePoll() {
  MessageQueue& q = TheDesktop().queue;
  if (q.polling) return;  // a paint handler that polls
  q.polling = true;
  for (int i = 0; i < kMaxPaintsPerPoll; ++i) {
    HWND h = NextWindowToPaint();
    if (!h) break;
    SendMessage(h, WM_PAINT, 0, 0);
  }
  TheDesktop().queue.polling = false;
  PresentScreen();
}

}  // namespace
}  // namespace win16

using namespace win16;

extern "C" void GetCursorPos(POINT* pt) {
  ServicePoll();
  Point p = Input().cursor();
  if (pt) *pt = {static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)};
}

extern "C" int16_t GetAsyncKeyState(int16_t vk) {
  ServicePoll();
  return Input().key_down(vk) ? static_cast<int16_t>(0x8000) : 0;
}

extern "C" DWORD GetTickCount(void) {
  return Input().ticks();
}
