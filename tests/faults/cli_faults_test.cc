// The program under a user's faults: Ctrl-C at any moment, an output folder that is missing,
// read-only or full, a device as the output, and the input named again as the output. It must
// exit with its documented code, say what went wrong in one line, leave no temporary file, and
// never damage the input or an existing output.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/host/program_test.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// A test that needs root (mounts, device nodes) is skipped where it cannot run, except in CI
// (SHARD_REQUIRE_ROOT set), where not running it is a failure.
#define SKIP_WITHOUT_ROOT(why)                                         \
  do {                                                                 \
    if (std::getenv("SHARD_REQUIRE_ROOT")) FAIL() << why << ", in CI"; \
    GTEST_SKIP() << why;                                               \
  } while (0)

void write_gradient(const std::string& path, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 / 13);
  write_raw(path, width, height, 3, pixels);
}

// Mounts made here vanish with the test's process: it gets a mount namespace of its own.
bool PrivateMounts() {
  static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

struct Tmpfs {
  std::string dir;
  bool mounted = false;
  Tmpfs(const std::string& path, const std::string& size) : dir(path) {
    std::filesystem::create_directory(dir);
    mounted =
        PrivateMounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  bool MakeReadOnly() {
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~Tmpfs() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};

class CliFaults : public ProgramTest {
 protected:
  // The one line a failure prints names what failed.
  static void ExpectOneClearLine(const ProgramResult& r, const std::string& names) {
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
  }
};

TEST_F(CliFaults, CtrlCAtAnyMomentLeavesNoOutputOrACompleteOne) {
  write_gradient(work.file("in.tif"), 700, 500);
  const std::vector<std::string> args = {"-q", "-c", "4", work.file("in.tif"), work.file("o.png")};
  // The fastest of three runs: a slow first one (cold caches, a busy machine) would put the
  // moments below past the end of the later, quicker runs.
  auto whole = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(run(args).exit_code, 0);
    whole = std::min(whole, std::chrono::steady_clock::now() - begin);
  }
  const std::string expected = contents(work.file("o.png"));
  std::filesystem::remove(work.file("o.png"));

  int interrupted = 0, finished = 0;
  const int moments = 12;
  for (int i = 0; i < moments; ++i) {
    // Ten moments across the run, then two that come too late even when a busy machine makes
    // this run many times slower than the first.
    const auto delay = i < moments - 2 ? whole * (i + 1) / (moments - 2) : whole * 6 * (i - 9);
    SCOPED_TRACE("Ctrl-C after " + std::to_string(i + 1) + "/" + std::to_string(moments - 2) +
                 " of a run");
    std::unique_ptr<ProgramRun> child = start(args);
    std::this_thread::sleep_for(delay);
    ::kill(child->pid(), SIGINT);
    const ProgramResult r = child->wait();
    if (r.exit_code == 130) {
      ++interrupted;
      EXPECT_EQ(entries(work.path()), std::vector<std::string>{"in.tif"});
    } else {
      ++finished;
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"in.tif", "o.png"}));
      EXPECT_TRUE(contents(work.file("o.png")) == expected) << "an incomplete output";
      std::filesystem::remove(work.file("o.png"));
    }
  }
  // How many moments fall inside a run depends on how busy the machine is from run to run;
  // what matters is that both outcomes were seen, and each was whole.
  EXPECT_GE(interrupted, 1);
  EXPECT_GE(finished, 1);
}

TEST_F(CliFaults, AnOutputThatCannotBeWrittenIsOneLineExit3AndNoFile) {
  std::ofstream(work.file("plain.txt")) << "a file, not a folder";
  const std::vector<std::string> targets = {
      work.file("missing/out.png"),    // no such folder
      work.file("plain.txt/out.png"),  // a file where a folder should be
      "/proc/shardallize-out.png",     // a folder nobody may create files in
      work.path().string(),            // a folder as the output
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const ProgramResult r = run({sample("palette_color.png"), target});
    EXPECT_EQ(r.exit_code, 3);
    ExpectOneClearLine(r, target);
  }
  EXPECT_EQ(entries(work.path()), std::vector<std::string>{"plain.txt"});
}

TEST_F(CliFaults, AReadOnlyFolderKeepsItsOutputFile) {
  Tmpfs ro(work.file("ro"), "1m");
  if (!ro.mounted) SKIP_WITHOUT_ROOT("no file system can be mounted here");
  std::ofstream(ro.dir + "/out.png") << "precious";
  ASSERT_TRUE(ro.MakeReadOnly());
  const ProgramResult r = run({sample("palette_color.png"), ro.dir + "/out.png"});
  EXPECT_EQ(r.exit_code, 3);
  ExpectOneClearLine(r, "Read-only file system");
  EXPECT_TRUE(contents(ro.dir + "/out.png") == "precious");
  EXPECT_EQ(entries(ro.dir), std::vector<std::string>{"out.png"});
}

TEST_F(CliFaults, AFullDiskKeepsTheOldOutputAndLeavesNoPartialFile) {
  // The coffee comes out as some 220 KB of PNG or TIFF: each size stops it at another place.
  for (const char* size : {"16k", "64k", "200k"}) {
    SCOPED_TRACE(size);
    Tmpfs small(work.file(std::string("full-") + size), size);
    if (!small.mounted) SKIP_WITHOUT_ROOT("no file system can be mounted here");
    std::ofstream(small.dir + "/out.png") << "precious";
    for (const char* ext : {".png", ".tif", ".pam"}) {
      const std::string target = small.dir + "/out" + ext;
      if (std::string(ext) != ".png") std::ofstream(target) << "precious";
      const ProgramResult r = run({"-q", sample("coffee.png"), target});
      EXPECT_EQ(r.exit_code, 3) << ext;
      ExpectOneClearLine(r, target);
      EXPECT_TRUE(contents(target) == "precious") << ext << ": the old output was replaced";
    }
    EXPECT_EQ(entries(small.dir), (std::vector<std::string>{"out.pam", "out.png", "out.tif"}));
  }
}

TEST_F(CliFaults, ADeviceAsTheOutputIsRefusedAndStaysADevice) {
  // Our own node of the full device (never the system's own, which a fault could replace).
  const std::string node = work.file("full.png");
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    SKIP_WITHOUT_ROOT("no device node can be made here");
  const ProgramResult r = run({sample("palette_color.png"), node});
  EXPECT_EQ(r.exit_code, 3);
  ExpectOneClearLine(r, node);
  struct stat st {};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a file";
  EXPECT_EQ(entries(work.path()), std::vector<std::string>{"full.png"});
}

TEST_F(CliFaults, TheInputNamedAgainAsTheOutputIsNeverLost) {
  std::filesystem::copy_file(sample("coffee.png"), work.file("cat.png"));
  ASSERT_EQ(run({"-q", "-c", "9", work.file("cat.png"), work.file("ref.png")}).exit_code, 0);
  const std::string original = contents(work.file("cat.png"));
  const std::string filtered = contents(work.file("ref.png"));
  std::filesystem::remove(work.file("ref.png"));
  std::filesystem::create_directory(work.file("sub"));

  struct Spelling {
    std::string name, output;
    std::function<void()> make;
  };
  const std::vector<Spelling> spellings = {
      {"the same name", work.file("cat.png"), [] {}},
      {"a roundabout path", work.file("sub/../cat.png"), [] {}},
      {"a symbolic link", work.file("link.png"),
       [&] { std::filesystem::create_symlink(work.file("cat.png"), work.file("link.png")); }},
      {"a hard link", work.file("hard.png"),
       [&] { std::filesystem::create_hard_link(work.file("cat.png"), work.file("hard.png")); }},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.name);
    std::ofstream(work.file("cat.png"), std::ios::binary) << original;
    s.make();
    const ProgramResult r = run({"-q", "-c", "9", work.file("cat.png"), s.output});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contents(s.output) == filtered) << "the output is not the filtered input";
    const std::string input = contents(work.file("cat.png"));
    EXPECT_TRUE(input == original || input == filtered) << "the input was damaged";
    std::error_code ignored;
    std::filesystem::remove(work.file("link.png"), ignored);
    std::filesystem::remove(work.file("hard.png"), ignored);
    EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"cat.png", "sub"}));
  }
}

}  // namespace
}  // namespace shardallize
