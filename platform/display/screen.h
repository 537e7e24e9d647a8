// The screen: one framebuffer for the whole desktop, composed from the windows in z-order,
// which a test or the host can read, save as a PNG, or hand to the display.
#ifndef PLATFORM_SCREEN_H
#define PLATFORM_SCREEN_H

#include <string>

#include "platform/gdi/device_context.h"

namespace win16 {

// Resizes the desktop (a new one has 1024 x 768); windows keep their places.
void SetScreenSize(int width, int height);
// Composes the desktop and every shown top-level window, bottom of the z-order first.
const Surface& ComposeScreen();
COLORREF ScreenPixel(int x, int y);  // of a fresh composition
bool WriteScreenPng(const std::string& path);
// Composes and shows on the display, if there is one: when a loop waits for input, and when the
// module polls (GetCursorPos, GetAsyncKeyState).
void PresentScreen();

}  // namespace win16

#endif
