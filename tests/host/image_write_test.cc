// Writing and reading whole pictures in bands: every byte comes back in each lossless format,
// whether the writer goes through our checked file or is checked afterwards, and a write that
// fails (full device, full disk) is always a failure, never a damaged file reported as written.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstring>
#include <functional>
#include <random>

#include "host/driver/failure.h"
#include "host/cli/image_file.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

// Values that differ from row to row and plane to plane, so a band put at the wrong place shows.
Image pattern(int width, int height, int planes) {
  Image image;
  image.width = width;
  image.height = height;
  image.planes = planes;
  image.metadata = OIIO::ImageSpec(width, height, planes, OIIO::TypeUInt8);
  image.pixels.resize(image.row_bytes() * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < image.row_bytes(); ++i)
      image.row(y)[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 13 + y / 256);
  return image;
}

std::string failure_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), ExitCode::file);
    return failure.what();
  }
  return "";
}

// 2000 x 1500 RGB is read in three bands and written in two; bands of many rows of a 40-wide
// picture come out whole.
TEST(WriteImage, LosslessFormatsGiveBackEveryByteAcrossBands) {
  TempDir dir;
  const Image pictures[] = {pattern(2000, 1500, 3), pattern(40, 3000, 4)};
  for (const Image& image : pictures) {
    for (const char* ext : {".png", ".tif", ".bmp", ".tga", ".sgi", ".pam"}) {
      if (image.planes == 4 && std::strcmp(ext, ".bmp") == 0) continue;
      SCOPED_TRACE(std::string(ext) + " " + std::to_string(image.width));
      const std::string path = dir.file(std::string("out") + ext);
      write_image(image, path, path);
      const Image back = read_image(path);
      EXPECT_EQ(back.width, image.width);
      EXPECT_EQ(back.height, image.height);
      EXPECT_EQ(back.planes, image.planes);
      EXPECT_TRUE(back.pixels == image.pixels);
    }
  }
}

// Tiled files are read a row of tiles at a time; the last tiles stick out of the picture.
TEST(ReadImage, TiledFilesGiveTheirPixelsAtEveryDepth) {
  TempDir dir;
  const Image image = pattern(45, 700, 3);
  for (OIIO::TypeDesc format : {OIIO::TypeUInt8, OIIO::TypeUInt16}) {
    SCOPED_TRACE(format.c_str());
    OIIO::ImageSpec spec(image.width, image.height, image.planes, format);
    spec.tile_width = spec.tile_height = 16;
    const std::string path = dir.file("tiled.tif");
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeUInt8, image.pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
    const Image back = read_image(path);
    EXPECT_TRUE(back.pixels == image.pixels);
  }
}

// A device that takes no byte: every writer's failure is seen, whatever the writer says.
TEST(WriteImage, AFullDeviceIsNoSpaceLeftInEveryFormat) {
  const Image image = pattern(300, 200, 3);
  for (const char* name : {"out.png", "out.tif", "out.jpg", "out.bmp", "out.gif", "out.pam"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(
        failure_message([&] { write_image(image, name, "/dev/full"); }).find(std::strerror(ENOSPC)),
        std::string::npos);
  }
}

// Mounts made here vanish with the test's process: it gets a mount namespace of its own.
bool private_mounts() {
  static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// A disk that fills up part way: some writers seek back to finish their headers (TIFF) or
// write their tables last (SGI, whose file then has holes where the rows should be).
TEST(WriteImage, ADiskFilledPartWayIsAFailureInEveryFormat) {
  TempDir dir;
  const std::string small = dir.file("small");
  std::filesystem::create_directory(small);
  if (!private_mounts() || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no file system can be mounted here";
  Image image = pattern(600, 400, 3);
  std::mt19937 noise(5);  // no format packs it into the disk
  for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(noise());
  for (const char* ext : {".png", ".tif", ".jpg", ".bmp", ".sgi", ".pam"}) {
    SCOPED_TRACE(ext);
    const std::string path = small + "/out" + ext;
    EXPECT_NE(failure_message([&] { write_image(image, path, path); }).find(std::strerror(ENOSPC)),
              std::string::npos);
    std::filesystem::remove(path);
  }
  ::umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace shardallize
