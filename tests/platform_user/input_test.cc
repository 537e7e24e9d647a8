// The scripted input: its clock, the state a polling loop reads, and the messages it becomes.
#include "tests/platform_user/user_fixture.h"

namespace {

using InputTest = UserTest;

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
