// DejaVu Sans through FreeType at the pixel size of the dialogs' 8-point "Helv".
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

#include "platform/gdi/glyphs.h"
#include "platform/gdi/text_renderer.h"

namespace win16 {
namespace {

// Loads one font face on first use and keeps it until the program ends. OpenFace reports its
// height metrics and RasteriseGlyph turns a character into a coverage bitmap; both go through
// face(), so a failed load is not tried again. After such a failure OpenFace returns false and
// RasteriseGlyph a default Glyph.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Face() {
    if (FT_Init_FreeType(&library) != 0) return;
    if (FT_New_Face(library, SHARD_FONT_PATH, 0, &face) != 0) {
      std::fprintf(stderr, "win16: cannot open the font %s\n", SHARD_FONT_PATH);
      face = nullptr;
      return;
    }
    FT_Set_Pixel_Sizes(face, 0, kFontPixelSize);
  }
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

Face& face() {
  static Face f;
  return f;
}

}  // namespace

bool OpenFace(FaceMetrics* metrics) {
  FT_Face f = face().face;
  if (f == nullptr) return false;
  // FreeType counts 64 units to a pixel here; adding 63 before the shift rounds up, so 705 units
  // become 12 pixels.
  metrics->ascent = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
  metrics->descent = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
  return true;
}

Glyph RasteriseGlyph(unsigned char c) {
  Glyph glyph;
  FT_Face f = face().face;
  if (f == nullptr || FT_Load_Char(f, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return glyph;
  FT_GlyphSlot g = f->glyph;
  glyph.width = static_cast<int>(g->bitmap.width);
  glyph.rows = static_cast<int>(g->bitmap.rows);
  glyph.left = g->bitmap_left;
  glyph.top = g->bitmap_top;
  // Adding 32 rounds the advance to the nearest pixel.
  glyph.advance = static_cast<int>((g->advance.x + 32) >> 6);
  for (int y = 0; y < glyph.rows; ++y)
    for (int x = 0; x < glyph.width; ++x)
      glyph.coverage.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
  return glyph;
}

}  // namespace win16
