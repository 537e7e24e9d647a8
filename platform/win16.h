/* Win16-shaped interface of the platform: the KERNEL, USER and GDI operations that module code
   calls, with their 16-bit handles, argument orders and constants. */
#ifndef PLATFORM_WIN16_H
#define PLATFORM_WIN16_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types ---------------------------------------------------------------------- */

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t BOOL; /* a 16-bit truth value */
typedef uint16_t UINT;
typedef int32_t LONG;
typedef uint16_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef uint32_t COLORREF; /* 0x00BBGGRR */
typedef uint16_t ATOM;

typedef uint16_t HANDLE;
typedef uint16_t HGLOBAL;
typedef uint16_t HINSTANCE;
typedef uint16_t HMODULE;
typedef uint16_t HWND;
typedef uint16_t HMENU;
typedef uint16_t HDC;
typedef uint16_t HGDIOBJ;
typedef uint16_t HBITMAP;
typedef uint16_t HBRUSH;
typedef uint16_t HPEN;
typedef uint16_t HCURSOR;
typedef uint16_t HICON;
typedef uint16_t HRSRC;

typedef char* LPSTR;
typedef const char* LPCSTR;

/* A far pointer as 16-bit code and host records hold it: offset in the low word, selector in
   the high word. The platform's selector table turns it into a native address. Far pointers to
   routines use the same form (see MakeProcInstance). */
typedef uint32_t FARPTR;

#define MAKELP(sel, off) ((FARPTR)(((DWORD)(WORD)(sel) << 16) | (WORD)(off)))
#define SELECTOROF(fp) ((WORD)((DWORD)(fp) >> 16))
#define OFFSETOF(fp) ((WORD)((DWORD)(fp)&0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((DWORD)(WORD)(hi) << 16) | (WORD)(lo)))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)((DWORD)(l) >> 16))
#define LOBYTE(w) ((BYTE)((w)&0xFF))
#define RGB(r, g, b) ((COLORREF)((BYTE)(r) | ((WORD)(BYTE)(g) << 8) | ((DWORD)(BYTE)(b) << 16)))

/* Integer resource names and types travel in the pointer argument, as on the original. */
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)
#define RT_DIALOG MAKEINTRESOURCE(5)

#pragma pack(push, 1)
typedef struct tagRECT {
  int16_t left, top, right, bottom;
} RECT;
typedef struct tagPOINT {
  int16_t x, y;
} POINT;
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
} PAINTSTRUCT;
typedef struct tagBITMAP { /* the 14-byte record GetObject fills */
  int16_t bmType;
  int16_t bmWidth;
  int16_t bmHeight;
  int16_t bmWidthBytes;
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  FARPTR bmBits;
} BITMAP;
#pragma pack(pop)

/* Window and dialog procedures are native routines; the platform calls them directly. */
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*NATIVEPROC)(void);

typedef struct tagWNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int16_t cbClsExtra;
  int16_t cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground; /* a brush, or a system colour index plus one */
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASS;

/* ---- KERNEL ----------------------------------------------------------------------------- */

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

HGLOBAL GlobalAlloc(UINT flags, DWORD size);
FARPTR GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h);
DWORD GlobalHandle(UINT selector); /* handle in the low word, selector in the high word */
HGLOBAL GlobalFree(HGLOBAL h);     /* 0 on success, the handle on failure */
DWORD GlobalSize(HGLOBAL h);

/* The native address of a far pointer, valid while its block stays locked; null for a null
   pointer or a selector of no block. The whole block is contiguous from its base. */
void* ResolveFarPtr(FARPTR p);

/* A far pointer for a native routine, as the platform hands out for callbacks; and back. */
FARPTR MakeProcInstance(NATIVEPROC proc, HINSTANCE inst);
void FreeProcInstance(FARPTR proc);
NATIVEPROC ResolveFarProc(FARPTR proc);

UINT LocalInit(UINT segment, UINT start, UINT end);
BOOL UnlockSegment(UINT segment); /* segment (UINT)-1: the current data segment */
int16_t lstrlen(LPCSTR s);

#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_ENHANCED 0x0020
DWORD GetWinFlags(void);

HINSTANCE LoadLibrary(LPCSTR path); /* below 32 on failure, as on the original */
void FreeLibrary(HINSTANCE inst);
NATIVEPROC GetProcAddress(HINSTANCE inst, LPCSTR name); /* MAKEINTRESOURCE(ordinal) or a name */

HRSRC FindResource(HINSTANCE inst, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE inst, HRSRC res);
FARPTR LockResource(HGLOBAL res);
BOOL FreeResource(HGLOBAL res);
DWORD SizeofResource(HINSTANCE inst, HRSRC res);

/* ---- USER: windows and messages ---------------------------------------------------------- */

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETDLGCODE 0x0087
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_USER 0x0400

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L

#define BS_PUSHBUTTON 0x0000L
#define BS_DEFPUSHBUTTON 0x0001L
#define BS_CHECKBOX 0x0002L
#define BS_AUTOCHECKBOX 0x0003L
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BN_CLICKED 0

#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L
#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EN_CHANGE 0x0300

#define DM_GETDEFID (WM_USER + 0)

#define IDOK 1
#define IDCANCEL 2

#define GWL_STYLE (-16)
#define GWW_ID (-12)

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define IDC_ARROW MAKEINTRESOURCE(32512)

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004

#define VK_LBUTTON 0x01
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

#define CW_USEDEFAULT ((int16_t)0x8000)

ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE inst);
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int16_t x, int16_t y, int16_t width,
                  int16_t height, HWND parent, HMENU menuOrId, HINSTANCE inst, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int16_t exitCode);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data);
HANDLE GetProp(HWND hwnd, LPCSTR name);
HANDLE RemoveProp(HWND hwnd, LPCSTR name);
LONG GetWindowLong(HWND hwnd, int16_t index);
HWND GetParent(HWND hwnd);
HWND GetLastActivePopup(HWND owner); /* the popup it (or one of its children) owns, else itself */
HWND GetDesktopWindow(void);
int16_t GetDlgCtrlID(HWND hwnd);
void GetClientRect(HWND hwnd, RECT* rect);
void GetWindowRect(HWND hwnd, RECT* rect);
void ClientToScreen(HWND hwnd, POINT* pt);
void ScreenToClient(HWND hwnd, POINT* pt);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  UINT flags);
BOOL ShowWindow(HWND hwnd, int16_t cmd);
void SetWindowText(HWND hwnd, LPCSTR text);
int16_t GetWindowText(HWND hwnd, LPSTR buf, int16_t max);
BOOL EnableWindow(HWND hwnd, BOOL enable);
int16_t GetSystemMetrics(int16_t index);
COLORREF GetSysColor(int16_t index);
HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name);

HWND SetFocus(HWND hwnd);
HWND GetFocus(void);
HWND SetCapture(HWND hwnd);
void ReleaseCapture(void);
HWND GetCapture(void);
void GetCursorPos(POINT* pt);
int16_t GetAsyncKeyState(int16_t vk);
DWORD GetTickCount(void);
void MessageBeep(UINT type);

/* ---- USER: painting ----------------------------------------------------------------------- */

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase); /* null rect: the whole client */
void ValidateRect(HWND hwnd, const RECT* rect);
void UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
int16_t ReleaseDC(HWND hwnd, HDC hdc);
int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
void SetRect(RECT* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);

/* ---- USER: dialogs ------------------------------------------------------------------------ */

int16_t DialogBox(HINSTANCE inst, LPCSTR templateName, HWND owner, DLGPROC proc);
void EndDialog(HWND dlg, int16_t result);
HWND GetDlgItem(HWND dlg, int16_t id);
int16_t GetDlgItemText(HWND dlg, int16_t id, LPSTR buf, int16_t max);
void SetDlgItemText(HWND dlg, int16_t id, LPCSTR text);
void SetDlgItemInt(HWND dlg, int16_t id, UINT value, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dlg, int16_t id, UINT msg, WPARAM wParam, LPARAM lParam);

/* ---- GDI ---------------------------------------------------------------------------------- */

#define SRCCOPY 0x00CC0020L

HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
HBRUSH CreateSolidBrush(COLORREF color);
int16_t GetObject(HGDIOBJ obj, int16_t size, void* out);
DWORD MoveTo(HDC hdc, int16_t x, int16_t y); /* the old position: x low, y high */
BOOL LineTo(HDC hdc, int16_t x, int16_t y);  /* the end point is not drawn */
BOOL BitBlt(HDC dst, int16_t x, int16_t y, int16_t width, int16_t height, HDC src, int16_t xs,
            int16_t ys, DWORD rop);
COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color);
COLORREF GetPixel(HDC hdc, int16_t x, int16_t y);

/* ---- USER: additions for the host and the tests ---------------------------------------- */

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define MK_LBUTTON 0x0001
#define DC_HASDEFID 0x534B
#define VK_SPACE 0x20

BOOL IsWindowVisible(HWND hwnd); /* visible, and so are its parents */
BOOL IsWindowEnabled(HWND hwnd);

#ifdef __cplusplus
}
#endif

#endif
