// Faults inside the module's calls: every allocation of a run made to fail (the three seed
// tables, the parameter block of the parameters selector, every block the cell-size dialog
// takes while it opens), and the abort answered at every abort test of a run. Each must end
// with the right result, leave no block or window behind, and leave the module able to do the
// next run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/window_manager.h"
#include "tests/support/parameter_block.h"
#include "tests/torture/guarded_host.h"

namespace torture {
namespace {

Image Gradient(int w, int h, int planes) {
  Image img(w, h, planes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int p = 0; p < planes; ++p)
        img.at(x, y, p) = static_cast<uint8_t>((x * 7 + y * 3 + p * 40) % kUnwritten);
  return img;
}

// True when an allocation injected earlier has not fired yet (it fires now, on a probe block).
bool InjectionStillPending() {
  HGLOBAL probe = GlobalAlloc(GMEM_MOVEABLE, 16);
  if (probe == 0) return true;
  GlobalFree(probe);
  return false;
}

std::string WholeRunProblems(GuardedHost& host) {
  std::string why;
  const int16_t result = host.Run();
  if (result != noErr) why += "result " + std::to_string(result) + "; ";
  for (const std::string& f : host.faults) why += f + "; ";
  for (int y = host.record.filterRect.top; y < host.record.filterRect.bottom; ++y)
    for (int x = host.record.filterRect.left; x < host.record.filterRect.right; ++x)
      if (host.output.at(x, y) == kUnwritten) return why + "pixels left unwritten";
  return why;
}

class EngineFaults : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetGuardedAllocations(true); }
  void TearDown() override {
    win16::FailNthAllocation(0);
    win16::FailNthLock(0);
    win16::SetGuardedAllocations(false);
  }
  const Image source = Gradient(70, 50, 3);
  const ShortRect area{4, 5, 45, 66};
};

TEST_F(EngineFaults, EachTableThatCannotBeHadFailsTheStartAndLeavesNothingBehind) {
  for (bool lock : {false, true}) {
    int tables = 0;
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE((lock ? "lock " : "allocation ") + std::to_string(n));
      GuardedHost host(source, area, 10, n);
      const size_t before = win16::LiveBlocks();
      ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
      lock ? win16::FailNthLock(n) : win16::FailNthAllocation(n);
      const int16_t result = host.Call(filterSelectorStart);
      win16::FailNthLock(0);
      win16::FailNthAllocation(0);
      if (result == noErr) {
        EXPECT_EQ(win16::LiveBlocks(), before + 3);
        EXPECT_EQ(host.Call(filterSelectorFinish), noErr);
        break;
      }
      ++tables;
      EXPECT_EQ(result, memFullErr);
      EXPECT_EQ(win16::LiveBlocks(), before);
      EXPECT_EQ(x_table, 0u);
      EXPECT_EQ(y_table, 0u);
      EXPECT_EQ(gray_tab, 0u);
      // The first requests stay as written before the failure.
      EXPECT_TRUE(Same(host.record.inRect, ShortRect{4, 5, 14, 66})) << Show(host.record.inRect);
      EXPECT_TRUE(Same(host.record.outRect, ShortRect{4, 5, 5, 66})) << Show(host.record.outRect);
      EXPECT_EQ(host.Call(filterSelectorFinish), noErr);  // nothing is released twice
      EXPECT_EQ(win16::LiveBlocks(), before);

      {
        GuardedHost next(source, area, 10, n + 100);
        EXPECT_EQ(WholeRunProblems(next), "");
      }
      EXPECT_EQ(win16::LiveBlocks(), before);
    }
    EXPECT_EQ(tables, 3) << "the start allocates exactly the three seed tables";
  }
}

// Runs the area with the abort answered at the n-th test; false once a run has fewer tests.
struct AbortOutcome {
  bool fired = false;
  std::string problems;
};

AbortOutcome AbortRunAt(const Image& source, ShortRect area, int16_t cellsize, int n) {
  AbortOutcome outcome;
  GuardedHost host(source, area, cellsize, static_cast<uint32_t>(n));
  const size_t before = win16::LiveBlocks();
  host.AbortAt(n);
  auto problem = [&](const std::string& what) { outcome.problems += what + "; "; };
  if (host.Call(filterSelectorPrepare) != noErr || host.Call(filterSelectorStart) != noErr)
    problem("the run did not start");
  while (outcome.problems.empty() && !(Empty(host.record.inRect) && Empty(host.record.outRect))) {
    const ShortRect in = host.record.inRect, out = host.record.outRect;
    const int16_t phase = filled, band = ybin;
    const int tests = host.abortTests;
    const int16_t result = host.Call(filterSelectorContinue);
    if (host.abortTests >= n && tests < n) {
      outcome.fired = true;
      if (result != userCanceledErr) problem("result " + std::to_string(result) + " on abort");
      if (host.abortTests != n) problem("the abort test was consulted again after it said stop");
      if (!Same(in, host.record.inRect) || !Same(out, host.record.outRect))
        problem("the aborted call changed the requests to " + Show(host.record.inRect) + " " +
                Show(host.record.outRect));
      if (filled != phase || ybin != band) problem("the aborted call changed the phase");
      break;
    }
    if (result != noErr) problem("result " + std::to_string(result) + " without an abort");
  }
  if (host.Call(filterSelectorFinish) != noErr) problem("finish failed");
  for (const std::string& f : host.faults) problem(f);
  if (win16::LiveBlocks() != before) problem("blocks left behind after the finish");
  return outcome;
}

TEST_F(EngineFaults, AnAbortAtEveryTestEndsTheCallWithOneAndTheNextRunSucceeds) {
  // Several bands with redraws, two tile columns and rows, a last band shorter than a cell.
  const Image img = Gradient(140, 80, 2);
  const ShortRect abortArea{2, 1, 71, 131};
  int aborted = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("abort at test " + std::to_string(n));
    const AbortOutcome outcome = AbortRunAt(img, abortArea, 30, n);
    EXPECT_EQ(outcome.problems, "");
    if (!outcome.fired) break;
    ++aborted;
    if (n % 25 == 1) {  // the module goes on after an aborted run
      GuardedHost next(img, abortArea, 30, static_cast<uint32_t>(n));
      EXPECT_EQ(WholeRunProblems(next), "");
    }
    ASSERT_LT(n, 5000) << "the run never ran out of abort tests";
  }
  // 3 bands with at least one second-seed draw in each of their 5 bins, 69 rows in each of the
  // two tile columns.
  EXPECT_GE(aborted, 3 + 3 * 5 + 2 * 69);
}

// ---- the parameters selector --------------------------------------------------------------

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class ParameterFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::ResetDesktop();
    script = std::make_shared<win16::ScriptedInput>();
    win16::SetInputSource(script);
    hDllInstance = win16::LoadProgramAsData();
    ASSERT_GE(hDllInstance, 32);
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = hDllInstance;
    wc.lpszClassName = "FaultHost";
    ASSERT_NE(RegisterClass(&wc), 0);
    host = CreateWindow("FaultHost", "Pixelvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 500,
                        360, 0, 0, hDllInstance, nullptr);
    ASSERT_NE(host, 0);
    platformBlock = GlobalAlloc(GMEM_MOVEABLE, sizeof(PlatformData));
    FARPTR platform = GlobalLock(platformBlock);
    static_cast<PlatformData*>(ResolveFarPtr(platform))->hwnd = host;
    record.platformData = platform;
  }
  void TearDown() override {
    win16::FailNthAllocation(0);
    win16::FailNthLock(0);
    if (paramsBlock) GlobalFree(paramsBlock);
    GlobalUnlock(platformBlock);
    GlobalFree(platformBlock);
    DestroyWindow(host);
    UnregisterClass("FaultHost", hDllInstance);
    FreeLibrary(hDllInstance);
  }
  // A fresh script that presses Enter once the dialog waits for input, then Escape in case the
  // field could not take its text and refused the OK.
  void ScriptOk() {
    script = std::make_shared<win16::ScriptedInput>();
    script->at(5).key(VK_RETURN).at(50).key(VK_ESCAPE);
    win16::SetInputSource(script);
  }
  int16_t Call(int16_t selector) {
    int32_t data = 0;
    int16_t result = 0x5555;
    ENTRYPOINT1(selector, &record, &data, &result);
    return result;
  }
  int16_t StoredCellSize() const { return CellsizeBehind(record.parameters); }
  void GiveParameters(int16_t cellsize) {
    paramsBlock = GlobalAlloc(GMEM_MOVEABLE, kParamBlockSize);
    record.parameters = FillParameterBlock(GlobalLock(paramsBlock), cellsize);
  }

  std::shared_ptr<win16::ScriptedInput> script;
  HWND host = 0;
  HGLOBAL platformBlock = 0, paramsBlock = 0;
  FilterRecord record{};
};

TEST_F(ParameterFaults, NoMemoryForTheParameterBlockIsMinus108AndShowsNothing) {
  for (bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "lock" : "allocation");
    ScriptOk();
    record.parameters = 0;
    const size_t blocks = win16::LiveBlocks(), windows = win16::WindowCount();
    lock ? win16::FailNthLock(1) : win16::FailNthAllocation(1);
    EXPECT_EQ(Call(filterSelectorParameters), memFullErr);
    win16::FailNthAllocation(0);
    win16::FailNthLock(0);
    EXPECT_EQ(FARPTR{record.parameters}, 0u);  // a copy: the record is packed
    EXPECT_EQ(win16::LiveBlocks(), blocks);
    EXPECT_EQ(win16::WindowCount(), windows);
    EXPECT_EQ(script->pending_events(), 4u) << "no dialog took the keys";
  }
  // With memory the same call makes the block and the dialog takes the Enter.
  const size_t blocks = win16::LiveBlocks();
  EXPECT_EQ(Call(filterSelectorParameters), noErr);
  ASSERT_NE(FARPTR{record.parameters}, 0u);
  EXPECT_EQ(StoredCellSize(), 10);
  EXPECT_EQ(win16::LiveBlocks(), blocks + 1);  // the block now belongs to the host
  paramsBlock = static_cast<HGLOBAL>(LOWORD(GlobalHandle(SELECTOROF(record.parameters))));
}

TEST_F(ParameterFaults, EveryBlockTheDialogTakesCanFailWithoutALeakOrACrash) {
  GiveParameters(57);
  const size_t windows = win16::WindowCount();
  int injected = 0, refused = 0;
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ScriptOk();
    const size_t blocks = win16::LiveBlocks();
    const unsigned exhausted = win16::InputExhaustedCount();
    win16::FailNthAllocation(n);
    const int16_t result = Call(filterSelectorParameters);
    const bool pending = InjectionStillPending();
    win16::FailNthAllocation(0);
    if (pending) break;
    ++injected;
    // Either the dialog could not be made (cancelled) or it ran and took the Enter.
    EXPECT_TRUE(result == userCanceledErr || result == noErr) << result;
    if (result == userCanceledErr) ++refused;
    EXPECT_EQ(win16::InputExhaustedCount(), exhausted) << "the dialog ended without OK or Cancel";
    EXPECT_EQ(StoredCellSize(), 57);
    EXPECT_EQ(win16::LiveBlocks(), blocks);
    EXPECT_EQ(win16::WindowCount(), windows);
    ASSERT_LT(n, 10000u);
  }
  EXPECT_GE(injected, 1) << "the dialog takes at least the slider's record";
  EXPECT_GE(refused, 1) << "a dialog without its slider's record cannot open";
  // And afterwards the dialog works as before.
  ScriptOk();
  EXPECT_EQ(Call(filterSelectorParameters), noErr);
  EXPECT_EQ(StoredCellSize(), 57);
  EXPECT_EQ(win16::WindowCount(), windows);
}

}  // namespace
}  // namespace torture
