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

int counted = 0;
void Counting(HWND hWnd, HDC hdc, FARPTR lpsld) {
  counted++;
  DefPaintBack(hWnd, hdc, lpsld);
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

// With a border the track reaches as far as the outer width would put it: the client area is
// two pixels narrower, so it ends two pixels further right than without one.
TEST_F(SliderPaint, TrackFromTheWindowRectangleWithABorder) {
  DestroyWindow(slider);
  slider = MakeSlider(10, 10, 102, 10, WS_BORDER);
  SetSliderThumbOff(slider, 0);
  SetCurrPos(slider, 10);
  ASSERT_EQ(GetCurrPos(slider, 1), 50);
  EXPECT_EQ(Paint(), Join({Line(7, 0, 95, 0), kThumb}));
}

// Drawn outside a paint, the whole slider reaches the screen at once, and what was waiting to be
// painted still waits.
TEST_F(SliderPaint, BufferedDrawOutsideAPaint) {
  Paint();
  HDC dc = GetDC(slider);
  RECT all = {0, 0, 100, 8};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(slider, dc);
  RECT corner = {98, 6, 100, 8};
  InvalidateRect(slider, &corner, 0);
  BufferedDraw(slider, 0);
  EXPECT_EQ(win16::LiveDeviceContexts(), 0u);
  Pixels black;
  dc = GetDC(slider);
  for (int16_t y = 0; y < 8; y++)
    for (int16_t x = 0; x < 100; x++) {
      COLORREF c = GetPixel(dc, x, y);
      if (c == RGB(0, 0, 0)) black.insert({x, y});
      EXPECT_NE(c, RGB(255, 0, 0)) << x << "," << y;
    }
  ReleaseDC(slider, dc);
  EXPECT_EQ(black, Join({kTrack, kThumb}));
  Install(Counting, true);
  counted = 0;
  UpdateWindow(slider);
  EXPECT_EQ(counted, 1);
}

// The widest range has 32767 ticks: the loop over them ends, and every pixel of the travel
// carries one.
TEST_F(SliderPaint, TicksOverTheWidestSpan) {
  DestroyWindow(slider);
  slider = MakeSlider(10, 10, 100, 16);
  SetSliderThumbOff(slider, -1);
  Install(DrawTicksBack, true);
  Install(nullptr, false);
  SetSliderRange(slider, 0, 32767);
  Pixels want = Join({Line(7, 7, 93, 7), Line(7, 7, 7, 0), Line(93, 7, 93, 0)});
  for (int x = 7; x <= 93; x++) want.merge(Line(x, 7, x, 2));
  EXPECT_EQ(Paint(), want);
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
