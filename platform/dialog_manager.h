// The dialog manager's hooks beside the Win16 calls: running a dialog from template bytes in
// memory, and the dialog-unit conversion it uses.
#ifndef PLATFORM_DIALOG_MANAGER_H
#define PLATFORM_DIALOG_MANAGER_H

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/win16.h"

namespace win16 {

// As DialogBox, with the template given as its bytes.
int16_t DialogBoxFromTemplate(HINSTANCE inst, const std::vector<uint8_t>& templ, HWND owner,
                              DLGPROC proc);
// Dialog units to pixels with the dialog font's base units (x: a quarter of the average
// character width, y: an eighth of the line height), rounded.
Rect DialogUnitsToPixels(int x, int y, int cx, int cy);

}  // namespace win16

#endif
