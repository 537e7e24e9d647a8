// The output is replaced only by a complete file, and nothing temporary is ever left behind.
#include "host/cli/safe_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "host/driver/failure.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

TEST(SafeOutput, CommitReplacesTheTargetAndKeepsItsMode) {
  TempDir dir;
  std::ofstream(dir.file("out.png")) << "old";
  ::chmod(dir.file("out.png").c_str(), 0640);
  {
    SafeOutput output(dir.file("out.png"));
    EXPECT_EQ(output.temp_path().rfind(dir.file(".out-"), 0), 0u) << output.temp_path();
    EXPECT_TRUE(output.temp_path().ends_with(".png"));  // writers may look at the extension
    std::ofstream(output.temp_path()) << "new";
    EXPECT_EQ(contents(dir.file("out.png")), "old");
    output.commit();
  }
  EXPECT_EQ(contents(dir.file("out.png")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("out.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(SafeOutput, WithoutCommitTheTargetIsUntouchedAndTheTemporaryFileGone) {
  TempDir dir;
  std::ofstream(dir.file("out.png")) << "old";
  {
    SafeOutput output(dir.file("out.png"));
    std::ofstream(output.temp_path()) << "half writ";
  }
  EXPECT_EQ(contents(dir.file("out.png")), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});

  { SafeOutput never(dir.file("new.png")); }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(SafeOutput, ALinkedTargetReplacesTheFileNotTheLink) {
  TempDir dir;
  std::ofstream(dir.file("real.png")) << "old";
  std::filesystem::create_symlink("real.png", dir.file("link.png"));
  SafeOutput output(dir.file("link.png"));
  std::ofstream(output.temp_path()) << "new";
  output.commit();
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
  EXPECT_EQ(contents(dir.file("real.png")), "new");
}

TEST(SafeOutput, AnImpossibleTargetFailsAsAFileError) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  for (std::string target : {dir.file("missing/out.png"), dir.file("folder")}) {
    try {
      SafeOutput output(target);
      ADD_FAILURE() << target;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), ExitCode::file);
      EXPECT_EQ(std::string(f.what()).rfind(target + ": cannot write image: ", 0), 0u) << f.what();
    }
  }
}

}  // namespace
}  // namespace shardallize
