/* Slider positions on a window: the geometry on its locked record and current client size. */
#include "slider/slider.h"

namespace {

// Runs the window-free geometry on a slider's locked record, reading the client size afresh on
// each conversion so that a resize needs no update here. Locks and unlocks are paired in every
// function. InvalThumbRect and SnapToLogPos also request the repaint.
void ClientSize(HWND hWnd, int16_t* cx, int16_t* cy) {
  RECT rct;
  GetClientRect(hWnd, &rct);
  *cx = static_cast<int16_t>(rct.right - rct.left);
  *cy = static_cast<int16_t>(rct.bottom - rct.top);
}

}  // namespace

int16_t PixToLogPos(HWND hWnd, int16_t ppos) {
  int16_t cx, cy;
  ClientSize(hWnd, &cx, &cy);
  int16_t lpos = SliderPixToLog(LockSlider(hWnd), cx, cy, ppos);
  UnlockSliderData(hWnd);
  return lpos;
}

int16_t LogToPixPos(HWND hWnd, int16_t lpos) {
  int16_t cx, cy;
  ClientSize(hWnd, &cx, &cy);
  int16_t ppos = SliderLogToPix(LockSlider(hWnd), cx, cy, lpos);
  UnlockSliderData(hWnd);
  return ppos;
}

// Does not repaint. logpos may differ from lpos: with range 0 to 300 and 100 pixels of travel, 100
// lands 33 pixels along and is stored as 99.
void SetCurrPos(HWND hWnd, int16_t lpos) {
  int16_t cx, cy;
  ClientSize(hWnd, &cx, &cy);
  SliderSetPos(LockSlider(hWnd), cx, cy, lpos);
  UnlockSliderData(hWnd);
}

// During a drag without SLF_SNAP only pixpos follows the mouse; logpos catches up at the final
// snap.
int16_t GetCurrPos(HWND hWnd, BOOL physical) {
  SLIDERDATA* sd = LockSlider(hWnd);
  int16_t pos = physical ? sd->pixpos : sd->logpos;
  UnlockSliderData(hWnd);
  return pos;
}

void GetThumbRect(HWND hWnd, RECT* lprct) {
  SliderThumbRect(LockSlider(hWnd), lprct);
  UnlockSliderData(hWnd);
}

void InvalThumbRect(HWND hWnd, BOOL redraw) {
  RECT rct;
  GetThumbRect(hWnd, &rct);
  InvalidateRect(hWnd, &rct, 1);
  if (redraw) UpdateWindow(hWnd);
}

void SnapToLogPos(HWND hWnd, int16_t lpos, BOOL redraw) {
  RECT r1, r2;
  // Taken before the move, or the old thumb's area could not be erased.
  GetThumbRect(hWnd, &r1);
  SetCurrPos(hWnd, lpos);
  GetThumbRect(hWnd, &r2);
  if (r1.left == r2.left && r1.top == r2.top) return; /* the size never changes here */
  InvalidateRect(hWnd, &r1, 1);
  InvalidateRect(hWnd, &r2, 1);
  if (redraw) UpdateWindow(hWnd);
}
