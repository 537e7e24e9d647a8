// The host window and the driver's session for the dialog tests.
#include "tests/support/dialog_host.h"

#include "platform/testing.h"
#include "platform/user/window_manager.h"
#include "shell/shell.h"
#include "tests/support/parameter_block.h"

// Gives each dialog test a visible host window and a driver session through which it calls the
// module. The session's own parameter block is set aside and the record's pointer cleared, so a
// test either has that block filled or lets the module make one. Teardown drops the block before
// the session, and the session before the window and the module.
static LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void DialogHost::SetUp() {
  win16::ResetDesktop();
  win16::SetMoveOnUnlock(true);  // a pointer kept to an unlocked slider record goes stale
  hDllInstance = win16::LoadProgramAsData();
  ASSERT_GE(hDllInstance, 32);
  WNDCLASS wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = hDllInstance;
  wc.hbrBackground = COLOR_BTNFACE + 1;
  wc.lpszClassName = "DialogTestHost";
  ASSERT_NE(RegisterClass(&wc), 0);
  host = CreateWindow("DialogTestHost", "Pixelvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 560,
                      400, 0, 0, hDllInstance, nullptr);
  ASSERT_NE(host, 0);
  UpdateWindow(host);
  session = std::make_unique<shardallize::FilterSession>(ENTRYPOINT1, hDllInstance, 10, host);
  // No block until a test gives one: without it the parameters selector makes its own.
  hostBlock = record().parameters;
  record().parameters = 0;
}

void DialogHost::TearDown() {
  // Lifts an allocation fault that a test may have left set.
  win16::FailNthAllocation(0);
  // The session is missing when an assertion stopped SetUp early.
  if (session) {
    if (record().parameters) DropParameters();
    session.reset();
  }
  DestroyWindow(host);
  UnregisterClass("DialogTestHost", hDllInstance);
  win16::SetMoveOnUnlock(false);
  FreeLibrary(hDllInstance);
}

int16_t DialogHost::Call(int16_t selector) {
  return selector == filterSelectorAbout ? session->about() : session->call(selector);
}

void DialogHost::GiveParameters(int16_t cellsize) {
  record().parameters = FillParameterBlock(hostBlock, cellsize);
}

void DialogHost::DropParameters() {
  // Only a block the module made is freed here; the session's own is just detached from the
  // record.
  if (record().parameters != hostBlock) {
    HGLOBAL h = LOWORD(GlobalHandle(SELECTOROF(record().parameters)));
    GlobalUnlock(h);
    GlobalFree(h);
  }
  record().parameters = 0;
}

HWND DialogHost::OpenDialog() const {
  const auto& tops = win16::TopLevelWindows();
  // Walks the list from its end, so the last shown window other than the host wins; IsWindow is
  // asked before FindWindow's result is dereferenced.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (*it != host && IsWindow(*it) && win16::IsShown(*win16::FindWindow(*it))) return *it;
  return 0;
}
