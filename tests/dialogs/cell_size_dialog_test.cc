// The cell-size dialog driven through the entry point by scripted keys and mouse.
#include <cstring>
#include <ostream>
#include <string>

#include "dialog_fixture.h"
#include "slider/slider.h"

namespace {

using CellSizeDialog = DialogTest;

TEST_F(CellSizeDialog, NullParametersCreateTheBlockWithTen) {
  script->at(10).key(VK_ESCAPE);
  Snap(10);
  EXPECT_EQ(Call(1), userCanceledErr);
  ASSERT_NE(+record().parameters, 0u);
  EXPECT_EQ(GlobalSize(LOWORD(GlobalHandle(SELECTOROF(record().parameters)))), 6u);
  FARPTR master;
  std::memcpy(&master, ResolveFarPtr(record().parameters), 4);
  EXPECT_EQ(master, MAKELP(SELECTOROF(record().parameters), OFFSETOF(record().parameters) + 4));
  EXPECT_EQ(StoredCellSize(), 10);

  const CellView& v = views[10];
  ASSERT_TRUE(v.open);
  EXPECT_EQ(v.text, "10");
  EXPECT_EQ(v.selStart, 0);
  EXPECT_EQ(v.selEnd, 2);
  EXPECT_TRUE(v.fieldHasFocus);
}

TEST_F(CellSizeDialog, OpensWithTheStoredValueAndCancelKeepsIt) {
  GiveParameters(57);
  FARPTR block = record().parameters;
  script->at(10).type("45");
  Snap(100);
  script->at(100).key(VK_ESCAPE);
  EXPECT_EQ(Call(1), userCanceledErr);
  EXPECT_EQ(+record().parameters, block);
  EXPECT_EQ(StoredCellSize(), 57);
  EXPECT_EQ(views[100].text, "45");
}

TEST_F(CellSizeDialog, OkStoresTheFieldAndEndsTheDialog) {
  GiveParameters(57);
  script->at(10).type("99").key(VK_RETURN);
  EXPECT_EQ(Call(1), noErr);
  EXPECT_EQ(StoredCellSize(), 99);
  EXPECT_EQ(win16::WindowCount(), 1u);           // only the host is left
  EXPECT_EQ(UnRegisterSlider(hDllInstance), 0);  // the class went with the dialog
}

// OK on text put into the field while it has no focus, so that no live check runs first.
struct OkCase {
  const char* text;
  const char* shown;  // nullptr: accepted
  int16_t stored;
};
void PrintTo(const OkCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class OkOnText : public DialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkOnText, AcceptsOnlyPlainNumbersInRange) {
  const OkCase& c = GetParam();
  GiveParameters(57);
  script->at(10).key(VK_TAB);  // focus to OK
  script->act(30, [&] { SetDlgItemText(OpenDialog(), IDC_CELLSIZE, c.text); });
  script->at(30).key(VK_RETURN);
  Snap(60);
  script->at(60).key(VK_ESCAPE);
  unsigned beeps = win16::BeepCount();
  int16_t result = Call(1);
  if (!c.shown) {
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(StoredCellSize(), c.stored);
    return;
  }
  EXPECT_EQ(result, userCanceledErr);
  EXPECT_EQ(StoredCellSize(), 57);
  const CellView& v = views[60];
  ASSERT_TRUE(v.open);
  EXPECT_EQ(v.text, c.shown);
  EXPECT_EQ(v.selStart, 0);
  EXPECT_EQ(v.selEnd, std::strlen(c.shown));
  EXPECT_TRUE(v.fieldHasFocus);
  EXPECT_EQ(v.beeps, beeps + 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, OkOnText,
                         ::testing::Values(OkCase{"150", nullptr, 150}, OkCase{"3", nullptr, 3},
                                           OkCase{"300", nullptr, 300}, OkCase{" 50", nullptr, 50},
                                           OkCase{"+50", nullptr, 50}, OkCase{"2", "3", 0},
                                           OkCase{"0", "3", 0}, OkCase{"-5", "3", 0},
                                           OkCase{"", "3", 0}, OkCase{"301", "300", 0},
                                           OkCase{"99999999999", "300", 0},
                                           OkCase{"4294967306", "300", 0},
                                           OkCase{"-99999999999", "3", 0}, OkCase{"50 ", "300", 0},
                                           OkCase{"abc", "300", 0}, OkCase{"-", "300", 0}));

// Keystrokes into the field, which starts with 150 selected and focused.
struct TypingCase {
  const char* name;
  std::vector<int> keys;  // virtual keys; a negative entry -c types the character c
  const char* shown;
  WORD selStart, selEnd;
  int beeps;
  int16_t thumbValue;  // where the slider's thumb stands
};
// Test names and logs show the case, not its bytes.
void PrintTo(const TypingCase& c, std::ostream* os) {
  *os << c.name;
}

class TypingInField : public DialogTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingInField, IsCheckedAtOnce) {
  const TypingCase& c = GetParam();
  GiveParameters(150);
  int16_t thumbWanted = 0;
  script->at(10);
  for (int k : c.keys)
    if (k < 0)
      script->type(std::string(1, static_cast<char>(-k)));
    else
      script->key(k);
  script->act(
      200, [&] { thumbWanted = LogToPixPos(GetDlgItem(OpenDialog(), IDC_SLIDER), c.thumbValue); });
  Snap(200);
  script->at(200).key(VK_ESCAPE);
  unsigned beeps = win16::BeepCount();
  EXPECT_EQ(Call(1), userCanceledErr);
  EXPECT_EQ(StoredCellSize(), 150);
  const CellView& v = views[200];
  ASSERT_TRUE(v.open);
  EXPECT_EQ(v.text, c.shown);
  EXPECT_EQ(v.selStart, c.selStart);
  EXPECT_EQ(v.selEnd, c.selEnd);
  EXPECT_TRUE(v.fieldHasFocus);
  EXPECT_EQ(v.beeps - beeps, static_cast<unsigned>(c.beeps));
  EXPECT_EQ(v.sliderPix, thumbWanted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypingInField,
    ::testing::Values(TypingCase{"One", {-'1'}, "3", 0, 1, 1, 3},
                      TypingCase{"Two", {-'2'}, "3", 0, 1, 1, 3},
                      TypingCase{"DeleteAll", {VK_DELETE}, "3", 0, 1, 1, 3},
                      TypingCase{"Valid", {-'4'}, "4", 1, 1, 0, 4},
                      TypingCase{"TwoDigits", {-'4', -'2'}, "42", 2, 2, 0, 42},
                      TypingCase{"LetterReplacingAll", {-'x'}, "150", 1, 1, 1, 150},
                      TypingCase{"LetterAppended", {VK_END, -'x'}, "150", 3, 3, 1, 150},
                      TypingCase{"LetterInside", {VK_HOME, VK_RIGHT, -'x'}, "150", 3, 3, 1, 150},
                      TypingCase{"LoneSign", {-'-'}, "150", 1, 1, 1, 150},
                      TypingCase{"Blank", {-' '}, "150", 1, 1, 1, 150},
                      TypingCase{"TooLarge", {VK_END, -'0'}, "300", 0, 3, 1, 300},
                      TypingCase{"EditDown", {VK_END, VK_BACK, VK_BACK}, "3", 0, 1, 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Dragging the thumb writes the value into the field, selected; the focus stays in the field.
// (While a drag runs no events are fetched, so views are taken after each drag.)
TEST_F(CellSizeDialog, SliderWritesTheField) {
  GiveParameters(10);
  std::string middle;
  WhenOpen([&] {
    HWND slider = GetDlgItem(OpenDialog(), IDC_SLIDER);
    RECT rc;
    GetClientRect(slider, &rc);
    int16_t start = GetCurrPos(slider, 1);
    middle = std::to_string(PixToLogPos(slider, static_cast<int16_t>(start + 5)));
    POINT thumb = ItemPoint(IDC_SLIDER, start, 2);
    POINT end = ItemPoint(IDC_SLIDER, static_cast<int16_t>(rc.right + 20), 2);
    script->at(20).move(thumb.x, thumb.y).press();
    script->at(30).move(thumb.x + 5, thumb.y);
    script->at(60).release();
    Snap(80);
    script->at(80).move(thumb.x + 5, thumb.y).press();
    script->at(90).move(end.x, end.y);
    script->at(300).release();  // held at the end: hold notifications come meanwhile
    Snap(320);
    script->at(320).key(VK_RETURN);
  });
  EXPECT_EQ(Call(1), noErr);
  EXPECT_EQ(StoredCellSize(), 300);
  ASSERT_TRUE(views[80].open);
  EXPECT_EQ(views[80].text, middle);
  EXPECT_EQ(views[80].selStart, 0);
  EXPECT_EQ(views[80].selEnd, middle.size());
  EXPECT_TRUE(views[80].fieldHasFocus);
  EXPECT_EQ(views[320].text, "300");  // the hold values never reach the field
  EXPECT_EQ(views[320].beeps, views[80].beeps);
}

// A press that gives the value the dialog already holds leaves the field as it was. (3 is
// the value of a pixel: most values of 3..300 share their pixel with a neighbour.)
TEST_F(CellSizeDialog, SameValueFromTheSliderWritesNothing) {
  GiveParameters(3);
  WhenOpen([&] {
    POINT left = ItemPoint(IDC_SLIDER, 0, 2);
    script->at(10).key(VK_END);  // caret at 1, nothing selected
    script->at(20).move(left.x, left.y).press();
    script->at(30).release();
    Snap(50);
    script->at(50).key(VK_ESCAPE);
  });
  EXPECT_EQ(Call(1), userCanceledErr);
  EXPECT_EQ(views[50].text, "3");
  EXPECT_EQ(views[50].selStart, 1);
  EXPECT_EQ(views[50].selEnd, 1);
}

TEST_F(CellSizeDialog, CancelAfterDraggingKeepsTheBlock) {
  GiveParameters(57);
  WhenOpen([&] {
    POINT p = ItemPoint(IDC_SLIDER, 2, 2);
    script->at(20).move(p.x, p.y).press();
    script->at(40).release();
    script->at(60).key(VK_ESCAPE);
  });
  EXPECT_EQ(Call(1), userCanceledErr);
  EXPECT_EQ(StoredCellSize(), 57);
}

TEST_F(CellSizeDialog, ClickOnOkAndCancelButtons) {
  GiveParameters(57);
  WhenOpen([&] {
    POINT ok = ItemPoint(IDOK, 5, 5);
    script->at(10).type("77");
    script->at(40).click(ok.x, ok.y);
  });
  EXPECT_EQ(Call(1), noErr);
  EXPECT_EQ(StoredCellSize(), 77);

  script = std::make_shared<ProbedInput>();
  win16::SetInputSource(script);
  WhenOpen([&] {
    POINT cancel = ItemPoint(IDCANCEL, 5, 5);
    script->at(10).type("88");
    script->at(40).click(cancel.x, cancel.y);
  });
  EXPECT_EQ(Call(1), userCanceledErr);
  EXPECT_EQ(StoredCellSize(), 77);
}

// A slider class whose windows cannot be created: the dialog fails and counts as cancelled.
static LRESULT RefusingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return -1;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(CellSizeDialog, DialogThatCannotOpenCountsAsCancel) {
  WNDCLASS wc{};
  wc.lpfnWndProc = RefusingProc;
  wc.hInstance = hDllInstance;
  wc.lpszClassName = "Slider";
  ASSERT_NE(RegisterClass(&wc), 0);
  EXPECT_EQ(Call(1), userCanceledErr);
  EXPECT_EQ(StoredCellSize(), 10);  // the new block stays with the host
  EXPECT_EQ(win16::WindowCount(), 1u);
  UnregisterClass("Slider", hDllInstance);
}

TEST_F(CellSizeDialog, WithoutTheSliderClassTheTemplateCannotOpen) {
  GiveParameters(57);
  EXPECT_EQ(DialogBox(hDllInstance, MAKEINTRESOURCE(SHARDALIZEDLG), host, ShardalizeDlgProc), -1);
}

TEST_F(CellSizeDialog, NoMemoryForTheBlock) {
  win16::FailNthAllocation(1);
  EXPECT_EQ(Call(1), memFullErr);
  win16::FailNthAllocation(0);
  EXPECT_EQ(+record().parameters, 0u);
  EXPECT_EQ(win16::WindowCount(), 1u);
  EXPECT_EQ(UnRegisterSlider(hDllInstance), 0);  // never registered
}

TEST_F(CellSizeDialog, Picture) {
  GiveParameters(57);
  script->act(10, [&] { SavePng("cell_size_dialog.png"); });
  script->at(10).key(VK_ESCAPE);
  EXPECT_EQ(Call(1), userCanceledErr);
}

}  // namespace
