// A picture file the platform wrote, read back whole as 8-bit samples to check its pixels.
#ifndef TESTS_PLATFORM_USER_PNG_PIXELS_H
#define TESTS_PLATFORM_USER_PNG_PIXELS_H

#include <vips/vips.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win16_test {

struct FilePixels {
  int width = 0, height = 0, planes = 0;
  std::vector<uint8_t> samples;  // rows of width x planes
};

// False when the file cannot be read as 8-bit samples.
inline bool read_file_pixels(const std::string& path, FilePixels& out) {
  static const bool started = VIPS_INIT("platform_user_tests") == 0;
  if (!started) return false;
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (image == nullptr) return false;
  bool ok = vips_image_get_format(image) == VIPS_FORMAT_UCHAR;
  size_t size = 0;
  void* memory = ok ? vips_image_write_to_memory(image, &size) : nullptr;
  if (memory != nullptr) {
    out.width = vips_image_get_width(image);
    out.height = vips_image_get_height(image);
    out.planes = vips_image_get_bands(image);
    const auto* bytes = static_cast<const uint8_t*>(memory);
    out.samples.assign(bytes, bytes + size);
    g_free(memory);
  }
  g_object_unref(image);
  return memory != nullptr;
}

}  // namespace win16_test

#endif
