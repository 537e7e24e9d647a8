// The module's dialogs on the page's canvas: the cell-size dialog over a main window showing
// the picture, as the command line's --dialog shows it, and the About box.
#include <emscripten/emscripten.h>

#include <string>

#include "dialogs/dialogs.h"
#include "host/driver/dialog_field.h"
#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "host/driver/main_window.h"
#include "platform/display/web_screen.h"
#include "web/linked_module.h"
#include "web/messages.h"

namespace {

// The main window of the dialog that runs, for the preview.
shardallize::MainWindow*& shown_window() {
  static shardallize::MainWindow* w = nullptr;
  return w;
}

}  // namespace

// The cell size chosen (3 .. 300), 0 when the person cancelled, -1 on a failure.
extern "C" EMSCRIPTEN_KEEPALIVE int shard_dialog(const uint8_t* rgba, int width, int height,
                                                 int cell, int screen_width, int screen_height,
                                                 const char* caption) {
  using namespace shardallize;
  SetMessage("");
  try {
    Image image;
    image.width = width;
    image.height = height;
    image.planes = 4;
    image.pixels.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    Module module(LinkedShardModule());
    win16::WebScreen screen({screen_width, screen_height});
    MainWindow main(caption, &image, true);  // with the Preview box, as the native dialog
    shown_window() = &main;
    FilterSession session(module, static_cast<int16_t>(cell), main.dialog_owner());
    const int16_t result = session.call(filterSelectorParameters);
    shown_window() = nullptr;
    if (result == userCanceledErr) return 0;
    if (result != noErr)
      throw Failure(ExitCode::filter,
                    "the cell-size dialog failed: " + describe_module_result(result));
    return session.cellsize();
  } catch (const Failure& f) {
    shown_window() = nullptr;
    SetMessage(f.what());
    return -1;
  }
}

// While the cell-size dialog waits: the page's mosaic of the picture for the size in the field
// (made by filter() in a worker, as the run after OK makes it), shown in the main window in
// place of the picture while its Preview box is checked.
extern "C" EMSCRIPTEN_KEEPALIVE void shard_show_preview(const uint8_t* rgba, int width,
                                                        int height) {
  using namespace shardallize;
  if (shown_window() == nullptr) return;
  Image mosaic;
  mosaic.width = width;
  mosaic.height = height;
  mosaic.planes = 4;
  mosaic.pixels.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
  shown_window()->show_preview(mosaic);
}

// 0 once the box is closed, -1 on a failure.
extern "C" EMSCRIPTEN_KEEPALIVE int shard_about(int screen_width, int screen_height) {
  using namespace shardallize;
  SetMessage("");
  try {
    Module module(LinkedShardModule());
    win16::WebScreen screen({screen_width, screen_height});
    MainWindow main("shardallize", nullptr);
    FilterSession session(module, 10, main.handle());
    session.about();
    return 0;
  } catch (const Failure& f) {
    SetMessage(f.what());
    return -1;
  }
}

// While the cell-size dialog waits: the size in its field for the page's preview, read as the
// native live preview reads it; -1 when there is no dialog or no size of the range.
extern "C" EMSCRIPTEN_KEEPALIVE int shard_dialog_field() {
  if (shown_window() == nullptr) return -1;
  return shardallize::cell_size_in_dialog(shown_window()->dialog_owner()).value_or(-1);
}

// Where an item of the open dialog lies on the canvas, for scripts that drive the page as a
// person would (the browser tests): x in the high word, y in the low, of its centre; -1 when
// the dialog has no such item. `id` 0: the dialog's own frame, its top-left corner.
extern "C" EMSCRIPTEN_KEEPALIVE int shard_dialog_item(int id) {
  const HWND focus = GetFocus();
  if (focus == 0) return -1;
  const HWND dialog = GetParent(focus) ? GetParent(focus) : focus;
  const HWND item = id == 0 ? dialog : GetDlgItem(dialog, static_cast<int16_t>(id));
  if (item == 0) return -1;
  RECT r{};
  GetWindowRect(item, &r);
  if (id == 0) return (r.left << 16) | r.top;
  return (((r.left + r.right) / 2) << 16) | ((r.top + r.bottom) / 2);
}
