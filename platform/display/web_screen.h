// The browser as the platform's screen: the framebuffer drawn on the page's canvas, and the
// canvas's mouse and keyboard as the input source, so that dialogs meet a person in a page.
// The page's side (web/web_screen.js) feeds the events in; a loop that waits for input gives
// the page back its turn until one comes.
#ifndef PLATFORM_DISPLAY_WEB_SCREEN_H
#define PLATFORM_DISPLAY_WEB_SCREEN_H

#include "platform/gdi/geometry.h"

namespace win16 {

// While it lives, the canvas is the desktop's display and input source, and the desktop's
// screen has the canvas's size.
class WebScreen {
 public:
  explicit WebScreen(Size size);
  ~WebScreen();  // the scripted input and no display again
  WebScreen(const WebScreen&) = delete;
  WebScreen& operator=(const WebScreen&) = delete;
};

}  // namespace win16

#endif
