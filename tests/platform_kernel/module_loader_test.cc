// The loader and resources, on a small fixture module built like the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win16.h"
#include "tests/platform_kernel/fixture_module.h"

namespace {

// The cast changes only the static type. Nothing checks that Proc matches the exported function,
// so the caller has to name the right one, and calling the result for a missing name calls through
// null.
template <typename Proc>
Proc Get(HINSTANCE inst, LPCSTR name) {
  return reinterpret_cast<Proc>(GetProcAddress(inst, name));
}

// Each test must free what it loads, because TearDown compares the number of live blocks with the
// count taken in SetUp. The recorded kernel calls are cleared first, so a test can compare the
// whole list with what its own loads did.
class ModuleLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::ClearKernelCalls();
    live_ = win16::LiveBlocks();
  }
  void TearDown() override {
    // The answer set with SetLocalInitResult outlives the test that set it, so 1 is put back here.
    // A 0 left in place would make later loads fail.
    win16::SetLocalInitResult(1);
    EXPECT_EQ(win16::LiveBlocks(), live_);  // modules and their resources all released
  }
  std::size_t live_ = 0;
};

TEST_F(ModuleLoader, LibEntryGetsInstanceDataSegmentHeapAndCommandLine) {
  HINSTANCE inst = LoadLibrary(FIXTURE_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  const FixtureState* s = Get<FixtureStateProc>(inst, "FIXTURESTATE")();
  EXPECT_EQ(s->instance, inst);
  EXPECT_EQ(s->heapSize, 512);
  EXPECT_EQ(s->entries, 1);
  EXPECT_NE(s->dataSegment, 0);
  // GlobalHandle gives the handle in the low word and the selector in the high word, so getting
  // the same selector back shows that the data segment is a block of the global heap.
  EXPECT_EQ(HIWORD(GlobalHandle(s->dataSegment)), s->dataSegment);
  EXPECT_STREQ(static_cast<const char*>(ResolveFarPtr(s->commandLine)), "");
  // The whole list is compared, so a second LocalInit call, or one on another segment, fails as
  // well. The 512 is the same heap size that the entry routine was given.
  EXPECT_EQ(win16::LocalInitCalls(), (std::vector<win16::LocalInitCall>{{s->dataSegment, 0, 512}}));
  FreeLibrary(inst);
}

TEST_F(ModuleLoader, ProcsByNameAndOrdinalAreTheExportTablesOnly) {
  HINSTANCE inst = LoadLibrary(FIXTURE_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  NATIVEPROC byName = GetProcAddress(inst, "BUMP");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(GetProcAddress(inst, "bump"), byName);
  // MAKEINTRESOURCE carries a number in the low word of a name pointer, which lets the one
  // parameter take either a name or an ordinal.
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(1)), byName);
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(2)), GetProcAddress(inst, "FIXTURESTATE"));
  EXPECT_NE(GetProcAddress(inst, MAKEINTRESOURCE(2)), byName);
  // Each entry must look up to null, and the reason is printed when one does not. NOTBUILT stands
  // in the resident name table with ordinal 4, so being listed is not enough to be found. BUMPX
  // and BUM catch a comparison that stops at the end of the shorter name.
  struct Missing {
    LPCSTR name;
    const char* why;
  } missing[] = {{"NOTBUILT", "listed but not built"},
                 {MAKEINTRESOURCE(4), "its ordinal"},
                 {MAKEINTRESOURCE(9), "no such ordinal"},
                 {"HIDDEN_BUT_VISIBLE", "defined but not in the export table"},
                 {"LibEntry", "the start-up routine is not exported"},
                 {"BUMPX", "a longer name"},
                 {"BUM", "a shorter name"}};
  for (const Missing& m : missing) EXPECT_EQ(GetProcAddress(inst, m.name), nullptr) << m.why;
  EXPECT_EQ(GetProcAddress(0x1234, "BUMP"), nullptr);
  FreeLibrary(inst);
}

// The hook is a plain function pointer that can capture nothing, so it counts in globals. They
// belong to the test program and can still be read once the module is unloaded.
int wepCalls = 0;
// Starts at a value the test does not expect, so the 0 it checks for can only come from a call.
int16_t wepReason = -1;
void CountWep(int16_t reason) {
  ++wepCalls;
  wepReason = reason;
}

// BUMP returns a running count kept by the module, which shows whether two handles share one copy:
// 1 through the first handle, 2 through the second, and 1 again after a real unload and a new
// load.
TEST_F(ModuleLoader, SecondLoadSharesTheModuleAndLastFreeRunsWepAndUnloads) {
  wepCalls = 0;
  HINSTANCE first = LoadLibrary(FIXTURE_MODULE_PATH);
  ASSERT_GE(first, 32) << win16::LastLoadError();
  Get<SetWepHookProc>(first, "SETWEPHOOK")(CountWep);
  EXPECT_EQ(Get<BumpProc>(first, "BUMP")(), 1);
  HINSTANCE second = LoadLibrary(FIXTURE_MODULE_PATH);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Get<FixtureStateProc>(second, "FIXTURESTATE")()->entries, 1);  // not started again
  EXPECT_EQ(Get<BumpProc>(second, "BUMP")(), 2);                           // one data segment

  // Two loads need two frees. This one leaves a use outstanding, so WEP must not run yet and the
  // exports must still be found.
  FreeLibrary(second);
  EXPECT_EQ(wepCalls, 0);
  ASSERT_NE(GetProcAddress(first, "BUMP"), nullptr);
  FreeLibrary(first);
  EXPECT_EQ(wepCalls, 1);
  EXPECT_EQ(wepReason, 0);
  EXPECT_FALSE(win16::DescribeModule(first).has_value());
  EXPECT_EQ(GetProcAddress(first, "BUMP"), nullptr);
  FreeLibrary(first);  // already gone: nothing happens

  HINSTANCE fresh = LoadLibrary(FIXTURE_MODULE_PATH);
  ASSERT_GE(fresh, 32) << win16::LastLoadError();
  EXPECT_EQ(Get<BumpProc>(fresh, "BUMP")(), 1);  // statics start again: the library was unmapped
  EXPECT_EQ(Get<FixtureStateProc>(fresh, "FIXTURESTATE")()->entries, 1);
  FreeLibrary(fresh);
}

TEST_F(ModuleLoader, RefusedStartUpAndBadFilesFailTheLoad) {
  // A LocalInit that answers 0 makes the start-up fail, and the load with it. Results below 32 are
  // error codes, and handles begin at 32.
  win16::SetLocalInitResult(0);
  EXPECT_LT(LoadLibrary(FIXTURE_MODULE_PATH), 32);
  EXPECT_NE(win16::LastLoadError(), "");
  win16::SetLocalInitResult(1);

  // Code 2 means that the file was not found and 11 that it is not a valid module. A null path is
  // answered like a missing file.
  struct Case {
    const char* path;
    HINSTANCE code;
  } cases[] = {{"/nonexistent/module.so", 2},
               {FIXTURE_DEF_PATH, 11},   // not an ELF file
               {"/proc/self/exe", 11}};  // an ELF file without a module definition
  for (const Case& c : cases) EXPECT_EQ(LoadLibrary(c.path), c.code) << c.path;
  EXPECT_EQ(LoadLibrary(nullptr), 2);

  HINSTANCE ok = LoadLibrary(FIXTURE_MODULE_PATH);  // a failed load leaves nothing behind
  ASSERT_GE(ok, 32) << win16::LastLoadError();
  EXPECT_EQ(Get<BumpProc>(ok, "BUMP")(), 1);
  FreeLibrary(ok);
}

TEST_F(ModuleLoader, DescribesNameDescriptionHeapAndNameTables) {
  HINSTANCE inst = LoadLibrary(FIXTURE_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  auto info = win16::DescribeModule(inst);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "FIXTURE");
  EXPECT_EQ(info->description, "Loader test fixture");
  EXPECT_EQ(info->heapSize, 512);
  EXPECT_TRUE(info->runnable);
  using Names = std::vector<win16::NameEntry>;
  // The first entry of each table has ordinal 0 and is no export: it holds the module name here
  // and the description in the non-resident table. The exports 1 to 5 are divided between the two.
  EXPECT_EQ(info->residentNames, (Names{{"FIXTURE", 0}, {"BUMP", 1}, {"WEP", 3}, {"NOTBUILT", 4}}));
  EXPECT_EQ(info->nonResidentNames,
            (Names{{"Loader test fixture", 0}, {"FIXTURESTATE", 2}, {"SETWEPHOOK", 5}}));
  ASSERT_EQ(info->resources.size(), 2u);  // in the section's order, which the linker picks
  // A typeId of 0 marks a type given by text. The fixture has one resource of that kind and one
  // with a numbered type, so looking at the first entry settles which is which.
  const bool textFirst = info->resources[0].typeId == 0;
  const win16::ResourceInfo& text = info->resources[textFirst ? 0 : 1];
  const win16::ResourceInfo& dialog = info->resources[textFirst ? 1 : 0];
  EXPECT_EQ(text.typeName, "TEXT");
  EXPECT_EQ(text.name, "Greeting");
  EXPECT_EQ(text.flags, 0x0C30);
  EXPECT_EQ(text.size, 3u);
  EXPECT_EQ(dialog.typeId, 5);
  EXPECT_EQ(dialog.nameId, 16000);
  EXPECT_EQ(dialog.typeName, "");
  EXPECT_EQ(dialog.flags, 0x1C30);
  EXPECT_EQ(dialog.size, 5u);
  FreeLibrary(inst);
}

TEST_F(ModuleLoader, FindsResourcesByTextIdAndNumberSign) {
  HINSTANCE inst = win16::LoadModuleAsData(FIXTURE_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  HRSRC text = FindResource(inst, "greeting", "Text");
  HRSRC dialog = FindResource(inst, MAKEINTRESOURCE(16000), RT_DIALOG);
  ASSERT_NE(text, 0);
  ASSERT_NE(dialog, 0);
  EXPECT_NE(text, dialog);
  EXPECT_EQ(FindResource(inst, "GREETING", "TEXT"), text);
  // A number sign followed by digits is the text form of an id, so these strings mean the same as
  // 16000 and RT_DIALOG, which is 5.
  EXPECT_EQ(FindResource(inst, "#16000", "#5"), dialog);
  // Near misses: a right name under the wrong type, a neighbouring id, a shorter and a longer
  // name, and digits with a letter after them.
  struct Miss {
    LPCSTR name, type;
  } misses[] = {{"greeting", RT_DIALOG},     {MAKEINTRESOURCE(16001), RT_DIALOG},
                {"#16000", "TEXT"},          {"greet", "TEXT"},
                {"greetings", "TEXT"},       {"#16000x", RT_DIALOG},
                {MAKEINTRESOURCE(0), "TEXT"}};
  for (const Miss& m : misses) EXPECT_EQ(FindResource(inst, m.name, m.type), 0);
  EXPECT_EQ(FindResource(0x1234, "greeting", "TEXT"), 0);
  EXPECT_EQ(SizeofResource(inst, text), 3u);
  EXPECT_EQ(SizeofResource(inst, dialog), 5u);
  EXPECT_EQ(SizeofResource(0x1234, text), 0u);
  FreeLibrary(inst);
}

TEST_F(ModuleLoader, LoadedResourcesAreSharedCountedAndFreed) {
  HINSTANCE inst = win16::LoadModuleAsData(FIXTURE_MODULE_PATH);
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  EXPECT_EQ(GetProcAddress(inst, "BUMP"), nullptr);  // data only: no code
  EXPECT_TRUE(win16::LocalInitCalls().empty());      // and no start-up
  HRSRC res = FindResource(inst, MAKEINTRESOURCE(16000), RT_DIALOG);
  // Taken after the module is loaded, so that only the resource's own block makes a difference.
  const std::size_t before = win16::LiveBlocks();
  HGLOBAL h = LoadResource(inst, res);
  ASSERT_NE(h, 0);
  // The second load returns the same handle and adds a use. Two frees are then needed: the first
  // leaves the block in place, the second releases it, and a third answers nonzero because nothing
  // is left to free.
  EXPECT_EQ(LoadResource(inst, res), h);
  const BYTE* bytes = static_cast<const BYTE*>(ResolveFarPtr(LockResource(h)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 5), (std::vector<BYTE>{1, 2, 3, 4, 5}));
  GlobalUnlock(h);
  EXPECT_EQ(FreeResource(h), 0);
  EXPECT_EQ(win16::LiveBlocks(), before + 1);  // still loaded once
  EXPECT_EQ(FreeResource(h), 0);
  EXPECT_EQ(win16::LiveBlocks(), before);
  EXPECT_NE(FreeResource(h), 0);
  EXPECT_EQ(LoadResource(inst, 0x7777), 0);

  LoadResource(inst, FindResource(inst, "greeting", "TEXT"));  // left loaded: freed with the module
  FreeLibrary(inst);
}

TEST_F(ModuleLoader, NoMemoryForTheDataSegmentFailsTheLoad) {
  win16::FailNthAllocation(1);
  EXPECT_EQ(win16::LoadModuleAsData(FIXTURE_MODULE_PATH), 8);
  // The failure is set anew for the second load, so that loading as data and loading with code
  // each meet it. Code 8 means out of memory.
  win16::FailNthAllocation(1);
  EXPECT_EQ(LoadLibrary(FIXTURE_MODULE_PATH), 8);
  win16::FailNthAllocation(0);
}

}  // namespace

// A module linked into the program: what the web build loads in place of a file.
namespace linked {
int starts = 0, weps = 0;
HINSTANCE startedAs = 0;
int16_t startAnswer = 1;
// Notes the instance it was started with, so the test can compare it with the handle the load
// returns. An answer of 0 refuses the load.
int16_t Start(HINSTANCE inst, WORD, WORD, FARPTR) {
  ++starts;
  startedAs = inst;
  return startAnswer;
}
extern "C" int16_t LinkedWep(int16_t) {
  ++weps;
  return 1;
}
extern "C" int16_t LinkedWork() {
  return 7;
}
// Knows names only, in capitals. The ordinals come from the definition text, so asking for ordinal
// 2 leads through WORK to LinkedWork and the answer 7. The test also finds "work", although strcmp
// minds the case, so the loader has to ask with the listed spelling.
NATIVEPROC Lookup(const char* name) {
  if (std::strcmp(name, "WEP") == 0) return reinterpret_cast<NATIVEPROC>(&LinkedWep);
  if (std::strcmp(name, "WORK") == 0) return reinterpret_cast<NATIVEPROC>(&LinkedWork);
  return nullptr;
}
win16::LinkedModule Module() {
  win16::LinkedModule m;
  m.name = "LINKED";
  m.definition = "LIBRARY LINKED\nDESCRIPTION 'linked in'\nEXPORTS\n    WORK @2\n    WEP @1\n";
  // One resource record: type 5, name 7, four bytes of data.
  const uint32_t header[] = {0x43525352, 56, 0, 0};
  // The 56 bytes are a record whose data begins at offset 52 and takes the last 4. The ids go in
  // after the header because they overwrite its last two words, at offsets 8 to 15; the size
  // follows at 16.
  m.resources.resize(56);
  std::memcpy(m.resources.data(), header, sizeof header);
  const WORD ids[] = {0x0C30, 5, 7, 0};
  std::memcpy(m.resources.data() + 8, ids, sizeof ids);
  const uint32_t size = 4;
  std::memcpy(m.resources.data() + 16, &size, sizeof size);
  // Four bytes take in the terminating zero, so the test can read the loaded resource as a C
  // string.
  std::memcpy(m.resources.data() + 52, "abc", 4);
  m.libEntry = &Start;
  m.lookup = &Lookup;
  return m;
}
}  // namespace linked

TEST_F(ModuleLoader, LinkedModuleStartsFindsExportsAndResourcesAndRunsWep) {
  linked::starts = linked::weps = 0;
  HINSTANCE inst = win16::LoadLinkedModule(linked::Module());
  ASSERT_GE(inst, 32) << win16::LastLoadError();
  EXPECT_EQ(linked::starts, 1);
  EXPECT_EQ(linked::startedAs, inst);
  using Work = int16_t (*)();
  ASSERT_NE(Get<Work>(inst, "work"), nullptr);
  EXPECT_EQ(Get<Work>(inst, MAKEINTRESOURCE(2))(), 7);
  EXPECT_EQ(GetProcAddress(inst, "NOTLISTED"), nullptr);
  HRSRC res = FindResource(inst, MAKEINTRESOURCE(7), MAKEINTRESOURCE(5));
  ASSERT_NE(res, 0);
  EXPECT_EQ(SizeofResource(inst, res), 4u);
  HGLOBAL loaded = LoadResource(inst, res);
  EXPECT_STREQ(static_cast<const char*>(ResolveFarPtr(LockResource(loaded))), "abc");
  GlobalUnlock(loaded);
  FreeResource(loaded);
  auto info = win16::DescribeModule(inst);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->runnable);
  EXPECT_EQ(info->description, "linked in");
  FreeLibrary(inst);
  EXPECT_EQ(linked::weps, 1);
  EXPECT_FALSE(win16::DescribeModule(inst));
}

TEST_F(ModuleLoader, LinkedModuleThatRefusesOrHasNoDefinitionIsNotLoaded) {
  linked::startAnswer = 0;
  EXPECT_LT(win16::LoadLinkedModule(linked::Module()), 32);
  EXPECT_NE(win16::LastLoadError().find("refused"), std::string::npos);
  // Accepting again before the second load means that only the definition can be the cause of its
  // failure.
  linked::startAnswer = 1;
  win16::LinkedModule bare = linked::Module();
  bare.definition = "";
  EXPECT_LT(win16::LoadLinkedModule(bare), 32);
}
