// The module file shardaqx.so as the platform loads it: exports, start-up, statics, resources.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win16.h"
#include "tests/shell/registration_expect.h"
#include "tests/support/module_symbol.h"

namespace {

// The export table by ordinal: ordinals 1 to 3 non-resident, the rest resident.
const char* const kExports[33] = {
    "ENTRYPOINT1", "ABOUTDLGPROC", "SHARDALIZEDLGPROC", "WEP",      "SLIDERWNDPROC", "FRACSQRT",
    "FIX2X",       "FRAC2FIX",     "FIXATAN2",          "SHORTMUL", "FIXMUL",        "LONGHYPOT",
    "FRACMUL",     "SHORTHYPOT",   "LONGSQRT",          "FIXRATIO", "FIXSQRT",       "LONG2FIX",
    "FIX2FRAC",    "FRACSIN",      "FRACCOS",           "X2FRAC",   "FIX2LONG",      "FIXROUND",
    "FIXDIV",      "FRACDIV",      "NUM2COMP",          "LONGMUL",  "FRAC2X",        "X2LONG",
    "LONG2X",      "X2FIX",        "___EXPORTEDSTUB"};

// Fixes the module path for the tests below. The leading :: is needed: this function hides the
// global one of the same name, and the call with two arguments would not compile without it.
void* ModuleSymbol(const std::string& symbol) {
  return ::ModuleSymbol(SHARD_MODULE_PATH, symbol);
}

// Counts the live memory blocks before each test and demands the same number after it, so a test
// has to free each module handle it obtained. Clearing the record of kernel calls first means that
// the start-up checks see only calls made during the current test.
class ModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::ClearKernelCalls();
    live_ = win16::LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(win16::LiveBlocks(), live_); }
  std::size_t live_ = 0;
};

// Each line of nm output is read as address, type and name, and a line with fewer fields is
// skipped. Comparing whole sets catches a missing export as well as a symbol that became visible
// by accident, so a helper added to the module must stay hidden. The list given to the build is
// held to the same names.
TEST_F(ModuleFile, DynamicSymbolTableHoldsExactlyTheExportNames) {
  std::set<std::string> exported;
  std::istringstream lines(CommandOutput("nm -D --defined-only " SHARD_MODULE_PATH));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) exported.insert(name);
  }
  std::set<std::string> expected(std::begin(kExports), std::end(kExports));
  EXPECT_EQ(exported, expected);

  std::set<std::string> fromDef;  // the list the build took from shardaqx.def
  std::istringstream list(SHARD_EXPORT_LIST);
  for (std::string name; std::getline(list, name, ',');) fromDef.insert(name);
  EXPECT_EQ(fromDef, expected);
}

TEST_F(ModuleFile, LoadSetsTheInstanceAndSkipsTheHeapSetUp) {
  HINSTANCE inst = LoadLibrary(SHARD_MODULE_PATH);
  // Values below 32 are error codes, not handles.
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  // This variable is not among the exports, so it is looked up as a symbol instead of through
  // GetProcAddress. The pointer leads into the loaded module and must be read before FreeLibrary.
  auto* instance = static_cast<const HINSTANCE*>(ModuleSymbol("hDllInstance"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(*instance, inst);
  EXPECT_TRUE(win16::LocalInitCalls().empty());  // heap size 0
  EXPECT_TRUE(win16::UnlockSegmentCalls().empty());
  FreeLibrary(inst);
}

TEST_F(ModuleFile, NameDescriptionHeapAndNameTables) {
  HINSTANCE inst = LoadLibrary(SHARD_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  auto info = win16::DescribeModule(inst);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "SHARDAQX");
  EXPECT_EQ(info->description, "Shardalize Pixelvane filter");
  EXPECT_EQ(info->exeType, "WINDOWS 3.10");
  EXPECT_EQ(info->code, "MOVEABLE PRELOAD NONDISCARDABLE");
  EXPECT_EQ(info->data, "MOVEABLE PRELOAD SINGLE SHAREABLE");
  EXPECT_EQ(info->heapSize, 0);
  // The resident table opens with the module name at ordinal 0 and goes on with ordinals 4 to 33
  // in rising order. The array counts from zero, so ordinal 4 is kExports[3], "WEP".
  std::vector<win16::NameEntry> resident{{"SHARDAQX", 0}};
  for (WORD ordinal = 4; ordinal <= 33; ++ordinal)
    resident.push_back({kExports[ordinal - 1], ordinal});
  EXPECT_EQ(info->residentNames, resident);
  // The non-resident table opens with the description at ordinal 0, and its three exports follow
  // in falling order. The vectors are compared element by element, so the order counts.
  EXPECT_EQ(info->nonResidentNames,
            (std::vector<win16::NameEntry>{{"Shardalize Pixelvane filter", 0},
                                           {"SHARDALIZEDLGPROC", 3},
                                           {"ABOUTDLGPROC", 2},
                                           {"ENTRYPOINT1", 1}}));
  FreeLibrary(inst);
}

TEST_F(ModuleFile, EveryExportIsTheSameRoutineByNameAndByOrdinal) {
  HINSTANCE inst = LoadLibrary(SHARD_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  // Collects the addresses to show that no two exports share one. Routines with equal code merged
  // into one by the linker would make the count fall below 33.
  std::set<NATIVEPROC> distinct;
  for (WORD ordinal = 1; ordinal <= 33; ++ordinal) {
    NATIVEPROC byName = GetProcAddress(inst, kExports[ordinal - 1]);
    EXPECT_NE(byName, nullptr) << kExports[ordinal - 1];
    EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(ordinal)), byName) << ordinal;
    distinct.insert(byName);
  }
  EXPECT_EQ(distinct.size(), 33u);
  // The lookup must also fail properly: one past the last ordinal, and two routines of the shell
  // that are not exported.
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(34)), nullptr);
  EXPECT_EQ(GetProcAddress(inst, "LibEntry"), nullptr);
  EXPECT_EQ(GetProcAddress(inst, "Dispatch"), nullptr);

  // GetProcAddress gives an untyped routine, so each call needs a cast to the exact signature.
  // Ordinal 4 is WEP, which answers 1.
  EXPECT_EQ(reinterpret_cast<int16_t (*)()>(GetProcAddress(inst, "___EXPORTEDSTUB"))(), 0);
  EXPECT_EQ(reinterpret_cast<int16_t (*)(int16_t)>(GetProcAddress(inst, MAKEINTRESOURCE(4)))(1), 1);
  auto entry = reinterpret_cast<void (*)(int16_t, void*, int32_t*, int16_t*)>(
      GetProcAddress(inst, MAKEINTRESOURCE(1)));
  int32_t data = 7;
  int16_t result = 0;
  // Selector 6 is unknown, so the null record is never read. The call still proves that the
  // exported entry reaches the dispatcher and writes the result back.
  entry(6, nullptr, &data, &result);
  EXPECT_EQ(result, -30100);
  EXPECT_EQ(data, 7);
  FreeLibrary(inst);
}

TEST_F(ModuleFile, AFreshLoadStartsTheRandomSequenceAgain) {
  const int16_t first[12] = {41,    18467, 6334,  26500, 19169, 15724,
                             11478, 29358, 26962, 24464, 5705,  28145};
  HINSTANCE inst = LoadLibrary(SHARD_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  // The routine is not exported, and its C++ name has to be given in mangled form.
  auto random = reinterpret_cast<int16_t (*)()>(ModuleSymbol("_Z6Randomv"));
  ASSERT_NE(random, nullptr);
  for (int16_t expected : first) EXPECT_EQ(random(), expected);
  // The second load returns the same handle and leaves the statics alone: the next draw is the
  // thirteenth and differs from 41, with which a restarted sequence would begin.
  HINSTANCE again = LoadLibrary(SHARD_MODULE_PATH);  // another user: the same statics go on
  EXPECT_EQ(again, inst);
  EXPECT_NE(random(), first[0]);
  // Two loads need two releases. Only the second one unloads the module and lets its statics start
  // afresh.
  FreeLibrary(again);
  FreeLibrary(inst);

  inst = LoadLibrary(SHARD_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  // The earlier pointer led into the unloaded copy, so the routine has to be looked up again after
  // each load.
  random = reinterpret_cast<int16_t (*)()>(ModuleSymbol("_Z6Randomv"));
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random(), 41);
  EXPECT_EQ(random(), 18467);
  EXPECT_EQ(random(), 6334);
  FreeLibrary(inst);
}

TEST_F(ModuleFile, ResourcesReadAsDataMatchTheLoadedModules) {
  HINSTANCE data = win16::LoadModuleAsData(SHARD_MODULE_PATH);
  ASSERT_GE(data, 32) << win16::LastLoadError();
  EXPECT_TRUE(win16::LocalInitCalls().empty());
  HINSTANCE inst = LoadLibrary(SHARD_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  // The data view and the running module exist side by side under different handles, and each is
  // released separately at the end.
  EXPECT_NE(inst, data);
  // The same expected bytes are checked through both handles, so reading without running must show
  // exactly what the running module shows.
  for (const expect::Registration& r : expect::Registrations()) {
    EXPECT_EQ(expect::ResourceBytes(data, r.type), r.bytes) << r.type;
    EXPECT_EQ(expect::ResourceBytes(inst, r.type), r.bytes) << r.type;
  }
  auto info = win16::DescribeModule(data);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->runnable);
  EXPECT_EQ(info->name, "SHARDAQX");
  std::set<std::string> found;
  for (const win16::ResourceInfo& res : info->resources) {
    // Type 5 is the standard number for dialogs. The other resources have a type given by name,
    // and each of them must be a record of exactly 64 bytes.
    if (res.typeId == 5) {
      found.insert("dialog " + std::to_string(res.nameId));
      EXPECT_EQ(res.flags, 0x1C30);
    } else {
      found.insert(res.typeName + " " + std::to_string(res.nameId));
      EXPECT_EQ(res.flags, 0x0C30);
      EXPECT_EQ(res.size, 64u);
    }
  }
  // The whole set is compared, so a resource added to the module under a new name or number fails
  // here until it is listed.
  EXPECT_EQ(found,
            (std::set<std::string>{"dialog 16000", "dialog 16001", "PIMI 1", "_QXFM 1", "FLTD 1"}));
  FreeLibrary(inst);
  FreeLibrary(data);
}

}  // namespace
