// The dialog manager's hooks beside the Win16 calls: the state of each running dialog, running a
// dialog from template bytes in memory, the dialog-unit conversion it uses, the dialog class's
// window procedure, and ending the top dialog as Cancel does.
#ifndef PLATFORM_DIALOG_MANAGER_H
#define PLATFORM_DIALOG_MANAGER_H

#include <cstdint>
#include <map>
#include <vector>

#include "platform/gdi/geometry.h"
#include "platform/win16.h"

namespace win16 {

// What the dialog manager keeps for a dialog while its modal loop runs.
struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  int16_t result = 0;
};
using DialogTable = std::map<HWND, DialogState>;  // the desktop's running dialogs

// The running dialog of that window; null for any other window.
DialogState* FindDialog(HWND dlg);
// As DialogBox, with the template given as its bytes.
int16_t DialogBoxFromTemplate(HINSTANCE inst, const std::vector<uint8_t>& templ, HWND owner,
                              DLGPROC proc);
// Dialog units to pixels with the dialog font's base units (x: a quarter of the average
// character width, y: an eighth of the line height), rounded.
Rect DialogUnitsToPixels(int x, int y, int cx, int cy);
// The predefined dialog class "#32770" runs the dialog procedure before its defaults.
LRESULT DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Ends the top-most running dialog with IDCANCEL as if its Cancel button was pressed; false when
// none runs. Posts a message, so that the dialog's loop wakes and sees it has ended.
bool CancelTopDialog();

}  // namespace win16

#endif
