// Screenshots: the composed screen written as an RGB PNG with libpng.
#include <png.h>

#include <vector>

#include "platform/display/screen.h"
#include "platform/gdi/color.h"

namespace win16 {

// Repacks a fresh composition as three bytes per pixel and has libpng write it to the path,
// returning false when the write fails.
bool WriteScreenPng(const std::string& path) {
  const Surface& fb = ComposeScreen();
  std::vector<png_byte> rgb(fb.pixels.size() * 3);
  for (size_t i = 0; i < fb.pixels.size(); ++i) {
    Color c = Color::FromPixel(fb.pixels[i]);
    rgb[i * 3] = c.red();
    rgb[i * 3 + 1] = c.green();
    rgb[i * 3 + 2] = c.blue();
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(fb.width);
  image.height = static_cast<png_uint_32>(fb.height);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that rows are packed, width * 3 bytes each, as filled above.
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace win16
