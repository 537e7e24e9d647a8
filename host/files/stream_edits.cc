// The edits by the structure of each kind: JPEG segments, PNG chunks, WebP's RIFF chunks and
// GIF's blocks.
#include "host/files/stream_edits.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace shardallize {

namespace {

constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

uint32_t big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t little32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void put_big32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_little32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<uint8_t>(v >> shift));
}

void append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  out.insert(out.end(), data, data + size);
}

// ---- JPEG: SOI, then segments FF xx with a big-endian length; the metadata is in APPn ------

class JpegEdit : public StreamEdit {
 public:
  explicit JpegEdit(CarriedBlocks blocks) : blocks_(std::move(blocks)) {}

 protected:
  // The head ends at the first segment that is not APP0 .. APP15.
  size_t head_end(const std::vector<uint8_t>& held) const override {
    size_t at = 2;
    while (at + 4 <= held.size()) {
      if (held[at] != 0xFF || held[at + 1] < 0xE0 || held[at + 1] > 0xEF) return at;
      at += 2 + ((size_t{held[at + 2]} << 8) | held[at + 3]);
    }
    return 0;
  }

  std::vector<uint8_t> edit(const std::vector<uint8_t>& head) const override {
    std::vector<uint8_t> out(head.begin(), head.begin() + 2);  // SOI
    // Without libvips's Exif block the resolution is said by the JFIF header: made to say it.
    auto dpi = [](double per_mm) {
      const long d = std::lround(per_mm * 25.4);
      return static_cast<uint16_t>(std::clamp(d, 1L, 65535L));
    };
    const uint16_t x = dpi(blocks_.xres), y = dpi(blocks_.yres);
    const std::vector<uint8_t> density = {
        1, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x & 0xFF),
        static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y & 0xFF)};
    const bool jfif = head.size() > 18 && head[2] == 0xFF && head[3] == 0xE0 &&
                      std::memcmp(&head[6], "JFIF", 5) == 0;
    if (!jfif) {
      out.insert(out.end(), {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1});
      append(out, density.data(), density.size());
      out.insert(out.end(), {0, 0});
    }
    bool placed = blocks_.exif.empty();
    for (size_t at = 2; at + 4 <= head.size();) {
      const size_t length = 2 + ((size_t{head[at + 2]} << 8) | head[at + 3]);
      const bool exif = head[at + 1] == 0xE1 && length >= 10 &&
                        std::memcmp(&head[at + 4], kExifPrefix, sizeof kExifPrefix) == 0;
      if (!exif) append(out, &head[at], length);
      if (jfif && at == 2) std::copy(density.begin(), density.end(), out.end() - length + 11);
      if ((exif || head[at + 1] == 0xE0) && !placed) placed = put_exif(out);  // after JFIF
      at += length;
    }
    if (!placed) put_exif(out);
    if (!blocks_.comment.empty()) {
      const size_t text = std::min<size_t>(blocks_.comment.size(), 65533);
      out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>((text + 2) >> 8),
                             static_cast<uint8_t>((text + 2) & 0xFF)});
      append(out, reinterpret_cast<const uint8_t*>(blocks_.comment.data()), text);
    }
    return out;
  }

 private:
  bool put_exif(std::vector<uint8_t>& out) const {
    const size_t length = 2 + sizeof kExifPrefix + blocks_.exif.size();
    if (length > 0xFFFF) return true;  // a block one segment cannot hold is left out
    out.insert(out.end(), {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length & 0xFF)});
    append(out, kExifPrefix, sizeof kExifPrefix);
    append(out, blocks_.exif.data(), blocks_.exif.size());
    return true;
  }

  CarriedBlocks blocks_;
};

// ---- PNG: signature, then chunks (length, type, data, CRC); metadata before the first IDAT --

class PngEdit : public StreamEdit {
 public:
  explicit PngEdit(CarriedBlocks blocks) : blocks_(std::move(blocks)) {}

 protected:
  size_t head_end(const std::vector<uint8_t>& held) const override {
    size_t at = 8;
    while (at + 8 <= held.size()) {
      if (std::memcmp(&held[at + 4], "IDAT", 4) == 0) return at;
      at += 12 + big32(&held[at]);
    }
    return 0;
  }

  std::vector<uint8_t> edit(const std::vector<uint8_t>& head) const override {
    std::vector<uint8_t> out(head.begin(), head.begin() + 8);
    for (size_t at = 8; at + 8 <= head.size();) {
      const size_t length = 12 + big32(&head[at]);
      if (std::memcmp(&head[at + 4], "eXIf", 4) != 0) append(out, &head[at], length);
      at += length;
    }
    if (!blocks_.exif.empty()) {  // eXIf goes before the image data
      put_big32(out, static_cast<uint32_t>(blocks_.exif.size()));
      const size_t type = out.size();
      append(out, reinterpret_cast<const uint8_t*>("eXIf"), 4);
      append(out, blocks_.exif.data(), blocks_.exif.size());
      put_big32(out, static_cast<uint32_t>(crc32(0, &out[type], 4 + blocks_.exif.size())));
    }
    return out;
  }

  // Chunk by chunk, leaving out every eXIf: the encoder writes a second one after the image
  // data.
  void pass_tail(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    while (size > 0) {
      if (left_ == 0) {  // at a chunk's start: its length and type first
        const size_t take = std::min(size, 8 - header_.size());
        header_.insert(header_.end(), data, data + take);
        data += take, size -= take;
        if (header_.size() < 8) return;
        left_ = 4 + static_cast<size_t>(big32(header_.data()));  // data and CRC
        skipping_ = std::memcmp(&header_[4], "eXIf", 4) == 0;
        if (!skipping_) append(out, header_.data(), 8);
        header_.clear();
        continue;
      }
      const size_t take = std::min(size, left_);
      if (!skipping_) append(out, data, take);
      data += take, size -= take, left_ -= take;
    }
  }

  CarriedBlocks blocks_;
  std::vector<uint8_t> header_;
  size_t left_ = 0;
  bool skipping_ = false;
};

// ---- WebP: RIFF, size, WEBP, then chunks (FourCC, little-endian size, data, even padding) ----

class WebpEdit : public StreamEdit {
 public:
  explicit WebpEdit(CarriedBlocks blocks) : blocks_(std::move(blocks)) {}

 protected:
  size_t head_end(const std::vector<uint8_t>&) const override { return 0; }  // all of it

  std::vector<uint8_t> edit(const std::vector<uint8_t>& file) const override {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return file;
    std::vector<uint8_t> chunks;
    size_t flags = 0;  // where VP8X's flags are in `chunks`
    bool exif_written = false;
    for (size_t at = 12; at + 8 <= file.size();) {
      const size_t size = little32(&file[at + 4]);
      const size_t whole = 8 + size + (size & 1);
      if (at + whole > file.size()) return file;  // not a file we understand: as it is
      if (std::memcmp(&file[at], "EXIF", 4) == 0) {
        if (!blocks_.exif.empty()) put_exif(chunks);
        exif_written = !blocks_.exif.empty();
      } else {
        if (std::memcmp(&file[at], "VP8X", 4) == 0) flags = chunks.size() + 8;
        append(chunks, &file[at], whole);
      }
      at += whole;
    }
    if (!blocks_.exif.empty() && !exif_written) {
      if (flags == 0) return file;  // no extended header to announce it in: as libvips wrote it
      put_exif(chunks);
    }
    if (flags != 0) {
      chunks[flags] &= static_cast<uint8_t>(~0x08);  // the Exif flag
      if (!blocks_.exif.empty()) chunks[flags] |= 0x08;
    }
    std::vector<uint8_t> out(file.begin(), file.begin() + 4);
    put_little32(out, static_cast<uint32_t>(4 + chunks.size()));
    append(out, reinterpret_cast<const uint8_t*>("WEBP"), 4);
    append(out, chunks.data(), chunks.size());
    return out;
  }

 private:
  void put_exif(std::vector<uint8_t>& out) const {
    append(out, reinterpret_cast<const uint8_t*>("EXIF"), 4);
    put_little32(out, static_cast<uint32_t>(blocks_.exif.size()));
    append(out, blocks_.exif.data(), blocks_.exif.size());
    if (blocks_.exif.size() & 1) out.push_back(0);
  }

  CarriedBlocks blocks_;
};

// ---- GIF: header, screen descriptor and colour table, then extension and image blocks ------

class GifEdit : public StreamEdit {
 public:
  explicit GifEdit(CarriedBlocks blocks) : blocks_(std::move(blocks)) {}

 protected:
  size_t head_end(const std::vector<uint8_t>&) const override { return 0; }

  std::vector<uint8_t> edit(const std::vector<uint8_t>& file) const override {
    if (file.size() < 13 || std::memcmp(file.data(), "GIF8", 4) != 0) return file;
    const uint8_t packed = file[10];
    const size_t table = packed & 0x80 ? 3 * (size_t{2} << (packed & 7)) : 0;
    const size_t start = 13 + table;
    if (start > file.size()) return file;
    std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<long>(start));
    if (!blocks_.comment.empty()) {
      out.insert(out.end(), {0x21, 0xFE});
      for (size_t at = 0; at < blocks_.comment.size(); at += 255) {
        const size_t n = std::min<size_t>(255, blocks_.comment.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        append(out, reinterpret_cast<const uint8_t*>(blocks_.comment.data()) + at, n);
      }
      out.push_back(0);
    }
    const size_t rest = out.size();
    append(out, file.data() + start, file.size() - start);
    // The encoder marks a colour of the first frame transparent even when the picture has no
    // alpha; no pixel of that frame uses it then, so the mark goes.
    if (!blocks_.alpha)
      for (size_t at = rest; at + 8 <= out.size() && out[at] == 0x21;) {
        if (out[at + 1] == 0xF9 && out[at + 2] == 4) {
          out[at + 3] &= static_cast<uint8_t>(~0x01);
          break;
        }
        size_t block = at + 2;  // the sub-blocks of another extension
        while (block < out.size() && out[block] != 0) block += 1 + out[block];
        at = block + 1;
      }
    return out;
  }

 private:
  CarriedBlocks blocks_;
};

}  // namespace

const std::vector<uint8_t>& StreamEdit::pass(const uint8_t* data, size_t size) {
  out_.clear();
  if (edited_) {
    pass_tail(data, size, out_);
    return out_;
  }
  held_.insert(held_.end(), data, data + size);
  if (const size_t end = head_end(held_); end != 0) {
    std::vector<uint8_t> head(held_.begin(), held_.begin() + static_cast<long>(end));
    out_ = edit(head);
    pass_tail(held_.data() + end, held_.size() - end, out_);
    held_.clear();
    edited_ = true;
  }
  return out_;
}

const std::vector<uint8_t>& StreamEdit::rest() {
  out_.clear();
  if (!edited_ && !held_.empty()) out_ = edit(held_);
  held_.clear();
  edited_ = true;
  return out_;
}

std::unique_ptr<StreamEdit> make_stream_edit(EditedKind kind, CarriedBlocks blocks) {
  switch (kind) {
    case EditedKind::jpeg:
      return std::make_unique<JpegEdit>(std::move(blocks));
    case EditedKind::png:
      return std::make_unique<PngEdit>(std::move(blocks));
    case EditedKind::webp:
      return std::make_unique<WebpEdit>(std::move(blocks));
    case EditedKind::gif:
      return std::make_unique<GifEdit>(std::move(blocks));
  }
  return nullptr;
}

std::vector<uint8_t> exif_without_prefix(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size >= sizeof kExifPrefix && std::memcmp(bytes, kExifPrefix, sizeof kExifPrefix) == 0)
    bytes += sizeof kExifPrefix, size -= sizeof kExifPrefix;
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace shardallize
