// Slider painting checked on the pixels that reach the screen.
#include <set>
#include <string>
#include <utility>

#include "slider_fixture.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y) of the black pixels

class SliderPaint : public SliderWindowTest {
 protected:
  void SetUp() override {
    SliderWindowTest::SetUp();
    slider = MakeSlider(10, 10, 100, 8);
    SetSliderThumbOff(slider, 0);
    SetCurrPos(slider, 10);  // range 0..20: pixel 50
    ASSERT_EQ(GetCurrPos(slider, 1), 50);
  }
  // Repaints the whole slider and reads it back; any colour but the window's must be black.
  Pixels Paint() {
    InvalidateRect(slider, nullptr, 1);
    UpdateWindow(slider);
    RECT rc;
    GetClientRect(slider, &rc);
    HDC dc = GetDC(slider);
    Pixels black;
    COLORREF window = GetSysColor(COLOR_WINDOW);
    for (int y = 0; y < rc.bottom; y++)
      for (int x = 0; x < rc.right; x++) {
        COLORREF c = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y));
        if (c == RGB(0, 0, 0))
          black.insert({x, y});
        else
          EXPECT_EQ(c, window) << x << "," << y;
      }
    ReleaseDC(slider, dc);
    return black;
  }
  void Install(SLIDERPROC proc, bool back) {
    FARPTR fp = proc ? MakeProcInstance(reinterpret_cast<NATIVEPROC>(proc), hDllInstance) : 0;
    SendMessage(slider, UM_SETSLIDERPROC, back ? 0 : 1, static_cast<LPARAM>(fp));
  }
  HWND slider = 0;
};

Pixels Line(int x0, int y0, int x1, int y1) {  // 0 or 45 degrees, end point excluded
  Pixels p;
  int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
  for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) p.insert({x, y});
  return p;
}

Pixels Join(std::initializer_list<Pixels> parts) {
  Pixels all;
  for (const Pixels& p : parts) all.insert(p.begin(), p.end());
  return all;
}

const Pixels kTrack = Line(7, 0, 93, 0);
const Pixels kThumb = Join({Line(50, 0, 57, 7), Line(57, 7, 43, 7), Line(43, 7, 50, 0)});

TEST_F(SliderPaint, DefaultPaintersDrawTrackAndTriangle) {
  Pixels black = Paint();
  EXPECT_EQ(black, Join({kTrack, kThumb}));
  EXPECT_TRUE(black.count({7, 0}) && black.count({92, 0}) && !black.count({93, 0}));
  EXPECT_TRUE(black.count({43, 7}) && black.count({57, 7}) && black.count({50, 0}));
  EXPECT_EQ(win16::LiveDeviceContexts(), 0u);
}

TEST_F(SliderPaint, NullPainterLeavesItsLayerUndrawn) {
  Install(nullptr, false);
  EXPECT_EQ(Paint(), kTrack);
  Install(DefPlotThumb, false);
  Install(nullptr, true);
  EXPECT_EQ(Paint(), kThumb);
}

TEST_F(SliderPaint, VerticalPainters) {
  HWND v = MakeSlider(150, 10, 8, 100, SLS_VERTICAL, 102);
  SetSliderThumbOff(v, 0);
  SetCurrPos(v, 10);  // pixel 50 along y
  std::swap(slider, v);
  Pixels track = Line(0, 7, 0, 93);
  Pixels thumb = Join({Line(0, 50, 7, 43), Line(7, 43, 7, 57), Line(7, 57, 0, 50)});
  EXPECT_EQ(Paint(), Join({track, thumb}));
}

// The scale above a thumb that sits against the bottom edge.
TEST_F(SliderPaint, TicksBackground) {
  DestroyWindow(slider);
  slider = MakeSlider(10, 10, 100, 16);
  SetSliderThumbOff(slider, -1);  // 16 - 7 - 1: the baseline is row 7
  Install(DrawTicksBack, true);
  Install(nullptr, false);
  struct {
    int16_t lo, hi;
    int ticks;
  } cases[] = {{0, 20, 20}, {5, 5, 0}, {5, 8, 3}};
  for (auto& c : cases) {
    SetSliderRange(slider, c.lo, c.hi);
    Pixels want = Join({Line(7, 7, 93, 7), Line(7, 7, 7, 0), Line(93, 7, 93, 0)});
    for (int i = 1; i <= c.ticks; i++) {
      Pixels tick = Line(LogToPixPos(slider, static_cast<int16_t>(i)), 7,
                         LogToPixPos(slider, static_cast<int16_t>(i)), 2);
      want.insert(tick.begin(), tick.end());
    }
    EXPECT_EQ(Paint(), want) << c.lo << ".." << c.hi;
  }
}

TEST_F(SliderPaint, BmpxPlotCopiesTheWholeBitmap) {
  HDC screen = GetDC(slider);
  EXPECT_EQ(bmpx_plot(0, screen, 0, 0, SRCCOPY), 0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 100, 8);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all = {0, 0, 100, 8};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(mem, &all, white);
  SetPixel(mem, 0, 0, RGB(255, 0, 0));
  SetPixel(mem, 99, 7, RGB(0, 0, 255));
  SelectObject(mem, old);
  DeleteDC(mem);
  EXPECT_EQ(bmpx_plot(bmp, screen, 0, 0, SRCCOPY), 0x00080064);
  EXPECT_EQ(GetPixel(screen, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(screen, 99, 7), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(screen, 50, 4), RGB(255, 255, 255));
  DeleteObject(white);
  DeleteObject(bmp);
  ReleaseDC(slider, screen);
}

}  // namespace
