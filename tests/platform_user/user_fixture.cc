/*
 * Gives each test a reset desktop, a scripted input and a window class that records its messages,
 * and adds helpers for dialog templates and PNG files. A window procedure is a plain function
 * without an object, so ProbeProc finds the running test through the static `current`, which SetUp
 * sets before a window can exist and TearDown clears last.
 */
#include "tests/platform_user/user_fixture.h"

#include <png.h>

UserTest* UserTest::current = nullptr;

void UserTest::SetUp() {
  win16::ResetDesktop();
  current = this;
  script = std::make_shared<win16::ScriptedInput>();
  win16::SetInputSource(script);
  WNDCLASS wc{};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = kInst;
  // A class brush may be a system colour's index plus one, which keeps index 0 apart from no
  // brush.
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = "Probe";
  ASSERT_NE(RegisterClass(&wc), 0);
}

void UserTest::TearDown() {
  answer = nullptr;  // it may hold the test's locals, gone by now
  win16::ResetDesktop();
  EXPECT_EQ(win16::LiveDeviceContexts(), 0u);
  current = nullptr;
}

LRESULT UserTest::ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (current) {
    // Noted before `answer` runs, so messages sent from inside a handler follow the one that
    // caused them.
    current->seen.push_back({hwnd, msg, wParam, lParam});
    if (current->answer)
      if (auto r = current->answer(hwnd, msg, wParam, lParam)) return *r;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND UserTest::MakeProbe(DWORD style, int x, int y, int cx, int cy, HWND parent, WORD id) {
  return CreateWindow("Probe", "probe", style, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(cx), static_cast<int16_t>(cy), parent, id, kInst,
                      nullptr);
}

std::vector<UINT> UserTest::MessagesTo(HWND hwnd) const {
  std::vector<UINT> out;
  for (const Seen& s : seen)
    if (s.hwnd == hwnd) out.push_back(s.msg);
  return out;
}

win16::ScriptedInput& UserTest::Script() {
  return *script;
}

win16::DialogTemplate Dialog(DWORD style, int cx, int cy,
                             std::vector<win16::DialogItemTemplate> items) {
  win16::DialogTemplate t;
  t.style = style;
  t.x = 10;
  t.y = 10;
  t.cx = static_cast<int16_t>(cx);
  t.cy = static_cast<int16_t>(cy);
  t.caption = "Test";
  t.point_size = 8;
  t.face = "Helv";
  t.items = std::move(items);
  return t;
}

win16::DialogItemTemplate Item(const char* cls, const char* text, WORD id, int x, int y, int cx,
                               int cy, DWORD style) {
  win16::DialogItemTemplate i;
  i.class_name = cls;
  i.text = text;
  i.id = id;
  i.x = static_cast<int16_t>(x);
  i.y = static_cast<int16_t>(y);
  i.cx = static_cast<int16_t>(cx);
  i.cy = static_cast<int16_t>(cy);
  i.style = style;
  return i;
}

std::optional<RgbPicture> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Must be set between the two read calls: it decides both the conversion and PNG_IMAGE_SIZE,
  // here three bytes a pixel, so 320 x 200 needs 192000.
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, as RgbPicture::at expects.
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}
