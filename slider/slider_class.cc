/* Slider record, class registration, setters and the window procedure. */
#include <cstring>

#include "slider/slider.h"

// Keeps one record per slider window in a movable global block whose handle hangs on the window as
// a property. WM_CREATE allocates the record and installs the default painters, WM_DESTROY frees
// it, and the messages between lock it, read or change it and unlock it. The setters do not
// repaint, so a visible change waits for the next WM_PAINT.
int16_t eraseOff;

static const char szSliderClass[] = "Slider";
static const char szSliderProp[] = "SLDATA";

/* One far pointer per default painter for the module's life: a thunk per window would leak. */
static FARPTR lpfnDefPaintBack, lpfnDefPlotThumb;

// If MakeProcInstance returns 0 the cache stays empty and the next window tries again.
static FARPTR DefaultPainter(FARPTR* cache, SLIDERPROC proc) {
  if (*cache == 0) *cache = MakeProcInstance(reinterpret_cast<NATIVEPROC>(proc), hDllInstance);
  return *cache;
}

BOOL RegisterSlider(HINSTANCE inst) {
  WNDCLASS wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = 0;
  wc.lpfnWndProc = SliderWndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  // Windows expects a system colour index plus one here, so that 0 can mean no brush.
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = szSliderClass;
  return RegisterClass(&wc) != 0;
}

BOOL UnRegisterSlider(HINSTANCE inst) {
  return UnregisterClass(szSliderClass, inst);
}

// The property is set last, so a window has either a complete record or none; each failure frees
// the block. Zeroed memory leaves the flags, data1 and both painters at 0.
BOOL AllocSlider(HWND hWnd) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SLIDERDATA));
  if (h == 0) return 0;
  SLIDERDATA* sd = static_cast<SLIDERDATA*>(ResolveFarPtr(GlobalLock(h)));
  if (sd == nullptr) {
    GlobalFree(h);
    return 0;
  }
  sd->hwnd = hWnd;
  sd->isvert = (GetWindowLong(hWnd, GWL_STYLE) & SLS_VERTICAL) ? 1 : 0;
  sd->lo = 0;
  sd->hi = 20;
  sd->pixpos = 7; /* half the default thumb length: the pixel of lo */
  sd->logpos = 0;
  sd->offset = 1;
  // The side along the axis is 14 in both directions, which is why pixpos starts at 7 either way.
  sd->thumbsz = sd->isvert ? MAKELONG(7, 14) : MAKELONG(14, 7);
  GlobalUnlock(h);
  if (!SetProp(hWnd, szSliderProp, h)) {
    GlobalFree(h);
    return 0;
  }
  return 1;
}

// The default painters' far pointers are not released here, because all sliders share them.
void FreeSlider(HWND hWnd) {
  HGLOBAL h = GetProp(hWnd, szSliderProp);
  if (h == 0) return; /* creation failed: nothing was allocated */
  GlobalUnlock(h);
  GlobalFree(h);
  SetProp(hWnd, szSliderProp, 0);
  RemoveProp(hWnd, szSliderProp);
}

// Each call adds a lock that needs its own UnlockSliderData; the pointer may be used only until
// then.
FARPTR LockSliderData(HWND hWnd) {
  return GlobalLock(GetProp(hWnd, szSliderProp));
}

void UnlockSliderData(HWND hWnd) {
  GlobalUnlock(GetProp(hWnd, szSliderProp));
}

SLIDERDATA* LockSlider(HWND hWnd) {
  return static_cast<SLIDERDATA*>(ResolveFarPtr(LockSliderData(hWnd)));
}

// A nonzero back selects the background painter; a proc of 0 turns that painter off.
void SetSliderProc(HWND hWnd, FARPTR proc, BOOL back) {
  SLIDERDATA* sd = LockSlider(hWnd);
  if (back)
    sd->backgrnd = proc;
  else
    sd->plotthumb = proc;
  UnlockSliderData(hWnd);
}

// Mode 0 replaces all flags, 1 sets the given bits, -1 clears them, and any other mode changes
// nothing.
void SetSliderFlags(HWND hWnd, int16_t mode, uint32_t flag) {
  SLIDERDATA* sd = LockSlider(hWnd);
  switch (mode) {
    case 0:
      sd->flags = flag;
      break;
    case 1:
      sd->flags |= flag;
      break;
    case -1:
      sd->flags &= ~flag;
      break;
    default:
      break;
  }
  UnlockSliderData(hWnd);
}

void SetSliderData(HWND hWnd, uint32_t data) {
  SLIDERDATA* sd = LockSlider(hWnd);
  sd->data1 = data;
  UnlockSliderData(hWnd);
}

// pixpos is not recomputed, though pixel positions count from half the thumb, so set the position
// again afterwards.
void SetSliderThumbSize(HWND hWnd, int16_t wid, int16_t hgt) {
  SLIDERDATA* sd = LockSlider(hWnd);
  sd->thumbsz = static_cast<uint32_t>(MAKELONG(wid, hgt));
  UnlockSliderData(hWnd);
}

void SetSliderThumbOff(HWND hWnd, int16_t off) {
  SLIDERDATA* sd = LockSlider(hWnd);
  // -1 puts the thumb at the bottom edge: a client height of 30 and a thumb height of 7 give 22,
  // and the thumb rectangle then ends at 30. The result uses the current thumb size, so set that
  // first.
  if (off == -1) {
    RECT rct;
    GetClientRect(hWnd, &rct);
    sd->offset =
        static_cast<int16_t>(rct.bottom - rct.top - static_cast<int16_t>(HIWORD(sd->thumbsz)) - 1);
  } else {
    sd->offset = off;
  }
  UnlockSliderData(hWnd);
}

// The position is neither clamped nor moved to the new range; SetCurrPos does that when called
// next.
void SetSliderRange(HWND hWnd, int16_t min, int16_t max) {
  SLIDERDATA* sd = LockSlider(hWnd);
  sd->lo = min;
  sd->hi = max;
  UnlockSliderData(hWnd);
}

int32_t GetRange(HWND hWnd) {
  SLIDERDATA* sd = LockSlider(hWnd);
  // lo is the low word and hi the high one, so 3 to 300 gives 300 * 65536 + 3 = 19660803.
  int32_t range = MAKELONG(sd->lo, sd->hi);
  UnlockSliderData(hWnd);
  return range;
}

void HandleUMSlider(HWND hWnd, UINT mess, WPARAM wParam, LPARAM lParam) {
  switch (mess) {
    case UM_SETSLIDERPROC:
      // wParam 0 means the background painter, any other value the thumb painter.
      SetSliderProc(hWnd, static_cast<FARPTR>(lParam), wParam == 0);
      break;
    case UM_SETSLIDERDATA:
      SetSliderData(hWnd, static_cast<uint32_t>(lParam));
      break;
    case UM_SETTHUMBSIZE:
      SetSliderThumbSize(hWnd, static_cast<int16_t>(LOWORD(lParam)),
                         static_cast<int16_t>(HIWORD(lParam)));
      break;
    case UM_SETTHUMBOFF:
      SetSliderThumbOff(hWnd, static_cast<int16_t>(wParam));
      break;
    case UM_SETCURRPOS:
      SetCurrPos(hWnd, static_cast<int16_t>(wParam));
      break;
    case UM_SETSLIDERRANGE:
      SetSliderRange(hWnd, static_cast<int16_t>(LOWORD(lParam)),
                     static_cast<int16_t>(HIWORD(lParam)));
      break;
    default:
      break;
  }
}

// The two queries return their answer directly; cases that break go on to DefWindowProc, whose
// result the sender gets.
LRESULT SliderWndProc(HWND hWnd, UINT mess, WPARAM wParam, LPARAM lParam) {
  switch (mess) {
    case WM_CREATE:
      if (!AllocSlider(hWnd)) return -1; /* no record, no window */
      SetSliderProc(hWnd, DefaultPainter(&lpfnDefPaintBack, DefPaintBack), 1);
      SetSliderProc(hWnd, DefaultPainter(&lpfnDefPlotThumb, DefPlotThumb), 0);
      break;
    case WM_DESTROY:
      FreeSlider(hWnd);
      break;
    case WM_PAINT:
      BufferedDraw(hWnd, 1);
      break;
    case WM_ERASEBKGND:
      // Skipping the erase avoids flicker, and BufferedDraw fills the whole client area itself.
      if (eraseOff) return 0;
      break;
    case WM_LBUTTONDOWN:
      // Returns only once the button is released, as DragThumb polls the mouse in its own loop.
      DragThumb(hWnd);
      break;
    case UM_GETCURRPOS:
      return GetCurrPos(hWnd, wParam);
    case UM_GETRANGE:
      return GetRange(hWnd);
    default:
      HandleUMSlider(hWnd, mess, wParam, lParam);
      break;
  }
  return DefWindowProc(hWnd, mess, wParam, lParam);
}

SHARD_EXPORT int32_t SLIDERWNDPROC(uint16_t hWnd, uint16_t msg, uint16_t wParam, int32_t lParam) {
  return SliderWndProc(hWnd, msg, wParam, lParam);
}
