/* Window centring: places a dialog over its owner, pulled back at the screen's right and bottom. */
#include "dialogs/dialogs.h"

/* Start of the window along one axis: free space shared by div, then kept on the screen. */
static int16_t Place(int16_t refStart, int16_t refSize, int16_t size, int16_t div, int16_t screen) {
  int16_t free = static_cast<int16_t>(refSize - size);
  if (free < 0) free = 0;
  int16_t pos = static_cast<int16_t>(refStart + free / div);
  if (pos + size > screen) {
    pos = static_cast<int16_t>(screen - size);
    if (pos < 0) pos = 0;
  }
  return pos;
}

void CenterWindow(HWND hChild, UINT wHow) {
  HWND parent = GetParent(hChild);
  if (parent == 0) parent = GetDesktopWindow();

  RECT r;
  if (wHow & CW_WINDOWRECT) {
    GetWindowRect(parent, &r);
  } else {
    GetClientRect(parent, &r);
    POINT tl = {r.left, r.top}, br = {r.right, r.bottom};
    ClientToScreen(parent, &tl);
    ClientToScreen(parent, &br);
    r.left = tl.x;
    r.top = tl.y;
    r.right = br.x;
    r.bottom = br.y;
  }

  RECT c;
  GetWindowRect(hChild, &c);
  int16_t width = static_cast<int16_t>(c.right - c.left);
  int16_t height = static_cast<int16_t>(c.bottom - c.top);

  int16_t x = c.left, y = c.top;
  if (wHow & CW_HORZ)
    x = Place(r.left, static_cast<int16_t>(r.right - r.left), width, 2,
              GetSystemMetrics(SM_CXSCREEN));
  if (wHow & CW_VERT)
    y = Place(r.top, static_cast<int16_t>(r.bottom - r.top), height, (wHow & CW_THIRD) ? 3 : 2,
              GetSystemMetrics(SM_CYSCREEN));

  SetWindowPos(hChild, 0, x, y, width, height, SWP_NOZORDER);
}
