// The predefined window classes: the standard controls' window procedures, and the registry
// that puts them, with the dialog class, into every new desktop's class table.
#ifndef PLATFORM_CONTROLS_H
#define PLATFORM_CONTROLS_H

#include <string>
#include <string_view>
#include <utility>

#include "platform/user/window_class.h"
#include "platform/win16.h"

namespace win16 {

inline constexpr const char* kDialogClassName = "#32770";

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // static_control.cc
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // button_control.cc
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);    // edit_control.cc

// STATIC, BUTTON, EDIT and the dialog class, seen from every instance.
void RegisterPredefinedClasses(ClassTable& table);

// A control's text without its "&" marks ("&&" is a plain "&"), and the index of the
// character to underline, or -1.
std::pair<std::string, int> StripMnemonic(std::string_view text);

}  // namespace win16

#endif
