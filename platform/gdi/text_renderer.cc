// Control texts in DejaVu Sans, with a glyph cache per character and the metrics taken from
// the face.
#include "platform/gdi/text_renderer.h"

#include <array>
#include <optional>

#include "platform/gdi/glyphs.h"

namespace win16 {
namespace {

// Measures and draws text through one shared Font, built on first use. Its constructor derives the
// metrics by loading the 52 letters, which also fills their cache slots. TextWidth and RenderText
// add up the same advances, so a measured width equals the drawn one.
class Font {
 public:
  Font() {
    FaceMetrics face;
    if (!OpenFace(&face)) return;
    metrics_.ascent = face.ascent;
    metrics_.height = face.ascent + face.descent;
    int letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c) letters += glyph(c).advance + glyph(c + 32).advance;
    metrics_.base_x = (letters + 26) / 52;  // the rounded average of the 52 letters
    metrics_.base_y = metrics_.height;
  }

  const FontMetrics& metrics() const { return metrics_; }

  const Glyph& glyph(char c) {
    auto index = static_cast<unsigned char>(c);  // texts are Latin-1
    // A slot is filled once and never reset, so returned references stay valid, and an empty glyph
    // is remembered too.
    std::optional<Glyph>& slot = cache_[index];
    if (!slot) slot = RasteriseGlyph(index);
    return *slot;
  }

 private:
  FontMetrics metrics_;
  std::array<std::optional<Glyph>, 256> cache_;
};

Font& font() {
  static Font f;
  return f;
}

}  // namespace

const FontMetrics& TextMetrics() {
  return font().metrics();
}

int TextWidth(std::string_view text) {
  int width = 0;
  for (char c : text) width += font().glyph(c).advance;
  return width;
}

int RenderText(std::string_view text, const std::function<void(int, int, int)>& plot) {
  int pen = 0;
  int baseline = font().metrics().ascent;
  for (char c : text) {
    const Glyph& g = font().glyph(c);
    // Rows count down from the baseline less the glyph's top: with ascent 11 and top 8, the first
    // row lands at y = 3.
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x)
        if (int cov = g.coverage[size_t(y) * g.width + x]; cov > 0)
          plot(pen + g.left + x, baseline - g.top + y, cov);
    pen += g.advance;
  }
  return pen;
}

}  // namespace win16
