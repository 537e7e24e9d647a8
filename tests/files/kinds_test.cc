// Every output kind from every input layout, read back by ImageMagick: the file opens, has the
// layout the kind can hold (with a warning for what it cannot), and for the lossless kinds holds
// exactly the pixels of the PNG written from the same input.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "tests/files/file_tools.h"

namespace shardallize {
namespace {

enum class Layout { grey, grey_alpha, rgb, rgba, cmyk };
enum class Can { no, yes, either };  // `either`: the kind may or may not keep it

struct Input {
  const char* name;
  const char* file;
  Layout layout;
  bool few_pixels;  // at most 256 pixels: a GIF can hold the filtered picture exactly
  bool sixteen_bit;
  std::vector<std::string> make;  // convert's arguments, the file's path last
};

// Cases are named by their input in messages, not dumped as bytes.
void PrintTo(const Input& input, std::ostream* os) {
  *os << input.name;
}

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"Rgb",
       "rgb.png",
       Layout::rgb,
       false,
       false,
       {"-seed", "7", "-size", "61x43", "plasma:red-blue", "-depth", "8", "PNG24:"}},
      // alpha falls from opaque at the top to fully transparent in the last row
      {"Rgba",
       "rgba.png",
       Layout::rgba,
       false,
       false,
       {"-seed", "7", "-size", "61x43", "plasma:red-blue", "(", "-size", "61x43", "gradient:", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8", "PNG32:"}},
      {"Grey",
       "grey.png",
       Layout::grey,
       false,
       false,
       {"-seed", "8", "-size", "53x47", "plasma:", "-colorspace", "Gray", "-depth", "8", "-define",
        "png:color-type=0", ""}},
      {"GreyAlpha", "grey-alpha.png", Layout::grey_alpha, false, false, {"-seed",
                                                                         "8",
                                                                         "-size",
                                                                         "53x47",
                                                                         "plasma:",
                                                                         "-colorspace",
                                                                         "Gray",
                                                                         "(",
                                                                         "-size",
                                                                         "53x47",
                                                                         "gradient:",
                                                                         ")",
                                                                         "-alpha",
                                                                         "off",
                                                                         "-compose",
                                                                         "CopyOpacity",
                                                                         "-composite",
                                                                         "-depth",
                                                                         "8",
                                                                         "-define",
                                                                         "png:color-type=4",
                                                                         ""}},
      {"Palette",
       "palette.png",
       Layout::rgb,
       true,
       false,
       {"-seed", "9", "-size", "16x16", "plasma:green-yellow", "-colors", "12", "PNG8:"}},
      {"SixteenBit",
       "sixteen.png",
       Layout::rgb,
       false,
       true,
       {"-seed", "10", "-size", "59x41", "plasma:orange-navy", "-depth", "16", "PNG48:"}},
      {"Cmyk",
       "cmyk.tif",
       Layout::cmyk,
       false,
       false,
       {"-seed", "11", "-size", "57x45", "plasma:red-blue", "-colorspace", "CMYK", "-depth", "8",
        ""}},
  };
  return all;
}

struct Kind {
  const char* ext;
  bool lossless;
  Can grey;  // holds grey as grey (`no`: as colour)
  Can alpha;
  Can cmyk;
  bool grey_only = false;
};

void PrintTo(const Kind& kind, std::ostream* os) {
  *os << kind.ext;
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"png", true, Can::yes, Can::yes, Can::no},
      {"jpg", false, Can::yes, Can::no, Can::yes},
      {"jpeg", false, Can::yes, Can::no, Can::yes},
      {"tif", true, Can::yes, Can::yes, Can::yes},
      {"tiff", true, Can::yes, Can::yes, Can::yes},
      {"webp", false, Can::no, Can::yes, Can::no},
      {"gif", false, Can::either, Can::either, Can::no},
      {"ppm", true, Can::no, Can::no, Can::no},
      {"pgm", true, Can::yes, Can::no, Can::no, true},
      {"pam", true, Can::yes, Can::yes, Can::either},
      {"pnm", true, Can::yes, Can::no, Can::no},
      {"bmp", true, Can::either, Can::either, Can::no},
      // ImageMagick reads neither the alpha nor the grey of a HEIF, so it cannot check them
      {"heic", false, Can::either, Can::either, Can::no},
      {"heif", false, Can::either, Can::either, Can::no},
      {"avif", false, Can::either, Can::either, Can::no},
  };
  return all;
}

constexpr int kCell = 7;
constexpr double kLossyMeanLimit = 12;  // per sample, of 255

// Inputs and the PNG the program writes from each, made once per test process when first asked.
class Prepared {
 public:
  static Prepared& get() {
    static Prepared prepared;
    return prepared;
  }
  std::string input(const Input& in) {
    const std::string path = dir_.file(in.file);
    if (!std::filesystem::exists(path)) {
      std::vector<std::string> args = in.make;
      args.back() += path;
      make_with_magick(args);
    }
    return path;
  }
  // The program's output of `in` as `ext`; empty when it failed.
  std::string output(const Input& in, const std::string& ext) {
    const std::string path = dir_.file(std::string(in.name) + "-ref." + ext);
    if (!std::filesystem::exists(path)) {
      ProgramResult r = shard({"-c", std::to_string(kCell), input(in), path});
      EXPECT_EQ(r.exit_code, 0) << "the reference " << path << ": " << r.err;
    }
    return std::filesystem::exists(path) ? path : "";
  }

 private:
  TempDir dir_;
};

bool has_alpha(const std::string& channels) {
  return !channels.empty() && channels.back() == 'a';
}

// The layouts ImageMagick may report for `in` written as `kind`.
std::set<std::string> expected_channels(const Input& in, const Kind& kind) {
  const bool colour = in.layout == Layout::rgb || in.layout == Layout::rgba;
  const bool alpha = in.layout == Layout::rgba || in.layout == Layout::grey_alpha;
  std::set<std::string> bases;
  if (in.layout == Layout::cmyk) {
    if (kind.cmyk != Can::no) bases.insert("cmyk");
    if (kind.cmyk != Can::yes) bases.insert(kind.grey_only ? "gray" : "srgb");
  } else if (kind.grey_only) {
    bases.insert("gray");
  } else if (colour) {
    bases.insert("srgb");
  } else {
    if (kind.grey != Can::no) bases.insert("gray");
    if (kind.grey != Can::yes) bases.insert("srgb");
  }
  std::set<std::string> all;
  for (const std::string& base : bases) {
    if (!alpha || kind.alpha != Can::yes) all.insert(base);
    if (alpha && kind.alpha != Can::no) all.insert(base + "a");
  }
  return all;
}

class EveryKind : public ::testing::TestWithParam<std::tuple<Input, Kind>> {};

TEST_P(EveryKind, OpensElsewhereWithTheLayoutItCanHoldAndThePixelsWritten) {
  const auto& [in, kind] = GetParam();
  Prepared& prepared = Prepared::get();
  const std::string input = prepared.input(in);
  TempDir work;
  const std::string output = work.file(std::string("out.") + kind.ext);
  ProgramResult r = shard({"-c", std::to_string(kCell), input, output});

  const bool colour = in.layout != Layout::grey && in.layout != Layout::grey_alpha;
  if (kind.grey_only && colour && r.exit_code != 0) {  // a refusal is allowed, in one line
    EXPECT_TRUE(r.exit_code == 2 || r.exit_code == 3) << r.exit_code << ": " << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
    return;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.entries(), std::vector<std::string>{std::string("out.") + kind.ext});

  const Seen seen = identify(output);
  ASSERT_TRUE(seen.ok) << "ImageMagick cannot read what the program wrote: " << seen.error;
  const Seen original = identify(input);
  EXPECT_EQ(seen.width, original.width);
  EXPECT_EQ(seen.height, original.height);
  EXPECT_EQ(seen.frames, 1);
  std::string channels = seen.channels;
  if (channels.rfind("ycbcr", 0) == 0) channels = "srgb" + channels.substr(5);  // HEIF's
  const std::set<std::string> expected = expected_channels(in, kind);
  EXPECT_TRUE(expected.count(channels))
      << "got " << channels << ", expected one of " << ::testing::PrintToString(expected);
  if (kind.ext[0] != 'h' && kind.ext[0] != 'a') {
    EXPECT_EQ(seen.depth, 8);
  }

  // What is lost is said in warnings; nothing else is said.
  const bool alpha_in = in.layout == Layout::rgba || in.layout == Layout::grey_alpha;
  const bool lost = (alpha_in && !has_alpha(channels) && kind.alpha != Can::either) ||
                    (in.layout == Layout::cmyk && channels.rfind("cmyk", 0) != 0) ||
                    (kind.grey_only && colour);
  for (const std::string& line : lines(r.err))
    EXPECT_EQ(line.rfind("shardallize: warning: ", 0), 0u) << r.err;
  if (lost) {
    EXPECT_GE(line_count(r.err), 1u) << "no warning for what " << kind.ext << " cannot hold";
  } else if (!in.sixteen_bit && std::string(kind.ext) != "gif") {
    EXPECT_EQ(r.err, "");
  }

  // A PNM's magic names its layout.
  const std::string magic = contents(output).substr(0, 2);
  if (std::string(kind.ext) == "ppm") {
    EXPECT_EQ(magic, "P6");
  }
  if (std::string(kind.ext) == "pgm") {
    EXPECT_EQ(magic, "P5");
  }
  if (std::string(kind.ext) == "pam") {
    EXPECT_EQ(magic, "P7");
  }
  if (std::string(kind.ext) == "pnm") {
    EXPECT_EQ(magic, colour ? "P6" : "P5");
  }

  // The pixels, against the PNG written from the same input, both decoded by ImageMagick.
  if (std::string(kind.ext) == "png") return;
  const std::string png = prepared.output(in, "png");
  ASSERT_FALSE(png.empty());
  if (channels.rfind("cmyk", 0) == 0) {  // the PNG holds the RGB: compare with the CMYK TIFF
    const std::string tif = prepared.output(in, "tif");
    ASSERT_FALSE(tif.empty());
    EXPECT_LT(mean_difference(pixels(output, "cmyk"), pixels(tif, "cmyk")),
              kind.lossless ? 0.001 : kLossyMeanLimit);
    return;
  }
  // Converted: near ImageMagick's own grey of the PNG, though luma of the stored values and
  // luminance in linear light differ much on saturated colours; a single channel is further off.
  if (kind.grey_only && colour) {
    ProgramResult grey = magick({png, "-colorspace", "Gray", "-depth", "8", "gray:-"});
    const std::vector<uint8_t> want(grey.out.begin(), grey.out.end());
    EXPECT_LT(mean_difference(pixels(output, "gray"), want), 48.0);
    return;
  }
  // A GIF's one transparent colour cannot hold graded alpha nor the colours under it.
  if (std::string(kind.ext) == "gif" && alpha_in) return;
  const bool heif = kind.ext[0] == 'h' || kind.ext[0] == 'a';
  const std::string map = has_alpha(channels) && !heif ? "rgba" : "rgb";
  const bool exact =
      kind.lossless || (std::string(kind.ext) == "gif" && in.few_pixels && !alpha_in);
  const std::vector<uint8_t> got = pixels(output, map), want = pixels(png, map);
  if (exact) {
    EXPECT_TRUE(got == want) << "differs from the PNG, mean " << mean_difference(got, want);
  } else {
    EXPECT_LT(mean_difference(got, want), kLossyMeanLimit);
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Input, Kind>>& info) {
  return std::string(std::get<0>(info.param).name) + "To" + std::get<1>(info.param).ext;
}

INSTANTIATE_TEST_SUITE_P(Files, EveryKind,
                         ::testing::Combine(::testing::ValuesIn(inputs()),
                                            ::testing::ValuesIn(kinds())),
                         case_name);

// A GIF holds one transparent colour: an area fully transparent stays so; alpha between clear and
// opaque (graded, or where the cells' soft edges cross from one to the other) is made on or off,
// with a warning.
TEST(GifAlpha, TransparencyIsKeptAndPartialAlphaIsNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> alpha;  // ImageMagick's picture of the alpha plane
    bool warned;
  };
  const Case cases[] = {
      {"opaque", {"xc:white"}, false},
      {"left half clear", {"xc:white", "-fill", "black", "-draw", "rectangle 0,0 19,29"}, true},
      {"graded", {"gradient:black-white"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string input = work.file("in.png"), output = work.file("out.gif");
    std::vector<std::string> make = {"-seed",           "13", "-size", "40x30",
                                     "plasma:red-blue", "(",  "-size", "40x30"};
    make.insert(make.end(), c.alpha.begin(), c.alpha.end());
    for (const char* arg :
         {")", "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8"})
      make.push_back(arg);
    make.push_back("PNG32:" + input);
    make_with_magick(make);
    ProgramResult r = shard({"-c", "4", input, output});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("alpha") != std::string::npos, c.warned) << r.err;
    EXPECT_LE(line_count(r.err), 1u) << r.err;
    const std::vector<uint8_t> in = pixels(input, "rgba"), out = pixels(output, "rgba");
    ASSERT_EQ(out.size(), in.size());
    size_t clear_in = 0, kept = 0;
    for (size_t i = 3; i < in.size(); i += 4) {
      if (in[i] == 0) ++clear_in;
      if (in[i] == 0 && out[i] == 0) ++kept;
    }
    if (clear_in > 0) {
      EXPECT_GT(kept, clear_in * 8 / 10);  // cells across the edge take either side
    }
  }
}

// Every kind of input to a TIFF (and a PNG beside it): a TIFF that no reader opens must never
// come with exit code 0.
class FromEveryInputKind : public ::testing::TestWithParam<const char*> {};

TEST_P(FromEveryInputKind, ATiffHoldsThePixelsOfThePng) {
  TempDir work;
  const std::string input = work.file(std::string("in.") + GetParam());
  make_with_magick({"-seed", "12", "-size", "45x38", "plasma:blue-yellow", "-depth", "8", input});
  const std::string tif = work.file("out.tif"), png = work.file("out.png");
  ProgramResult to_tif = shard({"-c", "6", input, tif});
  ASSERT_EQ(to_tif.exit_code, 0) << to_tif.err;
  ProgramResult to_png = shard({"-c", "6", input, png});
  ASSERT_EQ(to_png.exit_code, 0) << to_png.err;
  const Seen seen = identify(tif);
  ASSERT_TRUE(seen.ok) << "ImageMagick cannot read the TIFF: " << seen.error;
  EXPECT_EQ(seen.width, 45);
  EXPECT_EQ(seen.height, 38);
  EXPECT_TRUE(pixels(tif, "rgba") == pixels(png, "rgba"));
}

INSTANTIATE_TEST_SUITE_P(Files, FromEveryInputKind,
                         ::testing::Values("png", "jpg", "gif", "webp", "tif", "bmp", "ppm", "pam"),
                         [](const auto& info) { return std::string(info.param); });

// The saver's own options after the name or --format's kind, as libvips users type them; ones it
// does not take are a usage error before anything is written.
struct SaverOptions {
  const char* output;           // the name as typed
  const char* identify_format;  // what ImageMagick says of the file, or "" for a refused name
  const char* seen;
  const char* format = "";  // --format, when given
  const char* said = "";    // in the message of a refused name
};

void PrintTo(const SaverOptions& row, std::ostream* os) {
  *os << row.output;
}

class OutputOptions : public ::testing::TestWithParam<SaverOptions> {};

TEST_P(OutputOptions, TakenByTheSaverOrRefused) {
  const SaverOptions row = GetParam();
  TempDir work;
  const std::string input = work.file("in.png"), lossless = work.file("lossless.png");
  make_with_magick({"-seed", "29", "-size", "40x30", "plasma:", "-depth", "8", "PNG24:" + input});
  const std::string typed = work.file(row.output);
  const std::string file = typed.substr(0, typed.rfind('['));
  std::vector<std::string> args = {"-c", "5", input, typed};
  if (*row.format != '\0') args.insert(args.begin(), {"--format", row.format});
  ProgramResult r = shard(args);
  if (*row.identify_format == '\0') {
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(typed));
    return;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (typed != file) {
    EXPECT_FALSE(std::filesystem::exists(typed));
  }
  EXPECT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", row.identify_format, file}).out, row.seen);
  if (file.ends_with(".webp")) {  // lossless: the pixels of the PNG
    ASSERT_EQ(shard({"-c", "5", input, lossless}).exit_code, 0);
    EXPECT_TRUE(pixels(file, "rgb") == pixels(lossless, "rgb"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OutputOptions,
    ::testing::Values(SaverOptions{"deflate.tif[compression=deflate]", "%C", "Zip"},
                      SaverOptions{"lzw.tif[compression=lzw,predictor=none]", "%C", "LZW"},
                      SaverOptions{"plain.tif", "%C", "None"},
                      SaverOptions{"lossless.webp[lossless]", "%m", "WEBP"},
                      SaverOptions{"progressive.jpg[interlace]", "%[interlace]", "JPEG"},
                      SaverOptions{"unknown.jpg[bogus=1]", "", "", "", "bogus"},
                      SaverOptions{"unknown-switch.tif[lzw]", "", "", "", "no option named 'lzw'"},
                      SaverOptions{"switch-and-value.png[interlace,palette,Q=80]", "%m", "PNG"},
                      SaverOptions{"bad-value.tif[compression=zzz]", "", ""},
                      SaverOptions{"by-hand.ppm[Q=3]", "", ""},
                      SaverOptions{"by-format.tif", "%C", "Zip", "tif[compression=deflate]"},
                      SaverOptions{"format-and-name.tif[predictor=none]", "%C", "LZW",
                                   "tif[compression=lzw]"},
                      SaverOptions{"bad-format.tif", "", "", "tif[compression=zzz]"}),
    [](const auto& info) {
      std::string name = info.param.output;
      name = name.substr(0, name.find('.'));
      std::erase(name, '-');
      return name;
    });

// With --output-dir, --format's options reach every output, and an input's own ([page=N]) none;
// options the saver does not take are said once, before the folder is made.
TEST(OutputOptions, ABatchTakesThemFromFormat) {
  TempDir work;
  const std::string a = work.file("a.png"), pages = work.file("pages.tif");
  make_with_magick({"-seed", "30", "-size", "40x30", "plasma:", "-depth", "8", "PNG24:" + a});
  make_with_magick({a, a, pages});
  const std::string dir = work.file("out");
  ProgramResult r = shard(
      {"-q", "-c", "5", "-o", dir, "--format", "tif[compression=deflate]", a, pages + "[page=1]"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"a.tif", "pages.tif"}));
  for (const char* name : {"/a.tif", "/pages.tif"})
    EXPECT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", "%C", dir + name}).out, "Zip") << name;

  const std::string refused = work.file("refused");
  r = shard({"-q", "-o", refused, "--format", "tif[compression=zzz]", a, pages});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(line_count(r.err), 1u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
}  // namespace shardallize
