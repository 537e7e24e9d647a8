/* The cell-size dialog: an edit field and a slider that follow each other, OK and Cancel. */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/dialogs.h"
#include "slider/slider.h"

#define SELECTALL MAKELPARAM(0, 0x7FFF)

static int16_t nCell;
static char szInput[32];

void DoParameters() {
  const PlatformData* platform =
      static_cast<const PlatformData*>(ResolveFarPtr(gStuff->platformData));
  HWND owner = platform ? platform->hwnd : 0;

  if (gStuff->parameters == 0) {
    FARPTR block = NewPtr(kParamBlockSize);
    if (block == 0) {
      gResult = memFullErr;
      return;
    }
    FARPTR master = MAKELP(SELECTOROF(block), OFFSETOF(block) + kParamCellsizeOffset);
    std::memcpy(static_cast<uint8_t*>(ResolveFarPtr(block)) + kParamMasterOffset, &master,
                sizeof master);
    gStuff->parameters = block;
    LockParams()->cellsize = kDefCellsize;
  }

  RegisterSlider(hDllInstance);
  int16_t result =
      DialogBox(hDllInstance, MAKEINTRESOURCE(SHARDALIZEDLG), owner, ShardalizeDlgProc);
  if (result == IDCANCEL || result == -1) gResult = userCanceledErr;
  UnRegisterSlider(hDllInstance);
}

/* Reads the field into szInput; true when the whole text is one number. */
static bool ParseField(HWND hDlg, int32_t* lSize) {
  GetDlgItemText(hDlg, IDC_CELLSIZE, szInput, sizeof szInput);
  char* pInvalid;
  long value = std::strtol(szInput, &pInvalid, 10);
  /* saturate as a 32-bit strtol would: a wrapped huge number must not land in range */
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *lSize = static_cast<int32_t>(value);
  /* a text longer than szInput holds is no number: cut, " ... 150" would read as 15 */
  LRESULT length = SendDlgItemMessage(hDlg, IDC_CELLSIZE, WM_GETTEXTLENGTH, 0, 0);
  return *pInvalid == '\0' && length < static_cast<LRESULT>(sizeof szInput);
}

static bool InRange(int32_t lSize) {
  return lSize >= kMinCellsize && lSize <= kMaxCellsize;
}

/* The field is reset to the limit nearer to lSize, selected and focused, with a beep. */
static void RejectToLimit(HWND hDlg, int32_t lSize) {
  SetDlgItemInt(hDlg, IDC_CELLSIZE, lSize < kMinCellsize ? kMinCellsize : kMaxCellsize, 0);
  SendDlgItemMessage(hDlg, IDC_CELLSIZE, EM_SETSEL, 0, SELECTALL);
  SetFocus(GetDlgItem(hDlg, IDC_CELLSIZE));
  MessageBeep(0);
}

static void DoOK(HWND hDlg) {
  int32_t lSize;
  bool plain = ParseField(hDlg, &lSize);
  if (plain && InRange(lSize)) {
    LockParams()->cellsize = static_cast<int16_t>(lSize);
    EndDialog(hDlg, IDOK);
    return;
  }
  RejectToLimit(hDlg, plain ? lSize : kMinCellsize); /* text that is no number gets 300 */
}

static void FieldChanged(HWND hDlg) {
  int32_t lSize;
  bool plain = ParseField(hDlg, &lSize);
  if (!plain) {
    /* measured first: restoring the field passes through here again and rewrites szInput */
    int16_t caret = lstrlen(szInput);
    SetDlgItemInt(hDlg, IDC_CELLSIZE, static_cast<UINT>(nCell), 0);
    MessageBeep(0);
    SendDlgItemMessage(hDlg, IDC_CELLSIZE, EM_SETSEL, 0, MAKELPARAM(caret, caret));
  } else if (InRange(lSize)) {
    nCell = static_cast<int16_t>(lSize);
    SnapToLogPos(GetDlgItem(hDlg, IDC_SLIDER), nCell, 1);
  } else {
    RejectToLimit(hDlg, lSize);
  }
}

static void SliderMoved(HWND hDlg, int16_t pos) {
  if (pos > 32000) return; /* the hold notifications */
  if (pos == nCell) return;
  nCell = pos;
  std::snprintf(szInput, sizeof szInput, "%d", nCell);
  SetDlgItemText(hDlg, IDC_CELLSIZE, szInput);
  SendDlgItemMessage(hDlg, IDC_CELLSIZE, EM_SETSEL, 0, SELECTALL);
}

static void InitDialog(HWND hDlg) {
  nCell = LockParams()->cellsize;
  SetDlgItemInt(hDlg, IDC_CELLSIZE, static_cast<UINT>(nCell), 0);
  SendDlgItemMessage(hDlg, IDC_CELLSIZE, EM_SETSEL, 0, SELECTALL);
  SetFocus(GetDlgItem(hDlg, IDC_CELLSIZE));
  HWND slider = GetDlgItem(hDlg, IDC_SLIDER);
  SetSliderThumbOff(slider, -1);
  SetSliderRange(slider, kMinCellsize, kMaxCellsize);
  SetCurrPos(slider, nCell);
  SetSliderFlags(slider, 1, SLF_SNAP);
  CenterWindow(hDlg, CW_THIRD | CW_VERT | CW_HORZ);
}

int16_t ShardalizeDlgProc(HWND hDlg, UINT wMsg, WPARAM wParam, LPARAM lParam) {
  switch (wMsg) {
    case WM_INITDIALOG:
      InitDialog(hDlg);
      return 1;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
          DoOK(hDlg);
          return 1;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return 1;
        case IDC_CELLSIZE:
          if (GetFocus() == LOWORD(lParam) && HIWORD(lParam) == EN_CHANGE) FieldChanged(hDlg);
          return 1;
        case IDC_SLIDER:
          SliderMoved(hDlg, static_cast<int16_t>(HIWORD(lParam)));
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

SHARD_EXPORT int16_t SHARDALIZEDLGPROC(uint16_t hDlg, uint16_t msg, uint16_t wParam,
                                       int32_t lParam) {
  return ShardalizeDlgProc(hDlg, msg, wParam, lParam);
}
