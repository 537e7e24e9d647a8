// The early writer: what reaches the file is the picture as it is once every row is final,
// whether the filter went down the picture as expected, came back above rows already handed
// on, or the file could not be written.
#include "host/cli/background_write.h"

#include <gtest/gtest.h>

#include <string>

#include "host/driver/failure.h"
#include "host/cli/image_file.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

Image picture(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.planes = 3;
  image.metadata = OIIO::ImageSpec(width, height, 3, OIIO::TypeUInt8);
  image.pixels.assign(image.row_bytes() * static_cast<size_t>(height), 0);
  return image;
}

// What a filter does to rows top .. bottom - 1: values of their own for each pass.
void paint(Image& image, int top, int bottom, int pass) {
  for (int y = top; y < bottom; ++y)
    for (size_t i = 0; i < image.row_bytes(); ++i)
      image.row(y)[i] = static_cast<uint8_t>(i * 5 + static_cast<size_t>(y) * 3 + pass * 101);
}

class BackgroundWriteTest : public testing::TestWithParam<const char*> {};

TEST_P(BackgroundWriteTest, RowsWrittenWhileTheFilterGoesDownAreItsFinalRows) {
  TempDir dir;
  const std::string path = dir.file(std::string("out") + GetParam());
  Image image = picture(70, 700);
  {
    BackgroundWrite writer(image, path, path);
    for (int top = 0; top < image.height; top += 128) {
      writer.output_from(top);
      paint(image, top, std::min(image.height, top + 128), 1);
    }
    writer.finish();
    EXPECT_FALSE(writer.restarted());
  }
  EXPECT_EQ(read_image(path).pixels, image.pixels);
}

TEST_P(BackgroundWriteTest, AFilterComingBackAboveHandedRowsGetsTheFileWrittenAgain) {
  TempDir dir;
  const std::string path = dir.file(std::string("out") + GetParam());
  Image image = picture(70, 700);
  {
    BackgroundWrite writer(image, path, path);
    writer.output_from(0);
    paint(image, 0, 700, 1);
    writer.output_from(600);  // rows 0 .. 599 may be written from here on
    writer.output_from(40);   // and then the filter changes them again
    paint(image, 40, 300, 2);
    writer.finish();
    EXPECT_TRUE(writer.restarted());
  }
  EXPECT_EQ(read_image(path).pixels, image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Formats, BackgroundWriteTest, testing::Values(".pam", ".png"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param + 1);
                         });

TEST(BackgroundWrite, AFileThatCannotBeWrittenFailsAtTheEndAndStoppingNeverHangs) {
  TempDir dir;
  const std::string path = dir.file("missing/out.png");
  Image image = picture(20, 300);
  {
    BackgroundWrite writer(image, path, path);
    writer.output_from(200);
    try {
      writer.finish();
      ADD_FAILURE() << "finish() reported a file it could not write as written";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), ExitCode::file);
    }
  }
  {
    BackgroundWrite abandoned(image, dir.file("abandoned.png"), dir.file("abandoned.png"));
    abandoned.output_from(100);
  }  // gone without finish(), as when the filter fails: the writer lets go and is waited for
}

TEST(BackgroundWrite, FinishGivesUpWhenToldWithoutWaitingForTheWholeFile) {
  TempDir dir;
  const std::string path = dir.file("big.png");
  Image image = picture(4000, 3000);  // some seconds of compression
  paint(image, 0, image.height, 1);
  BackgroundWrite writer(image, path, path);
  int asked = 0;
  writer.finish({}, [&] { return ++asked >= 2; });
  EXPECT_EQ(asked, 2) << "finish() went on after it was told to give up, or never asked";
}

}  // namespace
}  // namespace shardallize
