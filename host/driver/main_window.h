// The host's main window: a top-level window captioned with the picture's file name, showing the
// picture scaled to fit the screen in a pane of its own, the owner over which the module places
// its dialogs. With a preview it also shows, while the Preview box above the pane is checked,
// another picture of the same size in place of the first: the mosaic for the dialog's size.
#ifndef HOST_DRIVER_MAIN_WINDOW_H
#define HOST_DRIVER_MAIN_WINDOW_H

#include <string>
#include <vector>

#include "host/driver/picture.h"
#include "platform/win16.h"

namespace shardallize {

// A picture as a window shows it, scaled to fit; its pixels as COLORREFs, row by row.
struct ShownPicture {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
};

// The size a picture of width x height is shown at in a room of room_width x room_height: whole
// when it fits, else scaled down keeping its shape.
ShownPicture fit_into(int width, int height, int room_width, int room_height);
// The average of the source pixels under each pixel of `to`; grey for one or two planes, the
// first three planes as red, green, blue otherwise (alpha is not shown).
void scale_picture(const Image& image, ShownPicture& to);

class MainWindow {
 public:
  // Centred on the platform's screen; `image` may be null (an empty window). `preview`: with the
  // Preview box, checked. Throws Failure (filter) when the platform cannot make the window.
  MainWindow(const std::string& caption, const Image* image, bool preview = false);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  HWND handle() const { return hwnd_; }
  // The window the dialogs open over: the picture's pane. While a dialog is up the pane is
  // disabled, the Preview box not.
  HWND dialog_owner() const { return pane_; }

  bool previewing() const;  // the Preview box is there and checked
  // Shows `mosaic` (of the picture's size) in place of the picture while the box is checked.
  void show_preview(const Image& mosaic);

 private:
  static LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT pane_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void paint_pane();

  HWND hwnd_ = 0, pane_ = 0, box_ = 0;
  HDC picture_dc_ = 0;  // the scaled picture, drawn once and copied on every paint
  HBITMAP picture_ = 0;
  HGDIOBJ old_bitmap_ = 0;
  HDC preview_dc_ = 0;  // the scaled mosaic, once there is one
  HBITMAP preview_ = 0;
  HGDIOBJ old_preview_ = 0;
  ShownPicture shown_;  // the picture's size on the screen; pixels only while scaling
  bool has_preview_ = false;
};

}  // namespace shardallize

#endif
