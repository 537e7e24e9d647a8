// Comment blocks: read through exiv2's parsers, inserted into JPEG streams by their markers.
#include "host/files/carried_metadata.h"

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
