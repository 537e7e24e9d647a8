// The host window and scripted input shared by the slider's window tests.
#include "slider_fixture.h"

// Gives each test a fresh desktop, a host window, the registered slider class and scripted input.
// Sliders are children of the host, whose procedure records each WM_COMMAND as a Note and passes
// it to the test's handler. A window procedure has no object of its own, so it finds the running
// test through this pointer, set before the host is created.
SliderWindowTest* SliderWindowTest::current;

LRESULT SliderWindowTest::HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && current) {
    HWND from = GetDlgItem(hwnd, static_cast<int16_t>(wParam));
    Note n{wParam, lParam, current->script->now(), from ? GetCurrPos(from, 1) : int16_t(0)};
    current->notes.push_back(n);
    // Called after the note is stored, so the handler already finds it last in notes.
    if (current->onNote) current->onNote(n);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void SliderWindowTest::SetUp() {
  win16::ResetDesktop();
  script = std::make_shared<win16::ScriptedInput>();
  win16::SetInputSource(script);
  win16::SetMoveOnUnlock(true);
  current = this;
  hDllInstance = win16::LoadProgramAsData();
  ASSERT_GE(hDllInstance, 32);

  WNDCLASS wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = hDllInstance;
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = "SliderTestHost";
  ASSERT_NE(RegisterClass(&wc), 0);
  ASSERT_TRUE(RegisterSlider(hDllInstance));
  host = CreateWindow("SliderTestHost", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, 0, 0,
                      hDllInstance, nullptr);
  ASSERT_NE(host, 0);
}

void SliderWindowTest::TearDown() {
  // The windows go before their classes, and destroying the host takes its child sliders with it.
  if (host) DestroyWindow(host);
  UnRegisterSlider(hDllInstance);
  UnregisterClass("SliderTestHost", hDllInstance);
  EXPECT_EQ(eraseOff, 0);
  win16::SetMoveOnUnlock(false);
  FreeLibrary(hDllInstance);
  current = nullptr;
}

HWND SliderWindowTest::MakeSlider(int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD style,
                                  WORD id) {
  return CreateWindow("Slider", "", WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, host, id,
                      hDllInstance, nullptr);
}

POINT SliderWindowTest::Screen(HWND hwnd, int16_t x, int16_t y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

std::vector<int16_t> SliderWindowTest::Values() const {
  std::vector<int16_t> v;
  for (const Note& n : notes) v.push_back(n.value());
  return v;
}

SLIDERDATA SliderWindowTest::Record(HWND slider) {
  // Copied while locked, since the block may move at the unlock.
  SLIDERDATA copy = *LockSlider(slider);
  UnlockSliderData(slider);
  return copy;
}
