/* Slider geometry: the arithmetic of positions and the thumb rectangle on a record and a size. */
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
