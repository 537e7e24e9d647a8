// Where the platform's input and output meet the outside world: the input source (cursor,
// buttons, keys, clock and queued events) and the display (the framebuffer and the beep).
// Scripted for tests, a real window for people. Sources only report; what the platform does
// with a report (paints, presenting the screen, ending a dialog) is USER's, alike for both.
#ifndef PLATFORM_INPUT_SOURCE_H
#define PLATFORM_INPUT_SOURCE_H

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gdi/geometry.h"

namespace win16 {

struct Surface;

struct InputEvent {
  // kClose: the person closed the screen (or asked to stop); the open dialog ends as with
  // Cancel, and a closed source reports it again at every later look.
  enum Kind {
    kMouseMove,
    kButtonDown,
    kButtonUp,
    kKeyDown,
    kKeyUp,
    kChar,
    kClose
  } kind = kMouseMove;
  uint32_t time = 0;  // milliseconds on the source's clock
  Point pos;          // screen position of the cursor for mouse events
  int key = 0;        // virtual key for key events, the character for kChar
};

struct InputSource {
  virtual ~InputSource() = default;
  virtual Point cursor() = 0;
  virtual bool key_down(int vk) = 0;  // VK_LBUTTON for the left button
  virtual uint32_t ticks() = 0;
  // The next event, waiting for it when wait is set; nullopt when none is due now (no wait)
  // or none will ever come (wait).
  virtual std::optional<InputEvent> next_event(bool wait) = 0;
};

struct Display {
  virtual ~Display() = default;
  // Shows the screen. The framebuffer lives as long as the desktop, its pixels changing at the
  // next present; a display may hold back frames that come faster than it shows them.
  virtual void present(const Surface& framebuffer) = 0;
  virtual void beep() = 0;
};

// The desktop's devices. A desktop starts with an empty script (null installs one again) and
// no display.
void SetInputSource(std::shared_ptr<InputSource> source);
InputSource& Input();
void SetDisplay(std::shared_ptr<Display> display);  // null: no display
Display* CurrentDisplay();

}  // namespace win16

#endif
