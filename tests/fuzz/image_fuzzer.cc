// libFuzzer target: the host's whole way from a file's bytes to the filter's record, without
// disk. The first byte picks the format's name and a region; the rest is the file.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/driver/failure.h"
#include "host/cli/image_file.h"
#include "host/cli/region.h"

namespace {

const char* const kNames[] = {"f.png", "f.jpg", "f.tif", "f.gif", "f.bmp", "f.pam",
                              "f.pgm", "f.ppm", "f.tga", "f.ico", "f.hdr", "f.exr"};

// For each plane of a TIFF with separate planes the image library reserves a whole strip of the
// rows the file claims per strip, even beyond the picture's height: a damaged count reserves
// gigabytes of address space. The program survives that (the reservation is never touched, or
// fails and is reported as "not enough memory to decode it", exit 3); a sanitizer build cannot,
// since it maps shadow memory for the reservation or treats its failure as fatal. Such files
// are left out here; tests/hostile_files runs the real program on one.
bool reserves_huge_strips(const void* bytes, size_t size, const std::string& name) {
  OIIO::Filesystem::IOMemReader proxy(bytes, size);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(name, false, nullptr, &proxy);
  OIIO::ImageSpec spec;
  if (!in || !in->set_ioproxy(&proxy) || !in->open(name, spec)) {
    OIIO::geterror();
    return false;
  }
  const long long rows = spec.get_int_attribute("tiff:RowsPerStrip", 0);
  const bool huge = spec.get_int_attribute("tiff:PlanarConfiguration", 1) == 2 &&
                    rows > spec.height &&
                    rows * static_cast<long long>(spec.scanline_bytes(true)) > (1LL << 32);
  in->close();
  return huge;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof *kNames)];
  if (name == "f.tif" && reserves_huge_strips(data + 1, size - 1, name)) return 0;
  try {
    const shardallize::Image image = shardallize::decode_image(data + 1, size - 1, name);
    if (image.pixels.size() != image.row_bytes() * static_cast<size_t>(image.height))
      __builtin_trap();
    std::optional<shardallize::Region> region;
    if (data[0] & 0x80)
      region = shardallize::Region{image.width / 2 + 1, image.height / 2 + 1, image.width / 3,
                                   image.height / 3};
    const ShortRect r = shardallize::filter_rect_for(region, image.width, image.height);
    if (r.top < 0 || r.left < 0 || r.bottom > image.height || r.right > image.width ||
        r.top >= r.bottom || r.left >= r.right)
      __builtin_trap();
  } catch (const shardallize::Failure&) {
  }
  return 0;
}
