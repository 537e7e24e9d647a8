// The host side of the dialog tests: window, records, parameter block and probes.
#include "dialog_fixture.h"

#include <cstring>
#include <filesystem>

#include "platform/screen.h"
#include "slider/slider.h"
#include "tests/support/parameter_block.h"

std::optional<win16::InputEvent> ProbedInput::next_event(bool wait) {
  auto e = ScriptedInput::next_event(wait);
  if (e)
    while (!actions_.empty() && actions_.begin()->first <= e->time) {
      auto fn = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      fn();
    }
  return e;
}

static LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void DialogTest::SetUp() {
  win16::ResetWindowManager();
  script = std::make_shared<ProbedInput>();
  win16::SetInputSource(script);
  win16::SetMoveOnUnlock(true);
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

  platformBlock = GlobalAlloc(GMEM_MOVEABLE, sizeof(PlatformData));
  FARPTR platform = GlobalLock(platformBlock);  // kept locked: the host's record points at it
  static_cast<PlatformData*>(ResolveFarPtr(platform))->hwnd = host;
  record.platformData = platform;
  about.platform = platform;
}

void DialogTest::TearDown() {
  GlobalUnlock(platformBlock);
  GlobalFree(platformBlock);
  DestroyWindow(host);
  UnregisterClass("DialogTestHost", hDllInstance);
  win16::SetMoveOnUnlock(false);
  FreeLibrary(hDllInstance);
}

int16_t DialogTest::Call(int16_t selector) {
  int32_t data = 0;
  int16_t result = 0x5555;
  void* stuff = selector == 0 ? static_cast<void*>(&about) : static_cast<void*>(&record);
  ENTRYPOINT1(selector, stuff, &data, &result);
  return result;
}

void DialogTest::GiveParameters(int16_t cellsize) {
  record.parameters =
      FillParameterBlock(GlobalLock(GlobalAlloc(GMEM_MOVEABLE, kParamBlockSize)), cellsize);
}

int16_t DialogTest::StoredCellSize() const {
  return CellsizeBehind(record.parameters);
}

HWND DialogTest::OpenDialog() const {
  const auto& tops = win16::TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (*it != host && IsWindow(*it) && win16::IsShown(*win16::FindWindow(*it))) return *it;
  return 0;
}

CellView DialogTest::View() const {
  CellView v;
  HWND dlg = OpenDialog();
  HWND field = dlg ? GetDlgItem(dlg, IDC_CELLSIZE) : 0;
  v.open = dlg != 0;
  v.beeps = win16::BeepCount();
  if (!field) return v;
  char buf[64] = {};
  GetDlgItemText(dlg, IDC_CELLSIZE, buf, sizeof buf);
  v.text = buf;
  DWORD sel = static_cast<DWORD>(SendDlgItemMessage(dlg, IDC_CELLSIZE, EM_GETSEL, 0, 0));
  v.selStart = LOWORD(sel);
  v.selEnd = HIWORD(sel);
  v.fieldHasFocus = GetFocus() == field;
  v.sliderPix = GetCurrPos(GetDlgItem(dlg, IDC_SLIDER), 1);
  return v;
}

POINT DialogTest::ItemPoint(int16_t id, int16_t x, int16_t y) const {
  POINT p{x, y};
  ClientToScreen(GetDlgItem(OpenDialog(), id), &p);
  return p;
}

void DialogTest::SavePng(const std::string& name) {
  std::filesystem::create_directories(SHARD_ARTIFACTS_DIR);
  EXPECT_TRUE(win16::WriteScreenPng(std::string(SHARD_ARTIFACTS_DIR) + "/" + name));
}
