// The main window: its class, its placement on the screen and the scaled picture it paints.
#include "host/driver/main_window.h"

#include <algorithm>
#include <vector>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

constexpr const char* kClassName = "ShardallizeMain";
constexpr const char* kPaneClassName = "ShardallizePicture";
// Taken off twice in each direction, so a picture scaled down leaves this much free on both sides
// of the window.
constexpr int kMargin = 24;                                   // screen left around the window
constexpr int kMinClientWidth = 360, kMinClientHeight = 240;  // room for the dialogs over it
constexpr int kStripHeight = 24;                              // above the pane, for the box
constexpr int kPreviewBoxId = 1;

// Set before the first CreateWindow and cleared only after DestroyWindow. Both procedures test it
// for null and compare handles, so messages that arrive while hwnd_ or pane_ is still 0 go to
// DefWindowProc.
MainWindow* the_window = nullptr;  // one main window per program; its procedures find it here

// Classes of the program (instance 0), so they stay registered for the program's life: each is
// made once, and owns nothing that could go before it.
void register_class(const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  // A class background may be a system colour index plus one in place of a brush handle, so there
  // is no brush to delete.
  wc.hbrBackground = COLOR_BTNFACE + 1;
  wc.lpszClassName = name;
  RegisterClass(&wc);  // fails harmlessly when it exists already
}

// A memory bitmap holding `shown`; false when the platform has none to give.
bool make_bitmap(const ShownPicture& shown, HDC& dc, HBITMAP& bitmap, HGDIOBJ& old) {
  dc = CreateCompatibleDC(0);
  bitmap = CreateCompatibleBitmap(dc, static_cast<int16_t>(shown.width),
                                  static_cast<int16_t>(shown.height));
  // One of the two handles may exist at this point. It stays in the caller's variable, to be
  // released by drop_bitmap.
  if (!dc || !bitmap) return false;
  old = SelectObject(dc, bitmap);
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x)
      SetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y),
               shown.pixels[size_t(y) * shown.width + x]);
  return true;
}

// Takes whatever make_bitmap left, complete or partial. The old bitmap is selected back first,
// because a bitmap must not be deleted while a DC holds it. Zeroing the handles makes a second
// call do nothing.
void drop_bitmap(HDC& dc, HBITMAP& bitmap, HGDIOBJ& old) {
  if (dc) {
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
  }
  if (bitmap) DeleteObject(bitmap);
  dc = 0;
  bitmap = 0;
  old = 0;
}

}  // namespace

ShownPicture fit_into(int width, int height, int room_width, int room_height) {
  if (width <= room_width && height <= room_height) return {width, height, {}};
  // The tighter direction decides: 1600 x 1000 in a room of 800 x 600 gives min(0.5, 0.6) = 0.5,
  // so 800 x 500. The floor of 1 below keeps a very thin picture from vanishing.
  const double scale = std::min(double(room_width) / width, double(room_height) / height);
  return {std::max(1, int(width * scale)), std::max(1, int(height * scale)), {}};
}

void scale_picture(const Image& image, ShownPicture& to) {
  to.pixels.assign(size_t(to.width) * to.height, 0);
  for (int ty = 0; ty < to.height; ++ty) {
    const int y0 = int(int64_t(ty) * image.height / to.height);
    const int y1 = std::max(y0 + 1, int(int64_t(ty + 1) * image.height / to.height));
    for (int tx = 0; tx < to.width; ++tx) {
      const int x0 = int(int64_t(tx) * image.width / to.width);
      // Ten columns shown in four give the spans 0-1, 2-4, 5-6 and 7-9: each starts where the last
      // ended, so no source column is skipped or counted twice. The x0 + 1 keeps a span from being
      // empty when the target is wider than the source, which would make n zero below.
      const int x1 = std::max(x0 + 1, int(int64_t(tx + 1) * image.width / to.width));
      uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p = image.row(y) + size_t(x0) * image.planes;
        for (int x = x0; x < x1; ++x, p += image.planes)
          for (int c = 0; c < 3; ++c) sum[c] += p[image.planes >= 3 ? c : 0];
      }
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      to.pixels[size_t(ty) * to.width + tx] = RGB(sum[0] / n, sum[1] / n, sum[2] / n);
    }
  }
}

MainWindow::MainWindow(const std::string& caption, const Image* image, bool preview) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  register_class(kClassName, &MainWindow::window_proc);
  register_class(kPaneClassName, &MainWindow::pane_proc);
  the_window = this;
  // Made at a provisional size and not yet visible, only so that the frame can be measured.
  hwnd_ = CreateWindow(kClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, kMinClientWidth,
                       kMinClientHeight, 0, 0, 0, nullptr);
  if (hwnd_ == 0) {
    the_window = nullptr;
    throw Failure(ExitCode::filter, "the platform cannot create the main window");
  }

  // The frame's thickness, from what the platform made of the first size.
  RECT outer, client;
  GetWindowRect(hwnd_, &outer);
  GetClientRect(hwnd_, &client);
  // A client rectangle starts at 0, 0, so its right and bottom are already its width and height.
  const int frame_width = (outer.right - outer.left) - client.right;
  const int frame_height = (outer.bottom - outer.top) - client.bottom;
  const int strip = preview ? kStripHeight : 0;

  // Without a usable image shown_ keeps width 0, the mark by which the scaling, show_preview and
  // paint_pane all know there is nothing to draw.
  if (image && image->width > 0 && image->height > 0)
    shown_ =
        fit_into(image->width, image->height, std::max(1, screen_width - 2 * kMargin - frame_width),
                 std::max(1, screen_height - 2 * kMargin - frame_height - strip));
  // A small picture is not enlarged; the pane keeps its minimum size and paint_pane centres the
  // picture in it.
  const int pane_width = std::max(shown_.width, kMinClientWidth);
  const int pane_height = std::max(shown_.height, kMinClientHeight);
  const int width = pane_width + frame_width, height = pane_height + strip + frame_height;
  SetWindowPos(hwnd_, 0, static_cast<int16_t>((screen_width - width) / 2),
               static_cast<int16_t>((screen_height - height) / 2), static_cast<int16_t>(width),
               static_cast<int16_t>(height), SWP_NOZORDER);
  pane_ = CreateWindow(kPaneClassName, "", WS_CHILD | WS_VISIBLE, 0, static_cast<int16_t>(strip),
                       static_cast<int16_t>(pane_width), static_cast<int16_t>(pane_height), hwnd_,
                       0, 0, nullptr);
  if (preview)
    box_ =
        CreateWindow("BUTTON", "&Preview", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 8,
                     4, 100, static_cast<int16_t>(strip - 8), hwnd_, kPreviewBoxId, 0, nullptr);
  if (pane_ == 0 || (preview && box_ == 0)) {
    // The destructor does not run when a constructor throws, so the window is taken down here; its
    // children go with it.
    DestroyWindow(hwnd_);
    the_window = nullptr;
    throw Failure(ExitCode::filter, "the platform cannot create the main window");
  }
  if (box_) SendMessage(box_, BM_SETCHECK, 1, 0);

  if (shown_.width > 0) {
    scale_picture(*image, shown_);
    if (!make_bitmap(shown_, picture_dc_, picture_, old_bitmap_)) {
      drop_bitmap(picture_dc_, picture_, old_bitmap_);
      // The window stays, with an empty pane; zeroing the size also turns show_preview into a
      // no-op.
      shown_ = {};
    }
    shown_.pixels = {};
  }
  // Shown only once the bitmap is ready, so the first paint, forced by UpdateWindow, already has
  // the picture.
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

MainWindow::~MainWindow() {
  // The window goes before the bitmaps, so no paint can reach a deleted DC.
  DestroyWindow(hwnd_);
  drop_bitmap(picture_dc_, picture_, old_bitmap_);
  drop_bitmap(preview_dc_, preview_, old_preview_);
  the_window = nullptr;
}

bool MainWindow::previewing() const {
  return box_ != 0 && SendMessage(box_, BM_GETCHECK, 0, 0) != 0;
}

void MainWindow::show_preview(const Image& mosaic) {
  if (shown_.width == 0) return;
  // Takes the picture's shown size instead of fitting the mosaic anew, so both cover the same
  // pixels of the pane and switching between them needs no background erase.
  ShownPicture scaled{shown_.width, shown_.height, {}};
  scale_picture(mosaic, scaled);
  drop_bitmap(preview_dc_, preview_, old_preview_);
  // On failure the previous mosaic is already gone, and paint_pane falls back to the picture.
  has_preview_ = make_bitmap(scaled, preview_dc_, preview_, old_preview_);
  InvalidateRect(pane_, nullptr, 0);
}

LRESULT MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The box toggles its own check mark, so a click needs only a repaint; paint_pane then asks the
  // box which bitmap to copy.
  if (msg == WM_COMMAND && wParam == kPreviewBoxId && the_window && the_window->hwnd_ == hwnd) {
    InvalidateRect(the_window->pane_, nullptr, 0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT MainWindow::pane_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT && the_window && the_window->pane_ == hwnd) {
    the_window->paint_pane();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void MainWindow::paint_pane() {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(pane_, &ps);
  // Chosen afresh at each paint. A checked box with no mosaic yet still shows the picture.
  const HDC source = has_preview_ && previewing() ? preview_dc_ : picture_dc_;
  if (hdc && source && shown_.width > 0) {
    RECT client;
    GetClientRect(pane_, &client);
    BitBlt(hdc, static_cast<int16_t>((client.right - shown_.width) / 2),
           static_cast<int16_t>((client.bottom - shown_.height) / 2),
           static_cast<int16_t>(shown_.width), static_cast<int16_t>(shown_.height), source, 0, 0,
           SRCCOPY);
  }
  // Reached even when nothing was drawn: BeginPaint and EndPaint must pair, and an area left
  // invalid would bring WM_PAINT again and again.
  EndPaint(pane_, &ps);
}

}  // namespace shardallize
