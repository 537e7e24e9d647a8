// Device contexts and GDI objects inside the platform: the pixel surfaces, and the painter
// that owns clipping and translation so that every control and the slider draw alike.
#ifndef PLATFORM_DEVICE_CONTEXT_H
#define PLATFORM_DEVICE_CONTEXT_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/win16.h"

namespace win16 {

// 32-bit xRGB pixels (0x00RRGGBB), rows top to bottom.
struct Surface {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;

  Surface() = default;
  Surface(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  Rect bounds() const { return {0, 0, width, height}; }
  const uint32_t& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

inline uint32_t ToPixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColorRef(uint32_t p) {
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A device context as the painter sees it: where logical (0, 0) lies on the target surface
// and which parts of that surface may be touched.
struct DeviceContext {
  HDC handle = 0;
  HWND window = 0;     // 0 for a memory device context
  HBITMAP bitmap = 0;  // memory device contexts: the selected bitmap
  HPEN pen = 0;
  HBRUSH brush = 0;
  Point origin;  // the window's client origin on its top-level surface
  Region clip;   // on the target surface; memory contexts clip to the bitmap instead
  Point position;
  COLORREF text_color = RGB(0, 0, 0);
  bool paint_cycle = false;  // made by BeginPaint, released by EndPaint
};

DeviceContext* FindDc(HDC hdc);
// A context for a window's client area, clipped to it, to its parents' client areas, to its
// children (drawing never reaches under them) and, for a paint, to the update region.
HDC OpenWindowDc(HWND hwnd, const Region* update, bool paint_cycle);
void CloseDc(HDC hdc);
void DestroyAllGdiObjects();

// The painter, in the context's logical coordinates.
void PaintFill(DeviceContext& dc, const Rect& r, uint32_t pixel);
void PaintPixel(DeviceContext& dc, Point p, uint32_t pixel);
void PaintLine(DeviceContext& dc, Point from, Point to, uint32_t pixel);  // end point excluded
void PaintFrame(DeviceContext& dc, const Rect& r, uint32_t pixel, int thickness = 1);
void PaintDottedFrame(DeviceContext& dc, const Rect& r, uint32_t pixel);
// Text with its top-left corner at p; underline: index of a character to underline, or -1.
void PaintText(DeviceContext& dc, Point p, std::string_view text, uint32_t pixel,
               int underline = -1);
// A colour a brush handle stands for: a brush, or a system colour index plus one.
bool BrushPixel(HBRUSH brush, uint32_t* pixel);

// Direct painting on a surface, for frames and captions that lie outside any client area.
void SurfaceFill(Surface& s, const Rect& r, uint32_t pixel, const Rect& clip);
void SurfaceText(Surface& s, Point p, std::string_view text, uint32_t pixel, const Rect& clip,
                 int underline = -1);

}  // namespace win16

#endif
