// The probes of the dialog tests.
#include "dialog_fixture.h"

#include <cstring>
#include <filesystem>

#include "platform/display/screen.h"
#include "slider/slider.h"

// The event is fetched first and the actions due by its time run before it is returned, so they
// see the state the platform had before handling it. Without an event nothing runs.
std::optional<win16::InputEvent> ProbedInput::next_event(bool wait) {
  auto e = ScriptedInput::next_event(wait);
  if (e)
    while (!actions_.empty() && actions_.begin()->first <= e->time) {
      // The entry leaves the map before its function runs, since that function may call act()
      // itself; an action it adds that is already due runs in this same loop.
      auto fn = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      fn();
    }
  return e;
}

void DialogTest::SetUp() {
  DialogHost::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so this one has to stop by
  // itself.
  if (HasFatalFailure()) return;
  script = std::make_shared<ProbedInput>();
  win16::SetInputSource(script);
}

CellView DialogTest::View() const {
  CellView v;
  HWND dlg = OpenDialog();
  HWND field = dlg ? GetDlgItem(dlg, IDC_CELLSIZE) : 0;
  v.open = dlg != 0;
  v.beeps = win16::BeepCount();
  // With no field, only open and beeps are filled in and the rest keeps its defaults.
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
