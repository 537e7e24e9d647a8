// Netpbm: PAM's header of keyword lines, then the raw samples, big-endian; PBM, PGM and PPM.
#include "host/files/netpbm_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string_view>

#include "host/driver/failure.h"
#include "host/files/image_shape.h"

namespace shardallize {

namespace {

// Decodes a PAM held in memory into 8-bit samples, and builds the text headers and packed rows for
// writing netpbm files. decode_pam reads keyword lines up to ENDHDR, checks the shape, then scales
// the raster that follows. The writing helpers keep no state and do no output: the caller writes
// the header first, then the rows.
[[noreturn]] void fail(const std::string& name, const std::string& cause) {
  throw Failure(ExitCode::file, name + ": cannot read image: " + cause);
}

std::string_view tuple_type_for(int planes) {
  switch (planes) {
    case 1:
      return "GRAYSCALE";
    case 2:
      return "GRAYSCALE_ALPHA";
    case 3:
      return "RGB";
    case 4:
      return "RGB_ALPHA";
    default:
      return "";
  }
}

}  // namespace

bool looks_like_pam(const void* bytes, size_t size) {
  auto* b = static_cast<const unsigned char*>(bytes);
  return size >= 3 && b[0] == 'P' && b[1] == '7' && std::isspace(b[2]);
}

bool has_pam_extension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".pam";
}

PamPicture decode_pam(const void* bytes, size_t size, const std::string& name) {
  auto* data = static_cast<const char*>(bytes);
  if (!looks_like_pam(bytes, size)) fail(name, "not a PAM file");
  size_t pos = 3;
  long width = -1, height = -1, depth = -1, maxval = -1;
  std::string tuple_type;
  bool ended = false;
  while (!ended && pos < size) {
    size_t eol = std::string_view(data, size).find('\n', pos);
    if (eol == std::string_view::npos) fail(name, "PAM header has no ENDHDR");
    std::istringstream line(std::string(data + pos, eol - pos));
    pos = eol + 1;
    std::string key;
    // Blank lines and comments are skipped.
    if (!(line >> key) || key[0] == '#') continue;
    if (key == "ENDHDR") {
      ended = true;
    } else if (key == "TUPLTYPE") {
      // Words are joined by single spaces, and a repeated TUPLTYPE line adds to the earlier ones.
      std::string word;
      while (line >> word) tuple_type += (tuple_type.empty() ? "" : " ") + word;
    } else {
      long value = -1;
      // The number is read before the keyword is judged, so an unknown keyword without one is
      // reported as a bad value.
      if (!(line >> value) || value < 0) fail(name, "bad PAM header value for " + key);
      if (key == "WIDTH")
        width = value;
      else if (key == "HEIGHT")
        height = value;
      else if (key == "DEPTH")
        depth = value;
      else if (key == "MAXVAL")
        maxval = value;
      else
        fail(name, "unknown PAM header keyword " + key);
    }
  }
  if (!ended) fail(name, "PAM header has no ENDHDR");
  if (width < 1 || height < 1 || depth < 1 || maxval < 1 || maxval > 65535)
    fail(name, "PAM header lacks WIDTH, HEIGHT, DEPTH or a MAXVAL of 1 to 65535");
  // Comes before the narrowing to int and the allocation, so a huge size in the header costs
  // nothing.
  check_image_shape(width, height, depth, name);

  PamPicture pam;
  pam.tuple_type = tuple_type;
  Image& image = pam.image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.planes = static_cast<int>(depth);
  const size_t samples = image.row_bytes() * static_cast<size_t>(height);
  const size_t sample_bytes = maxval > 255 ? 2 : 1;
  // pos is at most size, one past the last newline found, so the subtraction cannot wrap. Bytes
  // beyond the raster are ignored.
  if (size - pos < samples * sample_bytes) fail(name, "PAM file is truncated");
  image.pixels.resize(samples);
  const auto* raster = reinterpret_cast<const unsigned char*>(data + pos);
  if (maxval == 255) {
    std::memcpy(image.pixels.data(), raster, samples);
  } else {
    const unsigned long m = static_cast<unsigned long>(maxval);
    for (size_t i = 0; i < samples; ++i) {
      // Two-byte samples have the high byte first: 0x01 0x02 is 258.
      unsigned long v = sample_bytes == 2 ? (raster[2 * i] << 8u) | raster[2 * i + 1] : raster[i];
      if (v > m) fail(name, "PAM sample above MAXVAL");
      // Adding half the divisor rounds to nearest: at MAXVAL 2, a sample of 1 is (510 + 2) / 4 =
      // 128, where the exact value is 127.5.
      image.pixels[i] = static_cast<uint8_t>((2 * v * 255 + m) / (2 * m));  // halves up
    }
  }
  return pam;
}

std::string pam_header(int width, int height, int planes, const std::string& stored_type) {
  std::string tuple_type = stored_type.empty() ? std::string(tuple_type_for(planes)) : stored_type;
  std::ostringstream header;
  header << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH " << planes
         << "\nMAXVAL 255\n";
  // Above four planes there is no standard name to fall back on, so without a stored type the line
  // is left out.
  if (!tuple_type.empty()) header << "TUPLTYPE " << tuple_type << "\n";
  header << "ENDHDR\n";
  return header.str();
}

std::string pnm_header(int width, int height, int planes, bool bits) {
  // PBM has no MAXVAL, so its header ends after the sizes.
  return std::string(bits          ? "P4"
                     : planes == 1 ? "P5"
                                   : "P6") +
         "\n" + std::to_string(width) + " " + std::to_string(height) + (bits ? "\n" : "\n255\n");
}

void pack_pbm_row(const uint8_t* grey, int width, uint8_t* out) {
  // Cleared first, since the loop only sets bits. A width of 10 takes two bytes: x = 9 sets 0x40
  // in the second, and its six low bits stay 0 as padding.
  std::memset(out, 0, (static_cast<size_t>(width) + 7) / 8);
  for (int x = 0; x < width; ++x)
    if (grey[x] < 128) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

}  // namespace shardallize
