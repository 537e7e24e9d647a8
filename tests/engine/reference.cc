// The reference: seed positions recovered from the tables, nearest seeds by brute force over the
// 3 x 3 bins, a tie going to the seed met first (bin rows from the top, bins from the left, a
// bin's two seeds in order), exact integer roots.
#include "tests/engine/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace enginetest {
namespace {

// Lengths are in pixels, except threshold, which is in sixteenths; scattered counts the bin rows
// that hold seeds.
struct Grid {
  int cs, rows, cols, colcells, scattered, jitter, threshold;
  int64_t plane;  // entries per channel in the colour table
};

// Works from the filter rectangle and cellsize alone, not from the engine's own grid variables, so
// a wrong grid there cannot slip into the expected values. The area must not be empty and cellsize
// must be positive.
Grid GridOf(const TestHost& host, int16_t cellsize) {
  const ShortRect& f = host.record.filterRect;
  Grid g;
  g.cs = cellsize;
  g.rows = f.bottom - f.top;
  g.cols = f.right - f.left;
  // A width that is a multiple of the cell still gets an extra column: 30 pixels in cells of 10
  // give 4, the last starting just outside the area.
  g.colcells = g.cols / g.cs + 1;
  g.scattered = (g.rows + g.cs - 1) / g.cs;  // bands, each one bin row
  const int rowcells = g.rows / g.cs + 1;
  // Has to equal the engine's spacing between channels, or every channel after the first is read
  // from the wrong place.
  g.plane = 2LL * g.colcells * (rowcells + 1);
  if (g.cs >= 20) {
    g.jitter = g.cs - 4, g.threshold = 128;
  } else if (g.cs >= 10) {
    g.jitter = g.cs - 2, g.threshold = 32;
  } else if (g.cs >= 6) {
    g.jitter = g.cs - 1, g.threshold = 32;
  } else {
    // A threshold of 4 is a quarter of a pixel, so for cells of 3 and 4 it rules out only two
    // seeds on the same pixel; 32 asks for two whole pixels.
    g.jitter = g.cs, g.threshold = g.cs == 5 ? 32 : 4;
  }
  return g;
}

// The tables keep sixteenths in 16 bits; the bin tells which multiple of 4096 pixels was lost.
int TrueCoordinate(uint16_t stored, int binStart, int cs) {
  // A bin's seeds span less than two cells from here, far below 4096 pixels, so just one multiple
  // fits. In cells of 10, a seed at 5003 in the bin at 5000 is stored as 14512, or pixel 907; from
  // base 4990 the remainder is 13, which gives 5003 again.
  const int base = binStart - cs;  // a clamped seed lies at most one bin before its own
  const int pixels = stored >> 4;
  return base + (((pixels - base) % 4096) + 4096) % 4096;
}

struct Seed {
  int x, y;
};

// Entry 9 with 3 bin columns is in bin 4, so row 1 and column 1. The result is relative to the
// area's top left corner, not to the image.
Seed SeedAt(const CellSeeds& s, const Grid& g, int64_t k) {
  const int64_t bin = k / 2;
  const int row = static_cast<int>(bin / g.colcells), col = static_cast<int>(bin % g.colcells);
  return Seed{TrueCoordinate(s.x[k], col * g.cs, g.cs), TrueCoordinate(s.y[k], row * g.cs, g.cs)};
}

int64_t Root(int64_t v) {
  // The floating-point root is only a first guess; the two loops move it to the largest r with r *
  // r <= v, so rounding cannot shift a distance by a sixteenth.
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// Sixteenths of a pixel, rounded down.
int64_t Distance(int x0, int y0, int x1, int y1) {
  // One pixel across and one down gives the root of 512, which is 22.
  const int64_t dx = 16LL * (x1 - x0), dy = 16LL * (y1 - y0);
  return Root(dx * dx + dy * dy);
}

}  // namespace

// Needs the tables of a run that has not been finished. Bins are no longer visited once ten
// failures are counted, which keeps a broken run's log short.
void CheckSeeds(const TestHost& host, int16_t cellsize) {
  const CellSeeds s = runseeds();
  ASSERT_TRUE(s.x && s.y && s.gray);
  const Grid g = GridOf(host, cellsize);
  const ShortRect& f = host.record.filterRect;
  int failures = 0;
  for (int row = 0; row < g.scattered && failures < 10; ++row) {
    for (int col = 0; col < g.colcells && failures < 10; ++col) {
      const int64_t first = 2LL * (row * g.colcells + col);
      Seed seed[2];
      for (int i = 0; i < 2; ++i) {
        seed[i] = SeedAt(s, g, first + i);
        if ((s.x[first + i] | s.y[first + i]) & 15) {
          ADD_FAILURE() << "seed " << first + i << " not on whole pixels";  // stored x 16
          ++failures;
        }
        const int x = seed[i].x, y = seed[i].y;
        // The lower bound is clamped too, since the last bin may start past the edge: with 30
        // columns in cells of 10, the bin at 30 allows only x = 29.
        const int xlo = std::min(col * g.cs, g.cols - 1);
        const int xhi = std::min(col * g.cs + g.jitter - 1, g.cols - 1);
        const int ylo = std::min(row * g.cs, g.rows - 1);
        const int yhi = std::min(row * g.cs + g.jitter - 1, g.rows - 1);
        if (x < xlo || x > xhi || y < ylo || y > yhi) {
          ADD_FAILURE() << "seed " << first + i << " at (" << x << ", " << y << ") outside bin ("
                        << col << ", " << row << ")";
          ++failures;
          // A misplaced seed may lie outside the source image, so its colour is not looked up.
          continue;
        }
        for (int c = 0; c < host.source.planes; ++c) {
          const uint8_t want = host.source.at(f.left + x, f.top + y, c);
          const uint8_t got = s.gray[c * g.plane + first + i];
          if (got != want) {
            ADD_FAILURE() << "seed " << first + i << " channel " << c << ": colour " << int(got)
                          << ", source " << int(want);
            ++failures;
          }
        }
      }
      // When the height is a multiple of the cell, this index equals scattered and is not reached,
      // so the distance rule then holds in every band.
      const bool partialLast = row == g.rows / g.cs;  // the redraw rule is off there
      if (!partialLast && Distance(seed[0].x, seed[0].y, seed[1].x, seed[1].y) < g.threshold) {
        ADD_FAILURE() << "seeds of bin (" << col << ", " << row << ") too close";
        ++failures;
      }
    }
  }
}

// Takes the seed tables as given, so its verdict is only as good as what CheckSeeds finds in them.
// An empty wanted checks every pixel; otherwise it picks them by area coordinates.
void CheckColours(const TestHost& host, int16_t cellsize,
                  const std::function<bool(int x, int y)>& wanted) {
  const CellSeeds s = runseeds();
  ASSERT_TRUE(s.x && s.y && s.gray);
  const Grid g = GridOf(host, cellsize);
  const ShortRect& f = host.record.filterRect;
  // A seed in these bins is less than two cells away along each axis, so under 46 * cs sixteenths.
  // The gap to 64 * cs is more than 16, which keeps the filler out of any blend.
  const int64_t far = 64LL * g.cs;  // the start value: farther than any seed of the 3 x 3 bins
  int failures = 0;
  for (int y = 0; y < g.rows && failures < 10; ++y) {
    for (int x = 0; x < g.cols && failures < 10; ++x) {
      if (wanted && !wanted(x, y)) continue;
      struct Candidate {
        int64_t dist, k;
      };
      Candidate found[18 + 3];
      size_t count = 0;
      const int brow = y / g.cs, bcol = x / g.cs;
      for (int row = brow - 1; row <= brow + 1; ++row) {
        // The table has room for bin rows below the last band, but nothing was scattered there,
        // and their entries must not count as seeds.
        if (row < 0 || row >= g.scattered) continue;
        for (int col = bcol - 1; col <= bcol + 1; ++col) {
          if (col < 0 || col >= g.colcells) continue;
          for (int i = 0; i < 2; ++i) {
            const int64_t k = 2LL * (row * g.colcells + col) + i;
            const Seed seed = SeedAt(s, g, k);
            found[count++] = Candidate{Distance(x, y, seed.x, seed.y), k};
          }
        }
      }
      // Stability keeps equal distances in scan order, which decides whose colour gets the larger
      // share once a third seed joins or which seed is left out.
      std::stable_sort(found, found + count,
                       [](const Candidate& a, const Candidate& b) { return a.dist < b.dist; });
      while (count < 3) found[count++] = Candidate{far, 0};
      for (int c = 0; c < host.source.planes; ++c) {
        auto colour = [&](int64_t k) { return int(s.gray[c * g.plane + k]); };
        const int64_t d1 = found[0].dist, d2 = found[1].dist, d3 = found[2].dist;
        int want = colour(found[0].k);
        // Distances 32, 36 and 40 with colours 100, 60 and 200 give (100 * 20 + 60 * 12) / 32 =
        // 85, then (200 * 8 + 85 * 24) / 32 = 113. The first quotient is rounded down before the
        // second step uses it, so the two divisions cannot be merged.
        if (d2 - d1 < 16) {
          const int w = static_cast<int>(d2 - d1);
          want = (colour(found[0].k) * (16 + w) + colour(found[1].k) * (16 - w)) / 32;
          if (d3 - d1 < 16) {
            const int w3 = static_cast<int>(d3 - d1);
            want = (colour(found[2].k) * (16 - w3) + want * (16 + w3)) / 32;
          }
        }
        const int got = host.output.at(f.left + x, f.top + y, c);
        if (got != want) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << got
                        << ", expected " << want;
          ++failures;
        }
      }
    }
  }
}

// Lists the scattering bands first, then the colouring tiles row by row. A 300 x 127 area in cells
// of 9 has 15 bands and 3 tiles, 128, 128 and 44 wide, so 18 deliveries. A cellsize of zero would
// never end the first loop.
std::vector<Delivery> ExpectedWalk(const ShortRect& f, int16_t cellsize) {
  std::vector<Delivery> walk;
  const int rows = f.bottom - f.top, cols = f.right - f.left;
  const int tw = std::min(cols, 128), th = std::min(rows, 128);
  const ShortRect firstRow{f.top, f.left, static_cast<int16_t>(f.top + 1), f.right};
  for (int top = f.top; top < f.bottom; top += cellsize) {
    const int bottom = std::min<int>(top + cellsize, f.bottom);
    walk.push_back(Delivery{
        ShortRect{static_cast<int16_t>(top), f.left, static_cast<int16_t>(bottom), f.right},
        firstRow});
  }
  for (int top = f.top; top < f.bottom; top += th) {
    for (int left = f.left; left < f.right; left += tw) {
      const ShortRect tile{static_cast<int16_t>(top), static_cast<int16_t>(left),
                           static_cast<int16_t>(std::min<int>(top + th, f.bottom)),
                           static_cast<int16_t>(std::min<int>(left + tw, f.right))};
      // Tiles ask for no input, since the colours they need are already in the seed table.
      walk.push_back(Delivery{ShortRect{0, 0, 0, 0}, tile});
    }
  }
  return walk;
}

}  // namespace enginetest
