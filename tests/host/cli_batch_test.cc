// The program on many files at once, through pipes, with other layouts of the cells, and leaving
// existing files alone: every output the bytes of a single run, every failure named and counted.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/host/program_test.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// The macro must expand to a string literal naming the folder that holds coffee.png. The code that
// uses it adds the slash.
const std::string kSamples = SHARD_TEST_SAMPLES;

// Inputs lie in "in", the output of the run under test goes to "out", and reference runs write to
// "single". Keeping them apart lets a test compare the listing of "out" with an exact list, which
// a reference file put there would upset.
class CliFiles : public ProgramTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(work.file("in"));
    std::filesystem::create_directory(work.file("out"));
    std::filesystem::create_directory(work.file("single"));
    // Different sizes, plane counts and kinds, so that outputs swapped between files show.
    write_raw(in("a.png"), 90, 70, 3, random_bytes(90 * 70 * 3, 1));
    write_raw(in("b.tif"), 64, 48, 1, random_bytes(64 * 48, 2));
    write_raw(in("c.jpg"), 80, 60, 3, random_bytes(80 * 60 * 3, 3));
    std::filesystem::copy_file(kSamples + "/coffee.png", in("coffee.png"));
  }

  std::string in(const std::string& name) const { return work.file("in/" + name); }
  std::string out(const std::string& name) const { return work.file("out/" + name); }
  // Tests compare this with whole lists in alphabetical order, so an extra output fails them just
  // as a missing one does.
  std::vector<std::string> out_entries() const { return entries(work.file("out")); }

  // What a run of that one file alone writes, with the same options.
  std::string single(const std::vector<std::string>& options, const std::string& input,
                     const std::string& output_name) {
    // The extension of output_name chooses the kind of file written. A failed run is recorded
    // without stopping the test, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. Using a name again overwrites the earlier file, which does no harm to a
    // caller that already holds its bytes.
    std::vector<std::string> args = options;
    args.push_back("-q");
    args.push_back(input);
    args.push_back(work.file("single/" + output_name));
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return contents(work.file("single/" + output_name));
  }

  // Kept in alphabetical order because it also serves as the expected listing of the output
  // folder.
  const std::vector<std::string> names{"a.png", "b.tif", "c.jpg", "coffee.png"};
};

class Batch : public CliFiles {};

TEST_F(Batch, EveryOutputIsTheBytesOfASingleRunWhateverTheOrderOrTheJobs) {
  std::map<std::string, std::string> expected;
  for (const std::string& name : names) expected[name] = single({"-c", "7"}, in(name), name);

  std::vector<std::string> forward, reversed;
  for (const std::string& name : names) forward.push_back(in(name));
  reversed.assign(forward.rbegin(), forward.rend());
  struct Case {
    const char* what;
    std::vector<std::string> jobs;
    // A reference to one of the two lists above, so those must be filled before the cases are
    // built and must outlive the loop.
    const std::vector<std::string>& inputs;
  };
  for (const Case& c :
       {Case{"-j 1", {"-j", "1"}, forward}, Case{"-j 3", {"-j", "3"}, forward},
        Case{"-j 3 reversed", {"-j", "3"}, reversed}, Case{"one per processor", {}, reversed}}) {
    SCOPED_TRACE(c.what);
    // Without a fresh folder, an output left by the case before would hide one that this case
    // failed to write.
    std::filesystem::remove_all(work.file("out"));
    std::filesystem::create_directory(work.file("out"));
    std::vector<std::string> args{"-q", "-c", "7", "--output-dir", work.file("out")};
    args.insert(args.end(), c.jobs.begin(), c.jobs.end());
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const ProgramResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(out_entries(), names);
    // Comparing inside EXPECT_TRUE keeps a mismatch to one line naming the file, where EXPECT_EQ
    // would print the bytes of both pictures.
    for (const std::string& name : names)
      EXPECT_TRUE(contents(out(name)) == expected[name]) << name << " differs from its single run";
  }
}

TEST_F(Batch, FormatChangesTheKindOfEveryOutput) {
  const ProgramResult r =
      run({"-q", "-c", "9", "--format", "pam", "-o", work.file("out"), in("a.png"), in("b.tif")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(out_entries(), (std::vector<std::string>{"a.pam", "b.pam"}));
  EXPECT_TRUE(contents(out("a.pam")) == single({"-c", "9"}, in("a.png"), "a.pam"));
  EXPECT_TRUE(contents(out("b.pam")) == single({"-c", "9"}, in("b.tif"), "b.pam"));
  // A search backwards from position 0 can match only at the very start, so this is a prefix test.
  // "P7" and a newline open a PAM file, which shows that the contents changed kind and not just
  // the name.
  EXPECT_EQ(contents(out("a.pam")).rfind("P7\n", 0), 0u);
}

TEST_F(Batch, ADamagedOrMissingInputIsNamedInOneLineAndTheOthersAreStillWritten) {
  // The start of a real PNG, so the file is recognised by its signature and fails only once the
  // picture data runs out.
  std::ofstream(in("cut.png"), std::ios::binary)
      << contents(kSamples + "/coffee.png").substr(0, 3000);
  const std::string single_message = run({"-q", in("cut.png"), work.file("x.png")}).err;
  ASSERT_EQ(line_count(single_message), 1u) << single_message;

  // The bad inputs stand between the good ones, so b.tif is written only if the batch goes on
  // after a failure. The exit code must still be 3, although two of the four files succeed.
  const ProgramResult r = run({"-q", "-j", "2", "-o", work.file("out"), in("a.png"), in("cut.png"),
                               in("missing.png"), in("b.tif")});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // The same words as when the file is filtered alone, whichever order the workers end in.
  const bool cut_first = lines[0].find("cut.png") != std::string::npos;
  EXPECT_EQ(lines[cut_first ? 0 : 1] + "\n", single_message);
  EXPECT_EQ(lines[cut_first ? 1 : 0].rfind("shardallize: " + in("missing.png") + ": ", 0), 0u)
      << r.err;
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"a.png", "b.tif"}));
  EXPECT_TRUE(contents(out("a.png")) == single({}, in("a.png"), "a.png"));
  EXPECT_TRUE(contents(out("b.tif")) == single({}, in("b.tif"), "b.tif"));
}

TEST_F(Batch, AnOutputThatCannotBeWrittenFailsAloneWithExit3) {
  // A folder blocks the name even when the tests run as root, where taking away write permission
  // would not.
  std::filesystem::create_directory(out("b.tif"));  // a folder where b.tif would go
  const ProgramResult r =
      run({"-q", "-o", work.file("out"), in("a.png"), in("b.tif"), in("c.jpg")});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  ASSERT_EQ(line_count(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find(out("b.tif")), std::string::npos) << r.err;
  // The b.tif listed here is the folder itself. The checks below make sure that it was neither
  // replaced nor written into.
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"a.png", "b.tif", "c.jpg"}));
  EXPECT_TRUE(std::filesystem::is_directory(out("b.tif")));
  EXPECT_TRUE(std::filesystem::is_empty(out("b.tif")));
  EXPECT_TRUE(contents(out("c.jpg")) == single({}, in("c.jpg"), "c.jpg"));
}

TEST_F(Batch, AMissingOutputDirIsMadeButNotItsParents) {
  const ProgramResult made = run({"-q", "-o", work.file("new"), in("a.png"), in("b.tif")});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(entries(work.file("new")), (std::vector<std::string>{"a.png", "b.tif"}));

  std::ofstream(work.file("plain")) << "not a folder";
  // Two ways for the folder to be unusable: its parent does not exist, or the name belongs to a
  // plain file.
  for (const std::string& dir : {work.file("nowhere/deeper"), work.file("plain")}) {
    SCOPED_TRACE(dir);
    const ProgramResult r = run({"-q", "-o", dir, in("a.png"), in("b.tif")});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    // Two inputs were given but one line is expected: an unusable folder is a single failure of
    // the batch and is named itself, not repeated for each input.
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: " + dir + ": ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(work.file("nowhere")));
  EXPECT_EQ(contents(work.file("plain")), "not a folder");
}

TEST_F(Batch, EveryFailureNamesItsInput) {
  std::filesystem::create_directory(in("folder"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string named;
    int exit_code;
  };
  for (const Case& c : {
           // The region of 80 x 60 fits in a.png, which is 90 x 70, but not in b.tif, which is 64
           // x 48. The same options therefore succeed for one input and fail for the other, and
           // this can only be known per picture.
           Case{"a region outside one picture", {"--region", "80x60+0+0"}, in("b.tif"), 2},
           Case{"a folder as an input", {}, in("folder"), 3},
       }) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"-q", "-o", work.file("out")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {in("a.png"), c.named});
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: " + c.named + ": ", 0), 0u) << r.err;
    EXPECT_EQ(out_entries(), std::vector<std::string>{"a.png"});
    // Both cases expect exactly a.png in the folder, so it is removed to prove that the next run
    // wrote it again.
    std::filesystem::remove(out("a.png"));
  }
}

TEST_F(Batch, UsageErrorsWriteNothing) {
  std::filesystem::create_directory(in("other"));
  write_raw(in("other/a.png"), 10, 10, 1, random_bytes(100, 4));
  // As a.tif this would not clash with a.png. It does once --format png gives both the name a.png,
  // so clashes have to be judged on the output names.
  write_raw(in("a.tif"), 10, 10, 1, random_bytes(100, 5));
  const std::string dir = work.file("out");
  const std::vector<std::vector<std::string>> cases = {
      {"-o", dir, in("a.png"), in("other/a.png")},               // the same name twice
      {"-o", dir, "--format", "png", in("a.png"), in("a.tif")},  // the same once renamed
      {"-o", dir},                                               // no input
      {"-o", dir, "-", in("a.png")},                             // standard input
      {"-o", dir, "-j", "0", in("a.png")},                       // no jobs
      {"-o", dir, "-j", "two", in("a.png")},                     // not a number
      {"-j", "2", in("a.png"), out("a.png")},                    // jobs without a folder
      {"-o", dir, "--format", "xyz", in("a.png")},               // no such kind
      {"-o", dir, "--dialog", in("a.png")},                      // the dialog is for one
      {"-o", "", in("a.png")},                                   // no folder named
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramResult r = run(args);
    // All cases but the one without inputs include a readable a.png, so the empty folder shows
    // that the command line is refused as a whole before any output is left behind.
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_EQ(out_entries(), std::vector<std::string>{});
  }
  // The loop accepts any message with the program's prefix. This makes sure that an empty folder
  // name is reported as a missing value of the option and not as some other mistake.
  EXPECT_NE(run({"-o", "", in("a.png")}).err.find("--output-dir needs"), std::string::npos);
}

// Big enough that the workers are still filtering when Ctrl-C comes.
class BatchInterrupted : public CliFiles {
 protected:
  void SetUp() override {
    // Must come first: it makes the folders that the big files are written to.
    CliFiles::SetUp();
    const int width = 4000, height = 3000;
    std::vector<uint8_t> gradient(static_cast<size_t>(width) * height * 3);
    // The values climb slowly and wrap at 256: byte 13 is 7, byte 100 is 53, and byte 500 is 269 -
    // 256 = 13. The same 36,000,000 bytes come out on every run.
    for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i * 7 / 13);
    write_raw(in("big1.tif"), width, height, 3, gradient);
    for (const char* copy : {"big2.tif", "big3.tif", "big4.tif"})
      std::filesystem::copy_file(in("big1.tif"), in(copy));
  }

  // Starts a batch of the big files, two at a time, and waits until a worker is writing.
  std::unique_ptr<ProgramRun> start_batch(const RunSetup& setup) {
    std::unique_ptr<ProgramRun> child =
        start({"-q", "-c", "3", "-j", "2", "-o", work.file("out"), in("big1.tif"), in("big2.tif"),
               in("big3.tif"), in("big4.tif")},
              setup);
    // The wait also ends when the program exits or a minute has passed, so a broken build cannot
    // hang the test. Callers must therefore check that the child is still running before they send
    // it a signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_unnamed_file_in(processes_mentioning(work.file("out")), work.file("out")) &&
           child->running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Gives the worker time to get beyond opening its file, so that the signal lands in the middle
    // of the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return child;
  }

  void expect_stopped_cleanly(ProgramRun& child) {
    const ProgramResult r = child.wait();
    // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus SIGINT, which is 2.
    EXPECT_EQ(r.exit_code, 130) << r.err;
    EXPECT_EQ(r.err, "shardallize: interrupted; no output was written\n");  // once
    // No worker goes on alone to write its file later.
    EXPECT_EQ(processes_mentioning(work.file("out")), std::vector<pid_t>{});
    // A worker that outlived its parent would need a moment to put its file in place; looking at
    // once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(out_entries(), std::vector<std::string>{});
  }
};

// A positive pid sends the signal to that one process, so stopping the workers is left to the
// program itself.
TEST_F(BatchInterrupted, CtrlCToTheProgramAloneStopsEveryWorkerAndLeavesNoFile) {
  std::unique_ptr<ProgramRun> child = start_batch({});
  ASSERT_TRUE(child->running()) << "the batch ended before it could be interrupted";
  ::kill(child->pid(), SIGINT);
  expect_stopped_cleanly(*child);
}

TEST_F(BatchInterrupted, CtrlCToItsProcessGroupAsATerminalSendsItLeavesNoFile) {
  RunSetup own_group;
  own_group.own_process_group = true;
  std::unique_ptr<ProgramRun> child = start_batch(own_group);
  ASSERT_TRUE(child->running()) << "the batch ended before it could be interrupted";
  // The minus sign below addresses the process group with that number. It exists only if the child
  // leads its own group, which also keeps the test program out of the signal's reach. Workers in
  // the group get the signal together with their parent, yet the message must still appear once.
  ASSERT_EQ(::getpgid(child->pid()), child->pid());
  ::kill(-child->pid(), SIGINT);
  expect_stopped_cleanly(*child);
}

// A worker stopped alone, by a signal its parent did not send: the OOM killer, a crash, a Ctrl-C
// of its own. Its file is named, the others are still written, and the batch fails.
TEST_F(BatchInterrupted, AWorkerStoppedAloneIsNamedAndFailsTheBatch) {
  // The exit code follows how the worker ended: 4 for SIGKILL, and 130 for SIGINT even though the
  // parent itself was not interrupted.
  struct Case {
    const char* what;
    std::vector<int> signals;
    int exit_code;
    const char* said;
  };
  for (const Case& c : {Case{"killed", {SIGKILL}, 4, ": the worker was killed by SIGKILL"},
                        Case{"one Ctrl-C", {SIGINT}, 130, ": interrupted"},
                        Case{"two Ctrl-Cs", {SIGINT, SIGINT}, 130, ": interrupted"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(work.file("out"));
    std::filesystem::create_directory(work.file("out"));
    // One at a time: the one worker there is while big1 is filtered is big1's.
    std::unique_ptr<ProgramRun> child =
        start({"-q", "-c", "3", "-j", "1", "-o", work.file("out"), in("big1.tif"), in("a.png")});
    pid_t worker = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The parent's command line names the output folder too, so its own pid has to be left out. An
    // open file without a name in that folder marks a process that is writing.
    while (worker < 0 && child->running() && std::chrono::steady_clock::now() < deadline) {
      for (pid_t pid : processes_mentioning(work.file("out")))
        if (pid != child->pid() && has_unnamed_file_in({pid}, work.file("out"))) worker = pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This has to stop the test: with worker still -1, the kill() below would signal every process
    // the user is allowed to signal.
    ASSERT_GT(worker, 0) << "no worker was seen writing";
    for (int signo : c.signals) {
      ::kill(worker, signo);
      // A second SIGINT sent while the first is still pending would merge with it. The pause lets
      // the worker take them as two.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProgramResult r = child->wait();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The whole of the error output is compared, so the parent may add nothing of its own and
    // a.png must pass in silence.
    EXPECT_EQ(r.err, "shardallize: " + in("big1.tif") + c.said + "; not written\n");
    // With one job at a time a.png has its turn after big1.tif, so its presence shows that the
    // batch went on after losing a worker.
    EXPECT_EQ(out_entries(), std::vector<std::string>{"a.png"});
  }
}

class Pipes : public CliFiles {
 protected:
  RunSetup piped(const std::string& input) const {
    RunSetup setup;
    setup.stdin_file = input;
    // Unlike a file, a pipe cannot be sought in, so a kind whose writer goes back to fill in
    // earlier bytes, such as TIFF, cannot simply be written straight to it.
    setup.stdout_pipe = true;
    return setup;
  }
};

TEST_F(Pipes, StandardInputAndOutputGiveTheBytesOfAFileRunInEveryKind) {
  for (const char* kind : {"png", "jpg", "tif", "webp", "gif", "pam", "ppm"}) {
    SCOPED_TRACE(kind);
    const std::string expected = single({"-c", "6"}, in("a.png"), std::string("a.") + kind);
    const ProgramResult r = run({"-q", "-c", "6", "--format", kind, "-", "-"}, piped(in("a.png")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared first because a failure here prints both lengths, while the check of the bytes says
    // only that they differ.
    EXPECT_EQ(r.out.size(), expected.size());
    EXPECT_TRUE(r.out == expected) << "the bytes on the pipe differ from the file's";
  }
  // One reference file for each of the seven kinds, so no kind was compared with the file of
  // another.
  EXPECT_EQ(entries(work.file("single")).size(), 7u);
  EXPECT_EQ(out_entries(), std::vector<std::string>{});
}

// Standard input has no name and so no extension to go by. Only the output is named here, and it
// is a PNG whatever comes in.
TEST_F(Pipes, StandardInputIsReadAsTheKindItsBytesAre) {
  for (const char* name : {"b.tif", "c.jpg", "coffee.png"}) {
    SCOPED_TRACE(name);
    RunSetup from_stdin;
    from_stdin.stdin_file = in(name);
    const ProgramResult r = run({"-q", "-", out("from-stdin.png")}, from_stdin);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contents(out("from-stdin.png")) == single({}, in(name), "from-file.png"));
  }
}

TEST_F(Pipes, AFailureSaysSoInTheExitCodeAndPutsNothingOnTheOutput) {
  std::ofstream(in("cut.png"), std::ios::binary)
      << contents(kSamples + "/coffee.png").substr(0, 3000);
  // Opening the stream is enough to create the file, which stays at zero bytes.
  std::ofstream(in("empty")).flush();
  struct Case {
    const char* input;
    int exit_code;
    std::vector<std::string> args;
  };
  for (const Case& c :
       {Case{"cut.png", 3, {"--format", "png", "-", "-"}},
        Case{"empty", 3, {"--format", "png", "-", "-"}}, Case{"cut.png", 3, {"-", out("x.png")}},
        Case{"a.png", 2, {"-", "-"}},  // no kind named for the output
        Case{"a.png", 2, {in("a.png"), "-"}}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.input);
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run(args, piped(in(c.input)));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    // Exit 2 stands for a mistake on the command line, which need not concern standard input and
    // may take more than one line to explain. Only a failure to read the picture has to name its
    // source.
    if (c.exit_code == 3) {
      EXPECT_EQ(line_count(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(out_entries(), std::vector<std::string>{});
}

class Variant : public CliFiles {};

TEST_F(Variant, EachVariantIsItsOwnLayoutAndTheSameEveryRun) {
  // The cell size goes in front of the options under test and is the same in every call, so two
  // outputs can differ only through the variant. The list is taken by value because it is added
  // to.
  auto with = [&](std::vector<std::string> variant, const std::string& name) {
    variant.insert(variant.begin(), {"-c", "8"});
    return single(variant, in("coffee.png"), name);
  };
  const std::string none = with({}, "none.png");
  const std::string zero = with({"--variant", "0"}, "0.png");
  const std::string one = with({"--variant", "1"}, "1.png");
  const std::string two = with({"--variant", "2"}, "2.png");
  EXPECT_TRUE(zero == none);
  EXPECT_FALSE(one == none);
  EXPECT_FALSE(two == none);
  EXPECT_FALSE(two == one);
  EXPECT_TRUE(with({"--variant", "1"}, "1-again.png") == one);
  EXPECT_TRUE(with({"--variant", "02"}, "02.png") == two);  // decimal, leading zero and all
  // Given twice, the last one counts.
  EXPECT_TRUE(with({"--variant", "5", "--variant", "2"}, "5-then-2.png") == two);
  // The highest number accepted must still give a layout of its own, not fall back to the default.
  const std::string last = with({"--variant", "100000"}, "100000.png");
  EXPECT_FALSE(last == none);
  EXPECT_FALSE(last == two);
}

TEST_F(Variant, EveryPageAndEveryFileOfABatchGetsTheSameVariant) {
  const int width = 90, page_height = 70;
  std::vector<uint8_t> pages = random_bytes(size_t{width} * page_height * 3, 21);
  pages.insert(pages.end(), pages.begin(), pages.end());
  // The page height makes the picture of 140 rows two pages of 70.
  write_raw(in("pages.tif"), width, 2 * page_height, 3, pages,
            {{VIPS_META_PAGE_HEIGHT, page_height}});

  const ProgramResult r = run({"-q", "-c", "8", "--variant", "3", "-j", "2", "-o", work.file("out"),
                               in("pages.tif"), in("a.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contents(out("a.png")) ==
              single({"-c", "8", "--variant", "3"}, in("a.png"), "a.png"));
  EXPECT_FALSE(contents(out("a.png")) == single({"-c", "8"}, in("a.png"), "a0.png"));
  const InputFile written = open_input(out("pages.tif"));
  ASSERT_EQ(written.pages, 2);
  // Both pages went in with the same pixels, so they come out equal only if they were filtered
  // with the same layout.
  EXPECT_TRUE(read_page(written, 0).pixels == read_page(written, 1).pixels);
  single({"-c", "8"}, in("pages.tif"), "p0.tif");
  const InputFile plain = open_input(work.file("single/p0.tif"));
  // Equal pages alone would also result if the variant were ignored for files with pages.
  // Differing from the plain run rules that out.
  EXPECT_FALSE(read_page(written, 0).pixels == read_page(plain, 0).pixels);
}

TEST_F(Variant, OnlyADecimalNumberFrom0To100000IsAVariant) {
  // Besides the numbers just outside the range, these are texts that a lenient parser would let
  // through: strtol() reads 1 from "1e3" and "1.5", and skips the blank in " 1". The whole text
  // has to be a number.
  for (const char* text : {"-1", "100001", "0x1", "1e3", "abc", "", "1.5", " 1"}) {
    SCOPED_TRACE(std::string("'") + text + "'");
    const ProgramResult r = run({"--variant", text, in("a.png"), out("a.png")});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("variant"), std::string::npos) << r.err;
  }
  EXPECT_EQ(out_entries(), std::vector<std::string>{});
}

class NoClobber : public CliFiles {};

TEST_F(NoClobber, AnExistingOutputIsLeftAloneAndSaidSoAlone) {
  // These words are no picture, so any write by the program would show in the contents.
  std::ofstream(out("a.png")) << "precious";
  const ProgramResult r = run({"-q", "-n", in("a.png"), out("a.png")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(contents(out("a.png")), "precious");
  // The notice appears in spite of -q, since a skipped file still ends with exit code 0 and would
  // otherwise go unnoticed.
  EXPECT_EQ(line_count(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("shardallize: " + out("a.png") + ": ", 0), 0u) << r.err;
  // What follows the name, from the colon to the final newline. The batch below must end its line
  // with exactly this, and print nothing else.
  const std::string said = r.err.substr(("shardallize: " + out("a.png")).size());

  // In a batch too, in the same words, while the files not there yet are written.
  const ProgramResult batch =
      run({"-q", "--no-clobber", "-o", work.file("out"), in("a.png"), in("b.tif")});
  EXPECT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_EQ(batch.err, "shardallize: " + out("a.png") + said);
  EXPECT_EQ(contents(out("a.png")), "precious");
  EXPECT_TRUE(contents(out("b.tif")) == single({}, in("b.tif"), "b.tif"));
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"a.png", "b.tif"}));

  // Without it the file is replaced.
  const ProgramResult replaced = run({"-q", in("a.png"), out("a.png")});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_TRUE(contents(out("a.png")) == single({}, in("a.png"), "a.png"));
}

}  // namespace
}  // namespace shardallize
