// The screen a host window shows behind the cell-size dialog when its preview holds a given
// mosaic: the window as the hosts make it, on a screen of the real window's size, with the mosaic
// as its picture. The end-to-end tests compare the picture's pane of a real window with it.
// Writes the screen as a PNG and prints the pane's rectangle: "<left> <top> <width> <height>".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/driver/failure.h"
#include "host/driver/main_window.h"
#include "platform/display/screen.h"

namespace {

// A header field, after blanks and comment lines.
template <typename T>
void field(std::ifstream& in, T& value) {
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
  in >> value;
}

// An 8-bit binary PPM (P6, maxval 255), as libvips and ImageMagick write it.
bool read_ppm(const char* path, shardallize::Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  field(in, magic);
  field(in, image.width);
  field(in, image.height);
  field(in, maxval);
  in.get();
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) return false;
  image.planes = 3;
  image.pixels.resize(image.row_bytes() * image.height);
  in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
  return bool(in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: preview_expected WIDTH HEIGHT PICTURE.ppm SCREEN.png\n");
    return 2;
  }
  shardallize::Image picture;
  if (!read_ppm(argv[3], picture)) {
    std::fprintf(stderr, "preview_expected: %s: not an 8-bit PPM\n", argv[3]);
    return 1;
  }
  try {
    win16::SetScreenSize(std::atoi(argv[1]), std::atoi(argv[2]));
    shardallize::MainWindow main("", &picture, true);
    UpdateWindow(main.dialog_owner());
    if (!win16::WriteScreenPng(argv[4])) {
      std::fprintf(stderr, "preview_expected: %s: cannot write\n", argv[4]);
      return 1;
    }
    RECT pane;
    GetWindowRect(main.dialog_owner(), &pane);
    std::printf("%d %d %d %d\n", pane.left, pane.top, pane.right - pane.left,
                pane.bottom - pane.top);
  } catch (const shardallize::Failure& failure) {
    std::fprintf(stderr, "preview_expected: %s\n", failure.what());
    return 1;
  }
  return 0;
}
