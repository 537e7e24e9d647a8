// The lists of output kinds people read (the help, the README) and the completion offers are the
// kinds table's: a kind added there and not to them fails here.
#include <gtest/gtest.h>

#include <string>

#include "host/cli/options.h"
#include "host/files/output_file.h"
#include "host/files/vips_library.h"
#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

std::string joined(const std::string& before, const std::string& between) {
  std::string list;
  for (const std::string& extension : output_kind_extensions())
    list += (list.empty() ? "" : between) + before + extension.substr(1);
  return list;
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

TEST(KindLists, TheHelpTheReadmeAndTheCompletionListEveryKindOfTheTable) {
  const std::string dotted = joined(".", " ");
  EXPECT_NE(one_line(help_text()).find("kind of file: " + dotted + ". "), std::string::npos)
      << dotted;
  EXPECT_NE(
      one_line(contents(std::string(SHARD_SOURCE_DIR) + "/README.md")).find("`" + dotted + "`"),
      std::string::npos)
      << dotted;
  EXPECT_NE(contents(std::string(SHARD_SOURCE_DIR) + "/dist/shardallize.bash")
                .find("formats=\"" + joined("", " ") + "\""),
            std::string::npos);
  for (const std::string& extension : output_kind_extensions())
    EXPECT_TRUE(output_kind_for("x" + extension)) << extension;
}

// A row's settings are its saver's: --quality its Q, --compression its compression level, over
// the options' whole range. What a row says it holds is libvips's to say where its saver does,
// but for ImageMagick's, which says it takes anything.
TEST(KindLists, EveryRowAgreesWithItsSaver) {
  start_vips();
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
