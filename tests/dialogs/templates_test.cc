// The two dialog templates, read back byte by byte in the Win16 binary layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dialogs.h"

namespace {

// A cursor over the template: p moves forward as left shrinks. Reading past the end fails the test
// and yields 0, which also ends a string in Str, so a truncated template cannot make the reader
// run on.
struct Reader {
  const uint8_t* p;
  size_t left;
  uint8_t Byte() {
    EXPECT_GT(left, 0u) << "template ends early";
    if (left == 0) return 0;
    left--;
    return *p++;
  }
  // The low byte is read in a statement of its own, because the operands of | have no fixed order
  // of evaluation. The bytes C0 00 give 0x00C0.
  uint16_t Word() {
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
  // Low word first, again in its own statement: the words 0x00C0 and 0x80C0 give 0x80C000C0.
  uint32_t Dword() {
    uint32_t lo = Word();
    return lo | static_cast<uint32_t>(Word()) << 16;
  }
  // The terminating zero is consumed but not kept, so an empty string still takes one byte.
  std::string Str() {
    std::string s;
    while (uint8_t c = Byte()) s += static_cast<char>(c);
    return s;
  }
};

struct ItemWant {
  int16_t x, y, cx, cy, id;
  uint32_t style;
  std::string cls;  // "\x80" etc. for a predefined class
  std::string text;
};

struct DialogWant {
  uint32_t style;
  int16_t x, y, cx, cy;
  std::string caption;
  std::vector<ItemWant> items;
};

// Reads the template strictly in layout order. Nothing is skipped or searched for, so one field of
// the wrong size shifts the reads after it, and the first failure reported is the one to look at.
void ExpectTemplate(const DlgTemplate& t, const DialogWant& want) {
  Reader r{t.bytes, t.size};
  EXPECT_EQ(r.Dword(), want.style);
  // Fatal on a mismatch, since the loop below runs over the expected items and would read the
  // wrong number of them.
  ASSERT_EQ(r.Byte(), want.items.size());
  EXPECT_EQ(static_cast<int16_t>(r.Word()), want.x);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), want.y);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), want.cx);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), want.cy);
  EXPECT_EQ(r.Str(), "");  // menu
  EXPECT_EQ(r.Str(), "");  // class
  EXPECT_EQ(r.Str(), want.caption);
  // Point size and font name are present only when the style has DS_SETFONT (0x40), as the 0xC0
  // low byte of both templates does.
  EXPECT_EQ(r.Word(), 8);
  EXPECT_EQ(r.Str(), "Helv");
  for (const ItemWant& it : want.items) {
    SCOPED_TRACE(it.text);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), it.x);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), it.y);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), it.cx);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), it.cy);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), it.id);
    EXPECT_EQ(r.Dword(), it.style);
    // A byte from 0x80 up is a predefined class on its own; otherwise it is the first letter of a
    // class name. For "slider" the 's' is already taken here and Str returns "lider".
    uint8_t first = r.Byte();
    std::string cls = first >= 0x80 ? std::string(1, static_cast<char>(first))
                                    : static_cast<char>(first) + r.Str();
    EXPECT_EQ(cls, it.cls);
    EXPECT_EQ(r.Str(), it.text);
    EXPECT_EQ(r.Byte(), 0);  // no creation data
  }
  // Catches surplus data, such as an extra item beyond the count in the header, that the reads
  // above would not notice.
  EXPECT_EQ(r.left, 0u) << "bytes after the last item";
}

const std::string kButton = "\x80", kEdit = "\x81", kStatic = "\x82";

TEST(DialogTemplates, CellSizeDialog) {
  ExpectTemplate(shardalizeTemplate, {0x80C000C0,
                                      60,
                                      28,
                                      128,
                                      52,
                                      "Shardallize",
                                      {{10, 12, 36, 10, -1, 0x50020000, kStatic, "&Cell Size:"},
                                       {48, 10, 20, 12, 100, 0x50810080, kEdit, ""},
                                       {8, 28, 63, 5, 101, 0x50000000, "slider", ""},
                                       {78, 10, 40, 14, 1, 0x50030001, kButton, "OK"},
                                       {78, 28, 40, 14, 2, 0x50010000, kButton, "Cancel"}}});
}

// The OK button's style 0x40030001 lacks the WS_VISIBLE bit (0x10000000) that the text lines have.
// It is hidden, yet remains the default button, with id 1.
TEST(DialogTemplates, AboutBox) {
  // The low 1 is SS_CENTER; with x 0 and the full width of 184, it centres the text lines in the
  // box.
  const uint32_t line = 0x50020001;
  ExpectTemplate(aboutTemplate,
                 {0x800000C0,
                  78,
                  28,
                  184,
                  84,
                  "",
                  {{0, 10, 184, 10, -1, line, kStatic, "Shardallize"},
                   {0, 24, 184, 10, -1, line, kStatic, "Version 1.0"},
                   {0, 38, 184, 10, -1, line, kStatic, "A Pixelvane plug-in filter module"},
                   {0, 52, 184, 10, -1, line, kStatic, "for calculating dirichlet domains."},
                   {0, 66, 184, 10, -1, line, kStatic, "(c) 2026 Shardallize developers"},
                   {70, 76, 44, 8, 1, 0x40030001, kButton, ""}}});
}

// The byte order of the header, independent of the reader above.
TEST(DialogTemplates, HeaderBytesAreLittleEndian) {
  // Style, the item count 5, four coordinates with the low byte first (60 is 60, 0), then one zero
  // each for the empty menu and class: 4 + 1 + 8 + 2 = 15 bytes.
  const uint8_t head[] = {0xC0, 0x00, 0xC0, 0x80, 5, 60, 0, 28, 0, 128, 0, 52, 0, 0, 0};
  // Fatal, so that the loop never indexes past the end of a shorter template.
  ASSERT_GE(shardalizeTemplate.size, sizeof head);
  for (size_t i = 0; i < sizeof head; i++) EXPECT_EQ(shardalizeTemplate.bytes[i], head[i]) << i;
}

}  // namespace
