// The dialog manager: templates, dialog units, the modal loop and the keyboard and mouse rules.
#include <cstring>

#include "platform/display/screen.h"
#include "platform/gdi/text_renderer.h"
#include "platform/user/controls.h"
#include "platform/user/dialog_manager.h"
#include "tests/platform_user/user_fixture.h"

namespace {

using win16::DialogItemTemplate;
using win16::DialogTemplate;

// DS_SETFONT says that a point size and a face name follow the caption in the binary template, so
// the style and those fields have to agree.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// What the dialog procedure heard, and what it does when it hears it.
struct DialogLog {
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  std::vector<int> focus_at_command;  // the control id with the focus, 0 for none
  int lbuttondowns = 0;
  // The answer to WM_INITDIALOG. True leaves the first focus to the dialog manager, false says
  // that the procedure has seen to it.
  bool init_returns = true;
  std::function<void(HWND)> on_init;
  std::function<void(HWND, WPARAM, LPARAM)> on_command;
};
// A dialog procedure gets no pointer of its own from the caller, so it finds the running test's
// log here. SetUp has to set this before a dialog is run.
DialogLog* log_ = nullptr;

// A nonzero answer means the message was dealt with, and 0 leaves it to the dialog manager.
// WM_INITDIALOG is the exception, where the answer decides about the focus.
BOOL CALLBACK_Proc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      if (log_->on_init) log_->on_init(dlg);
      return log_->init_returns;
    case WM_COMMAND:
      // The high word of lParam is the notification code and the low word the control's window.
      // Edits report each change of their text this way, which would put extra entries between the
      // commands that the tests count.
      if (HIWORD(lParam) == EN_CHANGE) return 1;  // not a command the tests look at
      log_->commands.emplace_back(wParam, lParam);
      // Noted before on_command runs, since that may end the dialog or move the focus. Each entry
      // belongs to the command at the same index.
      log_->focus_at_command.push_back(GetFocus() ? GetDlgCtrlID(GetFocus()) : 0);
      if (log_->on_command) log_->on_command(dlg, wParam, lParam);
      return 1;
    case WM_LBUTTONDOWN:
      ++log_->lbuttondowns;
      // Ending with 77 shows in the dialog's result that the press arrived here, and it stops the
      // loop before it asks for more input.
      EndDialog(dlg, 77);
      return 1;
    default:
      return 0;
  }
}

class DialogTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // The pointer is to the member itself, so a test that assigns an empty log between two runs
    // keeps it valid.
    log_ = &log;
  }
  // Ends the dialog with the id of the command's control, as most dialogs do.
  void EndOnCommand() {
    log.on_command = [](HWND dlg, WPARAM id, LPARAM) { EndDialog(dlg, static_cast<int16_t>(id)); };
  }
  // The template is turned into its binary form first, so each dialog run here also goes through
  // the writer and the reader. The result is the value given to EndDialog, or -1 when the dialog
  // could not be made or its input ran out.
  int16_t Run(const DialogTemplate& t, HWND owner = 0) {
    return win16::DialogBoxFromTemplate(kInst, win16::WriteDialogTemplate(t), owner, CALLBACK_Proc);
  }
  DialogLog log;
};

// Three tab stops in template order: an edit, then OK (default), then Cancel; a static first.
DialogTemplate ThreeStops(DWORD ok_style = BS_DEFPUSHBUTTON) {
  // The four numbers after each id are x, y, width and height in dialog units.
  // UnitsConvertWithTheFontsBaseUnits repeats the dialog's 128 by 52 and the edit's 48, 10, 20 and
  // 12, so these have to change together. The id 0xFFFF is for a text that no command comes from.
  return Dialog(
      kDialogStyle, 128, 52,
      {Item("STATIC", "&Cell Size:", 0xFFFF, 10, 12, 36, 10, kChild | WS_GROUP),
       Item("EDIT", "", 100, 48, 10, 20, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
       Item("BUTTON", "OK", 1, 78, 10, 40, 14, kChild | WS_TABSTOP | ok_style),
       Item("BUTTON", "Cancel", 2, 78, 28, 40, 14, kChild | WS_TABSTOP)});
}

TEST(DialogTemplateTest, ReadsTheBinaryForm) {
  // A header with a numbered menu, the default class, a caption and the font, then a
  // predefined BUTTON and an item of a named class with two bytes of creation data.
  const uint8_t bytes[] = {0xC0, 0x00, 0xC0, 0x80,                           // style 0x80C000C0
                           2,                                                // items
                           60,   0,    28,   0,    128, 0,   52, 0,          // x y cx cy
                           0xFF, 7,    0,                                    // menu #7
                           0,                                                // default class
                           'H',  'i',  0,                                    // caption
                           8,    0,    'H',  'e',  'l', 'v', 0,              // 8 point Helv
                           78,   0,    10,   0,    40,  0,   14, 0, 1,   0,  // x y cx cy id
                           0x01, 0x00, 0x03, 0x50,                           // style 0x50030001
                           0x80, 'O',  'K',  0,    0,                        // BUTTON "OK", no data
                           8,    0,    28,   0,    63,  0,   5,  0, 101, 0,  // x y cx cy id
                           0x00, 0x00, 0x00, 0x50,                           // style
                           's',  'l',  'i',  'd',  'e', 'r', 0,  0,  // class "slider", empty text
                           2,    0xAB, 0xCD};                        // creation data
  // Numbers are stored low byte first. The byte 0xFF announces an id in place of a text, so 0xFF,
  // 7, 0 reads as "#7", and the class byte 0x80 stands for BUTTON. Each item ends with a count of
  // creation data bytes, 0 for the button and 2 for the slider.
  auto t = win16::ParseDialogTemplate(bytes, sizeof bytes);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->style, 0x80C000C0u);
  EXPECT_EQ(t->x, 60);
  EXPECT_EQ(t->cy, 52);
  EXPECT_EQ(t->menu, "#7");
  EXPECT_EQ(t->class_name, "");
  EXPECT_EQ(t->caption, "Hi");
  EXPECT_EQ(t->point_size, 8);
  EXPECT_EQ(t->face, "Helv");
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(t->items[0].class_name, "BUTTON");
  EXPECT_EQ(t->items[0].text, "OK");
  EXPECT_EQ(t->items[0].style, 0x50030001u);
  EXPECT_EQ(t->items[0].x, 78);
  EXPECT_EQ(t->items[1].class_name, "slider");
  EXPECT_EQ(t->items[1].id, 101);
  EXPECT_EQ(t->items[1].cx, 63);
  EXPECT_EQ(t->items[1].data, (std::vector<uint8_t>{0xAB, 0xCD}));
  // Writing has to give back the same bytes, so the writer must choose the short forms too: the
  // numbered menu and the one-byte class.
  EXPECT_EQ(win16::WriteDialogTemplate(*t), std::vector<uint8_t>(bytes, bytes + sizeof bytes));

  // Each shorter length must be refused, from nothing at all up to one byte less than the whole,
  // where the count promises two bytes of creation data and only one is there.
  for (size_t cut = 0; cut < sizeof bytes; ++cut)
    EXPECT_FALSE(win16::ParseDialogTemplate(bytes, cut)) << "cut at " << cut;
}

TEST(MnemonicTest, AmpersandMarksTheUnderlinedCharacter) {
  // The underline is an index into the shown text, or -1 for none. "O&K" loses its mark and
  // underlines index 1, a doubled mark becomes one plain ampersand, and a mark at the very end
  // stays as it is. With two marks, as in "&a&b", both are removed and the first decides.
  struct Case {
    const char* text;
    const char* shown;
    int underline;
  };
  for (Case c :
       {Case{"&Cell Size:", "Cell Size:", 0}, Case{"O&K", "OK", 1}, Case{"a&&b", "a&b", -1},
        Case{"x&", "x&", -1}, Case{"&a&b", "ab", 0}, Case{"plain", "plain", -1}}) {
    auto [shown, underline] = win16::StripMnemonic(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(underline, c.underline) << c.text;
  }
}

TEST_F(DialogTest, DialogItemCallsReachTheControls) {
  // The controls exist only while the dialog does, so the checks run during WM_INITDIALOG. Ending
  // the dialog there also means that no input has to be scripted.
  log.on_init = [](HWND dlg) {
    char buf[16];
    // The last argument chooses signed or unsigned. The value is 16 bits wide, so -5 without a
    // sign is 65536 - 5 = 65531.
    SetDlgItemInt(dlg, 100, static_cast<UINT>(-5), 0);
    GetDlgItemText(dlg, 100, buf, sizeof buf);
    EXPECT_STREQ(buf, "65531") << "unsigned";
    SetDlgItemInt(dlg, 100, static_cast<UINT>(-5), 1);
    GetDlgItemText(dlg, 100, buf, sizeof buf);
    EXPECT_STREQ(buf, "-5") << "signed";
    EXPECT_EQ(GetDlgItem(dlg, 55), 0);
    EXPECT_EQ(GetDlgItemText(dlg, 55, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // The 16-bit form of the message packs the selection into lParam, start in the low word and
    // end in the high word. EM_GETSEL answers in the same form.
    SendDlgItemMessage(dlg, 100, EM_SETSEL, 0, MAKELONG(1, 2));
    EXPECT_EQ(SendDlgItemMessage(dlg, 100, EM_GETSEL, 0, 0), MAKELONG(1, 2));
    EXPECT_NE(GetDlgItem(dlg, -1), 0) << "the text's id is 0xFFFF";
    // The answer holds the default button's id in the low word and DC_HASDEFID in the high word,
    // which tells a real id from no answer.
    EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    EndDialog(dlg, 3);
  };
  EXPECT_EQ(Run(ThreeStops()), 3);
}

TEST_F(DialogTest, FocusReturnsToTheOwnerAfterTheDialog) {
  HWND owner = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
  SetFocus(owner);
  log.on_init = [](HWND dlg) { EndDialog(dlg, 1); };
  EXPECT_EQ(Run(ThreeStops(), owner), 1);
  EXPECT_EQ(GetFocus(), owner);
}

TEST_F(DialogTest, UnitsConvertWithTheFontsBaseUnits) {
  const win16::FontMetrics& m = win16::TextMetrics();
  ASSERT_GT(m.base_x, 3);
  ASSERT_GT(m.base_y, 8);
  win16::Rect r = win16::DialogUnitsToPixels(48, 10, 20, 12);
  // A horizontal unit is a quarter of base_x and a vertical one an eighth of base_y. Adding half
  // the divisor rounds to the nearest pixel: with a base_y of 13, 12 units are 156 eighths or 19.5
  // pixels, and (156 + 4) / 8 gives 20.
  EXPECT_EQ(r.left, (48 * m.base_x + 2) / 4);
  EXPECT_EQ(r.top, (10 * m.base_y + 4) / 8);
  EXPECT_EQ(r.width(), (20 * m.base_x + 2) / 4);
  EXPECT_EQ(r.height(), (12 * m.base_y + 4) / 8);

  // The dialog's client area has the template's size; its controls sit where it says.
  log.on_init = [&](HWND dlg) {
    RECT c;
    GetClientRect(dlg, &c);
    win16::Rect client = win16::DialogUnitsToPixels(0, 0, 128, 52);
    EXPECT_EQ(c.right, client.width());
    EXPECT_EQ(c.bottom, client.height());
    HWND edit = GetDlgItem(dlg, 100);
    RECT e;
    // GetWindowRect answers in screen coordinates, so the corner has to be moved into the dialog's
    // client area before it is compared with the template's place.
    GetWindowRect(edit, &e);
    POINT p{e.left, e.top};
    ScreenToClient(dlg, &p);
    EXPECT_EQ(p.x, r.left);
    EXPECT_EQ(p.y, r.top);
    EXPECT_EQ(e.right - e.left, r.width());
    EndDialog(dlg, 5);
  };
  EXPECT_EQ(Run(ThreeStops()), 5);
  EXPECT_EQ(win16::WindowCount(), 0u) << "the dialog and its controls are gone";
}

TEST_F(DialogTest, TabMovesOverTabStopsAndEnterAndEscapeSendTheirCommands) {
  // After each move of the focus, Enter: the command notes where the focus is.
  std::vector<LONG> edit_selection;
  // Three characters are put in before any key arrives, so that selecting the whole text shows up
  // as the range 0 to 3.
  log.on_init = [](HWND dlg) { SetDlgItemText(dlg, 100, "123"); };
  // Only Cancel's id ends the dialog, so the four presses of Enter leave it open for the keys that
  // follow. The selection is read only while the edit has the focus, which happens for one of the
  // commands, the third.
  log.on_command = [&](HWND dlg, WPARAM id, LPARAM) {
    if (GetFocus() == GetDlgItem(dlg, 100))
      edit_selection.push_back(SendDlgItemMessage(dlg, 100, EM_GETSEL, 0, 0));
    if (id == IDCANCEL) EndDialog(dlg, 2);
  };
  // The keys are queued before the dialog is opened, because Run does not return until it has
  // ended.
  Script()
      .key(VK_TAB)
      .key(VK_RETURN)
      .key(VK_TAB)
      .key(VK_RETURN)
      .key(VK_TAB)
      .key(VK_RETURN)
      .down(VK_SHIFT)
      .key(VK_TAB)
      .up(VK_SHIFT)
      .key(VK_RETURN)
      .key(VK_ESCAPE);
  EXPECT_EQ(Run(ThreeStops()), 2);
  std::vector<WPARAM> ids;
  std::vector<int> focus;
  for (size_t i = 0; i < log.commands.size(); ++i) {
    ids.push_back(log.commands[i].first);
    focus.push_back(log.focus_at_command[i]);
  }
  EXPECT_EQ(ids, (std::vector<WPARAM>{IDOK, IDOK, IDOK, IDOK, IDCANCEL}))
      << "Enter gives the default button's id wherever the focus is; Escape gives 2";
  // The edit had the focus first; Tab: OK, Cancel, around to the edit; Shift+Tab: Cancel.
  EXPECT_EQ(focus, (std::vector<int>{1, 2, 100, 2, 2}));
  EXPECT_EQ(HIWORD(log.commands[0].second), BN_CLICKED);
  EXPECT_NE(LOWORD(log.commands[0].second), 0) << "with the button's window";
  EXPECT_EQ(edit_selection, (std::vector<LONG>{MAKELONG(0, 3)}))
      << "tabbing into the edit selects its whole text";
}

TEST_F(DialogTest, ScriptRunningOutEndsTheDialogWithMinusOne) {
  // One key that ends nothing, and then no more input. The loop has to give up with -1 and take
  // its windows down rather than wait for ever.
  Script().key(VK_TAB);
  EXPECT_EQ(Run(ThreeStops()), -1);
  EXPECT_EQ(win16::InputExhaustedCount(), 1u);
  EXPECT_EQ(win16::WindowCount(), 0u);
}

// A person closing the screen: the source reports kClose from then on, which ends the open
// dialog as Cancel does and every dialog opened after it; with none open, nothing more comes.
TEST_F(DialogTest, ClosingTheScreenCancelsTheOpenDialog) {
  EndOnCommand();
  // Shift is still held when the screen closes and no key-up follows, so the later check of its
  // state can pass only if closing releases the keys.
  Script().down(VK_SHIFT).close();
  EXPECT_EQ(Run(ThreeStops()), IDCANCEL);
  EXPECT_TRUE(log.commands.empty()) << "ended by the dialog manager, not through a command";
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0) << "keys of a closed screen are up";
  EXPECT_EQ(Run(ThreeStops()), IDCANCEL);
  EXPECT_EQ(win16::WindowCount(), 0u);
  EXPECT_EQ(win16::InputExhaustedCount(), 0u);
  MSG msg;
  // Cancelling two dialogs by closing did not count as running out of input. Asking for a message
  // with no dialog open does, which takes the count from 0 to 1.
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(win16::InputExhaustedCount(), 1u);
}

TEST_F(DialogTest, EnterWithoutDefaultButtonMeansOk) {
  EndOnCommand();
  Script().key(VK_RETURN);
  // OK is an ordinary button here, so the dialog has no default and the manager has to fall back
  // on IDOK.
  EXPECT_EQ(Run(ThreeStops(BS_PUSHBUTTON)), IDOK);
}

TEST_F(DialogTest, MissingControlClassFailsTheDialog) {
  DialogTemplate t = ThreeStops();
  // No class of this name is registered for the dialog to use. The dialog must fail before
  // WM_INITDIALOG is sent, and the controls that do have a class must not stay behind.
  t.items.push_back(Item("slider", "", 101, 8, 28, 63, 5, kChild));
  bool initialised = false;
  log.on_init = [&](HWND) { initialised = true; };
  EXPECT_EQ(Run(t), -1);
  EXPECT_FALSE(initialised);
  EXPECT_EQ(win16::WindowCount(), 0u);
}

TEST_F(DialogTest, ModalDialogDisablesItsOwnerUntilItEnds) {
  HWND owner = MakeProbe(WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 400, 300);
  // Both values start as the opposite of what is expected, so the test also fails if the command
  // never comes.
  BOOL enabled_inside = 1;
  HWND parent_inside = 0;
  // The owner is looked at from inside a command, while the modal loop is running. Once Run has
  // returned it is enabled again.
  log.on_command = [&](HWND dlg, WPARAM, LPARAM) {
    enabled_inside = IsWindowEnabled(owner);
    parent_inside = GetParent(dlg);
    EndDialog(dlg, 9);
  };
  Script().key(VK_RETURN);
  EXPECT_EQ(Run(ThreeStops(), owner), 9);
  EXPECT_EQ(enabled_inside, 0);
  EXPECT_EQ(parent_inside, owner) << "a dialog's parent is its owner";
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, ClickOnAPushButtonSendsBnClicked) {
  EndOnCommand();
  HWND ok = 0;
  log.on_init = [&](HWND dlg) { ok = GetDlgItem(dlg, 1); };
  // The script is built once the dialog exists, since its place is known only then.
  struct Clicker : win16::InputSource {
    std::shared_ptr<win16::ScriptedInput> inner = std::make_shared<win16::ScriptedInput>();
    // Points at the test's variable, which stays 0 until on_init stores the button's window there.
    HWND* target;
    bool built = false;
    win16::Point cursor() override { return inner->cursor(); }
    bool key_down(int vk) override { return inner->key_down(vk); }
    uint32_t ticks() override { return inner->ticks(); }
    // The loop calls this when it wants input, which is after on_init has run. The first call that
    // finds the window adds the click to the script, and built keeps later calls from adding it
    // again.
    std::optional<win16::InputEvent> next_event(bool wait) override {
      if (!built && *target) {
        built = true;
        RECT r;
        GetWindowRect(*target, &r);
        // The window rectangle is in screen coordinates, as are the mouse events. Five pixels in
        // from the corner is clear of the border.
        inner->at(inner->now()).click(r.left + 5, r.top + 5);
      }
      return inner->next_event(wait);
    }
  };
  auto clicker = std::make_shared<Clicker>();
  clicker->target = &ok;
  win16::SetInputSource(clicker);
  EXPECT_EQ(Run(ThreeStops()), IDOK);
  ASSERT_EQ(log.commands.size(), 1u);
  // The command carries the button's window in the low word and the notification code in the high
  // word.
  EXPECT_EQ(log.commands[0].second, MAKELONG(ok, BN_CLICKED));
  EXPECT_EQ(log.focus_at_command[0], IDOK) << "a press focuses the button";
}

TEST_F(DialogTest, PressOnTheDialogOrItsTextsReachesTheDialogProcedure) {
  // The static line covers the units from 24 to 34 downwards, so a press at 5 misses it and one at
  // 26 lands on it. Both must reach the dialog procedure. The button lacks WS_VISIBLE, so it is
  // there for the keyboard but not on the screen.
  DialogTemplate t =
      Dialog(WS_POPUP | DS_MODALFRAME | DS_SETFONT, 184, 84,
             {Item("STATIC", "A line of text", 0xFFFF, 0, 24, 184, 10, kChild | SS_CENTER),
              Item("BUTTON", "", 1, 70, 76, 44, 8, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON)});
  for (int y : {5, 26}) {  // on the dialog itself, then on the static line
    SCOPED_TRACE(y);
    // Clears the press count of the first pass and its on_init, which refers to a window variable
    // that no longer exists.
    log = {};
    HWND dlg = 0;
    log.on_init = [&](HWND d) { dlg = d; };
    struct Later : win16::InputSource {
      std::shared_ptr<win16::ScriptedInput> inner = std::make_shared<win16::ScriptedInput>();
      HWND* dlg;
      int y;
      bool built = false;
      win16::Point cursor() override { return inner->cursor(); }
      bool key_down(int vk) override { return inner->key_down(vk); }
      uint32_t ticks() override { return inner->ticks(); }
      std::optional<win16::InputEvent> next_event(bool wait) override {
        if (!built && *dlg) {
          built = true;
          // Only y is converted from dialog units, with one pixel added to be inside the line; x
          // is 60 pixels as it stands. ClientToScreen then gives the place that the script's click
          // needs.
          POINT p{60, static_cast<int16_t>(win16::DialogUnitsToPixels(0, y, 0, 0).top + 1)};
          ClientToScreen(*dlg, &p);
          inner->at(inner->now()).click(p.x, p.y);
        }
        return inner->next_event(wait);
      }
    };
    auto later = std::make_shared<Later>();
    later->dlg = &dlg;
    later->y = y;
    win16::SetInputSource(later);
    EXPECT_EQ(Run(t), 77);
    EXPECT_EQ(log.lbuttondowns, 1);
  }
}

TEST_F(DialogTest, InitDialogFocusRules) {
  struct Case {
    const char* name;
    bool returns;
    bool sets_focus_on_cancel;
    int expect_id;
  };
  // The manager moves the focus to the first tab stop only if the procedure answers 1 and has not
  // set the focus itself. The edit is that tab stop, since the static before it has no WS_TABSTOP.
  for (const Case& c : {Case{"answer 1: first tab stop", true, false, 100},
                        Case{"answer 1 after SetFocus: kept", true, true, 2},
                        Case{"answer 0: focus as the procedure left it", false, true, 2}}) {
    SCOPED_TRACE(c.name);
    log = {};
    int seen_id = -1;
    log.init_returns = c.returns;
    log.on_init = [&](HWND dlg) {
      if (c.sets_focus_on_cancel) SetFocus(GetDlgItem(dlg, 2));
    };
    log.on_command = [&](HWND dlg, WPARAM, LPARAM) {
      seen_id = GetDlgCtrlID(GetFocus());
      EndDialog(dlg, 0);
    };
    // Enter serves as a probe: it sends a command wherever the focus is, and the handler then
    // reads the focus and ends the dialog.
    Script().key(VK_RETURN);
    Run(ThreeStops());
    EXPECT_EQ(seen_id, c.expect_id);
  }
}

TEST_F(DialogTest, ScreenshotOfADialogShowsItsParts) {
  // Keeps the picture small and fixes the size that is checked after reading it back. The setting
  // belongs to the whole screen, so the test sets 1024 by 768 again at its end.
  win16::SetScreenSize(400, 300);
  log.on_init = [](HWND dlg) { SetDlgItemText(dlg, 100, "42"); };
  log.on_command = [](HWND dlg, WPARAM id, LPARAM) {
    // No control has the id 555. It marks the command posted by the input source below, and other
    // commands are ignored.
    if (id == 555) {
      // The edit shows its text in dark pixels on white.
      HWND edit = GetDlgItem(dlg, 100);
      HDC dc = GetDC(edit);
      RECT r;
      GetClientRect(edit, &r);
      int dark = 0;
      // The low byte of a pixel is its red part. White has 255 there, so a value under 100 counts
      // as part of a letter.
      for (int16_t y = 0; y < r.bottom; ++y)
        for (int16_t x = 0; x < r.right; ++x) dark += (GetPixel(dc, x, y) & 0xFF) < 100;
      ReleaseDC(edit, dc);
      EXPECT_GT(dark, 5);
      // The default button's border is two pixels thick, the other's one.
      for (auto [id, inner] : {std::pair{1, RGB(0, 0, 0)}, std::pair{2, RGB(192, 192, 192)}}) {
        HWND b = GetDlgItem(dlg, static_cast<int16_t>(id));
        HDC bdc = GetDC(b);
        EXPECT_EQ(GetPixel(bdc, 0, 5), RGB(0, 0, 0)) << id;
        EXPECT_EQ(GetPixel(bdc, 1, 5), inner) << id;
        ReleaseDC(b, bdc);
      }
      EXPECT_TRUE(win16::WriteScreenPng(std::string(SHARD_TEST_TMP) + "/dialog.png"));
      EndDialog(dlg, 0);
    }
  };
  // The probe command comes after the paints, which the loop takes before it waits for input.
  struct Poster : win16::InputSource {
    std::shared_ptr<win16::ScriptedInput> inner = std::make_shared<win16::ScriptedInput>();
    win16::Point cursor() override { return inner->cursor(); }
    bool key_down(int vk) override { return inner->key_down(vk); }
    uint32_t ticks() override { return inner->ticks(); }
    bool posted = false;
    std::optional<win16::InputEvent> next_event(bool wait) override {
      const auto& tops = win16::TopLevelWindows();
      // Until a window exists, and again once the command has been posted, this passes the call on
      // to the script, which is empty.
      if (posted || tops.empty()) return inner->next_event(wait);
      posted = true;
      // Posted rather than sent, so the command waits in the queue and the dialog's own loop
      // delivers it.
      PostMessage(tops.back(), WM_COMMAND, 555, 0);
      // The call has to return some event, since running out of input would end the dialog with
      // -1. A mouse move to the last pixel of the 400 by 300 screen does nothing to the dialog.
      return win16::InputEvent{win16::InputEvent::kMouseMove, 0, {399, 299}, 0};  // the desktop
    }
  };
  win16::SetInputSource(std::make_shared<Poster>());
  EXPECT_EQ(Run(ThreeStops()), 0);
  // The file holds the caption bar.
  std::optional<RgbPicture> in = ReadPng(std::string(SHARD_TEST_TMP) + "/dialog.png");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->width, 400);
  EXPECT_EQ(in->height, 300);
  int caption = 0;
  // Counts the dark blue pixels, red 0, green 0 and blue 128, which is the colour of the caption
  // bar. The limit of 500 is far more than a few stray pixels could reach.
  for (size_t i = 0; i + 2 < in->rgb.size(); i += 3)
    caption += in->rgb[i] == 0 && in->rgb[i + 1] == 0 && in->rgb[i + 2] == 128;
  EXPECT_GT(caption, 500);
  win16::SetScreenSize(1024, 768);
}

}  // namespace

namespace {

// A host window beside the dialog's owner: while the dialog runs, the owner (a pane of the host
// window) is disabled, but a check box of the host window still takes clicks, and the dialog is
// found as the host window's popup.
TEST_F(DialogTest, ACheckBoxBesideTheOwnerTogglesWhileTheDialogRuns) {
  const HWND main = MakeProbe(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  // The dialog's owner will be this child window and not the host, so only the pane is disabled
  // and the check box beside it stays usable.
  const HWND pane = MakeProbe(kChild, 0, 0, 380, 230, main);
  const HWND box = CreateWindow("BUTTON", "&Preview", kChild | BS_AUTOCHECKBOX, 8, 240, 100, 20,
                                main, 7, kInst, nullptr);
  ASSERT_NE(box, 0);
  RECT r;
  GetWindowRect(box, &r);
  // The check box exists before the dialog, so its place is known and the clicks can be queued at
  // once. The box is 100 pixels wide: 5 from the left hits the square and 60 the text.
  Script().click(r.left + 5, r.top + 8).click(r.left + 60, r.top + 8);
  std::vector<LRESULT> checks;
  std::vector<bool> pane_enabled;
  std::vector<HWND> popups;
  // Sees the messages of the probe windows. Returning nullopt leaves a message to its usual
  // handling, so only the host's WM_COMMAND is answered here.
  answer = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (hwnd != main || msg != WM_COMMAND) return std::nullopt;
    EXPECT_EQ(wParam, 7u);
    EXPECT_EQ(lParam, MAKELONG(box, BN_CLICKED));
    // The box toggles itself before it notifies its parent, so the state read here is already the
    // new one: 1 after the first click and 0 after the second.
    checks.push_back(SendMessage(box, BM_GETCHECK, 0, 0));
    pane_enabled.push_back(IsWindowEnabled(pane) != 0);
    popups.push_back(GetLastActivePopup(pane));
    // The second click ends the dialog from the host window's side. Asking main for its popup has
    // to find the dialog even though the pane is its owner, or Run would not return 5.
    if (checks.size() == 2) EndDialog(GetLastActivePopup(main), 5);
    return 0;
  };
  HWND dlg = 0;
  log.on_init = [&](HWND d) { dlg = d; };
  EXPECT_EQ(Run(ThreeStops(), pane), 5);
  EXPECT_EQ(checks, (std::vector<LRESULT>{1, 0})) << "each click on the text or the box toggles it";
  EXPECT_EQ(pane_enabled, (std::vector<bool>{false, false}));
  EXPECT_EQ(popups, (std::vector<HWND>{dlg, dlg}));
  EXPECT_TRUE(IsWindowEnabled(pane));
  // A window without a popup is given back as its own last active popup, so the pane itself is
  // expected and not 0.
  EXPECT_EQ(GetLastActivePopup(pane), pane) << "no popup once the dialog has gone";
  SendMessage(box, BM_SETCHECK, 1, 0);
  EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), 1);
}

}  // namespace
