// Small value types for screen geometry (points, sizes, rectangles with exclusive right and
// bottom edges) and the arithmetic on them, so windows and painters never redo it by hand.
#ifndef PLATFORM_GEOMETRY_H
#define PLATFORM_GEOMETRY_H

#include <algorithm>
#include <vector>

#include "platform/win16.h"

namespace win16 {

// Does integer arithmetic on half-open rectangles, where right and bottom name the first column
// and row outside, so neighbours can share an edge without sharing a pixel. Empty results are not
// normalised: empty() recognises them by edges that touch or cross. Region builds on the same
// operations, with add dropping empty rectangles and subtract and intersect rebuilding the list
// from the pieces that remain.
struct Point {
  int x = 0, y = 0;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;

  static Rect from(Point p, Size s) { return {p.x, p.y, p.x + s.width, p.y + s.height}; }
  static Rect from(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
  RECT to_win16() const {
    return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
            static_cast<int16_t>(bottom)};
  }

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  Size size() const { return {width(), height()}; }
  Point origin() const { return {left, top}; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect translated(Point d) const { return {left + d.x, top + d.y, right + d.x, bottom + d.y}; }
  Rect inset(int d) const { return {left + d, top + d, right - d, bottom - d}; }
  // Rectangles that do not meet give crossed edges, not zeros: spans 0 to 10 and 20 to 30 yield
  // left 20 and right 10, so test the result with empty() before using it.
  Rect intersected(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
  }
  bool intersects(const Rect& o) const { return !intersected(o).empty(); }
  Rect united(const Rect& o) const {
    // An empty side is skipped so that its coordinates cannot stretch the result; Region::bounds
    // relies on this when it starts from a default rectangle at 0, 0.
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
  }
  bool operator==(const Rect&) const = default;
};

// The parts of r outside cut: at most four rectangles, none overlapping.
inline std::vector<Rect> subtract(const Rect& r, const Rect& cut) {
  // The strips above and below take the full width, the side pieces only the rows between. Cutting
  // 2..5 both ways from a 10 by 10 square leaves rows 0..2 and 5..10, then columns 0..2 and 5..10
  // of rows 2..5.
  Rect c = r.intersected(cut);
  if (c.empty()) return r.empty() ? std::vector<Rect>{} : std::vector<Rect>{r};
  std::vector<Rect> out;
  if (c.top > r.top) out.push_back({r.left, r.top, r.right, c.top});
  if (c.bottom < r.bottom) out.push_back({r.left, c.bottom, r.right, r.bottom});
  if (c.left > r.left) out.push_back({r.left, c.top, c.left, c.bottom});
  if (c.right < r.right) out.push_back({c.right, c.top, r.right, c.bottom});
  return out;
}

// A region kept as a list of rectangles; good enough for the few rectangles a dialog holds.
struct Region {
  std::vector<Rect> rects;

  bool empty() const { return rects.empty(); }
  void clear() { rects.clear(); }
  void add(const Rect& r) {
    if (!r.empty()) rects.push_back(r);
  }
  // The inner call needs its win16:: prefix because this member hides the free function of the
  // same name.
  void subtract(const Rect& cut) {
    std::vector<Rect> out;
    for (const Rect& r : rects)
      for (const Rect& piece : win16::subtract(r, cut)) out.push_back(piece);
    rects = std::move(out);
  }
  void intersect(const Rect& with) {
    std::vector<Rect> out;
    for (const Rect& r : rects)
      if (Rect i = r.intersected(with); !i.empty()) out.push_back(i);
    rects = std::move(out);
  }
  Rect bounds() const {
    Rect b;
    for (const Rect& r : rects) b = b.united(r);
    return b;
  }
  bool contains(Point p) const {
    return std::any_of(rects.begin(), rects.end(), [p](const Rect& r) { return r.contains(p); });
  }
};

}  // namespace win16

#endif
