// The desktop: one object that owns all of USER's and GDI's state (the window tree with focus
// and capture, the window classes, the drawing objects, the message queue, the dialogs, the
// input source, the display and the screen's framebuffer). It is built on first use and reset
// by replacing it; KERNEL's tables (memory blocks, thunks, modules) are not part of it.
#ifndef PLATFORM_DESKTOP_H
#define PLATFORM_DESKTOP_H

#include <memory>

#include "platform/display/input_source.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/geometry.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/message_queue.h"
#include "platform/user/window_class.h"
#include "platform/user/window_manager.h"

namespace win16 {

inline constexpr Size kDefaultScreenSize{1024, 768};

struct Desktop {
  // The desktop window of that size, the predefined classes, the stock drawing objects, an
  // empty input script and no display.
  explicit Desktop(Size screen = kDefaultScreenSize);

  WindowTree windows;
  ClassTable classes;
  GdiTable gdi;
  MessageQueue queue;
  DialogTable dialogs;
  std::shared_ptr<InputSource> input;
  std::shared_ptr<Display> display;
  Surface framebuffer;  // the last composition of the screen
  unsigned beeps = 0;
  unsigned input_exhausted = 0;  // times a loop found the input run out while it waited
};

Desktop& TheDesktop();

}  // namespace win16

#endif
