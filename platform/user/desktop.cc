// The desktop object: its construction, the one current desktop and its replacement, the
// input source and display it holds, and the counters tests read from it.
#include "platform/user/desktop.h"

#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/controls.h"

namespace win16 {
namespace {

// Constant-initialised, its destructor registered as the library loads: it runs after those of
// the objects a program makes later, so code in theirs still finds a desktop.
std::unique_ptr<Desktop> current;

}  // namespace

Desktop::Desktop(Size screen) : windows(screen), input(std::make_shared<ScriptedInput>()) {
  RegisterPredefinedClasses(classes);
}

Desktop& TheDesktop() {
  if (!current) current = std::make_unique<Desktop>();
  return *current;
}

void ResetDesktop() {
  if (current) {
    // Destroyed as a program would destroy them, so that module code hears WM_DESTROY and
    // frees what it keeps for its windows; everything else goes with the old desktop.
    std::vector<HWND> tops = current->windows.top_levels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) DestroyWindow(*it);
  }
  current = std::make_unique<Desktop>();
}

void SetInputSource(std::shared_ptr<InputSource> source) {
  TheDesktop().input = source ? std::move(source) : std::make_shared<ScriptedInput>();
}

InputSource& Input() {
  return *TheDesktop().input;
}

void SetDisplay(std::shared_ptr<Display> display) {
  TheDesktop().display = std::move(display);
}

Display* CurrentDisplay() {
  return TheDesktop().display.get();
}

unsigned BeepCount() {
  return TheDesktop().beeps;
}

unsigned InputExhaustedCount() {
  return TheDesktop().input_exhausted;
}

size_t WindowCount() {
  return TheDesktop().windows.windows.size() - 1;  // the desktop window not included
}

size_t LiveGdiObjects() {
  size_t n = 0;
  for (auto& o : TheDesktop().gdi.objects) n += o.second.stock ? 0 : 1;
  return n;
}

size_t LiveDeviceContexts() {
  return TheDesktop().gdi.dcs.size();
}

}  // namespace win16
