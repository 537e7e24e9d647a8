// FreeType rendering of DejaVu Sans for control texts, with a glyph cache per character.
#include "platform/gdi/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace win16 {
namespace {

struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;
};

class Font {
 public:
  Font() {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, SHARD_FONT_PATH, 0, &face_) != 0) {
      std::fprintf(stderr, "win16: cannot open the font %s\n", SHARD_FONT_PATH);
      face_ = nullptr;
      return;
    }
    FT_Set_Pixel_Sizes(face_, 0, kFontPixelSize);
    metrics_.ascent = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    int descent = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
    metrics_.height = metrics_.ascent + descent;
    int letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c) letters += glyph(c).advance + glyph(c + 32).advance;
    metrics_.base_x = (letters + 26) / 52;  // the rounded average of the 52 letters
    metrics_.base_y = metrics_.height;
  }
  ~Font() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontMetrics& metrics() const { return metrics_; }

  const Glyph& glyph(char c) {
    auto index = static_cast<unsigned char>(c);  // texts are Latin-1
    std::optional<Glyph>& slot = cache_[index];
    if (!slot) {
      slot.emplace();
      if (face_ && FT_Load_Char(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot g = face_->glyph;
        slot->width = static_cast<int>(g->bitmap.width);
        slot->rows = static_cast<int>(g->bitmap.rows);
        slot->left = g->bitmap_left;
        slot->top = g->bitmap_top;
        slot->advance = static_cast<int>((g->advance.x + 32) >> 6);
        for (int y = 0; y < slot->rows; ++y)
          for (int x = 0; x < slot->width; ++x)
            slot->coverage.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
      }
    }
    return *slot;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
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
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x)
        if (int cov = g.coverage[size_t(y) * g.width + x]; cov > 0)
          plot(pen + g.left + x, baseline - g.top + y, cov);
    pen += g.advance;
  }
  return pen;
}

}  // namespace win16
