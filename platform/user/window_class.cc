// USER's window classes: RegisterClass and UnregisterClass over the desktop's class table.
#include "platform/user/window_class.h"

#include <cctype>

#include "platform/user/desktop.h"

namespace win16 {

std::string FoldCase(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a signed char above 0x7F would give.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::shared_ptr<WindowClass> FindClass(std::string_view name, HINSTANCE inst) {
  std::string key = FoldCase(name);
  // Two passes over the table, so an instance's own class hides a shared one of the same name,
  // whichever was registered first.
  for (HINSTANCE want : {inst, HINSTANCE{0}})
    for (auto& c : TheDesktop().classes.classes)
      if (c->instance == want && FoldCase(c->name) == key) return c;
  return nullptr;
}

std::shared_ptr<WindowClass> AddClass(ClassTable& table, const WNDCLASS& wc) {
  std::string key = FoldCase(wc.lpszClassName);
  // Only a match in both instance and name is a duplicate; two instances may each register the
  // same name.
  for (auto& c : table.classes)
    if (c->instance == wc.hInstance && FoldCase(c->name) == key) return nullptr;
  auto c = std::make_shared<WindowClass>();
  c->name = wc.lpszClassName;
  c->instance = wc.hInstance;
  c->proc = wc.lpfnWndProc;
  c->style = wc.style;
  c->background = wc.hbrBackground;
  c->cursor = wc.hCursor;
  table.classes.push_back(c);
  return c;
}

}  // namespace win16

using namespace win16;

extern "C" ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  ClassTable& table = TheDesktop().classes;
  if (!AddClass(table, *wc)) return 0;
  // The size is read after the addition, so a table that now holds 5 classes gives 0xC005; 0 is
  // left to mean failure.
  return static_cast<ATOM>(0xC000 + table.classes.size());
}

extern "C" BOOL UnregisterClass(LPCSTR className, HINSTANCE inst) {
  if (!className) return 0;
  auto& classes = TheDesktop().classes.classes;
  std::string key = FoldCase(className);
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if ((*it)->instance == inst && FoldCase((*it)->name) == key) {
      if ((*it)->windows > 0 || inst == 0) return 0;  // still in use, or one every instance sees
      // This drops the table's reference only; the class object lives on while another shared_ptr
      // holds it.
      classes.erase(it);
      return 1;
    }
  }
  return 0;
}
