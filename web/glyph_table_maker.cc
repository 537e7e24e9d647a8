// Writes the controls' glyphs as the native FreeType renders them into a C++ source for the
// web build, which has no FreeType: the same pixels in the dialogs on both.
#include <cstdio>

#include "platform/gdi/glyphs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: glyph_table_maker OUTPUT.cc\n");
    return 2;
  }
  win16::FaceMetrics face;
  // The face is opened before the output file, so a font that fails to open leaves an existing
  // output file untouched.
  if (!win16::OpenFace(&face)) return 1;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(
      out,
      "// Made by glyph_table_maker from the native FreeType's rendering.\n"
      "#include \"platform/gdi/glyphs.h\"\n\nnamespace win16 {\nnamespace {\n"
      "struct Entry { int width, rows, left, top, advance; const unsigned char* data; };\n");
  for (int c = 0; c < 256; ++c) {
    const win16::Glyph g = win16::RasteriseGlyph(static_cast<unsigned char>(c));
    std::fprintf(out, "const unsigned char g%d[] = {", c);
    for (unsigned char v : g.coverage) std::fprintf(out, "%u,", v);
    // The closing 0 keeps the array from being empty, which C++ forbids, for a glyph without
    // pixels. The generated code copies only width * rows bytes and so never takes it in.
    std::fprintf(out, "0};\n");
  }
  std::fprintf(out, "const Entry kGlyphs[256] = {\n");
  // A second pass, since each row points at its array g0 .. g255, which must already be defined
  // above the table.
  for (int c = 0; c < 256; ++c) {
    const win16::Glyph g = win16::RasteriseGlyph(static_cast<unsigned char>(c));
    std::fprintf(out, "  {%d, %d, %d, %d, %d, g%d},\n", g.width, g.rows, g.left, g.top, g.advance,
                 c);
  }
  // The written functions carry the same names and signatures as those called here, so callers
  // need no change; the two ascent and descent figures are fixed at generation time.
  std::fprintf(out,
               "};\n}  // namespace\n\n"
               "bool OpenFace(FaceMetrics* metrics) {\n"
               "  metrics->ascent = %d;\n  metrics->descent = %d;\n  return true;\n}\n\n"
               "Glyph RasteriseGlyph(unsigned char c) {\n"
               "  const Entry& e = kGlyphs[c];\n"
               "  Glyph g{e.width, e.rows, e.left, e.top, e.advance, {}};\n"
               "  g.coverage.assign(e.data, e.data + e.width * e.rows);\n"
               "  return g;\n}\n\n}  // namespace win16\n",
               face.ascent, face.descent);
  // Buffered output may reach the disk only on closing, so a failure here counts as a failed run.
  return std::fclose(out) == 0 ? 0 : 1;
}
