// Dragging the thumb with a scripted mouse: what the parent hears, and where the thumb ends.
#include "slider_fixture.h"

namespace {

class SliderDrag : public SliderWindowTest {
 protected:
  void SetUp() override {
    SliderWindowTest::SetUp();
    script->set_step(0);
    slider = MakeSlider(10, 10, 100, 8);
    SetSliderRange(slider, 3, 300);
    SetCurrPos(slider, 152);  // pixel 50
  }
  // Cursor to x of the slider's client area (row 4) at time t.
  void MoveAt(uint32_t t, int16_t x) {
    POINT p = Screen(slider, x, 4);
    script->at(t).move(p.x, p.y);
  }
  HWND slider = 0;
};

TEST_F(SliderDrag, PressAndReleaseSendMovementThenFinal) {
  MoveAt(0, 50);
  script->press().at(5).release();
  Drag(slider);
  ASSERT_EQ(Values(), (std::vector<int16_t>{152, 152}));
  for (const Note& n : notes) {
    EXPECT_EQ(n.id, 101);
    EXPECT_EQ(LOWORD(n.lParam), 0);  // not the slider's handle
  }
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(eraseOff, 0);
}

// The first pass runs even when the button is already up again.
TEST_F(SliderDrag, ReleasedBeforeTheFirstPassStillReportsTwice) {
  MoveAt(0, 60);
  script->press().release();
  Drag(slider);
  int16_t v = PixToLogPos(slider, 60);
  EXPECT_EQ(Values(), (std::vector<int16_t>{v, v}));
}

TEST_F(SliderDrag, PressLeftOfTheTravelJumpsToLo) {
  MoveAt(0, 2);
  script->press().at(5).release();
  Drag(slider);
  EXPECT_EQ(Values(), (std::vector<int16_t>{3, 3}));
  EXPECT_EQ(GetCurrPos(slider, 1), 7);
  EXPECT_EQ(GetCurrPos(slider, 0), 3);
}

// Beyond an end the clamped position stands still: no movement, but holds.
TEST_F(SliderDrag, ClampsAtBothEnds) {
  MoveAt(0, 50);
  script->press();
  MoveAt(10, 90);
  MoveAt(20, 93);
  MoveAt(30, 100);
  MoveAt(40, 150);
  MoveAt(250, -50);
  MoveAt(260, -80);
  script->at(290).release();
  Drag(slider);
  EXPECT_EQ(Values(), (std::vector<int16_t>{152, 290, 300, SLN_HOLDFIRST, SLN_HOLDREPEAT, 3, 3}));
}

TEST_F(SliderDrag, HoldNotificationsEveryHundredMilliseconds) {
  MoveAt(0, 50);
  script->press();
  MoveAt(350, 51);
  script->at(480).release();
  Drag(slider);
  ASSERT_EQ(Values(), (std::vector<int16_t>{152, SLN_HOLDFIRST, SLN_HOLDREPEAT, SLN_HOLDREPEAT, 155,
                                            SLN_HOLDFIRST, 155}));
  // Each hold comes just after 100 ms of standing: after the movement or the previous hold.
  for (size_t i : {1, 2, 3, 5}) {
    uint32_t gap = notes[i].time - notes[i - 1].time;
    EXPECT_GT(gap, 100u) << i;
    EXPECT_LT(gap, 110u) << i;
  }
  EXPECT_GE(notes[4].time, 350u);
}

// The slider's pixels as they are on the screen.
std::vector<COLORREF> ScreenOf(HWND slider) {
  RECT rc;
  GetClientRect(slider, &rc);
  HDC dc = GetDC(slider);
  std::vector<COLORREF> pixels;
  for (int16_t y = 0; y < rc.bottom; y++)
    for (int16_t x = 0; x < rc.right; x++) pixels.push_back(GetPixel(dc, x, y));
  ReleaseDC(slider, dc);
  return pixels;
}

int paints = 0;
void CountingBack(HWND hWnd, HDC hdc, FARPTR lpsld) {
  paints++;
  DefPaintBack(hWnd, hdc, lpsld);
}

// A value on the thumb's own pixel moves nothing on the screen: it is not repainted, not even
// later, while the value stored is the one that pixel stands for.
TEST_F(SliderDrag, SnapOnTheSamePixelPaintsNothing) {
  int16_t same = 153;
  ASSERT_EQ(LogToPixPos(slider, same), GetCurrPos(slider, 1));
  ASSERT_NE(same, GetCurrPos(slider, 0));
  FARPTR counting = MakeProcInstance(reinterpret_cast<NATIVEPROC>(CountingBack), hDllInstance);
  SendMessage(slider, UM_SETSLIDERPROC, 0, static_cast<LPARAM>(counting));
  UpdateWindow(slider);
  paints = 0;
  for (BOOL redraw : {1, 0}) {
    SnapToLogPos(slider, same, redraw);
    UpdateWindow(slider);
    EXPECT_EQ(paints, 0) << "redraw " << redraw;
  }
  EXPECT_EQ(GetCurrPos(slider, 0), 152);
  SnapToLogPos(slider, 200, 0);  // another pixel: both thumbs, painted when asked for
  EXPECT_EQ(paints, 0);
  UpdateWindow(slider);
  EXPECT_EQ(paints, 1);
}

// After a drag the screen shows just what a fresh paint of the slider shows: the thumb's old
// places were repainted too, in either mode.
TEST_F(SliderDrag, ScreenAfterTheDragIsAFreshPaint) {
  for (uint32_t flags : {0u, static_cast<uint32_t>(SLF_SNAP)}) {
    script = std::make_shared<win16::ScriptedInput>();
    win16::SetInputSource(script);
    script->set_step(0);
    SetSliderFlags(slider, 0, flags);
    SetCurrPos(slider, 152);
    InvalidateRect(slider, nullptr, 1);
    UpdateWindow(slider);
    MoveAt(0, 50);
    script->press();
    MoveAt(10, 61);
    MoveAt(20, 75);
    MoveAt(30, 30);
    script->at(40).release();
    Drag(slider);
    ASSERT_EQ(GetCurrPos(slider, 1), 30) << flags;
    std::vector<COLORREF> after = ScreenOf(slider);
    InvalidateRect(slider, nullptr, 1);
    UpdateWindow(slider);
    EXPECT_EQ(after, ScreenOf(slider)) << "flags " << flags;
  }
}

// A mouse held still on one pixel, with a clock that moves on by one tick at each reading, so
// that the hold rule is seen at its exact edges. The button goes up once the clock has read
// `held` ticks past its first reading.
class StillMouse : public win16::InputSource {
 public:
  StillMouse(win16::Point at, uint32_t start, uint32_t held)
      : at_(at), next_(start), end_(start + held) {}
  win16::Point cursor() override { return at_; }
  bool key_down(int) override { return !released_; }
  uint32_t ticks() override {
    uint32_t t = next_++;
    if (t == end_) released_ = true;
    return t;
  }
  std::optional<win16::InputEvent> next_event(bool) override { return std::nullopt; }

 private:
  win16::Point at_;
  uint32_t next_, end_;
  bool released_ = false;
};

struct HoldCase {
  const char* name;
  uint32_t start;  // the first tick read while still
  uint32_t held;   // ticks from that reading to the last
  std::vector<int16_t> holds;
};
void PrintTo(const HoldCase& c, std::ostream* os) {
  *os << c.name;
}

class SliderHold : public SliderDrag, public ::testing::WithParamInterface<HoldCase> {};

// A hold notice needs more than 100 ms of standing; the next one as long again after it. The
// tick counter wraps after 49.7 days, and a drag across the wrap keeps the same rhythm.
TEST_P(SliderHold, NoticeOnlyAfterMoreThanAHundredTicks) {
  POINT p = Screen(slider, 50, 4);
  win16::SetInputSource(
      std::make_shared<StillMouse>(win16::Point{p.x, p.y}, GetParam().start, GetParam().held));
  Drag(slider);
  std::vector<int16_t> expected{152};
  expected.insert(expected.end(), GetParam().holds.begin(), GetParam().holds.end());
  expected.push_back(152);
  EXPECT_EQ(Values(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, SliderHold,
    ::testing::Values(HoldCase{"Exactly100", 5000, 100, {}},
                      HoldCase{"Just101", 5000, 101, {SLN_HOLDFIRST}},
                      HoldCase{"RepeatAt201", 5000, 201, {SLN_HOLDFIRST}},
                      HoldCase{"RepeatAt202", 5000, 202, {SLN_HOLDFIRST, SLN_HOLDREPEAT}},
                      HoldCase{"WrapExactly100", 0xFFFFFFC0u, 100, {}},
                      HoldCase{"WrapJust101", 0xFFFFFFC0u, 101, {SLN_HOLDFIRST}},
                      HoldCase{"WrapRepeat", 0xFFFFFF60u, 202, {SLN_HOLDFIRST, SLN_HOLDREPEAT}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SnapCase {
  const char* name;
  uint32_t flags;
  std::vector<int16_t> pixposSeen;  // by the parent, at each movement
  int16_t finalPixpos;
};
// Test names and logs show the case, not its bytes.
void PrintTo(const SnapCase& c, std::ostream* os) {
  *os << c.name;
}

class SliderSnap : public SliderDrag, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SliderSnap, ThumbFollowsPixelsOrValues) {
  SetSliderRange(slider, 0, 20);
  SetCurrPos(slider, 10);  // pixel 50
  SetSliderFlags(slider, 0, GetParam().flags);
  UpdateWindow(slider);
  std::vector<int16_t> drawnAt;  // the thumb's point is on the screen when the parent hears
  onNote = [&](const Note& n) {
    HDC dc = GetDC(slider);
    if (GetPixel(dc, n.pixpos, 1) == RGB(0, 0, 0)) drawnAt.push_back(n.pixpos);
    ReleaseDC(slider, dc);
  };
  MoveAt(0, 50);
  script->press();
  MoveAt(10, 51);
  MoveAt(20, 52);
  MoveAt(30, 53);
  script->at(40).release();
  Drag(slider);
  // A notification for every pixel, whether or not the value changed.
  ASSERT_EQ(Values(), (std::vector<int16_t>{10, 10, 10, 11, 11}));
  std::vector<int16_t> seen;
  for (size_t i = 0; i + 1 < notes.size(); i++) seen.push_back(notes[i].pixpos);
  EXPECT_EQ(seen, GetParam().pixposSeen);
  EXPECT_EQ(notes.back().pixpos, GetParam().finalPixpos);
  seen.push_back(GetParam().finalPixpos);
  EXPECT_EQ(drawnAt, seen);
  EXPECT_EQ(GetCurrPos(slider, 1), 54);
  EXPECT_EQ(GetCurrPos(slider, 0), 11);
}

INSTANTIATE_TEST_SUITE_P(Modes, SliderSnap,
                         ::testing::Values(SnapCase{"Snap", SLF_SNAP, {50, 50, 50, 54}, 54},
                                           SnapCase{"Free", 0, {50, 51, 52, 53}, 54}),
                         [](const auto& info) { return std::string(info.param.name); });

// A vertical slider follows the cursor's y and nothing else.
TEST_F(SliderDrag, VerticalFollowsTheCursorsY) {
  DestroyWindow(slider);
  slider = MakeSlider(150, 10, 8, 100, SLS_VERTICAL);
  SetSliderRange(slider, 3, 300);
  SetCurrPos(slider, 152);
  ASSERT_EQ(GetCurrPos(slider, 1), 50);
  auto at = [&](uint32_t t, int16_t x, int16_t y) {
    POINT p = Screen(slider, x, y);
    script->at(t).move(p.x, p.y);
  };
  at(0, 4, 50);
  script->press();
  at(10, 60, 50);  // sideways only: standing still
  at(20, 4, 70);
  at(30, -30, 200);
  script->at(40).release();
  Drag(slider);
  EXPECT_EQ(Values(), (std::vector<int16_t>{152, PixToLogPos(slider, 70), 300, 300}));
  EXPECT_EQ(GetCurrPos(slider, 1), 93);
}

// With a border the bounds come from the outer size: movement values can pass hi, and without
// snapping so can the final one, while the thumb itself is clamped.
TEST_F(SliderDrag, BorderWidensTheBoundsPastTheTravel) {
  DestroyWindow(slider);
  slider = MakeSlider(10, 10, 102, 10, WS_BORDER);
  RECT rc;
  GetClientRect(slider, &rc);
  ASSERT_EQ(rc.right, 100);
  SetSliderRange(slider, 3, 300);
  SetCurrPos(slider, 152);
  MoveAt(0, 50);
  script->press();
  MoveAt(10, 120);
  script->at(20).release();
  Drag(slider);
  EXPECT_EQ(Values(), (std::vector<int16_t>{152, 307, 307}));
  EXPECT_EQ(GetCurrPos(slider, 0), 300);
  EXPECT_EQ(GetCurrPos(slider, 1), 93);
}

// During the drag: erasing is off for every slider, and the record stays locked in place.
TEST_F(SliderDrag, DuringTheDrag) {
  HWND other = MakeSlider(10, 40, 100, 8, 0, 102);
  HGLOBAL block = GetProp(slider, "SLDATA");
  std::vector<void*> places;
  std::vector<HWND> captures;
  onNote = [&](const Note&) {
    EXPECT_EQ(eraseOff, 1);
    HDC dc = GetDC(other);
    EXPECT_EQ(SendMessage(other, WM_ERASEBKGND, dc, 0), 0);
    ReleaseDC(other, dc);
    EXPECT_GE(win16::LockCount(block), 1u);
    captures.push_back(GetCapture());
    places.push_back(LockSlider(slider));
    UnlockSliderData(slider);
  };
  MoveAt(0, 50);
  script->press();
  MoveAt(10, 60);
  script->at(20).release();
  Drag(slider);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places.front(), places.back());
  EXPECT_EQ(captures, (std::vector<HWND>{slider, slider, 0}));  // released before the final
  EXPECT_EQ(eraseOff, 0);
  EXPECT_EQ(win16::LockCount(block), 0u);
  HDC dc = GetDC(other);
  EXPECT_NE(SendMessage(other, WM_ERASEBKGND, dc, 0), 0);
  ReleaseDC(other, dc);
}

}  // namespace
