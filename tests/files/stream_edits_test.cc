// The edits of an encoded stream: whatever the pieces the encoder writes in, the same bytes come
// out, with the input's Exif in place of the encoder's and nothing else touched.
#include "host/files/stream_edits.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace shardallize {
namespace {

using Bytes = std::vector<uint8_t>;

// The literal's bytes, NULs inside it too.
template <size_t N>
Bytes bytes(const char (&text)[N]) {
  // N counts the NUL that ends the literal, hence the minus one: "II*\0ours" gives 8 bytes. Going
  // through std::string would stop at the inner NUL and give 3.
  return Bytes(text, text + N - 1);
}

Bytes bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes jpeg_segment(uint8_t marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the marker: a payload of 70 bytes is stored
  // as 72.
  const size_t length = payload.size() + 2;
  return Bytes{0xFF, marker, uint8_t(length >> 8), uint8_t(length & 0xFF)} + payload;
}

Bytes png_chunk(const std::string& type, const Bytes& data) {
  Bytes out{uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8),
            uint8_t(data.size())};
  out = out + bytes(type) + data;
  // The CRC covers the type and the data but not the length field, so it starts at offset 4.
  const uint32_t crc = crc32(0, out.data() + 4, 4 + data.size());
  return out + Bytes{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
}

// The stream through the edit in pieces of `piece` bytes.
Bytes through(EditedKind kind, const CarriedBlocks& blocks, const Bytes& stream, size_t piece) {
  auto edit = make_stream_edit(kind, blocks);
  Bytes out;
  for (size_t at = 0; at < stream.size(); at += piece) {
    // The output of each call is copied before the next one, so nothing here depends on how long
    // the returned bytes stay valid.
    const Bytes& part = edit->pass(stream.data() + at, std::min(piece, stream.size() - at));
    out = out + part;
  }
  // rest() hands over what the edit still held back when the input ended. Without it the tail
  // could be missing.
  return out + edit->rest();
}

// The carried block is bare TIFF data. Only JPEG puts "Exif\0\0" in front of it; PNG and WebP
// store it as it is.
const Bytes kOurs = bytes("II*\0ours");
const Bytes kTheirs = bytes("Exif\0\0") + bytes("II*\0theirs");

TEST(StreamEdits, JpegGetsTheInputsExifInPlaceOfTheEncodersInPiecesOfAnySize) {
  const Bytes jfif = jpeg_segment(0xE0, bytes("JFIF\0") + Bytes{1, 1, 0, 0, 1, 0, 1, 0, 0});
  // XMP uses the same marker, 0xE1, as Exif, so the marker alone does not tell which segment to
  // drop.
  const Bytes xmp = jpeg_segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/\0<x/>"));
  // After 0xFFDA, the bytes 1, 2 would read as a length of 258 though only five bytes are left.
  // From here on the expected output is a plain copy.
  const Bytes image = jpeg_segment(0xDB, Bytes(70, 7)) + Bytes{0xFF, 0xDA, 1, 2, 3, 0xFF, 0xD9};
  const Bytes stream = Bytes{0xFF, 0xD8} + jfif + jpeg_segment(0xE1, kTheirs) + xmp + image;
  // The densities are in pixels per millimetre: 300 / 25.4 is 300 per inch.
  CarriedBlocks blocks{kOurs, "a note", false, 300 / 25.4, 150 / 25.4};
  Bytes want_jfif = jfif;
  // The payload starts at offset 4 and the units byte is its eighth, hence 11. 300 is stored high
  // byte first as 1, 44.
  want_jfif[11] = 1, want_jfif[12] = 300 >> 8, want_jfif[13] = 300 & 0xFF;  // units, x
  want_jfif[14] = 0, want_jfif[15] = 150;                                   // y
  const Bytes expected = Bytes{0xFF, 0xD8} + want_jfif +
                         jpeg_segment(0xE1, bytes("Exif\0\0") + kOurs) + xmp +
                         jpeg_segment(0xFE, bytes("a note")) + image;
  // Pieces of 1 and 3 bytes split markers and length fields, 64 splits the 74-byte table segment,
  // and 4096 passes everything in one call.
  for (size_t piece : {1, 3, 64, 4096}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(through(EditedKind::jpeg, blocks, stream, piece), expected);
  }
  // An input without Exif: the encoder's goes, nothing takes its place.
  blocks.exif.clear();
  // The densities stay set, so the JFIF segment is still rewritten although there is no Exif or
  // comment to insert.
  blocks.comment.clear();
  const Bytes bare = Bytes{0xFF, 0xD8} + want_jfif + xmp + image;
  EXPECT_EQ(through(EditedKind::jpeg, blocks, stream, 5), bare);
}

TEST(StreamEdits, PngLosesEveryEncoderExifAndGetsTheInputsBeforeTheImageData) {
  const Bytes signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes ihdr = png_chunk("IHDR", Bytes(13, 1)), idat = png_chunk("IDAT", Bytes(300, 9));
  // One encoder eXIf stands before the image data and one after it. Both must go, and the carried
  // one appears once, ahead of the first IDAT.
  const Bytes stream = signature + ihdr + png_chunk("eXIf", bytes("II*\0a")) + idat + idat +
                       png_chunk("eXIf", bytes("II*\0bb")) + png_chunk("IEND", {});
  const CarriedBlocks blocks{kOurs, "", false, 0, 0};
  const Bytes expected =
      signature + ihdr + png_chunk("eXIf", kOurs) + idat + idat + png_chunk("IEND", {});
  for (size_t piece : {1, 7, 100, 4096}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(through(EditedKind::png, blocks, stream, piece), expected);
  }
}

TEST(StreamEdits, WebpExifReplacedWithItsFlagAndTheRiffSizeKeptTrue) {
  auto chunk = [](const std::string& fourcc, const Bytes& data) {
    Bytes out = bytes(fourcc) + Bytes{uint8_t(data.size()), uint8_t(data.size() >> 8), 0, 0} + data;
    // Odd data gets a padding byte that the size field leaves out: the 21 bytes of VP8 take 22 but
    // are still stored as 21.
    if (data.size() & 1) out.push_back(0);
    return out;
  };
  auto riff = [](const Bytes& chunks) {
    // The RIFF size leaves out its own first 8 bytes but counts "WEBP".
    const size_t size = 4 + chunks.size();
    return bytes("RIFF") + Bytes{uint8_t(size), uint8_t(size >> 8), 0, 0} + bytes("WEBP") + chunks;
  };
  const Bytes vp8 = chunk("VP8 ", Bytes(21, 3));
  // 0x08 in the first byte is the flag that says an EXIF chunk is present.
  const Bytes flagged = chunk("VP8X", Bytes{0x08, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  const Bytes unflagged = chunk("VP8X", Bytes{0x00, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  const Bytes stream = riff(flagged + vp8 + chunk("EXIF", bytes("II*\0theirs")));
  EXPECT_EQ(through(EditedKind::webp, {kOurs, "", false, 0, 0}, stream, 5),
            riff(flagged + vp8 + chunk("EXIF", kOurs)));
  // Without the 18-byte EXIF chunk the RIFF size falls from 70 to 52, and the flag must be cleared
  // too. Both fields come before the chunk they depend on.
  EXPECT_EQ(through(EditedKind::webp, {{}, "", false, 0, 0}, stream, 5), riff(unflagged + vp8));
}

TEST(StreamEdits, GifGetsTheCommentAndAnOpaqueFirstFrameWhenThePictureHasNoAlpha) {
  const Bytes screen = bytes("GIF89a") + Bytes{2, 0, 1, 0, 0x80, 0, 0} + Bytes(6, 0);  // 2 colours
  const Bytes loop = Bytes{0x21, 0xFF, 3, 'a', 'b', 'c', 0};
  // 0x05 is disposal method 1 together with the transparency bit. Clearing only that bit gives
  // 0x04, so the disposal survives.
  const Bytes control = Bytes{0x21, 0xF9, 4, 0x05, 0, 0, 0, 0};
  const Bytes frame = Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  const Bytes stream = screen + loop + control + frame;
  Bytes opaque = control;
  opaque[3] = 0x04;
  const Bytes comment = Bytes{0x21, 0xFE, 4, 'n', 'o', 't', 'e', 0};
  // The comment goes in right after the global colour table, ahead of the first extension.
  EXPECT_EQ(through(EditedKind::gif, {{}, "note", false, 0, 0}, stream, 3),
            screen + comment + loop + opaque + frame);
  // With alpha and no comment there is nothing to change, so the stream must come back byte for
  // byte.
  EXPECT_EQ(through(EditedKind::gif, {{}, "", true, 0, 0}, stream, 3), stream);
}

}  // namespace
}  // namespace shardallize
