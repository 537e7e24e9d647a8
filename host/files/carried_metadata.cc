// Comment blocks: a PNG's text chunk and a GIF's comment extension read by their structure, other
// kinds' (a JPEG's COM, a TIFF's description) through exiv2's parsers.
#include "host/files/carried_metadata.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <streambuf>

// exiv2 0.27's interface hands images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace shardallize {

namespace {

// Tags of a TIFF's first directory that are Exif's too, beyond the file's own structure.
bool is_exif_of_tiff(uint16_t tag) {
  switch (tag) {
    case 0x010E:  // ImageDescription
    case 0x010F:  // Make
    case 0x0110:  // Model
    case 0x0112:  // Orientation
    case 0x011A:  // XResolution
    case 0x011B:  // YResolution
    case 0x0128:  // ResolutionUnit
    case 0x0131:  // Software
    case 0x0132:  // DateTime
    case 0x013B:  // Artist
    case 0x013C:  // HostComputer
    case 0x4746:  // Rating
    case 0x4749:  // RatingPercent
    case 0x8298:  // Copyright
      return true;
    default:
      return tag >= 0x9C9B && tag <= 0x9C9F;  // Windows's title, comment, author, keywords, subject
  }
}

// The Exif a TIFF holds in its own directories (libvips reads none of it), as an Exif block of
// its own; empty when it holds nothing beyond the picture's orientation and resolution.
std::vector<uint8_t> exif_of_tiff(Exiv2::Image& image) {
  Exiv2::ExifData kept;
  bool any = false;
  for (const Exiv2::Exifdatum& datum : image.exifData()) {
    const std::string group = datum.groupName();
    const uint16_t tag = datum.tag();
    if (group == "Image" ? !is_exif_of_tiff(tag) : group != "Photo" && group != "GPSInfo") continue;
    any |= group != "Image" ||
           (tag != 0x010E && tag != 0x0112 && tag != 0x011A && tag != 0x011B && tag != 0x0128);
    kept.add(datum);
  }
  if (!any) return {};
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, image.byteOrder(), kept);
  return blob;
}

template <typename Open>
FileBlocks blocks_of(Open open) {
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::Image::AutoPtr image = open();
    if (image.get() == nullptr) return {};
    image->readMetadata();
    // A TIFF's comment is its description, which its first directory holds for Exif too.
    if (image->imageType() == Exiv2::ImageType::tiff) {
      const auto description =
          image->exifData().findKey(Exiv2::ExifKey("Exif.Image.ImageDescription"));
      return {description == image->exifData().end() ? "" : description->toString(),
              exif_of_tiff(*image)};
    }
    return {image->comment(), {}};
  } catch (const std::exception&) {
    return {};  // the pixels are what matters; libvips says what is wrong with them
  }
}

struct MemoryBuffer : std::streambuf {
  explicit MemoryBuffer(const std::vector<uint8_t>& bytes) {
    char* data = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
    setg(data, data, data + bytes.size());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    char* at = (dir == std::ios_base::beg   ? eback()
                : dir == std::ios_base::cur ? gptr()
                                            : egptr()) +
               off;
    if (at < eback() || at > egptr()) return pos_type(off_type(-1));
    setg(eback(), at, egptr());
    return at - eback();
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

constexpr uint32_t kLongestText = 16u << 20;  // a text chunk past this is not a comment

uint32_t big32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string inflated(const std::string& deflated) {
  std::string out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  char chunk[16384];
  int result = Z_OK;
  while (result == Z_OK && out.size() < kLongestText) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

// The text of the first tEXt, zTXt or iTXt chunk whose keyword is "Comment" (in any case).
std::string png_comment(std::istream& in) {
  in.ignore(8);
  unsigned char head[8];
  while (in.read(reinterpret_cast<char*>(head), 8)) {
    const uint32_t length = big32(head);
    const std::string type(reinterpret_cast<char*>(head) + 4, 4);
    if (type == "IEND") break;
    if ((type != "tEXt" && type != "zTXt" && type != "iTXt") || length > kLongestText) {
      in.ignore(std::streamsize{length} + 4);
      continue;
    }
    std::string data(length, '\0');
    if (!in.read(data.data(), length)) break;
    in.ignore(4);
    const size_t end = data.find('\0');
    if (end == std::string::npos) continue;
    std::string keyword = data.substr(0, end);
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (keyword != "comment") continue;
    if (type == "tEXt") return data.substr(end + 1);
    if (type == "zTXt") return end + 2 <= data.size() ? inflated(data.substr(end + 2)) : "";
    // iTXt: compressed flag, method, language, translated keyword, text
    if (end + 3 > data.size()) continue;
    const bool compressed = data[end + 1] != 0;
    const size_t language = data.find('\0', end + 3);
    const size_t translated =
        language == std::string::npos ? language : data.find('\0', language + 1);
    if (translated == std::string::npos) continue;
    const std::string text = data.substr(translated + 1);
    return compressed ? inflated(text) : text;
  }
  return {};
}

// The sub-blocks that follow, joined; or skipped when `into` is null.
bool sub_blocks(std::istream& in, std::string* into) {
  for (int size = in.get(); size > 0; size = in.get()) {
    if (into == nullptr) {
      in.ignore(size);
      continue;
    }
    const size_t at = into->size();
    into->resize(at + static_cast<size_t>(size));
    if (!in.read(into->data() + at, size)) return false;
  }
  return in.good();
}

// The first comment extension, wherever it is among the frames.
std::string gif_comment(std::istream& in) {
  unsigned char screen[13];
  if (!in.read(reinterpret_cast<char*>(screen), sizeof screen)) return {};
  if (screen[10] & 0x80) in.ignore(3 * (std::streamsize{2} << (screen[10] & 7)));
  for (int block = in.get(); in.good(); block = in.get()) {
    if (block == 0x21) {
      const int label = in.get();
      std::string text;
      if (!sub_blocks(in, label == 0xFE ? &text : nullptr)) return {};
      if (label == 0xFE) return text;
    } else if (block == 0x2C) {
      unsigned char image[9];
      if (!in.read(reinterpret_cast<char*>(image), sizeof image)) return {};
      if (image[8] & 0x80) in.ignore(3 * (std::streamsize{2} << (image[8] & 7)));
      in.ignore(1);  // the LZW code size
      if (!sub_blocks(in, nullptr)) return {};
    } else {
      break;  // the trailer, or damage
    }
  }
  return {};
}

// By the file's signature: PNG and GIF here, other kinds through exiv2.
FileBlocks blocks_in(std::istream& in, const std::function<FileBlocks()>& by_exiv2) {
  char magic[8] = {};
  in.read(magic, sizeof magic);
  in.clear();
  in.seekg(0);
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return {png_comment(in), {}};
  if (std::memcmp(magic, "GIF8", 4) == 0) return {gif_comment(in), {}};
  return by_exiv2();
}

}  // namespace

FileBlocks read_file_blocks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return blocks_in(
      in, [&] { return blocks_of([&] { return Exiv2::ImageFactory::open(path, false); }); });
}

FileBlocks read_file_blocks(const std::vector<uint8_t>& bytes) {
  MemoryBuffer buffer(bytes);
  std::istream in(&buffer);
  return blocks_in(in, [&] {
    return blocks_of(
        [&] { return Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())); });
  });
}

std::vector<uint8_t> exif_without_thumbnail(const std::vector<uint8_t>& exif) {
  if (exif.size() < 8) return exif;
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::ExifData data;
    const Exiv2::ByteOrder order =
        Exiv2::ExifParser::decode(data, exif.data(), static_cast<uint32_t>(exif.size()));
    bool thumbnail = false;
    for (const Exiv2::Exifdatum& datum : data) thumbnail |= datum.groupName() == "Thumbnail";
    if (!thumbnail) return exif;
    Exiv2::ExifThumb(data).erase();
    for (auto it = data.begin(); it != data.end();)
      it = it->groupName() == "Thumbnail" ? data.erase(it) : std::next(it);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, data);
    return blob;
  } catch (const std::exception&) {
    return {};  // a block that cannot be read again is not carried, thumbnail and all
  }
}

namespace {

// A directory entry of a classic TIFF: tag, type, count, and the value (inline when it fits).
struct TiffEntry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;  // in the file's byte order
  bool kept = false;           // an entry of the file itself: `value` is its own four bytes
  // For a value that holds offsets of its own: told the value's offset in the file once placed.
  std::function<void(std::vector<uint8_t>& value, uint32_t at)> place = nullptr;
};

struct TiffBytes {
  bool little;
  uint16_t get16(const uint8_t* p) const {
    return little ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                  : static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t get32(const uint8_t* p) const {
    return little ? uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                        (uint32_t{p[3]} << 24)
                  : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  void put16(std::vector<uint8_t>& out, uint16_t v) const {
    for (int i = 0; i < 2; ++i)
      out.push_back(static_cast<uint8_t>(v >> (little ? 8 * i : 8 - 8 * i)));
  }
  void put32(std::vector<uint8_t>& out, uint32_t v) const {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (little ? 8 * i : 24 - 8 * i)));
  }
  void set32(uint8_t* p, uint32_t v) const {
    std::vector<uint8_t> bytes;
    put32(bytes, v);
    std::memcpy(p, bytes.data(), 4);
  }
};

TiffEntry pointer_entry(const TiffBytes& order, uint16_t tag, uint32_t offset) {
  TiffEntry entry{tag, 4, 1, {}};
  order.put32(entry.value, offset);
  return entry;
}

// The directory at the end of `out` (at file offset `base` + its place), its values after it;
// returns its offset in the file.
uint32_t append_ifd(std::vector<uint8_t>& out, uint64_t base, std::vector<TiffEntry> entries,
                    uint32_t next, const TiffBytes& order) {
  std::sort(entries.begin(), entries.end(),
            [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  if (out.size() & 1) out.push_back(0);
  const size_t at = out.size();
  const uint64_t offset = base + at;
  size_t values = at + 2 + 12 * entries.size() + 4;
  out.resize(values);
  std::vector<uint8_t> head;
  order.put16(head, static_cast<uint16_t>(entries.size()));
  for (const TiffEntry& entry : entries) {
    order.put16(head, entry.tag);
    order.put16(head, entry.type);
    order.put32(head, entry.count);
    if (entry.kept || entry.value.size() <= 4) {
      std::vector<uint8_t> field = entry.value;
      field.resize(4, 0);
      head.insert(head.end(), field.begin(), field.end());
    } else {
      if (out.size() & 1) out.push_back(0);
      const auto at = static_cast<uint32_t>(base + out.size());
      order.put32(head, at);
      std::vector<uint8_t> value = entry.value;
      if (entry.place) entry.place(value, at);
      out.insert(out.end(), value.begin(), value.end());
    }
  }
  order.put32(head, next);
  std::copy(head.begin(), head.end(), out.begin() + static_cast<long>(at));
  return static_cast<uint32_t>(offset);
}

bool read_at(int fd, uint64_t at, void* into, size_t size) {
  return ::pread(fd, into, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}

constexpr uint16_t kImageDescription = 0x010E, kMakerNote = 0x927C;

// Canon's MakerNote: a directory with no header whose values lie at offsets from the Exif
// block's start, anywhere in it. Copied as it is, it would point into the pixels. Made anew: the
// entries, their values gathered after them from wherever they were, the offsets filled in once
// the note is placed; what else it held (a footer some cameras add) is left out. False where it
// does not read as one, or is in the other byte order than the file's (which would mean
// reordering every value): it is then copied as it is.
bool canon_maker_note(TiffEntry& entry, const std::vector<uint8_t>& exif, bool note_little,
                      const TiffBytes& order) {
  const std::vector<uint8_t>& note = entry.value;
  if (note.size() < 2 || note_little != order.little) return false;
  const uint32_t entries = order.get16(note.data());
  const uint64_t directory = 2 + 12 * uint64_t{entries} + 4;
  if (entries == 0 || entries > 1000 || note.size() < directory - 4) return false;
  std::vector<uint8_t> made(note.begin(), note.begin() + static_cast<long>(directory - 4));
  order.put32(made, 0);
  std::vector<std::pair<size_t, uint32_t>> offsets;  // where in `made`, of which value there
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t field = 2 + 12 * size_t{e};
    const long unit =
        Exiv2::TypeInfo::typeSize(static_cast<Exiv2::TypeId>(order.get16(note.data() + field + 2)));
    const uint64_t size =
        static_cast<uint64_t>(std::max(unit, 0L)) * order.get32(note.data() + field + 4);
    if (unit <= 0) return false;
    if (size <= 4) continue;  // in the entry itself
    const uint32_t from = order.get32(note.data() + field + 8);
    if (from > exif.size() || size > exif.size() - from) return false;
    if (made.size() & 1) made.push_back(0);
    offsets.emplace_back(field + 8, static_cast<uint32_t>(made.size()));
    made.insert(made.end(), exif.begin() + from, exif.begin() + from + static_cast<long>(size));
  }
  entry.value = std::move(made);
  entry.count = static_cast<uint32_t>(entry.value.size());
  entry.place = [offsets, order](std::vector<uint8_t>& value, uint32_t at) {
    for (const auto& [field, local] : offsets) order.set32(value.data() + field, at + local);
  };
  return true;
}

// Whether the ASCII entry `entry` of the file reads as `text` (its ending NULs aside).
bool same_text(int fd, const TiffBytes& order, const TiffEntry& entry, const std::string& text) {
  if (entry.type != 2 || entry.count > (16u << 20)) return false;
  std::string own(entry.count, '\0');
  if (entry.count <= 4)
    std::memcpy(own.data(), entry.value.data(), entry.count);
  else if (!read_at(fd, order.get32(entry.value.data()), own.data(), own.size()))
    return false;
  const auto bare = [](std::string t) {
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
  };
  return bare(own) == bare(text);
}

// Tags of the first directory that say where a file's own data is: never taken from the Exif.
bool is_layout_tag(uint16_t tag) {
  switch (tag) {
    case 0x0111:
    case 0x0117:
    case 0x0144:
    case 0x0145:
    case 0x014A:
    case 0x0201:
    case 0x0202:
    case 0x8769:
    case 0x8825:
    case 0xA005:
    case 0x83BB:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string carry_into_tiff(int fd, const std::vector<uint8_t>& exif,
                            const std::vector<uint8_t>& iptc, bool* description_left_out) {
  if (description_left_out != nullptr) *description_left_out = false;
  if (exif.size() < 8 && iptc.empty()) return {};
  uint8_t header[8];
  if (!read_at(fd, 0, header, sizeof header)) return std::strerror(errno);
  const TiffBytes order{header[0] == 'I'};
  if ((header[0] != 'I' && header[0] != 'M') || order.get16(header + 2) != 42)
    return "not a classic TIFF file";
  const uint32_t first = order.get32(header + 4);
  uint8_t count_bytes[2];
  if (!read_at(fd, first, count_bytes, 2)) return "its first directory cannot be read";
  const uint16_t count = order.get16(count_bytes);
  std::vector<uint8_t> own(12 * size_t{count} + 4);
  if (!read_at(fd, first + 2, own.data(), own.size())) return "its first directory cannot be read";
  std::vector<TiffEntry> ifd0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = own.data() + 12 * i;
    ifd0.push_back({order.get16(e), order.get16(e + 2), order.get32(e + 4),
                    std::vector<uint8_t>(e + 8, e + 12), true});
  }
  const uint32_t next = order.get32(own.data() + 12 * size_t{count});
  auto present = [&](uint16_t tag) {
    return std::any_of(ifd0.begin(), ifd0.end(), [&](const TiffEntry& e) { return e.tag == tag; });
  };

  std::vector<TiffEntry> photo, gps;
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::ExifData carried;
    Exiv2::ByteOrder exif_order = Exiv2::invalidByteOrder;
    if (exif.size() >= 8)
      exif_order =
          Exiv2::ExifParser::decode(carried, exif.data(), static_cast<uint32_t>(exif.size()));
    const Exiv2::ByteOrder bytes = order.little ? Exiv2::littleEndian : Exiv2::bigEndian;
    const auto text_of = [&](const char* key) {
      const auto datum = carried.findKey(Exiv2::ExifKey(key));
      return datum == carried.end() ? std::string() : datum->toString();
    };
    // A note exiv2 read as Canon's, in its byte order.
    const bool canon = text_of("Exif.Image.Make").starts_with("Canon") &&
                       !text_of("Exif.MakerNote.Offset").empty();
    const std::string note_order = text_of("Exif.MakerNote.ByteOrder");
    for (const Exiv2::Exifdatum& datum : carried) {
      const std::string group = datum.groupName();
      const auto type = static_cast<uint16_t>(datum.typeId());
      if (type < 1 || type > 12 || datum.size() == 0) continue;
      TiffEntry entry{datum.tag(), type, 0, std::vector<uint8_t>(datum.size())};
      datum.copy(entry.value.data(), bytes);
      entry.count = static_cast<uint32_t>(datum.size() / Exiv2::TypeInfo::typeSize(datum.typeId()));
      if (group == "Image" && !is_layout_tag(entry.tag) && !present(entry.tag)) {
        ifd0.push_back(std::move(entry));
      } else if (group == "Image" && entry.tag == kImageDescription) {
        // The file's own, from the comment: the Exif's is left out where it says otherwise.
        const auto own = std::find_if(ifd0.begin(), ifd0.end(), [](const TiffEntry& e) {
          return e.tag == kImageDescription;
        });
        if (description_left_out != nullptr)
          *description_left_out = !same_text(fd, order, *own, datum.toString());
      } else if (group == "Photo" && entry.tag != 0xA005) {
        // libtiff reads the picture's size only as LONG, which Exif allows beside SHORT.
        if ((entry.tag == 0xA002 || entry.tag == 0xA003) && type == 3) {
          const uint32_t v = static_cast<uint32_t>(datum.toLong());
          entry = TiffEntry{entry.tag, 4, 1, {}};
          order.put32(entry.value, v);
        }
        if (entry.tag == kMakerNote && canon)
          (void)canon_maker_note(
              entry, exif,
              note_order.empty() ? exif_order == Exiv2::littleEndian : note_order == "II", order);
        photo.push_back(std::move(entry));
      } else if (group == "GPSInfo") {
        gps.push_back(std::move(entry));
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }

  // Appended after the file's own bytes: its first directory written anew with the pointers,
  // the old one left unreferenced, so that a picture of any size is never read back in.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return std::strerror(errno);
  const uint64_t base = static_cast<uint64_t>(end) + (end & 1);
  std::vector<uint8_t> out;
  if (!iptc.empty()) {
    const Exiv2::byte* record = nullptr;
    uint32_t record_header = 0, size = 0;
    std::vector<uint8_t> datasets = iptc;
    if (Exiv2::Photoshop::locateIptcIrb(iptc.data(), static_cast<long>(iptc.size()), &record,
                                        &record_header, &size) == 0)
      datasets.assign(record + record_header, record + record_header + size);
    datasets.resize((datasets.size() + 3) / 4 * 4, 0);  // a count of LONGs, as readers take it
    ifd0.erase(std::remove_if(ifd0.begin(), ifd0.end(),
                              [](const TiffEntry& e) { return e.tag == 0x83BB; }),
               ifd0.end());
    ifd0.push_back({0x83BB, 4, static_cast<uint32_t>(datasets.size() / 4), datasets});
  }
  if (!photo.empty())
    ifd0.push_back(pointer_entry(order, 0x8769, append_ifd(out, base, photo, 0, order)));
  if (!gps.empty())
    ifd0.push_back(pointer_entry(order, 0x8825, append_ifd(out, base, gps, 0, order)));
  const uint32_t new_first = append_ifd(out, base, ifd0, next, order);
  if (base + out.size() > 0xFFFFFFFFu) return "the file would pass 4 GiB";
  if (::pwrite(fd, out.data(), out.size(), static_cast<off_t>(base)) !=
      static_cast<ssize_t>(out.size()))
    return std::strerror(errno);
  order.set32(header + 4, new_first);
  if (::pwrite(fd, header + 4, 4, 4) != 4) return std::strerror(errno);
  return {};
}

#pragma GCC diagnostic pop

}  // namespace shardallize
