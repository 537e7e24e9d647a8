// The slider's record, class, setters and private messages on real windows.
#include "slider_fixture.h"

namespace {

using SliderClass = SliderWindowTest;

// With a 100-pixel client and a 14-pixel thumb the lowest value sits half a thumb in, so value 0
// starts at pixel 7. Unary plus hands the macro a promoted copy of the field, not a reference into
// the record.
TEST_F(SliderClass, CreationDefaultsByOrientation) {
  SLIDERDATA h = Record(MakeSlider(0, 0, 100, 8));
  EXPECT_EQ(+h.isvert, 0);
  EXPECT_EQ(+h.lo, 0);
  EXPECT_EQ(+h.hi, 20);
  EXPECT_EQ(+h.pixpos, 7);
  EXPECT_EQ(+h.logpos, 0);
  EXPECT_EQ(+h.offset, 1);
  EXPECT_EQ(+h.thumbsz, static_cast<uint32_t>(MAKELONG(14, 7)));
  EXPECT_EQ(+h.flags, 0u);
  EXPECT_EQ(+h.data1, 0u);
  EXPECT_EQ(ResolveFarProc(h.backgrnd), reinterpret_cast<NATIVEPROC>(DefPaintBack));
  EXPECT_EQ(ResolveFarProc(h.plotthumb), reinterpret_cast<NATIVEPROC>(DefPlotThumb));

  HWND vslider = MakeSlider(0, 20, 8, 100, SLS_VERTICAL);
  SLIDERDATA v = Record(vslider);
  EXPECT_EQ(+v.hwnd, vslider);
  EXPECT_EQ(+v.isvert, 1);
  EXPECT_EQ(+v.thumbsz, static_cast<uint32_t>(MAKELONG(7, 14)));
}

// The block is unlocked between operations and really moves; nothing is lost on the way.
TEST_F(SliderClass, RecordMovesBetweenOperations) {
  HWND slider = MakeSlider(0, 0, 100, 8);
  HGLOBAL h = GetProp(slider, "SLDATA");
  ASSERT_NE(h, 0);
  EXPECT_EQ(win16::LockCount(h), 0u);
  // The fixture makes blocks move when unlocked, so this address holds only until the next unlock;
  // it is kept to be compared, not read through.
  void* before = LockSlider(slider);
  UnlockSliderData(slider);
  SetSliderRange(slider, 3, 300);
  SetCurrPos(slider, 152);
  void* after = LockSlider(slider);
  UnlockSliderData(slider);
  EXPECT_NE(before, after);
  EXPECT_EQ(win16::LockCount(h), 0u);
  // 152 is 149 above lo in a span of 297: 7 + (86 x 149 + 148) / 297, truncated, is pixel 50.
  EXPECT_EQ(GetCurrPos(slider, 1), 50);
  EXPECT_EQ(GetCurrPos(slider, 0), 152);
}

TEST_F(SliderClass, DestroyFreesTheRecord) {
  HWND slider = MakeSlider(0, 0, 100, 8);
  // Counted after creation, so the drop of exactly one is the slider's own record.
  size_t blocks = win16::LiveBlocks();
  DestroyWindow(slider);
  EXPECT_EQ(win16::LiveBlocks(), blocks - 1);
}

TEST_F(SliderClass, CreationFailsWithoutMemory) {
  // A count of 1 makes the next allocation fail; 0 lifts the fault, so the second slider can be
  // made.
  win16::FailNthAllocation(1);
  EXPECT_EQ(MakeSlider(0, 0, 100, 8), 0);
  win16::FailNthAllocation(0);
  EXPECT_NE(MakeSlider(0, 0, 100, 8), 0);
}

TEST_F(SliderClass, RegisterTwiceFailsAndUnregisterReports) {
  EXPECT_FALSE(RegisterSlider(hDllInstance));  // registered by the fixture
  EXPECT_TRUE(UnRegisterSlider(hDllInstance));
  EXPECT_FALSE(UnRegisterSlider(hDllInstance));
  EXPECT_TRUE(RegisterSlider(hDllInstance));
}

// The class the dialog template names: the module's procedure, an arrow, the window's colour
// behind, no class style; its name is found without regard to case.
TEST_F(SliderClass, RegisteredClassAttributes) {
  std::shared_ptr<win16::WindowClass> cls = win16::FindClass("slider", hDllInstance);
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->name, "Slider");
  EXPECT_EQ(cls->instance, hDllInstance);
  EXPECT_EQ(cls->proc, SliderWndProc);
  EXPECT_EQ(cls->style, 0u);
  EXPECT_EQ(cls->background, COLOR_WINDOW + 1);
  EXPECT_EQ(cls->cursor, LoadCursor(0, IDC_ARROW));
}

// Mode 0 replaces the whole word, 1 sets the given bits, -1 clears them, and 2 or -2 leaves the
// word as it was.
TEST_F(SliderClass, FlagsByMode) {
  HWND slider = MakeSlider(0, 0, 100, 8);
  struct {
    int16_t mode;
    uint32_t flag, before, after;
  } cases[] = {
      {0, 0x5, 0x40000001, 0x5},
      {1, SLF_SNAP, 0x1, 0x40000001},
      {-1, SLF_SNAP, 0x40000003, 0x3},
      {2, 0xFFFFFFFF, 0x40000001, 0x40000001},
      {-2, 0xFFFFFFFF, 0x40000001, 0x40000001},
  };
  for (auto& c : cases) {
    // The starting word is itself stored with mode 0, so the other rows rest on that mode
    // replacing every bit.
    SetSliderFlags(slider, 0, c.before);
    SetSliderFlags(slider, c.mode, c.flag);
    EXPECT_EQ(+Record(slider).flags, c.after) << c.mode;
  }
}

TEST_F(SliderClass, ThumbOffsetMinusOneSitsOnTheBottomEdge) {
  HWND hslider = MakeSlider(0, 0, 100, 8);
  SetSliderThumbOff(hslider, -1);
  EXPECT_EQ(+Record(hslider).offset, 0);  // 8 - 7 - 1
  SetSliderThumbOff(hslider, 3);
  EXPECT_EQ(+Record(hslider).offset, 3);

  HWND vslider = MakeSlider(0, 20, 30, 100, SLS_VERTICAL);
  SetSliderThumbOff(vslider, -1);
  EXPECT_EQ(+Record(vslider).offset, 100 - 14 - 1);  // heights in either orientation
}

TEST_F(SliderClass, RangeAloneDoesNotMoveTheThumb) {
  HWND slider = MakeSlider(0, 0, 100, 8);
  // In the default range 0..20, 10 is pixel 50. Under 3..300 that pixel would stand for 152, yet
  // both stored positions stay as they were.
  SetCurrPos(slider, 10);
  SetSliderRange(slider, 3, 300);
  EXPECT_EQ(GetCurrPos(slider, 1), 50);
  EXPECT_EQ(GetCurrPos(slider, 0), 10);
  EXPECT_EQ(GetRange(slider), 0x012C0003);
}

TEST_F(SliderClass, PrivateMessagesReachTheSetters) {
  HWND slider = MakeSlider(0, 0, 100, 8);
  EXPECT_EQ(SendMessage(slider, UM_SETSLIDERRANGE, 0, MAKELPARAM(-10, 10)), 0);
  EXPECT_EQ(SendMessage(slider, UM_GETRANGE, 0, 0), MAKELONG(-10, 10));
  // -5 fits only because the range was set to -10..10 first; in the default 0..20 it would clamp
  // to 0. Its pixel is 7 + (86 x 5 + 10) / 20, truncated, or 29.
  SendMessage(slider, UM_SETCURRPOS, static_cast<WPARAM>(-5), 0);
  EXPECT_EQ(SendMessage(slider, UM_GETCURRPOS, 0, 0), -5);  // sign-extended: 0xFFFFFFFB
  EXPECT_EQ(SendMessage(slider, UM_GETCURRPOS, 1, 0), LogToPixPos(slider, -5));
  SendMessage(slider, UM_SETSLIDERDATA, 0, 0x12345678);
  // The size goes before the offset, because -1 is worked out from the thumb's height: 2 with this
  // thumb, 0 with the default one.
  SendMessage(slider, UM_SETTHUMBSIZE, 0, MAKELPARAM(10, 5));
  SendMessage(slider, UM_SETTHUMBOFF, 0xFFFF, 0);  // -1: against the bottom edge
  SLIDERDATA sd = Record(slider);
  EXPECT_EQ(+sd.data1, 0x12345678u);
  EXPECT_EQ(+sd.thumbsz, static_cast<uint32_t>(MAKELONG(10, 5)));
  EXPECT_EQ(+sd.offset, 8 - 5 - 1);

  FARPTR ticks = MakeProcInstance(reinterpret_cast<NATIVEPROC>(DrawTicksBack), hDllInstance);
  SendMessage(slider, UM_SETSLIDERPROC, 0, static_cast<LPARAM>(ticks));
  EXPECT_EQ(+Record(slider).backgrnd, ticks);
  // wParam 1 picks the thumb's painter and 0 the background's, so clearing one must leave the
  // other in place.
  SendMessage(slider, UM_SETSLIDERPROC, 1, 0);
  EXPECT_EQ(+Record(slider).plotthumb, 0u);
  EXPECT_EQ(+Record(slider).backgrnd, ticks);
  FreeProcInstance(ticks);
}

TEST_F(SliderClass, EraseIsSuppressedForEverySliderWhileFlagged) {
  HWND a = MakeSlider(0, 0, 100, 8), b = MakeSlider(0, 20, 100, 8, 0, 102);
  HDC dc = GetDC(b);
  EXPECT_NE(SendMessage(b, WM_ERASEBKGND, dc, 0), 0);
  // One flag serves all sliders, so raising it affects both windows. It must be back at 0 by the
  // end, which TearDown checks.
  eraseOff = 1;
  EXPECT_EQ(SendMessage(a, WM_ERASEBKGND, dc, 0), 0);
  EXPECT_EQ(SendMessage(b, WM_ERASEBKGND, dc, 0), 0);
  eraseOff = 0;
  ReleaseDC(b, dc);
}

}  // namespace
