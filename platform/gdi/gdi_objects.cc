// GDI: device contexts, bitmaps, brushes and pens, and the painter that draws through a
// context's translation and clipping onto a window's surface or a memory bitmap.
#include <cstdlib>
#include <cstring>

#include "platform/gdi/device_context.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/desktop.h"
#include "platform/user/window_frame.h"

namespace win16 {

// Keeps the tables of drawing objects and device contexts and paints through them onto window
// surfaces and memory bitmaps. Drawing calls first turn handles into pointers with FindDc and
// FindObject and fail when a needed one is unknown. Pixels are then reached through ForEachClipped
// for rectangles or Visible for single points; both ask TargetOf for the surface and apply the
// context's origin and clip. The tables belong to the desktop, and the constructor here fills in
// the stock objects that new contexts start with.
GdiTable::GdiTable() {
  black_pen = add({Pen{colors::kBlack}, true});
  white_brush = add({Brush{colors::kWhite}, true});
  stock_bitmap = add({Bitmap{std::make_unique<Surface>(1, 1, colors::kBlack)}, true});
}

// The counter starts at 0x0400, so the second test matters once it has wrapped: low numbers must
// stay free because BrushColor reads 1 to 32 as system colours.
HGDIOBJ GdiTable::add(GdiObject o) {
  while (objects.count(next_object) || next_object < 0x0400) ++next_object;
  HGDIOBJ h = next_object++;
  objects.emplace(h, std::move(o));
  return h;
}

// Handle 0 is skipped because it means failure to callers. The new context has neither window nor
// bitmap, and until the caller sets one, TargetOf finds no surface and drawing does nothing.
HDC GdiTable::add_dc() {
  while (dcs.count(next_dc) || next_dc == 0) ++next_dc;
  HDC h = next_dc++;
  auto dc = std::make_unique<DeviceContext>();
  dc->handle = h;
  dc->pen = black_pen;
  dc->brush = white_brush;
  dcs.emplace(h, std::move(dc));
  return h;
}

namespace {

GdiTable& gdi() {
  return TheDesktop().gdi;
}

GdiObject* FindObject(HGDIOBJ h) {
  auto& objs = gdi().objects;
  auto it = objs.find(h);
  return it == objs.end() ? nullptr : &it->second;
}

// A child window has no surface of its own here: it draws on its top-level window's backing. Null
// means the window or bitmap is gone or has no surface, and then clip_bounds is left unset.
Surface* TargetOf(DeviceContext& dc, Rect* clip_bounds) {
  if (dc.window) {
    Window* w = FindWindow(dc.window);
    if (!w) return nullptr;
    Window& top = TopLevelOf(*w);
    if (!top.backing) return nullptr;
    *clip_bounds = top.backing->bounds();
    return top.backing.get();
  }
  GdiObject* o = FindObject(dc.bitmap);
  if (!o) return nullptr;
  auto* b = std::get_if<Bitmap>(&o->what);
  if (!b || !b->surface) return nullptr;
  *clip_bounds = b->surface->bounds();
  return b->surface.get();
}

// Calls f(surface, rect) for each clip rectangle met by the logical rectangle r.
template <typename F>
void ForEachClipped(DeviceContext& dc, const Rect& r, F f) {
  Rect bounds;
  Surface* s = TargetOf(dc, &bounds);
  if (!s) return;
  // Logical to surface coordinates: with origin (100, 40), the rectangle {5, 5, 15, 15} becomes
  // {105, 45, 115, 55} before it is cut to the surface.
  Rect target = r.translated(dc.origin).intersected(bounds);
  if (target.empty()) return;
  if (!dc.window) {
    f(*s, target);
    return;
  }
  for (const Rect& c : dc.clip.rects)
    if (Rect piece = target.intersected(c); !piece.empty()) f(*s, piece);
}

// The surface pointer is written even when the answer is false, so callers use it after a true
// answer, when the translated point is known to lie inside the surface.
bool Visible(DeviceContext& dc, Point p, Surface** s) {
  Rect bounds;
  *s = TargetOf(dc, &bounds);
  if (!*s) return false;
  Point q = p + dc.origin;
  if (!bounds.contains(q)) return false;
  return !dc.window || dc.clip.contains(q);
}

}  // namespace

DeviceContext* FindDc(HDC hdc) {
  auto& dcs = gdi().dcs;
  auto it = dcs.find(hdc);
  return it == dcs.end() ? nullptr : it->second.get();
}

// The clip is built in order: the update region or the whole visible area, then cut by the
// ancestors, then by the children. It reflects the windows' positions at this moment.
HDC OpenWindowDc(HWND hwnd, DcArea area, const Region* update, bool paint_cycle) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  HDC h = gdi().add_dc();
  DeviceContext& dc = *FindDc(h);
  dc.window = hwnd;
  dc.paint_cycle = paint_cycle;
  Rect visible;
  if (area == DcArea::kWindow) {
    visible = WindowRectOnBacking(*w);
    dc.origin = visible.origin();
  } else {
    dc.origin = ClientOriginOnBacking(*w);
    visible = Rect::from(dc.origin, ClientRectInWindow(*w).size());
  }
  if (update) {
    // The update region is in client coordinates, so it moves by the client origin even when the
    // context covers the whole window.
    for (const Rect& r : update->rects) dc.clip.add(r.translated(ClientOriginOnBacking(*w)));
    dc.clip.intersect(visible);
  } else {
    dc.clip.add(visible);
  }
  // The test looks at the window before stepping to its parent, so the first ancestor without
  // WS_CHILD still cuts the clip with its client area.
  for (Window* p = w; p->style & WS_CHILD;) {
    p = FindWindow(p->parent);
    if (!p) break;
    dc.clip.intersect(Rect::from(ClientOriginOnBacking(*p), ClientRectInWindow(*p).size()));
  }
  for (HWND c : w->children)
    if (Window* cw = FindWindow(c); cw && (cw->style & WS_VISIBLE))
      dc.clip.subtract(WindowRectOnBacking(*cw));
  return h;
}

// An unknown handle is ignored. A bitmap's selected_in mark is not touched, which is why DeleteDC
// clears it first.
void CloseDc(HDC hdc) {
  gdi().dcs.erase(hdc);
}

void IntersectClip(DeviceContext& dc, const Rect& r) {
  if (dc.window) dc.clip.intersect(r.translated(dc.origin));
}

bool BrushColor(HBRUSH brush, Color* color) {
  // Handle 6 asks for index 5. Table handles start at 0x0400, so the two ranges cannot meet.
  if (brush >= 1 && brush <= 32) {  // a system colour index plus one
    *color = SystemColor(brush - 1);
    return true;
  }
  GdiObject* o = FindObject(brush);
  if (!o) return false;
  auto* b = std::get_if<Brush>(&o->what);
  if (!b) return false;
  *color = b->color;
  return true;
}

// Right and bottom edges are excluded: {0, 0, 3, 2} fills 6 pixels.
void PaintFill(DeviceContext& dc, const Rect& r, Color color) {
  ForEachClipped(dc, r, [color](Surface& s, const Rect& piece) {
    for (int y = piece.top; y < piece.bottom; ++y)
      std::fill_n(&s.at(piece.left, y), piece.width(), color.pixel());
  });
}

void PaintPixel(DeviceContext& dc, Point p, Color color) {
  Surface* s;
  if (Visible(dc, p, &s)) s->at(p.x + dc.origin.x, p.y + dc.origin.y) = color.pixel();
}

void PaintLine(DeviceContext& dc, Point from, Point to, Color color) {
  // Bresenham, stopping before the end point so that joined lines draw each corner once.
  int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
  int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
  // With dy kept negative, one error term serves both axes. From (0, 0) to (3, 1) it starts at 2
  // and the loop paints (0, 0), (1, 0) and (2, 1). Equal end points paint nothing.
  int err = dx + dy;
  Point p = from;
  while (p != to) {
    PaintPixel(dc, p, color);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      p.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      p.y += sy;
    }
  }
}

void PaintFrame(DeviceContext& dc, const Rect& r, Color color, int thickness) {
  for (const Rect& side : subtract(r, r.inset(thickness))) PaintFill(dc, side, color);
}

void PaintDottedFrame(DeviceContext& dc, const Rect& r, Color color) {
  // Dots count from the left and top edges, so repainting the same rectangle hits the same pixels.
  // A width of 5 gives dots at offsets 0, 2 and 4.
  for (int x = r.left; x < r.right; x += 2) {
    PaintPixel(dc, {x, r.top}, color);
    PaintPixel(dc, {x, r.bottom - 1}, color);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    PaintPixel(dc, {r.left, y}, color);
    PaintPixel(dc, {r.right - 1, y}, color);
  }
}

void PaintText(DeviceContext& dc, Point p, std::string_view text, Color color, int underline) {
  RenderText(text, [&](int x, int y, int coverage) {
    Surface* s;
    Point q{p.x + x, p.y + y};
    if (Visible(dc, q, &s)) {
      // Coverage mixes with the pixel already there: black at 128 over white gives 127. Painting
      // the same text twice therefore darkens its soft edges, so the background has to be filled
      // again first.
      uint32_t& under = s->at(q.x + dc.origin.x, q.y + dc.origin.y);
      under = Color::FromPixel(under).blended(color, coverage).pixel();
    }
  });
  // An index outside the text, -1 included, draws no line. Otherwise the line starts after the
  // width of the preceding text; with p.y 10 and ascent 12 it fills row 23.
  if (underline >= 0 && underline < static_cast<int>(text.size())) {
    int x0 = p.x + TextWidth(text.substr(0, underline));
    int x1 = x0 + TextWidth(text.substr(underline, 1));
    int y = p.y + TextMetrics().ascent + 1;
    PaintFill(dc, {x0, y, x1, y + 1}, color);
  }
}

}  // namespace win16

using namespace win16;

// ---- device contexts -----------------------------------------------------------------------

extern "C" HDC GetDC(HWND hwnd) {
  return OpenWindowDc(hwnd, DcArea::kClient, nullptr, false);
}

extern "C" int16_t ReleaseDC(HWND hwnd, HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  // Memory contexts, another window's contexts and those made by BeginPaint are refused.
  if (!dc || !dc->window || dc->window != hwnd || dc->paint_cycle) return 0;
  CloseDc(hdc);
  return 1;
}

extern "C" HDC CreateCompatibleDC(HDC hdc) {
  (void)hdc;  // every surface has the same format
  GdiTable& g = gdi();
  HDC h = g.add_dc();
  // The stock bitmap can sit in several contexts at once, so no holder is recorded here.
  FindDc(h)->bitmap = g.stock_bitmap;
  return h;
}

extern "C" BOOL DeleteDC(HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc || dc->window) return 0;
  // Clearing the mark lets the bitmap be selected elsewhere or deleted; the bitmap itself outlives
  // the context. The comparison keeps a mark set by another context.
  if (GdiObject* b = FindObject(dc->bitmap); b && b->selected_in == hdc) b->selected_in = 0;
  CloseDc(hdc);
  return 1;
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height) {
  if (!FindDc(hdc) || width <= 0 || height <= 0) return 0;
  return gdi().add({Bitmap{std::make_unique<Surface>(width, height, colors::kBlack)}});
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color) {
  return gdi().add({Brush{Color::FromColorRef(color)}});
}

// Returns the handle that was replaced, so the caller can select it back later; 0 means that
// nothing was changed.
extern "C" HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DeviceContext* dc = FindDc(hdc);
  GdiObject* o = FindObject(obj);
  if (!dc || !o) return 0;
  HGDIOBJ old = 0;
  if (std::holds_alternative<Brush>(o->what)) {
    old = dc->brush;
    dc->brush = obj;
  } else if (std::holds_alternative<Pen>(o->what)) {
    old = dc->pen;
    dc->pen = obj;
  } else {
    if (dc->window) return 0;  // bitmaps go into memory contexts only
    if (o->selected_in && o->selected_in != hdc && !o->stock) return 0;
    old = dc->bitmap;
    // The old mark is cleared before the new one is set. If the same bitmap is selected again, the
    // reverse order would leave it unmarked and open to deletion.
    if (GdiObject* prev = FindObject(old)) prev->selected_in = 0;
    dc->bitmap = obj;
    o->selected_in = hdc;
  }
  return old;
}

extern "C" BOOL DeleteObject(HGDIOBJ obj) {
  GdiObject* o = FindObject(obj);
  if (!o || o->stock) return 0;
  if (o->selected_in) return 0;  // still in a context: deleting would leave it drawing nowhere
  // Brushes and pens carry no mark, since several contexts may share one, so all contexts are
  // searched.
  for (auto& [h, dc] : gdi().dcs)
    if (dc->brush == obj || dc->pen == obj) return 0;
  gdi().objects.erase(obj);
  return 1;
}

extern "C" int16_t GetObject(HGDIOBJ obj, int16_t size, void* out) {
  GdiObject* o = FindObject(obj);
  if (!o) return 0;
  auto* b = std::get_if<Bitmap>(&o->what);
  if (!b) return 0;
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = static_cast<int16_t>(b->surface->width);
  bm.bmHeight = static_cast<int16_t>(b->surface->height);
  bm.bmWidthBytes = static_cast<int16_t>(b->surface->width * 4);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 32;
  bm.bmBits = 0;  // a device bitmap: its bits are not addressable
  // A smaller size gets just the leading bytes: 4 copies 4 and returns 4. Without a buffer or a
  // positive size, nothing is copied and the full structure size is returned.
  int16_t n = size < static_cast<int16_t>(sizeof bm) ? size : static_cast<int16_t>(sizeof bm);
  if (!out || n <= 0) return static_cast<int16_t>(sizeof bm);
  std::memcpy(out, &bm, static_cast<size_t>(n));
  return n;
}

// ---- drawing ----------------------------------------------------------------------------------

extern "C" int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = FindDc(hdc);
  Color color;
  if (!dc || !rect || !BrushColor(brush, &color)) return 0;
  PaintFill(*dc, Rect::from(*rect), color);
  return 1;
}

extern "C" void SetRect(RECT* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (rect) *rect = {left, top, right, bottom};
}

extern "C" DWORD MoveTo(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return 0;
  // Packed with x in the low word: (3, 2) returns 0x00020003.
  DWORD old = static_cast<DWORD>(MAKELONG(dc->position.x, dc->position.y));
  dc->position = {x, y};
  return old;
}

extern "C" BOOL LineTo(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return 0;
  // Stays black if the pen is not found.
  Color color;
  if (GdiObject* o = FindObject(dc->pen))
    if (auto* p = std::get_if<Pen>(&o->what)) color = p->color;
  PaintLine(*dc, dc->position, {x, y}, color);
  // The next line starts here and paints this pixel, which PaintLine left out.
  dc->position = {x, y};
  return 1;
}

extern "C" BOOL BitBlt(HDC dst, int16_t x, int16_t y, int16_t width, int16_t height, HDC src,
                       int16_t xs, int16_t ys, DWORD rop) {
  DeviceContext* d = FindDc(dst);
  DeviceContext* s = FindDc(src);
  if (!d || !s || rop != static_cast<DWORD>(SRCCOPY)) return 0;
  Rect src_bounds;
  Surface* from = TargetOf(*s, &src_bounds);
  if (!from) return 0;
  // The source area that exists, moved to where it lands in the destination.
  Rect area = Rect{xs, ys, xs + width, ys + height}.translated(s->origin).intersected(src_bounds);
  if (s->window) {
    Rect source_clip = s->clip.bounds();
    area = area.intersected(source_clip);
  }
  // Takes source surface coordinates to logical destination ones: copying from (2, 3) to (10, 20)
  // with a source origin of (0, 0) gives (8, 17).
  Point shift = Point{x, y} - Point{xs, ys} - s->origin;
  // Copy through a buffer so a blit within one surface reads what was there before.
  Surface copy(area.width() > 0 ? area.width() : 0, area.height() > 0 ? area.height() : 0);
  for (int row = 0; row < copy.height; ++row)
    std::memcpy(&copy.at(0, row), &from->at(area.left, area.top + row), copy.width * 4u);
  ForEachClipped(*d, area.translated(shift), [&](Surface& to, const Rect& piece) {
    // Undoes both moves to find the place in the buffer. With the shift (8, 17), a destination
    // origin of (100, 50) and an area starting at (2, 3), a piece at (110, 70) reads from (0, 0);
    // one clipped to start at (115, 70) reads from (5, 0).
    Point back = piece.origin() - d->origin - shift - area.origin();
    for (int row = 0; row < piece.height(); ++row)
      std::memcpy(&to.at(piece.left, piece.top + row), &copy.at(back.x, back.y + row),
                  piece.width() * 4u);
  });
  // Success is reported even if clipping left nothing to draw.
  return 1;
}

extern "C" COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color) {
  DeviceContext* dc = FindDc(hdc);
  Surface* s;
  // Colours from colorref() have a zero top byte, so -1 cannot be mistaken for one.
  if (!dc || !Visible(*dc, {x, y}, &s)) return static_cast<COLORREF>(-1);
  Color c = Color::FromColorRef(color);
  s->at(x + dc->origin.x, y + dc->origin.y) = c.pixel();
  return c.colorref();
}

extern "C" COLORREF GetPixel(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDc(hdc);
  Surface* s;
  // Reading obeys the clip too: a covered pixel answers -1, not its colour.
  if (!dc || !Visible(*dc, {x, y}, &s)) return static_cast<COLORREF>(-1);
  return Color::FromPixel(s->at(x + dc->origin.x, y + dc->origin.y)).colorref();
}
