// Moving one TIFF's directories and the data they point at to a new place in another file, in
// either form: classic, with 4-byte offsets, or BigTIFF, with 8-byte ones.
#include "host/files/tiff_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shardallize {

namespace {

constexpr uint16_t kStripOffsets = 273, kFreeOffsets = 288, kTileOffsets = 324;
constexpr uint16_t kJpegInterchange = 513;
// Tags whose values are directories: sub-images, Exif, GPS, interoperability.
constexpr uint16_t kSubIfds = 330, kExifIfd = 34665, kGpsIfd = 34853, kInteropIfd = 40965;

uint32_t type_size(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE ASCII SBYTE UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG SLONG FLOAT IFD
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;  // RATIONAL SRATIONAL DOUBLE LONG8 SLONG8 IFD8
    default:
      return 0;
  }
}

// Where a directory's parts are: a classic TIFF counts in 2 bytes and points in 4, a BigTIFF
// counts and points in 8.
struct Layout {
  bool big = false;
  uint64_t word() const { return big ? 8 : 4; }        // an offset, a count, a value field
  uint64_t counter() const { return big ? 8 : 2; }     // the number of entries
  uint64_t entry() const { return big ? 20 : 12; }     // tag, type, count, value
  uint64_t first_link() const { return big ? 8 : 4; }  // the header's pointer
  uint64_t limit() const { return big ? UINT64_MAX : 0xffffffffu; }
};

// The header's form, or nothing for what is no little-endian TIFF.
std::optional<Layout> layout_of(const uint8_t* header) {
  if (std::memcmp(header, "II*\0", 4) == 0) return Layout{false};
  if (std::memcmp(header, "II+\0\x08\0\0\0", 8) == 0) return Layout{true};
  return std::nullopt;
}

uint64_t get(const uint8_t* at, uint64_t size) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < size; ++i) v |= uint64_t{at[i]} << (8 * i);
  return v;
}

void put(uint8_t* at, uint64_t size, uint64_t v) {
  for (uint64_t i = 0; i < size; ++i) at[i] = (v >> (8 * i)) & 0xff;
}

struct Tiff {
  std::vector<uint8_t> bytes;
  Layout layout;
  uint64_t shift = 0;        // added to every offset
  std::set<uint64_t> moved;  // directories done, against a loop
  std::string error;

  bool has(uint64_t at, uint64_t size) const {
    return at <= bytes.size() && size <= bytes.size() - at;
  }
  uint64_t read(uint64_t at, uint64_t size) const { return get(bytes.data() + at, size); }
  void write(uint64_t at, uint64_t size, uint64_t v) { put(bytes.data() + at, size, v); }
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // Offsets held in `count` values of `type` at `at`, each moved.
  bool move_values(uint64_t at, uint16_t type, uint64_t count) {
    const uint64_t size = type_size(type);
    if (type != 3 && type != 4 && type != 13 && type != 16 && type != 18)
      return fail("a page's offsets are of an unknown type");
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t v = read(at + size * i, size) + shift;
      if (size < 8 && v >> (8 * size) != 0)
        return fail("a page's offsets do not fit its " + std::to_string(8 * size) + "-bit fields");
      write(at + size * i, size, v);
    }
    return true;
  }

  // A directory and what it points at, then the directories after it.
  bool move_directory(uint64_t at, int depth) {
    const Layout& l = layout;
    while (at != 0) {
      if (depth > 4 || !moved.insert(at).second) return fail("a page's directories loop");
      if (!has(at, l.counter())) return fail("a page is damaged");
      const uint64_t entries = read(at, l.counter());
      if (entries > 0xffff || !has(at + l.counter(), l.entry() * entries + l.word()))
        return fail("a page is damaged");
      for (uint64_t e = 0; e < entries; ++e) {
        const uint64_t entry = at + l.counter() + l.entry() * e;
        const uint16_t tag = static_cast<uint16_t>(read(entry, 2));
        const uint16_t type = static_cast<uint16_t>(read(entry + 2, 2));
        const uint64_t count = read(entry + 4, l.word());
        if (type_size(type) == 0) return fail("a page holds a field of an unknown type");
        if (count > bytes.size()) return fail("a page is damaged");
        const uint64_t size = uint64_t{type_size(type)} * count;
        const uint64_t field = entry + 4 + l.word();
        const bool outside = size > l.word();
        const uint64_t values = outside ? read(field, l.word()) : field;
        if (outside && !has(values, size)) return fail("a page is damaged");
        if (tag == kSubIfds || tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd) {
          const uint64_t child_size = type_size(type);
          for (uint64_t i = 0; i < count; ++i)
            if (!move_directory(read(values + child_size * i, child_size), depth + 1)) return false;
          if (!move_values(values, type, count)) return false;
        } else if (tag == kStripOffsets || tag == kTileOffsets || tag == kFreeOffsets ||
                   tag == kJpegInterchange) {
          if (!move_values(values, type, count)) return false;
        }
        if (outside) write(field, l.word(), values + shift);
      }
      const uint64_t next = at + l.counter() + l.entry() * entries;
      at = read(next, l.word());
      if (at != 0) write(next, l.word(), at + shift);
    }
    return true;
  }
};

bool read_all(int fd, std::vector<uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_at(int fd, const void* data, size_t size, off_t at) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

}  // namespace

std::string append_tiff_pages(int fd, int pages) {
  Tiff page;
  if (!read_all(pages, page.bytes)) return std::strerror(errno);
  const std::optional<Layout> page_layout =
      page.bytes.size() < 16 ? std::nullopt : layout_of(page.bytes.data());
  if (!page_layout) return "a page is not a little-endian TIFF";
  page.layout = *page_layout;

  // The file's last directory, whose link to the next one is 0.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  uint8_t header[16];
  if (::pread(fd, header, 16, 0) != 16 || !layout_of(header))
    return "the file is not a little-endian TIFF";
  const Layout l = *layout_of(header);
  if (l.big != page.layout.big) return "a page is not of the file's form of TIFF";
  uint64_t at = get(header + l.first_link(), l.word());
  uint64_t link = l.first_link();
  std::set<uint64_t> seen;
  while (at != 0) {
    uint8_t count[8], next[8];
    if (!seen.insert(at).second || ::pread(fd, count, l.counter(), static_cast<off_t>(at)) !=
                                       static_cast<ssize_t>(l.counter()))
      return "the file is damaged";
    link = at + l.counter() + l.entry() * get(count, l.counter());
    if (::pread(fd, next, l.word(), static_cast<off_t>(link)) != static_cast<ssize_t>(l.word()))
      return "the file is damaged";
    at = get(next, l.word());
  }

  const uint64_t base = (static_cast<uint64_t>(st.st_size) + 1) & ~uint64_t{1};  // a word boundary
  if (base + page.bytes.size() > l.limit()) return "the pages make more than 4 GiB: use [bigtiff]";
  page.shift = base;
  const uint64_t first = page.read(l.first_link(), l.word());
  if (!page.move_directory(first, 0)) return page.error;
  const uint8_t pad = 0;
  uint8_t linked[8];
  put(linked, l.word(), first + base);
  if ((base != static_cast<uint64_t>(st.st_size) && !write_at(fd, &pad, 1, st.st_size)) ||
      !write_at(fd, page.bytes.data(), page.bytes.size(), static_cast<off_t>(base)) ||
      !write_at(fd, linked, l.word(), static_cast<off_t>(link)))
    return std::strerror(errno);
  return "";
}

}  // namespace shardallize
