// Window classes: the desktop's table of registered classes and how a name finds its class.
#ifndef PLATFORM_WINDOW_CLASS_H
#define PLATFORM_WINDOW_CLASS_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16.h"

namespace win16 {

struct WindowClass {
  std::string name;
  HINSTANCE instance = 0;  // 0: a class every instance finds (the predefined ones, the host's)
  WNDPROC proc = nullptr;
  UINT style = 0;
  HBRUSH background = 0;
  HCURSOR cursor = 0;
  bool mouse_transparent = false;  // presses pass through to the parent (static texts)
  int windows = 0;
};

struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;
};

// Names of classes and properties are atoms: compared without case.
std::string FoldCase(std::string_view s);
// Classes of this instance first, then those of instance 0; null when there is none.
std::shared_ptr<WindowClass> FindClass(std::string_view name, HINSTANCE inst);
// Registers into a table (the desktop's, or a new desktop's while it is built); null when the
// instance has a class of that name already.
std::shared_ptr<WindowClass> AddClass(ClassTable& table, const WNDCLASS& wc);

}  // namespace win16

#endif
