// Writing and reading whole pictures in bands: every byte comes back in each lossless format,
// the rows handed to the encoder one by one, and a write that fails (full device, full disk) is
// always a failure, never a damaged file reported as written; an unfinished write never hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "host/files/input_file.h"
#include "host/files/output_file.h"
#include "host/driver/failure.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// Values that differ from row to row and plane to plane, so a band put at the wrong place shows.
Image pattern(int width, int height, int planes) {
  Image image;
  image.width = width;
  image.height = height;
  image.planes = planes;
  image.pixels.resize(image.row_bytes() * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < image.row_bytes(); ++i)
      image.row(y)[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 13 + y / 256);
  return image;
}

Image noise(int width, int height, int planes) {
  Image image = pattern(width, height, planes);
  std::mt19937 gen(5);  // no format packs it small
  for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(gen());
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

// Writes `image` through OutputFile into a descriptor opened on `path`, named `name`.
std::string write_failure(const Image& image, const std::string& path, const std::string& name) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
  const InputFile shape = memory_input(image);
  std::string message = failure_message([&] { put_through_output_file(shape, image, fd, name); });
  ::close(fd);
  return message;
}

// 2000 x 1500 RGB is read in three bands; the encoder takes rows long after the first were
// handed over. Bands of many rows of a 40-wide picture come out whole.
TEST(WriteImage, LosslessFormatsGiveBackEveryByteAcrossBands) {
  TempDir dir;
  struct Case {
    int width, height, planes;
    const char* ext;
  };
  const Case cases[] = {
      {2000, 1500, 3, ".png"}, {2000, 1500, 3, ".tif"}, {2000, 1500, 3, ".bmp"},
      {2000, 1500, 3, ".ppm"}, {2000, 1500, 3, ".pam"}, {40, 3000, 4, ".png"},
      {40, 3000, 4, ".tif"},   {40, 3000, 4, ".bmp"},   {40, 3000, 4, ".pam"},
      {40, 3000, 1, ".pgm"},   {40, 3000, 2, ".png"},   {40, 3000, 7, ".tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.width) + " x " +
                 std::to_string(c.planes));
    const Image image = pattern(c.width, c.height, c.planes);
    const std::string path = dir.file(std::string("out") + c.ext);
    write_through_output_file(image, path);
    const Image back = read_image(path);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.planes, image.planes);
    EXPECT_TRUE(back.pixels == image.pixels);
  }
}

// Tiled files are read a row of tiles at a time; the last tiles stick out of the picture.
TEST(ReadImage, TiledFilesGiveTheirPixelsAtEveryDepth) {
  TempDir dir;
  const Image image = pattern(45, 700, 3);
  const std::string path = dir.file("tiled.tif");
  const std::string tiles = "[tile,tile-width=16,tile-height=16]";
  write_raw(path, image.width, image.height, image.planes, image.pixels, {}, tiles);
  EXPECT_TRUE(read_image(path).pixels == image.pixels) << "8 bits";

  std::vector<uint16_t> wide(image.pixels.begin(), image.pixels.end());
  for (uint16_t& v : wide) v = static_cast<uint16_t>(v * 257);  // the same values at full scale
  write_samples(path, image.width, image.height, image.planes, VIPS_FORMAT_USHORT, wide.data(),
                wide.size() * sizeof(uint16_t), {}, tiles);
  EXPECT_TRUE(read_image(path).pixels == image.pixels) << "16 bits";
}

// A device that takes no byte: every encoder's failure is seen, whatever the encoder says.
TEST(WriteImage, AFullDeviceIsNoSpaceLeftInEveryFormat) {
  const Image image = pattern(300, 200, 3);
  for (const char* name : {"out.png", "out.tif", "out.jpg", "out.bmp", "out.gif", "out.pam"}) {
    SCOPED_TRACE(name);
    const std::string message = write_failure(image, "/dev/full", name);
    EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
    EXPECT_EQ(message.rfind(std::string(name) + ": cannot write image: ", 0), 0u) << message;
  }
}

// Mounts made here vanish with the test's process: it gets a mount namespace of its own.
bool private_mounts() {
  static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// A disk that fills up part way: some encoders seek back to finish their headers (TIFF) or
// write the whole file at the end (BMP).
TEST(WriteImage, ADiskFilledPartWayIsAFailureInEveryFormat) {
  TempDir dir;
  const std::string small = dir.file("small");
  std::filesystem::create_directory(small);
  if (!private_mounts() || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no file system can be mounted here";
  const Image image = noise(600, 400, 3);
  for (const char* ext : {".png", ".tif", ".jpg", ".bmp", ".ppm", ".pam"}) {
    SCOPED_TRACE(ext);
    const std::string path = small + "/out" + ext;
    const std::string message = write_failure(image, path, path);
    EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
    std::filesystem::remove(path);
  }
  ::umount2(small.c_str(), MNT_DETACH);
}

TEST(OutputFile, AnAbandonedWriteNeverHangsAndGivingUpStopsFinish) {
  TempDir dir;
  {
    // Gone part way, as when the filter fails: the encoder lets go and is waited for.
    const Image image = pattern(20, 300, 3);
    const InputFile shape = memory_input(image);
    const int fd = ::open(dir.file("abandoned.png").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    {
      OutputFile output(shape, *output_kind_for("a.png"), SaveOptions{}, fd, "a.png",
                        [](const std::string&) {});
      for (int y = 0; y < 100; ++y) output.put_row({image.row(y), image.row(y) + image.row_bytes()});
    }
    ::close(fd);
  }
  // Told to give up while the encoder still waits for rows: finish() fails and does not wait.
  const Image image = pattern(20, 300, 3);
  const InputFile shape = memory_input(image);
  const int fd = ::open(dir.file("given-up.png").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  OutputFile output(shape, *output_kind_for("given-up.png"), SaveOptions{}, fd, "given-up.png",
                    [](const std::string&) {});
  for (int y = 0; y < 100; ++y) output.put_row({image.row(y), image.row(y) + image.row_bytes()});
  int asked = 0;
  const std::string message =
      failure_message([&] { output.finish({}, [&] { return ++asked >= 2; }); });
  EXPECT_EQ(asked, 2) << "finish() went on after it was told to give up, or never asked";
  EXPECT_EQ(message.rfind("given-up.png: cannot write image: ", 0), 0u) << message;
  ::close(fd);
}

}  // namespace
}  // namespace shardallize
