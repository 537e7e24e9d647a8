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
typedef uint8_t bytes8 __attribute__((vector_size(8)));

constexpr int32_t kChunk = 128;                           /* columns prepared at once */
constexpr int32_t kChunkBins = kChunk / kMinCellsize + 4; /* bin columns a chunk can see */
constexpr int32_t kChunkSeeds = 3 * kChunkBins * 2 + 1;   /* number 0: the start value's seed 0 */
constexpr int32_t kBlockBins = kDistLanes / kMinCellsize + 4; /* bin columns a block can see */
constexpr int32_t kStride = 16;                               /* colour bytes per seed */
constexpr int16_t kFar = 0x7FFF;                              /* never below the start value */

/* The seeds that columns cx .. ce - 1 of the rows of one bin row can test, with where their
   distances start in the table and their colours side by side. A bin row's seeds serve three
   bin rows of pixels, so each is kept in slot rb % 3 until a later bin row needs the slot. */
struct Chunk {
  int32_t ybinnum, cx, ce; /* what it was prepared for */
  int32_t lo, nbins, firstrow, lastrow;
  int32_t slotrow[3]; /* the bin row in each slot, or -1 */
  bool slotfits[3];   /* every seed on whole pixels and inside its bin, as scattering leaves them */
  bool fits;
  int32_t at[kChunkSeeds]; /* entry of the pixel (0, 0): add x and subtract y x rowlen */
  int32_t seed[kChunkSeeds];
  alignas(16) uint8_t colour[(kChunkSeeds + 1) * kStride];
};

static void preparerow(const CellSeeds* s, const CellDists* d, int32_t rb, Chunk* ch) {
  const int16_t cell = s->cellsize;
  const int16_t chans = s->numchans < kStride ? s->numchans : kStride;
  const int32_t slot = rb % 3;
  bool fits = true;
  int32_t j = 1 + slot * ch->nbins * 2;
  for (int32_t cb = ch->lo; cb < ch->lo + ch->nbins; cb++)
    for (int32_t k = 2 * (rb * s->colcells + cb), e = k + 2; k < e; k++, j++) {
      const uint16_t sx = s->x[k], sy = s->y[k];
      /* offsets from the bin's corner, through the 16-bit wrap as the positions are kept */
      const int32_t xoff = static_cast<int16_t>(sx - static_cast<uint16_t>(cb * cell * 16)) >> 4;
      const int32_t yoff = static_cast<int16_t>(sy - static_cast<uint16_t>(rb * cell * 16)) >> 4;
      if (((sx | sy) & 15) != 0 || xoff < -1 || xoff >= cell || yoff < 0 || yoff >= cell)
        fits = false; /* the last bin column's seeds may sit one pixel left of it */
      ch->seed[j] = k;
      ch->at[j] = (rb * cell + yoff + d->centre) * d->rowlen + d->reach - (cb * cell + xoff);
      for (int16_t c = 0; c < chans; c++)
        ch->colour[j * kStride + c] = s->gray[static_cast<ptrdiff_t>(c) * s->maxindex + k];
    }
  ch->slotrow[slot] = rb;
  ch->slotfits[slot] = fits;
}

static void preparechunk(const CellSeeds* s, const CellDists* d, int32_t ybinnum, int32_t cx,
                         int32_t ce, Chunk* ch) {
  const int16_t cell = s->cellsize;
  if (ch->cx != cx || ch->ce != ce) {
    ch->cx = cx;
    ch->ce = ce;
    ch->lo = cx / cell > 0 ? cx / cell - 1 : 0;
    const int32_t hi = (ce - 1) / cell < s->ccm1 ? (ce - 1) / cell + 1 : s->ccm1;
    ch->nbins = hi - ch->lo + 1;
    ch->slotrow[0] = ch->slotrow[1] = ch->slotrow[2] = -1;
    const int16_t chans = s->numchans < kStride ? s->numchans : kStride;
    for (int16_t c = 0; c < chans; c++)
      ch->colour[c] = s->gray[static_cast<ptrdiff_t>(c) * s->maxindex];
    ch->seed[0] = 0;
  }
  ch->ybinnum = ybinnum;
  ch->firstrow = ybinnum > 0 ? ybinnum - 1 : ybinnum;
  ch->lastrow = s->rcm1 > ybinnum ? ybinnum + 1 : ybinnum;
  ch->fits = true;
  for (int32_t rb = ch->firstrow; rb <= ch->lastrow; rb++) {
    if (ch->slotrow[rb % 3] != rb) preparerow(s, d, rb, ch);
    ch->fits = ch->fits && ch->slotfits[rb % 3];
  }
}

/* One block: n pixels of row y from column x0, within the chunk, whose bins are b0 .. b1. */
template <typename V>
static inline __attribute__((always_inline)) void colourblock(const CellSeeds* s,
                                                              const CellDists* d, const Chunk* ch,
                                                              int32_t y, int32_t x0, int32_t n,
                                                              int32_t b0, int32_t b1,
                                                              uint8_t* pixel) {
  const int16_t cell = s->cellsize;
  const int32_t lo = b0 > ch->lo ? b0 - 1 : ch->lo;
  const int32_t hi = b1 + 1 < ch->lo + ch->nbins ? b1 + 1 : ch->lo + ch->nbins - 1;

  /* Loaded whole: set lane by lane, the vector goes through memory once per lane in
     WebAssembly, a quarter of the colouring's time there. */
  static const int16_t lanenumbers[kDistLanes] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                  8, 9, 10, 11, 12, 13, 14, 15};
  V iota;
  std::memcpy(&iota, lanenumbers, sizeof iota);
  V far[kBlockBins]; /* per bin column: kFar in the lanes that do not see it */
  for (int32_t cb = lo; cb <= hi; cb++) {
    const V in = (iota >= V{} + static_cast<int16_t>((cb - 1) * cell - x0)) &
                 (iota <= V{} + static_cast<int16_t>((cb + 2) * cell - 1 - x0));
    far[cb - lo] = ~in & kFar;
  }

  const int16_t shift = static_cast<int16_t>(cell << 6);
  V d1 = V{} + shift, d2 = d1, d3 = d1;
  V o1 = V{}, o2 = V{}, o3 = V{};
  const int32_t pixelat = x0 - y * d->rowlen; /* with at[j]: the entry of pixel (x0, y) */
  for (int32_t rb = ch->firstrow; rb <= ch->lastrow; rb++) {
    const int32_t first = 1 + (rb % 3 * ch->nbins + (lo - ch->lo)) * 2;
    for (int32_t j = first; j < first + (hi - lo + 1) * 2; j++) {
      V dist;
      std::memcpy(&dist, d->dist + (ch->at[j] + pixelat), sizeof dist);
      const V mask = far[(j - first) >> 1];
      dist = dist > mask ? dist : mask;
      const V ok = V{} + static_cast<int16_t>(j);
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

  /* Blend weights for every case: (32, 0) keeps the nearest colour, (0, 32) for the third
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
  if (chans == 1) {
    for (int32_t i = 0; i < n; i++) {
      const int gray =
          (ch->colour[o1[i] * kStride] * wa[i] + ch->colour[o2[i] * kStride] * wb[i]) >> 5;
      pixel[i] = static_cast<uint8_t>((ch->colour[o3[i] * kStride] * wd[i] + gray * wc[i]) >> 5);
    }
  } else if (chans <= 8) {
    uint8_t staged[kDistLanes * 8 + 8]; /* whole 8-byte pixels; only chans bytes of each go out */
    for (int32_t i = 0; i < n; i++) {
      bytes8 c1, c2, c3;
      std::memcpy(&c1, ch->colour + o1[i] * kStride, 8);
      std::memcpy(&c2, ch->colour + o2[i] * kStride, 8);
      std::memcpy(&c3, ch->colour + o3[i] * kStride, 8);
      const lanes8 mix = (__builtin_convertvector(c1, lanes8) * wa[i] +
                          __builtin_convertvector(c2, lanes8) * wb[i]) >>
                         5;
      const lanes8 out = (__builtin_convertvector(c3, lanes8) * wd[i] + mix * wc[i]) >> 5;
      const bytes8 b = __builtin_convertvector(out, bytes8);
      std::memcpy(staged + i * chans, &b, 8);
    }
    std::memcpy(pixel, staged, static_cast<size_t>(n) * chans);
  } else {
    const ptrdiff_t plane = s->maxindex; /* beyond the chunk's colours: from the table */
    for (int32_t i = 0; i < n; i++) {
      const int32_t k[3] = {ch->seed[o1[i]], ch->seed[o2[i]], ch->seed[o3[i]]};
      for (int16_t c = 0; c < chans; c++) {
        const ptrdiff_t at = c * plane;
        const int gray = (s->gray[at + k[0]] * wa[i] + s->gray[at + k[1]] * wb[i]) >> 5;
        pixel[c] = static_cast<uint8_t>((s->gray[at + k[2]] * wd[i] + gray * wc[i]) >> 5);
      }
      pixel += chans;
    }
  }
}

template <typename V>
static inline __attribute__((always_inline)) int colourrows(const CellSeeds* s, const CellTile* t,
                                                            RowHook beforerow, const CellDists* d) {
  constexpr int32_t W = sizeof(V) / sizeof(int16_t);
  const int16_t cell = s->cellsize;
  Chunk ch;
  ch.ybinnum = ch.cx = ch.ce = -1;
  for (int32_t row = t->sy; row < t->ey; row++) {
    uint8_t* line = t->out + static_cast<ptrdiff_t>(row - t->sy) * t->rowbytes;
    if (beforerow && beforerow(t->ex - t->sx)) return 1;
    const int32_t ybinnum = row / cell;
    for (int32_t cx = t->sx; cx < t->ex; cx += kChunk) {
      const int32_t ce = t->ex - cx < kChunk ? t->ex : cx + kChunk;
      uint8_t* pixel = line + static_cast<ptrdiff_t>(cx - t->sx) * s->numchans;
      if (ch.ybinnum != ybinnum || ch.cx != cx || ch.ce != ce)
        preparechunk(s, d, ybinnum, cx, ce, &ch);
      if (!ch.fits) {
        CellTile piece = {row, row + 1, cx, ce, pixel, t->rowbytes};
        colourtile(s, &piece, nullptr);
        continue;
      }
      int32_t b0 = cx / cell, r0 = cx - b0 * cell; /* bin and column in it, kept without division */
      for (int32_t x0 = cx; x0 < ce; x0 += W) {
        const int32_t n = ce - x0 < W ? ce - x0 : W;
        int32_t b1 = b0, r1 = r0 + n - 1;
        while (r1 >= cell) r1 -= cell, b1++;
        colourblock<V>(s, d, &ch, row, x0, n, b0, b1, pixel);
        pixel += static_cast<ptrdiff_t>(n) * s->numchans;
        r0 += W;
        while (r0 >= cell) r0 -= cell, b0++;
      }
    }
  }
  return 0;
}

/* 128-bit lanes: a wider vector would be split by the compiler into element-wise code. */
static int colourbaseline(const CellSeeds* s, const CellTile* t, RowHook beforerow,
                          const CellDists* d) {
  return colourrows<lanes8>(s, t, beforerow, d);
}

#if defined(__x86_64__) || defined(__i386__)
/* 256-bit lanes cost what 128-bit ones do: 16 lanes for every cell size. */
__attribute__((target("avx2"))) static int colourwide(const CellSeeds* s, const CellTile* t,
                                                      RowHook beforerow, const CellDists* d) {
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
#else
/* Elsewhere (WebAssembly with SIMD128 among them) the 128-bit lanes are the widest path. */
static int colourwide(const CellSeeds* s, const CellTile* t, RowHook beforerow,
                      const CellDists* d) {
  return colourbaseline(s, t, beforerow, d);
}

int16_t widestpath() {
  return kPathBaseline;
}
#endif

int colourtilepath(int16_t path, const CellSeeds* s, const CellTile* t, RowHook beforerow,
                   const CellDists* d) {
  /* Tiles off the grid (hand-made tables) and other cell sizes: the straightforward pass. */
  const bool fits = d != nullptr && d->dist != nullptr && d->cellsize == s->cellsize &&
                    s->cellsize >= kMinCellsize && s->cellsize <= kMaxCellsize && s->numchans > 0 &&
                    t->sx >= 0 && t->sy >= 0 && t->ex <= 32768 && t->ey <= 32768 &&
                    (t->ex <= t->sx || (t->ex - 1) / s->cellsize <= s->ccm1);
  if (!fits) return colourtile(s, t, beforerow);
  if (path == kPathWide && widestpath() == kPathWide) return colourwide(s, t, beforerow, d);
  return colourbaseline(s, t, beforerow, d);
}

int colourtilefast(const CellSeeds* s, const CellTile* t, RowHook beforerow, const CellDists* d) {
  return colourtilepath(widestpath(), s, t, beforerow, d);
}
