// The program on streams and under Ctrl-C: standard input, pipes and FIFOs named as files, a
// terminal where a picture should come, and Ctrl-C at the moments a run waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/host/program_test.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the main thread of `pid` waits in read(2): the program is taking its input.
bool waits_in_read(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return syscall >> number && number == SYS_read;
}

// Until `pid` reads, or 20 s have passed: false when it never did.
bool wait_for_read(ProgramRun& child) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (child.running() && Clock::now() < deadline) {
    if (waits_in_read(child.pid())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Its exit, or a kill after `seconds`: a run that waits for ever is a failure, not a hung test.
ProgramResult wait_at_most(ProgramRun& child, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (child.running() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (child.running()) {
    ADD_FAILURE() << "still running after " << seconds << " s";
    ::kill(child.pid(), SIGKILL);
  }
  return child.wait();
}

class Streams : public ProgramTest {
 protected:
  // A FIFO the test holds open for writing, so that the program's open of it never blocks.
  int fifo(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  }
};

TEST_F(Streams, CtrlCWhileTheInputIsAwaitedEndsWith130AndItsLine) {
  const std::string png = contents(sample("coffee.png"));
  struct Case {
    const char* what;
    bool named;          // the FIFO named as INPUT, not standard input
    size_t bytes_first;  // written before the Ctrl-C; the writer ends after it
  };
  for (const Case& c : {Case{"standard input, nothing yet", false, 0},
                        Case{"standard input, a slow pipe", false, 3000},
                        Case{"a FIFO named as the input, a slow pipe", true, 3000}}) {
    SCOPED_TRACE(c.what);
    const std::string path = work.file("pipe");
    const int writer = fifo(path);
    RunSetup setup;
    if (!c.named) setup.stdin_file = path;
    std::unique_ptr<ProgramRun> child =
        start({"-q", c.named ? path : "-", work.file("out.png")}, setup);
    if (c.bytes_first > 0) {
      ASSERT_EQ(::write(writer, png.data(), c.bytes_first), ssize_t(c.bytes_first));
    }
    ASSERT_TRUE(wait_for_read(*child)) << child->wait().err;
    ::kill(child->pid(), SIGINT);
    ::close(writer);  // as Ctrl-C ends the command that wrote into the pipe
    const ProgramResult r = wait_at_most(*child, 10);
    EXPECT_EQ(r.exit_code, 130) << r.err;
    EXPECT_EQ(r.err, "shardallize: interrupted; no output was written\n");
    EXPECT_EQ(work.entries(), std::vector<std::string>{"pipe"});
    std::filesystem::remove(path);
  }
}

TEST_F(Streams, ASecondCtrlCStopsAtOnceAndStillSaysSo) {
  const int width = 4000, height = 3000;
  std::vector<uint8_t> gradient(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i * 7 / 13);
  write_raw(work.file("big.tif"), width, height, 3, gradient);
  std::unique_ptr<ProgramRun> child = start({"-c", "3", work.file("big.tif"), work.file("o.png")});
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!has_unnamed_file_in({child->pid()}, work.path()) && child->running() &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(child->running()) << "the run ended before it could be interrupted";
  ::kill(child->pid(), SIGINT);
  // Apart, so that the second is not merged into the first while that one is pending.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(child->pid(), SIGINT);
  const ProgramResult r = wait_at_most(*child, 30);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(line_count(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("shardallize: interrupted", 0), 0u) << r.err;
  EXPECT_EQ(work.entries(), std::vector<std::string>{"big.tif"});
}

TEST_F(Streams, ATerminalAsStandardInputIsRefusedAsOneAsStandardOutputIs) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  RunSetup setup;
  setup.stdin_file = name;
  std::unique_ptr<ProgramRun> child = start({"-q", "-", work.file("out.png")}, setup);
  const ProgramResult r = wait_at_most(*child, 10);
  ::close(master);
  ::close(slave);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(line_count(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("standard input is a terminal"), std::string::npos) << r.err;
  EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST_F(Streams, AStreamNamedAsTheOutputIsWrittenToNotReplaced) {
  ASSERT_EQ(run({"-q", sample("palette_color.png"), work.file("file.png")}).exit_code, 0);
  RunSetup piped;
  piped.stdout_pipe = true;
  const ProgramResult r =
      run({"-q", "--format", "png", sample("palette_color.png"), "/dev/stdout"}, piped);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == contents(work.file("file.png"))) << "not the bytes of a file's run";
}

}  // namespace
}  // namespace shardallize
