/* Fast pixel colouring: the straightforward pass's bytes, a row of pixels at a time in lanes. */
#include <cstddef>
#include <cstring>

#include "engine/engine.h"

/* Pixels of one row are coloured in blocks of lanes. All pixels of a block test the seeds of
   the bins around the block, in the straightforward pass's order (bin row, bin column, first
   seed before second); a lane ignores the seeds outside its own 3 x 3 bins, so each pixel sees
   its own candidates in their own order, and the strict insertion keeps every tie as it was.
   Distances come from the table by whole-pixel offset; the lanes of one seed read a run of
   consecutive entries. */

typedef int16_t lanes8 __attribute__((vector_size(16)));
typedef int16_t lanes16 __attribute__((vector_size(32)));

constexpr int32_t kMaxBins = kDistLanes / 3 + 4;    /* bin columns a block of lanes can see */
constexpr int32_t kMaxOrder = 3 * kMaxBins * 2 + 1; /* order 0 is the start value's seed 0 */
constexpr int16_t kFar = 0x7FFF;                    /* never below the start value */

/* One block: n pixels of row y from column x0. Returns false when a seed is off the grid of
   whole pixels or too far for the table, which the straightforward pass then handles. */
template <typename V>
static inline __attribute__((always_inline)) bool colourblock(const CellSeeds* s,
                                                              const CellDists* d, int16_t y,
                                                              int32_t x0, int32_t n,
                                                              uint8_t* pixel) {
  constexpr int32_t W = sizeof(V) / sizeof(int16_t);
  const int16_t cell = s->cellsize;
  const int32_t ybinnum = y / cell;
  const int32_t firstrow = y >= cell ? ybinnum - 1 : ybinnum;
  const int32_t lastrow = s->rcm1 > ybinnum ? ybinnum + 1 : ybinnum;
  const int32_t b0 = x0 / cell, b1 = (x0 + n - 1) / cell; /* one division per block */
  const int32_t lo = b0 > 0 ? b0 - 1 : 0;
  const int32_t hi = b1 < s->ccm1 ? b1 + 1 : s->ccm1;

  V iota;
  for (int32_t i = 0; i < W; i++) iota[i] = static_cast<int16_t>(i);
  V far[kMaxBins]; /* per bin column: kFar in the lanes that do not see it */
  for (int32_t cb = lo; cb <= hi; cb++) {
    const V in = (iota >= V{} + static_cast<int16_t>((cb - 1) * cell - x0)) &
                 (iota <= V{} + static_cast<int16_t>((cb + 2) * cell - 1 - x0));
    far[cb - lo] = ~in & kFar;
  }

  const int16_t shift = static_cast<int16_t>(cell << 6);
  V d1 = V{} + static_cast<int16_t>(shift), d2 = d1, d3 = d1;
  V o1 = V{}, o2 = V{}, o3 = V{};
  int32_t seedof[kMaxOrder];
  seedof[0] = 0;
  int16_t order = 0;
  const uint16_t py = static_cast<uint16_t>(y << 4);
  const uint16_t px0 = static_cast<uint16_t>(x0 << 4);
  const int32_t dymax = 16 * (d->rows - 1), dxmax = 16 * d->reach;
  for (int32_t rb = firstrow; rb <= lastrow; rb++) {
    const int32_t first = rb * s->colcells * 2;
    for (int32_t cb = lo; cb <= hi; cb++) {
      const V mask = far[cb - lo];
      for (int32_t k = first + 2 * cb; k < first + 2 * cb + 2; k++) {
        const uint16_t sx = s->x[k], sy = s->y[k];
        /* 16-bit differences, as the straightforward pass takes them: exact across the wrap */
        const int16_t dy = static_cast<int16_t>(sy - py);
        const int16_t dx = static_cast<int16_t>(px0 - sx);
        const int32_t ady = dy < 0 ? -dy : dy;
        if (((sx | sy) & 15) != 0 || ady > dymax || dx < -dxmax || dx > dxmax) return false;
        const uint16_t* run = d->dist + (ady >> 4) * d->rowlen + d->reach + (dx >> 4);
        V dist;
        std::memcpy(&dist, run, sizeof dist);
        dist = dist > mask ? dist : mask;
        seedof[++order] = k;
        const V ok = V{} + static_cast<int16_t>(order);
        const V lt1 = dist < d1, lt2 = dist < d2, lt3 = dist < d3; /* strict: ties stay behind */
        o3 = lt2 ? o2 : (lt3 ? ok : o3);
        o2 = lt1 ? o1 : (lt2 ? ok : o2);
        o1 = lt1 ? ok : o1;
        const V up2 = d2 > dist ? d2 : dist, up1 = d1 > dist ? d1 : dist;
        d3 = d3 < up2 ? d3 : up2;
        d2 = d2 < up1 ? d2 : up1;
        d1 = d1 < dist ? d1 : dist;
      }
    }
  }

  /* Blend weights for every case: (32, 0) keeps the nearest colour, (32, 0) for the third
     keeps the mix, in the same 16-bit arithmetic as the straightforward pass. */
  const V aadist = d2 - d1;
  const V two = aadist < 16;
  const V wa = two ? aadist + 16 : V{} + 32;
  const V wb = 32 - wa;
  const V aadist3 = d3 - d1;
  const V three = two & (aadist3 < 16);
  const V wd = three ? 16 - aadist3 : V{};
  const V wc = 32 - wd;

  const int16_t chans = s->numchans;
  const ptrdiff_t plane = s->maxindex;
  for (int32_t i = 0; i < n; i++) {
    const uint8_t* g1 = s->gray + seedof[o1[i]];
    const uint8_t* g2 = s->gray + seedof[o2[i]];
    const uint8_t* g3 = s->gray + seedof[o3[i]];
    const int a = wa[i], b = wb[i], c3 = wc[i], d4 = wd[i];
    for (int16_t c = 0; c < chans; c++) {
      const ptrdiff_t at = c * plane;
      const int gray = (g1[at] * a + g2[at] * b) >> 5;
      pixel[c] = static_cast<uint8_t>((g3[at] * d4 + gray * c3) >> 5);
    }
    pixel += chans;
  }
  return true;
}

template <typename V>
static inline __attribute__((always_inline)) int colourrows(const CellSeeds* s, const CellTile* t,
                                                            RowHook beforerow, const CellDists* d) {
  constexpr int32_t W = sizeof(V) / sizeof(int16_t);
  for (int32_t row = t->sy; row < t->ey; row++) {
    uint8_t* line = t->out + static_cast<ptrdiff_t>(row - t->sy) * t->rowbytes;
    if (beforerow && beforerow(t->ex - t->sx)) return 1;
    for (int32_t x0 = t->sx; x0 < t->ex; x0 += W) {
      const int32_t n = t->ex - x0 < W ? t->ex - x0 : W;
      uint8_t* pixel = line + static_cast<ptrdiff_t>(x0 - t->sx) * s->numchans;
      if (colourblock<V>(s, d, static_cast<int16_t>(row), x0, n, pixel)) continue;
      CellTile piece = {row, row + 1, x0, x0 + n, pixel, t->rowbytes};
      colourtile(s, &piece, nullptr);
    }
  }
  return 0;
}

/* Small cells: a block of 8 lanes sees fewer bins than one of 16, and fewer useless seeds. */
static int colourbaseline(const CellSeeds* s, const CellTile* t, RowHook beforerow,
                          const CellDists* d) {
  if (s->cellsize < 8) return colourrows<lanes8>(s, t, beforerow, d);
  return colourrows<lanes16>(s, t, beforerow, d);
}

__attribute__((target("avx2"))) static int colourwide(const CellSeeds* s, const CellTile* t,
                                                      RowHook beforerow, const CellDists* d) {
  if (s->cellsize < 8) return colourrows<lanes8>(s, t, beforerow, d);
  return colourrows<lanes16>(s, t, beforerow, d);
}

int16_t widestpath() {
  static int16_t widest = -1;
  if (widest < 0) {
    __builtin_cpu_init();
    widest = __builtin_cpu_supports("avx2") ? kPathWide : kPathBaseline;
  }
  return widest;
}

int colourtilepath(int16_t path, const CellSeeds* s, const CellTile* t, RowHook beforerow,
                   const CellDists* d) {
  /* Tiles off the grid (hand-made tables) and other cell sizes: the straightforward pass. */
  const bool fits = d != nullptr && d->dist != nullptr && d->cellsize == s->cellsize &&
                    s->cellsize >= kMinCellsize && s->cellsize <= kMaxCellsize && t->sx >= 0 &&
                    t->sy >= 0 && t->ex <= 32768 && t->ey <= 32768 &&
                    (t->ex <= t->sx || (t->ex - 1) / s->cellsize <= s->ccm1);
  if (!fits) return colourtile(s, t, beforerow);
  if (path == kPathWide && widestpath() == kPathWide) return colourwide(s, t, beforerow, d);
  return colourbaseline(s, t, beforerow, d);
}

int colourtilefast(const CellSeeds* s, const CellTile* t, RowHook beforerow, const CellDists* d) {
  return colourtilepath(widestpath(), s, t, beforerow, d);
}
