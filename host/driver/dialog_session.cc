// The dialogs' screen (a real window, or a screenshot taken off the screen) and the About call.
#include "host/driver/dialog_session.h"

#include <optional>

#include "host/driver/failure.h"
#include "platform/display/input_source.h"
#include "platform/display/screen.h"
#include "platform/display/sdl_screen.h"
#include "platform/user/dialog_manager.h"
#include "shell/records.h"

namespace shardallize {

// No person: the first wait for input is the moment the dialog is up and painted.
class ScreenshotInput : public win16::InputSource {
 public:
  explicit ScreenshotInput(std::string path) : path_(std::move(path)) {}

  win16::Point cursor() override { return {}; }
  bool key_down(int) override { return false; }
  // Time here is a count of calls, so a loop that waits for ticks to pass moves on without any
  // real delay.
  uint32_t ticks() override { return clock_++; }
  std::optional<win16::InputEvent> next_event(bool wait) override {
    if (!wait) return std::nullopt;
    if (!taken_) {
      // Set even when the write fails, so that check_screenshot can tell a dialog that never came
      // from a file that could not be written. Later waits only cancel.
      taken_ = true;
      written_ = win16::WriteScreenPng(path_);
    }
    // With no dialog left to cancel there is no event to give; otherwise the wait is answered with
    // a plain mouse move.
    if (!win16::CancelTopDialog()) return std::nullopt;
    return win16::InputEvent{win16::InputEvent::kMouseMove, clock_, {}, 0};
  }

  const std::string& path() const { return path_; }
  bool taken() const { return taken_; }
  bool written() const { return written_; }

 private:
  std::string path_;
  uint32_t clock_ = 0;
  bool taken_ = false, written_ = false;
};

DialogScreen::DialogScreen(const std::string& what, const std::string& screenshot,
                           std::function<bool()> stop, const std::string& hint,
                           const std::string& title) {
  if (!screenshot.empty()) {
    shot_ = std::make_shared<ScreenshotInput>(screenshot);
    win16::SetInputSource(shot_);
    return;
  }
  std::string why;
  win16::SdlScreen::Options options;
  options.title = title;
  options.stop = std::move(stop);
  // The lambda shares the holder, not one function: set_idle can fill or change it after the
  // window is open, and until then the answer is false.
  options.idle = [idle = idle_] { return *idle && (*idle)(); };
  sdl_ = win16::SdlScreen::open(options, &why);
  if (!sdl_)
    throw Failure(ExitCode::display, "cannot open a window for " + what + ": " + why + "; " + hint);
}

DialogScreen::~DialogScreen() {
  // Only the screenshot branch of the constructor set an input source, so only then is one taken
  // away.
  if (shot_) win16::SetInputSource(nullptr);
}

void DialogScreen::check_screenshot() const {
  if (!shot_) return;
  // Asked first, because written() is also false when no picture was tried.
  if (!shot_->taken()) throw Failure(ExitCode::filter, "no dialog came up for the screenshot");
  if (!shot_->written())
    throw Failure(ExitCode::file, shot_->path() + ": cannot write the screenshot");
}

void show_about(const Module& module, HWND owner) {
  FilterSession session(module, 10, owner);
  session.about();  // the box reports nothing
}

}  // namespace shardallize
