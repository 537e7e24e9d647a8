// The host's main window: a top-level window captioned with the picture's file name, showing the
// picture scaled to fit the screen; the owner over which the module places its dialogs.
#ifndef HOST_DRIVER_MAIN_WINDOW_H
#define HOST_DRIVER_MAIN_WINDOW_H

#include <string>

#include "host/driver/picture.h"
#include "platform/win16.h"

namespace shardallize {

class MainWindow {
 public:
  // Centred on the platform's screen; `image` may be null (an empty window). Throws Failure
  // (filter) when the platform cannot make the window.
  MainWindow(const std::string& caption, const Image* image);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  HWND handle() const { return hwnd_; }

 private:
  static LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void paint();

  HWND hwnd_ = 0;
  HDC picture_dc_ = 0;  // the scaled picture, drawn once and copied on every paint
  HBITMAP picture_ = 0;
  HGDIOBJ old_bitmap_ = 0;
  int picture_width_ = 0, picture_height_ = 0;
};

}  // namespace shardallize

#endif
