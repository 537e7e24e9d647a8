// Animations and multi-page files: every frame filtered, each as if it were filtered alone (the
// same cells for every frame), the timing and the looping kept.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/files/file_tools.h"

namespace shardallize {
namespace {

struct Animated {
  const char* ext;
  bool timed;  // has delays and a loop count
  bool exact;  // frames decode to exactly the pixels written
  int width, height;
};

void PrintTo(const Animated& animated, std::ostream* os) {
  *os << animated.ext;
}

// The delays and loop count as ImageMagick reads them.
std::string timing(const std::string& path) {
  ProgramResult delays = run_tool(MAGICK_IDENTIFY, {"-format", "%T ", path});
  ProgramResult verbose = run_tool(MAGICK_IDENTIFY, {"-verbose", path});
  const size_t at = verbose.out.find("Iterations: ");
  std::string loop = at == std::string::npos ? "none" : verbose.out.substr(at + 12, 2);
  if (!loop.empty() && loop.back() == '\n') loop.pop_back();
  return delays.out + "loop " + loop;
}

class Frames : public ::testing::TestWithParam<Animated> {};

TEST_P(Frames, EachFrameIsFilteredAsIfAloneWithItsTimingKept) {
  const Animated kind = GetParam();
  const std::string ext = kind.ext;
  TempDir work;
  const std::string size = std::to_string(kind.width) + "x" + std::to_string(kind.height);
  const std::string a = work.file("a.png"), b = work.file("b.png"), gif = work.file("abc.gif");
  make_with_magick({"-seed", "51", "-size", size, "plasma:red-navy", "-depth", "8", "PNG24:" + a});
  make_with_magick(
      {"-seed", "52", "-size", size, "plasma:green-pink", "-depth", "8", "PNG24:" + b});
  // The first frame again as the third: it must come out as the first does.
  make_with_magick({"-delay", "10", a, "-delay", "20", b, "-delay", "30", a, "-loop", "3", gif});
  std::string input = gif;
  if (ext == "webp") {
    input = work.file("abc.webp");
    make_with_vips({"copy", gif + "[n=-1]", input + "[lossless]"});
  } else if (ext == "tif") {
    input = work.file("abc.tif");
    make_with_magick({a, b, a, input});
  }
  ASSERT_EQ(identify(input).frames, 3);
  if (kind.timed) {
    ASSERT_EQ(timing(input), "10 20 30 loop 3");
  }

  const std::string output = work.file("out." + ext);
  ProgramResult r = shard({"-c", "4", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Seen seen = identify(output);
  ASSERT_TRUE(seen.ok) << seen.error;
  ASSERT_EQ(seen.frames, 3);
  EXPECT_EQ(seen.width, kind.width);
  EXPECT_EQ(seen.height, kind.height);
  if (kind.timed) {
    EXPECT_EQ(timing(output), "10 20 30 loop 3");
  }

  const size_t frame_size = static_cast<size_t>(kind.width) * kind.height * 3;
  const std::vector<uint8_t> all = pixels(output, "rgb");
  ASSERT_EQ(all.size(), 3 * frame_size);
  auto frame = [&](int i) {
    return std::vector<uint8_t>(all.begin() + i * frame_size, all.begin() + (i + 1) * frame_size);
  };
  const double limit = kind.exact ? 0 : 5;  // lossy: an animation encodes a frame its own way
  EXPECT_LE(mean_difference(frame(0), frame(2)), limit);
  EXPECT_GT(mean_difference(frame(0), frame(1)), 10);

  // Each frame as the input stores it, filtered on its own (to a PNG, or to the same lossy kind).
  make_with_magick({input, "-coalesce", "PNG24:" + work.file("alone-%d.png")});
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const std::string alone = work.file("alone-" + std::to_string(i) + ".png");
    const std::string alone_out =
        work.file("alone-out-" + std::to_string(i) + (kind.exact ? ".png" : "." + ext));
    ProgramResult one = shard({"-c", "4", alone, alone_out});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_LE(mean_difference(frame(i), pixels(alone_out, "rgb")), limit);
  }
}

// A GIF frame of at most 256 pixels holds its filtered colours exactly.
INSTANTIATE_TEST_SUITE_P(Files, Frames,
                         ::testing::Values(Animated{"gif", true, true, 12, 10},
                                           Animated{"webp", true, false, 40, 30},
                                           Animated{"tif", false, true, 40, 30}),
                         [](const auto& info) { return std::string(info.param.ext); });

// Pages of several sizes: each filtered at its own size, as if alone; all of them into a TIFF,
// the first with a warning into a kind that holds one picture or frames of one size.
TEST(PagesOfSeveralSizes, EachIsFilteredAtItsOwnSize) {
  TempDir work;
  const std::string a = work.file("a.png"), mixed = work.file("mixed.tif");
  make_with_magick(
      {"-seed", "53", "-size", "40x30", "plasma:red-navy", "-depth", "8", "PNG24:" + a});
  make_with_magick({a, "(", a, "-resize", "50%", ")", "(", a, "-resize", "30x40!", ")", mixed});
  struct Case {
    const char* ext;
    const char* options;
    int pages;  // written
  };
  for (Case c :
       {Case{"tif", "", 3}, Case{"tif", "[bigtiff]", 3}, Case{"png", "", 1}, Case{"gif", "", 1}}) {
    SCOPED_TRACE(std::string(c.ext) + c.options);
    const std::string output = work.file(std::string("out.") + c.ext);
    ProgramResult r = shard({"-c", "4", mixed, output + c.options});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(line_count(r.err), c.pages == 1 ? 1u : 0u) << r.err;
    EXPECT_NE(r.err.find("first of the 3"), c.pages == 1 ? std::string::npos : 0) << r.err;
    if (std::string(c.options) == "[bigtiff]") {
      EXPECT_EQ(contents(output).substr(0, 4), std::string("II+\0", 4));
    }
    const ProgramResult sizes = run_tool(MAGICK_IDENTIFY, {"-format", "%wx%h ", output});
    EXPECT_EQ(sizes.out, c.pages == 3 ? "40x30 20x15 30x40 " : "40x30 ") << sizes.err;
    if (c.pages == 1) continue;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("page " + std::to_string(i));
      const std::string alone = work.file("alone-" + std::to_string(i) + ".png"),
                        alone_out = work.file("alone-out-" + std::to_string(i) + ".png"),
                        page = work.file("page-" + std::to_string(i) + ".png");
      make_with_magick({mixed + "[" + std::to_string(i) + "]", "PNG24:" + alone});
      ASSERT_EQ(shard({"-c", "4", alone, alone_out}).exit_code, 0);
      make_with_magick({output + "[" + std::to_string(i) + "]", "PNG24:" + page});
      EXPECT_TRUE(pixels(page, "rgb") == pixels(alone_out, "rgb"));
    }
  }
}

// One page of a file, asked for as libvips users do: filtered as that page alone would be, of
// the same size as the other pages or not; a page that is not there or another option is refused.
TEST(OnePage, TheInputPageAskedForInBracketsIsFilteredAlone) {
  TempDir work;
  const std::string pages = work.file("pages.tif");
  make_with_magick({"-seed", "31", "-size", "50x40", "plasma:", "-seed", "32", "-size", "50x40",
                    "plasma:", "-seed", "33", "-size", "30x20", "plasma:", "-depth", "8", pages});
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    const std::string alone = work.file("alone.png"), alone_out = work.file("alone-out.png");
    const std::string out = work.file("page.png");
    make_with_magick({pages + "[" + std::to_string(page) + "]", "PNG24:" + alone});
    ASSERT_EQ(shard({"-c", "6", alone, alone_out}).exit_code, 0);
    ProgramResult r = shard({"-c", "6", pages + "[page=" + std::to_string(page) + "]", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(identify(out).frames, 1);
    EXPECT_TRUE(pixels(out, "rgb") == pixels(alone_out, "rgb"));
  }
  ProgramResult missing = shard({"-c", "6", pages + "[page=3]", work.file("none.png")});
  EXPECT_EQ(missing.exit_code, 3) << missing.err;
  ProgramResult other = shard({"-c", "6", pages + "[n=2]", work.file("none.png")});
  EXPECT_EQ(other.exit_code, 2) << other.err;
  EXPECT_EQ(line_count(other.err), 1u);
}

}  // namespace
}  // namespace shardallize
