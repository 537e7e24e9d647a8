// Window classes, creation and destruction, properties, geometry, focus and capture.
#include <algorithm>

#include "platform/display/input_source.h"
#include "platform/display/screen.h"
#include "platform/user/window_frame.h"
#include "tests/platform_user/user_fixture.h"

namespace {

using WindowsTest = UserTest;

// Forwards every message to the default handling, so a class built on it adds no behaviour of its
// own to the checks.
LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProc(h, m, w, l);
}

// Value initialisation leaves every field not set here at zero. The name is stored as a pointer,
// so it must stay valid until the class is registered; the callers pass string literals.
WNDCLASS ClassOf(const char* name, HINSTANCE inst) {
  WNDCLASS wc{};
  wc.lpfnWndProc = Plain;
  wc.hInstance = inst;
  wc.lpszClassName = name;
  return wc;
}

TEST_F(WindowsTest, ClassNamesIgnoreCaseAndBelongToTheirInstance) {
  // A class is identified by its name without regard to case together with its instance. "Slider"
  // and "SLIDER" under 0x0100 collide, while "slider" under 0x0200 makes a second class.
  WNDCLASS wc = ClassOf("Slider", 0x0100);
  ASSERT_NE(RegisterClass(&wc), 0);
  WNDCLASS again = ClassOf("SLIDER", 0x0100);
  EXPECT_EQ(RegisterClass(&again), 0) << "the same name in another case is the same class";
  WNDCLASS other = ClassOf("slider", 0x0200);
  EXPECT_NE(RegisterClass(&other), 0) << "another instance may have a class of that name";

  HWND parent = MakeProbe(WS_POPUP, 0, 0, 100, 100);
  EXPECT_NE(CreateWindow("slider", "", WS_CHILD, 0, 0, 10, 10, parent, 1, 0x0100, nullptr), 0);
  EXPECT_EQ(CreateWindow("slider", "", WS_CHILD, 0, 0, 10, 10, parent, 1, 0x0300, nullptr), 0)
      << "an instance without the class does not see another instance's";
  EXPECT_NE(CreateWindow("button", "", WS_CHILD, 0, 0, 10, 10, parent, 2, 0x0300, nullptr), 0)
      << "the predefined classes are seen from every instance";

  // The child created for 0x0100 keeps its class in use. Destroying the parent takes that child
  // along, so the same call then succeeds, and a second try finds nothing. The class of 0x0200 is
  // untouched by all this and is removed on its own.
  EXPECT_EQ(UnregisterClass("SLIDER", 0x0100), 0) << "a window of the class still exists";
  DestroyWindow(parent);
  EXPECT_EQ(UnregisterClass("SLIDER", 0x0100), 1);
  EXPECT_EQ(UnregisterClass("Slider", 0x0100), 0);
  EXPECT_EQ(UnregisterClass("Slider", 0x0200), 1);
}

TEST_F(WindowsTest, CreateAnswerOfMinusOneFailsTheCreation) {
  // Only WM_CREATE gets a forced answer. The empty optional gives none for the other messages.
  answer = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CREATE) return -1;
    return std::nullopt;
  };
  // Failure shows as a zero handle, and the window count of zero proves that the half-made window
  // was taken out again rather than left behind hidden.
  EXPECT_EQ(MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50), 0);
  EXPECT_EQ(win16::WindowCount(), 0u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().msg, WM_CREATE);
  EXPECT_NE(std::find_if(seen.begin(), seen.end(), [](auto& s) { return s.msg == WM_DESTROY; }),
            seen.end())
      << "a window that fails its creation is still told of its destruction";
}

TEST_F(WindowsTest, ChildrenAndOwnedPopupsGoWithTheirWindow) {
  HWND top = MakeProbe(WS_POPUP, 0, 0, 200, 200);
  HWND child = MakeProbe(WS_CHILD, 10, 10, 50, 50, top, 7);
  HWND grandchild = MakeProbe(WS_CHILD, 1, 1, 5, 5, child, 8);
  HWND owned = MakeProbe(WS_POPUP, 20, 20, 30, 30, child);  // owned by child's top-level window
  EXPECT_EQ(GetParent(owned), top) << "a popup's parent is its owner, a top-level window";
  EXPECT_EQ(GetParent(grandchild), child);
  // Focus and capture are placed on two different descendants, so that destroying the top window
  // has to clear both although it holds neither itself.
  SetFocus(grandchild);
  SetCapture(child);
  // Drops the messages of creation and focusing, so that the list below holds only what the
  // destruction sends.
  seen.clear();

  EXPECT_TRUE(DestroyWindow(top));
  for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
  std::vector<HWND> destroyed;
  for (const Seen& s : seen)
    if (s.msg == WM_DESTROY) destroyed.push_back(s.hwnd);
  // The order is part of the contract: the owned popup goes first, then the window itself, then
  // its descendants from the outside in. A parent therefore hears WM_DESTROY before its children
  // do.
  EXPECT_EQ(destroyed, (std::vector<HWND>{owned, top, child, grandchild}));
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_EQ(GetCapture(), 0);
  // The handle is stale by now, and destroying it again is refused.
  EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowsTest, PropertiesAreKeptPerWindowByName) {
  HWND a = MakeProbe(WS_POPUP, 0, 0, 10, 10);
  HWND b = MakeProbe(WS_POPUP, 0, 0, 10, 10);
  EXPECT_TRUE(SetProp(a, "SLDATA", 0x1234));
  EXPECT_EQ(GetProp(a, "sldata"), 0x1234) << "property names are atoms: case does not count";
  EXPECT_EQ(GetProp(b, "SLDATA"), 0);
  // A stored zero is a real entry and replaces 0x1234. RemoveProp returns the value it removes, so
  // its 0 for SLDATA is that stored value, while the 0 from the second removal of "Other" means
  // there was no such property.
  EXPECT_TRUE(SetProp(a, "SLDATA", 0));
  EXPECT_TRUE(SetProp(a, "Other", 5));
  EXPECT_EQ(RemoveProp(a, "SLDATA"), 0);
  EXPECT_EQ(RemoveProp(a, "Other"), 5);
  EXPECT_EQ(GetProp(a, "Other"), 0);
  EXPECT_EQ(RemoveProp(a, "Other"), 0);
  // No window has this handle, so there is nowhere to keep the property.
  EXPECT_FALSE(SetProp(0x7777, "SLDATA", 1));
}

TEST_F(WindowsTest, FramesCaptionAndCoordinates) {
  // A captioned popup at (100, 50): the client area lies inside a 4-pixel frame and the
  // caption bar; a bordered child's client area inside its 1-pixel border.
  HWND top = MakeProbe(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 50, 200, 120);
  HWND child = MakeProbe(WS_CHILD | WS_BORDER | WS_VISIBLE, 10, 20, 30, 12, top, 5);
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ((win16::Rect::from(r)), (win16::Rect{100, 50, 300, 170}));
  GetClientRect(top, &r);
  // The caption height is taken from the platform rather than written down, so the sums below hold
  // for any positive height.
  int caption = win16::CaptionHeight(*win16::FindWindow(top));
  EXPECT_GT(caption, 0);
  // The frame takes 4 pixels on each side: 200 - 8 = 192 wide. The height loses the same 8 and the
  // caption as well. Client rectangles always start at 0, 0.
  EXPECT_EQ((win16::Rect::from(r)), (win16::Rect{0, 0, 192, 120 - 8 - caption}));
  POINT p{0, 0};
  ClientToScreen(top, &p);
  // The client origin is the window's corner plus the frame, 100 + 4 across, and 50 + 4 plus the
  // caption down.
  EXPECT_EQ(p.x, 104);
  EXPECT_EQ(p.y, 54 + caption);
  GetWindowRect(child, &r);
  // A child is placed relative to its parent's client area: 104 + 10 = 114.
  EXPECT_EQ(r.left, 114);
  EXPECT_EQ(r.right - r.left, 30);
  GetClientRect(child, &r);
  // The border takes one pixel on each side, so 30 x 12 becomes 28 x 10.
  EXPECT_EQ((win16::Rect::from(r)), (win16::Rect{0, 0, 28, 10}));
  // Going through screen coordinates gives the child's client origin within its parent: its
  // position plus its border, 10 + 1 = 11 and 20 + 1 = 21.
  p = {0, 0};
  ClientToScreen(child, &p);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  EXPECT_EQ(GetDlgCtrlID(child), 5);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(child, GWL_STYLE)), WS_CHILD | WS_BORDER | WS_VISIBLE);

  // SWP_NOSIZE makes the two zero sizes ignored, so the window only moves. The child's left edge
  // becomes 10 + 4 for the frame + 10 = 24.
  EXPECT_TRUE(SetWindowPos(top, 0, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 24) << "children move with their parent";
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
}

TEST_F(WindowsTest, FocusChangesAreAnnouncedToBothWindows) {
  HWND top = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND a = MakeProbe(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
  HWND b = MakeProbe(WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, top, 2);
  SetFocus(a);
  seen.clear();
  // SetFocus returns the window that had the focus before. The loser is told first and the winner
  // second, and wParam names the other window in each message.
  EXPECT_EQ(SetFocus(b), a);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, a);
  EXPECT_EQ(seen[0].msg, WM_KILLFOCUS);
  EXPECT_EQ(seen[0].wParam, b);
  EXPECT_EQ(seen[1].hwnd, b);
  EXPECT_EQ(seen[1].msg, WM_SETFOCUS);
  EXPECT_EQ(seen[1].wParam, a);
  seen.clear();
  EXPECT_EQ(SetFocus(b), b);
  EXPECT_TRUE(seen.empty()) << "focusing the focus again says nothing";
  // The focus is on b, not on top: disabling a window also takes the focus from its descendants.
  EnableWindow(top, 0);
  EXPECT_EQ(GetFocus(), 0) << "a disabled window gives up the focus";
}

TEST_F(WindowsTest, CaptureTakesTheMouseFromTheWindowUnderTheCursor) {
  HWND left = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND right = MakeProbe(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
  // Both clicks fall at x 250, inside the right window (200 to 299) and outside the left one, so
  // only the capture can send them left.
  Script().click(250, 50).click(250, 50);
  EXPECT_EQ(SetCapture(left), 0);
  EXPECT_EQ(GetCapture(), left);
  MSG msg;
  std::vector<std::pair<HWND, UINT>> got;
  // Mouse messages are only recorded. Paint messages have to be dispatched, because a window that
  // has not painted keeps asking for it and the loop would not run dry.
  while (win16::FetchMessage(&msg, true))
    if (msg.message != WM_PAINT) {
      got.emplace_back(msg.hwnd, msg.message);
      // The release happens before the next fetch, which is what lets the second click find its
      // window by position again.
      if (msg.message == WM_LBUTTONUP) ReleaseCapture();
    } else {
      DispatchMessage(&msg);
    }
  // Each click gives three messages with the press in the middle, so the presses are at 1 and 4.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1], std::make_pair(left, static_cast<UINT>(WM_LBUTTONDOWN)))
      << "the press over the right window goes to the capture";
  EXPECT_EQ(got[2].first, left);
  EXPECT_EQ(got[4], std::make_pair(right, static_cast<UINT>(WM_LBUTTONDOWN)))
      << "once released, presses go to the window under the cursor again";
}

// A reset replaces the whole desktop: windows (told of their destruction), classes of the
// instances, drawing objects, the queue, focus, counters, the screen's size and the display.
TEST_F(WindowsTest, ResetReplacesTheDesktop) {
  struct Quiet : win16::Display {
    void present(const win16::Surface&) override {}
    void beep() override {}
  };
  // The size differs from the default, so that finding 1024 x 768 after the reset proves
  // something. The display, the objects and the beep below likewise give the reset something to
  // clear.
  win16::SetScreenSize(640, 480);
  win16::SetDisplay(std::make_shared<Quiet>());
  HWND top = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  HWND child = MakeProbe(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
  SetFocus(child);
  PostMessage(top, WM_USER, 0, 0);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HDC mem = CreateCompatibleDC(0);
  MessageBeep(0);
  // Had either creation failed, the zero counts after the reset would show nothing.
  ASSERT_NE(brush, 0);
  ASSERT_NE(mem, 0);
  seen.clear();

  win16::ResetDesktop();
  std::vector<HWND> destroyed;
  for (const Seen& s : seen)
    if (s.msg == WM_DESTROY) destroyed.push_back(s.hwnd);
  EXPECT_EQ(destroyed, (std::vector<HWND>{top, child}));
  EXPECT_EQ(win16::WindowCount(), 0u);
  EXPECT_EQ(win16::LiveGdiObjects(), 0u);
  EXPECT_EQ(win16::LiveDeviceContexts(), 0u);
  EXPECT_EQ(win16::BeepCount(), 0u);
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_EQ(win16::CurrentDisplay(), nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  // Only the predefined classes survive, so a new probe window needs its class registered anew.
  EXPECT_EQ(win16::FindClass("Probe", kInst), nullptr);
  EXPECT_NE(win16::FindClass("Button", kInst), nullptr) << "the predefined classes are back";
  MSG msg;
  EXPECT_FALSE(win16::FetchMessage(&msg, false)) << "the posted message went with the old queue";
}

TEST_F(WindowsTest, PostedMessagesComeBeforeInputAndSkipDestroyedWindows) {
  HWND a = MakeProbe(WS_POPUP, 0, 0, 10, 10);
  HWND b = MakeProbe(WS_POPUP, 0, 0, 10, 10);
  PostMessage(a, WM_USER + 1, 1, 2);
  PostMessage(b, WM_USER + 2, 3, 4);
  // The message for a was posted first, yet the first fetch yields b's: destroying a window
  // discards what is still queued for it.
  DestroyWindow(a);
  MSG msg;
  ASSERT_TRUE(win16::FetchMessage(&msg, false));
  EXPECT_EQ(msg.hwnd, b);
  EXPECT_EQ(msg.message, WM_USER + 2u);
  EXPECT_EQ(LPARAM{msg.lParam}, 4);
  PostQuitMessage(3);
  // GetMessage returns zero for the quit message, which is what ends an ordinary message loop, and
  // the exit code arrives in wParam.
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.wParam, 3);
}

}  // namespace
