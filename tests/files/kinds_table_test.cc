// The kinds table against what is said of it elsewhere: the README, and libvips's savers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/vips_library.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// The help and the completion are made from the table; the README is tested against it.
TEST(KindsTable, TheReadmeNamesEveryKindAndItsSettings) {
  std::string dotted;
  for (const std::string& extension : output_kind_extensions())
    dotted += (dotted.empty() ? "" : " ") + extension;
  const std::string readme = one_line(contents(std::string(SHARD_SOURCE_DIR) + "/README.md"));
  EXPECT_NE(readme.find("`" + dotted + "`"), std::string::npos) << dotted;
  const std::string quality = "sets " + kinds_taking(&OutputKind::takes_quality) + ";";
  EXPECT_NE(readme.find(quality), std::string::npos) << quality;
  const std::string compression = "default 6) " + kinds_taking(&OutputKind::takes_compression);
  EXPECT_NE(readme.find(compression), std::string::npos) << compression;
  load_vips_modules();  // what HEIF and BMP hold is their modules' to say
  std::vector<std::string> cmyk;
  for (const OutputKind& kind : output_kinds())
    if (holds_of(kind).cmyk) cmyk.push_back(kind.name);
  std::string but = "(all but ";
  for (size_t i = 0; i < cmyk.size(); ++i)
    but += (i == 0 ? "" : i + 1 == cmyk.size() ? " and " : ", ") + cmyk[i];
  EXPECT_NE(readme.find(but + ")"), std::string::npos) << but;
}

// A row's settings are its saver's: --quality its Q, --compression its compression level, over
// the options' whole range. What a row says it holds is libvips's to say where its saver does,
// but for ImageMagick's, which says it takes anything.
TEST(KindsTable, EveryRowAgreesWithItsSaver) {
  load_vips_modules();  // the HEIF and ImageMagick savers are among them
  for (const OutputKind& kind : output_kinds()) {
    SCOPED_TRACE(kind.name);
    if (kind.hand_writer != HandWriter::none) {
      EXPECT_STREQ(kind.operation, "");
      EXPECT_TRUE(kind.holds);
      EXPECT_FALSE(kind.takes_quality || kind.takes_compression || kind.stream_edit);
      continue;
    }
    VipsOperation* saver = vips_operation_new(kind.operation);
    ASSERT_NE(saver, nullptr) << kind.operation;
    auto int_range = [&](const char* name) -> std::pair<int, int> {
      GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(saver), name);
      if (spec == nullptr || !G_IS_PARAM_SPEC_INT(spec)) return {0, -1};
      return {G_PARAM_SPEC_INT(spec)->minimum, G_PARAM_SPEC_INT(spec)->maximum};
    };
    if (kind.takes_quality) {
      const auto [low, high] = int_range("Q");
      EXPECT_TRUE(low <= 1 && high >= 100) << "no Q from 1 to 100";
    }
    if (kind.takes_compression) {
      const auto [low, high] = int_range("compression");
      EXPECT_TRUE(low <= 0 && high >= 9) << "no compression level from 0 to 9";
    }
    const auto* saver_class = VIPS_FOREIGN_SAVE_CLASS(G_OBJECT_GET_CLASS(saver));
    if (kind.holds) {
      EXPECT_EQ(saver_class->saveable, VIPS_SAVEABLE_ANY);
    }
    g_object_unref(saver);
  }
}

}  // namespace
}  // namespace shardallize
