// GDI: device contexts, bitmaps, brushes and pens, and the painter that draws through a
// context's translation and clipping onto a window's surface or a memory bitmap.
#include <cstdlib>
#include <cstring>
#include <map>
#include <variant>

#include "platform/device_context.h"
#include "platform/text_renderer.h"
#include "platform/window_manager.h"

namespace win16 {
namespace {

// Keeps drawing objects and device contexts in two handle tables and draws through them. Painting
// calls take logical coordinates, add the context's origin and clip the result. A window context
// draws on the backing surface of its top-level window, within its clip region; a memory context
// draws on its selected bitmap, within that bitmap's bounds. TargetOf makes this choice, and
// ForEachClipped and Visible apply the clipping for areas and single pixels. SurfaceFill and
// SurfaceText bypass contexts and work in surface coordinates.
struct Brush {
  uint32_t pixel = 0;
};
struct Pen {
  uint32_t pixel = 0;
};
struct Bitmap {
  std::unique_ptr<Surface> surface;
};

struct GdiObject {
  std::variant<Brush, Pen, Bitmap> what;
  bool stock = false;
  HDC selected_in = 0;  // a bitmap lives in at most one memory context
};

struct Gdi {
  std::map<HGDIOBJ, GdiObject> objects;
  std::map<HDC, std::unique_ptr<DeviceContext>> dcs;
  HGDIOBJ next_object = 0x0400;  // above the system colour indexes that stand for brushes
  HDC next_dc = 0x0040;
  HPEN black_pen = 0;
  HBRUSH white_brush = 0;
  HBITMAP stock_bitmap = 0;  // what a fresh memory context holds: one black pixel

  // Skipping values below 0x0400 also covers a counter that has wrapped, so no object gets a
  // handle that BrushPixel would read as a system colour.
  HGDIOBJ add(GdiObject o) {
    while (objects.count(next_object) || next_object < 0x0400) ++next_object;
    HGDIOBJ h = next_object++;
    objects.emplace(h, std::move(o));
    return h;
  }
  HDC add_dc() {
    while (dcs.count(next_dc) || next_dc == 0) ++next_dc;
    HDC h = next_dc++;
    auto dc = std::make_unique<DeviceContext>();
    dc->handle = h;
    dc->pen = black_pen;
    dc->brush = white_brush;
    dcs.emplace(h, std::move(dc));
    return h;
  }
  void make_stock() {
    black_pen = add({Pen{0x000000}, true});
    white_brush = add({Brush{0xFFFFFF}, true});
    stock_bitmap = add({Bitmap{std::make_unique<Surface>(1, 1, 0)}, true});
  }
};

Gdi& gdi() {
  static Gdi g;
  // The static initialiser runs make_stock once, on the first call. make_stock must keep to its
  // own members, since calling gdi() from there would re-enter this initialisation.
  static bool stocked = (g.make_stock(), true);
  (void)stocked;
  return g;
}

GdiObject* FindObject(HGDIOBJ h) {
  auto& objs = gdi().objects;
  auto it = objs.find(h);
  return it == objs.end() ? nullptr : &it->second;
}

// Returns null when the window, its backing or the bitmap is gone, and clip_bounds is then left
// unset. Callers must test the result before they use either.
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
  // r is logical, but the pieces passed to f are in surface coordinates, nonempty and inside the
  // surface, so f can index pixels without further checks. A memory context has no clip list to
  // walk and gets a single piece.
  Rect bounds;
  Surface* s = TargetOf(dc, &bounds);
  if (!s) return;
  Rect target = r.translated(dc.origin).intersected(bounds);
  if (target.empty()) return;
  if (!dc.window) {
    f(*s, target);
    return;
  }
  for (const Rect& c : dc.clip.rects)
    if (Rect piece = target.intersected(c); !piece.empty()) f(*s, piece);
}

// p is logical. *s is written even when the answer is false and may then be null, so use it only
// after a true result.
bool Visible(DeviceContext& dc, Point p, Surface** s) {
  Rect bounds;
  *s = TargetOf(dc, &bounds);
  if (!*s) return false;
  Point q = p + dc.origin;
  if (!bounds.contains(q)) return false;
  return !dc.window || dc.clip.contains(q);
}

// Mixes each 8-bit channel separately; adding 127 rounds the division to nearest. With under 200,
// over 100 and coverage 128 the sum is 25400 + 12800 + 127 = 38327, which gives 150. Coverage 0
// returns under's channels and 255 returns over's.
uint32_t Blend(uint32_t under, uint32_t over, int coverage) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    out |= static_cast<uint32_t>((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

// The pointer stays good while other contexts come and go, because each one is separately
// allocated; it dies with CloseDc or DestroyAllGdiObjects.
DeviceContext* FindDc(HDC hdc) {
  auto& dcs = gdi().dcs;
  auto it = dcs.find(hdc);
  return it == dcs.end() ? nullptr : it->second.get();
}

HDC OpenWindowDc(HWND hwnd, const Region* update, bool paint_cycle) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  HDC h = gdi().add_dc();
  DeviceContext& dc = *FindDc(h);
  dc.window = hwnd;
  dc.paint_cycle = paint_cycle;
  dc.origin = ClientOriginOnBacking(*w);
  Rect client = Rect::from(dc.origin, ClientRectInWindow(*w).size());
  if (update) {
    // The update region is in client coordinates, while the clip is kept in those of the backing
    // surface, hence the shift by origin.
    for (const Rect& r : update->rects) dc.clip.add(r.translated(dc.origin));
    dc.clip.intersect(client);
  } else {
    dc.clip.add(client);
  }
  // A child may extend beyond its parent, so the clip is cut to the client area of each ancestor,
  // ending with the first window that is not a child.
  for (Window* p = w; p->style & WS_CHILD;) {
    p = FindWindow(p->parent);
    if (!p) break;
    dc.clip.intersect(Rect::from(ClientOriginOnBacking(*p), ClientRectInWindow(*p).size()));
  }
  // Visible children are cut out by their whole window rectangle, so painting the parent leaves
  // their pixels alone. The clip is computed here once and does not follow windows that move
  // later.
  for (HWND c : w->children)
    if (Window* cw = FindWindow(c); cw && (cw->style & WS_VISIBLE))
      dc.clip.subtract(WindowRectOnBacking(*cw));
  return h;
}

// Only the table entry goes; a selected bitmap keeps its selected_in mark, which is why DeleteDC
// clears that first.
void CloseDc(HDC hdc) {
  gdi().dcs.erase(hdc);
}

void DestroyAllGdiObjects() {
  Gdi& g = gdi();
  g.dcs.clear();
  std::erase_if(g.objects, [](auto& o) { return !o.second.stock; });
  // The stock objects outlive the contexts just dropped, so their marks are cleared. They also
  // keep their handles: although the counter restarts at 0x0400, add steps over those still in
  // use.
  for (auto& o : g.objects) o.second.selected_in = 0;
  g.next_object = 0x0400;
  g.next_dc = 0x0040;
}

size_t LiveGdiObjects() {
  size_t n = 0;
  for (auto& o : gdi().objects) n += o.second.stock ? 0 : 1;
  return n;
}

size_t LiveDeviceContexts() {
  return gdi().dcs.size();
}

bool BrushPixel(HBRUSH brush, uint32_t* pixel) {
  if (brush >= 1 && brush <= 32) {  // a system colour index plus one
    *pixel = ToPixel(GetSysColor(static_cast<int16_t>(brush - 1)));
    return true;
  }
  GdiObject* o = FindObject(brush);
  if (!o) return false;
  auto* b = std::get_if<Brush>(&o->what);
  if (!b) return false;
  *pixel = b->pixel;
  return true;
}

void PaintFill(DeviceContext& dc, const Rect& r, uint32_t pixel) {
  ForEachClipped(dc, r, [pixel](Surface& s, const Rect& piece) {
    for (int y = piece.top; y < piece.bottom; ++y)
      std::fill_n(&s.at(piece.left, y), piece.width(), pixel);
  });
}

void PaintPixel(DeviceContext& dc, Point p, uint32_t pixel) {
  Surface* s;
  if (Visible(dc, p, &s)) s->at(p.x + dc.origin.x, p.y + dc.origin.y) = pixel;
}

// An end point equal to the start draws nothing. From (0,0) to (3,1), err starts at 2 and the
// pixels are (0,0), (1,0) and (2,1); the walk then reaches (3,1) and stops.
void PaintLine(DeviceContext& dc, Point from, Point to, uint32_t pixel) {
  // Bresenham, stopping before the end point so that joined lines draw each corner once.
  int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
  int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
  int err = dx + dy;
  Point p = from;
  while (p != to) {
    PaintPixel(dc, p, pixel);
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

void PaintFrame(DeviceContext& dc, const Rect& r, uint32_t pixel, int thickness) {
  // The frame is r minus its inset, so the sides do not overlap at the corners. If the thickness
  // leaves no interior, as 5 does in a 10 by 10 rectangle, subtract returns r whole and it is
  // filled solid.
  for (const Rect& side : subtract(r, r.inset(thickness))) PaintFill(dc, side, pixel);
}

void PaintDottedFrame(DeviceContext& dc, const Rect& r, uint32_t pixel) {
  // Dots start at the left and top edges and fall on every second pixel, so a width of 5 puts them
  // at offsets 0, 2 and 4.
  for (int x = r.left; x < r.right; x += 2) {
    PaintPixel(dc, {x, r.top}, pixel);
    PaintPixel(dc, {x, r.bottom - 1}, pixel);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    PaintPixel(dc, {r.left, y}, pixel);
    PaintPixel(dc, {r.right - 1, y}, pixel);
  }
}

void PaintText(DeviceContext& dc, Point p, std::string_view text, uint32_t pixel, int underline) {
  RenderText(text, [&](int x, int y, int coverage) {
    Surface* s;
    Point q{p.x + x, p.y + y};
    if (Visible(dc, q, &s)) {
      uint32_t& under = s->at(q.x + dc.origin.x, q.y + dc.origin.y);
      under = Blend(under, pixel, coverage);
    }
  });
  // underline is a character index, and a value outside the text, such as -1, draws no line. The
  // prefix width finds where the character starts. The line lies at ascent + 1, leaving one row
  // free below glyphs that end on the baseline.
  if (underline >= 0 && underline < static_cast<int>(text.size())) {
    int x0 = p.x + TextWidth(text.substr(0, underline));
    int x1 = x0 + TextWidth(text.substr(underline, 1));
    int y = p.y + TextMetrics().ascent + 1;
    PaintFill(dc, {x0, y, x1, y + 1}, pixel);
  }
}

void SurfaceFill(Surface& s, const Rect& r, uint32_t pixel, const Rect& clip) {
  Rect piece = r.intersected(clip).intersected(s.bounds());
  for (int y = piece.top; y < piece.bottom; ++y)
    std::fill_n(&s.at(piece.left, y), piece.width(), pixel);
}

void SurfaceText(Surface& s, Point p, std::string_view text, uint32_t pixel, const Rect& clip,
                 int underline) {
  // Clipping to the surface bounds as well means that a clip larger than the surface cannot lead
  // to a pixel outside it.
  Rect limit = clip.intersected(s.bounds());
  RenderText(text, [&](int x, int y, int coverage) {
    Point q{p.x + x, p.y + y};
    if (limit.contains(q)) s.at(q.x, q.y) = Blend(s.at(q.x, q.y), pixel, coverage);
  });
  (void)underline;
}

}  // namespace win16

using namespace win16;

// ---- device contexts -----------------------------------------------------------------------

extern "C" HDC GetDC(HWND hwnd) {
  return OpenWindowDc(hwnd, nullptr, false);
}

extern "C" int16_t ReleaseDC(HWND hwnd, HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  // A context opened for a paint cycle is refused here, as are memory contexts and a window other
  // than the one it was opened for.
  if (!dc || !dc->window || dc->window != hwnd || dc->paint_cycle) return 0;
  CloseDc(hdc);
  return 1;
}

extern "C" HDC CreateCompatibleDC(HDC hdc) {
  (void)hdc;  // every surface has the same format
  Gdi& g = gdi();
  HDC h = g.add_dc();
  // Several contexts can hold the stock bitmap at once, so it is not marked as selected here.
  FindDc(h)->bitmap = g.stock_bitmap;
  return h;
}

extern "C" BOOL DeleteDC(HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc || dc->window) return 0;
  // The mark is cleared only if it names this context; a shared stock bitmap may carry another's.
  // Without this step the bitmap could no longer be deleted or selected elsewhere.
  if (GdiObject* b = FindObject(dc->bitmap); b && b->selected_in == hdc) b->selected_in = 0;
  CloseDc(hdc);
  return 1;
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height) {
  if (!FindDc(hdc) || width <= 0 || height <= 0) return 0;
  return gdi().add({Bitmap{std::make_unique<Surface>(width, height, 0)}});
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color) {
  return gdi().add({Brush{ToPixel(color)}});
}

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
    // A bitmap held by another context is refused before anything changes; the shared stock bitmap
    // is exempt, so callers can put it back to free their own.
    if (o->selected_in && o->selected_in != hdc && !o->stock) return 0;
    old = dc->bitmap;
    // Clearing the old mark must come before setting the new one: when the bitmap already selected
    // is selected again, both are the same object and the reverse order would leave it marked
    // free.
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
  // Brushes and pens carry no mark, since many contexts may share one, so every context is
  // searched for the handle.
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
  int16_t n = size < static_cast<int16_t>(sizeof bm) ? size : static_cast<int16_t>(sizeof bm);
  // Without a buffer or a positive size the caller learns the full size needed; a smaller buffer
  // receives just the leading bytes of the structure.
  if (!out || n <= 0) return static_cast<int16_t>(sizeof bm);
  std::memcpy(out, &bm, static_cast<size_t>(n));
  return n;
}

// ---- drawing ----------------------------------------------------------------------------------

extern "C" int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = FindDc(hdc);
  uint32_t pixel;
  if (!dc || !rect || !BrushPixel(brush, &pixel)) return 0;
  PaintFill(*dc, Rect::from(*rect), pixel);
  return 1;
}

extern "C" void SetRect(RECT* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (rect) *rect = {left, top, right, bottom};
}

extern "C" DWORD MoveTo(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return 0;
  // The old position is packed with x in the low word, so (3, 2) comes back as 0x00020003.
  DWORD old = static_cast<DWORD>(MAKELONG(dc->position.x, dc->position.y));
  dc->position = {x, y};
  return old;
}

extern "C" BOOL LineTo(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return 0;
  uint32_t pixel = 0;
  // Black stands in if the pen handle no longer finds a pen.
  if (GdiObject* o = FindObject(dc->pen))
    if (auto* p = std::get_if<Pen>(&o->what)) pixel = p->pixel;
  PaintLine(*dc, dc->position, {x, y}, pixel);
  // The next LineTo starts on the end pixel that this one left undrawn, so a chain of lines has no
  // gaps.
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
  // shift leads from source surface coordinates to the destination's logical ones. ForEachClipped
  // adds the destination's origin itself, so it must not be included here.
  Point shift = Point{x, y} - Point{xs, ys} - s->origin;
  // Copy through a buffer so a blit within one surface reads what was there before.
  Surface copy(area.width() > 0 ? area.width() : 0, area.height() > 0 ? area.height() : 0);
  for (int row = 0; row < copy.height; ++row)
    std::memcpy(&copy.at(0, row), &from->at(area.left, area.top + row), copy.width * 4u);
  ForEachClipped(*d, area.translated(shift), [&](Surface& to, const Rect& piece) {
    // Undoes each move to find the piece's place in the buffer. If the area starts at column 0,
    // shift is 10 and the destination origin is 5, a piece clipped to start at 18 reads from
    // buffer column 3.
    Point back = piece.origin() - d->origin - shift - area.origin();
    for (int row = 0; row < piece.height(); ++row)
      std::memcpy(&to.at(piece.left, piece.top + row), &copy.at(back.x, back.y + row),
                  piece.width() * 4u);
  });
  return 1;
}

extern "C" COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color) {
  DeviceContext* dc = FindDc(hdc);
  Surface* s;
  if (!dc || !Visible(*dc, {x, y}, &s)) return static_cast<COLORREF>(-1);
  s->at(x + dc->origin.x, y + dc->origin.y) = ToPixel(color);
  // Returns the requested colour without its high byte, not a value read back from the surface.
  return color & 0xFFFFFF;
}

extern "C" COLORREF GetPixel(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDc(hdc);
  Surface* s;
  // A clipped pixel gives -1 even where the surface holds a colour, for instance under a visible
  // child window.
  if (!dc || !Visible(*dc, {x, y}, &s)) return static_cast<COLORREF>(-1);
  return ToColorRef(s->at(x + dc->origin.x, y + dc->origin.y));
}
