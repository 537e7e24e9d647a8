// The window tree inside USER: the windows with their z-order, focus and capture, their
// geometry on the screen and on their top-level surfaces, and their update regions.
#ifndef PLATFORM_WINDOW_MANAGER_H
#define PLATFORM_WINDOW_MANAGER_H

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/geometry.h"
#include "platform/user/window_class.h"
#include "platform/win16.h"

namespace win16 {

struct Window {
  HWND handle = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  bool modal_frame = false;
  Rect rect;  // a child's in its parent's client coordinates, a top-level window's on the screen
  HWND parent = 0, owner = 0;
  WORD id = 0;
  HINSTANCE instance = 0;
  std::string text;
  std::vector<std::pair<std::string, HANDLE>> props;
  std::vector<HWND> children;  // in creation order; children never overlap in our dialogs
  Region update;               // client coordinates
  bool erase_pending = false;
  bool destroying = false;
  std::unique_ptr<Surface> backing;  // top-level windows: frame and client, children included
  std::any extra;                    // what a standard control keeps
};

// The desktop's windows: the desktop window itself, made with the tree, and every other.
struct WindowTree {
  explicit WindowTree(Size screen);
  HWND allocate_handle();

  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> top_levels;  // bottom of the z-order first, the desktop window not included
  HWND desktop = 0;
  HWND focus = 0, capture = 0;
  HWND next_handle = 0x0100;
};

Window* FindWindow(HWND hwnd);
Window& DesktopWindow();
// Top-level windows, bottom of the z-order first (the desktop not included).
const std::vector<HWND>& TopLevelWindows();

bool IsShown(const Window& w);  // visible, and so are all its parents
Window& TopLevelOf(Window& w);
Point ScreenOrigin(const Window& w);  // of the window rectangle
Point ClientScreenOrigin(const Window& w);
Point ClientOriginOnBacking(Window& w);
Rect WindowRectOnBacking(Window& w);
// The innermost shown window under a screen point that takes the mouse; 0 over the desktop.
HWND WindowAt(Point screen);
bool IsDescendant(HWND ancestor, HWND hwnd);  // true also for hwnd == ancestor

void InvalidateWindow(Window& w, const Rect& client_rect, bool erase);
void ExposeTree(Window& w);  // after it became visible: frames drawn, everything invalid
// The first window, in tree order, that waits for WM_PAINT.
HWND NextWindowToPaint();
void SetWindowTextDirect(Window& w, std::string text);

// A text into a temporary global block for messages that carry a string far pointer.
class FarString {
 public:
  explicit FarString(std::string_view text, size_t capacity = 0);
  ~FarString();
  FarString(const FarString&) = delete;
  FarString& operator=(const FarString&) = delete;
  bool ok() const { return far_ != 0; }
  LPARAM lparam() const { return static_cast<LPARAM>(far_); }
  std::string text() const;

 private:
  HGLOBAL block_ = 0;
  FARPTR far_ = 0;
};

}  // namespace win16

#endif
