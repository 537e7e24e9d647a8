// What libvips drops and exiv2 carries: the comment block of a picture file (JPEG COM, PNG text
// "Comment", GIF comment, TIFF ImageDescription) and a TIFF's Exif, which libvips does not read;
// and the Exif and IPTC data of a TIFF, which libvips does not write.
#ifndef HOST_FILES_CARRIED_METADATA_H
#define HOST_FILES_CARRIED_METADATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shardallize {

// What libvips does not read of a file: its comment block, and for a TIFF the Exif its own
// directories hold, as an Exif block (a TIFF header and directories). Empty when the file has
// none, or is of a kind exiv2 does not know.
struct FileBlocks {
  std::string comment;
  std::vector<uint8_t> tiff_exif;
};
FileBlocks read_file_blocks(const std::string& path);
FileBlocks read_file_blocks(const std::vector<uint8_t>& bytes);

// The Exif block (a TIFF header and directories) without its thumbnail, a small copy of the
// picture before it was filtered; as it is when it has none.
std::vector<uint8_t> exif_without_thumbnail(const std::vector<uint8_t>& exif);

// Writes the Exif block `exif` (a TIFF header and directories) and the IPTC block `iptc` (as
// libvips holds it: Photoshop's resource block, or the datasets alone) into the finished TIFF
// file open on `fd`, beside the tags the file has. Either may be empty. An empty string when
// done, else the cause. The file's own tags stay: `description_left_out` is set when the Exif's
// ImageDescription differs from the file's own (the comment) and is left out.
std::string carry_into_tiff(int fd, const std::vector<uint8_t>& exif,
                            const std::vector<uint8_t>& iptc, bool* description_left_out = nullptr);

}  // namespace shardallize

#endif
