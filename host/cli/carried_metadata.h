// What libvips drops and exiv2 carries: the comment block of a picture file (JPEG COM, PNG text
// "Comment", GIF comment), read with exiv2 and written into a JPEG as it streams out; and the
// Exif data of a TIFF, which libvips does not write.
#ifndef HOST_CLI_CARRIED_METADATA_H
#define HOST_CLI_CARRIED_METADATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shardallize {

// Empty when the file has none, or is of a kind exiv2 does not know.
std::string read_comment_block(const std::string& path);
std::string read_comment_block(const std::vector<uint8_t>& bytes);

// Writes the Exif block `exif` (as libvips holds it: "Exif\0\0" and a TIFF header) into the
// finished TIFF file open on `fd`, beside the tags the file has. An empty string when done, else
// the cause.
std::string carry_exif_into_tiff(int fd, const void* exif, size_t size);

// Puts a COM segment after the application segments at the start of a JPEG stream, which passes
// through write() in pieces of any size.
class JpegCommentInserter {
 public:
  explicit JpegCommentInserter(const std::string& comment);
  // The bytes to send on for `size` bytes of the stream.
  const std::vector<uint8_t>& pass(const uint8_t* data, size_t size);
  // At the end of the stream: what is still held back (a stream too short to take a comment).
  const std::vector<uint8_t>& rest();

 private:
  std::vector<uint8_t> segment_;  // FF FE, length, text
  std::vector<uint8_t> head_;     // the stream's start, held until the insertion point is known
  std::vector<uint8_t> out_;
  bool done_ = false;
};

}  // namespace shardallize

#endif
