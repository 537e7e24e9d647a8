// Reading a module file: its ELF section headers, the embedded .def text and resource records.
#include "platform/kernel/module_file.h"

#include <elf.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace win16 {
namespace {

// Turns a module file into data in three separate stages, leaving the caller to pass each result
// on. ReadModuleFile takes the whole file into memory, walks the ELF section headers and keeps the
// ".shard" sections; ParseModuleDefinition reads the definition text line by line; ParseResources
// cuts the raw resource section into records. The stages share no state and run nothing from the
// module. Each gives up at the first error, returning nullopt and leaving the reason in *error.
template <typename T>
bool ReadAt(const std::vector<char>& file, uint64_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  // Copied rather than cast, since an offset taken from the file need not be aligned for T.
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

// The error pointer may be null, in which case the reason is dropped. The result is always false;
// the functions below ignore it and return nullopt themselves.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a .def line into words; a quoted text is one word without its quotes.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;  // comment to the end of the line
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'' || c == '"') {
      std::size_t end = line.find(c, i + 1);
      // A quote left open takes the rest of the line. The index then lands one past the end, which
      // the loop condition accepts as finished.
      if (end == std::string_view::npos) end = line.size();
      words.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // A bare word ends only at white space or ';', so a quote in its middle is an ordinary
      // character.
      std::size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
             line[end] != ';')
        ++end;
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// Decimal digits only. The limit of five characters keeps v far from overflow before the range
// test: "65535" passes, "65536" fails on range and "000001" on length.
std::optional<WORD> Number(const std::string& s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned long v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<WORD>(v);
}

// Puts single spaces between the words, so the line's own spacing and quotes are lost. Gives an
// empty text when nothing follows the keyword.
std::string Joined(const std::vector<std::string>& words, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < words.size(); ++i) s += (s.empty() ? "" : " ") + words[i];
  return s;
}

// The field is 16 bytes wide and a name that fills it has no NUL, so the caller must guarantee 16
// readable bytes.
std::string NameField(const BYTE* p) {
  std::size_t n = 0;
  while (n < 16 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

std::optional<ModuleFile> ReadModuleFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "cannot open " + path);
    return std::nullopt;
  }
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr eh;
  // ReadAt has to come first: the later tests look at eh, which is filled only when the file is
  // long enough.
  if (!ReadAt(file, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) {
    Fail(error, path + " is not a 64-bit little-endian ELF file");
    return std::nullopt;
  }
  // The entry size must match because the loop below steps by sizeof(Elf64_Shdr). The index test
  // makes sections[e_shstrndx] valid and also refuses a file with no sections, as no index is
  // below 0.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum) {
    Fail(error, path + " has no usable section headers");
    return std::nullopt;
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    if (!ReadAt(file, eh.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr), &sections[i])) {
      Fail(error, path + ": section header " + std::to_string(i) + " lies outside the file");
      return std::nullopt;
    }
  }
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  auto contents = [&](const Elf64_Shdr& s) -> std::optional<std::vector<BYTE>> {
    // A NOBITS section occupies no bytes in the file, so its offset and size are not checked
    // against it.
    if (s.sh_type == SHT_NOBITS) return std::vector<BYTE>{};
    // Testing the offset first keeps the unsigned subtraction from wrapping.
    if (s.sh_offset > file.size() || file.size() - s.sh_offset < s.sh_size) return std::nullopt;
    auto* begin = reinterpret_cast<const BYTE*>(file.data() + s.sh_offset);
    return std::vector<BYTE>(begin, begin + s.sh_size);
  };

  ModuleFile mf;
  for (const Elf64_Shdr& s : sections) {
    // A section whose name cannot be found is passed over instead of failing the file; only the
    // three sections named below matter.
    if (s.sh_name >= names.sh_size || names.sh_offset + s.sh_name >= file.size()) continue;
    const char* start = file.data() + names.sh_offset + s.sh_name;
    std::string name(start, strnlen(start, file.size() - (names.sh_offset + s.sh_name)));
    if (name != ".shard.def" && name != ".shard.rsrc" && name != ".shard.entry") continue;
    auto bytes = contents(s);
    if (!bytes) {
      Fail(error, path + ": section " + name + " lies outside the file");
      return std::nullopt;
    }
    if (name == ".shard.def") {
      std::string text(bytes->begin(), bytes->end());
      // Cuts at the first NUL so that the terminator does not become part of the last word. An
      // empty section still sets the definition, which later fails for want of LIBRARY, whereas an
      // absent section leaves it unset.
      text.resize(strnlen(text.c_str(), text.size()));
      mf.definition = std::move(text);
    } else if (name == ".shard.rsrc") {
      mf.resources = std::move(*bytes);
    } else if (s.sh_size >= sizeof(void*)) {
      // Only the address is kept, since the pointer stored there is not relocated until the
      // library is mapped.
      mf.entryAddress = s.sh_addr;
    }
  }
  return mf;
}

// One flag carries state between lines: after EXPORTS, indented lines are exports until an
// unindented statement ends the list. Elsewhere indentation has no meaning.
std::optional<ModuleDefinition> ParseModuleDefinition(std::string_view text, std::string* error) {
  ModuleDefinition def;
  bool haveName = false, inExports = false;
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before blank lines are skipped, so that messages give the line's place in the text.
    ++number;
    std::vector<std::string> w = Words(line);
    // Blank and comment lines leave inExports alone, so they may stand inside the export list.
    // This also ensures that line[0] exists below.
    if (w.empty()) continue;
    const std::string keyword = Upper(w[0]);
    const bool indented = std::isspace(static_cast<unsigned char>(line[0]));
    auto bad = [&](const char* why) {
      Fail(error, "module definition line " + std::to_string(number) + ": " + why);
      return std::nullopt;
    };
    if (inExports && indented) {
      // For "  FOO @5 RESIDENTNAME" the words are FOO, @5 and RESIDENTNAME, and the ordinal is
      // read from "5".
      if (w.size() < 2 || w[1].size() < 2 || w[1][0] != '@') return bad("export without @ordinal");
      auto ordinal = Number(w[1].substr(1));
      // Zero is refused because a NameEntry uses ordinal 0 for the first entry of a name table.
      if (!ordinal || *ordinal == 0) return bad("bad ordinal");
      Export e{w[0], *ordinal, false};
      for (std::size_t i = 2; i < w.size(); ++i) {
        if (Upper(w[i]) == "RESIDENTNAME") e.resident = true;
      }
      for (const Export& other : def.exports) {
        // Names are compared without regard to case because GetProcAddress looks them up that way;
        // two differing only in case would be ambiguous.
        if (other.ordinal == e.ordinal || Upper(other.name) == Upper(e.name))
          return bad("export listed twice");
      }
      def.exports.push_back(std::move(e));
      continue;
    }
    inExports = false;
    if (keyword == "LIBRARY") {
      if (w.size() < 2) return bad("LIBRARY without a name");
      def.name = w[1];
      haveName = true;
    } else if (keyword == "DESCRIPTION") {
      def.description = Joined(w, 1);
    } else if (keyword == "EXETYPE") {
      def.exeType = Joined(w, 1);
    } else if (keyword == "CODE") {
      def.code = Joined(w, 1);
    } else if (keyword == "DATA") {
      def.data = Joined(w, 1);
    } else if (keyword == "HEAPSIZE" || keyword == "STACKSIZE") {
      // Exactly one value is accepted; a missing or second word makes the line an error.
      auto size = w.size() == 2 ? Number(w[1]) : std::nullopt;
      if (!size) return bad("size is no 16-bit number");
      (keyword == "HEAPSIZE" ? def.heapSize : def.stackSize) = *size;
    } else if (keyword == "EXPORTS") {
      inExports = true;
    }  // other statements (IMPORTS, SEGMENTS...) describe nothing this platform needs
  }
  if (!haveName) {
    Fail(error, "module definition without LIBRARY");
    return std::nullopt;
  }
  return def;
}

std::optional<std::vector<Resource>> ParseResources(const std::vector<BYTE>& section,
                                                    std::string* error) {
  constexpr uint32_t kMagic = 0x43525352;
  constexpr std::size_t kHeader = 52;
  std::vector<Resource> out;
  std::size_t at = 0;
  // The position stays a multiple of four, so a magic number is found only on a 4-byte boundary.
  // Fewer than four bytes at the end are ignored.
  while (at + 4 <= section.size()) {
    uint32_t magic;
    std::memcpy(&magic, section.data() + at, 4);
    if (magic != kMagic) {
      at += 4;  // alignment padding between records
      continue;
    }
    // The whole fixed header must be present before any field is read from it.
    if (section.size() - at < kHeader) {
      Fail(error, "resource record cut short");
      return std::nullopt;
    }
    const BYTE* r = section.data() + at;
    uint32_t recordSize, dataSize;
    WORD flags, typeId, nameId;
    std::memcpy(&recordSize, r + 4, 4);
    std::memcpy(&flags, r + 8, 2);
    std::memcpy(&typeId, r + 10, 2);
    std::memcpy(&nameId, r + 12, 2);
    std::memcpy(&dataSize, r + 16, 4);
    // The first test keeps recordSize - kHeader from wrapping in the last one. A record of 60
    // bytes leaves room for at most 8 bytes of data.
    if (recordSize < kHeader || recordSize > section.size() - at ||
        dataSize > recordSize - kHeader) {
      Fail(error, "resource record sizes do not fit the section");
      return std::nullopt;
    }
    Resource res;
    res.info.typeId = typeId;
    res.info.nameId = nameId;
    // The text fields are read only when the id is 0. They lie at 20 and 36, 16 bytes each, and so
    // end exactly at the 52-byte header.
    if (typeId == 0) res.info.typeName = NameField(r + 20);
    if (nameId == 0) res.info.name = NameField(r + 36);
    res.info.flags = flags;
    res.info.size = dataSize;
    res.bytes.assign(r + kHeader, r + kHeader + dataSize);
    out.push_back(std::move(res));
    // Rounds up to the next multiple of four: a record of 61 bytes advances by 64.
    at += (recordSize + 3) & ~std::size_t{3};
  }
  return out;
}

}  // namespace win16
