// Reading and writing 16-bit dialog templates: the DIALOG header, then each item with its
// class as a name or a predefined code, its text and its creation data.
#include "platform/user/dialog_template.h"

#include <array>
#include <cctype>

namespace win16 {
namespace {

// Converts dialog templates between their packed bytes and the DialogTemplate record. Parsing
// pulls field after field through a bounded cursor that remembers a failure, so validity is judged
// once at the end; writing appends the fields in the same order. The two functions must change
// together, since the format has no field names or offsets to resynchronise by. Both also rely on
// the order of this table: the entry at index k has the class code 0x80 | k.
constexpr std::array<const char*, 6> kPredefined = {"BUTTON",  "EDIT",      "STATIC",
                                                    "LISTBOX", "SCROLLBAR", "COMBOBOX"};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  uint8_t byte() {
    // Once the data has run out, each further read yields 0 and ok_ stays false.
    if (pos_ >= n_) return fail();
    return p_[pos_++];
  }
  WORD word() { return static_cast<WORD>(byte() | (byte() << 8)); }
  DWORD dword() { return word() | (static_cast<DWORD>(word()) << 16); }
  std::string string() {
    std::string s;
    // Stops at the terminator or at the end of the data; ok() tells an empty string from a cut-off
    // one.
    for (uint8_t c = byte(); ok_ && c != 0; c = byte()) s += static_cast<char>(c);
    return s;
  }
  // A name, or 0xFF and a number.
  std::string name_or_id() {
    // The number 5 after the 0xFF mark reads as "#5". At the end of the data the test is false,
    // and string() then records the failure.
    if (pos_ < n_ && p_[pos_] == 0xFF) {
      ++pos_;
      return "#" + std::to_string(word());
    }
    return string();
  }

 private:
  uint8_t fail() {
    ok_ = false;
    return 0;
  }
  const uint8_t* p_;
  size_t n_, pos_ = 0;
  bool ok_ = true;
};

class Writer {
 public:
  void byte(uint8_t b) { out.push_back(b); }
  void word(WORD w) {
    // Low byte first: 0x1234 is written as 34 12.
    byte(w & 0xFF);
    byte(w >> 8);
  }
  void dword(DWORD d) {
    word(d & 0xFFFF);
    word(d >> 16);
  }
  void string(const std::string& s) {
    for (char c : s) byte(static_cast<uint8_t>(c));
    byte(0);
  }
  void name_or_id(const std::string& s) {
    // Only "#" followed by a digit is written as a number; a lone "#" or "#x" stays a string.
    if (s.size() > 1 && s[0] == '#' && std::isdigit(static_cast<unsigned char>(s[1]))) {
      byte(0xFF);
      word(static_cast<WORD>(std::stoi(s.substr(1))));
    } else {
      string(s);
    }
  }
  std::vector<uint8_t> out;
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const uint8_t* bytes, size_t size) {
  if (!bytes) return std::nullopt;
  Reader r(bytes, size);
  DialogTemplate t;
  t.style = r.dword();
  int count = r.byte();
  t.x = static_cast<int16_t>(r.word());
  t.y = static_cast<int16_t>(r.word());
  t.cx = static_cast<int16_t>(r.word());
  t.cy = static_cast<int16_t>(r.word());
  t.menu = r.name_or_id();
  t.class_name = r.name_or_id();
  t.caption = r.string();
  // These fields exist only with this style bit. Reading them without it would shift every item
  // that follows.
  if (t.style & DS_SETFONT) {
    t.point_size = r.word();
    t.face = r.string();
  }
  for (int i = 0; i < count && r.ok(); ++i) {
    DialogItemTemplate item;
    item.x = static_cast<int16_t>(r.word());
    item.y = static_cast<int16_t>(r.word());
    item.cx = static_cast<int16_t>(r.word());
    item.cy = static_cast<int16_t>(r.word());
    item.id = r.word();
    item.style = r.dword();
    uint8_t first = r.byte();  // with the top bit set: a predefined class's code
    if (first & 0x80) {
      size_t code = first & 0x7F;
      // Code 0x82 selects index 2, "STATIC"; 0x86 lies past the table and becomes "#134".
      item.class_name = code < kPredefined.size() ? kPredefined[code] : "#" + std::to_string(first);
    } else if (first != 0) {
      // The byte already read is the first letter of the name, so it is put back in front: 'E' and
      // "DIT".
      item.class_name = std::string(1, static_cast<char>(first)) + r.string();
    }
    item.text = r.name_or_id();
    int extra = r.byte();
    for (int k = 0; k < extra; ++k) item.data.push_back(r.byte());
    t.items.push_back(std::move(item));
  }
  // An item cut off in the middle has been added to the list by now, but the whole record is
  // dropped here. Bytes after the last item are ignored.
  if (!r.ok()) return std::nullopt;
  return t;
}

std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& t) {
  Writer w;
  w.dword(t.style);
  // The count takes one byte, which leaves room for at most 255 items.
  w.byte(static_cast<uint8_t>(t.items.size()));
  w.word(static_cast<WORD>(t.x));
  w.word(static_cast<WORD>(t.y));
  w.word(static_cast<WORD>(t.cx));
  w.word(static_cast<WORD>(t.cy));
  w.name_or_id(t.menu);
  w.name_or_id(t.class_name);
  w.string(t.caption);
  if (t.style & DS_SETFONT) {
    w.word(t.point_size);
    w.string(t.face);
  }
  for (const DialogItemTemplate& item : t.items) {
    w.word(static_cast<WORD>(item.x));
    w.word(static_cast<WORD>(item.y));
    w.word(static_cast<WORD>(item.cx));
    w.word(static_cast<WORD>(item.cy));
    w.word(item.id);
    w.dword(item.style);
    bool coded = false;
    for (size_t k = 0; k < kPredefined.size(); ++k) {
      // The match is exact: "BUTTON" becomes 0x80, while "Button" is written out as a string.
      if (item.class_name == kPredefined[k]) {
        w.byte(static_cast<uint8_t>(0x80 | k));
        coded = true;
      }
    }
    if (!coded) w.string(item.class_name);
    w.name_or_id(item.text);
    w.byte(static_cast<uint8_t>(item.data.size()));
    for (uint8_t b : item.data) w.byte(b);
  }
  return w.out;
}

}  // namespace win16
