// USER's window manager: classes, creation and destruction, the window tree, geometry,
// properties, focus, capture, visibility and the test hooks that reset it all.
#include "platform/window_manager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/input_source.h"
#include "platform/screen.h"
#include "platform/scripted_input.h"
#include "platform/text_renderer.h"

namespace win16 {
namespace {

// Keeps one process-wide table of windows keyed by 16-bit handle and builds on it the calls that
// create, place, show, focus and destroy them. The WS_CHILD bit steers nearly everything: a child
// hangs in its parent's list and draws on the backing surface of its top-level window, while any
// other window sits in the z-order list and has its own backing. Creation links a window before
// WM_CREATE, and destruction sends its messages before anything is unlinked, so handlers find a
// valid handle. Since a handler may destroy windows, code here often looks a handle up again after
// SendMessage. Changes of geometry or visibility end in update regions, from which
// NextWindowToPaint picks.
constexpr int kCaptionHeight = 18;
constexpr int kModalFrame = 4;
constexpr uint32_t kFramePixel = 0x000000;
constexpr uint32_t kFrameFacePixel = 0xC0C0C0;
constexpr uint32_t kCaptionPixel = 0x000080;
constexpr uint32_t kCaptionTextPixel = 0xFFFFFF;
constexpr uint32_t kDesktopPixel = 0x008080;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The state shared by all the calls below, held once inside manager(). The windows map owns the
// Window objects; every other reference to a window is a handle that must be looked up through
// FindWindow, because the object may be gone.
struct Manager {
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::vector<HWND> top_levels;
  HWND desktop = 0;
  HWND focus = 0, capture = 0;
  HWND next_handle = 0x0100;
  unsigned beeps = 0, exhausted = 0;
  bool standard_classes = false;

  // Counts upward and skips handles still in use, so a freed handle comes back only after the
  // counter has wrapped or been reset. After 0xFFFF the increment gives 0, which is turned into
  // 0x0100; the values below that are not handed out.
  HWND allocate_handle() {
    for (;;) {
      HWND h = next_handle++;
      if (next_handle == 0) next_handle = 0x0100;
      if (h != 0 && !windows.count(h)) return h;
    }
  }
};

Manager& manager();

// Takes the manager as an argument because it runs while manager() is still initialising its
// statics; calling manager() from here would enter that initialisation again. The desktop has no
// class or procedure, and it stays out of top_levels, so z-order walks do not meet it.
void MakeDesktop(Manager& m, int width, int height) {
  auto w = std::make_unique<Window>();
  w->handle = m.allocate_handle();
  w->style = WS_VISIBLE;
  w->rect = {0, 0, width, height};
  w->backing = std::make_unique<Surface>(width, height, kDesktopPixel);
  m.desktop = w->handle;
  m.windows[w->handle] = std::move(w);
}

// Builds the desktop on the first call, then registers the standard classes outside the static
// initialiser, since RegisterClass itself comes back through manager().
Manager& manager() {
  static Manager m;
  static bool started = [] {
    MakeDesktop(m, 1024, 768);
    return true;
  }();
  (void)started;
  if (!m.standard_classes) {
    m.standard_classes = true;  // before registering: registration looks for existing classes
    RegisterStaticClass();
    RegisterButtonClass();
    RegisterEditClass();
    RegisterDialogClass();
  }
  return m;
}

}  // namespace

// Looks first among the classes of the given instance and then among those registered under
// instance 0, so a module's own class hides a shared one of the same name. Names compare without
// regard to case.
std::shared_ptr<WindowClass> FindClass(std::string_view name, HINSTANCE inst) {
  std::string key = Lower(name);
  auto& classes = manager().classes;
  for (int pass = 0; pass < 2; ++pass) {
    HINSTANCE want = pass == 0 ? inst : 0;
    for (auto& c : classes)
      if (c->instance == want && Lower(c->name) == key) return c;
  }
  return nullptr;
}

namespace {

void SendToTree(Window& w, UINT msg) {
  SendMessage(w.handle, msg, 0, 0);
  // Walks a copy, because a handler may destroy a child and so change the list; each handle is
  // looked up again before it is used.
  std::vector<HWND> children = w.children;
  for (HWND c : children)
    if (Window* cw = FindWindow(c)) SendToTree(*cw, msg);
}

// Takes the handle out of whichever list CreateWindow put it in. The Window must still exist at
// this point, as its style and parent decide which list that is.
void Unlink(Manager& m, Window& w) {
  if (w.parent && (w.style & WS_CHILD)) {
    if (Window* p = FindWindow(w.parent)) std::erase(p->children, w.handle);
  } else {
    std::erase(m.top_levels, w.handle);
  }
}

// Frees a window and its descendants, children first, without sending any message. The child list
// is copied because each recursive call erases its own handle from it through Unlink. The class
// count drops here, which is what later lets UnregisterClass succeed.
void RemoveTree(Manager& m, HWND h) {
  Window* w = FindWindow(h);
  if (!w) return;
  std::vector<HWND> children = w->children;
  for (HWND c : children) RemoveTree(m, c);
  if (m.focus == h) m.focus = 0;
  if (m.capture == h) m.capture = 0;
  if (w->cls) --w->cls->windows;
  Unlink(m, *w);
  m.windows.erase(h);
}

}  // namespace

Window* FindWindow(HWND hwnd) {
  if (hwnd == 0) return nullptr;
  auto& ws = manager().windows;
  auto it = ws.find(hwnd);
  return it == ws.end() ? nullptr : it->second.get();
}

Window& Desktop() {
  return *FindWindow(manager().desktop);
}

const std::vector<HWND>& TopLevelWindows() {
  return manager().top_levels;
}

// Climbs from the window to the first one without WS_CHILD and needs WS_VISIBLE at each step. An
// owner is not consulted, so a popup can be shown while its owner is hidden. A child whose parent
// cannot be found counts as not shown.
bool IsShown(const Window& w) {
  const Window* p = &w;
  while (p) {
    if (!(p->style & WS_VISIBLE)) return false;
    if (!(p->style & WS_CHILD)) return true;
    p = FindWindow(p->parent);
  }
  return false;
}

Window& TopLevelOf(Window& w) {
  Window* p = &w;
  while (p->style & WS_CHILD) {
    Window* up = FindWindow(p->parent);
    if (!up) break;
    p = up;
  }
  return *p;
}

// WS_CAPTION contains the WS_DLGFRAME bit, so a captioned window gets the 4-pixel frame and not
// the 1-pixel border.
int FrameWidth(const Window& w) {
  if (w.handle == manager().desktop) return 0;
  if (w.modal_frame || (w.style & WS_DLGFRAME)) return kModalFrame;
  return (w.style & WS_BORDER) ? 1 : 0;
}

// Both bits of WS_CAPTION must be set; WS_BORDER or WS_DLGFRAME alone gives a frame without a
// caption.
int CaptionHeight(const Window& w) {
  return (w.style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
}

// The result is relative to the window's own top left corner. A captioned window of 200 by 100 has
// a frame of 4 and a caption of 18, so its client area is left 4, top 22, right 196, bottom 96, or
// 192 by 74. A window smaller than its frame gets an empty client area, not a negative one.
Rect ClientRectInWindow(const Window& w) {
  int f = FrameWidth(w);
  Rect r{f, f + CaptionHeight(w), w.rect.width() - f, w.rect.height() - f};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Recurses with ClientScreenOrigin up the parent chain, adding each parent's frame and caption on
// the way. With a captioned top-level window at (100, 50), its client area starts at (104, 72),
// and a child whose rect starts at (10, 20) lies at (114, 92) on the screen.
Point ScreenOrigin(const Window& w) {
  if (!(w.style & WS_CHILD)) return w.rect.origin();
  const Window* p = FindWindow(w.parent);
  return p ? ClientScreenOrigin(*p) + w.rect.origin() : w.rect.origin();
}

Point ClientScreenOrigin(const Window& w) {
  return ScreenOrigin(w) + ClientRectInWindow(w).origin();
}

// Subtracts the top-level window's screen position, so the result does not change when that window
// moves. This is why a moved top-level window can keep its backing as it is.
Point ClientOriginOnBacking(Window& w) {
  return ClientScreenOrigin(w) - ScreenOrigin(TopLevelOf(w));
}

Rect WindowRectOnBacking(Window& w) {
  return Rect::from(ScreenOrigin(w) - ScreenOrigin(TopLevelOf(w)), w.rect.size());
}

// Follows parent links only. A popup owned by the ancestor is not its descendant, so hiding or
// disabling the owner leaves the focus inside such a popup alone.
bool IsDescendant(HWND ancestor, HWND hwnd) {
  for (Window* w = FindWindow(hwnd); w; w = (w->style & WS_CHILD) ? FindWindow(w->parent) : nullptr)
    if (w->handle == ancestor) return true;
  return false;
}

HWND WindowAt(Point screen) {
  Manager& m = manager();
  // The list runs from bottom to top, so the reverse walk meets the topmost window first. The
  // first shown window that contains the point settles the answer, even when that answer is 0;
  // windows beneath it are not tried.
  for (auto it = m.top_levels.rbegin(); it != m.top_levels.rend(); ++it) {
    Window* w = FindWindow(*it);
    if (!w || !IsShown(*w) || !w->rect.contains(screen)) continue;
    if (w->style & WS_DISABLED) return 0;  // a disabled window shields its children too
    // Down the tree to the innermost child under the point.
    for (;;) {
      // A child's rect is in its parent's client coordinates, so the point is converted anew at
      // every level. Mouse-transparent children are passed over, and the press then goes to a
      // sibling or to the parent.
      Point local = screen - ClientScreenOrigin(*w);
      Window* hit = nullptr;
      for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
        Window* cw = FindWindow(*c);
        if (cw && (cw->style & WS_VISIBLE) && cw->rect.contains(local) &&
            !(cw->cls && cw->cls->mouse_transparent)) {
          hit = cw;
          break;
        }
      }
      if (!hit) break;
      w = hit;
    }
    if (w->style & WS_DISABLED) return 0;
    Rect client = Rect::from(ClientScreenOrigin(*w), ClientRectInWindow(*w).size());
    return client.contains(screen) ? w->handle : 0;  // frames and captions take no presses
  }
  return 0;
}

// Paints the frame and caption straight onto the top-level window's backing, without WM_PAINT. It
// does nothing for a hidden window, so ShowWindow has to set WS_VISIBLE before it exposes the
// tree.
void DrawNonClient(Window& w) {
  if (!IsShown(w) || w.handle == manager().desktop) return;
  Window& top = TopLevelOf(w);
  if (!top.backing) return;
  Surface& s = *top.backing;
  Rect outer = WindowRectOnBacking(w);
  Rect clip = outer;
  if (&top != &w) {  // a child's frame stays inside its parent's client area
    Window* p = FindWindow(w.parent);
    clip = clip.intersected(Rect::from(ClientOriginOnBacking(*p), ClientRectInWindow(*p).size()));
  }
  int f = FrameWidth(w);
  if (f == 0 && CaptionHeight(w) == 0) return;
  // Each ring is the outer rectangle minus its inset, so the client area is left untouched.
  if (f == 1) {
    for (const Rect& r : subtract(outer, outer.inset(1))) SurfaceFill(s, r, kFramePixel, clip);
  } else if (f > 1) {
    // A plain modal frame: black outline, grey band, black inner line.
    for (const Rect& r : subtract(outer, outer.inset(f))) SurfaceFill(s, r, kFrameFacePixel, clip);
    for (const Rect& r : subtract(outer, outer.inset(1))) SurfaceFill(s, r, kFramePixel, clip);
    // With a frame of 4 the inset is 3, so the black line takes the innermost pixel of the frame,
    // right beside the client area. It must come after the grey fill, which covers the whole band.
    Rect inner = outer.inset(f - 1);
    for (const Rect& r : subtract(inner, inner.inset(1))) SurfaceFill(s, r, kFramePixel, clip);
  }
  if (int ch = CaptionHeight(w)) {
    Rect bar{outer.left + f, outer.top + f, outer.right - f, outer.top + f + ch};
    SurfaceFill(s, bar, kCaptionPixel, clip);
    // The last row of the caption becomes a black line, and the text is therefore centred in the
    // remaining 17 rows, which is the ch - 1 in its position.
    SurfaceFill(s, {bar.left, bar.bottom - 1, bar.right, bar.bottom}, kFramePixel, clip);
    int tw = TextWidth(w.text);
    Point at{bar.left + (bar.width() - tw) / 2, bar.top + (ch - 1 - TextMetrics().height) / 2};
    SurfaceText(s, at, w.text, kCaptionTextPixel, clip.intersected(bar));
  }
}

void InvalidateWindow(Window& w, const Rect& r, bool erase) {
  // Callers may pass more than the client area, such as the 0x7FFF rectangles used to mean all of
  // it; the clip cuts them down. Nothing is recorded when no part remains.
  Rect clipped =
      r.intersected({0, 0, ClientRectInWindow(w).width(), ClientRectInWindow(w).height()});
  if (clipped.empty()) return;
  w.update.add(clipped);
  // The 33rd rectangle replaces the list with its bounding box. This may repaint more than was
  // asked for, but it never loses an invalid area.
  if (w.update.rects.size() > 32) {  // a window that is never painted: keep the list short
    Rect all = w.update.bounds();
    w.update.clear();
    w.update.add(all);
  }
  // The flag is only ever raised here, so a later call without erase does not cancel an erase
  // already requested.
  if (erase) w.erase_pending = true;
}

// Needs the window to be visible already, and skips hidden children together with all below them.
// The parent's frame is drawn before those of its children.
void ExposeTree(Window& w) {
  if (!IsShown(w)) return;
  DrawNonClient(w);
  InvalidateWindow(w, {0, 0, 0x7FFF, 0x7FFF}, true);
  for (HWND c : w.children)
    if (Window* cw = FindWindow(c)) ExposeTree(*cw);
}

namespace {
// A parent comes before its children, so its background does not cover what they have just drawn.
// Hidden windows keep their update region but are not reported.
HWND FirstToPaint(Window& w) {
  if (!IsShown(w)) return 0;
  if (!w.update.empty()) return w.handle;
  for (HWND c : w.children)
    if (Window* cw = FindWindow(c))
      if (HWND h = FirstToPaint(*cw)) return h;
  return 0;
}
}  // namespace

HWND NextWindowToPaint() {
  for (HWND t : manager().top_levels)
    if (Window* w = FindWindow(t))
      if (HWND h = FirstToPaint(*w)) return h;
  return 0;
}

void NoteInputExhausted(const char* where) {
  ++manager().exhausted;
  std::fprintf(stderr, "win16: the input ran out while %s waited for input\n", where);
}

// Stores the text without sending WM_SETTEXT. Only a top-level caption is redrawn at once; a
// control that shows its text has to be invalidated by the caller.
void SetWindowTextDirect(Window& w, std::string text) {
  w.text = std::move(text);
  if (!(w.style & WS_CHILD) && CaptionHeight(w)) DrawNonClient(w);
}

// Allocates at least the text plus one byte, or more when the receiver is to write into the block.
// The zeroed memory supplies the terminator that memcpy does not copy. If allocation fails, far_
// stays 0 and ok() is false, which callers must check before using lparam().
FarString::FarString(std::string_view text, size_t capacity) {
  size_t size = std::max(capacity, text.size() + 1);
  block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(size));
  if (!block_) return;
  far_ = GlobalLock(block_);
  if (char* p = static_cast<char*>(ResolveFarPtr(far_))) std::memcpy(p, text.data(), text.size());
}

FarString::~FarString() {
  if (!block_) return;
  GlobalUnlock(block_);
  GlobalFree(block_);
}

std::string FarString::text() const {
  const char* p = static_cast<const char*>(ResolveFarPtr(far_));
  return p ? std::string(p) : std::string();
}

// ---- hooks --------------------------------------------------------------------------------

void ResetWindowManager() {
  Manager& m = manager();
  // Destroys from the top of the z-order down over a copy, since DestroyWindow edits the list and
  // may take owned popups along; a handle already gone is simply refused.
  std::vector<HWND> tops = m.top_levels;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) DestroyWindow(*it);
  m.top_levels.clear();
  m.focus = m.capture = 0;
  m.beeps = m.exhausted = 0;
  m.next_handle = 0x0100;
  // Classes of instance 0 survive the reset, because standard_classes stays true and they would
  // not be registered again.
  std::erase_if(m.classes, [](auto& c) { return c->instance != 0; });
  for (auto& c : m.classes) c->windows = 0;
  DestroyAllGdiObjects();
  ClearMessageQueue();
  SetInputSource(nullptr);
  // The screen size is read before the table is cleared, so a size other than the default is kept.
  // With the counter reset and the table empty, the new desktop gets handle 0x0100 again.
  Size screen = FindWindow(m.desktop) ? m.windows[m.desktop]->rect.size() : Size{1024, 768};
  m.windows.clear();
  MakeDesktop(m, screen.width, screen.height);
}

unsigned BeepCount() {
  return manager().beeps;
}
unsigned InputExhaustedCount() {
  return manager().exhausted;
}
size_t WindowCount() {
  // The desktop is in the table but is not counted.
  return manager().windows.size() - 1;
}

}  // namespace win16

using namespace win16;

// ---- classes -------------------------------------------------------------------------------

extern "C" ATOM RegisterClass(const WNDCLASS* wc) {
  // Returns 0 for a missing name or procedure and for a name the same instance already registered,
  // in any case. The same name under another instance is accepted.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  Manager& m = manager();
  std::string key = Lower(wc->lpszClassName);
  for (auto& c : m.classes)
    if (c->instance == wc->hInstance && Lower(c->name) == key) return 0;
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->instance = wc->hInstance;
  c->proc = wc->lpfnWndProc;
  c->style = wc->style;
  c->background = wc->hbrBackground;
  c->cursor = wc->hCursor;
  m.classes.push_back(c);
  return static_cast<ATOM>(0xC000 + m.classes.size());
}

extern "C" BOOL UnregisterClass(LPCSTR className, HINSTANCE inst) {
  if (!className) return 0;
  Manager& m = manager();
  std::string key = Lower(className);
  for (auto it = m.classes.begin(); it != m.classes.end(); ++it) {
    if ((*it)->instance == inst && Lower((*it)->name) == key) {
      // The count is kept by CreateWindow and RemoveTree.
      if ((*it)->windows > 0 || inst == 0) return 0;  // still in use, or the platform's own
      m.classes.erase(it);
      return 1;
    }
  }
  return 0;
}

// ---- creation and destruction -------------------------------------------------------------

extern "C" HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int16_t x, int16_t y,
                             int16_t width, int16_t height, HWND parent, HMENU menuOrId,
                             HINSTANCE inst, void* param) {
  (void)param;
  Manager& m = manager();
  auto cls = FindClass(className ? className : "", inst);
  if (!cls) return 0;
  Window* parent_window = FindWindow(parent);
  if ((style & WS_CHILD) && !parent_window) return 0;
  // A popup is owned by a top-level window even when the caller names one of its children, so
  // DestroyWindow can find owned popups by comparing the owner handle directly.
  if (!(style & WS_CHILD) && parent_window) parent = TopLevelOf(*parent_window).handle;
  if (parent == m.desktop) parent = 0;

  auto w = std::make_unique<Window>();
  w->handle = m.allocate_handle();
  w->cls = cls;
  w->proc = cls->proc;
  // Created hidden whatever the caller asked; ShowWindow at the end sets the bit, and would return
  // early without exposing anything if it were set already.
  w->style = style & ~WS_VISIBLE;
  int left = x == CW_USEDEFAULT ? 32 : x, top = y == CW_USEDEFAULT ? 32 : y;
  int cx = width == CW_USEDEFAULT ? 400 : std::max<int>(width, 0);
  int cy = height == CW_USEDEFAULT ? 300 : std::max<int>(height, 0);
  w->rect = {left, top, left + cx, top + cy};
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = menuOrId;
  } else {
    w->owner = parent;
    w->backing = std::make_unique<Surface>(cx, cy, 0xFFFFFF);
  }
  w->instance = inst;
  w->text = title ? title : "";
  HWND h = w->handle;
  if (style & WS_CHILD)
    parent_window->children.push_back(h);
  else
    m.top_levels.push_back(h);
  ++cls->windows;
  m.windows[h] = std::move(w);

  // The window is linked and in the table by now, so the handler can create children and use its
  // handle. It gets no creation record, as both parameters are 0. A result of -1 undoes the
  // creation.
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!FindWindow(h)) return 0;  // destroyed itself while being created
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

extern "C" BOOL DestroyWindow(HWND hwnd) {
  Manager& m = manager();
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == m.desktop) return 0;
  // A handler that destroys its own window again during WM_DESTROY ends here, so the outer call
  // finishes the work once.
  if (w->destroying) return 1;
  w->destroying = true;
  // Must happen while the window still counts as shown and its rect is known; the parent then
  // repaints the area that is uncovered.
  if ((w->style & WS_CHILD) && IsShown(*w)) {
    if (Window* p = FindWindow(w->parent)) InvalidateWindow(*p, w->rect, true);
  }
  // Owned popups go first, as their owner's life bounds theirs.
  std::vector<HWND> owned;
  // The handles are collected first because destroying a popup changes top_levels. The recursion
  // also reaches popups owned by those popups.
  for (HWND t : m.top_levels)
    if (Window* tw = FindWindow(t); tw && tw->owner == hwnd) owned.push_back(t);
  for (HWND o : owned) DestroyWindow(o);
  if (!(w = FindWindow(hwnd))) return 1;
  // The focus is cleared directly, so the dying window gets no WM_KILLFOCUS.
  if (m.focus && IsDescendant(hwnd, m.focus)) m.focus = 0;
  if (m.capture && IsDescendant(hwnd, m.capture)) m.capture = 0;
  // The whole tree hears WM_DESTROY, parents before children, before any window hears
  // WM_NCDESTROY; only then does RemoveTree free the objects.
  SendToTree(*w, WM_DESTROY);
  if ((w = FindWindow(hwnd))) SendToTree(*w, WM_NCDESTROY);
  RemoveTree(m, hwnd);
  return 1;
}

extern "C" BOOL IsWindow(HWND hwnd) {
  return FindWindow(hwnd) != nullptr;
}

// ---- properties -----------------------------------------------------------------------------

namespace {
// Integer names become text, so MAKEINTRESOURCE(5) is stored as "#5" and matches the string "#5".
// String names are lowered. PropKey builds the key in the same way when SetProp adds an entry, and
// the two must stay alike.
std::pair<std::string, HANDLE>* FindProp(Window& w, LPCSTR name) {
  if (!name) return nullptr;
  std::string key =
      IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : Lower(name);
  for (auto& p : w.props)
    if (p.first == key) return &p;
  return nullptr;
}
std::string PropKey(LPCSTR name) {
  return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                              : Lower(name);
}
}  // namespace

extern "C" BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  Window* w = FindWindow(hwnd);
  if (!w || !name) return 0;
  if (auto* p = FindProp(*w, name))
    p->second = data;
  else
    w->props.emplace_back(PropKey(name), data);
  return 1;
}

extern "C" HANDLE GetProp(HWND hwnd, LPCSTR name) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  auto* p = FindProp(*w, name);
  return p ? p->second : 0;
}

extern "C" HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  auto* p = FindProp(*w, name);
  if (!p) return 0;
  HANDLE data = p->second;
  w->props.erase(w->props.begin() + (p - w->props.data()));
  return data;
}

// ---- window facts and geometry --------------------------------------------------------------

extern "C" LONG GetWindowLong(HWND hwnd, int16_t index) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) return static_cast<LONG>(w->style);
  if (index == GWW_ID) return w->id;
  return 0;
}

// For a window without WS_CHILD this is the owner, or 0 when it has none.
extern "C" HWND GetParent(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

extern "C" HWND GetDesktopWindow(void) {
  return manager().desktop;
}

extern "C" int16_t GetDlgCtrlID(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  return w ? static_cast<int16_t>(w->id) : 0;
}

extern "C" void GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  Window* w = FindWindow(hwnd);
  *rect = w ? Rect::from({0, 0}, ClientRectInWindow(*w).size()).to_win16() : RECT{0, 0, 0, 0};
}

extern "C" void GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  Window* w = FindWindow(hwnd);
  *rect = w ? Rect::from(ScreenOrigin(*w), w->rect.size()).to_win16() : RECT{0, 0, 0, 0};
}

// Results are cut to 16 bits, like all coordinates in the module interface.
extern "C" void ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = FindWindow(hwnd);
  if (!w || !pt) return;
  Point o = ClientScreenOrigin(*w);
  pt->x = static_cast<int16_t>(pt->x + o.x);
  pt->y = static_cast<int16_t>(pt->y + o.y);
}

extern "C" void ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = FindWindow(hwnd);
  if (!w || !pt) return;
  Point o = ClientScreenOrigin(*w);
  pt->x = static_cast<int16_t>(pt->x - o.x);
  pt->y = static_cast<int16_t>(pt->y - o.y);
}

extern "C" BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int16_t x, int16_t y, int16_t cx,
                             int16_t cy, UINT flags) {
  Manager& m = manager();
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == m.desktop) return 0;
  Rect old = w->rect;
  Rect now = old;
  if (!(flags & SWP_NOMOVE)) now = Rect::from({x, y}, old.size());
  if (!(flags & SWP_NOSIZE))
    now = Rect::from(now.origin(), {std::max<int>(cx, 0), std::max<int>(cy, 0)});
  if (!(flags & SWP_NOZORDER) && !(w->style & WS_CHILD)) {
    std::erase(m.top_levels, hwnd);
    auto at = std::find(m.top_levels.begin(), m.top_levels.end(), insertAfter);
    // The list runs from bottom to top, so inserting before insertAfter places the window directly
    // beneath it. An unknown handle counts as 0 and gives the top.
    if (insertAfter == 0 || at == m.top_levels.end())
      m.top_levels.push_back(hwnd);  // the top of the z-order
    else
      m.top_levels.insert(at, hwnd);
  }
  if (now == old) return 1;
  bool shown = IsShown(*w);
  // The old place is invalidated before the rect changes; ExposeTree then covers the new one.
  if ((w->style & WS_CHILD) && shown)
    if (Window* p = FindWindow(w->parent)) InvalidateWindow(*p, old, true);
  w->rect = now;
  // A new size needs a new, blank backing, so the whole tree is drawn again. A top-level window
  // that only moves keeps its pixels and gets no repaint.
  if (w->backing && now.size() != old.size()) {
    w->backing = std::make_unique<Surface>(now.width(), now.height(), 0xFFFFFF);
    ExposeTree(*w);
  } else if (w->style & WS_CHILD) {
    ExposeTree(*w);
  }
  if (now.origin() != old.origin()) SendMessage(hwnd, WM_MOVE, 0, MAKELONG(now.left, now.top));
  if (now.size() != old.size())
    SendMessage(hwnd, WM_SIZE, 0,
                MAKELONG(ClientRectInWindow(*w).width(), ClientRectInWindow(*w).height()));
  return 1;
}

extern "C" BOOL ShowWindow(HWND hwnd, int16_t cmd) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  bool was = (w->style & WS_VISIBLE) != 0;
  bool show = cmd != SW_HIDE;
  if (show == was) return was;
  // Sent before the style changes, so the handler still sees the old visibility. It may also
  // destroy the window, hence the new lookup.
  SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
  if (!(w = FindWindow(hwnd))) return was;
  if (show) {
    w->style |= WS_VISIBLE;
    ExposeTree(*w);
  } else {
    // Tested while WS_VISIBLE is still set; once the bit is cleared, IsShown would be false and
    // the parent would not repaint the gap.
    if ((w->style & WS_CHILD) && IsShown(*w))
      if (Window* p = FindWindow(w->parent)) InvalidateWindow(*p, w->rect, true);
    w->style &= ~WS_VISIBLE;
    Manager& m = manager();
    if (m.focus && IsDescendant(hwnd, m.focus)) SetFocus(0);
  }
  return was;
}

// The text travels in a global block because WM_SETTEXT carries a far pointer, which a native
// address does not fit.
extern "C" void SetWindowText(HWND hwnd, LPCSTR text) {
  if (!FindWindow(hwnd)) return;
  FarString s(text ? text : "");
  if (s.ok()) SendMessage(hwnd, WM_SETTEXT, 0, s.lparam());  // no memory: the text stays
}

extern "C" int16_t GetWindowText(HWND hwnd, LPSTR buf, int16_t max) {
  if (!buf || max <= 0) return 0;
  buf[0] = 0;
  if (!FindWindow(hwnd)) return 0;
  // The block has room for max characters including the terminator, and the copy is cut to max -
  // 1. With max 5, a text of "Cancel" yields at most "Canc" and a zero.
  FarString s("", static_cast<size_t>(max));
  if (!s.ok()) return 0;
  LRESULT n = SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), s.lparam());
  std::string t = s.text();
  size_t len = std::min<size_t>(t.size(), static_cast<size_t>(max - 1));
  std::memcpy(buf, t.data(), len);
  buf[len] = 0;
  (void)n;
  return static_cast<int16_t>(len);
}

extern "C" BOOL IsWindowVisible(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  return w && IsShown(*w) ? 1 : 0;
}

extern "C" BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  return w && !(w->style & WS_DISABLED) ? 1 : 0;
}

// Returns 1 if the window was disabled before, and sends WM_ENABLE only on a real change. The
// focus leaves the window and its children before the message goes out.
extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  BOOL was_disabled = (w->style & WS_DISABLED) ? 1 : 0;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  if (was_disabled != (enable ? 0 : 1)) {
    Manager& m = manager();
    if (!enable && m.focus && IsDescendant(hwnd, m.focus)) SetFocus(0);
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    if (Window* again = FindWindow(hwnd); again && IsShown(*again))
      InvalidateWindow(*again, {0, 0, 0x7FFF, 0x7FFF}, true);
  }
  return was_disabled;
}

extern "C" int16_t GetSystemMetrics(int16_t index) {
  Window& d = Desktop();
  if (index == SM_CXSCREEN) return static_cast<int16_t>(d.rect.width());
  if (index == SM_CYSCREEN) return static_cast<int16_t>(d.rect.height());
  return 0;
}

extern "C" COLORREF GetSysColor(int16_t index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    default:
      return RGB(192, 192, 192);
  }
}

extern "C" HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) {
  // One arrow for everything: the platform shows no cursor shapes of its own.
  if (inst == 0 && name == IDC_ARROW) return 0x7F00;
  return 0;
}

// ---- focus, capture, input state ------------------------------------------------------------

extern "C" HWND SetFocus(HWND hwnd) {
  Manager& m = manager();
  if (hwnd && !FindWindow(hwnd)) return 0;
  HWND old = m.focus;
  if (hwnd == old) return old;
  // Set before the messages, so a WM_KILLFOCUS handler already sees the new owner through
  // GetFocus. That handler may move the focus or destroy the window, so WM_SETFOCUS goes out only
  // if hwnd still holds the focus.
  m.focus = hwnd;
  if (old && FindWindow(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  if (hwnd && m.focus == hwnd && FindWindow(hwnd)) SendMessage(hwnd, WM_SETFOCUS, old, 0);
  return old;
}

extern "C" HWND GetFocus(void) {
  return manager().focus;
}

// An unknown handle, 0 included, leaves the capture where it was; ReleaseCapture is the call that
// clears it.
extern "C" HWND SetCapture(HWND hwnd) {
  Manager& m = manager();
  HWND old = m.capture;
  if (FindWindow(hwnd)) m.capture = hwnd;
  return old;
}

extern "C" void ReleaseCapture(void) {
  manager().capture = 0;
}

extern "C" HWND GetCapture(void) {
  return manager().capture;
}

extern "C" void GetCursorPos(POINT* pt) {
  // Polling loops take no messages; this is where a person sees their effect.
  if (CurrentDisplay()) PresentScreen();
  Point p = Input().cursor();
  if (pt) *pt = {static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)};
}

// Only the high bit is reported, for a key that is down now; the low bit stays clear.
extern "C" int16_t GetAsyncKeyState(int16_t vk) {
  return Input().key_down(vk) ? static_cast<int16_t>(0x8000) : 0;
}

extern "C" DWORD GetTickCount(void) {
  return Input().ticks();
}

// Counted even without a display, so BeepCount works in a run that has none.
extern "C" void MessageBeep(UINT type) {
  (void)type;
  ++manager().beeps;
  if (Display* d = CurrentDisplay()) d->beep();
}
