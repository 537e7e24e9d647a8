// Image files through OpenImageIO (and PAM by hand): 8-bit interleaved planes exactly as stored.
#include "host/cli/image_file.h"

#include <OpenImageIO/filesystem.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "host/cli/checked_file.h"
#include "host/driver/failure.h"
#include "host/cli/pam_file.h"

namespace shardallize {

namespace {

[[noreturn]] void fail_read(const std::string& name, std::string cause) {
  throw Failure(ExitCode::file, name + ": cannot read image: " + cause);
}

[[noreturn]] void fail_write(const std::string& name, std::string cause) {
  throw Failure(ExitCode::file, name + ": cannot write image: " + cause);
}

// The library's messages end with the file name in brackets and may run to several lines.
std::string first_line(std::string message) {
  if (size_t eol = message.find('\n'); eol != std::string::npos) message.resize(eol);
  if (size_t tail = message.rfind(" (\""); tail != std::string::npos && message.ends_with("\")"))
    message.resize(tail);
  return message.empty() ? "unknown error" : message;
}

// Some of the library's decoders print their own complaints on standard error; the host says
// what went wrong in one line of its own instead.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Stored values untouched: no association of alpha, no conversion of CMYK or YCbCr to RGB.
OIIO::ImageSpec read_config() {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  config.attribute("oiio:RawColor", 1);
  return config;
}

constexpr size_t kReadBandBytes = size_t{4} << 20;  // decoded before the picture is reserved
constexpr size_t kWriteBandBytes = size_t{8} << 20;

OIIO::TypeDesc stored_format(const OIIO::ImageSpec& spec) {
  for (const OIIO::TypeDesc& f : spec.channelformats)
    if (f != spec.format) return OIIO::TypeFloat;  // mixed depths: go through float
  if (spec.format == OIIO::TypeUInt8 || spec.format == OIIO::TypeUInt16) return spec.format;
  return OIIO::TypeFloat;
}

// Bands of some 4 MiB of rows (whole rows of tiles for tiled files), read one after the other
// and made 8-bit; the wider values go through buffers of one band, kept from band to band.
class BandReader {
 public:
  explicit BandReader(OIIO::ImageInput& in)
      : in_(in), spec_(in.spec()), format_(stored_format(spec_)) {
    const size_t row_bytes = static_cast<size_t>(spec_.width) * spec_.nchannels;
    rows_ = static_cast<int>(std::max<size_t>(1, kReadBandBytes / row_bytes));
    if (spec_.tile_width != 0) {
      const int tile = std::max(1, spec_.tile_height);
      rows_ = std::max(tile, rows_ / tile * tile);
    }
  }

  int rows() const { return rows_; }

  // Rows y0 .. y1 - 1 of the picture into `out`, rows of width x channels bytes.
  bool read(int y0, int y1, uint8_t* out) {
    const size_t count = static_cast<size_t>(spec_.width) * spec_.nchannels * (y1 - y0);
    if (format_ == OIIO::TypeUInt8) return read_as(OIIO::TypeUInt8, y0, y1, out);
    if (format_ == OIIO::TypeUInt16) {
      wide_.resize(count);
      if (!read_as(OIIO::TypeUInt16, y0, y1, wide_.data())) return false;
      for (size_t i = 0; i < count; ++i) out[i] = eight_bit_from_16(wide_[i]);
      return true;
    }
    floats_.resize(count);
    if (!read_as(OIIO::TypeFloat, y0, y1, floats_.data())) return false;
    for (size_t i = 0; i < count; ++i) out[i] = eight_bit_from_float(floats_[i]);
    return true;
  }

 private:
  bool read_as(OIIO::TypeDesc type, int y0, int y1, void* data) {
    const int ch = spec_.nchannels;
    if (spec_.tile_width == 0)
      return in_.read_scanlines(0, 0, spec_.y + y0, spec_.y + y1, 0, 0, ch, type, data);
    return in_.read_tiles(0, 0, spec_.x, spec_.x + spec_.width, spec_.y + y0, spec_.y + y1, spec_.z,
                          spec_.z + std::max(1, spec_.depth), 0, ch, type, data);
  }

  OIIO::ImageInput& in_;
  const OIIO::ImageSpec& spec_;
  OIIO::TypeDesc format_;
  int rows_ = 1;
  std::vector<uint16_t> wide_;
  std::vector<float> floats_;
};

Image decode_opened(OIIO::ImageInput& in, const std::string& name) {
  QuietStderr quiet;
  const OIIO::ImageSpec& spec = in.spec();
  if (spec.deep) fail_read(name, "deep images are not supported");
  if (spec.depth > 1) fail_read(name, "volume images are not supported");
  check_image_shape(spec.width, spec.height, spec.nchannels, name);

  Image image;
  image.width = spec.width;
  image.height = spec.height;
  image.planes = spec.nchannels;
  image.metadata = spec;
  // The storage grows with the rows decoded, so that a small damaged file claiming a huge
  // picture fails before that picture's memory is used. Once a first band decoded, the whole
  // picture is reserved: address space only, whose pages are taken as rows arrive, and the
  // rows are never moved again.
  BandReader band(in);
  bool ok = true;
  for (int y = 0; ok && y < image.height; y += band.rows()) {
    const int end = std::min(image.height, y + band.rows());
    if (y == band.rows()) {
      try {
        image.pixels.reserve(image.row_bytes() * static_cast<size_t>(image.height));
      } catch (const std::bad_alloc&) {
        fail_read(name, "not enough memory for a picture of " + std::to_string(image.width) +
                            " x " + std::to_string(image.height) + " pixels");
      }
    }
    image.pixels.resize(image.row_bytes() * static_cast<size_t>(end));
    try {
      ok = band.read(y, end, image.row(y));
    } catch (const std::bad_alloc&) {  // a damaged header can make the decoder ask for gigabytes
      fail_read(name, "not enough memory to decode it");
    }
  }
  if (!ok) fail_read(name, first_line(in.geterror()));
  // A decoder that met the end of a cut file may still hand over its rows, filled with grey;
  // what it says about that is the only sign that the picture is damaged.
  if (const std::string damage = in.geterror(); !damage.empty())
    fail_read(name, first_line(damage));
  return image;
}

// Attributes that describe the old file's encoding rather than the picture.
bool describes_encoding(std::string_view attribute) {
  if (attribute.starts_with("oiio:"))
    return attribute != "oiio:ColorSpace" && attribute != "oiio:Gamma";
  static constexpr std::array<std::string_view, 7> encoding = {
      "compression",       "planarconfig",     "tiff:Compression",    "tiff:PlanarConfiguration",
      "tiff:RowsPerStrip", "jpeg:subsampling", "png:compressionLevel"};
  for (std::string_view e : encoding)
    if (OIIO::Strutil::iequals(attribute, e)) return true;
  return false;
}

OIIO::ImageSpec output_spec(const Image& image) {
  OIIO::ImageSpec spec(image.width, image.height, image.planes, OIIO::TypeUInt8);
  if (image.metadata.nchannels == image.planes) {
    spec.channelnames = image.metadata.channelnames;
    spec.alpha_channel = image.metadata.alpha_channel;
  }
  for (const OIIO::ParamValue& p : image.metadata.extra_attribs)
    if (!describes_encoding(p.name().string())) spec.extra_attribs.push_back(p);
  spec.attribute("oiio:UnassociatedAlpha", 1);  // the values go out as they are, never divided
  return spec;
}

// Bands of rows keep small what the writers copy of one call. The TIFF writer compresses the
// strips of a call in parallel when the call holds whole strips (of 32 rows), so the bands are
// whole multiples of 64 rows and hold many strips. Behind a gate they are short, so that little
// is left to write when the last rows are done.
int band_rows(const Image& image, const RowGate& gate) {
  const int rows =
      std::max<int>(1, static_cast<int>(kWriteBandBytes / image.row_bytes()) / 64) * 64;
  return gate ? std::min(rows, 128) : rows;
}

void write_pam(const Image& image, const std::string& path, const std::string& name,
               const RowGate& gate) {
  CheckedFile file(path);
  const std::string header = pam_header(image);
  file.write(header.data(), header.size());
  const int rows = band_rows(image, gate);
  for (int y = 0; y < image.height; y += rows) {
    const int end = std::min(image.height, y + rows);
    if (gate && !gate(end)) fail_write(name, "the writing was stopped");
    file.write(image.row(y), image.row_bytes() * static_cast<size_t>(end - y));
  }
  if (!file.finish()) fail_write(name, std::strerror(file.error()));
}

bool write_bands(OIIO::ImageOutput& out, const Image& image, const RowGate& gate) {
  const int rows = band_rows(image, gate);
  for (int y = 0; y < image.height; y += rows) {
    const int end = std::min(image.height, y + rows);
    if (gate && !gate(end)) {
      QuietStderr quiet;  // what the library says of a file left half-written is no news here
      out.close();
      return false;
    }
    if (!out.write_scanlines(y, end, 0, OIIO::TypeUInt8, image.row(y))) return false;
  }
  return true;
}

// For the few writers that cannot write through our file: what the file holds is decoded again,
// a band at a time, before it may replace anything, since a full disk may have cut it silently.
bool reads_back(const Image& image, const std::string& path) {
  QuietStderr quiet;
  const OIIO::ImageSpec config = read_config();
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    OIIO::geterror();  // clears the library's message
    return false;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.width != image.width || spec.height != image.height || spec.deep) return false;
  BandReader band(*in);
  std::vector<uint8_t> rows;
  for (int y = 0; y < spec.height; y += band.rows()) {
    const int end = std::min(spec.height, y + band.rows());
    rows.resize(static_cast<size_t>(spec.width) * spec.nchannels * (end - y));
    if (!band.read(y, end, rows.data())) return false;
  }
  return in->geterror().empty();
}

// Writes that failed for want of space leave holes when a later write lands further on (the
// SGI writer's table at the end): such a file may still decode, to the wrong pixels.
bool has_holes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  bool holes = ::fstat(fd, &st) != 0;
  if (!holes && st.st_size > 0) {
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);  // -1: the file system cannot tell
    holes = hole >= 0 && hole < st.st_size;
  }
  ::close(fd);
  return holes;
}

void check_written(const Image& image, const std::string& path, const std::string& name) {
  if (!has_holes(path) && reads_back(image, path)) return;
  std::string cause = "the written file cannot be read back";
  struct statvfs fs {};
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_bavail == 0)
    cause = std::strerror(ENOSPC);
  fail_write(name, cause);
}

}  // namespace

void check_image_shape(long width, long height, long planes, const std::string& name) {
  if (width < 1 || height < 1) fail_read(name, "the image is empty");
  if (width > kMaxImageSide || height > kMaxImageSide)
    fail_read(name, "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; at most " + std::to_string(kMaxImageSide) +
                        " pixels wide and tall are supported");
  if (planes < 1 || planes > kMaxPlanes)
    fail_read(name, "the image has " + std::to_string(planes) + " channels; at most " +
                        std::to_string(kMaxPlanes) + " are supported");
}

uint8_t eight_bit_from_16(uint16_t v) {
  return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);  // v / 257 never lies on a half
}

uint8_t eight_bit_from_float(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f));
}

Image read_image(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))  // a FIFO would block for ever
    fail_read(path, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
  std::array<char, 3> magic{};
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) fail_read(path, std::strerror(errno));
    probe.read(magic.data(), magic.size());
    if (looks_like_pam(magic.data(), static_cast<size_t>(probe.gcount()))) {
      probe.seekg(0, std::ios::end);
      std::vector<char> bytes(static_cast<size_t>(std::max<std::streamoff>(0, probe.tellg())));
      probe.seekg(0);
      probe.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (probe.bad()) fail_read(path, std::strerror(errno));
      return decode_pam(bytes.data(), static_cast<size_t>(probe.gcount()), path);
    }
  }
  const OIIO::ImageSpec config = read_config();
  std::unique_ptr<OIIO::ImageInput> in;
  {
    QuietStderr quiet;
    in = OIIO::ImageInput::open(path, &config);
  }
  if (!in) fail_read(path, first_line(OIIO::geterror()));
  return decode_opened(*in, path);
}

Image decode_image(const void* bytes, size_t size, const std::string& name) {
  if (looks_like_pam(bytes, size)) return decode_pam(bytes, size, name);
  OIIO::Filesystem::IOMemReader proxy(bytes, size);
  const OIIO::ImageSpec config = read_config();
  // The format comes from the name's extension; its reader must take data from memory.
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(name, false, &config, &proxy);
  if (!in) fail_read(name, first_line(OIIO::geterror()));
  if (!in->supports("ioproxy")) fail_read(name, "this format cannot be read from memory");
  OIIO::ImageSpec spec;
  QuietStderr quiet;
  if (!in->set_ioproxy(&proxy) || !in->open(name, spec, config))
    fail_read(name, first_line(in->geterror()));
  return decode_opened(*in, name);
}

void write_image(const Image& image, const std::string& format_name, const std::string& path,
                 const RowGate& gate) {
  if (has_pam_extension(format_name)) return write_pam(image, path, format_name, gate);
  std::optional<CheckedFile> file;  // outlives the writer, which may still touch it when it goes
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(format_name);
  if (!out) fail_write(format_name, "no image format is known for this file name");
  if (!out->supports("ioproxy")) {
    if (!out->open(path, output_spec(image))) fail_write(format_name, first_line(out->geterror()));
    bool ok = write_bands(*out, image, gate);
    ok = out->close() && ok;
    if (!ok) fail_write(format_name, first_line(out->geterror()));
    return check_written(image, path, format_name);
  }
  // The encoded bytes go straight to the file, every write checked: the writer's own word on
  // success is not enough, and no second copy of the picture is needed to check it.
  file.emplace(path);
  if (file->failed()) fail_write(format_name, std::strerror(file->error()));
  bool ok = out->set_ioproxy(&*file) && out->open(path, output_spec(image)) &&
            write_bands(*out, image, gate);
  ok = out->close() && ok;
  if (file->failed()) fail_write(format_name, std::strerror(file->error()));
  if (!ok) fail_write(format_name, first_line(out->geterror()));
  if (!file->finish()) fail_write(format_name, std::strerror(file->error()));
}

}  // namespace shardallize
