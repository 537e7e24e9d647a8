// Memory: under an address-space limit the program ends with one line and its documented code,
// never a signal; and its peak size follows the width of the picture, not the height.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/files/file_tools.h"

namespace shardallize {
namespace {

class MemoryLimit : public ::testing::TestWithParam<int> {};

TEST_P(MemoryLimit, RunningOutIsOneLineAndExit3Or4) {
  TempDir work, config;
  const std::string flat = work.file("flat.png"), noisy = work.file("noisy.png");
  make_with_magick({"-size", "4000x3000", "xc:gray", "-depth", "8", "PNG24:" + flat});
  make_with_magick({"-size", "4000x3000", "gradient:navy-orange", "-seed", "41", "-attenuate",
                    "0.2", "+noise", "Uniform", "-depth", "8", "-quality", "10", "PNG24:" + noisy});
  const std::string limit = std::to_string(GetParam());
  for (const std::string& input : {flat, noisy}) {  // twelve megapixels each
    SCOPED_TRACE(input);
    const std::string output = work.file("out.png");
    ProgramResult r = run_tool("/bin/sh",
                               {"-c", "ulimit -v " + limit + " && exec \"$@\"", "sh",
                                SHARDALLIZE_PATH, "-q", "-c", "10", input, output},
                               {{"XDG_CONFIG_HOME", config.path().string()}});
    if (r.exit_code == 0) {  // it fitted: then the output is whole
      const Seen seen = identify(output);
      EXPECT_TRUE(seen.ok && seen.width == 4000 && seen.height == 3000) << seen.error;
      std::filesystem::remove(output);
      continue;
    }
    EXPECT_TRUE(r.exit_code == 3 || r.exit_code == 4) << r.exit_code << ": " << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"flat.png", "noisy.png"}));
  }
}

// Kilobytes of address space: from several times the picture down to a little more than the
// program needs to load its libraries at all (below that the loader, not the program, fails).
INSTANTIATE_TEST_SUITE_P(Files, MemoryLimit,
                         ::testing::Values(3000000, 1500000, 800000, 600000, 500000),
                         [](const auto& info) { return "KiB" + std::to_string(info.param); });

// Peak resident size of one run, in KiB, measured by a launcher that starts it small.
long peak_kib(const std::vector<std::string>& args, const TempDir& scratch) {
  const std::string report = scratch.file("peak");
  std::vector<std::string> launch{report, SHARDALLIZE_PATH, "-q", "-c", "10"};
  launch.insert(launch.end(), args.begin(), args.end());
  ProgramResult r = run_tool(SHARD_PEAK_MEMORY, launch, {{"XDG_CONFIG_HOME", scratch.file("c")}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  long kib = 0;
  std::ifstream(report) >> kib;
  return kib;
}

class PeakMemory : public ::testing::TestWithParam<const char*> {};

TEST_P(PeakMemory, DoesNotGrowWithTheHeight) {
  TempDir work;
  const std::string square = work.file("square.jpg"), tall = work.file("tall.jpg");
  make_with_magick({"-size", "2000x2000", "gradient:teal-yellow", "-seed", "42", "-attenuate",
                    "0.3", "+noise", "Uniform", "-depth", "8", square});
  make_with_vips({"arrayjoin",
                  square + " " + square + " " + square + " " + square + " " + square + " " +
                      square + " " + square + " " + square,
                  tall, "--across", "1"});
  const std::string ext = GetParam();
  const long small = peak_kib({square, work.file("square-out." + ext)}, work);
  const long large = peak_kib({tall, work.file("tall-out." + ext)}, work);
  ASSERT_GT(small, 0);
  const Seen seen = identify(work.file("tall-out." + ext));
  EXPECT_EQ(seen.height, 16000) << seen.error;
  // 8 times the rows; within 1.3 times the peak and a few MiB
  EXPECT_LE(large, small * 13 / 10 + 8 * 1024)
      << "2000 x 2000: " << small / 1024 << " MiB, 2000 x 16000: " << large / 1024 << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Files, PeakMemory, ::testing::Values("jpg", "png", "tif"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace shardallize
