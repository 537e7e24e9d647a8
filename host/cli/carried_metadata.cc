// Comment blocks: read through exiv2's parsers, inserted into JPEG streams by their markers.
#include "host/cli/carried_metadata.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

std::string read_comment_block(const std::string& path) {
  return comment_of([&] { return Exiv2::ImageFactory::open(path, false); });
}

std::string read_comment_block(const std::vector<uint8_t>& bytes) {
  return comment_of(
      [&] { return Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())); });
}

std::string carry_exif_into_tiff(int fd, const void* exif, size_t size) {
  const auto* bytes = static_cast<const Exiv2::byte*>(exif);
  if (size > 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) bytes += 6, size -= 6;
  if (size < 8) return {};
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::ExifData carried;
    Exiv2::ExifParser::decode(carried, bytes, static_cast<uint32_t>(size));
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open("/proc/self/fd/" + std::to_string(fd), false);
    if (image.get() == nullptr) return "cannot open it again";
    image->readMetadata();
    Exiv2::ExifData& target = image->exifData();
    for (const Exiv2::Exifdatum& datum : carried) {
      // The first directory's own tags describe the old file's layout; the file has its own.
      if (datum.groupName() == "Image" &&
          target.findKey(Exiv2::ExifKey(datum.key())) != target.end())
        continue;
      if (datum.groupName() == "Thumbnail" || datum.groupName() == "Image2") continue;
      target.add(datum);
    }
    image->writeMetadata();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

#pragma GCC diagnostic pop

JpegCommentInserter::JpegCommentInserter(const std::string& comment) {
  const size_t text = std::min<size_t>(comment.size(), 65533);  // one segment's most
  const size_t length = text + 2;
  segment_.resize(4 + text);
  segment_[0] = 0xFF;
  segment_[1] = 0xFE;
  segment_[2] = static_cast<uint8_t>(length >> 8);
  segment_[3] = static_cast<uint8_t>(length & 0xFF);
  std::memcpy(segment_.data() + 4, comment.data(), text);
  done_ = comment.empty();
}

// The stream starts FF D8, then segments FF xx with a 16-bit length; the comment goes before the
// first segment that is not APP0 .. APP15 (FF E0 .. FF EF), so JFIF and Exif stay first.
const std::vector<uint8_t>& JpegCommentInserter::pass(const uint8_t* data, size_t size) {
  out_.clear();
  if (done_) {
    out_.assign(data, data + size);
    return out_;
  }
  head_.insert(head_.end(), data, data + size);
  size_t at = 2;
  while (at + 4 <= head_.size()) {
    if (head_[at] != 0xFF || head_[at + 1] < 0xE0 || head_[at + 1] > 0xEF) {
      out_.assign(head_.begin(), head_.begin() + static_cast<long>(at));
      out_.insert(out_.end(), segment_.begin(), segment_.end());
      out_.insert(out_.end(), head_.begin() + static_cast<long>(at), head_.end());
      head_.clear();
      done_ = true;
      return out_;
    }
    at += 2 + ((size_t{head_[at + 2]} << 8) | head_[at + 3]);
  }
  return out_;  // not yet known: held back
}

const std::vector<uint8_t>& JpegCommentInserter::rest() {
  out_.swap(head_);
  head_.clear();
  done_ = true;
  return out_;
}

}  // namespace shardallize
