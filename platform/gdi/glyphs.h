// Where the controls' glyphs come from: DejaVu Sans at the dialogs' pixel size, rasterised by
// FreeType, or (on the web, where there is no FreeType) the same glyphs from a table that the
// native FreeType rendered at build time.
#ifndef PLATFORM_GDI_GLYPHS_H
#define PLATFORM_GDI_GLYPHS_H

#include <cstdint>
#include <vector>

namespace win16 {

struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;  // rows of width bytes
};

struct FaceMetrics {
  int ascent = 0, descent = 0;  // whole pixels, rounded up
};

// False when the face cannot be had (the reason is printed once).
bool OpenFace(FaceMetrics* metrics);
// The glyph of a Latin-1 character; empty when the face has none.
Glyph RasteriseGlyph(unsigned char c);

}  // namespace win16

#endif
