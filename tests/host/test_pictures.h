// Pictures for tests: files holding exactly the stored values a test chose.
#ifndef TESTS_HOST_TEST_PICTURES_H
#define TESTS_HOST_TEST_PICTURES_H

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace shardallize {

// A file whose stored (unassociated) 8-bit values are `pixels`, with the given attributes.
inline void write_raw(const std::string& path, int width, int height, int planes,
                      const std::vector<uint8_t>& pixels,
                      const std::vector<std::pair<std::string, int>>& attributes = {}) {
  OIIO::ImageSpec spec(width, height, planes, OIIO::TypeUInt8);
  if (planes == 2 || planes == 4) spec.alpha_channel = planes - 1;
  spec.attribute("oiio:UnassociatedAlpha", 1);
  for (const auto& [name, value] : attributes) spec.attribute(name, value);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeUInt8, pixels.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

inline std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

}  // namespace shardallize

#endif
