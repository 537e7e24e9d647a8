/* Seed scattering: two jittered seeds in every bin of a band, kept apart, with their colours. */
#include <cstddef>

#include "engine/engine.h"
#include "wsrc/fixm386/fixm386.h"

struct Band {
  uint16_t* x;
  uint16_t* y;
  uint8_t* gray;
  const uint8_t* in; /* the host's band, its row 0 at row y of the area */
  int32_t rowbytes;
  int16_t y0;
};

/* Jitters a seed into the first cellsz columns and rows of the bin at (x, y), pulled inside the
   area. The sums are 32-bit: the last bin of an area 32767 wide reaches past 16 bits. */
static void draw(int16_t x, int16_t y, int16_t* xcoord, int16_t* ycoord) {
  int32_t xc = x + Random() % cellsz; /* x first: two numbers per draw, in this order */
  int32_t yc = y + Random() % cellsz;
  if (xc > cols - 1) xc = cols - 1;
  if (yc > rows - 1) yc = rows - 1;
  *xcoord = static_cast<int16_t>(xc);
  *ycoord = static_cast<int16_t>(yc);
}

static void place(const Band* b, int32_t index, int16_t xcoord, int16_t ycoord) {
  b->x[index] = static_cast<uint16_t>(xcoord << 4);
  b->y[index] = static_cast<uint16_t>(ycoord << 4);
}

static void sample(const Band* b, int32_t index, int16_t xcoord, int16_t ycoord) {
  const uint8_t* pixel = b->in + static_cast<ptrdiff_t>(ycoord - b->y0) * b->rowbytes +
                         static_cast<ptrdiff_t>(xcoord) * gNumchans;
  for (int16_t c = 0; c < gNumchans; c++)
    b->gray[static_cast<ptrdiff_t>(c) * maxindex + index] = pixel[c];
}

int scatterband() {
  Band b;
  b.x = static_cast<uint16_t*>(ResolveFarPtr(x_table));
  b.y = static_cast<uint16_t*>(ResolveFarPtr(y_table));
  b.gray = static_cast<uint8_t*>(ResolveFarPtr(gray_tab));
  b.in = static_cast<const uint8_t*>(ResolveFarPtr(gStuff->inData));
  b.rowbytes = gStuff->inRowBytes;

  donepixels += static_cast<uint32_t>(cols);
  UpdateProgress(static_cast<int32_t>(donepixels), static_cast<int32_t>(totalpixels));
  if (TestAbort()) {
    gResult = userCanceledErr;
    return 1;
  }
  int16_t y = static_cast<int16_t>(ybin * cellsize);
  b.y0 = y;
  for (int32_t xbin = 0; xbin < colcells; xbin++) {
    int16_t x = static_cast<int16_t>(xbin * cellsize);
    int16_t xcoord, ycoord;
    draw(x, y, &xcoord, &ycoord);
    int32_t index = 2 * (ybin * colcells + xbin);
    place(&b, index, xcoord, ycoord);
    sample(&b, index, xcoord, ycoord);
    index++;
    int16_t smalldist;
    do {
      if (TestAbort()) {
        gResult = userCanceledErr;
        return 1;
      }
      draw(x, y, &xcoord, &ycoord);
      place(&b, index, xcoord, ycoord);
      /* seeds of one bin are never 300 pixels apart: the 16-bit differences stay exact */
      int16_t dx = static_cast<int16_t>(b.x[index] - b.x[index - 1]);
      int16_t dy = static_cast<int16_t>(b.y[index] - b.y[index - 1]);
      smalldist = static_cast<int16_t>(ShortHypot(dx, dy));
      sample(&b, index, xcoord, ycoord);
    } while (smalldist < disthresh && ybin < rowcells - 1); /* off in a partial last band */
  }
  return 0;
}
