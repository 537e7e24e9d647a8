// The main window: its class, its placement on the screen and the scaled picture it paints.
#include "host/driver/main_window.h"

#include <algorithm>
#include <vector>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

constexpr const char* kClassName = "ShardallizeMain";
constexpr int kMargin = 24;                                   // screen left around the window
constexpr int kMinClientWidth = 360, kMinClientHeight = 240;  // room for the dialogs over it

MainWindow* the_window = nullptr;  // one main window per program; its procedure finds it here

struct Fit {
  int width = 0, height = 0;
};

// The picture's size on the screen: whole when it fits, else scaled down keeping its shape.
Fit fit_into(int width, int height, int room_width, int room_height) {
  if (width <= room_width && height <= room_height) return {width, height};
  const double scale = std::min(double(room_width) / width, double(room_height) / height);
  return {std::max(1, int(width * scale)), std::max(1, int(height * scale))};
}

// The average of the source pixels under each target pixel; grey for one or two planes, the
// first three planes as red, green, blue otherwise (alpha is not shown).
std::vector<COLORREF> scale_picture(const Image& image, Fit to) {
  std::vector<COLORREF> out(size_t(to.width) * to.height);
  for (int ty = 0; ty < to.height; ++ty) {
    const int y0 = int(int64_t(ty) * image.height / to.height);
    const int y1 = std::max(y0 + 1, int(int64_t(ty + 1) * image.height / to.height));
    for (int tx = 0; tx < to.width; ++tx) {
      const int x0 = int(int64_t(tx) * image.width / to.width);
      const int x1 = std::max(x0 + 1, int(int64_t(tx + 1) * image.width / to.width));
      uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p = image.row(y) + size_t(x0) * image.planes;
        for (int x = x0; x < x1; ++x, p += image.planes)
          for (int c = 0; c < 3; ++c) sum[c] += p[image.planes >= 3 ? c : 0];
      }
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      out[size_t(ty) * to.width + tx] = RGB(sum[0] / n, sum[1] / n, sum[2] / n);
    }
  }
  return out;
}

// A class of the program (instance 0), so it stays registered for the program's life: it is
// made once, and owns nothing that could go before it.
void register_class(WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hbrBackground = COLOR_BTNFACE + 1;
  wc.lpszClassName = kClassName;
  RegisterClass(&wc);  // fails harmlessly when it exists already
}

}  // namespace

MainWindow::MainWindow(const std::string& caption, const Image* image) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  register_class(&MainWindow::window_proc);
  the_window = this;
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
  const int frame_width = (outer.right - outer.left) - client.right;
  const int frame_height = (outer.bottom - outer.top) - client.bottom;

  Fit shown{};
  if (image && image->width > 0 && image->height > 0)
    shown =
        fit_into(image->width, image->height, std::max(1, screen_width - 2 * kMargin - frame_width),
                 std::max(1, screen_height - 2 * kMargin - frame_height));
  const int width = std::max(shown.width, kMinClientWidth) + frame_width;
  const int height = std::max(shown.height, kMinClientHeight) + frame_height;
  SetWindowPos(hwnd_, 0, static_cast<int16_t>((screen_width - width) / 2),
               static_cast<int16_t>((screen_height - height) / 2), static_cast<int16_t>(width),
               static_cast<int16_t>(height), SWP_NOZORDER);

  if (shown.width > 0) {
    picture_dc_ = CreateCompatibleDC(0);
    picture_ = CreateCompatibleBitmap(picture_dc_, static_cast<int16_t>(shown.width),
                                      static_cast<int16_t>(shown.height));
    if (picture_dc_ && picture_) {
      old_bitmap_ = SelectObject(picture_dc_, picture_);
      const std::vector<COLORREF> pixels = scale_picture(*image, shown);
      for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
          SetPixel(picture_dc_, static_cast<int16_t>(x), static_cast<int16_t>(y),
                   pixels[size_t(y) * shown.width + x]);
      picture_width_ = shown.width;
      picture_height_ = shown.height;
    }
  }
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

MainWindow::~MainWindow() {
  DestroyWindow(hwnd_);
  if (picture_dc_) {
    if (old_bitmap_) SelectObject(picture_dc_, old_bitmap_);
    DeleteDC(picture_dc_);
  }
  if (picture_) DeleteObject(picture_);
  the_window = nullptr;
}

LRESULT MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT && the_window && the_window->hwnd_ == hwnd) {
    the_window->paint();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void MainWindow::paint() {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd_, &ps);
  if (hdc && picture_width_ > 0) {
    RECT client;
    GetClientRect(hwnd_, &client);
    BitBlt(hdc, static_cast<int16_t>((client.right - picture_width_) / 2),
           static_cast<int16_t>((client.bottom - picture_height_) / 2),
           static_cast<int16_t>(picture_width_), static_cast<int16_t>(picture_height_), picture_dc_,
           0, 0, SRCCOPY);
  }
  EndPaint(hwnd_, &ps);
}

}  // namespace shardallize
