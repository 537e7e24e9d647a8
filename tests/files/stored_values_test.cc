// The filter gets the values as the file stores them: alpha not premultiplied, no colour
// conversion, CMYK as its four planes, a palette expanded, 16 bits rounded to 8. Every plane is
// filtered alike with one cell layout, so two files that store the same planes in different
// layouts must come out with the same planes.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/files/file_tools.h"

namespace shardallize {
namespace {

class StoredValues : public ::testing::Test {
 protected:
  std::vector<uint8_t> filtered(const std::string& input, const std::string& map,
                                const std::string& ext = "png") {
    const std::string output = work.file("out-" + std::to_string(++runs) + "." + ext);
    ProgramResult r = shard({"-c", "6", input, output});
    EXPECT_EQ(r.exit_code, 0) << input << ": " << r.err;
    return pixels(output, map);
  }
  static std::vector<uint8_t> plane(const std::vector<uint8_t>& samples, int planes, int which) {
    std::vector<uint8_t> one;
    for (size_t i = which; i < samples.size(); i += planes) one.push_back(samples[i]);
    return one;
  }
  TempDir work;
  int runs = 0;
};

TEST_F(StoredValues, AlphaIsFilteredUnassociatedAndAsAPlaneOfItsOwn) {
  // Colour under alpha from opaque to 0: premultiplied, the colours of the lower rows would fade.
  const std::string rgba_png = work.file("rgba.png");
  make_with_magick({"-seed", "3", "-size", "57x40", "plasma:red-green", "(", "-size", "57x40",
                    "gradient:", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                    "-depth", "8", "PNG32:" + rgba_png});
  const std::string rgba_tif = work.file("rgba.tif"), colour = work.file("colour.png"),
                    alpha = work.file("alpha.png");
  make_with_magick({rgba_png, "-define", "tiff:alpha=unassociated", rgba_tif});
  make_with_magick({rgba_png, "-alpha", "off", "PNG24:" + colour});
  make_with_magick(
      {rgba_png, "-alpha", "extract", "-depth", "8", "-define", "png:color-type=0", alpha});

  const std::vector<uint8_t> want_colour = filtered(colour, "rgb");
  const std::vector<uint8_t> want_alpha = filtered(alpha, "gray");
  for (const std::string& input : {rgba_png, rgba_tif}) {
    SCOPED_TRACE(input);
    const std::vector<uint8_t> got = filtered(input, "rgba");
    EXPECT_TRUE(filtered(input, "rgb") == want_colour);
    EXPECT_TRUE(plane(got, 4, 3) == want_alpha);
  }
}

TEST_F(StoredValues, SixteenBitsAreRoundedToEight) {
  // The 8-bit twin made here by round(v x 255 / 65535), the program's rule.
  const std::string narrow = work.file("narrow.png"), raw = work.file("narrow.raw");
  for (const char* ext : {"png", "tif"}) {
    SCOPED_TRACE(ext);
    const std::string wide = work.file(std::string("wide.") + ext);
    make_with_magick({"-seed", "4", "-size", "47x33", "plasma:navy-orange", "-depth", "16", wide});
    const std::string samples = magick({wide, "-endian", "LSB", "-depth", "16", "rgb:-"}).out;
    std::string rounded;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
      const unsigned v = static_cast<uint8_t>(samples[i]) | static_cast<uint8_t>(samples[i + 1])
                                                                << 8;
      rounded.push_back(static_cast<char>((v * 255 + 32767) / 65535));
    }
    ASSERT_EQ(rounded.size(), 47u * 33 * 3);
    std::ofstream(raw, std::ios::binary) << rounded;
    make_with_magick({"-size", "47x33", "-depth", "8", "rgb:" + raw, "PNG24:" + narrow});
    EXPECT_TRUE(filtered(wide, "rgb") == filtered(narrow, "rgb"));
  }
}

TEST_F(StoredValues, AnIccProfileChangesNoValue) {
  // A wide-gamut profile: converting to sRGB on the way in would move every colour.
  const std::string plain = work.file("plain.png"), p3 = work.file("p3.png");
  make_with_magick(
      {"-seed", "5", "-size", "50x36", "plasma:teal-pink", "-depth", "8", "PNG24:" + plain});
  make_with_vips({"icc_transform", plain, p3, "p3", "--input-profile", "srgb"});
  const std::string profile = work.file("p3.icc"), tagged = work.file("tagged.png");
  make_with_magick({p3, profile});
  make_with_magick({plain, "-profile", profile, tagged});  // attached, the values unchanged
  ASSERT_TRUE(pixels(plain, "rgb") == pixels(tagged, "rgb"));
  for (const char* ext : {"png", "tif"}) {
    SCOPED_TRACE(ext);
    EXPECT_TRUE(filtered(tagged, "rgb", ext) == filtered(plain, "rgb", ext));
  }
}

TEST_F(StoredValues, CmykIsFourPlanesAsStoredWhereTheOutputHoldsCmyk) {
  const std::string cmyk = work.file("cmyk.tif"), raw = work.file("planes.raw"),
                    as_rgba = work.file("planes.png");
  make_with_magick({"-seed", "6", "-size", "44x31", "plasma:red-blue", "-colorspace", "CMYK",
                    "-depth", "8", cmyk});
  make_with_magick({cmyk, "-depth", "8", "cmyk:" + raw});
  // the same four planes stored as R, G, B and alpha
  make_with_magick({"-size", "44x31", "-depth", "8", "rgba:" + raw, "PNG32:" + as_rgba});
  const std::vector<uint8_t> want = filtered(as_rgba, "rgba");
  EXPECT_TRUE(filtered(cmyk, "cmyk", "tif") == want);
}

// Into a kind without CMYK: through the file's own profile, libvips's built-in one only when it
// has none. The reference is libvips's conversion of the filtered CMYK planes.
TEST_F(StoredValues, CmykBecomesRgbThroughTheFilesOwnProfile) {
  const std::string plain = work.file("plain.tif"), tagged = work.file("tagged.tif");
  make_with_magick({"-seed", "6", "-size", "44x31", "plasma:red-blue", "-colorspace", "CMYK",
                    "-depth", "8", plain});
  make_with_magick({plain, "-profile", CMYK_PROFILE, tagged});  // attached, the values unchanged
  struct Case {
    std::string input;
    std::vector<std::string> profile;  // vips icc_transform's input profile
  };
  for (const Case& c : {Case{plain, {"--input-profile", "cmyk"}}, Case{tagged, {"--embedded"}}}) {
    SCOPED_TRACE(c.input);
    const std::string planes = work.file("planes-" + std::to_string(++runs) + ".tif"),
                      want = work.file("want-" + std::to_string(runs) + ".png");
    ASSERT_EQ(shard({"-c", "6", c.input, planes}).exit_code, 0);
    std::vector<std::string> args = {"icc_transform", planes, want, "srgb"};
    args.insert(args.end(), c.profile.begin(), c.profile.end());
    make_with_vips(args);
    EXPECT_LT(mean_difference(filtered(c.input, "rgb"), pixels(want, "rgb")), 1.0);
  }
}

TEST_F(StoredValues, APaletteIsExpandedToItsColours) {
  const std::string palette = work.file("palette.png"), expanded = work.file("expanded.png");
  make_with_magick(
      {"-seed", "7", "-size", "40x30", "plasma:green-yellow", "-colors", "9", "PNG8:" + palette});
  make_with_magick({palette, "PNG24:" + expanded});
  EXPECT_TRUE(filtered(palette, "rgb") == filtered(expanded, "rgb"));
}

}  // namespace
}  // namespace shardallize
