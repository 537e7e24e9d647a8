// The command line as people meet it: the help, errors in the program's own words, numbers and
// repeated options, and which runs remember their cell size.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/host/program_test.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// Runs the program with one command line after another and compares its exit code, both output
// streams, the pictures it writes and the settings it keeps. Before each test a 90 by 70 picture
// is written as a.png. Tests of option handling call filtered(), which gives back the bytes
// written, and take equal bytes as proof that two command lines mean the same. A finished run
// changes the settings that a later run without -c reads, so the order of runs in the last test
// matters.
const std::string kSamples = SHARD_TEST_SAMPLES;

class Options : public ProgramTest {
 protected:
  void SetUp() override { write_raw(work.file("a.png"), 90, 70, 3, random_bytes(90 * 70 * 3, 1)); }
  // The bytes written for a.png with these options.
  std::string filtered(std::vector<std::string> options, const std::string& name) {
    options.insert(options.begin(), "-q");
    options.push_back(work.file("a.png"));
    options.push_back(work.file(name));
    const ProgramResult r = run(options);
    // Not an ASSERT, which gtest allows only in functions returning void; after a failure the
    // contents are still read.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return contents(work.file(name));
  }
  std::string stored() const { return contents(scratch.file("config/shardallize/settings")); }
};

TEST_F(Options, TheHelpIsWrittenForPeople) {
  const ProgramResult help = run({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run({"-h"}).out, help.out);
  const std::vector<std::string> lines = lines_of(help.out);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0].rfind("Usage: shardallize ", 0), 0u) << lines[0];
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    // What an argument parser adds on its own.
    for (const char* annotation : {"TEXT", "INT", "Excludes", "Needs", "REQUIRED", "[Option"})
      EXPECT_EQ(line.find(annotation), std::string::npos) << line;
  }
  for (const char* option : {"--cell", "--variant", "--output-dir", "--jobs", "--format",
                             "--no-clobber", "--region", "--list", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
  ASSERT_NE(examples, lines.end());
  EXPECT_EQ(examples[1].rfind("  shardallize ", 0), 0u) << examples[1];

  const auto codes = std::find(lines.begin(), lines.end(), "Exit codes:");
  ASSERT_NE(codes, lines.end());
  std::vector<std::string> listed;
  // The list ends at the first line not indented by two blanks. Each line gives its first word, so
  // a description continued on an indented line would add a word of its own and fail the
  // comparison.
  for (auto line = codes + 1; line != lines.end() && line->starts_with("  "); ++line) {
    std::istringstream words(*line);
    std::string code;
    words >> code;
    listed.push_back(code);
  }
  // 130 is 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(listed, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "130"}));
}

TEST_F(Options, UsageErrorsAreOneLineInTheProgramsWordsAndAPointerToTheHelp) {
  const std::string a = work.file("a.png"), o = work.file("o.png");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Where an option is repeated, the value judged is the last: 10 is in range, but 301 is
  // reported. A short option without its value is named by its long form.
  const std::vector<Case> cases = {
      {{"-c", "abc", a, o}, "the cell size must be a whole number from 3 to 300, not 'abc'"},
      {{"-c", "0x10", a, o}, "the cell size must be a whole number from 3 to 300, not '0x10'"},
      {{"--cell=2", a, o}, "the cell size must be a whole number from 3 to 300, not '2'"},
      {{"-c", "10", "-c", "301", a, o},
       "the cell size must be a whole number from 3 to 300, not '301'"},
      {{"--quality", "0", a, o}, "the quality must be a whole number from 1 to 100, not '0'"},
      {{"--compression", "10", a, o},
       "the compression must be a whole number from 0 to 9, not '10'"},
      {{"-c"}, "--cell needs a value"},
      {{a, o, "--format"}, "--format needs a value"},
      {{"--bogus", a, o}, "unknown option '--bogus'"},
      {{"--list", "x", "y"}, "--list takes no files"},
      {{"--list", a}, "--list takes no files"},
      {{"-j", "2", a, o}, "--jobs goes with --output-dir"},
      {{a}, "INPUT and OUTPUT are required"},
      {{a, "-"}, "writing to standard output needs --format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so nothing may stand before or after these two
    // lines.
    EXPECT_EQ(r.err, "shardallize: " + std::string(c.message) +
                         "\nRun 'shardallize --help' for more information.\n");
  }
  EXPECT_EQ(work.entries(), std::vector<std::string>{"a.png"});
}

TEST_F(Options, NumbersAreDecimalAndTheLastOfARepeatedOptionWins) {
  const std::string ten = filtered({"-c", "10"}, "10.png");
  const std::string twenty = filtered({"-c", "20"}, "20.png");
  // If both sizes gave the same bytes, the comparisons below would prove nothing.
  ASSERT_FALSE(ten == twenty);
  // Read as octal, 010 would be 8.
  EXPECT_TRUE(filtered({"-c", "010"}, "010.png") == ten);
  EXPECT_TRUE(filtered({"-c", "10", "-c", "20"}, "10-20.png") == twenty);
  // -c and --cell are one option, so the last wins across the two spellings as well.
  EXPECT_TRUE(filtered({"-c", "20", "--cell=10"}, "20-10.png") == ten);
  const std::string region = filtered({"-c", "10", "--region", "40x30+5+5"}, "r.png");
  // Were regions ignored, the next comparison would pass too; this one rules that out.
  EXPECT_FALSE(region == ten);
  EXPECT_TRUE(filtered({"-c", "10", "--region", "10x10+0+0", "--region", "40x30+5+5"}, "r2.png") ==
              region);
}

TEST_F(Options, TheVersionIsOnePointZero) {
  const ProgramResult r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shardallize 1.0\n");
  EXPECT_EQ(r.err, "");
}

// Only a run that finished stores its -c value; one that failed or was stopped leaves the
// remembered size as it was.
TEST_F(Options, OnlyAFinishedRunRemembersItsCellSize) {
  const std::string a = work.file("a.png");
  std::ofstream(work.file("cut.png"), std::ios::binary)
      << contents(kSamples + "/coffee.png").substr(0, 3000);
  ASSERT_EQ(run({"-q", "-c", "7", a, work.file("o7.png")}).exit_code, 0);
  ASSERT_EQ(stored(), "[shardallize]\ncellsize=7\n");

  std::filesystem::create_directory(work.file("out"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
  };
  // Each case asks for 9, so a size stored too early would show as 9 in place of the 7. The batch
  // has one good input and still counts as failed.
  for (const Case& c :
       {Case{"an unreadable input", {"-c", "9", work.file("cut.png"), work.file("o9.png")}, 3},
        Case{"an unwritable output", {"-c", "9", a, work.file("no/such/o9.png")}, 3},
        Case{"a batch with a failure",
             {"-c", "9", "-o", work.file("out"), a, work.file("cut.png")},
             3}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args).exit_code, c.exit_code);
    EXPECT_EQ(stored(), "[shardallize]\ncellsize=7\n");
  }

  // Stopped by Ctrl-C while filtering.
  const int width = 4000, height = 3000;
  // 36,000,000 bytes of pixels, to keep the run busy long enough to be interrupted.
  std::vector<uint8_t> gradient(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i * 7 / 13);
  write_raw(work.file("big.tif"), width, height, 3, gradient);
  std::unique_ptr<ProgramRun> child =
      start({"-q", "-c", "3", work.file("big.tif"), work.file("big.png")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 5 ms until the run has an unnamed file in the work directory, the sign that its
  // output is under way. An exit or the 60 s deadline ends the wait as well.
  while (!has_unnamed_file_in({child->pid()}, work.path()) && child->running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A run that had already finished would have stored its 3, and the signal would test nothing.
  ASSERT_TRUE(child->running()) << "the run ended before it could be interrupted";
  ::kill(child->pid(), SIGINT);
  EXPECT_EQ(child->wait().exit_code, 130);
  EXPECT_EQ(stored(), "[shardallize]\ncellsize=7\n");

  ASSERT_EQ(run({"-q", "-c", "12", "-o", work.file("out"), a}).exit_code, 0);
  EXPECT_EQ(stored(), "[shardallize]\ncellsize=12\n");
  // And a run without -c uses what is remembered.
  EXPECT_TRUE(filtered({}, "remembered.png") == contents(work.file("out/a.png")));
}

}  // namespace
}  // namespace shardallize
