/* Host interface records: the packed wire layouts shared with the host, and the result codes. */
#ifndef SHELL_RECORDS_H
#define SHELL_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "platform/win16.h"

#pragma pack(push, 1)

struct ShortRect {
  int16_t top, left, bottom, right; /* bottom and right exclusive */
};
struct ShortPoint {
  int16_t v, h;
};
struct ColorTriple {
  uint16_t red, green, blue;
};
struct LongRect {
  int32_t top, left, bottom, right;
};

struct PlugInMonitor {
  int32_t gamma, redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY, ambient;
};

/* Far pointers and handles are 32-bit values (offset low, selector high), resolved through the
   platform's selector table. A handle is a far pointer to a far pointer (the master pointer). */
struct FilterRecord {
  int32_t serialNumber;
  FARPTR abortProc;    /* BYTE (*)(void) */
  FARPTR progressProc; /* void (*)(int32_t done, int32_t total) */
  FARPTR parameters;   /* handle of the TParameters block */
  ShortPoint imageSize;
  int16_t planes;
  ShortRect filterRect;
  ColorTriple background;
  ColorTriple foreground;
  int32_t maxSpace;
  int32_t bufferSpace;
  ShortRect inRect;
  int16_t inLoPlane;
  int16_t inHiPlane;
  ShortRect outRect;
  int16_t outLoPlane;
  int16_t outHiPlane;
  FARPTR inData;
  int32_t inRowBytes;
  FARPTR outData;
  int32_t outRowBytes;
  uint8_t isFloating;
  uint8_t haveMask;
  uint8_t autoMask;
  ShortRect maskRect;
  FARPTR maskData;
  int32_t maskRowBytes;
  uint8_t backColor[4];
  uint8_t foreColor[4];
  uint32_t hostSig;
  FARPTR hostProc;
  int16_t imageMode;
  int32_t imageHRes;
  int32_t imageVRes;
  ShortPoint floatCoord;
  ShortPoint wholeSize;
  PlugInMonitor monitor;
  FARPTR platformData;
  FARPTR bufferProcs;
  FARPTR resourceProcs;
  FARPTR processEvent;
  FARPTR displayPixels;
  FARPTR handleProcs;
  uint8_t reserved[232];
};

struct BufferProcs {
  int16_t bufferProcsVersion;
  int16_t numBufferProcs;
  FARPTR allocateProc, lockProc, unlockProc, freeProc, spaceProc;
};
struct ResourceProcs {
  int16_t resourceProcsVersion;
  int16_t numResourceProcs;
  FARPTR countProc, getProc, deleteProc, addProc;
};
struct HandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  FARPTR newProc, disposeProc, getSizeProc, setSizeProc;
};

struct PlatformData {
  uint16_t hwnd; /* the host's main window */
};

struct AboutRecord {
  FARPTR platform; /* far pointer to PlatformData */
  uint8_t reserved[252];
};

struct TParameters {
  int16_t cellsize; /* the side of the grid's squares, in pixels */
};

#pragma pack(pop)

static_assert(sizeof(ShortRect) == 8 && sizeof(ShortPoint) == 4);
/* The host's edge order, and v before h. */
static_assert(offsetof(ShortRect, top) == 0 && offsetof(ShortRect, left) == 2 &&
              offsetof(ShortRect, bottom) == 4 && offsetof(ShortRect, right) == 6);
static_assert(offsetof(ShortPoint, v) == 0 && offsetof(ShortPoint, h) == 2);
static_assert(offsetof(ColorTriple, green) == 2 && offsetof(LongRect, left) == 4 &&
              offsetof(LongRect, bottom) == 8);
static_assert(sizeof(ColorTriple) == 6 && sizeof(LongRect) == 16);
static_assert(sizeof(PlugInMonitor) == 40);
static_assert(sizeof(FilterRecord) == 439);
static_assert(offsetof(FilterRecord, abortProc) == 4 && offsetof(FilterRecord, progressProc) == 8);
static_assert(offsetof(FilterRecord, parameters) == 12 && offsetof(FilterRecord, planes) == 20);
static_assert(offsetof(FilterRecord, filterRect) == 22 && offsetof(FilterRecord, maxSpace) == 42);
static_assert(offsetof(FilterRecord, bufferSpace) == 46 && offsetof(FilterRecord, inRect) == 50);
static_assert(offsetof(FilterRecord, inLoPlane) == 58 && offsetof(FilterRecord, inHiPlane) == 60);
static_assert(offsetof(FilterRecord, outRect) == 62 && offsetof(FilterRecord, outLoPlane) == 70);
static_assert(offsetof(FilterRecord, outHiPlane) == 72);
static_assert(offsetof(FilterRecord, inData) == 74 && offsetof(FilterRecord, inRowBytes) == 78);
static_assert(offsetof(FilterRecord, outData) == 82 && offsetof(FilterRecord, outRowBytes) == 86);
static_assert(offsetof(FilterRecord, isFloating) == 90 && offsetof(FilterRecord, maskRect) == 93);
static_assert(offsetof(FilterRecord, maskData) == 101 && offsetof(FilterRecord, hostSig) == 117);
static_assert(offsetof(FilterRecord, hostProc) == 121 && offsetof(FilterRecord, imageMode) == 125);
static_assert(offsetof(FilterRecord, floatCoord) == 135 &&
              offsetof(FilterRecord, wholeSize) == 139);
static_assert(offsetof(FilterRecord, monitor) == 143 &&
              offsetof(FilterRecord, platformData) == 183);
static_assert(offsetof(FilterRecord, bufferProcs) == 187 &&
              offsetof(FilterRecord, handleProcs) == 203);
static_assert(offsetof(FilterRecord, reserved) == 207);
static_assert(sizeof(BufferProcs) == 24 && sizeof(ResourceProcs) == 20 &&
              sizeof(HandleProcs) == 20);
static_assert(sizeof(PlatformData) == 2 && sizeof(AboutRecord) == 256 && sizeof(TParameters) == 2);

/* The block the module creates when the host has no parameter block: master pointer, then data. */
constexpr int32_t kParamBlockSize = 6;
constexpr int32_t kParamMasterOffset = 0;
constexpr int32_t kParamCellsizeOffset = 4;

/* The cell size the filter accepts, and the one a new parameter block gets. */
constexpr int16_t kMinCellsize = 3; /* the seed redraw rule needs a jitter range of 2 or more */
constexpr int16_t kMaxCellsize = 300;
constexpr int16_t kDefCellsize = 10;

/* Result codes. */
constexpr int16_t noErr = 0;
constexpr int16_t userCanceledErr = 1;
constexpr int16_t memFullErr = -108;
constexpr int16_t filterBadParameters = -30100; /* unknown selector */

/* Selectors. */
constexpr int16_t filterSelectorAbout = 0;
constexpr int16_t filterSelectorParameters = 1;
constexpr int16_t filterSelectorPrepare = 2;
constexpr int16_t filterSelectorStart = 3;
constexpr int16_t filterSelectorContinue = 4;
constexpr int16_t filterSelectorFinish = 5;

#endif
