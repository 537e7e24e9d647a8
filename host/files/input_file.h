// The picture to filter, as libvips opens it: its shape, its pages, and its rows read in order as
// the filter's 8-bit planes, decoded ahead on a thread of their own.
#ifndef HOST_FILES_INPUT_FILE_H
#define HOST_FILES_INPUT_FILE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/driver/picture.h"
#include "host/files/image_shape.h"
#include "host/files/vips_library.h"

namespace shardallize {

struct InputFile {
  std::string name;  // as the user gave it, for messages
  int width = 0;
  int height = 0;       // all pages, one below the other
  int page_height = 0;  // of one page or frame
  int pages = 1;
  int file_pages = 1;  // in the file: more than `pages` when they differ in size
  int page = -1;       // the one page opened, at its own size; -1: all pages, of one size
  int planes = 0;
  VipsInterpretation layout = VIPS_INTERPRETATION_MULTIBAND;  // of the 8-bit planes
  std::string comment;  // the file's comment block, which libvips does not carry
  std::string pam_tuple_type;
  ImageRef image;  // the header and metadata; its pixels are read through a RowReader

  // What it was opened from, to open it again for a second pass.
  std::string path;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::shared_ptr<const Image> decoded;  // a PAM file, decoded whole
};

// Every page of the file, pixels exactly as stored: no alpha association, colour or orientation
// change; a colour map expanded. Throws Failure (file) naming the file.
InputFile open_input(const std::string& path);
// The same from bytes in memory, the kind found from the bytes; `name` names them in messages.
InputFile open_input_bytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                           const std::string& name);

// Page `page` of `file` alone, at its own size, for a file whose pages differ in size.
InputFile open_page(const InputFile& file, int page);

// One page whole, in memory: for a window to show it, and for tests.
Image read_page(const InputFile& file, int page = 0);
// The first page of a file or of bytes in memory, whole. Throws Failure (file).
Image read_image(const std::string& path);
Image decode_image(const void* bytes, size_t size, const std::string& name);

// Rows of the file in order, each width x planes bytes. A row before the oldest one still held
// cannot be read again: ask can_read() first and start a new reader for an earlier row.
class RowReader {
 public:
  explicit RowReader(const InputFile& file);  // opens the pixels afresh
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;
  ~RowReader();

  bool can_read(int y) const;
  // Row y, valid until a later row is asked for past the band that holds it. Throws Failure
  // (file) when the file cannot be decoded.
  const uint8_t* row(int y);

 private:
  struct Band {
    int top = 0, rows = 0;
    std::vector<uint8_t> pixels;
  };
  void decode();

  const InputFile& file_;
  ImageRef pixels_;
  size_t row_bytes_ = 0;
  int band_rows_ = 1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Band> bands_;  // decoded, not yet passed
  // The memory of passed bands, for the next ones: a band's 2 MiB taken afresh each time is
  // mapped, faulted in page by page and unmapped again, on the decoder's thread.
  std::vector<std::vector<uint8_t>> spare_;
  int oldest_ = 0;  // first row still held or to come
  bool stopping_ = false, ended_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace shardallize

#endif
