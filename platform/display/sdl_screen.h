// The real screen: an SDL2 window that shows the platform's framebuffer and is its input source
// (mouse, keys, typed text and the clock), so that dialogs meet a person.
#ifndef PLATFORM_SDL_SCREEN_H
#define PLATFORM_SDL_SCREEN_H

#include <functional>
#include <memory>
#include <string>

#include "platform/gdi/geometry.h"

namespace win16 {

class SdlWindow;

// While it lives, the window is the desktop's display and input source, and the desktop's
// screen has the window's size. Closing the window or Alt+F4 (or `stop` answering true while a
// loop waits for input) is reported as InputEvent::kClose, which ends the open dialog as Cancel
// does.
class SdlScreen {
 public:
  struct Options {
    std::string title = "shardallize";
    Size size{1024, 768};        // made smaller to fit the desktop
    std::function<bool()> stop;  // polled while waiting for input; may be empty
    // Polled with `stop`; true when the host posted or invalidated something, which the waiting
    // loop then takes up. May be empty.
    std::function<bool()> idle;
  };
  // Null with the reason in `error` when there is no display to open, or when the one named
  // cannot be reached or does not answer within a few seconds.
  static std::unique_ptr<SdlScreen> open(const Options& options, std::string* error);
  explicit SdlScreen(std::shared_ptr<SdlWindow> window);  // open() makes it
  ~SdlScreen();                                           // the scripted input and no display again
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  Size size() const;
  bool closed() const;  // by the person, or through `stop`

 private:
  std::shared_ptr<SdlWindow> window_;
};

// Why a window cannot be opened here before trying (no DISPLAY, no WAYLAND_DISPLAY); empty when
// there may be one.
std::string MissingDisplayReason();

}  // namespace win16

#endif
