// The program and the independent tools the file tests use: ImageMagick to make inputs and to read
// outputs back, exiv2 to read metadata, and a PNG chunk lister of our own.
#ifndef TESTS_FILES_FILE_TOOLS_H
#define TESTS_FILES_FILE_TOOLS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/host/program_run.h"
#include "tests/host/temp_dir.h"

namespace shardallize {

// Runs `program` to its end.
ProgramResult run_tool(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});

// The program under test, quiet, with a settings folder of its own (no remembered cell size).
ProgramResult shard(const std::vector<std::string>& args);

// ImageMagick's convert; a failed run fails the test that asked for it.
ProgramResult magick(const std::vector<std::string>& args);
void make_with_magick(const std::vector<std::string>& args);
void make_with_vips(const std::vector<std::string>& args);

// What ImageMagick sees in a file: `ok` is false when it cannot read it.
struct Seen {
  bool ok = false;
  int width = 0, height = 0, frames = 0;
  std::string channels;  // "srgb", "srgba", "gray", "graya", "cmyk", ...
  int depth = 0;
  std::string error;
};
Seen identify(const std::string& path);

// A file's pixels as ImageMagick decodes them, 8 bits a sample, in `map` order ("rgba", "rgb",
// "gray", "cmyk"); every frame of an animation, coalesced, one after the other.
std::vector<uint8_t> pixels(const std::string& path, const std::string& map);

// Mean absolute difference of two equally long sample arrays; 255 when the lengths differ.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Exif, IPTC and XMP entries as exiv2 reads them, key to value.
std::map<std::string, std::string> exiv2_tags(const std::string& path);
std::string exiv2_comment(const std::string& path);

struct PngChunk {
  std::string type;
  std::string data;
};
std::vector<PngChunk> png_chunks(const std::string& path);

size_t line_count(const std::string& text);
std::vector<std::string> lines(const std::string& text);

}  // namespace shardallize

#endif
