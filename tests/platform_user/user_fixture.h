// A fresh desktop per test, a recording window class, and dialog templates built in code.
#ifndef TESTS_PLATFORM_USER_USER_FIXTURE_H
#define TESTS_PLATFORM_USER_USER_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/dialog_template.h"
#include "platform/user/message_queue.h"
#include "platform/user/window_manager.h"

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class UserTest : public ::testing::Test {
 protected:
  static constexpr HINSTANCE kInst = 0x1230;

  void SetUp() override;
  void TearDown() override;

  // A window of the recording class "Probe": every message is noted, then answered by
  // `answer` when it is set, else by DefWindowProc.
  HWND MakeProbe(DWORD style, int x, int y, int cx, int cy, HWND parent = 0, WORD id = 0);
  std::vector<UINT> MessagesTo(HWND hwnd) const;
  win16::ScriptedInput& Script();

  static UserTest* current;
  static LRESULT ProbeProc(HWND, UINT, WPARAM, LPARAM);

  std::vector<Seen> seen;
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;
  std::shared_ptr<win16::ScriptedInput> script;
};

// A dialog as the templates of this system have it: popup, modal frame, the dialog font.
win16::DialogTemplate Dialog(DWORD style, int cx, int cy,
                             std::vector<win16::DialogItemTemplate> items);
win16::DialogItemTemplate Item(const char* cls, const char* text, WORD id, int x, int y, int cx,
                               int cy, DWORD style);

// A PNG file read back with libpng as 8-bit RGB; nullopt when it cannot be read.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows top to bottom
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};
std::optional<RgbPicture> ReadPng(const std::string& path);

#endif
