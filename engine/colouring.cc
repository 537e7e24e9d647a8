/* Pixel colouring: each pixel of a tile from its three nearest seeds, softened at cell borders. */
#include <climits>
#include <cstddef>
#include <cstring>

#include "engine/engine.h"
#include "wsrc/fixm386/fixm386.h"
#include "wsrc/fixm386/model.h"

struct Nearest {
  int16_t smalldist, smalldist2, smalldist3;
  int32_t closepoint, closepoint2, closepoint3;
};

/* Positions wrap from 4096 pixels on; a seed tested for a pixel is never 2048 pixels away, so
   the 16-bit differences stay exact. */
static void checkpoint(const CellSeeds* s, Nearest* n, int32_t k, int16_t px, int16_t py) {
  int16_t dx = static_cast<int16_t>(s->x[k] - static_cast<uint16_t>(px));
  int16_t dy = static_cast<int16_t>(s->y[k] - static_cast<uint16_t>(py));
  int16_t dist = static_cast<int16_t>(ShortHypot(dx, dy));
  if (dist < n->smalldist) { /* strict: the seed tested first keeps a tie */
    n->smalldist3 = n->smalldist2;
    n->closepoint3 = n->closepoint2;
    n->smalldist2 = n->smalldist;
    n->closepoint2 = n->closepoint;
    n->smalldist = dist;
    n->closepoint = k;
  } else if (dist < n->smalldist2) {
    n->smalldist3 = n->smalldist2;
    n->closepoint3 = n->closepoint2;
    n->smalldist2 = dist;
    n->closepoint2 = k;
  } else if (dist < n->smalldist3) {
    n->smalldist3 = dist;
    n->closepoint3 = k;
  }
}

/* One bin row from the bin left of the pixel's column: left, middle, right, two seeds each. */
static void dorow(const CellSeeds* s, Nearest* n, int32_t index, int16_t x, int32_t xbin,
                  int16_t px, int16_t py) {
  if (x >= s->cellsize) {
    checkpoint(s, n, index, px, py);
    checkpoint(s, n, index + 1, px, py);
  }
  checkpoint(s, n, index + 2, px, py);
  checkpoint(s, n, index + 3, px, py);
  if (xbin != s->ccm1) {
    checkpoint(s, n, index + 4, px, py);
    checkpoint(s, n, index + 5, px, py);
  }
}

static int G(const CellSeeds* s, int32_t k, int16_t c) {
  return s->gray[static_cast<ptrdiff_t>(c) * s->maxindex + k];
}

static void blend(const CellSeeds* s, const Nearest* n, uint8_t* pixel) {
  int16_t aadist = static_cast<int16_t>(n->smalldist2 - n->smalldist);
  if (aadist >= 16) {
    for (int16_t c = 0; c < s->numchans; c++)
      pixel[c] = static_cast<uint8_t>(G(s, n->closepoint, c));
    return;
  }
  int16_t aadist2 = static_cast<int16_t>(16 - aadist);
  aadist = static_cast<int16_t>(aadist + 16); /* the weights sum to 32 */
  int16_t aadist3 = static_cast<int16_t>(n->smalldist3 - n->smalldist);
  bool third = aadist3 < 16;
  int16_t aadist4 = static_cast<int16_t>(16 - aadist3);
  aadist3 = static_cast<int16_t>(aadist3 + 16);
  /* channel by channel, so any number of planes is served without a fixed accumulator */
  for (int16_t c = 0; c < s->numchans; c++) {
    int gray = (G(s, n->closepoint, c) * aadist + G(s, n->closepoint2, c) * aadist2) >> 5;
    if (third) gray = (G(s, n->closepoint3, c) * aadist4 + gray * aadist3) >> 5;
    pixel[c] = static_cast<uint8_t>(gray);
  }
}

int colourtile(const CellSeeds* s, const CellTile* t, RowHook beforerow) {
  const int16_t shift = static_cast<int16_t>(s->cellsize << 6); /* beyond any 3 x 3 distance */
  for (int32_t row = t->sy; row < t->ey; row++) {
    uint8_t* pixel = t->out + static_cast<ptrdiff_t>(row - t->sy) * t->rowbytes;
    if (beforerow && beforerow(t->ex - t->sx)) return 1;
    const int16_t y = static_cast<int16_t>(row);
    const int32_t ybinnum = y / s->cellsize;
    const int32_t ybinfirst = ybinnum * s->colcells;
    const int16_t py = static_cast<int16_t>(y << 4);
    for (int32_t col = t->sx; col < t->ex; col++) {
      const int16_t x = static_cast<int16_t>(col);
      const int16_t px = static_cast<int16_t>(x << 4);
      const int32_t xbin = x / s->cellsize;
      const int32_t bin_num = ybinfirst + xbin;
      Nearest n = {shift, shift, shift, 0, 0, 0};
      if (y >= s->cellsize) dorow(s, &n, (bin_num - s->colcells - 1) * 2, x, xbin, px, py);
      dorow(s, &n, (bin_num - 1) * 2, x, xbin, px, py);
      if (s->rcm1 > ybinnum) dorow(s, &n, (bin_num + s->colcells - 1) * 2, x, xbin, px, py);
      blend(s, &n, pixel);
      pixel += s->numchans;
    }
  }
  return 0;
}

/* Progress and the abort test before each row of the requested tile. */
static int beforerow(int32_t numcols) {
  donepixels += static_cast<uint32_t>(numcols);
  UpdateProgress(static_cast<int32_t>(donepixels), static_cast<int32_t>(totalpixels));
  if (TestAbort()) {
    gResult = userCanceledErr;
    return 1;
  }
  return 0;
}

/* The band: the rows of a tile row across the whole area, coloured at once by the team when
   its first tile is asked for, and handed out row by row to that tile and the ones beside it.
   Progress and the abort test stay before each row of each tile, on the calling thread. */
constexpr int32_t kPieceCols = 128, kPieceRows = 16;

static FARPTR bandbuf;                        /* 0: none allocated */
static int32_t bandcap, bandstride;           /* rows it holds, bytes from row to row */
static int32_t bandtop = -1, bandbottom = -1; /* area rows coloured in it; -1: none */

void freeband() {
  DisposPtr(bandbuf);
  bandbuf = 0;
  bandcap = bandstride = 0;
  bandtop = bandbottom = -1;
}

struct BandJob {
  CellSeeds seeds;
  CellDists dists;
  int16_t path;
  uint8_t* band;
  int32_t top, bottom, colpieces;
};

static void colourpiece(int32_t piece, void* arg) {
  const BandJob* job = static_cast<const BandJob*>(arg);
  const int32_t sx = piece % job->colpieces * kPieceCols;
  const int32_t sy = job->top + piece / job->colpieces * kPieceRows;
  CellTile t;
  t.sy = sy;
  t.ey = sy + kPieceRows < job->bottom ? sy + kPieceRows : job->bottom;
  t.sx = sx;
  t.ex = sx + kPieceCols < cols ? sx + kPieceCols : cols;
  t.out = job->band + static_cast<ptrdiff_t>(sy - job->top) * bandstride +
          static_cast<ptrdiff_t>(sx) * job->seeds.numchans;
  t.rowbytes = bandstride;
  colourtilepath(job->path, &job->seeds, &t, nullptr, &job->dists);
}

/* The band's memory for rows of this many; false when it cannot be had. */
static bool holdband(int32_t rowsneeded) {
  const int64_t stride = int64_t{cols} * gNumchans;
  if (bandbuf != 0 && rowsneeded <= bandcap && stride == bandstride) return true;
  freeband();
  const int64_t bytes = stride * static_cast<int64_t>(tileheight);
  if (rowsneeded > static_cast<int64_t>(tileheight) || bytes > INT32_MAX) return false;
  bandbuf = NewPtr(static_cast<int32_t>(bytes));
  if (bandbuf == 0) return false;
  bandcap = static_cast<int32_t>(tileheight);
  bandstride = static_cast<int32_t>(stride);
  return true;
}

int colourrequest() {
  const FilterRecord* s = gStuff;
  CellTile tile;
  tile.sy = s->outRect.top - s->filterRect.top;
  tile.ey = tile.sy + (s->outRect.bottom - s->outRect.top);
  tile.sx = s->outRect.left - s->filterRect.left;
  tile.ex = tile.sx + (s->outRect.right - s->outRect.left);
  tile.out = static_cast<uint8_t*>(ResolveFarPtr(s->outData));
  tile.rowbytes = s->outRowBytes;
  BandJob job;
  job.seeds = runseeds();
  job.dists = rundists();

  /* A tile off the area, or a tile row too small to share, is coloured where it is. */
  const bool onarea = tile.sx >= 0 && tile.sx < tile.ex && tile.ex <= cols && tile.sy >= 0 &&
                      tile.sy < tile.ey && tile.ey <= rows;
  job.colpieces = (cols + kPieceCols - 1) / kPieceCols;
  const int32_t pieces = job.colpieces * ((tile.ey - tile.sy + kPieceRows - 1) / kPieceRows);
  const int16_t team =
      onarea ? teamsize(pieces, int64_t{tile.ey - tile.sy} * cols) : static_cast<int16_t>(1);
  if (team < 2 || !holdband(tile.ey - tile.sy))
    return colourtilefast(&job.seeds, &tile, beforerow, &job.dists);

  /* Asked here, so that the team does not race to find them: the processor's paths, and the
     fixed-point library's model, which asks the platform. */
  job.path = widestpath();
  (void)FXM_Wide();
  job.band = static_cast<uint8_t*>(ResolveFarPtr(bandbuf));
  job.top = tile.sy;
  job.bottom = tile.ey;
  const size_t width = static_cast<size_t>(tile.ex - tile.sx) * gNumchans;
  for (int32_t row = tile.sy; row < tile.ey; row++) {
    if (beforerow(tile.ex - tile.sx)) return 1;
    if (bandtop != tile.sy || bandbottom != tile.ey) {
      bandtop = bandbottom = -1; /* not whole until the team is done */
      runteam(team, pieces, colourpiece, &job);
      bandtop = tile.sy;
      bandbottom = tile.ey;
    }
    std::memcpy(tile.out + static_cast<ptrdiff_t>(row - tile.sy) * tile.rowbytes,
                job.band + static_cast<ptrdiff_t>(row - tile.sy) * bandstride +
                    static_cast<ptrdiff_t>(tile.sx) * gNumchans,
                width);
  }
  return 0;
}
