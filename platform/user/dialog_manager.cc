// USER's dialog manager: dialogs built from templates, the modal loop with the keyboard rules
// of a dialog (Tab, Enter, Escape), the dialog class and the dialog item calls.
#include "platform/user/dialog_manager.h"

#include <cstdio>
#include <string>

#include "platform/gdi/text_renderer.h"
#include "platform/user/controls.h"
#include "platform/user/desktop.h"
#include "platform/user/dialog_template.h"
#include "platform/user/window_frame.h"

namespace win16 {
namespace {

// Builds the windows of a dialog from a parsed template and runs its modal loop. DialogBox and
// DialogBoxFromTemplate parse and hand over to RunModal, which creates the windows, sends
// WM_INITDIALOG, disables the owner and then fetches messages, trying the dialog keys before
// dispatching. The desktop's dialog table links the loop with the procedure: DialogWndProc finds
// the procedure there, EndDialog sets a mark there, and the loop tests that mark on each pass. The
// entry therefore has to exist from creation until the window is destroyed.
int MulDivRound(int a, int b, int c) {
  // The product is taken in 64 bits, and half of c is added away from zero before the truncating
  // division: 5 * 7 / 4 becomes 37 / 4 = 9, and -5 * 7 / 4 becomes -37 / 4 = -9.
  long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : (n - c / 2) / c);
}

bool IsClass(Window& w, const char* name) {
  // Compares class records, not names; a window without a class matches nothing.
  return w.cls && FindClass(name, 0) == w.cls;
}

// The first default push button among the children wins. Without one the answer is IDOK, even if
// the dialog has no control with that id.
WORD DefaultId(Window& dlg) {
  for (HWND c : dlg.children)
    if (Window* cw = FindWindow(c);
        cw && IsClass(*cw, "BUTTON") && (cw->style & 0x0F) == BS_DEFPUSHBUTTON)
      return cw->id;
  return IDOK;
}

bool TakesTab(const Window& w) {
  return (w.style & WS_TABSTOP) && (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED);
}

// Focus for a control the dialog manager moves to: an edit shows its whole text selected.
void FocusControl(HWND ctrl) {
  SetFocus(ctrl);
  // Looked up after SetFocus, whose messages may have destroyed the control. The edit procedure
  // clips 32767 to its text length, so the caret ends up after the last character.
  if (Window* w = FindWindow(ctrl); w && IsClass(*w, "EDIT"))
    SendMessage(ctrl, EM_SETSEL, 0, MAKELONG(0, 32767));
}

HWND FirstTabStop(Window& dlg) {
  for (HWND c : dlg.children)
    if (Window* cw = FindWindow(c); cw && TakesTab(*cw)) return c;
  return 0;
}

void MoveFocus(Window& dlg, bool backwards) {
  std::vector<HWND> stops;
  for (HWND c : dlg.children)
    if (Window* cw = FindWindow(c); cw && TakesTab(*cw)) stops.push_back(c);
  if (stops.empty()) return;
  // Used when the focus is on none of the stops: forwards starts at the first, backwards at the
  // last.
  size_t n = stops.size(), next = backwards ? n - 1 : 0;
  HWND focus = GetFocus();
  // Wraps at both ends: with three stops, backwards from index 0 gives (0 + 3 - 1) % 3 = 2, and
  // forwards from 2 gives 0.
  for (size_t i = 0; i < n; ++i)
    if (IsDescendant(stops[i], focus)) next = backwards ? (i + n - 1) % n : (i + 1) % n;
  FocusControl(stops[next]);
}

void SendButtonCommand(HWND dlg, WORD id) {
  // The handle is 0 when no control has the id. The command is sent all the same, so Escape
  // cancels a dialog without a Cancel button.
  HWND button = GetDlgItem(dlg, static_cast<int16_t>(id));
  SendMessage(dlg, WM_COMMAND, id, MAKELONG(button, BN_CLICKED));
}

// Tab, Enter and Escape belong to the dialog, whichever of its windows has the focus.
bool DialogKey(HWND dlg, const MSG& msg) {
  if (!IsDescendant(dlg, msg.hwnd)) return false;
  // These keys act on WM_KEYDOWN; their characters are taken here so that they do not reach the
  // focused control.
  if (msg.message == WM_CHAR) return msg.wParam == '\t' || msg.wParam == '\r' || msg.wParam == 27;
  if (msg.message != WM_KEYDOWN) return false;
  Window* w = FindWindow(dlg);
  switch (msg.wParam) {
    case VK_TAB:
      MoveFocus(*w, Input().key_down(VK_SHIFT));  // the state only: a dialog key is no poll
      return true;
    case VK_RETURN:
      SendButtonCommand(dlg, DefaultId(*w));
      return true;
    case VK_ESCAPE:
      SendButtonCommand(dlg, IDCANCEL);
      return true;
    default:
      return false;
  }
}

HWND CreateDialogWindow(HINSTANCE inst, const DialogTemplate& t, HWND owner, DLGPROC proc) {
  Rect r = DialogUnitsToPixels(t.x, t.y, t.cx, t.cy);
  // Created hidden, whatever the template says: RunModal shows the window only after WM_INITDIALOG
  // has run.
  DWORD style = t.style & ~WS_VISIBLE & ~WS_CHILD;
  if (!(style & WS_POPUP)) style |= WS_POPUP;
  // The template gives the client area, placed against the owner's client area.
  Window probe;
  // This window is never created; it only carries the style so that the frame and caption can be
  // measured beforehand.
  probe.style = style;
  probe.modal_frame = (t.style & DS_MODALFRAME) != 0;
  int f = FrameWidth(probe), caption = CaptionHeight(probe);
  Point base;
  if (Window* o = FindWindow(owner); o && owner != GetDesktopWindow())
    base = ClientScreenOrigin(TopLevelOf(*o));
  // With a frame of 4 and a caption of 20, a client area at (100, 50) of 200 x 100 gives an outer
  // rectangle from (96, 26) to (304, 154), before the base is added.
  Rect outer{base.x + r.left - f, base.y + r.top - f - caption, base.x + r.right + f,
             base.y + r.bottom + f};
  std::string cls = t.class_name.empty() ? kDialogClassName : t.class_name;
  // The low style word is held back from CreateWindow and restored once the window exists.
  HWND dlg = CreateWindow(cls.c_str(), t.caption.c_str(), style & ~static_cast<DWORD>(0xFFFF),
                          static_cast<int16_t>(outer.left), static_cast<int16_t>(outer.top),
                          static_cast<int16_t>(outer.width()), static_cast<int16_t>(outer.height()),
                          owner, 0, inst, nullptr);
  Window* w = FindWindow(dlg);
  if (!w) return 0;
  w->style = style;  // the dialog's own low bits, kept for GetWindowLong
  w->modal_frame = probe.modal_frame;
  TheDesktop().dialogs[dlg] = {proc, false, 0};  // from here on the procedure hears it all
  for (const DialogItemTemplate& item : t.items) {
    Rect ir = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    HWND c = CreateWindow(item.class_name.c_str(), item.text.c_str(), item.style | WS_CHILD,
                          static_cast<int16_t>(ir.left), static_cast<int16_t>(ir.top),
                          static_cast<int16_t>(ir.width()), static_cast<int16_t>(ir.height()), dlg,
                          item.id, inst, nullptr);
    // One failed control abandons the whole dialog. A LISTBOX item, for example, parses by its
    // code, but RegisterPredefinedClasses adds no such class, so it needs one registered by the
    // program.
    if (!c) {
      std::fprintf(stderr, "win16: dialog control of class \"%s\" cannot be created\n",
                   item.class_name.c_str());
      DestroyWindow(dlg);
      TheDesktop().dialogs.erase(dlg);
      return 0;
    }
  }
  return dlg;
}

int16_t RunModal(HINSTANCE inst, const DialogTemplate& t, HWND owner, DLGPROC proc) {
  HWND dlg = CreateDialogWindow(inst, t, owner, proc);
  if (!dlg) return -1;
  Window* w = FindWindow(dlg);
  HWND first = FirstTabStop(*w);
  HWND focus_before = GetFocus();
  if (SendMessage(dlg, WM_INITDIALOG, first, 0) && first) {
    HWND now = GetFocus();
    // If the procedure itself moved the focus to one of the dialog's windows, that choice stands.
    if (now == focus_before || !IsDescendant(dlg, now)) FocusControl(first);
  }
  Window* owner_window = FindWindow(owner);
  // Remembered so that an owner that was already disabled is not enabled at the end.
  bool owner_was_enabled = owner_window && !(owner_window->style & WS_DISABLED);
  if (owner_was_enabled) EnableWindow(owner, 0);

  int16_t result = -1;
  DialogState* state = FindDialog(dlg);
  // A procedure may call EndDialog during WM_INITDIALOG; the dialog is then never shown, the loop
  // is skipped and the result still counts.
  if (state && !state->ended) {
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
  }
  // Looked up afresh on each pass, because a dispatched message may have destroyed the dialog or
  // ended it.
  while ((state = FindDialog(dlg)) && !state->ended) {
    MSG msg;
    if (!FetchMessage(&msg, true)) {
      NoteInputExhausted("a dialog");
      break;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int16_t>(msg.wParam));  // for the loop outside the dialog
      break;
    }
    if (!DialogKey(dlg, msg)) DispatchMessage(&msg);
  }
  // Otherwise the result stays -1: on WM_QUIT, on exhausted input, or when the window was
  // destroyed without EndDialog.
  if ((state = FindDialog(dlg)) && state->ended) result = state->result;
  if (owner_was_enabled && IsWindow(owner)) EnableWindow(owner, 1);
  // The entry is erased after the window is destroyed, so that DialogWndProc can still find the
  // procedure for the last messages.
  DestroyWindow(dlg);
  TheDesktop().dialogs.erase(dlg);
  // The focus goes back where it was before the dialog took it.
  if (!GetFocus() && IsWindow(focus_before)) SetFocus(focus_before);
  return result;
}

}  // namespace

Rect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  const FontMetrics& m = TextMetrics();
  int left = MulDivRound(x, m.base_x, 4), top = MulDivRound(y, m.base_y, 8);
  // Sizes are rounded apart from positions, so equal sizes stay equal wherever they stand. With
  // base_x 6, x = 1 and cx = 1 give left 2 and right 4, although 2 units alone make 3.
  return {left, top, left + MulDivRound(cx, m.base_x, 4), top + MulDivRound(cy, m.base_y, 8)};
}

int16_t DialogBoxFromTemplate(HINSTANCE inst, const std::vector<uint8_t>& templ, HWND owner,
                              DLGPROC proc) {
  std::optional<DialogTemplate> t = ParseDialogTemplate(templ.data(), templ.size());
  if (!t) return -1;
  return RunModal(inst, *t, owner, proc);
}

LRESULT DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogState* state = FindDialog(hwnd);
  if (state && state->proc) {
    // A nonzero answer ends the handling and becomes the message's result; 0 lets the defaults
    // below run.
    if (BOOL handled = state->proc(hwnd, msg, wParam, lParam)) return handled;
  }
  Window* w = FindWindow(hwnd);
  switch (msg) {
    case WM_CLOSE:
      // Closing only asks for Cancel. The window stays until the procedure answers that command
      // with EndDialog.
      PostMessage(hwnd, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(hwnd, IDCANCEL), BN_CLICKED));
      return 0;
    case DM_GETDEFID:
      return w ? MAKELONG(DefaultId(*w), DC_HASDEFID) : 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

DialogState* FindDialog(HWND dlg) {
  auto& dialogs = TheDesktop().dialogs;
  auto it = dialogs.find(dlg);
  // An entry can outlast its window for a moment, so both are required. The pointer stays valid
  // while other dialogs are added, since map entries do not move.
  return it != dialogs.end() && FindWindow(dlg) ? &it->second : nullptr;
}

bool CancelTopDialog() {
  const std::vector<HWND>& tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    DialogState* state = FindDialog(*it);
    // Dialogs already marked as ended are passed over, so a second call reaches the next one
    // below.
    if (!state || state->ended) continue;
    EndDialog(*it, IDCANCEL);
    PostMessage(*it, 0, 0, 0);  // wakes the dialog's loop even when no window takes the event
    return true;
  }
  return false;
}

}  // namespace win16

using namespace win16;

extern "C" int16_t DialogBox(HINSTANCE inst, LPCSTR templateName, HWND owner, DLGPROC proc) {
  HRSRC res = FindResource(inst, templateName, RT_DIALOG);
  if (!res) return -1;
  HGLOBAL block = LoadResource(inst, res);
  const uint8_t* bytes = static_cast<const uint8_t*>(ResolveFarPtr(LockResource(block)));
  int16_t result = -1;
  if (bytes) {
    // Parsing copies names and texts into the record, so the running dialog does not read the
    // locked block.
    std::optional<DialogTemplate> t = ParseDialogTemplate(bytes, SizeofResource(inst, res));
    if (t) result = RunModal(inst, *t, owner, proc);
  }
  if (block) FreeResource(block);
  return result;
}

extern "C" void EndDialog(HWND dlg, int16_t result) {
  if (DialogState* state = FindDialog(dlg)) {
    // Only marks the dialog; RunModal destroys the window when its loop sees the mark. Until then
    // a further call replaces the result.
    state->ended = true;
    state->result = result;
  }
}

extern "C" HWND GetDlgItem(HWND dlg, int16_t id) {
  Window* w = FindWindow(dlg);
  if (!w) return 0;
  for (HWND c : w->children)
    if (Window* cw = FindWindow(c); cw && cw->id == static_cast<WORD>(id)) return c;
  return 0;
}

extern "C" int16_t GetDlgItemText(HWND dlg, int16_t id, LPSTR buf, int16_t max) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    if (buf && max > 0) buf[0] = 0;
    return 0;
  }
  return GetWindowText(c, buf, max);
}

extern "C" void SetDlgItemText(HWND dlg, int16_t id, LPCSTR text) {
  if (HWND c = GetDlgItem(dlg, id)) SetWindowText(c, text);
}

extern "C" void SetDlgItemInt(HWND dlg, int16_t id, UINT value, BOOL isSigned) {
  // The value 65535 becomes "-1" when signed and "65535" when not.
  std::string text = isSigned ? std::to_string(static_cast<int16_t>(value)) : std::to_string(value);
  SetDlgItemText(dlg, id, text.c_str());
}

extern "C" LRESULT SendDlgItemMessage(HWND dlg, int16_t id, UINT msg, WPARAM wParam,
                                      LPARAM lParam) {
  HWND c = GetDlgItem(dlg, id);
  // A missing control also gives 0, which a caller cannot tell from a control's own answer of 0.
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}
