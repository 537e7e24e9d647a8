// Edits of an encoded file on its way to the disk, where libvips writes what the input did not
// have or leaves out what it had: its Exif block made the input's own (libvips rebuilds it with
// fields of its own, even from nothing), the comment put in, and a GIF without alpha left opaque.
// Only the metadata at the start of a JPEG or PNG is held back; WebP and GIF are held whole.
#ifndef HOST_FILES_STREAM_EDITS_H
#define HOST_FILES_STREAM_EDITS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace shardallize {

struct CarriedBlocks {
  std::vector<uint8_t> exif;  // the input's Exif: a TIFF header and directories, or empty
  std::string comment;        // the input's comment, or empty
  bool alpha = false;         // the picture written has an alpha channel
  double xres = 0, yres = 0;  // pixels per millimetre, for a JPEG's JFIF header
};

class StreamEdit {
 public:
  virtual ~StreamEdit() = default;
  // The bytes to send on for the next `size` bytes of the stream.
  const std::vector<uint8_t>& pass(const uint8_t* data, size_t size);
  // At the end of the stream: what is still held back.
  const std::vector<uint8_t>& rest();

 protected:
  // Where the part to edit ends in `held`, or 0 while more is needed to know.
  virtual size_t head_end(const std::vector<uint8_t>& held) const = 0;
  // The edited head.
  virtual std::vector<uint8_t> edit(const std::vector<uint8_t>& head) const = 0;
  // The stream after the head, into `out`: as it is, unless a kind edits it too.
  virtual void pass_tail(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.insert(out.end(), data, data + size);
  }

 private:
  std::vector<uint8_t> held_, out_;
  bool edited_ = false;
};

enum class EditedKind { jpeg, png, webp, gif };
std::unique_ptr<StreamEdit> make_stream_edit(EditedKind kind, CarriedBlocks blocks);

// The Exif block as libvips holds it ("Exif\0\0" and a TIFF header, or the TIFF header alone)
// without the prefix.
std::vector<uint8_t> exif_without_prefix(const void* data, size_t size);

}  // namespace shardallize

#endif
