// Writing through libvips: a picture whose rows come from the filter, converted to what the kind
// holds, saved by the kind's encoder on its own thread. PAM is written by hand.
#include "host/files/output_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "host/driver/failure.h"
#include "host/files/carried_metadata.h"
#include "host/files/netpbm_file.h"
#include "host/files/stream_edits.h"
#include "host/files/tiff_pages.h"

namespace shardallize {

namespace {

[[noreturn]] void fail_write(const std::string& name, const std::string& cause) {
  throw Failure(ExitCode::file, name + ": cannot write image: " + cause);
}

// Rows the encoder may fall behind by before the filter waits: one row of the filter's tiles, so
// that one is encoded while the next is made.
constexpr int kRowsBehind = 128;

constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

std::vector<std::string> extensions_of(const OutputKind& row) {
  std::vector<std::string> list;
  std::string all = row.extensions;
  for (size_t at = 0; at < all.size();) {
    const size_t space = std::min(all.find(' ', at), all.size());
    list.push_back(all.substr(at, space - at));
    at = space + 1;
  }
  return list;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool has_alpha(int bands, VipsInterpretation layout) {
  switch (layout) {
    case VIPS_INTERPRETATION_B_W:
      return bands == 2;
    case VIPS_INTERPRETATION_sRGB:
      return bands == 4;
    case VIPS_INTERPRETATION_CMYK:
      return bands == 5;
    default:
      return false;
  }
}

void write_all(int fd, const void* data, size_t size, const std::string& name) {
  if (const int error = write_fully(fd, data, size); error != 0)
    fail_write(name, std::strerror(error));
}

// The encoders' bytes on their way to the descriptor: every write checked and its errno kept,
// since the library's own message is only "write error"; a JPEG's comment put in on the way.
struct DescriptorTarget {
  int fd;
  std::unique_ptr<StreamEdit> edit;  // or none
  int error = 0;
};

gint64 descriptor_write(VipsTargetCustom*, const void* data, gint64 length, void* user) {
  auto* target = static_cast<DescriptorTarget*>(user);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::vector<uint8_t> unedited;
  const std::vector<uint8_t>& edited =
      target->edit ? target->edit->pass(bytes, static_cast<size_t>(length)) : unedited;
  const uint8_t* out = target->edit ? edited.data() : bytes;
  const size_t size = target->edit ? edited.size() : static_cast<size_t>(length);
  target->error = write_fully(target->fd, out, size);
  return target->error == 0 ? length : -1;
}

// What a failed encoder's generic message hides, such as a full disk: found by writing one more
// byte to the file, which is thrown away anyway (not to standard output, whose reader has it).
std::string cause_of_failure(int fd, std::string cause) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
  const char probe = 0;
  if (fd != STDOUT_FILENO && ::lseek(fd, 0, SEEK_END) >= 0 && ::write(fd, &probe, 1) < 0)
    return std::strerror(errno);
  return cause;
}

bool seekable(int fd) {
  return ::lseek(fd, 0, SEEK_CUR) >= 0;
}

// The Exif and IPTC blocks into a finished TIFF, whose saver writes neither.
void append_tiff_metadata(int fd, const std::vector<uint8_t>& exif,
                          const std::vector<uint8_t>& iptc, const std::string& name,
                          const Warn& warn) {
  if (!seekable(fd)) {
    warn(name + ": the Exif and IPTC data are not carried into a TIFF written to a pipe");
    return;
  }
  if (uint8_t head[4]; ::pread(fd, head, 4, 0) == 4 && (head[2] == 43 || head[3] == 43)) {
    warn(name + ": the Exif and IPTC data are not carried into a BigTIFF");
    return;
  }
  bool description_left_out = false;
  if (std::string error = carry_into_tiff(fd, exif, iptc, &description_left_out); !error.empty())
    fail_write(name, "cannot add the Exif and IPTC data: " + error);
  if (description_left_out)
    warn(name +
         ": the Exif ImageDescription is left out: the TIFF's description holds the comment");
}

// A kind is one row. The run's --quality, --compression and --strip go to its saver as Q,
// compression and strip.
const std::vector<OutputKind> kKinds = {
    {.extensions = ".png",
     .name = "PNG",
     .operation = "pngsave_target",
     .holds_orientation = true,
     .takes_compression = true,
     .stream_edit = EditedKind::png,
     .comment_field = "png-comment-0-Comment"},
    {.extensions = ".jpg .jpeg",
     .name = "JPEG",
     .operation = "jpegsave_target",
     .holds_orientation = true,
     .takes_quality = true,
     .stream_edit = EditedKind::jpeg},
    {.extensions = ".tif .tiff",
     .name = "TIFF",
     .operation = "tiffsave",
     .holds_orientation = true,
     .holds_pages = true,
     .comment_field = "image-description",
     .append_metadata = append_tiff_metadata,
     .append_page = append_tiff_pages},
    {.extensions = ".webp",
     .name = "WebP",
     .operation = "webpsave_target",
     .holds_orientation = true,
     .holds_pages = true,
     .takes_quality = true,
     .stream_edit = EditedKind::webp},
    {.extensions = ".gif",
     .name = "GIF",
     .operation = "gifsave_target",
     .alpha_on_off = true,
     .holds_pages = true,
     .stream_edit = EditedKind::gif},
    // HEIF readers take the rotation from the container and never from Exif
    {.extensions = ".heic .heif",
     .name = "HEIF",
     .operation = "heifsave_target",
     .takes_quality = true},
    {.extensions = ".avif",
     .name = "AVIF",
     .operation = "heifsave_target",
     .fixed_options = "compression=av1",
     .takes_quality = true},
    {.extensions = ".ppm",
     .name = "PPM",
     .hand_writer = HandWriter::pnm,
     .holds = Holds{.tone = Tone::colour}},
    {.extensions = ".pgm",
     .name = "PGM",
     .hand_writer = HandWriter::pnm,
     .holds = Holds{.tone = Tone::grey}},
    {.extensions = ".pbm",
     .name = "PBM",
     .hand_writer = HandWriter::pbm,
     .holds = Holds{.tone = Tone::black_and_white}},
    {.extensions = ".pnm", .name = "PNM", .hand_writer = HandWriter::pnm, .holds = Holds{}},
    {.extensions = ".pam",
     .name = "PAM",
     .hand_writer = HandWriter::pam,
     .holds = Holds{.alpha = true, .cmyk = true, .many_planes = true}},
    // ImageMagick's saver says it takes anything
    {.extensions = ".bmp",
     .name = "BMP",
     .operation = "magicksave_buffer",
     .fixed_options = "format=bmp",
     .holds = Holds{.alpha = true}},
};

}  // namespace

int write_fully(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

const std::vector<OutputKind>& output_kinds() {
  return kKinds;
}

const OutputKind* output_kind_for(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string extension = lower(name.substr(dot));
  for (const OutputKind& row : kKinds)
    for (const std::string& known : extensions_of(row))
      if (extension == known) return &row;
  return nullptr;
}

Holds holds_of(const OutputKind& kind) {
  if (kind.holds) return *kind.holds;
  const GType type = find_vips_operation(kind.operation);
  if (type == 0) return {};  // the saver is missing: its failure says so
  auto* saver = static_cast<VipsForeignSaveClass*>(g_type_class_ref(type));
  const VipsSaveable saveable = saver->saveable;
  g_type_class_unref(saver);
  switch (saveable) {
    case VIPS_SAVEABLE_MONO:
      return {.tone = Tone::grey};
    case VIPS_SAVEABLE_RGBA:
      return {.alpha = true};
    case VIPS_SAVEABLE_RGBA_ONLY:
      return {.alpha = true, .tone = Tone::colour};
    case VIPS_SAVEABLE_RGB_CMYK:
      return {.cmyk = true};
    case VIPS_SAVEABLE_ANY:
      return {.alpha = true, .cmyk = true, .many_planes = true};
    default:
      return {};
  }
}

std::string output_extensions() {
  std::string list;
  for (const OutputKind& row : kKinds)
    for (const std::string& extension : extensions_of(row))
      list += (list.empty() ? "" : " ") + extension;
  return list;
}

std::vector<std::string> output_kind_extensions() {
  std::vector<std::string> list;
  for (const OutputKind& row : kKinds) list.push_back(extensions_of(row).front());
  return list;
}

std::string kinds_taking(bool OutputKind::*setting) {
  std::vector<std::string> names;
  for (const OutputKind& row : kKinds)
    if (row.*setting) names.push_back(row.name);
  std::string list;
  for (size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

NamedOptions split_options(const std::string& name) {
  const size_t open = name.rfind('[');
  if (name.empty() || name.back() != ']' || open == std::string::npos || open == 0)
    return {name, ""};
  return {name.substr(0, open), name.substr(open + 1, name.size() - open - 2)};
}

namespace {

// A word alone in a saver's options ("[lossless]") sets a switch of that name; libvips would
// take any other for the saver's first argument, its file, and say that no such file exists.
std::string unknown_switch(VipsOperation* saver, const std::string& options) {
  for (size_t start = 0; start <= options.size();) {
    size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string word = options.substr(start, end - start);
    const bool name = !word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) &&
                      std::all_of(word.begin(), word.end(), [](unsigned char c) {
                        return std::isalnum(c) || c == '_' || c == '-';
                      });  // not a piece of a quoted or bracketed value
    if (name && g_object_class_find_property(G_OBJECT_GET_CLASS(saver), word.c_str()) == nullptr)
      return "no option named '" + word + "'";
    start = end + 1;
  }
  return {};
}

// The kind's saver with the run's options it takes, the kind's own, then `options`.
// Null with libvips's error when the saver is not there or will not take them.
VipsOperation* new_saver(const OutputKind& kind, const SaveOptions& run,
                         const std::string& operation) {
  find_vips_operation(operation.c_str());  // in a module, loaded now
  VipsOperation* saver = vips_operation_new(operation.c_str());
  if (saver == nullptr) return nullptr;
  if (kind.takes_quality) g_object_set(saver, "Q", run.quality, nullptr);
  if (kind.takes_compression) g_object_set(saver, "compression", run.compression, nullptr);
  g_object_set(saver, "strip", run.strip ? TRUE : FALSE, nullptr);
  if (const std::string word = unknown_switch(saver, run.libvips); !word.empty()) {
    vips_error("shardallize", "%s", word.c_str());
    g_object_unref(saver);
    return nullptr;
  }
  for (const char* options : {kind.fixed_options, run.libvips.c_str()})
    if (*options != '\0' && vips_object_set_from_string(VIPS_OBJECT(saver), options) != 0) {
      g_object_unref(saver);
      return nullptr;
    }
  return saver;
}

}  // namespace

std::string save_options_error(const OutputKind& kind, const std::string& options) {
  if (options.empty()) return {};
  if (*kind.operation == '\0') return std::string(kind.name) + " is written without options";
  SaveOptions run;
  run.libvips = options;
  VipsOperation* saver = new_saver(kind, run, kind.operation);
  if (saver == nullptr) return vips_error_line();
  g_object_unref(saver);
  return {};
}

OutputFile::OutputFile(const InputFile& input, const OutputKind& kind, const SaveOptions& options,
                       int fd, std::string name, const Warn& warn)
    : kind_(kind),
      options_(options),
      fd_(fd),
      name_(std::move(name)),
      comment_(options.strip ? "" : input.comment),
      pam_tuple_type_(!input.pam_tuple_type.empty()              ? input.pam_tuple_type
                      : input.layout != VIPS_INTERPRETATION_CMYK ? ""
                      : input.planes == 5                        ? "CMYK_ALPHA"
                                                                 : "CMYK"),
      width_(input.width),
      height_(input.height),
      planes_(input.planes),
      row_bytes_(static_cast<size_t>(input.width) * input.planes),
      warn_(warn) {
  const void* exif = nullptr;
  size_t size = 0;
  if (vips_image_get_typeof(input.image.get(), VIPS_META_EXIF_NAME) != 0 &&
      vips_image_get_blob(input.image.get(), VIPS_META_EXIF_NAME, &exif, &size) == 0)
    exif_ = exif_without_thumbnail(exif_without_prefix(exif, size));
  const void* iptc = nullptr;
  if (vips_image_get_typeof(input.image.get(), VIPS_META_IPTC_NAME) != 0 &&
      vips_image_get_blob(input.image.get(), VIPS_META_IPTC_NAME, &iptc, &size) == 0)
    iptc_.assign(static_cast<const uint8_t*>(iptc), static_cast<const uint8_t*>(iptc) + size);
  if (options_.strip) {
    exif_.clear();
    iptc_.clear();
  }
  partial_alpha_unsaid_ = kind_.alpha_on_off && has_alpha(planes_, input.layout);
  ImageRef image = converted(input, warn);
  try {
    start_encoder(std::move(image));
  } catch (const std::system_error& e) {  // no thread to be had, as under a memory limit
    fail_write(name_, std::string("cannot start the encoder: ") + e.code().message());
  }
}

void OutputFile::start_encoder(ImageRef image) {
  thread_ = std::thread([this, image = std::move(image)]() mutable {
    try {
      encode(image.get());
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::make_exception_ptr(
          Failure(ExitCode::file, name_ + ": cannot write image: not enough memory"));
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    image.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  });
}

OutputFile::~OutputFile() {
  abandon();
  if (thread_.joinable()) thread_.join();
}

void OutputFile::abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

namespace {

// The picture on its way to what a kind holds, one libvips operation a step.
struct Converting {
  ImageRef image;
  int bands;
  VipsInterpretation layout;
  const std::string& name;  // the file's, for messages
  const char* kind;         // the kind's
  const Warn& warn;
  bool cached = false;

  void apply(const std::function<int(VipsImage* in, VipsImage** out)>& operation) {
    // A conversion may ask for the same rows more than once (grey made RGB reads it thrice): a
    // small cache of the latest rows before the first one serves it, so that each row is taken
    // from the filter once.
    if (!cached) {
      ImageRef cache;
      if (vips_sequential(image.get(), cache.out(), "tile_height", 16, nullptr) != 0)
        fail_write(name, vips_error_line());
      image = std::move(cache);
      cached = true;
    }
    ImageRef next;
    if (operation(image.get(), next.out()) != 0) fail_write(name, vips_error_line());
    image = std::move(next);
  }
  void say(const std::string& what) const { warn(name + ": " + kind + " " + what); }
  bool colour() const {
    return layout == VIPS_INTERPRETATION_sRGB || layout == VIPS_INTERPRETATION_CMYK;
  }
};

void keep_three_of_many(Converting& picture) {
  if (picture.layout != VIPS_INTERPRETATION_MULTIBAND || picture.bands <= 4) return;
  picture.say("holds at most 4 channels: only the first 3 of " + std::to_string(picture.bands) +
              " are written");
  picture.apply([](VipsImage* in, VipsImage** out) {
    return vips_extract_band(in, out, 0, "n", 3, nullptr);
  });
  picture.bands = 3;
  picture.layout = VIPS_INTERPRETATION_sRGB;
}

void drop_alpha(Converting& picture) {
  picture.say("has no alpha channel: the alpha channel is dropped");
  const int kept = picture.bands - 1;
  picture.apply([kept](VipsImage* in, VipsImage** out) {
    return vips_extract_band(in, out, 0, "n", kept, nullptr);
  });
  picture.bands = kept;
}

// Through the file's own profile; libvips's built-in one when it has none, or one that does not
// fit these planes.
void cmyk_to_rgb(Converting& picture) {
  if (picture.layout != VIPS_INTERPRETATION_CMYK) return;
  picture.say("has no CMYK: the picture is converted to RGB");
  picture.apply([](VipsImage* in, VipsImage** out) {
    if (vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0) {
      if (vips_icc_transform(in, out, "srgb", "embedded", TRUE, nullptr) == 0) return 0;
      vips_error_clear();
    }
    return vips_icc_transform(in, out, "srgb", "input_profile", "cmyk", nullptr);
  });
  picture.layout = VIPS_INTERPRETATION_sRGB;
  picture.bands = vips_image_get_bands(picture.image.get());
}

void to_tone(Converting& picture, Tone tone) {
  const bool grey = tone == Tone::grey || tone == Tone::black_and_white;
  if (tone == Tone::black_and_white)
    picture.say("holds black and white: the picture is made black and white");
  else if (grey && picture.colour())
    picture.say("holds grey: the picture is converted to grey");
  if (grey && picture.colour()) {
    picture.apply([](VipsImage* in, VipsImage** out) {
      return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, nullptr);
    });
    picture.layout = VIPS_INTERPRETATION_B_W;
  }
  if (tone == Tone::colour && picture.layout == VIPS_INTERPRETATION_B_W)
    picture.apply([](VipsImage* in, VipsImage** out) {
      return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
    });
}

}  // namespace

// The filter's rows as a libvips picture, with the input's metadata.
ImageRef OutputFile::filtered_rows(const InputFile& input) {
  ImageRef image(vips_image_new());
  VipsImage* source = input.image.get();
  if (vips_image_pipelinev(image.get(), VIPS_DEMAND_STYLE_THINSTRIP, source, nullptr) != 0)
    fail_write(name_, vips_error_line());
  image->BandFmt = VIPS_FORMAT_UCHAR;
  image->Bands = planes_;
  image->Type = input.layout;
  image->Coding = VIPS_CODING_NONE;
  image->Xsize = width_;
  image->Ysize = height_;
  if (vips_image_generate(image.get(), nullptr, &OutputFile::generate, nullptr, this, nullptr) != 0)
    fail_write(name_, vips_error_line());
  carry_metadata(image.get());
  return image;
}

// The picture as the encoder sees it: the filter's rows made into what the kind can hold.
ImageRef OutputFile::converted(const InputFile& input, const Warn& warn) {
  Converting picture{filtered_rows(input), planes_, input.layout, name_, kind_.name, warn};
  const Holds holds = holds_of(kind_);
  const bool alpha = has_alpha(planes_, input.layout);
  if (!holds.many_planes) keep_three_of_many(picture);
  if (alpha && !holds.alpha) drop_alpha(picture);
  if (!holds.cmyk) cmyk_to_rgb(picture);
  to_tone(picture, holds.tone);
  // Kinds without an orientation tag (or a file without metadata) get the pixels turned upright
  // (by the encoder's thread: it needs the whole picture at once); the tag goes, since the pixels
  // now say it.
  turn_upright_ = (!kind_.holds_orientation || options_.strip) &&
                  vips_image_get_orientation(picture.image.get()) > 1;
  return std::move(picture.image);
}

// The metadata the encoders write from the picture's fields: the Exif block without its
// thumbnail, and nothing at all for --strip but the orientation, which the pixels take on.
void OutputFile::carry_metadata(VipsImage* image) const {
  std::vector<std::string> fields;
  vips_image_map(
      image,
      [](VipsImage*, const char* field, GValue*, void* names) -> void* {
        static_cast<std::vector<std::string>*>(names)->push_back(field);
        return nullptr;
      },
      &fields);
  // The comment in the saver's own field (a PNG text chunk, a TIFF's description), unless the
  // input brought fields of its family ("png-comment-"), which the saver writes as they are.
  const std::string field_family(kind_.comment_field,
                                 std::strcspn(kind_.comment_field, "0123456789"));
  const bool has_text = std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
    return field.starts_with(field_family);
  });
  if (*kind_.comment_field != '\0' && !comment_.empty() && !has_text)
    vips_image_set_string(image, kind_.comment_field, comment_.c_str());
  std::vector<std::string> dropped = fields;
  std::erase_if(dropped, [&](const std::string& field) {
    if (field.starts_with("exif-ifd1-") || field == "jpeg-thumbnail-data") return false;
    return !options_.strip || !(field.starts_with("exif-") || field == VIPS_META_XMP_NAME ||
                                field == VIPS_META_IPTC_NAME || field == VIPS_META_ICC_NAME ||
                                field.starts_with("png-comment-") || field == "gif-comment");
  });
  for (const std::string& field : dropped) vips_image_remove(image, field.c_str());
  if (!options_.strip && !exif_.empty()) {
    std::vector<uint8_t> block(kExifPrefix, kExifPrefix + sizeof kExifPrefix);
    block.insert(block.end(), exif_.begin(), exif_.end());
    vips_image_set_blob_copy(image, VIPS_META_EXIF_NAME, block.data(), block.size());
  }
}

// Called by the library for a strip of the picture: waits until the filter has handed its rows
// over, copies them, and lets go of the rows every pixel of which has been taken.
int OutputFile::generate(VipsRegion* out, void*, void* store, void*, gboolean*) {
  auto* file = static_cast<OutputFile*>(store);
  const VipsRect& r = out->valid;
  std::unique_lock<std::mutex> lock(file->mutex_);
  file->wanted_ = std::max(file->wanted_, r.top + r.height);
  file->changed_.notify_all();
  file->changed_.wait(lock, [&] { return file->abandoned_ || file->given_ >= r.top + r.height; });
  if (file->abandoned_) {
    vips_error("shardallize", "%s", "stopped");
    return -1;
  }
  if (r.top < file->first_) {
    vips_error("shardallize", "%s", "a row was asked for twice");
    return -1;
  }
  const size_t offset = static_cast<size_t>(r.left) * file->planes_;
  const size_t bytes = static_cast<size_t>(r.width) * file->planes_;
  for (int y = r.top; y < r.top + r.height; ++y) {
    const size_t index = static_cast<size_t>(y - file->first_);
    std::memcpy(VIPS_REGION_ADDR(out, r.left, y), file->rows_[index].data() + offset, bytes);
    file->taken_[index] += r.width;
  }
  while (!file->taken_.empty() && file->taken_.front() >= file->width_) {
    file->rows_.pop_front();
    file->taken_.pop_front();
    ++file->first_;
  }
  file->encoded_ = std::max(file->encoded_.load(), r.top + r.height);
  file->changed_.notify_all();
  return 0;
}

int OutputFile::rows_encoded() const {
  return encoded_;
}

void OutputFile::put_row(std::vector<uint8_t> row) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Wait while far ahead, unless the encoder waits for more than is here.
  changed_.wait(lock, [&] {
    return failure_ || done_ || abandoned_ || static_cast<int>(rows_.size()) < kRowsBehind ||
           wanted_ > given_;
  });
  if (failure_) std::rethrow_exception(failure_);
  if (partial_alpha_unsaid_) {
    for (size_t i = planes_ - 1; i < row.size(); i += planes_)
      if (row[i] != 0 && row[i] != 255) {
        partial_alpha_unsaid_ = false;
        warn_(name_ + ": " + kind_.name +
              " holds only clear or opaque pixels: partial alpha (as along the cells' soft edges) "
              "is made one or the other");
        break;
      }
  }
  rows_.push_back(std::move(row));
  taken_.push_back(0);
  ++given_;
  changed_.notify_all();
}

void OutputFile::finish(const std::function<void(int rows, int total)>& progress,
                        const std::function<bool()>& give_up) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    if (give_up && give_up()) {
      abandoned_ = true;
      changed_.notify_all();
      break;
    }
    if (progress) {
      const int encoded = encoded_;
      lock.unlock();
      progress(encoded, height_);
      lock.lock();
    }
    changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
  }
  changed_.wait(lock, [this] { return done_; });
  if (failure_) std::rethrow_exception(failure_);
  if (abandoned_) fail_write(name_, "stopped");
}

void OutputFile::encode(VipsImage* image) {
  ImageRef upright;
  if (turn_upright_) {
    ImageRef whole(vips_image_copy_memory(image));
    if (!whole || vips_autorot(whole.get(), upright.out(), nullptr) != 0)
      fail_write(name_, vips_error_line());
    vips_image_remove(upright.get(), VIPS_META_ORIENTATION);
    image = upright.get();
  }
  if (kind_.hand_writer != HandWriter::none) return write_netpbm(image);
  save(image);
  if (kind_.append_metadata != nullptr && (!exif_.empty() || !iptc_.empty()))
    kind_.append_metadata(fd_, exif_, iptc_, name_, warn_);
}

void OutputFile::save(VipsImage* image) {
  DescriptorTarget descriptor{fd_, nullptr};
  CarriedBlocks blocks{exif_, comment_,
                       has_alpha(vips_image_get_bands(image), vips_image_get_interpretation(image)),
                       vips_image_get_xres(image), vips_image_get_yres(image)};
  if (*kind_.comment_field != '\0') blocks.comment.clear();  // the saver writes it
  if (kind_.stream_edit) descriptor.edit = make_stream_edit(*kind_.stream_edit, blocks);
  VipsRef<VipsTarget> target;
  VipsTargetCustom* custom = vips_target_custom_new();
  g_signal_connect(custom, "write", G_CALLBACK(descriptor_write), &descriptor);
  target.reset(VIPS_TARGET(custom));
  if (run_saver(image, target.get(), "/proc/self/fd/" + std::to_string(fd_)) != 0)
    fail_write(name_, descriptor.error != 0 ? std::strerror(descriptor.error)
                                            : cause_of_failure(fd_, vips_error_line()));
  if (descriptor.edit) {
    const std::vector<uint8_t>& rest = descriptor.edit->rest();
    write_all(fd_, rest.data(), rest.size(), name_);
  }
  if (vips_target_end(target.get()) != 0) fail_write(name_, vips_error_line());
}

// The saver to a target, to the file by its name, or to memory written out after. TIFF goes
// straight to the file by its name, since its encoder to a target builds the whole file in
// memory first; to a pipe, which cannot be seeked in as the TIFF encoder does, it is made in
// memory and then written out.
int OutputFile::run_saver(VipsImage* image, VipsTarget* target, const std::string& by_name) {
  std::string operation = kind_.operation;
  const bool to_target = operation.ends_with("_target");
  if (!to_target && !operation.ends_with("_buffer") && !seekable(fd_)) operation += "_buffer";
  VipsOperation* saver = new_saver(kind_, options_, operation);
  if (saver == nullptr) return -1;
  g_object_set(saver, "in", image, nullptr);
  if (to_target)
    g_object_set(saver, "target", target, nullptr);
  else if (!operation.ends_with("_buffer"))
    g_object_set(saver, "filename", by_name.c_str(), nullptr);
  int result = vips_object_build(VIPS_OBJECT(saver));
  if (result == 0 && operation.ends_with("_buffer")) {
    VipsBlob* blob = nullptr;
    g_object_get(saver, "buffer", &blob, nullptr);
    size_t length = 0;
    const void* data = blob != nullptr ? vips_blob_get(blob, &length) : nullptr;
    try {
      write_all(fd_, data, length, name_);
    } catch (...) {
      if (blob != nullptr) vips_area_unref(VIPS_AREA(blob));
      vips_object_unref_outputs(VIPS_OBJECT(saver));
      g_object_unref(saver);
      throw;
    }
    if (blob != nullptr) vips_area_unref(VIPS_AREA(blob));
  }
  vips_object_unref_outputs(VIPS_OBJECT(saver));
  g_object_unref(saver);
  return result;
}

// The netpbm kinds by hand (see netpbm_file.h), rows pulled from the picture in bands.
void OutputFile::write_netpbm(VipsImage* image) {
  const int bands = vips_image_get_bands(image);
  const int width = vips_image_get_width(image), height = vips_image_get_height(image);
  const bool bits = kind_.hand_writer == HandWriter::pbm;
  const std::string header =
      kind_.hand_writer == HandWriter::pam
          ? pam_header(width, height, bands, bands == planes_ ? pam_tuple_type_ : "")
          : pnm_header(width, height, bands, bits);
  write_all(fd_, header.data(), header.size(), name_);
  VipsRef<VipsRegion> region(vips_region_new(image));
  const size_t row = bits ? (static_cast<size_t>(width) + 7) / 8 : size_t(width) * bands;
  std::vector<uint8_t> band;
  for (int top = 0; top < height; top += 64) {
    const VipsRect rect{0, top, width, std::min(64, height - top)};
    if (vips_region_prepare(region.get(), &rect) != 0) fail_write(name_, vips_error_line());
    band.assign(row * rect.height, 0);
    for (int y = 0; y < rect.height; ++y) {
      const VipsPel* from = VIPS_REGION_ADDR(region.get(), 0, top + y);
      uint8_t* to = band.data() + row * y;
      if (bits)
        pack_pbm_row(from, width, to);
      else
        std::memcpy(to, from, row);
    }
    write_all(fd_, band.data(), band.size(), name_);
  }
}

}  // namespace shardallize
