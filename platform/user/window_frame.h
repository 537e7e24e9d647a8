// Window frames: the thickness of borders and captions, where the client area lies inside them,
// and the frame painted through the window's device context.
#ifndef PLATFORM_WINDOW_FRAME_H
#define PLATFORM_WINDOW_FRAME_H

#include "platform/gdi/geometry.h"
#include "platform/user/window_manager.h"

namespace win16 {

int FrameWidth(const Window& w);
int CaptionHeight(const Window& w);
Rect ClientRectInWindow(const Window& w);  // relative to the window rectangle's corner
// Border, modal frame and caption bar with the title, when the window is shown.
void DrawFrame(Window& w);

}  // namespace win16

#endif
