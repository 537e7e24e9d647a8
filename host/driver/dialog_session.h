// The module's dialogs before a person: the screen they appear on (an SDL window, or off the
// screen for a screenshot) and the about selector's record.
#ifndef HOST_DRIVER_DIALOG_SESSION_H
#define HOST_DRIVER_DIALOG_SESSION_H

#include <functional>
#include <memory>
#include <string>

#include "host/driver/filter_session.h"
#include "platform/win16.h"

namespace win16 {
class SdlScreen;
}

namespace shardallize {

class ScreenshotInput;

// While it lives, the platform's screen is the one the dialogs appear on. Without a screenshot
// path it is a real window (closing it cancels the dialog; so does Ctrl-C); with one, nothing is
// shown: the screen is saved as a PNG when the dialog first waits for input, and the dialog is
// then cancelled as if the user had pressed Cancel (the About box just closes).
class DialogScreen {
 public:
  // `what` names the dialog for the message when there is no display, which ends with `hint`:
  // throws Failure (display). `stop`, polled while the dialog waits, cancels it when true (the
  // command line's Ctrl-C). `title` is the real window's.
  DialogScreen(const std::string& what, const std::string& screenshot,
               std::function<bool()> stop = {},
               const std::string& hint = "use --cell N to filter without the dialog",
               const std::string& title = "shardallize");
  DialogScreen(const DialogScreen&) = delete;
  DialogScreen& operator=(const DialogScreen&) = delete;
  ~DialogScreen();

  bool taking_screenshot() const { return shot_ != nullptr; }
  // Called while a dialog on the real window waits for input, every few tens of milliseconds;
  // `idle` answers true when it changed what a window shows.
  void set_idle(std::function<bool()> idle) { *idle_ = std::move(idle); }
  // After the dialog: throws Failure (file) when the screenshot could not be written, and
  // Failure (filter) when no dialog came up to be taken.
  void check_screenshot() const;

 private:
  std::shared_ptr<std::function<bool()>> idle_ = std::make_shared<std::function<bool()>>();
  std::unique_ptr<win16::SdlScreen> sdl_;
  std::shared_ptr<ScreenshotInput> shot_;
};

// Selector 0: the About box over `owner`, until the user closes it.
void show_about(const Module& module, HWND owner);

}  // namespace shardallize

#endif
