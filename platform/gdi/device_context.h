// Device contexts and GDI objects inside the platform: the pixel surfaces, the desktop's table of
// drawing objects, and the painter that owns clipping and translation so that frames, every
// control and the slider draw alike.
#ifndef PLATFORM_DEVICE_CONTEXT_H
#define PLATFORM_DEVICE_CONTEXT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gdi/color.h"
#include "platform/gdi/geometry.h"
#include "platform/win16.h"

namespace win16 {

// 32-bit xRGB pixels (0x00RRGGBB), rows top to bottom.
struct Surface {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;

  Surface() = default;
  Surface(int w, int h, Color fill = colors::kBlack)
      : width(w), height(h), pixels(size_t(w) * h, fill.pixel()) {}
  Rect bounds() const { return {0, 0, width, height}; }
  const uint32_t& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

// A device context as the painter sees it: where logical (0, 0) lies on the target surface
// and which parts of that surface may be touched.
struct DeviceContext {
  HDC handle = 0;
  HWND window = 0;     // 0 for a memory device context
  HBITMAP bitmap = 0;  // memory device contexts: the selected bitmap
  HPEN pen = 0;
  HBRUSH brush = 0;
  Point origin;  // the client area's (or for a whole-window context the window's) corner on
                 // its top-level surface
  Region clip;   // on the target surface; memory contexts clip to the bitmap instead
  Point position;
  bool paint_cycle = false;  // made by BeginPaint, released by EndPaint
};

// ---- the desktop's drawing objects ------------------------------------------------------------

struct Brush {
  Color color;
};
struct Pen {
  Color color;
};
struct Bitmap {
  std::unique_ptr<Surface> surface;
};
struct GdiObject {
  std::variant<Brush, Pen, Bitmap> what;
  bool stock = false;
  HDC selected_in = 0;  // a bitmap lives in at most one memory context
};

// Every brush, pen, bitmap and device context of one desktop, with the stock objects that a
// fresh context holds.
struct GdiTable {
  GdiTable();
  HGDIOBJ add(GdiObject o);
  HDC add_dc();

  std::map<HGDIOBJ, GdiObject> objects;
  std::map<HDC, std::unique_ptr<DeviceContext>> dcs;
  HGDIOBJ next_object = 0x0400;  // above the system colour indexes that stand for brushes
  HDC next_dc = 0x0040;
  HPEN black_pen = 0;
  HBRUSH white_brush = 0;
  HBITMAP stock_bitmap = 0;  // what a fresh memory context holds: one black pixel
};

// ---- window device contexts -------------------------------------------------------------------

enum class DcArea {
  kClient,  // GetDC and BeginPaint: the client area
  kWindow,  // the whole window, frame and caption included: where USER paints the frame
};

DeviceContext* FindDc(HDC hdc);
// A context for a window's client area or the whole window, clipped to it, to its parents'
// client areas, to its children (drawing never reaches under them) and, for a paint, to the
// update region (client coordinates).
HDC OpenWindowDc(HWND hwnd, DcArea area, const Region* update, bool paint_cycle);
void CloseDc(HDC hdc);
// Narrows a context's clipping to a logical rectangle, as IntersectClipRect does.
void IntersectClip(DeviceContext& dc, const Rect& r);

// ---- the painter, in the context's logical coordinates ----------------------------------------

void PaintFill(DeviceContext& dc, const Rect& r, Color color);
void PaintPixel(DeviceContext& dc, Point p, Color color);
void PaintLine(DeviceContext& dc, Point from, Point to, Color color);  // end point excluded
void PaintFrame(DeviceContext& dc, const Rect& r, Color color, int thickness = 1);
void PaintDottedFrame(DeviceContext& dc, const Rect& r, Color color);
// Text with its top-left corner at p; underline: index of a character to underline, or -1.
void PaintText(DeviceContext& dc, Point p, std::string_view text, Color color, int underline = -1);
// The colour a brush handle stands for: a brush, or a system colour index plus one.
bool BrushColor(HBRUSH brush, Color* color);

}  // namespace win16

#endif
