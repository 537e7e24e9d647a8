// Where the cell-size dialog's controls lie on a screen of a given size, found by opening the
// dialog exactly as the host does and reading the window tree once it waits for input; the
// end-to-end test aims its real mouse with this. Prints one line per control:
// "<id> <left> <top> <right> <bottom>" in screen coordinates.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/files/input_file.h"
#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "host/driver/main_window.h"
#include "platform/display/input_source.h"
#include "platform/display/screen.h"
#include "platform/display/sdl_screen.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/window_manager.h"

namespace {

class Probe : public win16::InputSource {
 public:
  win16::Point cursor() override { return {}; }
  bool key_down(int) override { return false; }
  uint32_t ticks() override { return 0; }
  std::optional<win16::InputEvent> next_event(bool wait) override {
    if (!wait || done_) return std::nullopt;
    done_ = true;
    const auto& tops = win16::TopLevelWindows();
    HWND dialog = tops.empty() ? 0 : tops.back();
    for (int id : {100, 101, IDOK, IDCANCEL}) {
      RECT r;
      GetWindowRect(GetDlgItem(dialog, static_cast<int16_t>(id)), &r);
      std::printf("%d %d %d %d %d\n", id, r.left, r.top, r.right, r.bottom);
    }
    win16::CancelTopDialog();
    return win16::InputEvent{win16::InputEvent::kMouseMove, 0, {}, 0};
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: layout_probe MODULE WIDTH HEIGHT INPUT\n");
    return 2;
  }
  try {
    win16::SetScreenSize(std::atoi(argv[2]), std::atoi(argv[3]));
    shardallize::Image image = shardallize::read_image(argv[4]);
    shardallize::Module module(argv[1]);
    win16::SetInputSource(std::make_shared<Probe>());
    shardallize::MainWindow main(std::filesystem::path(argv[4]).filename().string(), &image);
    shardallize::FilterSession session(module, 10, main.handle());
    session.call(1);
  } catch (const shardallize::Failure& failure) {
    std::fprintf(stderr, "layout_probe: %s\n", failure.what());
    return 1;
  }
  win16::SetInputSource(nullptr);
  return 0;
}
