/* Slider painting: off-screen composition, the painter calls and the default painters. */
#include "slider/slider.h"

// Draws a slider by calling the two painters stored in its record, background first and thumb
// second, so the thumb lies on top. BufferedDraw composes both in a memory bitmap and copies it to
// the window in one step, while PaintSlider draws straight to the screen. The record stays locked
// while a painter runs, because the painter gets a far pointer into it; a painter of 0 draws
// nothing.
static void CallPainter(HWND hWnd, HDC hdc, bool back) {
  FARPTR lpsld = LockSliderData(hWnd);
  const SLIDERDATA* sd = static_cast<const SLIDERDATA*>(ResolveFarPtr(lpsld));
  FARPTR painter = back ? sd->backgrnd : sd->plotthumb;
  if (painter != 0) {
    SLIDERPROC proc = reinterpret_cast<SLIDERPROC>(ResolveFarProc(painter));
    if (proc != nullptr) proc(hWnd, hdc, lpsld);
  }
  UnlockSliderData(hWnd);
}

void SliderPaintBkgnd(HWND hWnd, HDC hdc) {
  CallPainter(hWnd, hdc, true);
}

void SliderPlotThumb(HWND hWnd, HDC hdc) {
  CallPainter(hWnd, hdc, false);
}

// Returns the bitmap's size, width low and height high, or 0 without drawing for a null handle.
// The bitmap must not be selected into another DC, since it is selected into a temporary one here;
// it remains the caller's to delete.
int32_t bmpx_plot(HBITMAP hbmap, HDC hdc, int16_t x, int16_t y, DWORD rop) {
  if (hbmap == 0) return 0;
  BITMAP bm;
  GetObject(hbmap, sizeof bm, &bm);
  HDC hMemDC = CreateCompatibleDC(hdc);
  HGDIOBJ hOldBmp = SelectObject(hMemDC, hbmap);
  BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, hMemDC, 0, 0, rop);
  SelectObject(hMemDC, hOldBmp);
  DeleteDC(hMemDC);
  return MAKELONG(bm.bmWidth, bm.bmHeight);
}

void BufferedDraw(HWND hWnd, BOOL paint) {
  PAINTSTRUCT ps;
  // EndPaint must pair with BeginPaint and ReleaseDC with GetDC, so the same flag decides again at
  // the end.
  HDC hdc = paint ? BeginPaint(hWnd, &ps) : GetDC(hWnd);
  RECT rct;
  GetClientRect(hWnd, &rct);
  HDC memDC = CreateCompatibleDC(hdc);
  HBITMAP hbmp = CreateCompatibleBitmap(hdc, static_cast<int16_t>(rct.right - rct.left),
                                        static_cast<int16_t>(rct.bottom - rct.top));
  HGDIOBJ old = SelectObject(memDC, hbmp);
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOW)); /* the class brush's colour */
  FillRect(memDC, &rct, brush);
  SliderPaintBkgnd(hWnd, memDC);
  SliderPlotThumb(hWnd, memDC);
  SelectObject(memDC, old); /* bmpx_plot selects the bitmap into a DC of its own */
  bmpx_plot(hbmp, hdc, 0, 0, SRCCOPY);
  DeleteObject(brush);
  DeleteObject(hbmp);
  DeleteDC(memDC);
  if (paint)
    EndPaint(hWnd, &ps);
  else
    ReleaseDC(hWnd, hdc);
}

void PaintSlider(HWND hWnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hWnd, &ps);
  SliderPaintBkgnd(hWnd, hdc);
  SliderPlotThumb(hWnd, hdc);
  EndPaint(hWnd, &ps);
}

// Draws the line the thumb's centre travels, inset by half a thumb at each end. With a width of
// 200 and a thumb 14 wide it runs from 7 towards 193.
void DefPaintBack(HWND hWnd, HDC hdc, FARPTR lpsld) {
  const SLIDERDATA* sd = static_cast<const SLIDERDATA*>(ResolveFarPtr(lpsld));
  RECT wr;
  GetWindowRect(hWnd, &wr); /* the outer size, a border included */
  if (sd->isvert) {
    int16_t half = static_cast<int16_t>(HIWORD(sd->thumbsz) / 2);
    MoveTo(hdc, 0, half);
    LineTo(hdc, 0, static_cast<int16_t>(wr.bottom - wr.top - half));
  } else {
    int16_t half = static_cast<int16_t>(LOWORD(sd->thumbsz) / 2);
    MoveTo(hdc, half, 0);
    LineTo(hdc, static_cast<int16_t>(wr.right - wr.left - half), 0);
  }
}

void DrawTicksBack(HWND hWnd, HDC hdc, FARPTR lpsld) {
  const SLIDERDATA* sd = static_cast<const SLIDERDATA*>(ResolveFarPtr(lpsld));
  RECT rct;
  GetClientRect(hWnd, &rct);
  int16_t x0 = static_cast<int16_t>(LOWORD(sd->thumbsz) / 2);
  int16_t x1 = static_cast<int16_t>(rct.right - rct.left - x0);
  // The base line lies one pixel above the thumb's edge, and the ticks grow upwards from it: with
  // offset 10, basey is 9.
  int16_t basey = static_cast<int16_t>(sd->offset - 1);
  MoveTo(hdc, x0, basey);
  LineTo(hdc, x1, basey);
  int16_t span = static_cast<int16_t>(sd->hi - sd->lo);
  for (int32_t i = 1; i <= span; i++) { /* 32-bit counter: a span of 32767 must end */
    // LogToPixPos locks the record again inside CallPainter's lock; its own unlock releases just
    // that inner one.
    int16_t p = LogToPixPos(hWnd, static_cast<int16_t>(i));
    MoveTo(hdc, p, basey);
    LineTo(hdc, p, static_cast<int16_t>(basey - 5));
  }
  MoveTo(hdc, x0, basey);
  LineTo(hdc, x0, static_cast<int16_t>(basey - 7));
  MoveTo(hdc, x1, basey);
  LineTo(hdc, x1, static_cast<int16_t>(basey - 7));
}

// Outlines a triangle whose tip marks the position. Horizontally, with thumb 14 by 7, pixpos 7 and
// offset 1, the corners are (7,1), (14,8) and (0,8), which SliderThumbRect's extra pixel of width
// and height just covers.
void DefPlotThumb(HWND hWnd, HDC hdc, FARPTR lpsld) {
  (void)hWnd;
  const SLIDERDATA* sd = static_cast<const SLIDERDATA*>(ResolveFarPtr(lpsld));
  int16_t w = static_cast<int16_t>(LOWORD(sd->thumbsz));
  int16_t h = static_cast<int16_t>(HIWORD(sd->thumbsz));
  if (sd->isvert) {
    int16_t x = sd->offset, y = sd->pixpos;
    MoveTo(hdc, x, y);
    LineTo(hdc, static_cast<int16_t>(x + w), static_cast<int16_t>(y - h / 2));
    LineTo(hdc, static_cast<int16_t>(x + w), static_cast<int16_t>(y + h / 2));
    LineTo(hdc, x, y);
  } else {
    int16_t x = sd->pixpos, y = sd->offset;
    MoveTo(hdc, x, y);
    LineTo(hdc, static_cast<int16_t>(x + w / 2), static_cast<int16_t>(y + h));
    LineTo(hdc, static_cast<int16_t>(x - w / 2), static_cast<int16_t>(y + h));
    LineTo(hdc, x, y);
  }
}
