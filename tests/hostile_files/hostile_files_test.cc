// Files a user may hand the program: cut and damaged PNG, JPEG, TIFF and GIF, empty and absurd
// headers, wrong names, things that are not files. Each is refused with exit 3 and one line
// that names it, or filtered when it is a picture after all; never a crash, a hang or an output
// from a refused input, and never gigabytes taken for a small file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "host/files/input_file.h"
#include "tests/host/program_run.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

const std::string kSamples = SHARD_TEST_SAMPLES;
const std::string kFixtures = HOSTILE_FIXTURES;

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
}

// A PNG whose header claims width x height RGBA and whose data holds a few bytes.
std::string claiming_png(uint32_t width, uint32_t height) {
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
  std::string raw(100, '\0');
  std::vector<Bytef> packed(256);
  uLongf size = packed.size();
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string(reinterpret_cast<char*>(packed.data()), size)) +
         chunk("IEND", "");
}

std::string encoded(const std::string& sample, const std::string& ext, const TempDir& dir) {
  const Image image = read_image(kSamples + "/" + sample);
  const std::string path = dir.file("encoded" + ext);
  write_raw(path, image);
  return contents(path);
}

std::string cut(const std::string& bytes, double fraction) {
  return bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
}

std::string flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

std::string one_row_png(int width, const TempDir& dir) {
  Image image;
  image.width = width;
  image.height = 1;
  image.planes = 1;
  image.pixels.assign(static_cast<size_t>(width), 0);
  for (int x = 0; x < width; ++x) image.pixels[x] = static_cast<uint8_t>(x * 13);
  const std::string path = dir.file("row.png");
  write_raw(path, image);
  return contents(path);
}

struct Hostile {
  std::string name;                              // the file name, with its extension
  std::function<void(const std::string&)> make;  // makes the file at this path
  int exit_code = 3;
  std::string says;  // a part of the one line (for the refused ones)
};

class HostileFiles : public ::testing::Test {
 protected:
  ProgramResult run(const std::string& input, const std::string& output) {
    ProgramRun child(SHARDALLIZE_PATH, {"-q", "-c", "3", input, output},
                     {{"XDG_CONFIG_HOME", scratch.file("config")}}, scratch.path().string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (child.running()) ::kill(child.pid(), SIGKILL);  // a hang shows as signal 9
    return child.wait();
  }
  TempDir work, scratch, fixtures;
};

TEST_F(HostileFiles, EachIsRefusedInOneLineOrFilteredNeverCrashesOrHangs) {
  const std::string png = contents(kSamples + "/coffee.png");
  const std::string jpg = encoded("coffee.png", ".jpg", fixtures);
  const std::string tif = encoded("coffee.png", ".tif", fixtures);
  const std::string gif = encoded("palette_color.png", ".gif", fixtures);
  auto bytes = [](std::string b) { return [b](const std::string& path) { put(path, b); }; };
  const std::vector<Hostile> cases = {
      {"cut.png", bytes(cut(png, 0.3)), 3, "cannot read image"},
      {"header-only.png", bytes(png.substr(0, 40)), 3, "cannot read image"},
      {"bad-crc.png", bytes(flipped(png, 5000)), 3, "cannot read image"},
      {"no-marker.jpg", bytes(flipped(jpg, 1)), 3, "cannot read image"},
      {"sample-truncated.jpg", bytes(contents(kSamples + "/truncated.jpg")), 3, "cannot read"},
      {"cut-after-headers.jpg", bytes(cut(jpg, 0.5)), 3, "Premature end of"},
      {"cut.tif", bytes(cut(tif, 0.5)), 3, "cannot read image"},
      // Found by the fuzzer: 10 x 10 doubles whose strip size makes the library reserve ~4 GB.
      {"huge-strip.tif", bytes(contents(kFixtures + "/huge-strip.tif")), 3, "cannot read image"},
      {"header-only.tif", bytes(tif.substr(0, 8)), 3, "cannot read image"},
      {"cut.gif", bytes(cut(gif, 0.4)), 3, "cannot read image"},
      {"bad-magic.gif", bytes(flipped(gif, 2)), 3, "cannot read image"},
      {"zero-by-zero.png", bytes(claiming_png(0, 0)), 3, "cannot read image"},
      {"100000-square.png", bytes(claiming_png(100000, 100000)), 3, "100000 x 100000"},
      {"30000-square.png", bytes(claiming_png(30000, 30000)), 3, "cannot read image"},
      {"32768-wide.png", bytes(one_row_png(32768, fixtures)), 3, "32768 x 1"},
      {"empty.png", bytes(""), 3, "cannot read image"},
      {"text.png", bytes("this is not a picture\n"), 3, "cannot read image"},
      {"no-extension", bytes("P5\n"), 3, "cannot read image"},
      {"folder.png", [](const std::string& p) { std::filesystem::create_directory(p); }, 3,
       "Is a directory"},
      // A FIFO is read as a stream: here one that a writer fills with what is no picture.
      {"fifo.png",
       [](const std::string& p) {
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         if (::fork() == 0) {
           const int fd = ::open(p.c_str(), O_WRONLY);  // waits for the program to read
           (void)!::write(fd, "no picture", 10);
           ::_exit(0);
         }
       },
       3, "not a known image format"},
      {"missing.png", [](const std::string&) {}, 3, "No such file"},
      // Pictures after all: a wrong name does not hide the format, and the extreme sizes work.
      {"png-named.jpg", bytes(contents(kSamples + "/palette_color.png")), 0, ""},
      {"one-pixel.png", bytes(claiming_png(1, 1)), 0, ""},
      {"32767-wide.png", bytes(one_row_png(32767, fixtures)), 0, ""},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = work.file(c.name);
    c.make(input);
    const std::string output = work.file("out-" + c.name + ".png");
    const ProgramResult r = run(input, output);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code == 0) {
      EXPECT_TRUE(std::filesystem::exists(output));
      std::filesystem::remove(output);
      continue;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: " + input + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(output));
    for (const auto& e : std::filesystem::directory_iterator(work.path()))
      EXPECT_EQ(e.path().filename().string().rfind(".out", 0), std::string::npos)
          << "a temporary output was left: " << e.path();
  }
  // No case took the memory its header claimed (the largest honest one is 32767 x 1).
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "kilobytes at most in one run";
}

}  // namespace
}  // namespace shardallize
