// The remembered cell size: where it lives, that it comes back, and that damage is survived.
#include "host/cli/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/host/temp_dir.h"

namespace shardallize {
namespace {

// Runs the settings functions against a throwaway folder by pointing the environment at it. SetUp
// runs before each test and sets both variables again, so a test may change them without restoring
// them. The write helper plants a file by hand for load_cell_size to read, while store_cell_size
// has to make folder and file itself. Storing reports trouble as a returned text, loading as a
// missing value with a warning.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::setenv("HOME", "/nonexistent-home", 1);
  }
  // The folder comes first because a stream does not create one. Opening truncates, so a second
  // call in a test replaces the earlier text.
  void write(const std::string& text) {
    std::filesystem::create_directories(dir.path() / "shardallize");
    std::ofstream(dir.file("shardallize/settings")) << text;
  }
  TempDir dir;
};

TEST_F(Settings, LiveInTheXdgFolderOrElseUnderHome) {
  EXPECT_EQ(settings_path(), dir.file("shardallize/settings"));
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // only absolute values count
  EXPECT_EQ(settings_path(), "/nonexistent-home/.config/shardallize/settings");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_path(), "/nonexistent-home/.config/shardallize/settings");
}

TEST_F(Settings, NothingStoredGivesNoValueAndNoWarning) {
  StoredCellSize stored = load_cell_size();
  EXPECT_FALSE(stored.value);
  EXPECT_EQ(stored.warning, "");
}

TEST_F(Settings, AStoredValueComesBackAndReplacesTheLastOne) {
  EXPECT_EQ(store_cell_size(20), "");
  EXPECT_EQ(load_cell_size().value, 20);
  EXPECT_EQ(store_cell_size(300), "");
  EXPECT_EQ(load_cell_size().value, 300);
  EXPECT_EQ(contents(dir.file("shardallize/settings")), "[shardallize]\ncellsize=300\n");
  // This listing is not recursive and shows only the folder, so the files inside it are counted
  // separately below.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"shardallize"});
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("shardallize/settings")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "shardallize"), {}), 1)
      << "a temporary file was left behind";
}

TEST_F(Settings, ADamagedFileIsIgnoredWithAWarning) {
  // 2 and 301 are whole numbers out of range, 301 just past the 300 accepted above. A good number
  // under another group's heading does not count either.
  for (const char* text : {"cellsize=", "cellsize=2\n", "cellsize=301", "garbage", "cellsize=1x",
                           "[other]\ncellsize=20\n", "\xff\xfe"}) {
    SCOPED_TRACE(text);
    write(text);
    StoredCellSize stored = load_cell_size();
    EXPECT_FALSE(stored.value);
    EXPECT_NE(stored.warning.find("damaged"), std::string::npos);
  }
  // The key file of today, with what a later version may add, and the one line of the first.
  write("[shardallize]\ncellsize=12\nlater=yes\n");
  EXPECT_EQ(load_cell_size().value, 12);
  // No heading is needed, and blanks around the key and the value are dropped.
  write("  cellsize = 42 \n");
  EXPECT_EQ(load_cell_size().value, 42);
  write("cellsize=20\ncellsize=30\n");  // a key file's rule: the last counts
  EXPECT_EQ(load_cell_size().value, 30);
}

TEST_F(Settings, AnUnwritableFolderIsReportedNotThrown) {
  // A plain file takes the folder's name, so the folder cannot be made, even by a user whom
  // permission bits would not stop.
  std::ofstream(dir.file("shardallize")) << "a file where the folder should be";
  EXPECT_NE(store_cell_size(20), "");
}

}  // namespace
}  // namespace shardallize
