// A host window with slider children, scripted input and moving memory blocks, for the tests
// that need real windows.
#ifndef TESTS_SLIDER_SLIDER_FIXTURE_H
#define TESTS_SLIDER_SLIDER_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/window_manager.h"
#include "slider/slider.h"

struct Note {
  WPARAM id;
  LPARAM lParam;
  uint32_t time;   // on the script's clock
  int16_t pixpos;  // of the slider that sent it, as the parent sees it
  int16_t value() const { return static_cast<int16_t>(HIWORD(lParam)); }
};

class SliderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A slider child of the host window at (x, y) of its client area.
  HWND MakeSlider(int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD style = 0, WORD id = 101);
  // Screen position of a point of a window's client area.
  POINT Screen(HWND hwnd, int16_t x, int16_t y);
  // Runs a drag as the window manager would: the press is already in the script.
  void Drag(HWND slider) { SendMessage(slider, WM_LBUTTONDOWN, 0, 0); }
  std::vector<int16_t> Values() const;
  // A copy of the record, locked and unlocked again like any operation.
  static SLIDERDATA Record(HWND slider);

  static SliderWindowTest* current;
  static LRESULT HostProc(HWND, UINT, WPARAM, LPARAM);

  std::shared_ptr<win16::ScriptedInput> script;
  HWND host = 0;
  std::vector<Note> notes;
  std::function<void(const Note&)> onNote;  // runs inside the drag, like a dialog's handler
};

#endif
