/* Cell filter engine: the run state shared by the engine's files, and the colouring of a tile. */
#ifndef ENGINE_ENGINE_H
#define ENGINE_ENGINE_H

#include <cstdint>

#include "shell/shell.h"

/* Run state: set by selectors 2 and 3, carried across selector 4, ended by selector 5. */
extern int16_t cellsize;
extern int16_t rows, cols; /* of the filter rectangle */
extern uint32_t tilewidth, tileheight;
extern int32_t rowcells, colcells; /* bin rows and columns, one more than fit whole */
extern int16_t ccm1, rcm1;         /* the last bin column and the last bin row with pixels */
extern int16_t cellsz;             /* jitter range: seeds fall in a bin's first cellsz pixels */
extern int32_t disthresh;          /* least distance of a bin's two seeds, in sixteenths */
extern int16_t gNumchans;
extern int32_t maxindex;                  /* seeds per colour plane in gray_tab */
extern FARPTR x_table, y_table, gray_tab; /* seed x and y in sixteenths, colours channel-major */
extern int16_t filled;                    /* phase: 0 scattering, 1 colouring */
extern int16_t ybin;                      /* next band to scatter */
extern uint32_t totalpixels, donepixels;
extern int16_t runcell; /* the cellsize the tables were built for */

constexpr int32_t kTileSide = 128;

/* The cellsize in the parameter block, or 0 when there is no block. */
int16_t readcellsize();
/* Ends the run's requests: both rectangles empty. */
void endrequests();

/* Scattering: the seeds of band ybin from the host's band in inData. */
int scatterband(); /* nonzero when the host aborted */

/* What the colouring of a tile reads: the seed tables (native) and the grid. */
struct CellSeeds {
  const uint16_t* x;
  const uint16_t* y;
  const uint8_t* gray;
  int16_t cellsize;
  int32_t colcells;
  int16_t ccm1, rcm1;
  int16_t numchans;
  int32_t maxindex;
};

/* A tile: rows sy .. ey - 1 and columns sx .. ex - 1 of the area, written to out. */
struct CellTile {
  int32_t sy, ey, sx, ex;
  uint8_t* out;
  int32_t rowbytes;
};

/* Called before each row of a tile with the row's width; nonzero stops the tile there. */
typedef int (*RowHook)(int32_t numcols);

/* The straightforward colouring: every pixel of the tile from its three nearest seeds. Returns
   nonzero when the hook stopped it. */
int colourtile(const CellSeeds* seeds, const CellTile* tile, RowHook beforerow);

/* Distances by whole-pixel offset for one cellsize: entry (centre + dy) x rowlen + reach + dx is
   the distance of offset (dx, dy) in sixteenths, for -centre <= dy <= centre and -reach <= dx <
   rowlen - reach. */
struct CellDists {
  const uint16_t* dist;
  int16_t cellsize;
  int32_t reach, rowlen, centre, rows;
};

constexpr int32_t kDistLanes = 16; /* the widest row of pixels the fast colouring reads at once */

/* Entries of the distance table of a cellsize (0 outside 3 .. 300). */
int32_t distentries(int16_t cellsize);
/* Fills a table of distentries(cellsize) entries and describes it in d. */
void filldists(int16_t cellsize, uint16_t* table, CellDists* d);
/* Describes a table filled for cellsize. */
void describedists(int16_t cellsize, const uint16_t* table, CellDists* d);

/* The fast colouring: the very bytes of colourtile, a row of pixels at a time with distances
   from the table. The paths differ only in the processor instructions they use. */
enum { kPathBaseline = 0, kPathWide = 1 };
int colourtilefast(const CellSeeds* seeds, const CellTile* tile, RowHook beforerow,
                   const CellDists* dists);
int colourtilepath(int16_t path, const CellSeeds* seeds, const CellTile* tile, RowHook beforerow,
                   const CellDists* dists);
/* The widest path this processor runs. */
int16_t widestpath();

/* Threads. The engine colours a tile row on a few threads of its own: standard threads, the
   language library's, since the platform, like the system it stands in for, has none to offer
   and the module needs nothing of it for this. The helpers are started by the first band of a
   run and wait, blocked, between bands; they are joined when the run ends (selector 5, a new
   run's selector 3) or the module is freed. Each band's colouring is done before its call of
   the entry point returns. Only the calling thread calls the host and the platform and touches
   gStuff and gResult; the others read the seed and distance tables and write their own pieces
   of the band. With SHARD_ONE_THREAD the team is the calling thread alone. */
typedef void (*PieceProc)(int32_t piece, void* arg);
/* Threads worth starting for a job of `pieces` pieces and `pixels` pixels; 1: none but the
   caller. */
int16_t teamsize(int32_t pieces, int64_t pixels);
/* Runs proc on every piece once, on the calling thread and up to size - 1 others; returns when
   all are done. */
void runteam(int16_t size, int32_t pieces, PieceProc proc, void* arg);
/* Joins the helpers; the next job starts them again. */
void endteam();

/* Releases the band of coloured rows the tiles of a tile row are served from. */
void freeband();

/* The seeds of the current run, resolved to native tables. */
CellSeeds runseeds();
/* Fills the run's distance table (static, sized for the largest cellsize) for cellsize. */
void preparedists(int16_t cellsize);
/* The distance table of the current run. */
CellDists rundists();
/* Colours the tile the host delivered in outData; nonzero when the host aborted. */
int colourrequest();

#endif
