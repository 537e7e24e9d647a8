// The dialogs as the host meets them: through the module file's entry point, with the
// templates read from the file's resources and the slider class of the module's instance.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/scripted_input.h"
#include "platform/testing.h"
#include "platform/window_manager.h"
#include "shell/records.h"
#include "tests/support/parameter_block.h"

namespace {

using EntryPoint = void (*)(int16_t, void*, int32_t*, int16_t*);

class ModuleDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::ResetDesktop();
    script = std::make_shared<win16::ScriptedInput>();
    win16::SetInputSource(script);
    win16::SetMoveOnUnlock(true);
    inst = LoadLibrary(SHARD_MODULE_PATH);
    ASSERT_GE(inst, 32) << win16::LastLoadError();
    entry = reinterpret_cast<EntryPoint>(GetProcAddress(inst, "ENTRYPOINT1"));
    ASSERT_NE(entry, nullptr);
    host =
        CreateWindow("BUTTON", "host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, inst, nullptr);
    ASSERT_NE(host, 0);
    block = GlobalAlloc(GMEM_MOVEABLE, sizeof(PlatformData));
    FARPTR platform = GlobalLock(block);
    static_cast<PlatformData*>(ResolveFarPtr(platform))->hwnd = host;
    record.platformData = platform;
    about.platform = platform;
  }
  void TearDown() override {
    GlobalUnlock(block);
    GlobalFree(block);
    DestroyWindow(host);
    FreeLibrary(inst);
    win16::SetMoveOnUnlock(false);
  }
  int16_t Call(int16_t selector, void* stuff) {
    int32_t data = 0;
    int16_t result = 0x5555;
    entry(selector, stuff, &data, &result);
    return result;
  }
  int16_t StoredCellSize() const { return CellsizeBehind(record.parameters); }

  std::shared_ptr<win16::ScriptedInput> script;
  HINSTANCE inst = 0;
  EntryPoint entry = nullptr;
  HWND host = 0;
  HGLOBAL block = 0;
  FilterRecord record{};
  AboutRecord about{};
};

TEST_F(ModuleDialogs, TemplatesAreDialogResourcesOfTheFile) {
  auto info = win16::DescribeModule(inst);
  ASSERT_TRUE(info);
  int found = 0;
  for (const auto& r : info->resources)
    if (r.typeId == 5 && (r.nameId == 16000 || r.nameId == 16001)) {
      EXPECT_EQ(r.flags, 0x1C30);
      found++;
    }
  EXPECT_EQ(found, 2);
}

TEST_F(ModuleDialogs, ExportsTheDialogAndSliderProcedures) {
  for (const char* name : {"ABOUTDLGPROC", "SHARDALIZEDLGPROC", "SLIDERWNDPROC"})
    EXPECT_NE(GetProcAddress(inst, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(2)), GetProcAddress(inst, "ABOUTDLGPROC"));
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(3)), GetProcAddress(inst, "SHARDALIZEDLGPROC"));
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(5)), GetProcAddress(inst, "SLIDERWNDPROC"));
}

TEST_F(ModuleDialogs, AboutThenParametersRoundTrip) {
  script->at(10).key(VK_RETURN);  // closes the About box
  EXPECT_EQ(Call(0, &about), 0);
  EXPECT_EQ(win16::WindowCount(), 1u);
  script = std::make_shared<win16::ScriptedInput>();
  win16::SetInputSource(script);
  script->at(10).type("42").key(VK_RETURN);
  EXPECT_EQ(Call(1, &record), 0);
  EXPECT_EQ(StoredCellSize(), 42);
  script = std::make_shared<win16::ScriptedInput>();
  win16::SetInputSource(script);
  script->at(10).key(VK_ESCAPE);
  EXPECT_EQ(Call(1, &record), 1);
  EXPECT_EQ(StoredCellSize(), 42);
  EXPECT_EQ(win16::WindowCount(), 1u);
}

}  // namespace
