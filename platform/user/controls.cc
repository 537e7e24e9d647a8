// The registry of the predefined classes: one table of the standard controls and the dialog
// class, registered into each desktop as it is built; and the mnemonic marks of their texts.
#include "platform/user/controls.h"

#include "platform/user/dialog_manager.h"

namespace win16 {
namespace {

struct Predefined {
  const char* name;
  WNDPROC proc;
  HBRUSH background;
  bool mouse_transparent;
};

constexpr Predefined kPredefined[] = {
    {"STATIC", StaticProc, COLOR_WINDOW + 1, true},  // presses pass through to the parent
    {"BUTTON", ButtonProc, COLOR_BTNFACE + 1, false},
    {"EDIT", EditProc, COLOR_WINDOW + 1, false},
    {kDialogClassName, DialogWndProc, COLOR_WINDOW + 1, false},
};

}  // namespace

void RegisterPredefinedClasses(ClassTable& table) {
  for (const Predefined& p : kPredefined) {
    WNDCLASS wc{};
    wc.lpfnWndProc = p.proc;
    wc.hbrBackground = p.background;
    wc.lpszClassName = p.name;
    if (auto c = AddClass(table, wc)) c->mouse_transparent = p.mouse_transparent;
  }
}

std::pair<std::string, int> StripMnemonic(std::string_view text) {
  std::string out;
  int underline = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && underline < 0) underline = static_cast<int>(out.size());
    }
    out += text[i];
  }
  return {out, underline};
}

}  // namespace win16
