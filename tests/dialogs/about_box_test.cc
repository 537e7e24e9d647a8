// The About box: opened through the entry point, closed by a click or Enter, not by Escape.
#include "dialog_fixture.h"

namespace {

using AboutBox = DialogTest;

TEST_F(AboutBox, ClosesOnAClick) {
  WhenOpen([&] {
    RECT r;
    GetWindowRect(OpenDialog(), &r);
    script->at(20).click(r.left + 30, r.top + 20);  // on a line of text
  });
  EXPECT_EQ(Call(0), noErr);
  EXPECT_EQ(win16::WindowCount(), 1u);
}

TEST_F(AboutBox, ClosesOnEnterButNotOnEscape) {
  script->at(10).key(VK_ESCAPE);
  Snap(40);
  script->at(40).key(VK_RETURN);
  EXPECT_EQ(Call(0), noErr);
  EXPECT_TRUE(views[40].open);
  EXPECT_EQ(win16::WindowCount(), 1u);
}

// Centred on the host's whole window, half the free height above and half below.
TEST_F(AboutBox, CentredOnTheOwnerWindow) {
  RECT owner, box{};
  GetWindowRect(host, &owner);
  script->act(10, [&] { GetWindowRect(OpenDialog(), &box); });
  script->at(10).key(VK_RETURN);
  Call(0);
  int16_t w = box.right - box.left, h = box.bottom - box.top;
  EXPECT_EQ(box.left, owner.left + (owner.right - owner.left - w) / 2);
  EXPECT_EQ(box.top, owner.top + (owner.bottom - owner.top - h) / 2);
}

TEST_F(AboutBox, Picture) {
  script->act(10, [&] { SavePng("about_box.png"); });
  script->at(10).key(VK_RETURN);
  EXPECT_EQ(Call(0), noErr);
}

}  // namespace
