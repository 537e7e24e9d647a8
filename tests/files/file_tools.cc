// Running the program and the tools, and reading what they say about a file.
#include "tests/files/file_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace shardallize {

// Runs outside programs and turns what they print into values a test can compare. The wrappers for
// the filter, ImageMagick, vips and exiv2 all go through run_tool, which waits for the program to
// exit while its scratch folder still exists. The parsers then work on the captured output, and a
// failed run shows up as a test failure, an unset `ok` or an empty result, depending on the
// helper. png_chunks is the exception: it walks the file's bytes itself.
ProgramResult run_tool(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  TempDir scratch;
  return ProgramRun(program, args, env, scratch.path().string()).wait();
}

ProgramResult shard(const std::vector<std::string>& args) {
  TempDir config;
  std::vector<std::string> quiet{"-q"};
  quiet.insert(quiet.end(), args.begin(), args.end());
  return run_tool(SHARDALLIZE_PATH, quiet, {{"XDG_CONFIG_HOME", config.path().string()}});
}

ProgramResult magick(const std::vector<std::string>& args) {
  return run_tool(MAGICK_CONVERT, args);
}

// Returns void because ASSERT_EQ needs it; a failure leaves only this function, and the calling
// test carries on.
void make_with_magick(const std::vector<std::string>& args) {
  ProgramResult r = magick(args);
  ASSERT_EQ(r.exit_code, 0) << "convert " << ::testing::PrintToString(args) << ": " << r.err;
}

void make_with_vips(const std::vector<std::string>& args) {
  ProgramResult r = run_tool(VIPS_PATH, args);
  ASSERT_EQ(r.exit_code, 0) << "vips " << ::testing::PrintToString(args) << ": " << r.err;
}

Seen identify(const std::string& path) {
  Seen seen;
  ProgramResult r = run_tool(MAGICK_IDENTIFY, {"-format", "%w %h %[channels] %z\n", path});
  seen.error = r.err;
  if (r.exit_code != 0) return seen;
  std::istringstream text(r.out);
  std::string line;
  while (std::getline(text, line)) {
    // There is one line for each frame: the first fills in the fields, the later ones are only
    // counted.
    if (seen.frames++ > 0) continue;
    std::istringstream fields(line);
    fields >> seen.width >> seen.height >> seen.channels >> seen.depth;
  }
  seen.ok = seen.frames > 0 && seen.width > 0;
  return seen;
}

std::vector<uint8_t> pixels(const std::string& path, const std::string& map) {
  ProgramResult r = magick({path, "-coalesce", "-depth", "8", map + ":-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Two empty arrays count as different too, so two failed decodes cannot pass for equal pictures.
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

std::map<std::string, std::string> exiv2_tags(const std::string& path) {
  // key and plain value of every Exif, IPTC and XMP entry, one a line
  ProgramResult r = run_tool(EXIV2_PATH, {"-q", "-PEIXkv", path});
  std::map<std::string, std::string> tags;
  for (const std::string& line : lines(r.out)) {
    const size_t gap = line.find(' ');
    if (gap == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', gap);
    // A key that comes twice keeps its last value.
    tags[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
  }
  return tags;
}

std::string exiv2_comment(const std::string& path) {
  ProgramResult r = run_tool(EXIV2_PATH, {"-q", "-pc", path});
  std::string comment = r.out;
  while (!comment.empty() && (comment.back() == '\n' || comment.back() == '\0')) comment.pop_back();
  return comment;
}

std::vector<PngChunk> png_chunks(const std::string& path) {
  const std::string bytes = contents(path);
  std::vector<PngChunk> chunks;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return chunks;
  size_t at = 8;
  // 12 bytes frame each chunk: length, type and CRC, 4 each. An IHDR with 13 data bytes moves `at`
  // from 8 to 33. The CRC is skipped, not checked.
  while (at + 12 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    // A chunk cut short ends the walk; the whole ones before it are still returned.
    if (at + 12 + length > bytes.size()) break;
    chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

size_t line_count(const std::string& text) {
  // Counts line ends, so "a\nb" gives 1 where lines() gives 2 entries.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

}  // namespace shardallize
