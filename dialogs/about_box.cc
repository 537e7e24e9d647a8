/* The About box: names the filter until a click or the Enter key dismisses it. */
#include "dialogs/dialogs.h"

void DoAbout() {
  const AboutRecord* about = reinterpret_cast<const AboutRecord*>(gStuff);
  const PlatformData* platform = static_cast<const PlatformData*>(ResolveFarPtr(about->platform));
  HWND owner = platform ? platform->hwnd : 0;
  DialogBox(hDllInstance, MAKEINTRESOURCE(ABOUTDLG), owner, AboutDlgProc); /* result unused */
}

int16_t AboutDlgProc(HWND hDlg, UINT wMsg, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (wMsg) {
    case WM_INITDIALOG:
      CenterWindow(hDlg, CW_WINDOWRECT | CW_VERT | CW_HORZ);
      return 1;
    case WM_COMMAND:
      if (wParam != IDOK) return 0; /* the cancel key leaves the box open */
      EndDialog(hDlg, 0);
      return 1;
    case WM_LBUTTONDOWN:
      EndDialog(hDlg, 0);
      return 1;
    default:
      return 0;
  }
}

SHARD_EXPORT int16_t ABOUTDLGPROC(uint16_t hDlg, uint16_t msg, uint16_t wParam, int32_t lParam) {
  return AboutDlgProc(hDlg, msg, wParam, lParam);
}
