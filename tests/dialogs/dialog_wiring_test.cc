// How the cell-size dialog is wired to its slider, its field and its owner, seen from inside the
// open dialog: its procedure is called directly with the messages the platform would send.
#include <functional>
#include <ostream>
#include <string>

#include "dialog_fixture.h"
#include "slider/slider.h"

namespace {

class CellDialogWiring : public DialogTest {
 protected:
  // Opens the dialog on cellsize, runs fn on it, then cancels it.
  void WithDialog(int16_t cellsize, std::function<void(HWND)> fn) {
    GiveParameters(cellsize);
    WhenOpen([this, fn] { fn(OpenDialog()); });
    script->at(10).key(VK_ESCAPE);
    EXPECT_EQ(Call(1), userCanceledErr);
  }
  static int16_t Command(HWND dlg, WPARAM id, LPARAM lParam) {
    return ShardalizeDlgProc(dlg, WM_COMMAND, id, lParam);
  }
  static std::string Field(HWND dlg) {
    char text[64] = {};
    GetDlgItemText(dlg, IDC_CELLSIZE, text, sizeof text);
    return text;
  }
};

// Centred across the owner's client area with a third of the free height above; the slider
// runs from 3 to 300, snaps to whole values and has its thumb against its bottom edge.
TEST_F(CellDialogWiring, OpensCentredWithItsSliderSetUp) {
  WithDialog(57, [&](HWND dlg) {
    RECT client, box;
    GetClientRect(host, &client);
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    GetWindowRect(dlg, &box);
    const int w = box.right - box.left, h = box.bottom - box.top;
    EXPECT_EQ(box.left, origin.x + (client.right - w) / 2);
    EXPECT_EQ(box.top, origin.y + (client.bottom - h) / 3);

    HWND slider = GetDlgItem(dlg, IDC_SLIDER);
    const SLIDERDATA sd = *LockSlider(slider);
    UnlockSliderData(slider);
    RECT rc;
    GetClientRect(slider, &rc);
    EXPECT_EQ(sd.lo, 3);
    EXPECT_EQ(sd.hi, 300);
    EXPECT_NE(sd.flags & SLF_SNAP, 0u);
    EXPECT_EQ(sd.offset, rc.bottom - HIWORD(sd.thumbsz) - 1);
    EXPECT_EQ(sd.pixpos, LogToPixPos(slider, 57));
  });
}

// Without a window of the host's the dialog still opens, centred on the screen.
TEST_F(CellDialogWiring, NullPlatformDataCentresOnTheScreen) {
  record().platformData = 0;
  WithDialog(57, [&](HWND dlg) {
    EXPECT_EQ(GetParent(dlg), 0);
    RECT box;
    GetWindowRect(dlg, &box);
    const int w = box.right - box.left, h = box.bottom - box.top;
    EXPECT_EQ(box.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
    EXPECT_EQ(box.top, (GetSystemMetrics(SM_CYSCREEN) - h) / 3);
  });
}

struct SliderValueCase {
  const char* name;
  int16_t value;
  const char* field;  // afterwards
  unsigned beeps;
};
void PrintTo(const SliderValueCase& c, std::ostream* os) {
  *os << c.name;
}

class SliderValue : public CellDialogWiring,
                    public ::testing::WithParamInterface<SliderValueCase> {};

// Values up to 32000 reach the field, where the field's own check clamps them; the hold
// notices above it change nothing.
TEST_P(SliderValue, ReachesTheFieldUpTo32000) {
  const SliderValueCase& c = GetParam();
  WithDialog(57, [&](HWND dlg) {
    unsigned beeps = win16::BeepCount();
    EXPECT_EQ(Command(dlg, IDC_SLIDER, MAKELPARAM(0, c.value)), 1);
    EXPECT_EQ(Field(dlg), c.field);
    EXPECT_EQ(win16::BeepCount() - beeps, c.beeps);
  });
}

INSTANTIATE_TEST_SUITE_P(Values, SliderValue,
                         ::testing::Values(SliderValueCase{"Exactly32000", 32000, "300", 1},
                                           SliderValueCase{"Above32000", 32001, "57", 0},
                                           SliderValueCase{"HoldFirst", SLN_HOLDFIRST, "57", 0},
                                           SliderValueCase{"HoldRepeat", SLN_HOLDREPEAT, "57", 0},
                                           SliderValueCase{"Negative", -5, "3", 1},
                                           SliderValueCase{"InRange", 120, "120", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a change of the focused field itself is checked at once.
TEST_F(CellDialogWiring, FieldNoticesOtherThanAChangeAreIgnored) {
  WithDialog(57, [&](HWND dlg) {
    HWND field = GetDlgItem(dlg, IDC_CELLSIZE), ok = GetDlgItem(dlg, IDOK);
    HWND slider = GetDlgItem(dlg, IDC_SLIDER);
    const int16_t at57 = GetCurrPos(slider, 1);
    SetFocus(ok);  // a change of the field while it has no focus is not checked either
    SetDlgItemText(dlg, IDC_CELLSIZE, "150");
    EXPECT_EQ(GetCurrPos(slider, 1), at57);
    SetFocus(field);
    const struct {
      HWND from;
      WORD code;
    } ignored[] = {{field, 0x0100}, {field, 0x0200}, {field, 0x0400}, {ok, EN_CHANGE}};
    for (const auto& n : ignored) {
      EXPECT_EQ(Command(dlg, IDC_CELLSIZE, MAKELPARAM(n.from, n.code)), 1) << n.code;
      EXPECT_EQ(GetCurrPos(slider, 1), at57) << n.code;
    }
    EXPECT_EQ(Command(dlg, IDC_CELLSIZE, MAKELPARAM(field, EN_CHANGE)), 1);
    EXPECT_EQ(GetCurrPos(slider, 1), LogToPixPos(slider, 150));
  });
}

// Text longer than the 31 characters the dialog reads is no number, also where its first 31
// would read as one: OK refuses it instead of storing 15 under a field that shows 150.
TEST_F(CellDialogWiring, OkRefusesTextLongerThanItReads) {
  WithDialog(57, [&](HWND dlg) {
    SetFocus(GetDlgItem(dlg, IDOK));
    SetDlgItemText(dlg, IDC_CELLSIZE, (std::string(29, ' ') + "150").c_str());
    EXPECT_EQ(Command(dlg, IDOK, 0), 1);
    EXPECT_EQ(OpenDialog(), dlg);
    EXPECT_EQ(Field(dlg), "300");
  });
  EXPECT_EQ(StoredCellSize(), 57);
}

// Whatever either dialog does not handle it leaves to the dialog manager.
TEST_F(CellDialogWiring, UnhandledMessagesReturnZero) {
  WithDialog(57, [&](HWND dlg) {
    const struct {
      UINT msg;
      WPARAM wParam;
    } cell[] = {{WM_COMMAND, 0}, {WM_COMMAND, 3}, {WM_COMMAND, 102},   {WM_COMMAND, 0xFFFF},
                {WM_TIMER, 0},   {WM_CLOSE, 0},   {WM_LBUTTONDOWN, 0}, {WM_USER, 0}};
    for (const auto& m : cell)
      EXPECT_EQ(ShardalizeDlgProc(dlg, m.msg, m.wParam, 0), 0) << m.msg << " " << m.wParam;
    const struct {
      UINT msg;
      WPARAM wParam;
    } about[] = {{WM_COMMAND, IDCANCEL}, {WM_COMMAND, 0},   {WM_COMMAND, 100},
                 {WM_TIMER, 0},          {WM_MOUSEMOVE, 0}, {WM_USER, 0}};
    for (const auto& m : about)
      EXPECT_EQ(AboutDlgProc(dlg, m.msg, m.wParam, 0), 0) << m.msg << " " << m.wParam;
    EXPECT_EQ(OpenDialog(), dlg);
    EXPECT_EQ(Field(dlg), "57");
  });
}

}  // namespace
