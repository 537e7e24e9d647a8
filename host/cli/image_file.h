// Image files: decoding any supported file to 8-bit interleaved planes, and writing them back.
#ifndef HOST_CLI_IMAGE_FILE_H
#define HOST_CLI_IMAGE_FILE_H

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shardallize {

// The records hold 16-bit coordinates and the filter serves at most 16 planes.
constexpr int kMaxImageSide = 32767;
constexpr int kMaxPlanes = 16;

struct Image {
  int width = 0;
  int height = 0;
  int planes = 0;
  std::vector<uint8_t> pixels;  // rows of width * planes bytes, planes interleaved
  OIIO::ImageSpec metadata;     // channel names and attributes of the source file

  size_t row_bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(planes); }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * row_bytes(); }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * row_bytes(); }
};

// Refuses what the filter cannot take: throws Failure (file) naming `name`.
void check_image_shape(long width, long height, long planes, const std::string& name);

// Values of deeper images become 8 bits by round(v x 255) for v at full scale 0..1, halves up,
// values outside 0..1 clipped; the exact integer form for 16-bit data.
uint8_t eight_bit_from_16(uint16_t v);
uint8_t eight_bit_from_float(float v);

// First page of the file, every channel a plane, pixels exactly as stored (no alpha
// association, colour or orientation change). Throws Failure (file) naming `path`.
Image read_image(const std::string& path);

// The same from bytes in memory; `name` picks the format by its extension and names the data in
// messages. This is the whole way from a file's bytes to the filter's pixels, without disk.
Image decode_image(const void* bytes, size_t size, const std::string& name);

// Called before rows [0, end) are encoded; returns once they are final, or false when the
// writing is to stop (the file is then incomplete and the call fails).
using RowGate = std::function<bool(int end)>;

// Writes at 8 bits (or the nearest depth the format holds) to `path`, in the format that
// `format_name`'s extension selects, keeping the source's metadata. Throws Failure (file), also
// when the disk filled up under a writer that says nothing about it. With a gate, each band of
// rows waits for it, so that the rows can be written while later ones are still being made.
void write_image(const Image& image, const std::string& format_name, const std::string& path,
                 const RowGate& gate = {});

}  // namespace shardallize

#endif
