/* Slider geometry: pixel and logical positions, the thumb rectangle, moving the thumb. */
#include "slider/slider.h"

namespace {

struct Axis {
  int16_t P; /* the thumb's travel in pixels */
  int16_t L; /* the range's length */
  int16_t H; /* half the thumb: the pixel of lo */
};

Axis AxisOf(const SLIDERDATA* sd, int16_t cx, int16_t cy) {
  int16_t E = sd->isvert ? cy : cx;
  int16_t T = static_cast<int16_t>(sd->isvert ? HIWORD(sd->thumbsz) : LOWORD(sd->thumbsz));
  Axis a;
  a.P = static_cast<int16_t>(E - T);
  a.L = static_cast<int16_t>(sd->hi - sd->lo);
  a.H = static_cast<int16_t>(T / 2);
  return a;
}

void ClientSize(HWND hWnd, int16_t* cx, int16_t* cy) {
  RECT rct;
  GetClientRect(hWnd, &rct);
  *cx = static_cast<int16_t>(rct.right - rct.left);
  *cy = static_cast<int16_t>(rct.bottom - rct.top);
}

}  // namespace

int16_t SliderPixToLog(const SLIDERDATA* sd, int16_t cx, int16_t cy, int16_t ppos) {
  Axis a = AxisOf(sd, cx, cy);
  if (a.P == 0) return sd->lo; /* no travel: every pixel is lo */
  int16_t d = static_cast<int16_t>(ppos - a.H);
  int32_t n = static_cast<int32_t>(a.L) * d + static_cast<int16_t>(a.P / 2);
  return static_cast<int16_t>(sd->lo + static_cast<int16_t>(n / a.P));
}

int16_t SliderLogToPix(const SLIDERDATA* sd, int16_t cx, int16_t cy, int16_t lpos) {
  Axis a = AxisOf(sd, cx, cy);
  if (lpos < sd->lo) lpos = sd->lo;
  if (lpos > sd->hi) lpos = sd->hi; /* with hi below lo this test wins */
  if (a.L == 0) return a.H;         /* one value: it sits at the start of the travel */
  int16_t d = static_cast<int16_t>(lpos - sd->lo);
  int32_t n = static_cast<int32_t>(a.P) * d + static_cast<int16_t>(a.L / 2);
  return static_cast<int16_t>(static_cast<int16_t>(n / a.L) + a.H);
}

void SliderSetPos(SLIDERDATA* sd, int16_t cx, int16_t cy, int16_t lpos) {
  sd->pixpos = SliderLogToPix(sd, cx, cy, lpos);
  sd->logpos = SliderPixToLog(sd, cx, cy, sd->pixpos); /* the value this pixel stands for */
}

void SliderThumbRect(const SLIDERDATA* sd, RECT* rct) {
  int16_t w = static_cast<int16_t>(LOWORD(sd->thumbsz));
  int16_t h = static_cast<int16_t>(HIWORD(sd->thumbsz));
  int16_t left, top;
  if (sd->isvert) {
    left = sd->offset;
    top = static_cast<int16_t>(sd->pixpos - h / 2);
  } else {
    left = static_cast<int16_t>(sd->pixpos - w / 2);
    top = sd->offset;
  }
  rct->left = left;
  rct->top = top;
  rct->right = static_cast<int16_t>(left + w + 1); /* exclusive: w + 1 pixels wide */
  rct->bottom = static_cast<int16_t>(top + h + 1);
}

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

void SetCurrPos(HWND hWnd, int16_t lpos) {
  int16_t cx, cy;
  ClientSize(hWnd, &cx, &cy);
  SliderSetPos(LockSlider(hWnd), cx, cy, lpos);
  UnlockSliderData(hWnd);
}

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
  GetThumbRect(hWnd, &r1);
  SetCurrPos(hWnd, lpos);
  GetThumbRect(hWnd, &r2);
  if (r1.left == r2.left && r1.top == r2.top) return; /* the size never changes here */
  InvalidateRect(hWnd, &r1, 1);
  InvalidateRect(hWnd, &r2, 1);
  if (redraw) UpdateWindow(hWnd);
}
