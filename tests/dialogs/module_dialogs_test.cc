// The dialogs as a host meets them: through the module file's entry point, driven by the hosts'
// driver, with the templates read from the file's resources and the slider class of the
// module's instance.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/driver/filter_session.h"
#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/window_manager.h"
#include "shell/records.h"

namespace {

// The module file loaded as a host loads it, its selectors called through the hosts' driver.
class ModuleDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::ResetDesktop();
    script = std::make_shared<win16::ScriptedInput>();
    win16::SetInputSource(script);
    win16::SetMoveOnUnlock(true);
    module = std::make_unique<shardallize::Module>(SHARD_MODULE_PATH);
    inst = module->instance();
    host =
        CreateWindow("BUTTON", "host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, inst, nullptr);
    ASSERT_NE(host, 0);
    session = std::make_unique<shardallize::FilterSession>(*module, kDefCellsize, host);
  }
  // The session was built on the module and the host window, so it goes first; the module goes
  // last because the host was created with its instance. If SetUp stopped at its assertion,
  // session is still null and resetting it does nothing.
  void TearDown() override {
    session.reset();
    DestroyWindow(host);
    module.reset();
    win16::SetMoveOnUnlock(false);
  }
  // The About selector has its own path because the session hands it a different record from the
  // one the filter selectors get.
  int16_t Call(int16_t selector) {
    return selector == filterSelectorAbout ? session->about() : session->call(selector);
  }
  int16_t StoredCellSize() const { return session->cellsize(); }

  std::shared_ptr<win16::ScriptedInput> script;
  std::unique_ptr<shardallize::Module> module;
  std::unique_ptr<shardallize::FilterSession> session;
  HINSTANCE inst = 0;
  HWND host = 0;
};

TEST_F(ModuleDialogs, TemplatesAreDialogResourcesOfTheFile) {
  auto info = win16::DescribeModule(inst);
  ASSERT_TRUE(info);
  int found = 0;
  // Type 5 is the predefined dialog resource type. The count matters as much as the flags: a
  // missing template would merely skip the flag check in the loop.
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
  // The same procedure must be reachable by ordinal and by name, so a changed export number fails
  // here even if the name still resolves.
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(2)), GetProcAddress(inst, "ABOUTDLGPROC"));
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(3)), GetProcAddress(inst, "SHARDALIZEDLGPROC"));
  EXPECT_EQ(GetProcAddress(inst, MAKEINTRESOURCE(5)), GetProcAddress(inst, "SLIDERWNDPROC"));
}

TEST_F(ModuleDialogs, AboutThenParametersRoundTrip) {
  script->at(10).key(VK_RETURN);  // closes the About box
  EXPECT_EQ(Call(filterSelectorAbout), 0);
  // Only the host window may remain, which shows that the dialog and its controls were destroyed.
  EXPECT_EQ(win16::WindowCount(), 1u);
  // A fresh script replaces the used one, so the input for the second dialog is scripted apart
  // from that of the About box.
  script = std::make_shared<win16::ScriptedInput>();
  win16::SetInputSource(script);
  // The typed digits have to replace the text the field opens with; if they were added to it, the
  // stored size would not be 42.
  script->at(10).type("42").key(VK_RETURN);
  EXPECT_EQ(Call(filterSelectorParameters), 0);
  EXPECT_EQ(StoredCellSize(), 42);
  script = std::make_shared<win16::ScriptedInput>();
  win16::SetInputSource(script);
  script->at(10).key(VK_ESCAPE);
  // Cancelling gives the result 1 and must keep the 42 stored by the call before, not bring back
  // the default the session started with.
  EXPECT_EQ(Call(filterSelectorParameters), 1);
  EXPECT_EQ(StoredCellSize(), 42);
  EXPECT_EQ(win16::WindowCount(), 1u);
}

}  // namespace
