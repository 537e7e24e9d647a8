// The EDIT control: editing keys, selection, EM_SETSEL/EM_GETSEL and EN_CHANGE.
#include <string>

#include "tests/platform_user/user_fixture.h"

namespace {

// Drives EDIT controls with key messages, EM_SETSEL and SetWindowText, then checks the text, the
// selection and how many EN_CHANGE notices reached the parent. The parent is a recording window
// made in SetUp, so the notices land in `seen`, where Changes counts them. A test therefore clears
// `seen` just before the step it measures, since setting up the text sends notices too.
class EditTest : public UserTest {
 protected:
  void SetUp() override {
    // The base registers the "Probe" class, without which MakeProbe could not create the parent.
    UserTest::SetUp();
    parent = MakeProbe(WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
  }
  HWND MakeEdit(DWORD style = ES_AUTOHSCROLL, int width = 120) {
    return CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10,
                        static_cast<int16_t>(width), 20, parent, 100, kInst, nullptr);
  }
  // Matches the id 100 that MakeEdit gives, with the edit's handle in the low word of lParam and
  // the notification code in the high word.
  int Changes(HWND edit) const {
    int n = 0;
    for (const Seen& s : seen)
      n += s.hwnd == parent && s.msg == WM_COMMAND && s.wParam == 100 &&
           s.lParam == MAKELONG(edit, EN_CHANGE);
    return n;
  }
  static std::string Text(HWND edit) {
    char buf[64];
    GetWindowText(edit, buf, sizeof buf);
    return buf;
  }
  static std::pair<int, int> Sel(HWND edit) {
    LONG s = SendMessage(edit, EM_GETSEL, 0, 0);
    return {LOWORD(s), HIWORD(s)};
  }
  HWND parent = 0;
};

struct Key {
  UINT msg;
  WPARAM code;
};
Key Ch(char c) {
  // Going through unsigned char keeps a character above 127 from being sign-extended into a huge
  // code.
  return {WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c))};
}
Key Vk(int vk) {
  return {WM_KEYDOWN, static_cast<WPARAM>(vk)};
}

TEST_F(EditTest, EditingKeys) {
  struct Case {
    const char* name;
    WORD start, end;  // the selection before the keys
    bool shift;
    std::vector<Key> keys;
    const char* text;
    std::pair<int, int> sel;
    int changes;
  };
  // In "left twice, then type" the caret goes from 3 to 2 to 1, so 'x' lands after the "1" and
  // leaves the caret at 2. Replacing a selection counts as one change, not as a removal and an
  // insertion.
  const Case cases[] = {
      {"typing replaces the selection", 0, 32767, false, {Ch('7')}, "7", {1, 1}, 1},
      {"backspace at the end", 3, 3, false, {Vk(VK_BACK)}, "15", {2, 2}, 1},
      {"backspace at the start does nothing", 0, 0, false, {Vk(VK_BACK)}, "150", {0, 0}, 0},
      {"backspace removes the selection", 0, 2, false, {Vk(VK_BACK)}, "0", {0, 0}, 1},
      {"delete after the caret", 1, 1, false, {Vk(VK_DELETE)}, "10", {1, 1}, 1},
      {"delete at the end does nothing", 3, 3, false, {Vk(VK_DELETE)}, "150", {3, 3}, 0},
      {"left twice, then type",
       3,
       3,
       false,
       {Vk(VK_LEFT), Vk(VK_LEFT), Ch('x')},
       "1x50",
       {2, 2},
       1},
      {"left collapses a selection to its start", 0, 3, false, {Vk(VK_LEFT)}, "150", {0, 0}, 0},
      {"right collapses a selection to its end", 0, 3, false, {Vk(VK_RIGHT)}, "150", {3, 3}, 0},
      {"right stops at the end", 3, 3, false, {Vk(VK_RIGHT)}, "150", {3, 3}, 0},
      {"home, then type", 1, 1, false, {Vk(VK_HOME), Ch('a')}, "a150", {1, 1}, 1},
      {"end", 1, 1, false, {Vk(VK_END)}, "150", {3, 3}, 0},
      {"shift+left selects", 3, 3, true, {Vk(VK_LEFT), Vk(VK_LEFT)}, "150", {1, 3}, 0},
      {"shift+home selects to the start", 2, 2, true, {Vk(VK_HOME)}, "150", {0, 2}, 0},
      {"typing over a shift selection", 3, 3, true, {Vk(VK_LEFT), Ch('z')}, "15z", {3, 3}, 1},
      {"control characters are not text", 3, 3, false, {Ch('\b'), Ch('\t')}, "150", {3, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shift is a held state of the input source, not a message, so it must be in place before the
    // keys are sent.
    auto keys = std::make_shared<win16::ScriptedInput>();
    if (c.shift) keys->down(VK_SHIFT);
    win16::SetInputSource(keys);
    HWND edit = MakeEdit();
    SetWindowText(edit, "150");
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(c.start, c.end));
    seen.clear();
    // Sent straight to the edit, a key gets no translation into characters: VK_BACK deletes as a
    // key press, while '\b' as a character must change nothing.
    for (const Key& k : c.keys) SendMessage(edit, k.msg, k.code, 0);
    EXPECT_EQ(Text(edit), c.text);
    EXPECT_EQ(Sel(edit), c.sel);
    EXPECT_EQ(Changes(edit), c.changes);
    DestroyWindow(edit);
  }
}

TEST_F(EditTest, SetSelTakesStartInTheLowWordAndEndInTheHigh) {
  HWND edit = MakeEdit();
  SetWindowText(edit, "12345");
  struct Case {
    WORD start, end;
    std::pair<int, int> sel;
  };
  // With five characters, 9 and 0xFFFF are cut to 5, and 4..1 is reported in order as 1..4.
  for (Case c : {Case{1, 3, {1, 3}}, Case{0, 32767, {0, 5}}, Case{5, 5, {5, 5}}, Case{9, 9, {5, 5}},
                 Case{4, 1, {1, 4}}, Case{0, 0xFFFF, {0, 5}}}) {
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(c.start, c.end));
    EXPECT_EQ(Sel(edit), c.sel) << c.start << ".." << c.end;
  }
  // A backward selection keeps its caret at the end that was given last.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(4, 1));
  SendMessage(edit, WM_CHAR, 'x', 0);
  EXPECT_EQ(Text(edit), "1x5");
}

TEST_F(EditTest, EveryChangeOfTheTextIsAnnouncedAlsoFromSetText) {
  HWND edit = MakeEdit();
  seen.clear();
  SetWindowText(edit, "42");
  EXPECT_EQ(Changes(edit), 1);
  EXPECT_EQ(Text(edit), "42");
  EXPECT_EQ(Sel(edit), std::make_pair(0, 0));
  // A parent that puts a value back from inside the notification, as the cell-size dialog
  // does for text that is not a number: the edit comes out with the parent's text.
  answer = [&](HWND, UINT m, WPARAM id, LPARAM lParam) -> std::optional<LRESULT> {
    // The test for "42x" ends the recursion: SetWindowText announces its own change from in here,
    // and that nested call finds "150" and falls through.
    if (m == WM_COMMAND && id == 100 && HIWORD(lParam) == EN_CHANGE && Text(edit) == "42x") {
      SetWindowText(edit, "150");
      SendMessage(edit, EM_SETSEL, 0, MAKELONG(3, 3));
    }
    return std::nullopt;
  };
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(2, 2));
  seen.clear();
  SendMessage(edit, WM_CHAR, 'x', 0);
  EXPECT_EQ(Text(edit), "150");
  EXPECT_EQ(Sel(edit), std::make_pair(3, 3));
  // One notice for the typed 'x' and one for the text the parent put back.
  EXPECT_EQ(Changes(edit), 2);
}

TEST_F(EditTest, WithoutAutoScrollOnlyWhatFitsCanBeTyped) {
  HWND edit = MakeEdit(0, 30);
  for (int i = 0; i < 20; ++i) SendMessage(edit, WM_CHAR, '8', 0);
  std::string t = Text(edit);
  // How many digits fit depends on the font, so only the bounds are checked.
  EXPECT_GT(t.size(), 0u);
  EXPECT_LT(t.size(), 20u);
  EXPECT_GT(win16::BeepCount(), 0u);
  HWND scrolling = MakeEdit(ES_AUTOHSCROLL, 30);
  for (int i = 0; i < 20; ++i) SendMessage(scrolling, WM_CHAR, '8', 0);
  EXPECT_EQ(Text(scrolling).size(), 20u);
}

TEST_F(EditTest, GetTextStopsAtTheBufferSize) {
  HWND edit = MakeEdit();
  SetWindowText(edit, "1234567890");
  char buf[5] = "zzzz";
  // The size counts the terminating zero, so 4 leaves room for three characters.
  EXPECT_EQ(GetWindowText(edit, buf, 4), 3);
  EXPECT_STREQ(buf, "123");
}

}  // namespace
