// The window manager inside the platform: classes, the window tree with its z-order, focus,
// capture and the update regions, as the USER calls and the standard controls share them.
#ifndef PLATFORM_WINDOW_MANAGER_H
#define PLATFORM_WINDOW_MANAGER_H

#include <any>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_context.h"
#include "platform/geometry.h"
#include "platform/win16.h"

namespace win16 {

struct WindowClass {
  std::string name;
  HINSTANCE instance = 0;  // 0: one of the platform's own classes, found from every instance
  WNDPROC proc = nullptr;
  UINT style = 0;
  HBRUSH background = 0;
  HCURSOR cursor = 0;
  bool mouse_transparent = false;  // presses pass through to the parent (static texts)
  int windows = 0;
};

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
  std::any extra;                    // what a standard control or a dialog keeps
};

Window* FindWindow(HWND hwnd);
Window& Desktop();
// Top-level windows, bottom of the z-order first (the desktop not included).
const std::vector<HWND>& TopLevelWindows();

bool IsShown(const Window& w);  // visible, and so are all its parents
Window& TopLevelOf(Window& w);
int FrameWidth(const Window& w);
int CaptionHeight(const Window& w);
Rect ClientRectInWindow(const Window& w);  // relative to the window rectangle's corner
Point ScreenOrigin(const Window& w);       // of the window rectangle
Point ClientScreenOrigin(const Window& w);
Point ClientOriginOnBacking(Window& w);
Rect WindowRectOnBacking(Window& w);
// The innermost shown window under a screen point that takes the mouse; 0 over the desktop.
HWND WindowAt(Point screen);
bool IsDescendant(HWND ancestor, HWND hwnd);  // true also for hwnd == ancestor

void DrawNonClient(Window& w);
void InvalidateWindow(Window& w, const Rect& client_rect, bool erase);
void ExposeTree(Window& w);  // after it became visible: frames drawn, everything invalid
// The first window, in tree order, that waits for WM_PAINT.
HWND NextWindowToPaint();

// Message sources for the loops: posted messages, then paints, then input. wait=false never
// waits for input; false when nothing came (with wait: the input has run out).
bool FetchMessage(MSG* msg, bool wait);
void ClearMessageQueue();
void NoteInputExhausted(const char* where);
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

// Classes of this instance first, then the platform's own; names compared without case.
std::shared_ptr<WindowClass> FindClass(std::string_view name, HINSTANCE inst);
void RegisterStaticClass();
void RegisterButtonClass();
void RegisterEditClass();
std::pair<std::string, int> StripMnemonic(std::string_view text);
void RegisterDialogClass();
// The dialog keeps this in Window::extra.
struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  int16_t result = 0;
};

// ---- hooks for tests and the host ---------------------------------------------------------

// Destroys every window and clears the queue, focus, capture, user classes, GDI objects and
// counters, and installs an empty input script, so a test starts from a fresh desktop.
void ResetWindowManager();
unsigned BeepCount();
// How many times a loop found the input exhausted while it waited for input.
unsigned InputExhaustedCount();
size_t WindowCount();  // the desktop not included
size_t LiveGdiObjects();
size_t LiveDeviceContexts();

}  // namespace win16

#endif
