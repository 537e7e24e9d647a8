// Pictures for tests: files holding exactly the stored values a test chose, written by the image
// library without the program, and pictures written the program's way, through OutputFile.
#ifndef TESTS_HOST_TEST_PICTURES_H
#define TESTS_HOST_TEST_PICTURES_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/files/input_file.h"
#include "host/files/output_file.h"
#include "host/files/vips_library.h"
#include "host/driver/picture.h"

namespace shardallize {

// Metadata to set on a written file: libvips field names ("orientation") with integer values.
using Fields = std::vector<std::pair<std::string, int>>;

inline VipsInterpretation layout_for(int planes, bool wide) {
  if (planes <= 2) return wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W;
  if (planes <= 4) return wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
  return VIPS_INTERPRETATION_MULTIBAND;
}

// Writes `samples` (rows of width x planes values of `format`) to `path`, of the kind its name
// says; an alpha plane is stored as given, never associated. `options` go to the saver, e.g.
// "[tile,tile-width=16]" appended to the name.
inline void write_samples(const std::string& path, int width, int height, int planes,
                          VipsBandFormat format, const void* samples, size_t size,
                          const Fields& fields = {}, const std::string& options = "") {
  start_vips();
  ImageRef image(vips_image_new_from_memory(samples, size, width, height, planes, format));
  ASSERT_TRUE(image) << vips_error_line();
  image->Type = layout_for(planes, format == VIPS_FORMAT_USHORT);
  for (const auto& [name, value] : fields) vips_image_set_int(image.get(), name.c_str(), value);
  ASSERT_EQ(vips_image_write_to_file(image.get(), (path + options).c_str(), nullptr), 0)
      << path << ": " << vips_error_line();
}

// A file whose stored 8-bit values are `pixels`.
inline void write_raw(const std::string& path, int width, int height, int planes,
                      const std::vector<uint8_t>& pixels, const Fields& fields = {},
                      const std::string& options = "") {
  write_samples(path, width, height, planes, VIPS_FORMAT_UCHAR, pixels.data(), pixels.size(),
                fields, options);
}

inline void write_raw(const std::string& path, const Image& image, const Fields& fields = {}) {
  write_raw(path, image.width, image.height, image.planes, image.pixels, fields);
}

// The input a picture in memory would be when opened: its shape and layout, no metadata.
inline InputFile memory_input(const Image& image) {
  start_vips();
  InputFile input;
  input.name = "memory";
  input.width = image.width;
  input.height = input.page_height = image.height;
  input.planes = image.planes;
  input.layout = layout_for(image.planes, false);
  input.image.reset(vips_image_new_from_memory_copy(image.pixels.data(), image.pixels.size(),
                                                    image.width, image.height, image.planes,
                                                    VIPS_FORMAT_UCHAR));
  return input;
}

// Writes `image` as the program does: its rows handed one by one to an OutputFile encoding into
// descriptor `fd`, with the metadata of `shape`. Throws what OutputFile throws.
inline void put_through_output_file(const InputFile& shape, const Image& image, int fd,
                                    const std::string& name) {
  const OutputKind* kind = output_kind_for(name);
  if (!kind) throw std::invalid_argument(name + ": no kind for this name");
  OutputFile output(shape, *kind, SaveOptions{}, fd, name, [](const std::string&) {});
  for (int y = 0; y < image.height; ++y) output.put_row({image.row(y), image.row(y) + image.row_bytes()});
  output.finish();
}

// The same into a new file at `path`, whose name gives the kind.
inline void write_through_output_file(const Image& image, const std::string& path,
                                      const InputFile* shape = nullptr) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  try {
    if (shape != nullptr) {
      put_through_output_file(*shape, image, fd, path);
    } else {
      put_through_output_file(memory_input(image), image, fd, path);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

inline std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

}  // namespace shardallize

#endif
