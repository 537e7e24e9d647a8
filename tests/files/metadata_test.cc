// What the input carries reaches the output where its kind can hold it, unchanged, and nothing
// else: Exif with its dates, XMP, IPTC, the ICC profile byte for byte, the resolution, a
// comment as a comment; the orientation kept as a tag over unrotated pixels, or the pixels turned
// upright where the kind has no tag.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/files/file_tools.h"

namespace shardallize {
namespace {

const char* const kComment = "cells of a harbour, by night";

// Exif entries that only point at other entries: their values are offsets within the block.
bool is_pointer(const std::string& key) {
  return key == "Exif.Image.ExifTag" || key == "Exif.Image.GPSTag" ||
         key == "Exif.Photo.InteroperabilityTag";
}

std::map<std::string, std::string> group(const std::map<std::string, std::string>& tags,
                                         const std::string& prefix) {
  std::map<std::string, std::string> part;
  for (const auto& [key, value] : tags)
    if (key.rfind(prefix, 0) == 0 && !is_pointer(key)) part[key] = value;
  return part;
}

// A JPEG with everything: Exif whose ModifyDate differs from XMP's CreateDate, XMP, IPTC, a
// wide-gamut ICC profile, 300 dpi and a comment.
void make_tagged_jpeg(const TempDir& dir, const std::string& path, const std::string& profile) {
  const std::string plain = dir.file("plain.png"), p3 = dir.file("p3.png");
  make_with_magick(
      {"-seed", "21", "-size", "62x40", "plasma:olive-pink", "-depth", "8", "PNG24:" + plain});
  make_with_vips({"icc_transform", plain, p3, "p3", "--input-profile", "srgb"});
  make_with_magick({p3, profile});
  make_with_magick({plain, "-profile", profile, "-density", "300", "-units", "PixelsPerInch",
                    "-quality", "95", path});
  ProgramResult r = run_tool(
      EXIV2_PATH,
      {"-M", "set Exif.Image.Make ShardCam", "-M", "set Exif.Image.Model Mosaic One", "-M",
       "set Exif.Image.DateTime 2001:02:03 04:05:06", "-M",
       "set Exif.Photo.DateTimeOriginal 2000:01:01 00:00:01", "-M",
       "set Xmp.xmp.CreateDate 2011-12-13T14:15:16", "-M", "set Xmp.dc.title lang=x-default Shards",
       "-M", "set Iptc.Application2.Keywords mosaic", "-M", "set Iptc.Application2.City Porto",
       path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_tool(EXIV2_PATH, {"-c", kComment, path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

struct Holds {
  const char* ext;
  bool iptc, comment, resolution;
};

void PrintTo(const Holds& holds, std::ostream* os) {
  *os << holds.ext;
}

class MetadataKept : public ::testing::TestWithParam<Holds> {};

TEST_P(MetadataKept, ExifXmpIptcProfileResolutionAndCommentUnchanged) {
  const Holds holds = GetParam();
  TempDir work;
  const std::string input = work.file("tagged.jpg"), profile = work.file("p3.icc");
  make_tagged_jpeg(work, input, profile);
  const std::string output = work.file(std::string("out.") + holds.ext);
  ProgramResult r = shard({"-c", "8", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const auto before = exiv2_tags(input), after = exiv2_tags(output);
  ASSERT_EQ(before.at("Exif.Image.DateTime"), "2001:02:03 04:05:06");  // the fixture as meant
  if (std::string(holds.ext) == "tif") {  // its own structure shows as Exif.Image entries too
    const auto kept = group(after, "Exif.Image.");
    for (const auto& [key, value] : group(before, "Exif.Image.")) {
      EXPECT_EQ(kept.count(key), 1u) << key;
      if (kept.count(key)) {
        EXPECT_EQ(kept.at(key), value) << key;
      }
    }
    EXPECT_EQ(group(after, "Exif.Photo."), group(before, "Exif.Photo."));
  } else {
    EXPECT_EQ(group(after, "Exif."), group(before, "Exif."));
  }
  EXPECT_EQ(group(after, "Xmp."), group(before, "Xmp."));
  if (holds.iptc) {
    EXPECT_EQ(group(after, "Iptc."), group(before, "Iptc."));
  }
  EXPECT_EQ(after.count("Iptc.Application2.Caption"), 0u);

  ProgramResult icc = magick({output, "icc:-"});
  EXPECT_TRUE(icc.exit_code == 0 && icc.out == contents(profile)) << "the ICC profile differs";

  if (holds.resolution) {
    ProgramResult dpi =
        run_tool(MAGICK_IDENTIFY, {"-units", "PixelsPerInch", "-format", "%x %y", output});
    double x = 0, y = 0;
    std::istringstream(dpi.out) >> x >> y;
    EXPECT_NEAR(x, 300, 0.01) << dpi.out;
    EXPECT_NEAR(y, 300, 0.01) << dpi.out;
  }
  if (holds.comment) {
    ProgramResult comment = run_tool(MAGICK_IDENTIFY, {"-format", "%c", output});
    EXPECT_EQ(comment.out, kComment);
  }
  if (std::string(holds.ext) == "png") {
    for (const PngChunk& chunk : png_chunks(output)) {
      if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt") continue;
      const std::string keyword = chunk.data.substr(0, chunk.data.find('\0'));
      EXPECT_TRUE(keyword == "Comment" || keyword == "XML:com.adobe.xmp" ||
                  keyword.rfind("Raw profile type ", 0) == 0)
          << "a text chunk the input did not have: " << keyword;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MetadataKept,
                         ::testing::Values(Holds{"jpg", true, true, true},
                                           Holds{"png", false, true, true},
                                           Holds{"tif", true, true, true},
                                           Holds{"webp", false, false, false}),
                         [](const auto& info) { return std::string(info.param.ext); });

TEST(MetadataInvented, NoneFromAnInputThatHasNone) {
  TempDir work;
  const std::string png = work.file("bare.png"), tiff = work.file("bare.tif");
  make_with_magick({"-seed", "22", "-size", "40x30", "plasma:", "-depth", "8", "-strip", "-define",
                    "png:exclude-chunks=date,time", "PNG24:" + png});
  make_with_magick({png, tiff});  // its white point and primaries are the pixels', not Exif
  for (const auto& [input, ext] : std::vector<std::pair<std::string, std::string>>{
           {png, "jpg"}, {png, "png"}, {png, "webp"}, {png, "tif"}, {tiff, "jpg"}, {tiff, "png"}}) {
    SCOPED_TRACE(input + " to " + ext);
    const std::string output = work.file(std::string("out.") + ext);
    ProgramResult r = shard({"-c", "8", input, output});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto tags = exiv2_tags(output);
    if (ext == "tif") {  // a TIFF's own structure shows as Exif.Image entries
      for (const char* key :
           {"Exif.Image.DateTime", "Exif.Image.ImageDescription", "Exif.Image.Make"})
        EXPECT_EQ(tags.count(key), 0u) << key;
      // libvips always writes the orientation tag; as stored (1) is what a TIFF without it means
      if (tags.count("Exif.Image.Orientation")) {
        EXPECT_EQ(tags.at("Exif.Image.Orientation"), "1");
      }
      tags = group(tags, "Xmp.");
    }
    EXPECT_EQ(tags, (std::map<std::string, std::string>{}));
    EXPECT_EQ(magick({output, "icc:-"}).out, "");
    EXPECT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", "%c", output}).out, "");
  }
}

TEST(MetadataComment, AGifKeepsTheCommentAsAComment) {
  TempDir work;
  const std::string input = work.file("noted.jpg"), output = work.file("out.gif");
  make_with_magick({"-seed", "23", "-size", "30x20", "plasma:", "-depth", "8", input});
  ASSERT_EQ(run_tool(EXIV2_PATH, {"-c", kComment, input}).exit_code, 0);
  ProgramResult r = shard({"-c", "5", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", "%c", output}).out, kComment);
}

// The Exif thumbnail is a small copy of the unfiltered picture: it never reaches the mosaic.
TEST(MetadataThumbnail, TheOldExifThumbnailIsNeverCarried) {
  TempDir work;
  const std::string input = work.file("thumbed.jpg"), thumb = work.file("thumbed-thumb.jpg");
  make_with_magick({"-seed", "25", "-size", "60x40", "plasma:", "-depth", "8", input});
  make_with_magick({"-seed", "26", "-size", "32x24", "plasma:", "-depth", "8", thumb});
  ASSERT_EQ(run_tool(EXIV2_PATH, {"-M", "set Exif.Image.Make ShardCam", input}).exit_code, 0);
  ASSERT_EQ(run_tool(EXIV2_PATH, {"-it", input}).exit_code, 0);  // inserts thumbed-thumb.jpg
  ASSERT_EQ(exiv2_tags(input).count("Exif.Thumbnail.JPEGInterchangeFormat"), 1u);
  const std::string picture = contents(thumb).substr(2, 200);  // past SOI: its tables and data
  for (const char* ext : {"jpg", "png", "webp", "tif", "heic"}) {
    SCOPED_TRACE(ext);
    const std::string output = work.file(std::string("out.") + ext);
    ProgramResult r = shard({"-c", "6", input, output});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto tags = exiv2_tags(output);
    if (std::string(ext) != "heic") {  // which exiv2 cannot read
      EXPECT_EQ(tags.count("Exif.Image.Make"), 1u);
    }
    for (const auto& [key, value] : tags) EXPECT_NE(key.rfind("Exif.Thumbnail.", 0), 0u) << key;
    EXPECT_EQ(contents(output).find(picture), std::string::npos) << "the thumbnail's bytes";
  }
}

// Exif and IPTC in a TIFF as libtiff reads them: the Exif directory with the types it expects
// (no warning from ImageMagick), IPTC of any length, and either one alone.
struct TiffCarry {
  const char* name;
  std::vector<std::string> edits;  // exiv2 -M commands
  std::vector<std::pair<std::string, std::string>> read_back;
};

void PrintTo(const TiffCarry& row, std::ostream* os) {
  *os << row.name;
}

class MetadataIntoTiff : public ::testing::TestWithParam<TiffCarry> {};

TEST_P(MetadataIntoTiff, ReadBackWithoutAWarning) {
  const TiffCarry row = GetParam();
  TempDir work;
  const std::string input = work.file("in.jpg"), output = work.file("out.tif");
  make_with_magick({"-seed", "27", "-size", "60x40", "plasma:", "-depth", "8", input});
  std::vector<std::string> args;
  for (const std::string& edit : row.edits) args.insert(args.end(), {"-M", edit});
  args.push_back(input);
  ProgramResult set = run_tool(EXIV2_PATH, args);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  ProgramResult r = shard({"-c", "6", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ProgramResult seen = run_tool(MAGICK_IDENTIFY, {"-verbose", output});
  EXPECT_EQ(seen.exit_code, 0);
  EXPECT_EQ(seen.err, "");
  const auto tags = exiv2_tags(output);
  for (const auto& [key, value] : row.read_back) {
    EXPECT_EQ(tags.count(key), 1u) << key;
    if (tags.count(key)) {
      EXPECT_EQ(tags.at(key), value) << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MetadataIntoTiff,
    ::testing::Values(
        TiffCarry{"ExifAsCamerasWriteIt",
                  {"set Exif.Image.Make ShardCam", "set Exif.Photo.PixelXDimension Short 60",
                   "set Exif.Photo.PixelYDimension Short 40",
                   "set Exif.Photo.DateTimeOriginal 2000:01:01 00:00:01",
                   "set Exif.Photo.ExposureTime 1/125", "set Exif.Photo.ISOSpeedRatings 200",
                   "set Exif.Iop.InteroperabilityIndex R98", "set Exif.GPSInfo.GPSLatitudeRef N"},
                  {{"Exif.Image.Make", "ShardCam"},
                   {"Exif.Photo.PixelXDimension", "60"},
                   {"Exif.Photo.DateTimeOriginal", "2000:01:01 00:00:01"},
                   {"Exif.Photo.ExposureTime", "1/125"},
                   {"Exif.GPSInfo.GPSLatitudeRef", "N"}}},
        TiffCarry{
            "IptcAloneOfFifteenBytes",
            {"set Iptc.Application2.RecordVersion Short 4", "set Iptc.Application2.Keywords abc"},
            {{"Iptc.Application2.Keywords", "abc"}}},
        TiffCarry{"IptcAlone",
                  {"set Iptc.Application2.City Porto", "set Iptc.Application2.Keywords mosaic"},
                  {{"Iptc.Application2.City", "Porto"}, {"Iptc.Application2.Keywords", "mosaic"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A TIFF is never read back in to add them: past 64 MiB as well (here 4800 x 4700 RGB).
TEST(MetadataIntoTiffOfAnySize, ExifCarriedIntoALargeTiff) {
  TempDir work;
  const std::string input = work.file("large.jpg"), output = work.file("large.tif");
  make_with_magick({"-size", "4800x4700", "xc:rgb(10,200,30)", "-quality", "50", input});
  ASSERT_EQ(run_tool(EXIV2_PATH, {"-M", "set Exif.Image.Make ShardCam", input}).exit_code, 0);
  ProgramResult r = shard({"-c", "300", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(contents(output).size(), size_t{64} << 20);
  EXPECT_EQ(exiv2_tags(output)["Exif.Image.Make"], "ShardCam");
}

// A BigTIFF, asked for with [bigtiff], is written whole; its metadata is said to be left out.
TEST(MetadataIntoTiffOfAnySize, ABigTiffIsWrittenWithAWarning) {
  TempDir work;
  const std::string input = work.file("in.jpg"), output = work.file("big.tif");
  make_with_magick({"-seed", "30", "-size", "40x30", "plasma:", "-depth", "8", input});
  ASSERT_EQ(run_tool(EXIV2_PATH, {"-M", "set Exif.Image.Make ShardCam", input}).exit_code, 0);
  ProgramResult r = shard({"-c", "6", input, output + "[bigtiff]"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "shardallize: warning: " + output +
                       ": the Exif and IPTC data are not carried into a BigTIFF\n");
  EXPECT_TRUE(identify(output).ok);
}

// A TIFF's Exif is in its own directories, where libvips does not read it.
TEST(ExifOfATiff, ReachesEveryKindThatHoldsExif) {
  TempDir work;
  const std::string input = work.file("camera.tif");
  make_with_magick({"-seed", "23", "-size", "40x30", "plasma:", "-depth", "8", input});
  ASSERT_EQ(run_tool(EXIV2_PATH,
                     {"-M", "set Exif.Image.Make ShardCam", "-M", "set Exif.Image.Model Mosaic One",
                      "-M", "set Exif.Photo.DateTimeOriginal 2000:01:01 00:00:01", "-M",
                      "set Exif.Photo.FNumber 28/10", "-M", "set Exif.GPSInfo.GPSLatitudeRef N",
                      "-M", "set Exif.GPSInfo.GPSLatitude 41/1 9/1 0/1", input})
                .exit_code,
            0);
  const auto before = exiv2_tags(input);
  ASSERT_EQ(group(before, "Exif.Photo.").size(), 2u);
  for (const char* ext : {"jpg", "png", "webp", "tif"}) {
    SCOPED_TRACE(ext);
    const std::string output = work.file(std::string("out.") + ext);
    ProgramResult r = shard({"-c", "6", input, output});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto after = exiv2_tags(output);
    EXPECT_EQ(group(after, "Exif.Photo."), group(before, "Exif.Photo."));
    EXPECT_EQ(group(after, "Exif.GPSInfo."), group(before, "Exif.GPSInfo."));
    for (const char* key : {"Exif.Image.Make", "Exif.Image.Model"}) {
      EXPECT_EQ(after.count(key) ? after.at(key) : "", before.at(key)) << key;
    }
  }
}

// The comment block from every kind that holds one into every kind that holds one.
class CommentCarried : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(CommentCarried, ReadBackWhole) {
  const auto [from, to] = GetParam();
  TempDir work;
  const std::string input = work.file(std::string("in.") + from);
  const std::string output = work.file(std::string("out.") + to);
  // Longer than one GIF sub-block (255 bytes) and than 256, where a count would wrap.
  std::string comment;
  while (comment.size() < 300) comment += "cells of a harbour, by night; ";
  make_with_magick({"-seed", "28", "-size", "30x20", "plasma:", "-depth", "8", "-set", "comment",
                    comment, input});
  ASSERT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", "%c", input}).out, comment);
  ProgramResult r = shard({"-c", "5", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(identify(output).ok);
  EXPECT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", "%c", output}).out, comment);
}

// A TIFF's comment is its ImageDescription, as ImageMagick and GIMP write it.
INSTANTIATE_TEST_SUITE_P(Files, CommentCarried,
                         ::testing::Combine(::testing::Values("jpg", "png", "gif", "tif"),
                                            ::testing::Values("jpg", "png", "gif", "tif")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "To" +
                                  std::get<1>(info.param);
                         });

// A TIFF has one description, for its comment and for Exif's ImageDescription: the comment, which
// someone wrote into the file, is kept, and the Exif's is said to be left out where they differ.
TEST(CommentIntoTiff, TakesTheDescriptionOverTheExifsWithAWarning) {
  TempDir work;
  const std::string input = work.file("in.jpg"), output = work.file("out.tif");
  make_with_magick(
      {"-seed", "29", "-size", "30x20", "plasma:", "-set", "comment", kComment, input});
  for (const char* description : {kComment, "OLYMPUS DIGITAL CAMERA"}) {
    SCOPED_TRACE(description);
    ASSERT_EQ(run_tool(EXIV2_PATH,
                       {"-M", std::string("set Exif.Image.ImageDescription ") + description, input})
                  .exit_code,
              0);
    ProgramResult r = shard({"-c", "5", input, output});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, description == kComment
                         ? ""
                         : "shardallize: warning: " + output +
                               ": the Exif ImageDescription is left out: the TIFF's description "
                               "holds the comment\n");
    EXPECT_EQ(exiv2_tags(output)["Exif.Image.ImageDescription"], kComment);
  }
}

// A Canon MakerNote counts its offsets from the Exif block's start, and a value may lie anywhere
// in the block: put elsewhere in a TIFF as it is, it points into the pixels.
TEST(MakerNoteIntoTiff, ReadsBackWithValuesOutsideTheNote) {
  TempDir work;
  const std::string input = work.file("canon.jpg"), output = work.file("out.tif");
  make_with_magick({"-seed", "30", "-size", "32x24", "plasma:", "-quality", "80", input});
  ASSERT_EQ(run_tool(EXIV2_PATH,
                     {"-M", "set Exif.Image.Make Canon", "-M", "set Exif.Image.Model Canon EOS 5D",
                      "-M", "set Exif.Canon.OwnerName Shard Owner Name Long Enough", "-M",
                      "set Exif.Canon.FirmwareVersion Firmware 1.1.1", input})
                .exit_code,
            0);
  // The owner's name pointed at the model's name, outside the note.
  std::string bytes = contents(input);
  const size_t tiff = bytes.find(std::string("Exif\0\0II", 8)) + 6;
  const size_t model = bytes.find(std::string("Canon EOS 5D\0", 13));
  const size_t owner = bytes.find(std::string("\x09\0\x02\0\x1d\0\0\0", 8));
  ASSERT_TRUE(tiff > 6 && model != std::string::npos && owner != std::string::npos);
  const auto at = static_cast<uint32_t>(model - tiff);
  bytes[owner + 4] = 13;
  for (int i = 0; i < 4; ++i) bytes[owner + 8 + i] = static_cast<char>(at >> (8 * i));
  std::ofstream(input, std::ios::binary) << bytes;
  const auto canon = group(exiv2_tags(input), "Exif.Canon.");
  ASSERT_EQ(canon,
            (std::map<std::string, std::string>{{"Exif.Canon.FirmwareVersion", "Firmware 1.1.1"},
                                                {"Exif.Canon.OwnerName", "Canon EOS 5D"}}));

  ProgramResult r = shard({"-c", "5", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(group(exiv2_tags(output), "Exif.Canon."), canon);
}

// --strip: nothing of the input's metadata, and an orientation shown by turning the pixels.
TEST(MetadataStripped, NothingKeptAndThePixelsTurnedUpright) {
  TempDir work;
  const std::string input = work.file("tagged.jpg"), profile = work.file("p3.icc");
  make_tagged_jpeg(work, input, profile);
  ASSERT_EQ(run_tool(EXIV2_PATH, {"-M", "set Exif.Image.Orientation Short 6", input}).exit_code, 0);
  for (const char* ext : {"jpg", "png", "webp", "tif", "gif", "heic"}) {
    SCOPED_TRACE(ext);
    const std::string output = work.file(std::string("out.") + ext);
    ProgramResult r = shard({"--strip", "-c", "6", input, output});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto tags = exiv2_tags(output);
    if (std::string(ext) == "tif")  // its own structure shows as Exif.Image entries
      for (const char* key :
           {"Exif.Image.Make", "Exif.Image.DateTime", "Exif.Photo.DateTimeOriginal",
            "Iptc.Application2.City", "Xmp.dc.title"})
        EXPECT_EQ(tags.count(key), 0u) << key;
    else
      EXPECT_EQ(tags, (std::map<std::string, std::string>{}));
    EXPECT_EQ(magick({output, "icc:-"}).out, "");
    EXPECT_EQ(run_tool(MAGICK_IDENTIFY, {"-format", "%c", output}).out, "");
    const Seen seen = identify(output);
    EXPECT_EQ(seen.width, 40);  // the 62x40 picture, tagged as turned a quarter, made upright
    EXPECT_EQ(seen.height, 62);
  }
}

// ImageMagick's operations that turn stored pixels upright, by the Exif orientation.
const char* const kUpright[9] = {"",           "",           "-flop",       "-rotate=180", "-flip",
                                 "-transpose", "-rotate=90", "-transverse", "-rotate=270"};

std::vector<std::string> upright_args(int orientation) {
  std::string op = kUpright[orientation];
  if (op.empty()) return {};
  const size_t eq = op.find('=');
  if (eq == std::string::npos) return {op};
  return {op.substr(0, eq), op.substr(eq + 1)};
}

class Orientation : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(Orientation, KeptAsATagOverUnrotatedPixelsOrThePixelsTurnedUpright) {
  const auto [orientation, ext] = GetParam();
  const bool tag_kept = std::string("jpg png tif webp").find(ext) != std::string::npos;
  TempDir work;
  const std::string input = work.file("turned.jpg");
  make_with_magick(
      {"-seed", "24", "-size", "64x24", "plasma:red-blue", "-depth", "8", "-quality", "95", input});
  ProgramResult set = run_tool(
      EXIV2_PATH, {"-M", "set Exif.Image.Orientation Short " + std::to_string(orientation), input});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const std::string png = work.file("stored.png"), output = work.file(std::string("out.") + ext);
  ProgramResult r = shard({"-c", "6", input, output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Seen seen = identify(output);
  ASSERT_TRUE(seen.ok) << seen.error;

  if (tag_kept) {
    EXPECT_EQ(seen.width, 64);
    EXPECT_EQ(seen.height, 24);
    EXPECT_EQ(exiv2_tags(output)["Exif.Image.Orientation"], std::to_string(orientation));
    return;
  }
  const bool sideways = orientation >= 5;
  EXPECT_EQ(seen.width, sideways ? 24 : 64);
  EXPECT_EQ(seen.height, sideways ? 64 : 24);
  // Filtered as stored, then turned: the PNG (which keeps the tag) turned by ImageMagick.
  ASSERT_EQ(shard({"-c", "6", input, png}).exit_code, 0);
  std::vector<std::string> turn{png};
  for (const std::string& op : upright_args(orientation)) turn.push_back(op);
  turn.push_back("+repage");  // -transpose and -transverse keep the old canvas size otherwise
  const std::string upright = work.file("upright.png");
  turn.push_back(upright);
  make_with_magick(turn);
  const bool lossy = std::string("heic avif").find(ext) != std::string::npos;
  if (lossy) {
    EXPECT_LT(mean_difference(pixels(output, "rgb"), pixels(upright, "rgb")), 12);
  } else {
    EXPECT_TRUE(pixels(output, "rgb") == pixels(upright, "rgb"));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Orientation,
                         ::testing::Combine(::testing::Range(2, 9),
                                            ::testing::Values("jpg", "png", "tif", "webp", "ppm",
                                                              "pam", "bmp")),
                         [](const auto& info) {
                           return std::get<1>(info.param) + std::to_string(std::get<0>(info.param));
                         });
// Their readers take the rotation from the container, never from Exif: upright pixels.
INSTANTIATE_TEST_SUITE_P(Heif, Orientation,
                         ::testing::Combine(::testing::Values(3, 6, 7),
                                            ::testing::Values("heic", "avif")),
                         [](const auto& info) {
                           return std::get<1>(info.param) + std::to_string(std::get<0>(info.param));
                         });

}  // namespace
}  // namespace shardallize
