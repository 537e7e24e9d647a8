/* Cell grid of a run: the run state, and preparing, starting and finishing a run. */
#include <climits>

#include "engine/engine.h"

int16_t cellsize;
int16_t rows, cols;
uint32_t tilewidth, tileheight;
int32_t rowcells, colcells;
int16_t ccm1, rcm1;
int16_t cellsz;
int32_t disthresh;
int16_t gNumchans;
int32_t maxindex;
FARPTR x_table, y_table, gray_tab;
int16_t filled;
int16_t ybin;
uint32_t totalpixels, donepixels;
int16_t runcell;

int16_t readcellsize() {
  const TParameters* params = LockParams();
  return params ? params->cellsize : 0;
}

void endrequests() {
  gStuff->inRect = ShortRect{0, 0, 0, 0};
  gStuff->outRect = ShortRect{0, 0, 0, 0};
}

static bool cellsizeok() {
  return cellsize >= kMinCellsize && cellsize <= kMaxCellsize; /* also no division by zero */
}

static bool areaok() {
  return rows > 0 && cols > 0 && gStuff->planes > 0;
}

static void measurearea() {
  const ShortRect& f = gStuff->filterRect;
  rows = static_cast<int16_t>(f.bottom - f.top);
  cols = static_cast<int16_t>(f.right - f.left);
}

static void sizetiles() {
  tilewidth = kTileSide;
  if (static_cast<uint32_t>(static_cast<int32_t>(cols)) < tilewidth) tilewidth = cols;
  tileheight = kTileSide;
  if (static_cast<uint32_t>(static_cast<int32_t>(rows)) < tileheight) tileheight = rows;
}

static void freetables() {
  DisposPtr(x_table);
  DisposPtr(y_table);
  DisposPtr(gray_tab);
  x_table = y_table = gray_tab = 0; /* a later finish or start frees nothing twice */
  runcell = 0;
  freeband(); /* no run sees another's colours */
  endteam();  /* no thread of the module outlives its run */
}

void DoPrepare() {
  cellsize = readcellsize();
  measurearea();
  sizetiles();
  if (!cellsizeok() || !areaok()) {
    gStuff->bufferSpace = 0; /* such a run allocates nothing */
    return;
  }
  /* 64 bits: the largest area with 16 planes needs more than a signed 32-bit count holds */
  int64_t bins = int64_t{static_cast<int16_t>(rows / cellsize + 2)} *
                 static_cast<int16_t>(cols / cellsize + 2);
  int64_t need = (int64_t{gStuff->planes} + 4) * 2 * bins;
  gStuff->bufferSpace = need > INT32_MAX ? INT32_MAX : static_cast<int32_t>(need);
}

/* The first band at full width, one cell high, and the first output row. */
static void firstrequest() {
  FilterRecord* s = gStuff;
  s->inRect = s->filterRect;
  s->inRect.bottom = static_cast<int16_t>(s->inRect.top + (rows > cellsize ? cellsize : rows));
  s->outLoPlane = 0;
  s->inLoPlane = 0;
  s->outHiPlane = static_cast<int16_t>(s->planes - 1);
  s->inHiPlane = static_cast<int16_t>(s->planes - 1);
  gNumchans = s->planes;
  s->outRect = s->inRect;
  s->outRect.bottom = static_cast<int16_t>(s->outRect.top + 1);
}

/* Bins, the phase and progress counts, the jitter range and the least seed distance. */
static void derivegrid() {
  rowcells = static_cast<int16_t>(rows / cellsize) + 1;
  colcells = static_cast<int16_t>(cols / cellsize) + 1;
  ccm1 = static_cast<int16_t>(colcells - 1);
  rcm1 = static_cast<int16_t>(rows % cellsize == 0 ? rowcells - 2 : rowcells - 1);
  ybin = 0;
  filled = 0;
  totalpixels = static_cast<uint32_t>((rows + rowcells) * cols); /* at most 1431591230 */
  donepixels = 0;

  cellsz = cellsize;
  if (cellsize > 5) cellsz = static_cast<int16_t>(cellsize - 1);
  if (cellsize > 9) cellsz = static_cast<int16_t>(cellsize - 2);
  if (cellsize > 19) cellsz = static_cast<int16_t>(cellsize - 4);
  disthresh = 4;
  if (cellsize > 4) disthresh = 32;
  if (cellsize > 19) disthresh = 128;
}

/* The three seed tables; false, with memFullErr and nothing left allocated, when one fails. */
static bool alloctables() {
  int64_t numbytes = int64_t{colcells + 2} * (rowcells + 2) * 2;
  maxindex = (rowcells + 1) * colcells * 2;
  int64_t coordbytes = (numbytes + 1) * 2;
  int64_t graybytes = gNumchans * (numbytes + 1); /* beyond 32 bits with many planes */
  if (coordbytes > INT32_MAX || graybytes > INT32_MAX) {
    gResult = memFullErr; /* no such block can be asked for: ask for none */
    return false;
  }
  x_table = NewPtr(static_cast<int32_t>(coordbytes));
  if (x_table != 0) y_table = NewPtr(static_cast<int32_t>(coordbytes));
  if (y_table != 0) gray_tab = NewPtr(static_cast<int32_t>(graybytes));
  if (gray_tab == 0) {
    gResult = memFullErr;
    freetables();
    return false;
  }
  return true;
}

void DoStart() {
  freetables(); /* leftovers of a run the host ended without selector 5 */
  cellsize = readcellsize();
  measurearea();
  if (!cellsizeok()) {
    endrequests();
    gResult = filterBadParameters;
    return;
  }
  if (!areaok()) {
    endrequests(); /* nothing to filter: the run is over at once */
    return;
  }
  if (tilewidth == 0 || tilewidth > static_cast<uint32_t>(cols) || tileheight == 0 ||
      tileheight > static_cast<uint32_t>(rows))
    sizetiles(); /* selector 2 skipped or run on another area: tiles must fit this one */
  firstrequest();
  derivegrid();
  if (!alloctables()) return;
  preparedists(cellsize);
  runcell = cellsize;
}

void DoFinish() {
  freetables();
}

CellSeeds runseeds() {
  CellSeeds seeds;
  seeds.x = static_cast<const uint16_t*>(ResolveFarPtr(x_table));
  seeds.y = static_cast<const uint16_t*>(ResolveFarPtr(y_table));
  seeds.gray = static_cast<const uint8_t*>(ResolveFarPtr(gray_tab));
  seeds.cellsize = cellsize;
  seeds.colcells = colcells;
  seeds.ccm1 = ccm1;
  seeds.rcm1 = rcm1;
  seeds.numchans = gNumchans;
  seeds.maxindex = maxindex;
  return seeds;
}
