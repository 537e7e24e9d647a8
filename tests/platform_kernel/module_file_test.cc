// Reading module files: damaged files, definitions and resource sections are refused safely.
#include "platform/kernel/module_file.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, so callers have to check the size before
// they use the bytes.
std::vector<char> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// mkstemp writes the final name over the six X's, which is why the name is a local array and not a
// literal. The file stays on disk until the caller unlinks it.
std::string WriteTemp(const std::vector<char>& bytes) {
  char name[] = "/tmp/module_file_testXXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return name;
}

TEST(ModuleFileReading, TheFixtureHasAllThreeSections) {
  std::string error;
  auto file = win16::ReadModuleFile(FIXTURE_MODULE_PATH, &error);
  ASSERT_TRUE(file.has_value()) << error;
  ASSERT_TRUE(file->definition.has_value());
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(file->definition->rfind("; A small module", 0), 0u);
  EXPECT_TRUE(file->entryAddress.has_value());
  EXPECT_FALSE(file->resources.empty());
}

TEST(ModuleFileReading, DamagedFilesAreRefusedWithAReason) {
  const std::vector<char> good = FileBytes(FIXTURE_MODULE_PATH);
  // The header copy and the cuts at 20 and 4096 bytes below need a file longer than that; a
  // fixture that could not be read stops here.
  ASSERT_GT(good.size(), 4096u);
  Elf64_Ehdr eh;
  std::memcpy(&eh, good.data(), sizeof eh);
  std::vector<char> badShoff = good;
  const uint64_t far = uint64_t{1} << 40;
  std::memcpy(badShoff.data() + offsetof(Elf64_Ehdr, e_shoff), &far, sizeof far);
  std::vector<char> badStrIndex = good;
  // Valid section indexes run from 0 to e_shnum - 1, so the count itself is the smallest index out
  // of range.
  const uint16_t tooBig = eh.e_shnum;
  std::memcpy(badStrIndex.data() + offsetof(Elf64_Ehdr, e_shstrndx), &tooBig, sizeof tooBig);
  struct Case {
    const char* what;
    std::vector<char> bytes;
  } cases[] = {
      {"empty", {}},
      {"header cut short", std::vector<char>(good.begin(), good.begin() + 20)},
      {"section headers cut off", std::vector<char>(good.begin(), good.begin() + 4096)},
      {"section headers beyond the file", badShoff},
      {"name table index out of range", badStrIndex},
      {"not ELF", std::vector<char>(100, 'x')},
  };
  // Each damaged file goes through the reader and both loaders, whose results below 32 mean
  // failure. The error string is new for each case, so a message left by an earlier one cannot
  // satisfy the check.
  for (const Case& c : cases) {
    std::string path = WriteTemp(c.bytes);
    std::string error;
    EXPECT_FALSE(win16::ReadModuleFile(path, &error).has_value()) << c.what;
    EXPECT_NE(error, "") << c.what;
    EXPECT_LT(LoadLibrary(path.c_str()), 32) << c.what;
    EXPECT_LT(win16::LoadModuleAsData(path), 32) << c.what;
    unlink(path.c_str());
  }
}

TEST(ModuleFileReading, DefinitionStatementsAndExports) {
  std::string error;
  // The text mixes line endings, keyword case, quote styles and indentation on purpose. STACKSIZE
  // after the list must end it and not count as a third export.
  auto def = win16::ParseModuleDefinition(
      "LIBRARY  Demo ; trailing comment\r\n"
      "DESCRIPTION \"A 'quoted' text\"\n"
      "heapsize 1024\n"
      "EXPORTS\n"
      "\tONE @1 residentname\n"
      "   TWO @7\n"
      "STACKSIZE 0\n",
      &error);
  ASSERT_TRUE(def.has_value()) << error;
  EXPECT_EQ(def->name, "Demo");
  EXPECT_EQ(def->description, "A 'quoted' text");
  EXPECT_EQ(def->heapSize, 1024);
  ASSERT_EQ(def->exports.size(), 2u);
  EXPECT_EQ(def->exports[0].name, "ONE");
  EXPECT_TRUE(def->exports[0].resident);
  EXPECT_EQ(def->exports[1].ordinal, 7);
  EXPECT_FALSE(def->exports[1].resident);
}

TEST(ModuleFileReading, BadDefinitionsAreRefused) {
  // Among the limits tried: 70000 does not fit in 16 bits, ordinals start at 1, and neither an
  // ordinal nor a name may occur twice, where ONE and one count as the same name.
  const char* cases[] = {
      "DESCRIPTION 'no library'\n",
      "LIBRARY\n",
      "LIBRARY X\nHEAPSIZE 70000\n",
      "LIBRARY X\nHEAPSIZE lots\n",
      "LIBRARY X\nEXPORTS\n  ONE\n",
      "LIBRARY X\nEXPORTS\n  ONE @0\n",
      "LIBRARY X\nEXPORTS\n  ONE @x1\n",
      "LIBRARY X\nEXPORTS\n  ONE @1\n  TWO @1\n",
      "LIBRARY X\nEXPORTS\n  ONE @1\n  one @2\n",
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(win16::ParseModuleDefinition(text, &error).has_value()) << text;
    EXPECT_NE(error, "") << text;
  }
}

// A resource record by hand: magic, sizes, flags, ids, names, data.
std::vector<BYTE> Record(uint32_t recordSize, uint32_t dataSize, std::size_t actualBytes) {
  // The buffer length is separate from the two sizes written into it, so a record can claim more
  // or less than it holds.
  std::vector<BYTE> r(actualBytes, 0);
  const uint32_t magic = 0x43525352;
  std::memcpy(r.data(), &magic, 4);
  // The last fixed field ends at byte 20; a shorter buffer gets the magic alone, which itself
  // needs 4 bytes.
  if (actualBytes >= 20) {
    std::memcpy(r.data() + 4, &recordSize, 4);
    const uint16_t type = 5, name = 7;
    std::memcpy(r.data() + 10, &type, 2);
    std::memcpy(r.data() + 12, &name, 2);
    std::memcpy(r.data() + 16, &dataSize, 4);
  }
  return r;
}

TEST(ModuleFileReading, ResourceSectionsAreCheckedAgainstTheirSizes) {
  std::string error;
  std::vector<BYTE> padded(8, 0);  // padding before a good record is skipped
  // The data of this record starts at byte 52, so 56 bytes leave room for 4: the 3 declared ones
  // and one of padding. Setting byte 52 to 9 therefore yields 9, 0, 0.
  std::vector<BYTE> good = Record(56, 3, 56);
  good[52] = 9;
  padded.insert(padded.end(), good.begin(), good.end());
  auto parsed = win16::ParseResources(padded, &error);
  ASSERT_TRUE(parsed.has_value()) << error;
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0].info.typeId, 5);
  EXPECT_EQ((*parsed)[0].info.nameId, 7);
  EXPECT_EQ((*parsed)[0].bytes, (std::vector<BYTE>{9, 0, 0}));

  // Against the 52-byte header and 56-byte record above: 40 bytes end inside the header, 200
  // exceeds the 56 present, 8 is less than the header, and 5 data bytes exceed the 4 that remain.
  struct Case {
    const char* what;
    std::vector<BYTE> section;
  } cases[] = {
      {"header cut short", Record(56, 3, 40)},
      {"record longer than the section", Record(200, 3, 56)},
      {"record shorter than its header", Record(8, 0, 56)},
      {"data longer than the record", Record(56, 5, 56)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(win16::ParseResources(c.section, &error).has_value()) << c.what;
  }
}

}  // namespace
