/* Dialog templates 16000 and 16001 in the binary form the dialog manager reads. */
#include <array>

#include "dialogs/dialogs.h"
#include "shell/resource_table.h"

namespace {

#define CLS_BUTTON 0x80
#define CLS_EDIT 0x81
#define CLS_STATIC 0x82

// The position and size are in dialog units, which scale with the dialog's font, not in pixels. An
// id of -1 is stored as 0xFFFF and marks a control the dialog procedure never addresses.
struct Item {
  int16_t x, y, cx, cy, id;
  uint32_t style;
  uint8_t cls;         /* a predefined class, or 0 for a class given by name */
  const char* clsName; /* used when cls is 0 */
  const char* text;
};

// pointSize and face reach the template only when style contains DS_SETFONT.
struct Dialog {
  uint32_t style;
  int16_t x, y, cx, cy;
  const char* caption;
  int16_t pointSize;
  const char* face;
};

/* Writes a template; a first pass with no buffer only counts the bytes. */
struct Writer {
  uint8_t* out;
  size_t n;
  // n advances with or without a buffer, so the counting pass and the writing pass agree on every
  // offset.
  constexpr void Byte(uint8_t b) {
    if (out) out[n] = b;
    n++;
  }
  constexpr void Word(uint16_t w) {
    Byte(static_cast<uint8_t>(w));
    Byte(static_cast<uint8_t>(w >> 8));
  }
  // Low word first, and low byte first within it: 0x50020001 is stored as 01 00 02 50.
  constexpr void Dword(uint32_t d) {
    Word(static_cast<uint16_t>(d));
    Word(static_cast<uint16_t>(d >> 16));
  }
  constexpr void Str(const char* s) {
    while (*s) Byte(static_cast<uint8_t>(*s++));
    Byte(0);
  }
};

template <size_t N>
constexpr size_t Write(const Dialog& d, const Item (&items)[N], uint8_t* out) {
  Writer w{out, 0};
  w.Dword(d.style);
  // The count is a single byte, so a dialog can hold at most 255 items.
  w.Byte(static_cast<uint8_t>(N));
  w.Word(d.x), w.Word(d.y), w.Word(d.cx), w.Word(d.cy);
  w.Str(""); /* no menu */
  w.Str(""); /* the default dialog class */
  w.Str(d.caption);
  if (d.style & DS_SETFONT) {
    w.Word(d.pointSize);
    w.Str(d.face);
  }
  for (const Item& it : items) {
    w.Word(it.x), w.Word(it.y), w.Word(it.cx), w.Word(it.cy), w.Word(it.id);
    w.Dword(it.style);
    // The reader tells the two forms apart by the first byte: predefined classes have the high bit
    // set, the letters of a name do not.
    if (it.cls)
      w.Byte(it.cls);
    else
      w.Str(it.clsName);
    w.Str(it.text);
    w.Byte(0); /* no creation data */
  }
  return w.n;
}

// Size must be what Write counted for the same dialog and items. A smaller one stops compilation,
// since constant evaluation rejects a write past the array; a larger one leaves zeros at the end.
template <size_t Size, size_t N>
constexpr std::array<uint8_t, Size> Build(const Dialog& d, const Item (&items)[N]) {
  std::array<uint8_t, Size> bytes{};
  Write(d, items, bytes.data());
  return bytes;
}

#define LINE_STYLE 0x50020001 /* WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER */

constexpr Dialog aboutDialog = {0x800000C0, 78, 28, 184, 84, "", 8, "Helv"};
constexpr Item aboutItems[] = {
    {0, 10, 184, 10, -1, LINE_STYLE, CLS_STATIC, nullptr, "Shardallize"},
    {0, 24, 184, 10, -1, LINE_STYLE, CLS_STATIC, nullptr, "Version 1.0"},
    {0, 38, 184, 10, -1, LINE_STYLE, CLS_STATIC, nullptr, "A Pixelvane plug-in filter module"},
    {0, 52, 184, 10, -1, LINE_STYLE, CLS_STATIC, nullptr, "for calculating dirichlet domains."},
    {0, 66, 184, 10, -1, LINE_STYLE, CLS_STATIC, nullptr, "(c) 2026 Shardallize developers"},
    {70, 76, 44, 8, IDOK, 0x40030001, CLS_BUTTON, nullptr, ""}, /* hidden: Enter means OK */
};

constexpr Dialog shardalizeDialog = {0x80C000C0, 60, 28, 128, 52, "Shardallize", 8, "Helv"};
// The order of the items is the tab order, and the label's Alt+C goes to the control after it, so
// the edit field must directly follow. The slider is found by class name, which is why
// DoParameters calls RegisterSlider before opening the dialog.
constexpr Item shardalizeItems[] = {
    {10, 12, 36, 10, -1, 0x50020000, CLS_STATIC, nullptr, "&Cell Size:"},
    {48, 10, 20, 12, IDC_CELLSIZE, 0x50810080, CLS_EDIT, nullptr, ""},
    {8, 28, 63, 5, IDC_SLIDER, 0x50000000, 0, "slider", ""},
    {78, 10, 40, 14, IDOK, 0x50030001, CLS_BUTTON, nullptr, "OK"},
    {78, 28, 40, 14, IDCANCEL, 0x50010000, CLS_BUTTON, nullptr, "Cancel"},
};

// Being constants, the sizes can serve as template arguments below. The OK button, for example,
// counts 10 + 4 + 1 + 3 + 1 = 19 bytes.
constexpr size_t aboutSize = Write(aboutDialog, aboutItems, nullptr);
constexpr size_t shardalizeSize = Write(shardalizeDialog, shardalizeItems, nullptr);
constexpr auto aboutBytes = Build<aboutSize>(aboutDialog, aboutItems);
constexpr auto shardalizeBytes = Build<shardalizeSize>(shardalizeDialog, shardalizeItems);

}  // namespace

#define DIALOG_FLAGS 0x1C30 /* moveable, pure, discardable, loaded on call */

SHARD_RESOURCE(aboutResource, 5, ABOUTDLG, DIALOG_FLAGS, aboutBytes);
SHARD_RESOURCE(shardalizeResource, 5, SHARDALIZEDLG, DIALOG_FLAGS, shardalizeBytes);

const DlgTemplate aboutTemplate = {aboutResource.data, aboutResource.dataSize};
const DlgTemplate shardalizeTemplate = {shardalizeResource.data, shardalizeResource.dataSize};
