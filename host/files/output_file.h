// The picture written: its kind from the file name, checked before anything is read, and an
// encoder on a thread of its own that takes the finished rows as the filter hands them over.
#ifndef HOST_FILES_OUTPUT_FILE_H
#define HOST_FILES_OUTPUT_FILE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/files/input_file.h"
#include "host/files/vips_library.h"

namespace shardallize {

enum class Saver { png, jpeg, tiff, webp, gif, heif, avif, ppm, pgm, pbm, pnm, pam, bmp };

struct OutputKind {
  Saver saver = Saver::png;
  const char* name = "";  // as messages show it
  // libvips's saver ("pngsave_target"), or "" for a kind written by hand; and options of the
  // kind's own in libvips's form ("compression=av1")
  const char* operation = "";
  const char* fixed_options = "";
  bool holds_alpha = true;
  bool holds_cmyk = false;
  bool holds_orientation = false;  // a tag; otherwise the pixels are turned upright
  bool holds_pages = false;        // frames of an animation, pages of a document
};

// The kind named by the extension of `name` (".png", "x.JPG"), or nullopt.
std::optional<OutputKind> output_kind_for(const std::string& name);
// Every extension known, for messages: ".png .jpg .jpeg ...".
std::string output_extensions();
// One extension a kind, for the help and completion's lists: ".png", ".jpg", ...
std::vector<std::string> output_kind_extensions();

// A name as libvips users type it, "mosaic.tif[compression=deflate]": the file's name and the
// saver's options between the brackets ("" when there are none).
struct NamedOptions {
  std::string name, options;
};
NamedOptions split_options(const std::string& name);
// Why libvips's saver for `kind` would not take `options` ("" when it would).
std::string save_options_error(const OutputKind& kind, const std::string& options);

struct SaveOptions {
  int quality = 90;     // JPEG, WebP, HEIF and AVIF: 1 .. 100
  int compression = 6;  // PNG: zlib's level, 0 .. 9
  bool strip = false;   // no metadata at all: Exif, XMP, IPTC, ICC profile, comment
  std::string libvips;  // the saver's own options, "compression=deflate,tile": last, over all
};

using Warn = std::function<void(const std::string&)>;

class OutputFile {
 public:
  // Encodes the picture of `input`'s shape and metadata, as `kind`, into descriptor `fd`; `name`
  // names it in messages. What the kind cannot hold is converted, with one warning each.
  OutputFile(const InputFile& input, const OutputKind& kind, const SaveOptions& options, int fd,
             std::string name, const Warn& warn);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // an unfinished file is abandoned: the encoder stops

  // The next row from the top, width x planes bytes. Waits while the encoder is far behind.
  // Throws the encoder's Failure (file) once it failed.
  void put_row(std::vector<uint8_t> row);
  int rows_encoded() const;  // taken by the encoder so far
  int height() const { return height_; }

  // After the last row: waits for the encoder, telling `progress` how many rows it has taken,
  // until `give_up` says so. Throws Failure (file).
  void finish(const std::function<void(int rows, int total)>& progress = {},
              const std::function<bool()>& give_up = {});

 private:
  static int generate(VipsRegion* out, void* sequence, void* store, void* unused, gboolean* stop);
  ImageRef converted(const InputFile& input, const Warn& warn);
  void carry_metadata(VipsImage* image) const;
  void start_encoder(ImageRef image);
  void encode(VipsImage* image);
  void save(VipsImage* image);
  int run_saver(VipsImage* image, VipsTarget* target, const std::string& by_name);
  void write_netpbm(VipsImage* image);
  void abandon();

  const OutputKind kind_;
  const SaveOptions options_;
  const int fd_;
  const std::string name_;
  const std::string comment_, pam_tuple_type_;
  const int width_, height_, planes_;
  const size_t row_bytes_;
  const Warn warn_;            // from the encoder's thread too
  std::vector<uint8_t> exif_;  // the input's own, without libvips's changes
  std::vector<uint8_t> iptc_;
  bool turn_upright_ = false;
  bool partial_alpha_unsaid_ = false;  // a GIF's alpha, until a row holds a value between

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> rows_;  // given, not yet all taken by the encoder
  std::deque<int> taken_;                  // pixels of each of them taken so far
  int first_ = 0;                          // the row rows_.front() is
  int given_ = 0, wanted_ = 0;
  std::atomic<int> encoded_ = 0;  // read by the progress bar without the lock
  bool abandoned_ = false, done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace shardallize

#endif
