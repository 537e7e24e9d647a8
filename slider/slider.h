/* The "Slider" control: its per-window record, class, setters, geometry, painting and drag. */
#ifndef SLIDER_SLIDER_H
#define SLIDER_SLIDER_H

#include <cstdint>

#include "platform/win16.h"
#include "shell/shell.h"

/* Painter: the slider window, the device context to draw into, a far pointer to the locked
   SLIDERDATA. Stored in the record as a far pointer from MakeProcInstance. */
typedef void (*SLIDERPROC)(HWND hWnd, HDC hdc, FARPTR lpsld);

#pragma pack(push, 1)
struct SLIDERDATA {
  HWND hwnd;
  int16_t isvert;
  int16_t lo;
  int16_t hi;
  int16_t pixpos; /* thumb centre along the axis */
  int16_t logpos;
  int16_t offset;   /* thumb edge across the axis */
  uint32_t thumbsz; /* width low, height high */
  uint32_t flags;
  uint32_t data1;
  FARPTR backgrnd;
  FARPTR plotthumb;
};
#pragma pack(pop)
static_assert(sizeof(SLIDERDATA) == 34);

#define SLF_SNAP 0x40000000L
#define SLS_VERTICAL 0x1000L

#define UM_SETSLIDERPROC (WM_USER + 200)
#define UM_SETSLIDERDATA (WM_USER + 201)
#define UM_SETTHUMBSIZE (WM_USER + 202)
#define UM_SETTHUMBOFF (WM_USER + 203)
#define UM_SETCURRPOS (WM_USER + 204)
#define UM_GETCURRPOS (WM_USER + 205)
#define UM_GETRANGE (WM_USER + 206)
#define UM_SETSLIDERRANGE (WM_USER + 207)

#define SLN_HOLDFIRST 0x7FFE
#define SLN_HOLDREPEAT 0x7FFD

extern int16_t eraseOff; /* nonzero during a drag: no slider window erases its background */

/* Class and window procedure. */
BOOL RegisterSlider(HINSTANCE inst);
BOOL UnRegisterSlider(HINSTANCE inst);
LRESULT SliderWndProc(HWND hWnd, UINT mess, WPARAM wParam, LPARAM lParam);
void HandleUMSlider(HWND hWnd, UINT mess, WPARAM wParam, LPARAM lParam);
SHARD_EXPORT int32_t SLIDERWNDPROC(uint16_t hWnd, uint16_t msg, uint16_t wParam, int32_t lParam);

/* Record life cycle. */
BOOL AllocSlider(HWND hWnd); /* 0 when the block cannot be had */
void FreeSlider(HWND hWnd);
FARPTR LockSliderData(HWND hWnd);
void UnlockSliderData(HWND hWnd);
SLIDERDATA* LockSlider(HWND hWnd); /* LockSliderData, resolved to a native pointer */

/* Setters and readers. */
void SetSliderProc(HWND hWnd, FARPTR proc, BOOL back);
void SetSliderFlags(HWND hWnd, int16_t mode, uint32_t flag);
void SetSliderData(HWND hWnd, uint32_t data);
void SetSliderThumbSize(HWND hWnd, int16_t wid, int16_t hgt);
void SetSliderThumbOff(HWND hWnd, int16_t off);
void SetSliderRange(HWND hWnd, int16_t min, int16_t max);
int32_t GetRange(HWND hWnd);

/* Geometry on the record and a client size, without windows. */
int16_t SliderPixToLog(const SLIDERDATA* sd, int16_t cx, int16_t cy, int16_t ppos);
int16_t SliderLogToPix(const SLIDERDATA* sd, int16_t cx, int16_t cy, int16_t lpos);
void SliderSetPos(SLIDERDATA* sd, int16_t cx, int16_t cy, int16_t lpos);
void SliderThumbRect(const SLIDERDATA* sd, RECT* rct);

/* Geometry on a window: lock the record, read the client rectangle. */
int16_t PixToLogPos(HWND hWnd, int16_t ppos);
int16_t LogToPixPos(HWND hWnd, int16_t lpos);
void SetCurrPos(HWND hWnd, int16_t lpos);
int16_t GetCurrPos(HWND hWnd, BOOL physical);
void GetThumbRect(HWND hWnd, RECT* lprct);
void InvalThumbRect(HWND hWnd, BOOL redraw);
void SnapToLogPos(HWND hWnd, int16_t lpos, BOOL redraw);

/* Painting. */
void BufferedDraw(HWND hWnd, BOOL paint);
int32_t bmpx_plot(HBITMAP hbmap, HDC hdc, int16_t x, int16_t y, DWORD rop);
void SliderPaintBkgnd(HWND hWnd, HDC hdc);
void SliderPlotThumb(HWND hWnd, HDC hdc);
void PaintSlider(HWND hWnd);
void DefPaintBack(HWND hWnd, HDC hdc, FARPTR lpsld);
void DrawTicksBack(HWND hWnd, HDC hdc, FARPTR lpsld);
void DefPlotThumb(HWND hWnd, HDC hdc, FARPTR lpsld);

/* Dragging. */
void DragThumb(HWND hWnd);

#endif
