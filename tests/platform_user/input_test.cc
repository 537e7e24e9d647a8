// The scripted input: its clock, the state a polling loop reads, the messages it becomes, and
// what USER does when a loop polls it.
#include "platform/display/input_source.h"
#include "platform/display/screen.h"
#include "platform/gdi/color.h"
#include "tests/platform_user/user_fixture.h"

namespace {

using InputTest = UserTest;

// A display that notes, for every frame presented, one screen pixel and whether it came while a
// drag loop ran.
struct WatchingDisplay : win16::Display {
  win16::Point at;
  const bool* dragging = nullptr;
  std::vector<std::pair<bool, COLORREF>> frames;
  void present(const win16::Surface& fb) override {
    frames.emplace_back(*dragging, win16::Color::FromPixel(fb.at(at.x, at.y)).colorref());
  }
  void beep() override {}
};

TEST_F(InputTest, PollingLoopSeesTheDragUnfoldWithoutTakingMessages) {
  HWND w = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  Script().move(10, 50).press().move(20, 50).move(30, 50).wait(200).move(40, 50).release();
  MSG msg;
  do {
    ASSERT_TRUE(win16::FetchMessage(&msg, true));
    if (msg.message == WM_PAINT) DispatchMessage(&msg);
  } while (msg.message != WM_LBUTTONDOWN);
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(LPARAM{msg.lParam}, MAKELONG(10, 50));
  // A drag loop as the slider runs it: read the cursor and the button, never the queue.
  std::vector<int> xs;
  DWORD first = GetTickCount();
  int passes = 0;
  do {
    POINT p;
    GetCursorPos(&p);
    if (xs.empty() || xs.back() != p.x) xs.push_back(p.x);
    ++passes;
    ASSERT_LT(passes, 10000) << "the release never came";
  } while (GetAsyncKeyState(VK_LBUTTON) & 0x8000);
  EXPECT_EQ(xs, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_GE(GetTickCount() - first, 230u) << "the loop's polls carried the clock to the release";
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
  // What the loop did not take is still delivered afterwards, to the window under the cursor.
  std::vector<UINT> later;
  while (win16::FetchMessage(&msg, true))
    if (msg.message != WM_PAINT) later.push_back(msg.message);
  EXPECT_EQ(later, (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONUP}));
}

// A drag as the slider runs it: the pressed window polls the cursor and the button until the
// release, and at each new position has a field beside it show the position (as the cell-size
// field follows the thumb). That takes a paint, which no message loop delivers during the drag:
// the polls do, and present the screen, so the scripted input shows what a person sees.
TEST_F(InputTest, PollsDeliverPaintsAndPresentTheScreenDuringADrag) {
  win16::SetScreenSize(200, 100);  // small frames: every poll composes one
  HWND top = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  HWND thumb = MakeProbe(WS_CHILD | WS_VISIBLE, 0, 0, 200, 50, top, 1);
  HWND field = MakeProbe(WS_CHILD | WS_VISIBLE, 0, 50, 200, 50, top, 2);
  int shown = 0;  // the field shows it as a shade of red
  bool dragging = false;
  std::vector<int> painted_in_drag;
  answer = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h == field && m == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH b = CreateSolidBrush(RGB(shown, 0, 0));
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, b);
      EndPaint(h, &ps);
      DeleteObject(b);
      if (dragging) painted_in_drag.push_back(shown);
      return 0;
    }
    if (h == thumb && m == WM_LBUTTONDOWN) {
      dragging = true;
      int last = -1;
      do {
        POINT p;
        GetCursorPos(&p);
        if (p.x != last) {
          last = shown = p.x;
          InvalidateRect(field, nullptr, 0);
        }
      } while (GetAsyncKeyState(VK_LBUTTON) & 0x8000);
      dragging = false;
      return 0;
    }
    return std::nullopt;
  };
  auto display = std::make_shared<WatchingDisplay>();
  display->at = {100, 75};  // in the field
  display->dragging = &dragging;
  win16::SetDisplay(display);
  Script().move(10, 20).press().move(20, 20).move(30, 20).wait(100).move(40, 20).release();
  MSG msg;
  while (win16::FetchMessage(&msg, true)) DispatchMessage(&msg);

  EXPECT_EQ(painted_in_drag, (std::vector<int>{10, 20, 30, 40}));
  std::vector<COLORREF> shown_in_drag;  // each change of the field's colour on the display
  for (auto [in_drag, pixel] : display->frames)
    if (in_drag && (shown_in_drag.empty() || shown_in_drag.back() != pixel))
      shown_in_drag.push_back(pixel);
  EXPECT_EQ(shown_in_drag, (std::vector<COLORREF>{RGB(0, 0, 0), RGB(10, 0, 0), RGB(20, 0, 0),
                                                  RGB(30, 0, 0), RGB(40, 0, 0)}))
      << "the display showed every position while the button was down";
  EXPECT_EQ(win16::ScreenPixel(100, 75), RGB(40, 0, 0));
}

TEST_F(InputTest, EveryReadingAdvancesTheClockByOneMillisecond) {
  DWORD a = GetTickCount();
  DWORD b = GetTickCount();
  POINT p;
  GetCursorPos(&p);
  DWORD c = GetTickCount();
  EXPECT_EQ(b - a, 1u);
  EXPECT_EQ(c - b, 2u);
}

TEST_F(InputTest, KeysGoToTheFocusAndTypedTextBecomesCharacters) {
  HWND top = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND child = MakeProbe(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 3);
  Script().key(VK_TAB).type("a1");
  MSG msg;
  std::vector<std::pair<UINT, WPARAM>> got;
  SetFocus(child);
  while (win16::FetchMessage(&msg, true)) {
    if (msg.message == WM_PAINT) {
      DispatchMessage(&msg);
      continue;
    }
    EXPECT_EQ(msg.hwnd, child);
    got.emplace_back(msg.message, msg.wParam);
  }
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{
                     {WM_KEYDOWN, VK_TAB}, {WM_KEYUP, VK_TAB}, {WM_CHAR, 'a'}, {WM_CHAR, '1'}}));
}

TEST_F(InputTest, GetMessageReportsAnExhaustedScriptInsteadOfWaiting) {
  MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  Script().click(5, 5);
  MSG msg;
  int messages = 0;
  while (GetMessage(&msg, 0, 0, 0)) {
    DispatchMessage(&msg);
    ASSERT_LT(++messages, 100);
  }
  EXPECT_EQ(win16::InputExhaustedCount(), 1u);
  EXPECT_EQ(messages, 4) << "one paint, then the move, the press and the release";
}

TEST_F(InputTest, DisabledWindowsTakeNoPresses) {
  // The owner of a modal dialog: disabled, and with it the children it holds.
  HWND w = MakeProbe(WS_POPUP | WS_VISIBLE | WS_DISABLED, 0, 0, 100, 100);
  MakeProbe(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, w, 1);
  Script().click(5, 5).click(70, 70);
  MSG msg;
  while (win16::FetchMessage(&msg, true)) {
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessage(&msg);
  }
  (void)w;
}

}  // namespace
