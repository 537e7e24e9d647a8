// USER's window tree: creation and destruction, the tree and its z-order, geometry, properties,
// focus, capture and visibility.
#include "platform/user/window_manager.h"

#include <algorithm>
#include <cstring>

#include "platform/user/desktop.h"
#include "platform/user/window_frame.h"

namespace win16 {

// The desktop is an entry in the handle map but not in top_levels, so the hit testing and paint
// search that walk that list pass it by.
WindowTree::WindowTree(Size screen) {
  auto w = std::make_unique<Window>();
  w->handle = allocate_handle();
  w->style = WS_VISIBLE;
  w->rect = Rect::from({0, 0}, screen);
  w->backing = std::make_unique<Surface>(screen.width, screen.height, colors::kDesktop);
  desktop = w->handle;
  windows[desktop] = std::move(w);
}

// Handles run upwards, and after a wrap to 0 they resume at 0x0100. Those still in the map are
// skipped, so no two live windows share one, and 0 stays free to mean no window.
HWND WindowTree::allocate_handle() {
  for (;;) {
    HWND h = next_handle++;
    if (next_handle == 0) next_handle = 0x0100;
    if (h != 0 && !windows.count(h)) return h;
  }
}

namespace {

// Sends to the window first and then down through its children, depth first.
void SendToTree(Window& w, UINT msg) {
  SendMessage(w.handle, msg, 0, 0);
  // The loop runs over a copy and looks each handle up again, because a handler may destroy
  // windows and so change the list.
  std::vector<HWND> children = w.children;
  for (HWND c : children)
    if (Window* cw = FindWindow(c)) SendToTree(*cw, msg);
}

// A child is listed by its parent and any other window by top_levels; the style bit decides which
// list to clean.
void Unlink(WindowTree& tree, Window& w) {
  if (w.parent && (w.style & WS_CHILD)) {
    if (Window* p = FindWindow(w.parent)) std::erase(p->children, w.handle);
  } else {
    std::erase(tree.top_levels, w.handle);
  }
}

void RemoveTree(WindowTree& tree, HWND h) {
  Window* w = FindWindow(h);
  if (!w) return;
  // A copy is needed, since each child removed below erases itself from this window's own list
  // through Unlink.
  std::vector<HWND> children = w->children;
  for (HWND c : children) RemoveTree(tree, c);
  // Focus and capture are reset without messages, so neither is left naming a handle that no
  // longer exists.
  if (tree.focus == h) tree.focus = 0;
  if (tree.capture == h) tree.capture = 0;
  if (w->cls) --w->cls->windows;
  Unlink(tree, *w);
  // Erasing the map entry frees the Window, so this comes last and w must not be used after it.
  tree.windows.erase(h);
}

}  // namespace

// The pointer lasts only as long as its window. Handlers can destroy windows, so callers that send
// a message look the handle up again before going on.
Window* FindWindow(HWND hwnd) {
  if (hwnd == 0) return nullptr;
  auto& ws = TheDesktop().windows.windows;
  auto it = ws.find(hwnd);
  return it == ws.end() ? nullptr : it->second.get();
}

// The dereference relies on the desktop staying in the map, which DestroyWindow ensures by
// refusing its handle.
Window& DesktopWindow() {
  return *FindWindow(TheDesktop().windows.desktop);
}

const std::vector<HWND>& TopLevelWindows() {
  return TheDesktop().windows.top_levels;
}

// A child counts as shown when it and each ancestor up to its top-level window are visible. The
// walk ends at the first window that is not a child, so a hidden owner does not hide its popups. A
// child whose parent cannot be found is not shown.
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

// A child's rectangle is relative to its parent's client area, so this and ClientScreenOrigin call
// each other up the tree. For a top-level window at (100, 50) with a frame of 4 and a caption of
// 18, the client area starts at (104, 72), and a child at (10, 5) lies at (114, 77).
Point ScreenOrigin(const Window& w) {
  if (!(w.style & WS_CHILD)) return w.rect.origin();
  const Window* p = FindWindow(w.parent);
  return p ? ClientScreenOrigin(*p) + w.rect.origin() : w.rect.origin();
}

Point ClientScreenOrigin(const Window& w) {
  return ScreenOrigin(w) + ClientRectInWindow(w).origin();
}

// Children have no surface of their own, so drawing positions are offsets from the corner of the
// top-level window whose backing they share.
Point ClientOriginOnBacking(Window& w) {
  return ClientScreenOrigin(w) - ScreenOrigin(TopLevelOf(w));
}

Rect WindowRectOnBacking(Window& w) {
  return Rect::from(ScreenOrigin(w) - ScreenOrigin(TopLevelOf(w)), w.rect.size());
}

// A window counts as its own descendant. Ownership is not followed, so a popup is no descendant of
// its owner.
bool IsDescendant(HWND ancestor, HWND hwnd) {
  for (Window* w = FindWindow(hwnd); w; w = (w->style & WS_CHILD) ? FindWindow(w->parent) : nullptr)
    if (w->handle == ancestor) return true;
  return false;
}

HWND WindowAt(Point screen) {
  WindowTree& tree = TheDesktop().windows;
  // The end of top_levels is the top of the z-order, hence the reverse walk; children are searched
  // in reverse too, so later ones win where they overlap.
  for (auto it = tree.top_levels.rbegin(); it != tree.top_levels.rend(); ++it) {
    Window* w = FindWindow(*it);
    if (!w || !IsShown(*w) || !w->rect.contains(screen)) continue;
    if (w->style & WS_DISABLED) return 0;  // a disabled window shields its children too
    // Down the tree to the innermost child under the point.
    for (;;) {
      // Child rectangles are in their parent's client coordinates, so the point is converted
      // afresh at each level.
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
    // The topmost shown window that contains the point settles the answer, even if that is 0; the
    // search does not go on to windows beneath it.
    return client.contains(screen) ? w->handle : 0;  // frames and captions take no presses
  }
  return 0;
}

// Takes client coordinates and marks this window alone, not its children. An area wholly outside
// the client changes nothing, the erase flag included.
void InvalidateWindow(Window& w, const Rect& r, bool erase) {
  Rect clipped =
      r.intersected({0, 0, ClientRectInWindow(w).width(), ClientRectInWindow(w).height()});
  if (clipped.empty()) return;
  w.update.add(clipped);
  if (w.update.rects.size() > 32) {  // a window that is never painted: keep the list short
    // Past 32 rectangles the list collapses to its bounding box, which may repaint too much but
    // loses nothing.
    Rect all = w.update.bounds();
    w.update.clear();
    w.update.add(all);
  }
  // The flag is only raised here, so a later call without erase does not cancel an earlier
  // request.
  if (erase) w.erase_pending = true;
}

// The frame is drawn at once, while the client area is only marked and waits for WM_PAINT. A
// hidden window ends the descent, so its children stay unmarked until it is shown.
void ExposeTree(Window& w) {
  if (!IsShown(w)) return;
  DrawFrame(w);
  InvalidateWindow(w, {0, 0, 0x7FFF, 0x7FFF}, true);
  for (HWND c : w.children)
    if (Window* cw = FindWindow(c)) ExposeTree(*cw);
}

namespace {
// The parent comes before its children, so its background is filled before they draw on the same
// surface.
HWND FirstToPaint(Window& w) {
  if (!IsShown(w)) return 0;
  if (!w.update.empty()) return w.handle;
  for (HWND c : w.children)
    if (Window* cw = FindWindow(c))
      if (HWND h = FirstToPaint(*cw)) return h;
  return 0;
}
}  // namespace

// The same window is returned on each call until its update region is emptied, normally by
// BeginPaint or ValidateRect.
HWND NextWindowToPaint() {
  for (HWND t : TheDesktop().windows.top_levels)
    if (Window* w = FindWindow(t))
      if (HWND h = FirstToPaint(*w)) return h;
  return 0;
}

// Stores the text without sending a message and redraws only a top-level caption. A control that
// shows its text in the client area must invalidate itself, as StaticProc does.
void SetWindowTextDirect(Window& w, std::string text) {
  w.text = std::move(text);
  if (!(w.style & WS_CHILD) && CaptionHeight(w)) DrawFrame(w);
}

FarString::FarString(std::string_view text, size_t capacity) {
  // Room for the terminator is added to the text but must already be part of capacity: "abc" takes
  // 4 bytes with a capacity of 2, and 10 with a capacity of 10. Zeroed memory supplies the
  // terminator, as the copy below leaves it out.
  size_t size = std::max(capacity, text.size() + 1);
  block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(size));
  if (!block_) return;
  far_ = GlobalLock(block_);
  if (char* p = static_cast<char*>(ResolveFarPtr(far_))) std::memcpy(p, text.data(), text.size());
}

// The lock taken by the constructor is released before the block is freed; after a failed
// allocation there is nothing to undo.
FarString::~FarString() {
  if (!block_) return;
  GlobalUnlock(block_);
  GlobalFree(block_);
}

std::string FarString::text() const {
  const char* p = static_cast<const char*>(ResolveFarPtr(far_));
  return p ? std::string(p) : std::string();
}

}  // namespace win16

using namespace win16;

// ---- creation and destruction -------------------------------------------------------------

extern "C" HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int16_t x, int16_t y,
                             int16_t width, int16_t height, HWND parent, HMENU menuOrId,
                             HINSTANCE inst, void* param) {
  (void)param;
  WindowTree& tree = TheDesktop().windows;
  auto cls = FindClass(className ? className : "", inst);
  if (!cls) return 0;
  Window* parent_window = FindWindow(parent);
  if ((style & WS_CHILD) && !parent_window) return 0;
  // An owner is always stored as a top-level window, even if a child was passed.
  // GetLastActivePopup and DestroyWindow compare owner handles directly and rely on this.
  if (!(style & WS_CHILD) && parent_window) parent = TopLevelOf(*parent_window).handle;
  if (parent == tree.desktop) parent = 0;

  auto w = std::make_unique<Window>();
  w->handle = tree.allocate_handle();
  w->cls = cls;
  w->proc = cls->proc;
  // WS_VISIBLE is held back until WM_CREATE has been handled. ShowWindow returns early for a
  // window already marked visible, so setting the bit here would skip WM_SHOWWINDOW and the first
  // exposure.
  w->style = style & ~WS_VISIBLE;
  int left = x == CW_USEDEFAULT ? 32 : x, top = y == CW_USEDEFAULT ? 32 : y;
  // Negative sizes become 0. A default x with a width of 200 gives left 32 and right 232.
  int cx = width == CW_USEDEFAULT ? 400 : std::max<int>(width, 0);
  int cy = height == CW_USEDEFAULT ? 300 : std::max<int>(height, 0);
  w->rect = {left, top, left + cx, top + cy};
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = menuOrId;
  } else {
    w->owner = parent;
    w->backing = std::make_unique<Surface>(cx, cy, colors::kWindow);
  }
  w->instance = inst;
  w->text = title ? title : "";
  HWND h = w->handle;
  if (style & WS_CHILD)
    parent_window->children.push_back(h);
  else
    tree.top_levels.push_back(h);
  ++cls->windows;
  // The window must be in the map before WM_CREATE, because SendMessage finds the procedure
  // through the handle. From here w is empty and only h may be used.
  tree.windows[h] = std::move(w);

  // A handler that answers -1 refuses the creation, and the window goes through the ordinary
  // teardown, WM_DESTROY included.
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!FindWindow(h)) return 0;  // destroyed itself while being created
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

extern "C" BOOL DestroyWindow(HWND hwnd) {
  WindowTree& tree = TheDesktop().windows;
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == tree.desktop) return 0;
  // A handler that destroys its window again during the teardown gets success here instead of
  // starting a second one.
  if (w->destroying) return 1;
  w->destroying = true;
  // The parent has to repaint the area the child covered; the child's rectangle is already in the
  // parent's client coordinates.
  if ((w->style & WS_CHILD) && IsShown(*w)) {
    if (Window* p = FindWindow(w->parent)) InvalidateWindow(*p, w->rect, true);
  }
  // Owned popups go first, as their owner's life bounds theirs.
  std::vector<HWND> owned;
  // The handles are gathered first, because each DestroyWindow below changes top_levels.
  for (HWND t : tree.top_levels)
    if (Window* tw = FindWindow(t); tw && tw->owner == hwnd) owned.push_back(t);
  for (HWND o : owned) DestroyWindow(o);
  if (!(w = FindWindow(hwnd))) return 1;
  // Focus and capture leave the tree before WM_DESTROY, so input no longer goes to windows being
  // torn down. No WM_KILLFOCUS is sent for this.
  if (tree.focus && IsDescendant(hwnd, tree.focus)) tree.focus = 0;
  if (tree.capture && IsDescendant(hwnd, tree.capture)) tree.capture = 0;
  // The whole tree hears WM_DESTROY before any part of it gets WM_NCDESTROY. Removal comes after
  // both, since a window out of the map can receive no message.
  SendToTree(*w, WM_DESTROY);
  if ((w = FindWindow(hwnd))) SendToTree(*w, WM_NCDESTROY);
  RemoveTree(tree, hwnd);
  return 1;
}

extern "C" BOOL IsWindow(HWND hwnd) {
  return FindWindow(hwnd) != nullptr;
}

// ---- properties -----------------------------------------------------------------------------

namespace {
// The result points into the props vector, so it is good only until a property is added or
// removed.
std::pair<std::string, HANDLE>* FindProp(Window& w, LPCSTR name) {
  if (!name) return nullptr;
  std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                                         : FoldCase(name);
  for (auto& p : w.props)
    if (p.first == key) return &p;
  return nullptr;
}
// Must build the same key as FindProp, or SetProp would store entries that lookups miss. Integer
// name 5 becomes "#5", and "Data" and "DATA" give one key.
std::string PropKey(LPCSTR name) {
  return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                              : FoldCase(name);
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
  // The pointer's distance from the start of the vector gives the index to erase. The data goes
  // back to the caller and is not freed here.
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

extern "C" HWND GetParent(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  // For a window that is not a child this is the owner, or 0 if it has none.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

extern "C" HWND GetLastActivePopup(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  // Popups are owned by top-level windows (a child's by its own), kept in the order they came
  // up: the last one shown is the active one.
  const HWND top = TopLevelOf(*w).handle;
  const std::vector<HWND>& tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (Window* popup = FindWindow(*it); popup && popup->owner == top && IsShown(*popup))
      return *it;
  // With no shown popup the answer is the handle passed in, even when that is a child.
  return hwnd;
}

extern "C" HWND GetDesktopWindow(void) {
  return TheDesktop().windows.desktop;
}

extern "C" int16_t GetDlgCtrlID(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  return w ? static_cast<int16_t>(w->id) : 0;
}

// The corner is always (0, 0), so right and bottom are the client width and height; an unknown
// window gives an empty rectangle.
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
  WindowTree& tree = TheDesktop().windows;
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == tree.desktop) return 0;
  Rect old = w->rect;
  Rect now = old;
  if (!(flags & SWP_NOMOVE)) now = Rect::from({x, y}, old.size());
  if (!(flags & SWP_NOSIZE))
    now = Rect::from(now.origin(), {std::max<int>(cx, 0), std::max<int>(cy, 0)});
  if (!(flags & SWP_NOZORDER) && !(w->style & WS_CHILD)) {
    std::erase(tree.top_levels, hwnd);
    // List order runs from bottom to top, so inserting before insertAfter places the window just
    // beneath it: with A, B, C and C on top, putting C after B gives A, C, B. An insertAfter that
    // is not in the list means the top.
    auto at = std::find(tree.top_levels.begin(), tree.top_levels.end(), insertAfter);
    if (insertAfter == 0 || at == tree.top_levels.end())
      tree.top_levels.push_back(hwnd);  // the top of the z-order
    else
      tree.top_levels.insert(at, hwnd);
  }
  // A change of z-order alone ends here, with no repaint and no message.
  if (now == old) return 1;
  bool shown = IsShown(*w);
  // Done while the old rectangle is known, so the parent repaints the place the child leaves.
  if ((w->style & WS_CHILD) && shown)
    if (Window* p = FindWindow(w->parent)) InvalidateWindow(*p, old, true);
  w->rect = now;
  // A new size needs a new, blank surface, so the whole tree is exposed again. A top-level window
  // that only moves keeps its surface and needs no repaint.
  if (w->backing && now.size() != old.size()) {
    w->backing = std::make_unique<Surface>(now.width(), now.height(), colors::kWindow);
    ExposeTree(*w);
  } else if (w->style & WS_CHILD) {
    ExposeTree(*w);
  }
  if (now.origin() != old.origin()) SendMessage(hwnd, WM_MOVE, 0, MAKELONG(now.left, now.top));
  // WM_SIZE carries the client size: a 200 by 100 window with a frame of 4 and a caption of 18
  // reports 192 by 74.
  if (now.size() != old.size())
    SendMessage(hwnd, WM_SIZE, 0,
                MAKELONG(ClientRectInWindow(*w).width(), ClientRectInWindow(*w).height()));
  return 1;
}

extern "C" BOOL ShowWindow(HWND hwnd, int16_t cmd) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  // This is the window's own bit, not IsShown: a child marked visible inside a hidden parent
  // counts as visible already.
  bool was = (w->style & WS_VISIBLE) != 0;
  bool show = cmd != SW_HIDE;
  if (show == was) return was;
  SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
  // The WM_SHOWWINDOW handler may have destroyed the window, so the old pointer cannot be trusted.
  if (!(w = FindWindow(hwnd))) return was;
  if (show) {
    w->style |= WS_VISIBLE;
    ExposeTree(*w);
  } else {
    // The parent is invalidated before the bit is cleared, because afterwards IsShown would be
    // false for this child.
    if ((w->style & WS_CHILD) && IsShown(*w))
      if (Window* p = FindWindow(w->parent)) InvalidateWindow(*p, w->rect, true);
    w->style &= ~WS_VISIBLE;
    WindowTree& tree = TheDesktop().windows;
    // A hidden window must not keep the keyboard; SetFocus also tells the old holder through
    // WM_KILLFOCUS.
    if (tree.focus && IsDescendant(hwnd, tree.focus)) SetFocus(0);
  }
  return was;
}

extern "C" void SetWindowText(HWND hwnd, LPCSTR text) {
  if (!FindWindow(hwnd)) return;
  // lParam carries a far pointer, so the text is copied into global memory for the length of the
  // message.
  FarString s(text ? text : "");
  if (s.ok()) SendMessage(hwnd, WM_SETTEXT, 0, s.lparam());  // no memory: the text stays
}

extern "C" int16_t GetWindowText(HWND hwnd, LPSTR buf, int16_t max) {
  if (!buf || max <= 0) return 0;
  // Set first, so each failure below leaves the caller an empty string.
  buf[0] = 0;
  if (!FindWindow(hwnd)) return 0;
  FarString s("", static_cast<size_t>(max));
  if (!s.ok()) return 0;
  LRESULT n = SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), s.lparam());
  std::string t = s.text();
  // The length is measured on the text that came back, not taken from the handler's answer, and
  // one byte is kept for the terminator: max 5 returns at most 4 characters.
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
  // Only the window's own bit counts; a disabled parent does not make its children report
  // disabled.
  return w && !(w->style & WS_DISABLED) ? 1 : 0;
}

extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  BOOL was_disabled = (w->style & WS_DISABLED) ? 1 : 0;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  // Messages and repainting follow a real change only. The return value is the former state,
  // nonzero if the window was disabled.
  if (was_disabled != (enable ? 0 : 1)) {
    WindowTree& tree = TheDesktop().windows;
    if (!enable && tree.focus && IsDescendant(hwnd, tree.focus)) SetFocus(0);
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    if (Window* again = FindWindow(hwnd); again && IsShown(*again))
      InvalidateWindow(*again, {0, 0, 0x7FFF, 0x7FFF}, true);
  }
  return was_disabled;
}

extern "C" int16_t GetSystemMetrics(int16_t index) {
  Window& d = DesktopWindow();
  if (index == SM_CXSCREEN) return static_cast<int16_t>(d.rect.width());
  if (index == SM_CYSCREEN) return static_cast<int16_t>(d.rect.height());
  return 0;
}

extern "C" COLORREF GetSysColor(int16_t index) {
  return SystemColor(index).colorref();
}

extern "C" HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) {
  // One arrow for everything: the platform shows no cursor shapes of its own.
  if (inst == 0 && name == IDC_ARROW) return 0x7F00;
  return 0;
}

// ---- focus and capture ------------------------------------------------------------

extern "C" HWND SetFocus(HWND hwnd) {
  WindowTree& tree = TheDesktop().windows;
  if (hwnd && !FindWindow(hwnd)) return 0;
  HWND old = tree.focus;
  if (hwnd == old) return old;
  // The new focus is stored before any message goes out, so a handler that calls GetFocus sees it
  // already.
  tree.focus = hwnd;
  if (old && FindWindow(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  // The WM_KILLFOCUS handler may move the focus elsewhere or destroy the new window; in either
  // case WM_SETFOCUS is not sent.
  if (hwnd && tree.focus == hwnd && FindWindow(hwnd)) SendMessage(hwnd, WM_SETFOCUS, old, 0);
  return old;
}

extern "C" HWND GetFocus(void) {
  return TheDesktop().windows.focus;
}

extern "C" HWND SetCapture(HWND hwnd) {
  WindowTree& tree = TheDesktop().windows;
  HWND old = tree.capture;
  // An unknown handle or 0 leaves the capture where it is; ReleaseCapture is the call that gives
  // it up.
  if (FindWindow(hwnd)) tree.capture = hwnd;
  return old;
}

extern "C" void ReleaseCapture(void) {
  TheDesktop().windows.capture = 0;
}

extern "C" HWND GetCapture(void) {
  return TheDesktop().windows.capture;
}
