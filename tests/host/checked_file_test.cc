// The checked file: reads and writes at any place, as the TIFF writer makes them, and a failure
// it cannot see past (the file changed behind it) is never reported as success.
#include "host/cli/checked_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

TEST(CheckedFile, WritesSeeksBackAndReadsAsAFileDoes) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  std::ofstream(path) << "an older and longer content to be replaced";
  CheckedFile file(path);
  EXPECT_EQ(file.write("header--body", 12), 12u);
  ASSERT_TRUE(file.seek(6));
  EXPECT_EQ(file.write("XX", 2), 2u);  // a header field filled in afterwards
  EXPECT_EQ(file.tell(), 8);
  EXPECT_EQ(file.pwrite("tail", 4, 12), 4u);
  EXPECT_EQ(file.size(), 16u);
  char back[5] = {};
  ASSERT_TRUE(file.seek(4));
  EXPECT_EQ(file.read(back, 4), 4u);
  EXPECT_STREQ(back, "erXX");
  EXPECT_EQ(file.pread(back, 4, 14), 2u);  // the end of the file
  EXPECT_TRUE(file.finish());
  EXPECT_FALSE(file.failed());
  EXPECT_EQ(contents(path), "headerXXbodytail");
}

TEST(CheckedFile, FailuresAreKeptAndFinishReportsThem) {
  TempDir dir;
  CheckedFile missing(dir.file("no/such/folder"));
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.write("x", 1), 0u);
  EXPECT_FALSE(missing.finish());

  CheckedFile full("/dev/full");
  EXPECT_LT(full.write("abc", 3), 3u);
  EXPECT_EQ(full.error(), ENOSPC);
  EXPECT_EQ(full.write("d", 1), 0u);  // nothing more after a failure
  EXPECT_FALSE(full.finish());
  EXPECT_EQ(full.error(), ENOSPC);

  // Bytes that reached the file some other way were never checked.
  const std::string path = dir.file("g.bin");
  CheckedFile file(path);
  file.write("abc", 3);
  std::ofstream(path, std::ios::app) << "more";
  EXPECT_FALSE(file.finish());
}

}  // namespace
}  // namespace shardallize
