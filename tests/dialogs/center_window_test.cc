// CenterWindow on plain top-level windows: the reference rectangle, the split of the free
// space, and the pull-back at the screen's right and bottom edges.
#include "dialog_fixture.h"
#include "platform/display/screen.h"

namespace {

struct CenterCase {
  const char* name;
  bool hasParent;
  RECT parent;  // left, top, right, bottom on the screen
  int16_t cx, cy;
  UINT wHow;
  int16_t x, y;  // expected top-left corner
};
// Test names and logs show the case, not its bytes.
void PrintTo(const CenterCase& c, std::ostream* os) {
  *os << c.name;
}

class Centring : public DialogTest, public ::testing::WithParamInterface<CenterCase> {};

HWND Popup(const RECT& r, HWND owner, HINSTANCE inst) {
  return CreateWindow("DialogTestHost", "", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, owner, 0, inst, nullptr);
}

TEST_P(Centring, PlacesTheWindow) {
  const CenterCase& c = GetParam();
  win16::SetScreenSize(1024, 768);
  HWND parent = c.hasParent ? Popup(c.parent, 0, hDllInstance) : 0;
  HWND child = Popup({7, 9, static_cast<int16_t>(7 + c.cx), static_cast<int16_t>(9 + c.cy)}, parent,
                     hDllInstance);
  ASSERT_NE(child, 0);
  CenterWindow(child, c.wHow);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, c.x);
  EXPECT_EQ(r.top, c.y);
  EXPECT_EQ(r.right - r.left, c.cx);
  EXPECT_EQ(r.bottom - r.top, c.cy);
  DestroyWindow(child);
  if (parent) DestroyWindow(parent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Centring,
    ::testing::Values(
        CenterCase{"WindowRectHalf", true, {100, 50, 500, 350}, 200, 100, 259, 200, 150},
        CenterCase{"ClientThird", true, {100, 50, 305, 160}, 200, 100, 19, 102, 53},
        CenterCase{"WiderAndTaller", true, {300, 300, 400, 400}, 200, 150, 259, 300, 300},
        CenterCase{"RightEdge", true, {900, 100, 1100, 300}, 150, 50, 259, 874, 175},
        CenterCase{"BottomEdge", true, {100, 700, 300, 900}, 50, 150, 259, 175, 618},
        CenterCase{"WiderThanScreen", true, {0, 0, 200, 200}, 1100, 50, 259, 0, 75},
        CenterCase{"TallerThanScreen", true, {0, 0, 200, 200}, 50, 800, 259, 75, 0},
        CenterCase{"LeftOfScreenStays", true, {-300, 100, -100, 300}, 100, 50, 259, -250, 175},
        CenterCase{"NoParentUsesScreen", false, {}, 200, 100, 19, 412, 222},
        CenterCase{"OnlyHorizontal", true, {100, 50, 500, 350}, 200, 100, 0x0101, 200, 9},
        CenterCase{"OnlyVertical", true, {100, 50, 500, 350}, 200, 100, 0x0112, 7, 116},
        CenterCase{"NeitherAxis", true, {100, 50, 500, 350}, 200, 100, 0x0110, 7, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// The client area of a framed owner, not its window rectangle, is the reference for 19.
TEST_F(DialogTest, CentringOnAFramedOwnersClientArea) {
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  HWND child = Popup({0, 0, 200, 100}, host, hDllInstance);
  CenterWindow(child, 19);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, origin.x + (client.right - 200) / 2);
  EXPECT_EQ(r.top, origin.y + (client.bottom - 100) / 3);
  RECT frame;
  GetWindowRect(host, &frame);
  EXPECT_NE(r.top, frame.top + (frame.bottom - frame.top - 100) / 3);  // really the client
  DestroyWindow(child);
}

}  // namespace
