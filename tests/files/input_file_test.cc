// Image files: stored values reach the pixels unchanged, deeper values round as documented,
// PAM by hand, and the limits of what the filter can take.
#include "host/files/input_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "host/driver/depth.h"
#include "host/driver/failure.h"
#include "host/files/netpbm_file.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// Checks that image files decode to exact 8-bit samples and that bad input ends in a Failure with
// the right exit code and a telling message. Pictures are written to a temporary folder or built
// as bytes in memory, decoded, and compared sample by sample with values worked out beforehand.
// Refusals go through failure_code, which turns a thrown Failure into its code and hands back the
// message if asked. It returns success when nothing is thrown, so a missing refusal shows as a
// wrong code; other exception types pass through it.
ExitCode failure_code(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const Failure& failure) {
    if (message) *message = failure.what();
    return failure.code();
  }
  return ExitCode::success;
}

TEST(EightBit, SixteenBitValuesRoundToNearest) {
  // 65535 is 257 * 255, so the exact result is v / 257. The pairs sit on both sides of the
  // rounding edges: 128 / 257 is 0.498 and gives 0, 129 / 257 is 0.502 and gives 1. As 257 is odd,
  // no value falls exactly on a half.
  const std::pair<uint16_t, uint8_t> cases[] = {
      {0, 0},       {128, 0},     {129, 1},     {257, 1},     {385, 1},    {386, 2},
      {32767, 127}, {32896, 128}, {65406, 254}, {65407, 255}, {65535, 255}};
  for (auto [wide, narrow] : cases) EXPECT_EQ(eight_bit_from_16(wide), narrow) << wide;
  // Agrees everywhere with round(v * 255 / 65535) computed in doubles.
  for (unsigned v = 0; v <= 65535; ++v)
    ASSERT_EQ(eight_bit_from_16(static_cast<uint16_t>(v)), std::lround(v * 255.0 / 65535.0)) << v;
}

TEST(EightBit, FloatValuesRoundHalvesUpAndClip) {
  // 0.5 * 255 is 127.5 and goes up to 128; 0.25 * 255 is 63.75 and gives 64. Values outside 0 to 1
  // are clipped, and NaN, which has no order to clip by, is expected as black.
  const std::pair<float, uint8_t> cases[] = {{-1.0f, 0},
                                             {0.0f, 0},
                                             {0.5f, 128},
                                             {0.25f, 64},
                                             {1.0f / 255, 1},
                                             {1.0f, 255},
                                             {7.5f, 255},
                                             {std::numeric_limits<float>::quiet_NaN(), 0},
                                             {std::numeric_limits<float>::infinity(), 255}};
  for (auto [v, narrow] : cases) EXPECT_EQ(eight_bit_from_float(v), narrow) << v;
}

TEST(ReadImage, AlphaImagesKeepTheirStoredColourUnderAnyAlpha) {
  TempDir dir;
  for (const char* name : {"rgba.png", "rgba.tif", "ga.png", "ga.tif"}) {
    SCOPED_TRACE(name);
    const int planes = name[0] == 'g' ? 2 : 4;
    std::vector<uint8_t> pixels = random_bytes(13 * 7 * planes, 7);
    // Starts at the first pixel's alpha and steps three pixels, so for RGBA it clears bytes 3, 15,
    // 27 and so on. The colour beside them stays random: a reader or writer that blanks or
    // premultiplies colour under clear alpha would fail the comparison.
    for (size_t i = planes - 1; i < pixels.size(); i += planes * 3) pixels[i] = 0;  // clear alpha
    write_raw(dir.file(name), 13, 7, planes, pixels);
    Image image = read_image(dir.file(name));
    ASSERT_EQ(image.planes, planes);
    EXPECT_EQ(image.pixels, pixels);

    // And out again: the written file holds the same stored values.
    write_through_output_file(image, dir.file(std::string("copy-") + name));
    EXPECT_EQ(read_image(dir.file(std::string("copy-") + name)).pixels, pixels);
  }
}

TEST(ReadImage, SixteenBitFilesBecomeEightBitsByRounding) {
  TempDir dir;
  // The same rounding edges as in the EightBit test, now through real files, to show that the
  // reader itself rounds this way instead of dropping the low byte: 32767 would still give 127
  // then, but 129 would give 0.
  const std::vector<uint16_t> wide = {0, 128, 129, 32767, 32896, 65406, 65407, 65535};
  const std::vector<uint8_t> narrow = {0, 0, 1, 127, 128, 254, 255, 255};
  for (const char* name : {"w.tif", "w.png"}) {
    SCOPED_TRACE(name);
    write_samples(dir.file(name), static_cast<int>(wide.size()), 1, 1, VIPS_FORMAT_USHORT,
                  wide.data(), wide.size() * sizeof(uint16_t));
    EXPECT_EQ(read_image(dir.file(name)).pixels, narrow);
  }
}

// Integers at the full scale of their type (signed: of its positive half, below zero black),
// floating point at 1.0; halves up. A 32-bit TIFF as GIMP exports one is not clipped to white.
TEST(ReadImage, EverySampleFormatIsNarrowedAtItsFullScale) {
  struct Case {
    VipsBandFormat format;
    const char* kind;  // libvips reads no 64-bit TIFF: its own format then
    // A double holds every 32-bit integer exactly, so one list type can feed all the formats.
    std::vector<double> values;
    std::vector<uint8_t> narrow;
  };
  // The expected byte is value / full scale * 255. For CHAR, 64 / 127 * 255 is 128.5039 and gives
  // 129; for SHORT, 16384 / 32767 * 255 is 127.504 and gives 128. For UINT, 16843009 is exactly
  // 1/255 of the full scale.
  const Case cases[] = {
      {VIPS_FORMAT_UINT, "tif", {0, 16843009, 2155905152, 4294967295}, {0, 1, 128, 255}},
      {VIPS_FORMAT_CHAR, "tif", {-128, -1, 0, 1, 64, 127}, {0, 0, 0, 2, 129, 255}},
      {VIPS_FORMAT_SHORT, "tif", {-32768, 0, 129, 16384, 32767}, {0, 0, 1, 128, 255}},
      {VIPS_FORMAT_INT, "tif", {-5, 8421505, 1073741824, 2147483647}, {0, 1, 128, 255}},
      {VIPS_FORMAT_DOUBLE, "v", {-0.5, 0.25, 0.5, 2.0}, {0, 64, 128, 255}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(vips_enum_nick(VIPS_TYPE_BAND_FORMAT, c.format));
    start_vips();
    ImageRef doubles(vips_image_new_from_memory_copy(
        c.values.data(), c.values.size() * sizeof(double), static_cast<int>(c.values.size()), 1, 1,
        VIPS_FORMAT_DOUBLE));
    ImageRef samples;
    // The cast changes the type and does not rescale, and each listed value fits its format, so
    // the file stores the numbers as the table has them.
    ASSERT_EQ(vips_cast(doubles.get(), samples.out(), c.format, nullptr), 0) << vips_error_line();
    const std::string path = dir.file(
        std::string("s-") + vips_enum_nick(VIPS_TYPE_BAND_FORMAT, c.format) + "." + c.kind);
    ASSERT_EQ(vips_image_write_to_file(samples.get(), path.c_str(), nullptr), 0)
        << vips_error_line();
    EXPECT_EQ(read_image(path).pixels, c.narrow);
  }
  // Complex values have no one brightness: refused in one line.
  const std::vector<float> pairs = {0.5f, 0.25f};
  // A single pixel: the two floats are its real and imaginary parts.
  write_samples(dir.file("c.v"), 1, 1, 1, VIPS_FORMAT_COMPLEX, pairs.data(),
                pairs.size() * sizeof(float));
  std::string message;
  EXPECT_EQ(failure_code([&] { read_image(dir.file("c.v")); }, &message), ExitCode::file);
  EXPECT_NE(message.find("complex"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST(DecodeImage, BytesInMemoryGiveWhatTheFileGives) {
  TempDir dir;
  std::vector<uint8_t> pixels = random_bytes(9 * 5 * 3, 3);
  write_raw(dir.file("a.png"), 9, 5, 3, pixels);
  std::ifstream file(dir.file("a.png"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  Image image = decode_image(bytes.data(), bytes.size(), "a.png");
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.pixels, pixels);

  // A file cut in half must fail as a whole; handing back a partly filled picture would count as
  // success here.
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(failure_code([&] { decode_image(bytes.data(), bytes.size(), "half.png"); }),
            ExitCode::file);
  bytes.clear();  // no bytes at all: a vector with no data behind it
  EXPECT_EQ(failure_code([&] { decode_image(bytes.data(), 0, "empty"); }), ExitCode::file);
}

TEST(Shape, SidesUpTo32767AndUpTo16PlanesAreAccepted) {
  // Only numbers are passed, so the largest accepted shape can be tried without the 17 GB its
  // pixels would take.
  EXPECT_NO_THROW(check_image_shape(32767, 32767, 16, "x"));
  EXPECT_NO_THROW(check_image_shape(1, 1, 1, "x"));
  struct Case {
    long w, h, planes;
    const char* says;
  };
  // Each case breaks one rule, and its message must contain the text that names that rule.
  for (Case c : {Case{32768, 1, 3, "32767"}, Case{1, 32768, 3, "32767"}, Case{5, 5, 17, "16"},
                 Case{0, 5, 1, "empty"}, Case{5, 5, 0, "channels"}}) {
    std::string message;
    EXPECT_EQ(failure_code([&] { check_image_shape(c.w, c.h, c.planes, "big.png"); }, &message),
              ExitCode::file);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // Searching backwards from position 0 can only match at the very start, so this tests for the
    // prefix.
    EXPECT_EQ(message.rfind("big.png: cannot read image: ", 0), 0u) << message;
  }
}

// The side limit again, this time through read_image with real files one pixel high, which keeps
// them small.
TEST(ReadImage, A32768PixelWideFileIsRefusedAnd32767Accepted) {
  TempDir dir;
  write_raw(dir.file("ok.png"), 32767, 1, 1, std::vector<uint8_t>(32767, 9));
  write_raw(dir.file("wide.png"), 32768, 1, 1, std::vector<uint8_t>(32768, 9));
  EXPECT_EQ(read_image(dir.file("ok.png")).width, 32767);
  EXPECT_EQ(failure_code([&] { read_image(dir.file("wide.png")); }), ExitCode::file);
}

// ---- PAM ------------------------------------------------------------------------------------

std::string pam(const std::string& header, const std::string& raster) {
  // ENDHDR is joined straight on, so `header` has to end with a line feed; the raster begins right
  // after the one that follows ENDHDR.
  return "P7\n" + header + "ENDHDR\n" + raster;
}

Image decode_text(const std::string& text) {
  return decode_image(text.data(), text.size(), "t.pam");
}

TEST(Pam, StoredSamplesAreReadAsTheyStandOrScaledFromOtherMaxvals) {
  // The raster's length is given explicitly because it contains a zero byte: built from the
  // literal alone, the string would stop after \x10.
  Image grey_alpha = decode_text(
      pam("# made by hand\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n",
          std::string("\x10\x00\xff\x80", 4)));
  EXPECT_EQ(grey_alpha.planes, 2);
  EXPECT_EQ(grey_alpha.pixels, (std::vector<uint8_t>{0x10, 0x00, 0xff, 0x80}));

  // Above a MAXVAL of 255 each sample takes two bytes, high byte first: 00 80 is 128 and 00 81 is
  // 129.
  Image wide = decode_text(pam("WIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\n",
                               std::string("\x00\x80\x00\x81\xff\xff", 6)));
  EXPECT_EQ(wide.pixels, (std::vector<uint8_t>{0, 1, 255}));  // 128 and 129 of 65535, then full

  // With MAXVAL 1 a stored 1 is full scale and becomes 255, so 1 is white here, the reverse of
  // PBM.
  Image bits =
      decode_text(pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\n", std::string("\x01\x00", 2)));
  EXPECT_EQ(bits.pixels, (std::vector<uint8_t>{255, 0}));
}

TEST(Pam, DamagedFilesAreRefusedWithTheirCause) {
  struct Case {
    std::string text;
    const char* says;
  };
  // In the first case 2 x 2 samples need 4 bytes and get 3. The one without ENDHDR is written out
  // by hand, since pam() would add it. The 17 planes come with all 17 bytes, so only the depth is
  // wrong. The 40000 wide picture has no raster either, yet the side limit must be the cause
  // reported.
  const Case cases[] = {
      {pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n", "abc"), "truncated"},
      {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "ENDHDR"},
      {pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 3\n", "\x07"), "MAXVAL"},
      {pam("WIDTH 1\nHEIGHT 1\nDEPTH 17\nMAXVAL 255\n", std::string(17, 'a')), "16"},
      {pam("WIDTH 40000\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", ""), "32767"},
      {pam("WIDTH 1\nHEIGHT 1\nMAXVAL 255\n", "a"), "DEPTH"},
      {pam("WIDTH x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "a"), "WIDTH"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(failure_code([&] { decode_text(c.text); }, &message), ExitCode::file) << c.says;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// PBM: 1 is black, for grey below 128; the row padded with 0 bits to whole bytes.
TEST(Pbm, GreyBelowTheMiddleIsBlack) {
  const uint8_t grey[] = {127, 128, 129, 0, 255, 127, 128, 129, 0, 200};
  // Starting from all ones shows whether the padding is really cleared. Pixels fill a byte from
  // its highest bit: the last two of the ten, 0 and 200, give 1 and 0, and six zero bits follow.
  uint8_t bits[2] = {0xff, 0xff};
  pack_pbm_row(grey, 10, bits);
  EXPECT_EQ(bits[0], 0b10010100);
  EXPECT_EQ(bits[1], 0b10000000);
}

TEST(Pam, WritingAndReadingBackKeepsEveryByteAndTheTupleType) {
  TempDir dir;
  // A tuple type that the planes alone would not name: it must come from the input.
  const std::string text =
      pam("WIDTH 4\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n", std::string(48, '\0'));
  const InputFile input = open_input_bytes(
      std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end()), "t.pam");
  EXPECT_EQ(input.pam_tuple_type, "CMYK");
  Image image = read_page(input);
  // The input's raster was all zeros; random samples prove that the written file carries the
  // image's pixels and not the input's.
  image.pixels = random_bytes(48, 11);
  write_through_output_file(image, dir.file("out.pam"), &input);
  const InputFile back = open_input(dir.file("out.pam"));
  EXPECT_EQ(back.width, 4);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.pam_tuple_type, "CMYK");
  EXPECT_EQ(read_page(back).pixels, image.pixels);
}

}  // namespace
}  // namespace shardallize
