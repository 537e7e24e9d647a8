// The output is replaced only by a complete file, and nothing temporary is ever left behind.
#include "host/files/safe_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/driver/failure.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

// ASSERT_EQ can stand only in a function returning void. When it fails it leaves this helper
// alone, so the calling test goes on, already marked as failed.
void put(const SafeOutput& output, const std::string& text) {
  ASSERT_EQ(::write(output.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(SafeOutput, CommitReplacesTheTargetAndKeepsItsMode) {
  TempDir dir;
  std::ofstream(dir.file("out.png")) << "old";
  ::chmod(dir.file("out.png").c_str(), 0640);
  {
    // The inner scope ends the object's life before the checks further down, which therefore see
    // what remains after both the commit and the destructor.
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
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky. With the common umask 022 a newly made file would come out as 0644, so 0640 shows that
  // the old mode was carried over.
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
  // A target that did not exist before must not appear either, not even as an empty file.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(SafeOutput, ALinkedTargetReplacesTheFileNotTheLinkAndADanglingOneMakesIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  std::ofstream(dir.file("real.png")) << "old";
  // A relative link target counts from the folder the link is in, so this one means real.png
  // beside it.
  std::filesystem::create_symlink("real.png", dir.file("link.png"));
  // Dangling, through a second link, relative to the folder each is in.
  std::filesystem::create_symlink("sub/next.png", dir.file("dangling.png"));
  // The chain runs dangling.png, sub/next.png, sub/made.png. Were the last step resolved against
  // the outer folder, made.png would turn up there and break the listing below.
  std::filesystem::create_symlink("made.png", dir.file("sub/next.png"));
  for (const char* name : {"link.png", "dangling.png"}) {
    SafeOutput output(dir.file(name));
    put(output, "new");
    output.commit();
    // Renaming over the name that was given would put a regular file where the link was.
    // is_symlink looks at the link itself and does not follow it.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name))) << name;
  }
  EXPECT_EQ(contents(dir.file("real.png")), "new");
  EXPECT_EQ(contents(dir.file("sub/made.png")), "new");
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"dangling.png", "link.png", "real.png", "sub"}));
}

TEST(SafeOutput, ALoopOfLinksIsAFileErrorAndStaysALoop) {
  TempDir dir;
  std::filesystem::create_symlink("b.png", dir.file("a.png"));
  std::filesystem::create_symlink("a.png", dir.file("b.png"));
  try {
    // The constructor itself has to throw, before there is a descriptor to write to.
    SafeOutput output(dir.file("a.png"));
    ADD_FAILURE() << "a loop was taken";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), ExitCode::file);
    EXPECT_NE(std::string(f.what()).find("Too many levels of symbolic links"), std::string::npos)
        << f.what();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("a.png")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(SafeOutput, EveryNameTheFileSystemTakesCanBeWritten) {
  TempDir dir;
  // 255 bytes is the usual limit for one name on Linux. A temporary name made by lengthening the
  // target's would pass it for the longest of these.
  for (size_t length : {247, 248, 251, 255}) {
    // A stem of two-byte characters, so that a cut could fall inside one.
    std::string name;
    while (name.size() + 2 + 4 <= length) name += "\xc3\xa9";
    // The limit counts bytes, not characters. For 247 the loop stops at 242 bytes and one x fills
    // the gap; for 248 it stops at 244 and none is needed.
    name += std::string(length - 4 - name.size(), 'x') + ".png";
    ASSERT_EQ(name.size(), length);
    SafeOutput output(dir.file(name));
    put(output, "new");
    output.commit();
    EXPECT_EQ(contents(dir.file(name)), "new") << length;
    std::filesystem::remove(dir.file(name));
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// What a run as another user makes of `target`: the exit code of a child that tries it.
int as_nobody(const std::string& target) {
  // The child leaves through _exit, so it neither returns into the test nor runs the destructors
  // and exit handlers that belong to the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to go first: once the user id is dropped, the process may no longer change its
    // group. Exit code 9 means the switch failed, 3 a refusal for lack of permission, 8 another
    // Failure.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
    try {
      SafeOutput output(target);
      output.commit();
      ::_exit(0);
    } catch (const Failure& f) {
      ::_exit(std::string(f.what()).find("Permission denied") != std::string::npos ? 3 : 8);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives 128 plus its number, which cannot be mistaken for one of the
  // codes above.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SafeOutput, AFileTheCallerCouldNotWriteIsNotReplacedAndAReplacedOneKeepsItsOwner) {
  if (::geteuid() != 0) {
    if (std::getenv("SHARD_REQUIRE_ROOT")) FAIL() << "needs root, in CI";
    GTEST_SKIP() << "needs root to be another user";
  }
  TempDir dir;
  // Renaming over a file needs write permission on the folder, not on the file. With the folder
  // open to all, a refusal has to come from looking at the target itself.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // a folder anybody may write in
  // Root's file, and one of nobody's own that it made read-only.
  std::ofstream(dir.file("roots.png")) << "root's";
  std::ofstream(dir.file("read-only.png")) << "nobody's";
  ASSERT_EQ(::chown(dir.file("read-only.png").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(dir.file("read-only.png").c_str(), 0444), 0);
  EXPECT_EQ(as_nobody(dir.file("roots.png")), 3);
  EXPECT_EQ(as_nobody(dir.file("read-only.png")), 3);
  EXPECT_EQ(contents(dir.file("roots.png")), "root's");
  EXPECT_EQ(contents(dir.file("read-only.png")), "nobody's");
  // The counterpart: the same user in the same folder may make a new file, so the refusals above
  // were not due to the folder.
  EXPECT_EQ(as_nobody(dir.file("new.png")), 0);

  // Root replacing nobody's file leaves it nobody's.
  std::ofstream(dir.file("theirs.png")) << "theirs";
  ASSERT_EQ(::chown(dir.file("theirs.png").c_str(), 65534, 65534), 0);
  {
    SafeOutput output(dir.file("theirs.png"));
    put(output, "new");
    output.commit();
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("theirs.png").c_str(), &st), 0);
  // A file made by root belongs to root, so the owner and group must be set from the file being
  // replaced.
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(contents(dir.file("theirs.png")), "new");
}

TEST(SafeOutput, ANewTargetGetsTheModeTheUmaskAllows) {
  TempDir dir;
  // The umask belongs to the whole process. It is put back before the ASSERT below, which could
  // leave the test early.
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
  // 0666 without the bits of 027 is 0640. The 0600 that mkstemp gives a file would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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
      // rfind with position 0 can match only at the very start, so this checks a prefix without
      // searching the rest.
      EXPECT_EQ(std::string(f.what()).rfind(target + ": cannot write image: ", 0), 0u) << f.what();
    }
  }
}

}  // namespace
}  // namespace shardallize
