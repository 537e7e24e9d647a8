// Update regions, erasing, the paint cycle's clipping, the GDI drawing calls and the screen.
#include <cstdio>
#include <cstring>

#include "platform/display/screen.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/window_frame.h"
#include "tests/platform_user/user_fixture.h"

namespace {

using PaintingTest = UserTest;
// Checks painting by colour: a window or bitmap gets a known colour, then a paint, an erase, a
// line or text goes over it, and single pixels are read back. Pixel reads through a window's own
// context, ScreenPixel from the screen as its windows make it up. Tests that fill a window call
// UpdateWindow first, so that the pending first paint of a new window cannot disturb the colours
// later on. Handlers for WM_PAINT and WM_ERASEBKGND are put in `answer`.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// Reads a pixel of a window's client area from its surface, through a fresh device context.
COLORREF Pixel(HWND hwnd, int x, int y) {
  // A point the context does not reach, such as one under a child window, comes back as -1 cast to
  // COLORREF.
  HDC dc = GetDC(hwnd);
  COLORREF c = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y));
  // Each context has to be given back, because TearDown expects none to be alive.
  ReleaseDC(hwnd, dc);
  return c;
}

// A window of plain red paint, so that erases and paints can be told apart by colour.
void FillClient(HWND hwnd, COLORREF color) {
  // A context from GetDC is not limited to the update region, so this fills the client area even
  // when nothing is invalid. Child windows are still left out.
  HDC dc = GetDC(hwnd);
  HBRUSH b = CreateSolidBrush(color);
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, b);
  ReleaseDC(hwnd, dc);
  DeleteObject(b);
}

TEST_F(PaintingTest, UpdateRegionClipsThePaintAndIsValidatedByIt) {
  HWND w = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 100, 60);
  UpdateWindow(w);  // the first paint of a new window
  FillClient(w, kRed);
  RECT a{10, 10, 20, 20}, b{50, 30, 60, 40};
  InvalidateRect(w, &a, 0);
  InvalidateRect(w, &b, 0);
  PAINTSTRUCT seenPs{};
  // The handler fills the whole client area, so whatever stays red was held back by the clipping
  // of BeginPaint alone.
  answer = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    HDC dc = BeginPaint(h, &seenPs);
    RECT all{0, 0, 100, 60};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &all, blue);
    EndPaint(h, &seenPs);
    DeleteObject(blue);
    return 0;
  };
  seen.clear();
  UpdateWindow(w);
  // Two invalidations end in a single WM_PAINT, and with no erase requested there is no
  // WM_ERASEBKGND beside it.
  EXPECT_EQ(MessagesTo(w), (std::vector<UINT>{WM_PAINT}));
  // rcPaint is the box around both rectangles: the smallest left and top are 10 and 10, the
  // largest right and bottom 60 and 40. The clipping is finer than that box, which is why (30, 15)
  // inside it stays red.
  EXPECT_EQ((win16::Rect::from(seenPs.rcPaint)), (win16::Rect{10, 10, 60, 40}));
  EXPECT_EQ(seenPs.fErase, 0) << "nothing asked for an erase";
  EXPECT_EQ(Pixel(w, 10, 10), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(w, 59, 39), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(w, 30, 15), kRed) << "between the two rectangles nothing was painted";
  EXPECT_EQ(Pixel(w, 20, 10), kRed) << "right edges are exclusive";
  seen.clear();
  UpdateWindow(w);
  EXPECT_TRUE(seen.empty()) << "an empty update region paints nothing";
  InvalidateRect(w, nullptr, 0);
  ValidateRect(w, nullptr);
  UpdateWindow(w);
  EXPECT_TRUE(seen.empty());
}

TEST_F(PaintingTest, EraseUsesTheClassBrushUnlessTheWindowAnswersZero) {
  struct Case {
    const char* name;
    bool answer_zero;
    COLORREF after;
    BOOL fErase;
  };
  for (const Case& c : {Case{"default erase", false, kWhite, 0}, Case{"answer 0", true, kRed, 1}}) {
    SCOPED_TRACE(c.name);
    HWND w = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
    UpdateWindow(w);
    FillClient(w, kRed);
    PAINTSTRUCT ps{};
    answer = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // An optional holding 0 is an answer and keeps DefWindowProc from erasing; nullopt would let
      // it. The 0 says the background is still to be erased, which BeginPaint passes on as fErase
      // 1.
      if (m == WM_ERASEBKGND && c.answer_zero) return 0;
      if (m == WM_PAINT) {
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
      }
      return std::nullopt;
    };
    RECT r{5, 5, 15, 15};
    InvalidateRect(w, &r, 1);
    UpdateWindow(w);
    EXPECT_EQ(ps.fErase, c.fErase);
    EXPECT_EQ(Pixel(w, 5, 5), c.after);
    EXPECT_EQ(Pixel(w, 15, 15), kRed) << "the erase stays inside the update region";
    // The handler refers to `ps` and `c` of this pass, and the next MakeProbe would call it after
    // they are gone.
    answer = nullptr;
    DestroyWindow(w);
  }
}

TEST_F(PaintingTest, DeviceContextsTranslateAndClipToTheirWindow) {
  HWND top = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND child = MakeProbe(WS_CHILD | WS_VISIBLE, 30, 40, 20, 10, top, 1);
  UpdateWindow(top);
  UpdateWindow(child);
  HDC dc = GetDC(child);
  EXPECT_EQ(SetPixel(dc, 0, 0, kRed), kRed);
  // The child is 20 wide, so its columns run from 0 to 19.
  EXPECT_EQ(SetPixel(dc, 20, 0, kRed), static_cast<COLORREF>(-1)) << "outside the client area";
  HBRUSH b = CreateSolidBrush(kBlack);
  RECT huge{-50, -50, 500, 500};
  FillRect(dc, &huge, b);
  ReleaseDC(child, dc);
  DeleteObject(b);
  // The top-level window lies at the screen's corner without a frame: screen = client.
  EXPECT_EQ(win16::ScreenPixel(30, 40), kBlack);
  // The child's last pixel: 30 + 20 - 1 across and 40 + 10 - 1 down.
  EXPECT_EQ(win16::ScreenPixel(49, 49), kBlack);
  EXPECT_EQ(win16::ScreenPixel(29, 40), kWhite);
  EXPECT_EQ(win16::ScreenPixel(50, 50), kWhite);
  EXPECT_EQ(Pixel(top, 35, 45), static_cast<COLORREF>(-1))
      << "the parent's context does not reach under its child";
  // Filling the parent goes around the child, which keeps its black.
  FillClient(top, kRed);
  EXPECT_EQ(win16::ScreenPixel(35, 45), kBlack);
  EXPECT_EQ(win16::ScreenPixel(0, 0), kRed);
}

TEST_F(PaintingTest, LineToLeavesOutItsEndPoint) {
  HWND w = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  UpdateWindow(w);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(mem, 20, 20);
  HGDIOBJ old = SelectObject(mem, bmp);
  HBRUSH white = CreateSolidBrush(kWhite);
  RECT all{0, 0, 20, 20};
  FillRect(mem, &all, white);
  MoveTo(mem, 2, 3);
  // MoveTo returns the position it replaces, x in the low word, so the first call sets what the
  // second reports.
  EXPECT_EQ(MoveTo(mem, 2, 3), static_cast<DWORD>(MAKELONG(2, 3)));
  LineTo(mem, 10, 3);   // horizontal
  LineTo(mem, 10, 10);  // vertical, from the point the first line left out
  LineTo(mem, 4, 7);    // a slope
  struct Probe {
    int x, y;
    COLORREF c;
  };
  // (10, 3) and (10, 10) are black only because the next line starts there; (4, 7) ends the last
  // line and stays white. Halfway along the slope, at x = 7, the exact height is 8.5 and the pixel
  // drawn is at 8.
  for (Probe p : {Probe{2, 3, kBlack}, Probe{9, 3, kBlack}, Probe{10, 3, kBlack},
                  Probe{10, 9, kBlack}, Probe{10, 10, kBlack}, Probe{4, 7, kWhite},
                  Probe{1, 3, kWhite}, Probe{11, 3, kWhite}, Probe{7, 8, kBlack}})
    EXPECT_EQ(GetPixel(mem, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)), p.c)
        << p.x << "," << p.y;
  LineTo(mem, 4, 7);  // a line of no length draws nothing
  EXPECT_EQ(GetPixel(mem, 4, 7), kWhite);

  // A block copy to the window lands at the target point, whole and only there.
  HDC wdc = GetDC(w);
  EXPECT_TRUE(BitBlt(wdc, 25, 25, 20, 20, mem, 0, 0, SRCCOPY));
  // The line's start at (2, 3) in the bitmap, moved by the target point (25, 25).
  EXPECT_EQ(GetPixel(wdc, 27, 28), kBlack);
  EXPECT_EQ(GetPixel(wdc, 25, 25), kWhite);
  EXPECT_FALSE(BitBlt(wdc, 0, 0, 5, 5, mem, 0, 0, 0x00EE0086)) << "only SRCCOPY is known";
  ReleaseDC(w, wdc);

  EXPECT_FALSE(DeleteObject(bmp)) << "a selected bitmap stays";
  // Selecting the old bitmap back releases `bmp`; only then can it be deleted and the count of
  // live objects reach zero.
  EXPECT_EQ(SelectObject(mem, old), bmp);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_EQ(win16::LiveGdiObjects(), 0u);
}

TEST_F(PaintingTest, GetObjectFillsTheFourteenByteBitmapRecord) {
  static_assert(sizeof(BITMAP) == 14);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(mem, 100, 8);
  unsigned char out[20];
  // The filler makes a write beyond the 14 bytes visible at out[14].
  std::fill(std::begin(out), std::end(out), 0xEE);
  EXPECT_EQ(GetObject(bmp, sizeof out, out), 14);
  BITMAP bm;
  std::memcpy(&bm, out, sizeof bm);
  EXPECT_EQ(bm.bmType, 0);
  EXPECT_EQ(bm.bmWidth, 100);
  EXPECT_EQ(bm.bmHeight, 8);
  // 100 pixels of 32 bits take 4 bytes each.
  EXPECT_EQ(bm.bmWidthBytes, 400);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(out[14], 0xEE) << "nothing written past the record";
  EXPECT_EQ(GetObject(bmp, 4, out), 4) << "a short buffer takes what fits";
  EXPECT_EQ(GetObject(0, sizeof out, out), 0);
  DeleteObject(bmp);
  DeleteDC(mem);
}

// Text underlines the character its mnemonic marks with a line one pixel below the baseline,
// under that character only, through either context of a window: the client area's, and the
// whole window's, where the frame and caption are painted.
TEST_F(PaintingTest, TextUnderlinesTheMarkedCharacterThroughEitherContext) {
  win16::SetScreenSize(240, 120);
  HWND w = MakeProbe(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 80);
  UpdateWindow(w);
  const std::string text = "Cell";
  const int underlined = 2;  // the first 'l'
  const int x0 = win16::TextWidth(text.substr(0, underlined));
  const int x1 = x0 + win16::TextWidth(text.substr(underlined, 1));
  // Counted from the top of the text, which is where PaintText places its point: drawn at y = 2,
  // the underline lies at ascent + 3 of the context.
  const int row = win16::TextMetrics().ascent + 1;
  const int width = win16::TextWidth(text), height = win16::TextMetrics().height + 2;
  ASSERT_GT(x1, x0);
  ASSERT_LT(row, height);
  POINT client{0, 0};
  ClientToScreen(w, &client);
  struct Case {
    const char* name;
    win16::DcArea area;
    win16::Point origin;  // of the context's coordinates on the screen
  };
  for (const Case& c : {Case{"whole window", win16::DcArea::kWindow, {0, 0}},
                        Case{"client area", win16::DcArea::kClient, {client.x, client.y}}}) {
    SCOPED_TRACE(c.name);
    HDC hdc = win16::OpenWindowDc(w, c.area, nullptr, false);
    win16::DeviceContext* dc = win16::FindDc(hdc);
    ASSERT_TRUE(dc);
    // The same word is drawn twice, 90 pixels apart, so the plain copy serves as the reference for
    // the marked one.
    const win16::Point plain{10, 2}, marked{100, 2};
    win16::PaintFill(*dc, {0, 0, 200, 40}, win16::colors::kWindow);
    win16::PaintText(*dc, plain, text, win16::colors::kWindowText);
    win16::PaintText(*dc, marked, text, win16::colors::kWindowText, underlined);
    win16::CloseDc(hdc);
    int differing = 0;
    // The scan takes one column more on either side of the word, so that a line running past its
    // letter is noticed there too.
    for (int y = 0; y < height; ++y)
      for (int x = -1; x <= width; ++x) {
        COLORREF without = win16::ScreenPixel(c.origin.x + plain.x + x, c.origin.y + plain.y + y);
        COLORREF with = win16::ScreenPixel(c.origin.x + marked.x + x, c.origin.y + marked.y + y);
        if (y == row && x >= x0 && x < x1) {
          EXPECT_EQ(with, kBlack) << x;
          differing += with != without;
        } else {
          EXPECT_EQ(with, without) << x << "," << y;
        }
      }
    // Every underline pixel must differ from the plain copy; otherwise a black row there could
    // come from the letter itself.
    EXPECT_EQ(differing, x1 - x0) << "the row under the letter was blank before";
  }
}

// The frame is painted through the window's own context: a title longer than the window stays
// on its caption bar, off the frame and the client area.
TEST_F(PaintingTest, CaptionTitleStaysOnItsBar) {
  // The window covers the whole screen, so each screen pixel can be assigned to the bar, the
  // client area or the frame.
  win16::SetScreenSize(40, 60);
  HWND w = MakeProbe(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 40, 60);
  UpdateWindow(w);
  // Set after the client area has been painted, so that title pixels straying into it would remain
  // to be found.
  SetWindowText(w, "A title far too long for its window");
  const int frame = win16::FrameWidth(*win16::FindWindow(w));
  const int bar_bottom = frame + win16::CaptionHeight(*win16::FindWindow(w));
  int title = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) {
      COLORREF c = win16::ScreenPixel(x, y);
      // The caption's last row is left out of the bar and checked with the frame, where only black
      // and light grey may appear.
      bool on_bar = x >= frame && x < 40 - frame && y >= frame && y < bar_bottom - 1;
      if (on_bar) {
        title += c != RGB(0, 0, 128);
      } else if (y >= bar_bottom && y < 60 - frame && x >= frame && x < 40 - frame) {
        EXPECT_EQ(c, kWhite) << x << "," << y << ": the client area";
      } else {
        EXPECT_TRUE(c == kBlack || c == RGB(192, 192, 192)) << x << "," << y << ": the frame";
      }
    }
  EXPECT_GT(title, 10) << "the title is on the bar";
}

TEST_F(PaintingTest, ScreenshotShowsWindowsInZOrder) {
  win16::SetScreenSize(320, 200);
  HWND below = MakeProbe(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
  HWND above = MakeProbe(WS_POPUP | WS_VISIBLE | WS_CAPTION, 60, 60, 100, 100);
  UpdateWindow(below);
  UpdateWindow(above);
  FillClient(below, kRed);
  // Both points lie outside the two windows; comparing them avoids naming the desktop's colour.
  EXPECT_EQ(win16::ScreenPixel(5, 5), win16::ScreenPixel(300, 190)) << "the desktop";
  EXPECT_EQ(win16::ScreenPixel(20, 20), kRed);
  // The windows span 10 to 109 and 60 to 159 both ways, so (100, 100) belongs to both and the
  // later one wins.
  EXPECT_EQ(win16::ScreenPixel(100, 100), kWhite) << "the upper window covers the lower";
  EXPECT_EQ(win16::ScreenPixel(60, 60), kBlack) << "its frame";
  std::string path = std::string(SHARD_TEST_TMP) + "/screen.png";
  // A picture left by an earlier run must not stand in for one that was not written.
  std::remove(path.c_str());
  ASSERT_TRUE(win16::WriteScreenPng(path));
  std::optional<RgbPicture> in = ReadPng(path);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->width, 320);
  EXPECT_EQ(in->height, 200);
  EXPECT_EQ(in->at(20, 20)[0], 255);
  EXPECT_EQ(in->at(20, 20)[1], 0);
  // Full green tells the white of the upper window from the red below it, which has none.
  EXPECT_EQ(in->at(100, 100)[1], 255);
  win16::SetScreenSize(1024, 768);
}

}  // namespace
