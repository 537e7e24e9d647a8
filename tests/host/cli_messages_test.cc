// What the program says: file names that cannot reach the terminal raw, a name that lies about
// its kind, settings a kind has none of, and the decoder's own cause of a damaged file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "tests/host/program_test.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// Each test runs the program through the inherited run() and checks the exit code, the text on
// standard error and, where files matter, what the work directory holds. The first three walk
// tables of cases. The last needs a damaged picture: png_with_bad_filter() takes a good PNG apart,
// spoils one byte inside the compressed rows and rebuilds it with matching lengths and checksums,
// so that the decoder gets as far as the rows before it fails.
class Messages : public ProgramTest {};

TEST_F(Messages, NamesThatAreNotPlainAreShownQuotedAsAShellTakesThem) {
  struct Case {
    const char* what;
    std::string name, escaped;  // the name within $'...'; empty when shown as it is
  };
  // A quote has to be escaped within $'...', or it would end the quoting early.
  for (const Case& c : {Case{"a newline", "two\nlines.png", "two\\nlines.png"},
                        Case{"an escape sequence", "red\x1b[31m.png", "red\\e[31m.png"},
                        Case{"a byte that is no UTF-8", "caf\xe9.png", "caf\\xe9.png"},
                        Case{"a quote among them", "it's\t.png", "it\\'s\\t.png"},
                        Case{"plain UTF-8 with a blank", "café au lait.png", ""}}) {
    SCOPED_TRACE(c.what);
    // As a missing input, and as an output of no known kind.
    for (const std::string suffix : {"", ".xyz"}) {
      const std::string name = work.file(c.name + suffix);
      const std::string shown =
          c.escaped.empty() ? name : "$'" + work.file(c.escaped + suffix) + "'";
      const ProgramResult r =
          run(suffix.empty() ? std::vector<std::string>{name, work.file("out.png")}
                             : std::vector<std::string>{sample("palette_color.png"), name});
      EXPECT_NE(r.exit_code, 0);
      EXPECT_EQ(line_count(r.err), 1u) << r.err;
      // The colon must follow at once: a plain name shown in quotes would have the closing quote
      // in between and fail here.
      EXPECT_NE(r.err.find(shown + ": "), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST_F(Messages, AnOutputNameOfNoKindOrOfAnotherKindIsAUsageError) {
  struct Case {
    std::vector<std::string> options;
    const char* output;
    const char* says;
  };
  for (const Case& c :
       {Case{{}, "out.xyz", "no image kind is known for this name"},
        Case{{}, "out", "no image kind is known for this name"},
        Case{{"--format", "png"}, "out.jpg", "would write a PNG file under a JPEG name"}}) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {sample("palette_color.png"), work.file(c.output)});
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;  // as --format xyz is
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A name of no kind is what --format is for.
  EXPECT_EQ(run({"--format", "png", sample("palette_color.png"), work.file("out.dat")}).exit_code,
            0);
  // The three refused runs left nothing behind, not even an empty out.jpg.
  EXPECT_EQ(work.entries(), std::vector<std::string>{"out.dat"});
}

TEST_F(Messages, ASettingTheKindHasNoneOfIsWarnedAboutAndIgnored) {
  struct Case {
    const char* option;
    const char* value;
    const char* output;
    bool warned;
  };
  for (const Case& c :
       {Case{"--quality", "50", "q.png", true}, Case{"--quality", "50", "q.jpg", false},
        Case{"--quality", "50", "q.tif", true}, Case{"--compression", "3", "c.jpg", true},
        Case{"--compression", "3", "c.png", false}}) {
    SCOPED_TRACE(std::string(c.option) + " into " + c.output);
    const ProgramResult r =
        run({"-q", c.option, c.value, sample("palette_color.png"), work.file(c.output)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Under -q a run with nothing to warn about stays silent, while a warning still comes through.
    EXPECT_EQ(r.err.empty(), !c.warned) << r.err;
    if (c.warned) {
      EXPECT_EQ(r.err.rfind("shardallize: warning: " + work.file(c.output) + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(std::string(c.option) + " is for"), std::string::npos) << r.err;
    }
  }
}

// A PNG whose compressed rows hold a filter type that does not exist.
std::string png_with_bad_filter(const std::string& good) {
  std::string out = good.substr(0, 8), idat;
  std::vector<std::pair<std::string, std::string>> chunks;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes are the
  // least one can take. After an IHDR with 13 data bytes p goes from 8 to 33.
  for (size_t p = 8; p + 12 <= good.size();) {
    // Big-endian. The casts keep bytes of 0x80 and above from being extended as negative chars.
    const uint32_t n = (uint8_t(good[p]) << 24) | (uint8_t(good[p + 1]) << 16) |
                       (uint8_t(good[p + 2]) << 8) | uint8_t(good[p + 3]);
    chunks.emplace_back(good.substr(p + 4, 4), good.substr(p + 8, n));
    // The IDAT chunks are pieces of one zlib stream and cannot be inflated one by one.
    if (chunks.back().first == "IDAT") idat += chunks.back().second;
    p += 12 + n;
  }
  // Room for 16 MiB of rows; uncompress() fails on more. It sets size to the bytes really
  // produced.
  std::vector<uint8_t> rows(1 << 24);
  uLongf size = rows.size();
  EXPECT_EQ(
      uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
      Z_OK);
  // The first inflated byte is the filter type of the first row.
  rows[0] = 9;  // types are 0 to 4
  std::vector<uint8_t> packed(compressBound(size));
  uLongf packed_size = packed.size();
  EXPECT_EQ(compress(packed.data(), &packed_size, rows.data(), size), Z_OK);
  bool written = false;
  for (auto& [type, data] : chunks) {
    if (type == "IDAT") {
      // The first IDAT now carries the whole stream; later ones are dropped, as their old data
      // would follow its end.
      if (written) continue;
      data.assign(reinterpret_cast<const char*>(packed.data()), packed_size);
      written = true;
    }
    const uint32_t n = static_cast<uint32_t>(data.size());
    out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    const std::string body = type + data;
    // The CRC covers the type and the data but not the length. It has to match, or libpng would
    // complain of the CRC instead of the filter.
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    out += body + std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  }
  return out;
}

TEST_F(Messages, ADamagedPngSaysWhatLibpngFound) {
  std::ofstream(work.file("bad.png"), std::ios::binary)
      << png_with_bad_filter(contents(sample("coffee.png")));
  const ProgramResult r = run({"-q", work.file("bad.png"), work.file("out.png")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "shardallize: " + work.file("bad.png") +
                       ": cannot read image: bad adaptive filter value\n");
}

}  // namespace
}  // namespace shardallize
