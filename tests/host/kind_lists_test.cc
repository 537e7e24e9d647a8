// The lists of output kinds people read (the help, the README) and the completion offers are the
// kinds table's: a kind added there and not to them fails here.
#include <gtest/gtest.h>

#include <string>

#include "host/cli/options.h"
#include "host/files/output_file.h"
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

}  // namespace
}  // namespace shardallize
