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
#include "host/files/stream_edits.h"
#include "host/files/vips_library.h"

namespace shardallize {

// What a kind can hold of a picture's planes; the rest is converted, with a warning.
enum class Tone { any, colour, grey, black_and_white };
struct Holds {
  bool alpha = false;
  bool cmyk = false;
  bool many_planes = false;  // more than 4
  Tone tone = Tone::any;
};

// The netpbm kinds are written by hand (netpbm_file.h).
enum class HandWriter { none, pnm, pbm, pam };

using Warn = std::function<void(const std::string&)>;

// One kind of output file: everything the program does differently for it.
struct OutputKind {
  const char* extensions = "";  // ".jpg .jpeg": the first names the kind in lists
  const char* name = "";        // as messages show it
  // libvips's saver ("pngsave_target") with options of the kind's own in libvips's form
  // ("compression=av1"); or a writer of ours
  const char* operation = "";
  const char* fixed_options = "";
  HandWriter hand_writer = HandWriter::none;
  // What it holds, where libvips's saver does not say it itself (see holds_of)
  std::optional<Holds> holds = std::nullopt;
  bool alpha_on_off = false;       // one transparent colour: partial alpha is made one or other
  bool holds_orientation = false;  // a tag; otherwise the pixels are turned upright
  bool holds_pages = false;        // frames of an animation, pages of a document
  bool takes_quality = false;      // --quality, as the saver's Q
  bool takes_compression = false;  // --compression, as the saver's compression level
  // The saver's bytes edited on their way to the file, where it writes metadata of its own or
  // leaves some out
  std::optional<EditedKind> stream_edit = std::nullopt;
  // The field of libvips's the saver writes the comment from, when the stream edit does not
  const char* comment_field = "";
  // After the saver: the Exif and IPTC blocks it cannot write put into the file (whose
  // descriptor is `fd`); and the file of one more page (descriptor `page`), of a size of its
  // own, appended to it, the cause returned when that fails
  void (*append_metadata)(int fd, const std::vector<uint8_t>& exif,
                          const std::vector<uint8_t>& iptc, const std::string& name,
                          const Warn& warn) = nullptr;
  std::string (*append_page)(int fd, int page) = nullptr;
};

// Every kind, in the order lists show them.
const std::vector<OutputKind>& output_kinds();
// The kind named by the extension of `name` (".png", "x.JPG"), or null.
const OutputKind* output_kind_for(const std::string& name);
// What `kind` holds: its row's, or what its libvips saver says it takes.
Holds holds_of(const OutputKind& kind);
// Every extension known, for messages: ".png .jpg .jpeg ...".
std::string output_extensions();
// One extension a kind, for the help and completion's lists: ".png", ".jpg", ...
std::vector<std::string> output_kind_extensions();
// The names of the kinds that take --quality or --compression: "JPEG, WebP and AVIF".
std::string kinds_taking(bool OutputKind::*setting);

// Writes all `size` bytes to `fd`, as many times as it takes; 0, or the errno of the failure.
int write_fully(int fd, const void* data, size_t size);

// A name as libvips users type it, "mosaic.tif[compression=deflate]": the file's name and the
// saver's options between the brackets ("" when there are none).
struct NamedOptions {
  std::string name, options;
};
NamedOptions split_options(const std::string& name);
// Why libvips's saver for `kind` would not take `options` ("" when it would).
std::string save_options_error(const OutputKind& kind, const std::string& options);

struct SaveOptions {
  int quality = 90;     // for the kinds that take it: 1 .. 100
  int compression = 6;  // for the kinds that take it (PNG: zlib's level): 0 .. 9
  bool strip = false;   // no metadata at all: Exif, XMP, IPTC, ICC profile, comment
  std::string libvips;  // the saver's own options, "compression=deflate,tile": last, over all
};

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
  ImageRef filtered_rows(const InputFile& input);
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
