// Errors of the file layer: an output that cannot be written is found before the input is
// decoded, numbers are decimal, and a run killed outright leaves no file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <thread>

#include "tests/files/file_tools.h"

namespace shardallize {
namespace {

TEST(OutputErrors, FoundBeforeTheInputIsDecoded) {
  TempDir work;
  // A PNG whose header reads but whose pixels are cut off: decoding it first would report it.
  const std::string whole = work.file("whole.png"), input = work.file("cut.png");
  make_with_magick({"-seed", "31", "-size", "300x200", "plasma:", "-depth", "8", whole});
  std::ofstream(input, std::ios::binary) << contents(whole).substr(0, 2000);
  std::filesystem::remove(whole);
  std::filesystem::create_directory(work.file("a-folder"));
  const std::vector<std::string> outputs = {
      work.file("out.xyz"),              // no such kind
      work.file("out"),                  // no kind at all
      work.file("missing/dir/out.png"),  // no such folder
      work.file("a-folder"),             // a folder, not a file
  };
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    ProgramResult r = shard({input, output});
    EXPECT_TRUE(r.exit_code == 2 || r.exit_code == 3) << r.exit_code << ": " << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(input), std::string::npos) << "the input was read first: " << r.err;
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"a-folder", "cut.png"}));
  }
}

TEST(Numbers, AreDecimal) {
  TempDir work;
  const std::string input = work.file("in.png");
  make_with_magick({"-seed", "32", "-size", "48x32", "plasma:", "-depth", "8", "PNG24:" + input});
  struct Same {
    std::vector<std::string> leading_zero, plain;
    const char* ext;
  };
  // 010 read as octal would be 8, a cell size as valid as 10; 09 would be no octal number
  for (const Same& c :
       {Same{{"-c", "010"}, {"-c", "10"}, "png"}, Same{{"--cell", "0025"}, {"--cell", "25"}, "png"},
        Same{{"--compression", "09"}, {"--compression", "9"}, "png"},
        Same{{"--quality", "080"}, {"--quality", "80"}, "jpg"},
        Same{{"--quality", "09"}, {"--quality", "9"}, "webp"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.leading_zero));
    std::vector<std::string> a = c.leading_zero, b = c.plain;
    const std::string out_a = work.file(std::string("a.") + c.ext);
    const std::string out_b = work.file(std::string("b.") + c.ext);
    a.insert(a.end(), {input, out_a});
    b.insert(b.end(), {input, out_b});
    ProgramResult ra = shard(a), rb = shard(b);
    ASSERT_EQ(ra.exit_code, 0) << ra.err;
    ASSERT_EQ(rb.exit_code, 0) << rb.err;
    EXPECT_TRUE(contents(out_a) == contents(out_b));
  }
  // the same size read as octal 8 gives other cells: the comparison above can fail
  ASSERT_EQ(shard({"-c", "8", input, work.file("c8.png")}).exit_code, 0);
  EXPECT_NE(contents(work.file("c8.png")), contents(work.file("b.png")));

  const std::vector<std::vector<std::string>> refused = {
      {"-c", "0x10"},           {"-c", "1e1"},         {"-c", "10.0"},       {"-c", "10px"},
      {"--compression", "010"},  // decimal 10: above 9
      {"--compression", "0x9"}, {"--quality", "0x50"}, {"--quality", "101"},
  };
  for (const auto& options : refused) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> args = options;
    args.insert(args.end(), {input, work.file("refused.png")});
    ProgramResult r = shard(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work.file("refused.png")));
  }
}

// Whether `pid` holds a file open under `dir`, a hidden or unnamed one included.
bool holds_file_in(pid_t pid, const std::filesystem::path& dir, const std::string& except) {
  std::error_code error;
  const std::string prefix = dir.string() + "/";
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.rfind(prefix, 0) == 0 && target != except) return true;
  }
  return false;
}

// The program's environment with a file system fault of tests/support/file_system_faults.cc.
std::map<std::string, std::string> with_fault(std::map<std::string, std::string> env,
                                              const char* fault) {
  env["LD_PRELOAD"] = SHARD_FILE_SYSTEM_FAULTS;
  env[fault] = "1";
  // Under the sanitizers their runtime is no longer the first library loaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  return env;
}

struct Kill {
  int after;             // tens of ms once the output file is open
  bool existing;         // an output already there, which must stay as it was
  bool named_temporary;  // on a file system without unnamed files
  int signal;            // SIGKILL cannot be handled: on that file system a named file would stay
};

void PrintTo(const Kill& k, std::ostream* os) {
  *os << (k.signal == SIGKILL ? "SIGKILL" : "SIGTERM") << " after " << k.after * 10 << " ms"
      << (k.existing ? ", output there" : "") << (k.named_temporary ? ", named temporary" : "");
}

class KilledRun : public ::testing::TestWithParam<Kill> {};

TEST_P(KilledRun, LeavesNeitherAPartialOutputNorATemporaryFile) {
  const Kill kill = GetParam();
  TempDir work, temporary, config;
  const std::string input = work.file("big.png");
  make_with_magick({"-size", "3000x2400", "xc:gray", "-seed", "33", "+noise", "Random", "-depth",
                    "8", "-quality", "10", "PNG24:" + input});
  const std::string output = work.file("out.png");
  if (kill.existing) std::ofstream(output) << "precious";

  std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.path().string()},
                                            {"TMPDIR", temporary.path().string()}};
  if (kill.named_temporary) env = with_fault(env, "SHARD_FAULT_NO_TMPFILE");
  ProgramRun child(SHARDALLIZE_PATH, {"-q", "-c", "3", input, output}, env, config.path().string());
  // Killed once it holds a file open for the output, kill.after tens of ms later.
  bool writing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.running() && std::chrono::steady_clock::now() < deadline) {
    if (holds_file_in(child.pid(), work.path(), input) ||
        holds_file_in(child.pid(), temporary.path(), "")) {
      writing = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing) << "the run ended before it wrote: " << child.wait().err;
  std::this_thread::sleep_for(std::chrono::milliseconds(10 * kill.after));
  ASSERT_TRUE(child.running()) << "the run ended before it could be killed";
  ::kill(child.pid(), kill.signal);
  EXPECT_EQ(child.wait().exit_code, 128 + kill.signal);

  EXPECT_EQ(work.entries(), kill.existing ? (std::vector<std::string>{"big.png", "out.png"})
                                          : std::vector<std::string>{"big.png"});
  if (kill.existing) {
    EXPECT_EQ(contents(output), "precious");
  }
  EXPECT_EQ(temporary.entries(), std::vector<std::string>{});
}

// The moment it starts writing, a little and a while later; the same with an output already
// there; and SIGTERM, which the program handles, where the temporary file has a name.
INSTANTIATE_TEST_SUITE_P(
    Files, KilledRun,
    ::testing::Values(Kill{0, false, false, SIGKILL}, Kill{5, false, false, SIGKILL},
                      Kill{30, false, false, SIGKILL}, Kill{0, true, false, SIGKILL},
                      Kill{5, true, false, SIGKILL}, Kill{30, true, false, SIGKILL},
                      Kill{0, false, true, SIGTERM}, Kill{30, false, true, SIGTERM},
                      Kill{30, true, true, SIGTERM}));

TEST(NamedTemporaryFile, AFailedRunLeavesNoneBehind) {
  TempDir work, config;
  const std::string whole = config.file("whole.png");
  make_with_magick({"-seed", "34", "-size", "300x200", "plasma:", "-depth", "8", whole});
  std::ofstream(work.file("cut.png"), std::ios::binary) << contents(whole).substr(0, 3000);
  const auto env =
      with_fault({{"XDG_CONFIG_HOME", config.path().string()}}, "SHARD_FAULT_NO_TMPFILE");
  for (const char* input : {"missing.png", "cut.png"}) {
    SCOPED_TRACE(input);
    ProgramRun child(SHARDALLIZE_PATH, {"-q", work.file(input), work.file("out.png")}, env,
                     config.path().string());
    const ProgramResult r = child.wait();
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(work.entries(), std::vector<std::string>{"cut.png"});
  }
}

TEST(KilledAtTheRename, ANewOutputHasNoNameBeforeItsOwn) {
  TempDir work, config;
  const std::string input = config.file("in.png");
  make_with_magick({"-seed", "35", "-size", "60x40", "plasma:", "-depth", "8", input});
  ProgramRun child(
      SHARDALLIZE_PATH, {"-q", input, work.file("out.png")},
      with_fault({{"XDG_CONFIG_HOME", config.path().string()}}, "SHARD_FAULT_KILL_AT_RENAME"),
      config.path().string());
  const ProgramResult r = child.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.entries(), std::vector<std::string>{"out.png"});
}

// The names in `dir` but `known`: a temporary file, if any.
std::vector<std::string> others(const TempDir& dir, const std::set<std::string>& known) {
  std::vector<std::string> names;
  for (const std::string& name : dir.entries())
    if (!known.contains(name)) names.push_back(name);
  return names;
}

// Whether `pid` has stopped (state T in /proc/PID/stat).
bool stopped(pid_t pid) {
  const std::string stat = contents("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'T';
}

// A file replaced is named twice, and Linux has no way around it: killed outright between the
// two, a run leaves its temporary file. The next write into the folder removes it; a temporary
// file whose writer still runs stays, as do a user's own hidden files of a like name.
class TemporaryLeftAtTheRename : public ::testing::TestWithParam<bool> {};

TEST_P(TemporaryLeftAtTheRename, GoesWithTheNextWriteUnlessItsWriterLives) {
  const bool named_temporary = GetParam();
  TempDir work, config;
  const std::string input = config.file("in.png");
  make_with_magick({"-seed", "36", "-size", "60x40", "plasma:", "-depth", "8", input});
  std::ofstream(work.file("out.png")) << "precious";
  std::ofstream(work.file(".out-123400.png")) << "a user's own";
  const std::set<std::string> known = {".out-123400.png", "out.png", "second.png"};
  std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.path().string()}};
  if (named_temporary) env = with_fault(env, "SHARD_FAULT_NO_TMPFILE");
  std::vector<std::unique_ptr<TempDir>> logs;  // each run's own, since two run at once
  const auto run = [&](const char* fault, const std::string& output) {
    std::map<std::string, std::string> with = env;
    if (fault != nullptr) with = with_fault(with, fault);
    logs.push_back(std::make_unique<TempDir>());
    return std::make_unique<ProgramRun>(SHARDALLIZE_PATH,
                                        std::vector<std::string>{"-q", input, work.file(output)},
                                        with, logs.back()->path().string());
  };

  // A writer stopped with its temporary file named, while others write into the folder.
  std::unique_ptr<ProgramRun> live = run("SHARD_FAULT_STOP_AT_RENAME", "out.png");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (live->running() && !stopped(live->pid()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(stopped(live->pid())) << "the writer did not reach its rename: "
                                    << (live->running() ? "running" : live->wait().err);
  const std::vector<std::string> live_only = others(work, known);
  ASSERT_EQ(live_only.size(), 1u) << ::testing::PrintToString(live_only);
  EXPECT_TRUE(live_only[0].starts_with(".out.shardallize-")) << live_only[0];

  const ProgramResult killed = run("SHARD_FAULT_KILL_AT_RENAME", "out.png")->wait();
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  EXPECT_EQ(contents(work.file("out.png")), "precious");
  ASSERT_EQ(others(work, known).size(), 2u) << "the kill came elsewhere";

  const ProgramResult second = run(nullptr, "second.png")->wait();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(others(work, known), live_only) << "the killed run's file goes, the live one's stays";

  ::kill(live->pid(), SIGCONT);
  const ProgramResult finished = live->wait();
  EXPECT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_EQ(work.entries(), (std::vector<std::string>{".out-123400.png", "out.png", "second.png"}));
  EXPECT_EQ(contents(work.file("out.png")), contents(work.file("second.png")));
}

INSTANTIATE_TEST_SUITE_P(Files, TemporaryLeftAtTheRename, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

}  // namespace
}  // namespace shardallize
