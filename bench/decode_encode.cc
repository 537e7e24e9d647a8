// The yardstick for the command line: a program that only decodes a file and encodes it again
// with the image library, as 8-bit samples in the file's own layout, in one buffer. It pays the
// same start-up as shardallize (loading the library) and nothing else.
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shard_decode_encode INPUT OUTPUT\n");
    return 2;
  }
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(argv[1]);
  if (!in) {
    std::fprintf(stderr, "shard_decode_encode: %s\n", OIIO::geterror().c_str());
    return 1;
  }
  const OIIO::ImageSpec& from = in->spec();
  std::vector<uint8_t> pixels(static_cast<size_t>(from.width) * from.height * from.nchannels);
  if (!in->read_image(0, 0, 0, from.nchannels, OIIO::TypeUInt8, pixels.data())) {
    std::fprintf(stderr, "shard_decode_encode: %s\n", in->geterror().c_str());
    return 1;
  }
  const OIIO::ImageSpec spec(from.width, from.height, from.nchannels, OIIO::TypeUInt8);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(argv[2]);
  if (!out || !out->open(argv[2], spec) || !out->write_image(OIIO::TypeUInt8, pixels.data()) ||
      !out->close()) {
    std::fprintf(stderr, "shard_decode_encode: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
