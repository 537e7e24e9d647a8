// Moving one TIFF's directories and the data they point at to a new place in another file.
#include "host/files/tiff_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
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
      return 8;  // RATIONAL SRATIONAL DOUBLE
    default:
      return 0;
  }
}

struct Tiff {
  std::vector<uint8_t> bytes;
  uint64_t shift = 0;        // added to every offset
  std::set<uint32_t> moved;  // directories done, against a loop
  std::string error;

  bool has(uint64_t at, uint64_t size) const {
    return at <= bytes.size() && size <= bytes.size() - at;
  }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  uint32_t u32(uint64_t at) const {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
  }
  void put16(uint64_t at, uint64_t v) {
    bytes[at] = v & 0xff;
    bytes[at + 1] = (v >> 8) & 0xff;
  }
  void put32(uint64_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xff;
  }
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // Offsets held in `count` values of `type` at `at`, each moved.
  bool move_values(uint64_t at, uint16_t type, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (type == 3) {
        const uint64_t v = u16(at + 2 * i) + shift;
        if (v > 0xffff) return fail("a page's offsets do not fit its 16-bit fields");
        put16(at + 2 * i, v);
      } else if (type == 4 || type == 13) {
        const uint64_t v = u32(at + 4 * i) + shift;
        put32(at + 4 * i, v);
      } else {
        return fail("a page's offsets are of an unknown type");
      }
    }
    return true;
  }

  // A directory and what it points at, then the directories after it.
  bool move_directory(uint32_t at, int depth) {
    while (at != 0) {
      if (depth > 4 || !moved.insert(at).second) return fail("a page's directories loop");
      if (!has(at, 2) || !has(at + 2, 12 * uint64_t{u16(at)} + 4)) return fail("a page is damaged");
      const uint16_t entries = u16(at);
      for (uint16_t e = 0; e < entries; ++e) {
        const uint64_t entry = at + 2 + 12 * uint64_t{e};
        const uint16_t tag = u16(entry), type = u16(entry + 2);
        const uint32_t count = u32(entry + 4);
        const uint64_t size = uint64_t{type_size(type)} * count;
        if (type_size(type) == 0) return fail("a page holds a field of an unknown type");
        const bool outside = size > 4;
        const uint64_t values = outside ? u32(entry + 8) : entry + 8;
        if (outside && !has(values, size)) return fail("a page is damaged");
        if (tag == kSubIfds || tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd) {
          for (uint32_t i = 0; i < count; ++i) {
            const uint32_t child = type == 3 ? u16(values + 2 * i) : u32(values + 4 * i);
            if (!move_directory(child, depth + 1)) return false;
          }
          if (!move_values(values, type, count)) return false;
        } else if (tag == kStripOffsets || tag == kTileOffsets || tag == kFreeOffsets ||
                   tag == kJpegInterchange) {
          if (!move_values(values, type, count)) return false;
        }
        if (outside) put32(entry + 8, values + shift);
      }
      const uint64_t next = at + 2 + 12 * uint64_t{entries};
      at = u32(next);
      if (at != 0) put32(next, at + shift);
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

bool classic_little_endian(const uint8_t* header) {
  return std::memcmp(header, "II*\0", 4) == 0;
}

}  // namespace

std::string append_tiff_pages(int fd, int pages) {
  Tiff page;
  if (!read_all(pages, page.bytes)) return std::strerror(errno);
  if (page.bytes.size() < 8 || !classic_little_endian(page.bytes.data()))
    return "a page is not a little-endian TIFF";

  // The file's last directory, whose link to the next one is 0.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  uint8_t header[8];
  if (::pread(fd, header, 8, 0) != 8 || !classic_little_endian(header))
    return "the file is not a little-endian TIFF";
  uint32_t at = header[4] | header[5] << 8 | header[6] << 16 | uint32_t{header[7]} << 24;
  off_t link = 4;
  std::set<uint32_t> seen;
  while (at != 0) {
    uint8_t count[2];
    if (!seen.insert(at).second || ::pread(fd, count, 2, at) != 2) return "the file is damaged";
    link = static_cast<off_t>(at) + 2 + 12 * (count[0] | count[1] << 8);
    uint8_t next[4];
    if (::pread(fd, next, 4, link) != 4) return "the file is damaged";
    at = next[0] | next[1] << 8 | next[2] << 16 | uint32_t{next[3]} << 24;
  }

  const uint64_t base = (static_cast<uint64_t>(st.st_size) + 1) & ~uint64_t{1};  // a word boundary
  if (base + page.bytes.size() > 0xffffffffu) return "the pages make more than 4 GiB";
  page.shift = base;
  const uint32_t first = page.u32(4);
  if (!page.move_directory(first, 0)) return page.error;
  const uint8_t pad = 0;
  uint8_t linked[4];
  const uint64_t to = first + base;
  for (int i = 0; i < 4; ++i) linked[i] = (to >> (8 * i)) & 0xff;
  if ((base != static_cast<uint64_t>(st.st_size) && !write_at(fd, &pad, 1, st.st_size)) ||
      !write_at(fd, page.bytes.data(), page.bytes.size(), static_cast<off_t>(base)) ||
      !write_at(fd, linked, 4, link))
    return std::strerror(errno);
  return "";
}

}  // namespace shardallize
