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

// What a kind holds is what its libvips saver says it takes, where libvips says it (not for
// ImageMagick's saver, which takes anything, nor for the kinds written by hand).
TEST(KindLists, WhatAKindHoldsIsWhatItsSaverTakes) {
  load_vips_modules();  // the HEIF saver is one of them
  for (const std::string& extension : output_kind_extensions()) {
    SCOPED_TRACE(extension);
    const OutputKind kind = *output_kind_for("x" + extension);
    const std::string operation = kind.operation;
    if (operation.empty() || operation.starts_with("magick")) continue;
    const GType type = vips_type_find("VipsOperation", kind.operation);
    ASSERT_NE(type, 0u) << operation;
    auto* saver = static_cast<VipsForeignSaveClass*>(g_type_class_ref(type));
    const VipsSaveable saveable = saver->saveable;
    g_type_class_unref(saver);
    EXPECT_EQ(kind.holds_alpha, saveable == VIPS_SAVEABLE_RGBA ||
                                    saveable == VIPS_SAVEABLE_RGBA_ONLY ||
                                    saveable == VIPS_SAVEABLE_ANY);
    EXPECT_EQ(kind.holds_cmyk, saveable == VIPS_SAVEABLE_RGB_CMYK || saveable == VIPS_SAVEABLE_ANY);
  }
}

}  // namespace
}  // namespace shardallize
