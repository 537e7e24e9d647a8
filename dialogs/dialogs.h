/* Dialogs of the filter: the cell-size dialog, the About box and the routine that centres them. */
#ifndef DIALOGS_DIALOGS_H
#define DIALOGS_DIALOGS_H

#include <cstddef>
#include <cstdint>

#include "platform/win16.h"
#include "shell/shell.h"

#define ABOUTDLG 16000
#define SHARDALIZEDLG 16001

/* Controls of the cell-size dialog. */
#define IDC_CELLSIZE 100
#define IDC_SLIDER 101

/* CenterWindow flags. */
#define CW_HORZ 0x0001
#define CW_VERT 0x0002
#define CW_THIRD 0x0010
#define CW_WINDOWRECT 0x0100

int16_t AboutDlgProc(HWND hDlg, UINT wMsg, WPARAM wParam, LPARAM lParam);
int16_t ShardalizeDlgProc(HWND hDlg, UINT wMsg, WPARAM wParam, LPARAM lParam);
void CenterWindow(HWND hChild, UINT wHow);

SHARD_EXPORT int16_t ABOUTDLGPROC(uint16_t hDlg, uint16_t msg, uint16_t wParam, int32_t lParam);
SHARD_EXPORT int16_t SHARDALIZEDLGPROC(uint16_t hDlg, uint16_t msg, uint16_t wParam,
                                       int32_t lParam);

/* The binary dialog templates, as stored among the module's resources. */
struct DlgTemplate {
  const uint8_t* bytes;
  size_t size;
};
extern const DlgTemplate aboutTemplate;      /* 16000 */
extern const DlgTemplate shardalizeTemplate; /* 16001 */

#endif
