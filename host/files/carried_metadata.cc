// Comment blocks: a PNG's text chunk and a GIF's comment extension read by their structure, other
// kinds' through exiv2's parsers.
#include "host/files/carried_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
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

template <typename Open>
std::string comment_of(Open open) {
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::Image::AutoPtr image = open();
    if (image.get() == nullptr) return {};
    image->readMetadata();
    return image->comment();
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
std::string comment_in(std::istream& in, const std::function<std::string()>& by_exiv2) {
  char magic[8] = {};
  in.read(magic, sizeof magic);
  in.clear();
  in.seekg(0);
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return png_comment(in);
  if (std::memcmp(magic, "GIF8", 4) == 0) return gif_comment(in);
  return by_exiv2();
}

}  // namespace

std::string read_comment_block(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return comment_in(
      in, [&] { return comment_of([&] { return Exiv2::ImageFactory::open(path, false); }); });
}

std::string read_comment_block(const std::vector<uint8_t>& bytes) {
  MemoryBuffer buffer(bytes);
  std::istream in(&buffer);
  return comment_in(in, [&] {
    return comment_of(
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

std::string carry_into_tiff(int fd, const std::vector<uint8_t>& exif,
                            const std::vector<uint8_t>& iptc) {
  if (exif.size() < 8 && iptc.empty()) return {};
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open("/proc/self/fd/" + std::to_string(fd), false);
    if (image.get() == nullptr) return "cannot open it again";
    image->readMetadata();
    if (exif.size() >= 8) {
      Exiv2::ExifData carried;
      Exiv2::ExifParser::decode(carried, exif.data(), static_cast<uint32_t>(exif.size()));
      Exiv2::ExifData& target = image->exifData();
      for (const Exiv2::Exifdatum& datum : carried) {
        // The first directory's own tags describe the old file's layout; the file has its own.
        if (datum.groupName() == "Image" &&
            target.findKey(Exiv2::ExifKey(datum.key())) != target.end())
          continue;
        if (datum.groupName() == "Thumbnail" || datum.groupName() == "Image2") continue;
        target.add(datum);
      }
    }
    if (!iptc.empty()) {
      const Exiv2::byte* record = nullptr;
      uint32_t header = 0, size = 0;
      const auto* data = iptc.data();
      Exiv2::IptcData carried;
      if (Exiv2::Photoshop::locateIptcIrb(data, static_cast<long>(iptc.size()), &record, &header,
                                          &size) == 0)
        Exiv2::IptcParser::decode(carried, record + header, size);
      else
        Exiv2::IptcParser::decode(carried, data, static_cast<uint32_t>(iptc.size()));
      for (const Exiv2::Iptcdatum& datum : carried) image->iptcData().add(datum);
    }
    image->writeMetadata();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

#pragma GCC diagnostic pop

}  // namespace shardallize
