/* The walk of bands and tiles: what the host is asked for after each continue call. */
#include "engine/engine.h"

/* Edges move in 32 bits: a band or tile ending near 32767 would wrap a 16-bit edge negative,
   its comparison with filterRect would never come true and the run would never end. */

static void nextband() {
  FilterRecord* s = gStuff;
  const ShortRect& f = s->filterRect;
  ybin++;
  int32_t top = s->inRect.top + cellsize;
  int32_t bottom = s->inRect.bottom + cellsize;
  if (bottom > f.bottom) bottom = f.bottom;
  if (top < f.bottom) {
    s->inRect.top = static_cast<int16_t>(top);
    s->inRect.bottom = static_cast<int16_t>(bottom);
    return;
  }
  s->outRect = f; /* no band left: the top-left tile */
  s->outRect.bottom = static_cast<int16_t>(f.top + static_cast<int32_t>(tileheight));
  s->outRect.right = static_cast<int16_t>(f.left + static_cast<int32_t>(tilewidth));
  s->inRect = ShortRect{0, 0, 0, 0};
  filled = 1;
}

static void nexttile() {
  FilterRecord* s = gStuff;
  const ShortRect& f = s->filterRect;
  ShortRect& o = s->outRect;
  if (o.right == f.right) {
    if (o.bottom == f.bottom) {
      endrequests(); /* the run is complete */
      return;
    }
    o.left = f.left;
    o.right = static_cast<int16_t>(f.left + static_cast<int32_t>(tilewidth));
    int32_t top = o.top + static_cast<int32_t>(tileheight);
    int32_t bottom = o.bottom + static_cast<int32_t>(tileheight);
    if (bottom >= f.bottom) bottom = f.bottom;
    o.top = static_cast<int16_t>(top);
    o.bottom = static_cast<int16_t>(bottom);
    return;
  }
  int32_t left = o.left + static_cast<int32_t>(tilewidth);
  int32_t right = o.right + static_cast<int32_t>(tilewidth);
  if (right >= f.right) right = f.right;
  o.left = static_cast<int16_t>(left);
  o.right = static_cast<int16_t>(right);
}

void DoContinue() {
  int16_t cs = readcellsize();
  if (x_table == 0) {
    endrequests(); /* no run in progress: nothing to ask for */
    return;
  }
  if (cs != runcell) {
    endrequests(); /* the tables were built for another cell size: reading them would overrun */
    gResult = filterBadParameters;
    return;
  }
  cellsize = cs;
  const ShortRect& o = gStuff->outRect;
  if (filled == 1 && o.top == 0 && o.left == 0 && o.bottom == 0 && o.right == 0) {
    endrequests(); /* called again after the last tile: nothing is left to colour */
    return;
  }
  if (filled == 0) {
    if (scatterband()) return;
    nextband();
  } else {
    if (colourrequest()) return;
    nexttile();
  }
}
