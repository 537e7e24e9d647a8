// The output is replaced only by a complete file, and nothing temporary is ever left behind.
#include "host/files/safe_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "host/driver/failure.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

// Writes through a SafeOutput and then looks at the directory as another reader would find it. The
// constructor takes the target's path, put fills the output through fd(), and commit() gives the
// new bytes the target's name; leaving the scope without it drops them. Each test has its own
// TempDir, whose listing would show a stray file. A short write in put is a fatal failure, but it
// returns only from put, not from the calling test.
void put(const SafeOutput& output, const std::string& text) {
  ASSERT_EQ(::write(output.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(SafeOutput, CommitReplacesTheTargetAndKeepsItsMode) {
  TempDir dir;
  std::ofstream(dir.file("out.png")) << "old";
  ::chmod(dir.file("out.png").c_str(), 0640);
  {
    // The inner scope ends the output's life before the final checks, so they also cover what its
    // destructor does.
    SafeOutput output(dir.file("out.png"));
    put(output, "new");
    EXPECT_EQ(contents(dir.file("out.png")), "old");
    // Until it is complete the file has no name: a killed run leaves nothing to clean up.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
    output.commit();
  }
  EXPECT_EQ(contents(dir.file("out.png")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("out.png").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, here the 0640 set on the old
  // file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(SafeOutput, WithoutCommitTheTargetIsUntouchedAndTheTemporaryFileGone) {
  TempDir dir;
  std::ofstream(dir.file("out.png")) << "old";
  {
    SafeOutput output(dir.file("out.png"));
    put(output, "half writ");
  }
  EXPECT_EQ(contents(dir.file("out.png")), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});

  { SafeOutput never(dir.file("new.png")); }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(SafeOutput, ALinkedTargetReplacesTheFileNotTheLink) {
  TempDir dir;
  std::ofstream(dir.file("real.png")) << "old";
  // The link holds a relative name, which counts from the link's own folder and not from the
  // working directory.
  std::filesystem::create_symlink("real.png", dir.file("link.png"));
  SafeOutput output(dir.file("link.png"));
  put(output, "new");
  output.commit();
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
  EXPECT_EQ(contents(dir.file("real.png")), "new");
}

TEST(SafeOutput, ANewTargetGetsTheModeTheUmaskAllows) {
  TempDir dir;
  // The umask belongs to the whole process, so it is put back below. With 027, the usual 0666 of a
  // new file becomes 0640.
  const mode_t old = ::umask(027);
  {
    SafeOutput output(dir.file("new.png"));
    put(output, "new");
    output.commit();
  }
  ::umask(old);
  EXPECT_EQ(contents(dir.file("new.png")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SafeOutput, AnImpossibleTargetFailsAsAFileError) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  // One target has no parent folder, the other is itself a folder. Both must fail in the
  // constructor, before anything is written.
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
