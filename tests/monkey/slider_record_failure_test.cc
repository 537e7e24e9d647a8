// The cell-size dialog when its slider's record cannot be allocated: the slider refuses to be
// created, so the dialog cannot open; the parameters selector counts that as cancelled, leaves
// nothing behind and works again at the next call.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cell_dialog_host.h"
#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/window_manager.h"
#include "slider/slider.h"

namespace {

// The answers the slider's window procedure gave to WM_CREATE.
std::vector<LRESULT> createAnswers;

LRESULT RecordingSliderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = SliderWndProc(hwnd, msg, wParam, lParam);
  if (msg == WM_CREATE) createAnswers.push_back(r);
  return r;
}

class SliderRecordFailure : public CellDialogHost {
 protected:
  // A fresh script: Enter once a dialog waits for input, then Escape should the Enter not end it.
  std::shared_ptr<win16::ScriptedInput> ScriptEnter() {
    auto script = std::make_shared<win16::ScriptedInput>();
    script->at(5).key(VK_RETURN).at(50).key(VK_ESCAPE);
    win16::SetInputSource(script);
    return script;
  }

  // The allocation of the parameters selector that, made to fail, makes the slider's WM_CREATE
  // answer -1. The slider class is registered beforehand with a procedure that records the
  // answers; the module's own registration then fails and its unregistration removes this one.
  std::optional<unsigned> FindSliderRecordAllocation(bool withBlock) {
    std::optional<unsigned> found;
    for (unsigned n = 1; n < 200; ++n) {
      if (withBlock) GiveParameters(57);
      WNDCLASS wc{};
      wc.lpfnWndProc = RecordingSliderProc;
      wc.hInstance = hDllInstance;
      wc.hCursor = LoadCursor(0, IDC_ARROW);
      wc.hbrBackground = COLOR_WINDOW + 1;
      wc.lpszClassName = "Slider";
      EXPECT_NE(RegisterClass(&wc), 0);
      ScriptEnter();
      createAnswers.clear();
      win16::FailNthAllocation(n);
      CallParameters();
      HGLOBAL probe = GlobalAlloc(GMEM_MOVEABLE, 16);  // fails if the injection is still due
      win16::FailNthAllocation(0);
      UnregisterClass("Slider", hDllInstance);
      if (record().parameters) DropParameters();
      if (!probe) break;  // the call made fewer than n allocations
      GlobalFree(probe);
      if (createAnswers.size() == 1 && createAnswers[0] == -1) {
        EXPECT_FALSE(found) << "two allocations each refuse the slider";
        found = n;
      }
    }
    return found;
  }
};

TEST_F(SliderRecordFailure, TheDialogCannotOpenIsCancelledLeavesNothingAndWorksAfterwards) {
  // The block the host gave, or none so that the selector makes one first.
  for (bool withBlock : {true, false}) {
    SCOPED_TRACE(withBlock ? "with a parameter block" : "without a parameter block");
    const std::optional<unsigned> n = FindSliderRecordAllocation(withBlock);
    ASSERT_TRUE(n) << "no allocation made the slider's creation fail";
    std::printf("the slider's record is allocation %u of the call\n", *n);

    const Alive before = AliveNow();
    if (withBlock) GiveParameters(57);
    const FARPTR givenBlock = record().parameters;
    auto script = ScriptEnter();
    const unsigned exhausted = win16::InputExhaustedCount();
    win16::FailNthAllocation(*n);
    EXPECT_EQ(CallParameters(), userCanceledErr);
    win16::FailNthAllocation(0);
    EXPECT_EQ(script->pending_events(), 4u) << "a dialog took the keys";
    EXPECT_EQ(win16::InputExhaustedCount(), exhausted);
    ASSERT_NE(+record().parameters, 0u);
    if (withBlock) {
      EXPECT_EQ(+record().parameters, givenBlock);
      EXPECT_EQ(StoredCellSize(), 57);
    } else {
      EXPECT_EQ(StoredCellSize(), 10);  // the block made in this call stays with the host
      EXPECT_EQ(GlobalSize(LOWORD(GlobalHandle(SELECTOROF(record().parameters)))), 6u);
    }
    EXPECT_EQ(UnRegisterSlider(hDllInstance), 0) << "the slider class outlived the call";
    const FARPTR block = record().parameters;
    const int16_t cellsize = StoredCellSize();

    // The next call opens the dialog, which takes the Enter.
    script = ScriptEnter();
    EXPECT_EQ(CallParameters(), noErr);
    EXPECT_EQ(script->pending_events(), 3u) << "the dialog took more than the Enter";
    EXPECT_EQ(+record().parameters, block);
    EXPECT_EQ(StoredCellSize(), cellsize);
    DropParameters();
    EXPECT_EQ(AliveNow(), before);
  }
}

// The same allocation fails DialogBox itself with -1, with the class registered as the
// selector registers it; the selector allocates nothing before it when the host gave a block.
TEST_F(SliderRecordFailure, DialogBoxAnswersMinusOne) {
  const std::optional<unsigned> n = FindSliderRecordAllocation(true);
  ASSERT_TRUE(n);
  GiveParameters(57);
  const Alive before = AliveNow();
  ASSERT_NE(RegisterSlider(hDllInstance), 0);
  win16::FailNthAllocation(*n);
  EXPECT_EQ(DialogBox(hDllInstance, MAKEINTRESOURCE(SHARDALIZEDLG), host, ShardalizeDlgProc), -1);
  win16::FailNthAllocation(0);
  EXPECT_NE(UnRegisterSlider(hDllInstance), 0);
  EXPECT_EQ(AliveNow(), before);
}

}  // namespace
