/* Slider dragging: follows the mouse until the button is released and tells the parent. */
#include "slider/slider.h"

static void Notify(HWND parent, int16_t id, int16_t value) {
  SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(0, value));
}

void DragThumb(HWND hWnd) {
  int16_t id = static_cast<int16_t>(GetDlgCtrlID(hWnd));
  SLIDERDATA* sd = LockSlider(hWnd); /* held for the whole drag: the block cannot move */
  BOOL sent = 0, paused = 0;
  DWORD lastTick = 0, currTick = 0;

  RECT wr;
  GetWindowRect(hWnd, &wr); /* the outer size, so a border widens the bounds */
  int16_t min, max;
  if (sd->isvert) {
    min = static_cast<int16_t>(HIWORD(sd->thumbsz) / 2);
    max = static_cast<int16_t>(wr.bottom - wr.top - min);
  } else {
    min = static_cast<int16_t>(LOWORD(sd->thumbsz) / 2);
    max = static_cast<int16_t>(wr.right - wr.left - min);
  }

  SetCapture(hWnd);
  HWND parent = GetParent(hWnd);
  eraseOff = 1;

  bool first = true;
  int16_t last = 0;
  do {
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(hWnd, &pt);
    int16_t cpos = sd->isvert ? pt.y : pt.x;
    if (min > cpos)
      cpos = min;
    else if (cpos > max)
      cpos = max;

    if (!first && cpos == last) { /* standing still */
      currTick = GetTickCount();
      if (!paused) {
        paused = 1;
        lastTick = currTick;
      } else if (currTick - lastTick > 100) {
        Notify(parent, id, sent ? SLN_HOLDREPEAT : SLN_HOLDFIRST);
        lastTick = currTick;
        sent = 1;
      }
    } else {
      first = false;
      sent = 0;
      paused = 0;
      int16_t lpos = PixToLogPos(hWnd, cpos);
      if (sd->flags & SLF_SNAP) {
        SnapToLogPos(hWnd, lpos, 1);
      } else {
        InvalThumbRect(hWnd, 0);
        sd->pixpos = cpos;
        InvalThumbRect(hWnd, 1);
      }
      last = cpos;
      Notify(parent, id, lpos); /* after the repaint: the parent sees the thumb in place */
    }
  } while (GetAsyncKeyState(VK_LBUTTON) & 0x8000);

  ReleaseCapture();
  int16_t v = PixToLogPos(hWnd, sd->pixpos);
  SnapToLogPos(hWnd, v, 1);
  Notify(parent, id, v);
  UnlockSliderData(hWnd);
  eraseOff = 0;
}
