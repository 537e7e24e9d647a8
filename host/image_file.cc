// Image files through OpenImageIO (and PAM by hand): 8-bit interleaved planes exactly as stored.
#include "host/image_file.h"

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
#include <iterator>
#include <memory>
#include <string_view>

#include "host/failure.h"
#include "host/pam_file.h"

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

OIIO::TypeDesc stored_format(const OIIO::ImageSpec& spec) {
  for (const OIIO::TypeDesc& f : spec.channelformats)
    if (f != spec.format) return OIIO::TypeFloat;  // mixed depths: go through float
  return spec.format;
}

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
  const OIIO::TypeDesc format = stored_format(spec);
  // Rows y0 .. y1 - 1 into the image's storage, made 8-bit.
  auto read_rows = [&](int y0, int y1, bool whole) {
    const size_t count = image.row_bytes() * static_cast<size_t>(y1 - y0);
    uint8_t* rows = image.row(y0);
    auto read = [&](OIIO::TypeDesc type, void* data) {
      return whole ? in.read_image(0, 0, 0, image.planes, type, data)
                   : in.read_scanlines(0, 0, spec.y + y0, spec.y + y1, 0, 0, image.planes, type,
                                       data);
    };
    if (format == OIIO::TypeUInt8) return read(OIIO::TypeUInt8, rows);
    if (format == OIIO::TypeUInt16) {
      std::vector<uint16_t> wide(count);
      if (!read(OIIO::TypeUInt16, wide.data())) return false;
      for (size_t i = 0; i < count; ++i) rows[i] = eight_bit_from_16(wide[i]);
      return true;
    }
    std::vector<float> wide(count);
    if (!read(OIIO::TypeFloat, wide.data())) return false;
    for (size_t i = 0; i < count; ++i) rows[i] = eight_bit_from_float(wide[i]);
    return true;
  };
  bool ok = true;
  if (spec.tile_width != 0) {
    image.pixels.resize(image.row_bytes() * static_cast<size_t>(image.height));
    ok = read_rows(0, image.height, true);
  } else {
    // A strip at a time, into storage that grows with the rows read: a small damaged file that
    // claims a huge picture fails before the memory for that picture is taken.
    const int strip = static_cast<int>(std::max<size_t>(1, (size_t{4} << 20) / image.row_bytes()));
    for (int y = 0; ok && y < image.height; y += strip) {
      const int end = std::min(image.height, y + strip);
      image.pixels.resize(image.row_bytes() * static_cast<size_t>(end));
      ok = read_rows(y, end, false);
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

void write_pam(const Image& image, const std::string& path, const std::string& name) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) fail_write(name, std::strerror(errno));
  const std::string header = pam_header(image);
  bool ok =
      std::fwrite(header.data(), 1, header.size(), file.get()) == header.size() &&
      std::fwrite(image.pixels.data(), 1, image.pixels.size(), file.get()) == image.pixels.size();
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) fail_write(name, std::strerror(errno));
}

// Some of the library's writers report success when the disk filled up under them: what the
// file holds is read back before it may replace anything.
bool reads_back(const Image& image, const std::string& path) {
  QuietStderr quiet;
  const OIIO::ImageSpec config = read_config();
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    OIIO::geterror();  // clears the library's message
    return false;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.width != image.width || spec.height != image.height) return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
  return in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeUInt8, pixels.data());
}

void check_written(const Image& image, const std::string& path, const std::string& name) {
  if (reads_back(image, path)) return;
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
      probe.seekg(0);
      std::vector<char> bytes((std::istreambuf_iterator<char>(probe)), {});
      if (probe.bad()) fail_read(path, std::strerror(errno));
      return decode_pam(bytes.data(), bytes.size(), path);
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

void write_image(const Image& image, const std::string& format_name, const std::string& path) {
  if (has_pam_extension(format_name)) return write_pam(image, path, format_name);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(format_name);
  if (!out) fail_write(format_name, "no image format is known for this file name");
  if (!out->open(path, output_spec(image))) fail_write(format_name, first_line(out->geterror()));
  bool ok = out->write_image(OIIO::TypeUInt8, image.pixels.data());
  ok = out->close() && ok;
  if (!ok) fail_write(format_name, first_line(out->geterror()));
  check_written(image, path, format_name);
}

}  // namespace shardallize
