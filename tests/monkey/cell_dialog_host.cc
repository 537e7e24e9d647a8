// The host side of the monkey and fault tests of the cell-size dialog.
#include "cell_dialog_host.h"

#include <cstring>

#include "platform/testing.h"
#include "platform/window_manager.h"
#include "tests/support/parameter_block.h"

Alive AliveNow() {
  return {win16::LiveBlocks(), win16::WindowCount(), win16::LiveGdiObjects(),
          win16::LiveDeviceContexts()};
}

std::ostream& operator<<(std::ostream& os, const Alive& a) {
  return os << a.blocks << " blocks, " << a.windows << " windows, " << a.gdiObjects
            << " drawing objects, " << a.deviceContexts << " device contexts";
}

static LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void CellDialogHost::SetUp() {
  win16::ResetWindowManager();
  win16::SetMoveOnUnlock(true);  // a pointer kept to an unlocked slider record goes stale
  hDllInstance = win16::LoadProgramAsData();
  ASSERT_GE(hDllInstance, 32);
  WNDCLASS wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = hDllInstance;
  wc.hbrBackground = COLOR_BTNFACE + 1;
  wc.lpszClassName = "MonkeyHost";
  ASSERT_NE(RegisterClass(&wc), 0);
  host = CreateWindow("MonkeyHost", "Pixelvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 560, 400,
                      0, 0, hDllInstance, nullptr);
  ASSERT_NE(host, 0);
  UpdateWindow(host);
  platformBlock = GlobalAlloc(GMEM_MOVEABLE, sizeof(PlatformData));
  FARPTR platform = GlobalLock(platformBlock);  // locked while the record points at it
  static_cast<PlatformData*>(ResolveFarPtr(platform))->hwnd = host;
  record.platformData = platform;
}

void CellDialogHost::TearDown() {
  win16::FailNthAllocation(0);
  if (record.parameters) DropParameters();
  GlobalUnlock(platformBlock);
  GlobalFree(platformBlock);
  DestroyWindow(host);
  UnregisterClass("MonkeyHost", hDllInstance);
  win16::SetMoveOnUnlock(false);
  FreeLibrary(hDllInstance);
}

int16_t CellDialogHost::CallParameters() {
  int32_t data = 0;
  int16_t result = 0x5555;
  ENTRYPOINT1(filterSelectorParameters, &record, &data, &result);
  return result;
}

void CellDialogHost::GiveParameters(int16_t cellsize) {
  record.parameters =
      FillParameterBlock(GlobalLock(GlobalAlloc(GMEM_MOVEABLE, kParamBlockSize)), cellsize);
}

int16_t CellDialogHost::StoredCellSize() const {
  return CellsizeBehind(record.parameters);
}

void CellDialogHost::DropParameters() {
  HGLOBAL h = LOWORD(GlobalHandle(SELECTOROF(record.parameters)));
  GlobalUnlock(h);
  GlobalFree(h);
  record.parameters = 0;
}

HWND CellDialogHost::OpenDialog() const {
  const auto& tops = win16::TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (*it != host && IsWindow(*it) && win16::IsShown(*win16::FindWindow(*it))) return *it;
  return 0;
}
