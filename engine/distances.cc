/* Distance table: the seed distance of every whole-pixel offset one cellsize can produce. */
#include <cstring>

#include "engine/engine.h"

/* Pixels and seeds lie on whole pixels, so each distance is the truncated root of
   256 x (dx^2 + dy^2) for whole-pixel offsets dx, dy: the table holds exactly what ShortHypot
   gives for the offsets times 16. A pixel and a seed tested for it are at most two bins less a
   pixel apart; the columns reach further by a row of lanes, read from one offset on. */
static int32_t reachof(int16_t cell) {
  return 2 * cell + kDistLanes;
}

int32_t distentries(int16_t cell) {
  if (cell < kMinCellsize || cell > kMaxCellsize) return 0;
  return (4 * cell + 1) * (2 * reachof(cell) + kDistLanes);
}

void describedists(int16_t cell, const uint16_t* table, CellDists* d) {
  d->dist = table;
  d->cellsize = cell;
  d->reach = reachof(cell);
  d->rowlen = 2 * d->reach + kDistLanes;
  d->centre = 2 * cell;
  d->rows = 2 * d->centre + 1;
}

void filldists(int16_t cell, uint16_t* table, CellDists* d) {
  describedists(cell, table, d);
  for (int32_t ady = 0; ady <= d->centre; ady++) {
    uint16_t* row = table + (d->centre + ady) * d->rowlen + d->reach; /* column of offset 0 */
    uint32_t root = static_cast<uint32_t>(16 * ady);                  /* exact at dx = 0 */
    for (int32_t dx = 0; dx < d->rowlen - d->reach; dx++) {
      const uint32_t n = 256 * static_cast<uint32_t>(ady * ady + dx * dx); /* below 2^29 */
      while ((root + 1) * (root + 1) <= n) root++; /* the root only grows along the row */
      row[dx] = static_cast<uint16_t>(root);
      if (dx <= d->reach) row[-dx] = static_cast<uint16_t>(root);
    }
    std::memcpy(table + (d->centre - ady) * d->rowlen, row - d->reach,
                sizeof(uint16_t) * d->rowlen);
  }
}

/* Sized for the largest cellsize; a run touches only the part its own cellsize needs. */
static uint16_t
    dist_tab[(4 * kMaxCellsize + 1) * (2 * (2 * kMaxCellsize + kDistLanes) + kDistLanes)];
static CellDists rundist;

void preparedists(int16_t cell) {
  if (distentries(cell) > static_cast<int32_t>(sizeof dist_tab / sizeof dist_tab[0])) return;
  if (rundist.cellsize == cell) return; /* still filled for it */
  filldists(cell, dist_tab, &rundist);
}

CellDists rundists() {
  return rundist;
}
