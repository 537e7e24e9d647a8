// The plug-in inside a real GIMP: one batch session (gimp-console, Script-Fu) with a private
// settings folder runs every case, and each test judges what it saved. The expected mosaics come
// from the driver in this process on the very bytes GIMP held before the filter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/depth.h"
#include "host/driver/filter_session.h"
#include "host/driver/picture.h"
#include "host/driver/variant.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using shardallize::FilterCallbacks;
using shardallize::FilterSession;
using shardallize::Image;
using shardallize::Module;

constexpr int kWidth = 150, kHeight = 90;  // two tile columns

fs::path work;         // the session's files
std::string gimp_log;  // what GIMP printed
int gimp_status = -1;
std::string restart_log;  // the second session's
int restart_status = -1;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
std::vector<T> read_samples(const std::string& name) {
  const std::string bytes = read_file(work / name);
  std::vector<T> samples(bytes.size() / sizeof(T));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
  return samples;
}

Image raw_image(const std::string& name, int width, int height, int planes) {
  Image image{width, height, planes, read_samples<uint8_t>(name)};
  EXPECT_EQ(image.pixels.size(), image.row_bytes() * height) << name;
  image.pixels.resize(image.row_bytes() * height);
  return image;
}

// Numbers of a note written by Script-Fu's `write`: parentheses and quotes dropped.
std::vector<std::string> note(const std::string& name) {
  std::string text = read_file(work / name);
  for (char& c : text)
    if (c == '(' || c == ')' || c == '"') c = ' ';
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The area GIMP's selection gives within the drawable: x, y, width, height.
ShortRect area_from(const std::string& name) {
  const std::vector<std::string> n = note(name);
  EXPECT_EQ(n.size(), 4u) << name;
  if (n.size() != 4) return {};
  const int x = std::stoi(n[0]), y = std::stoi(n[1]), w = std::stoi(n[2]), h = std::stoi(n[3]);
  return ShortRect{int16_t(y), int16_t(x), int16_t(y + h), int16_t(x + w)};
}

// The command line's way: a fresh load of the module, one run in place.
Image filtered(Image image, ShortRect area, int cell, int variant = 0) {
  Module module(SHARD_MODULE_PATH);
  skip_to_variant(module, variant);
  FilterSession session(module, static_cast<int16_t>(cell));
  const int16_t result = session.run(image, area, FilterCallbacks{});
  EXPECT_EQ(result, 0);
  return image;
}

ShortRect whole() {
  return ShortRect{0, 0, kHeight, kWidth};
}

// Deterministic pictures with edges and texture: gradients and a little noise.
void write_pnm(const fs::path& p, int planes, int maxval) {
  std::ofstream out(p, std::ios::binary);
  out << (planes == 1 ? "P5" : "P6") << ' ' << kWidth << ' ' << kHeight << ' ' << maxval << '\n';
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int p = 0; p < planes; ++p) {
        seed = seed * 1103515245u + 12345u;
        const double v = (0.5 + 0.4 * std::sin(x * (0.07 + 0.03 * p) + y * 0.05 * (p + 1)) +
                          ((seed >> 16) % 100) / 1000.0);
        const int value = static_cast<int>(std::min(1.0, v) * maxval);
        if (maxval > 255) out.put(char(value >> 8));
        out.put(char(value & 0xFF));
      }
}

// A dark ramp of the levels 0 .. 41, where a linear encoding keeps few of the 8-bit levels.
void write_dark_ramp(const fs::path& p) {
  std::ofstream out(p, std::ios::binary);
  out << "P5 " << kWidth << ' ' << kHeight << " 255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) out.put(char(x * 42 / kWidth));
}

std::string scheme_script() {
  std::string text = read_file(SHARD_GIMP_SCRIPT);
  const std::string mark = "@DIR@";
  text.replace(text.find(mark), mark.size(), work.string());
  return text;
}

// The second session, from the same settings folder: what GIMP kept of the first.
std::string restart_script() {
  const std::string picture = (work / "rgb.ppm").string(),
                    out = (work / "restart-out.raw").string();
  return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + picture + "\" \"" + picture +
         "\"))) (drw (car (gimp-image-get-active-drawable img))))\n"
         "  (plug-in-shardallize RUN-WITH-LAST-VALS img drw 0)\n"
         "  (file-raw-save RUN-NONINTERACTIVE img drw \"" +
         out + "\" \"" + out + "\"))\n";
}

// The installed plug-in's session: that it finds its library, the platform and the module.
std::string installed_script() {
  const std::string picture = (work / "rgb.ppm").string();
  return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + picture + "\" \"" + picture +
         "\"))) (drw (car (gimp-image-get-active-drawable img))))\n"
         "  (file-raw-save RUN-NONINTERACTIVE img drw \"" +
         (work / "rgb-in.raw").string() +
         "\" \"\")\n"
         "  (plug-in-shardallize RUN-NONINTERACTIVE img drw 20)\n"
         "  (file-raw-save RUN-NONINTERACTIVE img drw \"" +
         (work / "rgb-out.raw").string() +
         "\" \"\")\n"
         "  (let ((f (open-output-file \"" +
         (work / "done.txt").string() + "\"))) (write \"done\" f) (close-output-port f)))\n";
}

// The same plug-in once libwin16.so has gone from its folder: the run is refused with a message.
std::string missing_script() {
  const std::string picture = (work / "rgb.ppm").string();
  return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + picture + "\" \"" + picture +
         "\"))) (drw (car (gimp-image-get-active-drawable img))))\n"
         "  (let ((f (open-output-file \"" +
         (work / "missing.txt").string() +
         "\")))\n"
         "    (write (catch \"failed\" (begin (plug-in-shardallize RUN-NONINTERACTIVE img drw 20) "
         "\"ok\")) f)\n"
         "    (close-output-port f))\n"
         "  (file-raw-save RUN-NONINTERACTIVE img drw \"" +
         (work / "missing-out.raw").string() + "\" \"\"))\n";
}

std::string missing_log;  // the session without libwin16.so
int missing_status = -1;

// The plug-in reached as a user installs it: a link to the built program in a plug-in folder, a
// copy made by the install step for one user (SHARD_GIMP_INSTALLED set), or the plug-in of a
// whole installation (SHARD_GIMP_INSTALLED=system). An installed plug-in runs one case, then
// once more without the platform: the other cases are the same program's.
class GimpSession : public ::testing::Environment {
 public:
  void SetUp() override {
    work = fs::temp_directory_path() / ("shard-gimp-" + std::to_string(getpid()));
    fs::remove_all(work);
    const fs::path profile = work / "profile";
    for (const char* sub : {"plug-ins/shardallize", "gradients", "patterns", "brushes"})
      fs::create_directories(profile / sub);
    const char* installed = std::getenv("SHARD_GIMP_INSTALLED");
    if (installed && std::string(installed) == "system") {
      // As a whole installation puts it, for /usr: the plug-in with links to lib/shardallize.
      // GIMP is given a link to it, which the plug-in resolves to find its installed place.
      const fs::path root = work / "root";
      const std::string install = "DESTDIR=\"" + root.string() + "\" \"" + SHARD_CMAKE +
                                  "\" --install \"" + SHARD_BUILD_DIR +
                                  "\" --prefix /usr > /dev/null";
      ASSERT_EQ(std::system(install.c_str()), 0) << install;
      const fs::path plugin =
          root / fs::path(SHARD_GIMP_LIBDIR).relative_path() / "plug-ins/shardallize/shardallize";
      ASSERT_TRUE(fs::is_symlink(plugin.parent_path() / "shardaqx.so"));
      fs::create_symlink(plugin, profile / "plug-ins/shardallize/shardallize");
    } else if (installed) {
      // As `make install` puts it: program, module and platform copied into the folder.
      const std::string install = std::string("\"") + SHARD_CMAKE + "\" --install \"" +
                                  SHARD_BUILD_DIR + "\" --component gimp-user --prefix \"" +
                                  (profile / "plug-ins").string() + "\" > /dev/null";
      ASSERT_EQ(std::system(install.c_str()), 0) << install;
      ASSERT_FALSE(fs::is_symlink(profile / "plug-ins/shardallize/shardallize"));
    } else {
      fs::create_symlink(SHARD_GIMP_PLUGIN, profile / "plug-ins/shardallize/shardallize");
    }
    write_pnm(work / "rgb.ppm", 3, 255);
    write_pnm(work / "grey.pgm", 1, 255);
    write_pnm(work / "grey16.pgm", 1, 65535);
    write_pnm(work / "rgb16.ppm", 3, 65535);
    write_dark_ramp(work / "dark.pgm");
    if (installed) {
      std::ofstream(work / "installed.scm") << installed_script();
      gimp_status = run_gimp(profile, work / "installed.scm", work / "gimp.log");
      gimp_log = read_file(work / "gimp.log");
      const fs::path folder =
          fs::canonical(profile / "plug-ins/shardallize/shardallize").parent_path();
      ASSERT_TRUE(fs::remove(folder / "libwin16.so")) << folder;
      std::ofstream(work / "missing.scm") << missing_script();
      missing_status = run_gimp(profile, work / "missing.scm", work / "missing.log");
      missing_log = read_file(work / "missing.log");
      return;
    }
    std::ofstream(work / "run.scm") << scheme_script();
    std::ofstream(work / "restart.scm") << restart_script();
    gimp_status = run_gimp(profile, work / "run.scm", work / "gimp.log");
    gimp_log = read_file(work / "gimp.log");
    restart_status = run_gimp(profile, work / "restart.scm", work / "restart.log");
    restart_log = read_file(work / "restart.log");
  }

  // One batch session of GIMP on `script`, its output in `log`; the wait status.
  static int run_gimp(const fs::path& profile, const fs::path& script, const fs::path& log_path) {
    const std::string env_dir = "GIMP2_DIRECTORY=" + profile.string();
    std::vector<std::string> env_strings{env_dir, "ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "GIMP2_DIRECTORY=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0 &&
          std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
        env_strings.push_back(*e);
    std::vector<char*> env;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    const std::string load = "(load \"" + script.string() + "\")";
    const std::string log = log_path.string();
    std::vector<std::string> args{
        SHARD_GIMP_CONSOLE, "-i", "-d", "-f", "--no-splash", "-b", load, "-b", "(gimp-quit 0)"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << argv[0];
    int status = -1;
    if (spawned == 0) waitpid(pid, &status, 0);
    return status;
  }
  void TearDown() override {
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) fs::remove_all(work);
  }
};

const auto* const session = ::testing::AddGlobalTestEnvironment(new GimpSession);

// Installed: the plug-in finds its library, the platform and the module, and is listed.
TEST(GimpInstalled, FiltersAsTheDriverDoes) {
  EXPECT_TRUE(WIFEXITED(gimp_status) && WEXITSTATUS(gimp_status) == 0) << gimp_log;
  EXPECT_EQ(note("done.txt"), std::vector<std::string>{"done"}) << gimp_log;
  const Image in = raw_image("rgb-in.raw", kWidth, kHeight, 3);
  EXPECT_TRUE(raw_image("rgb-out.raw", kWidth, kHeight, 3).pixels ==
              filtered(in, whole(), 20).pixels);
  const std::string rc = read_file(work / "profile/pluginrc");
  EXPECT_NE(rc.find("\"<Image>/Filters/Distorts\""), std::string::npos) << rc;
  EXPECT_NE(rc.find("\"Shardallize...\""), std::string::npos) << rc;
}

// Without libwin16.so the loader could not start a program that links it: GIMP would only say
// that the plug-in crashed. The run is an error that names the missing file, and the picture stays.
TEST(GimpInstalled, WithoutThePlatformTheRunSaysWhatIsMissing) {
  EXPECT_TRUE(WIFEXITED(missing_status) && WEXITSTATUS(missing_status) == 0) << missing_log;
  EXPECT_EQ(note("missing.txt"), std::vector<std::string>{"failed"}) << missing_log;
  EXPECT_EQ(missing_log.find("crashed"), std::string::npos) << missing_log;
  EXPECT_NE(missing_log.find("Shardallize cannot load its library"), std::string::npos)
      << missing_log;
  EXPECT_NE(missing_log.find("libwin16.so: cannot open shared object file"), std::string::npos)
      << missing_log;
  EXPECT_TRUE(read_file(work / "missing-out.raw") == read_file(work / "rgb-in.raw"));
}

TEST(GimpSession, RanEveryCase) {
  EXPECT_TRUE(WIFEXITED(gimp_status) && WEXITSTATUS(gimp_status) == 0) << gimp_log;
  EXPECT_EQ(note("done.txt"), std::vector<std::string>{"done"}) << gimp_log;
  EXPECT_EQ(gimp_log.find("crashed"), std::string::npos) << gimp_log;
}

// GIMP has no Stylize submenu: the module's category is placed among GIMP's Distorts, beside its
// own Mosaic.
TEST(GimpSession, ListedInGimpsDistortsSubmenu) {
  const std::string rc = read_file(work / "profile/pluginrc");
  EXPECT_NE(rc.find("\"<Image>/Filters/Distorts\""), std::string::npos) << rc;
  EXPECT_EQ(rc.find("Stylize"), std::string::npos) << rc;
  EXPECT_NE(rc.find("\"Shardallize...\""), std::string::npos);
  EXPECT_NE(rc.find("\"RGB*, GRAY*\""), std::string::npos);
  EXPECT_NE(rc.find("plug-in-shardallize-about"), std::string::npos);
}

// Whole drawables and selections, 8 bits: the bytes the driver makes of the same input. A layer
// mask's values are taken as stored: in a perceptual image they are linear, so a copy of the mask
// made perceptual (an export, say) differs from the driver's mosaic of that copy where cell
// borders blend.
struct Case {
  const char* name;
  int planes;
  int cell;
  const char* bounds;  // note with the selection's bounds, or null for the whole layer
  int width = kWidth, height = kHeight;
};

TEST(GimpFilter, MatchesTheDriverOnTheSameBytes) {
  const Case cases[] = {
      {"rgb", 3, 20, nullptr},
      {"grey-rect", 1, 12, nullptr},
      {"grey-alpha", 2, 7, nullptr},
      {"mask", 1, 10, nullptr},  // linear even in this perceptual image, and taken as it is
      {"large", 1, 30, nullptr, 2900, 2900},  // rows of tiles sent while the filter works on
      {"large-rect", 3, 9, "large-rect-bounds.txt", 700, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image in = raw_image(std::string(c.name) + "-in.raw", c.width, c.height, c.planes);
    const Image out = raw_image(std::string(c.name) + "-out.raw", c.width, c.height, c.planes);
    ShortRect area{0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
    if (std::string(c.name) == "grey-rect") area = ShortRect{17, 31, 67, 101};
    if (c.bounds) area = area_from(c.bounds);
    EXPECT_TRUE(filtered(in, area, c.cell).pixels == out.pixels);
    EXPECT_FALSE(in.pixels == out.pixels);
  }
}

// The picture moved by (dx, dy), zeros where nothing comes in.
Image moved(const Image& image, int dx, int dy) {
  Image out{image.width, image.height, image.planes, std::vector<uint8_t>(image.pixels.size(), 0)};
  for (int y = std::max(0, dy); y < std::min(image.height, image.height + dy); ++y)
    std::memcpy(out.row(y) + size_t(std::max(0, dx)) * image.planes,
                image.row(y - dy) + size_t(std::max(0, -dx)) * image.planes,
                size_t(image.width - std::abs(dx)) * image.planes);
  return out;
}

// A layer moved within its image: the selection, in image coordinates, is taken into the layer's.
// GIMP saves the raw bytes of what lies inside the image, so the layer is moved back for the
// driver.
TEST(GimpFilter, LayerOffsetsMoveTheAreaIntoTheLayer) {
  const std::vector<std::string> offsets = note("offset-offsets.txt");
  ASSERT_EQ(offsets, (std::vector<std::string>{"13", "9"}));
  // Selection x 40 .. 130, y 30 .. 75 in the image.
  const ShortRect area = area_from("offset-bounds.txt");
  EXPECT_EQ(area.left, 27);
  EXPECT_EQ(area.top, 21);
  EXPECT_EQ(area.right, 117);
  EXPECT_EQ(area.bottom, 66);
  const Image in = raw_image("offset-in.raw", kWidth, kHeight, 4);
  const Image out = raw_image("offset-out.raw", kWidth, kHeight, 4);
  const Image expected = moved(filtered(moved(in, -13, -9), area, 10), 13, 9);
  for (int y = 9; y < kHeight; ++y)
    ASSERT_EQ(std::memcmp(expected.row(y) + 13 * 4, out.row(y) + 13 * 4, (kWidth - 13) * 4), 0)
        << "row " << y;
  EXPECT_FALSE(in.pixels == out.pixels);
}

TEST(GimpFilter, RepeatUsesTheLastSizeOrTheDefault) {
  const Image in = raw_image("rgb-in.raw", kWidth, kHeight, 3);
  EXPECT_EQ(note("repeat-first.txt"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(raw_image("repeat-first-out.raw", kWidth, kHeight, 3).pixels ==
              filtered(in, whole(), 10).pixels);
  EXPECT_EQ(note("repeat.txt"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(raw_image("repeat-out.raw", kWidth, kHeight, 3).pixels ==
              filtered(in, whole(), 20).pixels);
}

// A feathered ellipse: GIMP blends the mosaic in through the selection's mask.
TEST(GimpFilter, SoftSelectionBlendsThroughTheMask) {
  const Image in = raw_image("ellipse-in.raw", kWidth, kHeight, 3);
  const Image out = raw_image("ellipse-out.raw", kWidth, kHeight, 3);
  const ShortRect area = area_from("ellipse-bounds.txt");
  ASSERT_LT(area.left, 30);  // the feather widens the bounds beyond the ellipse
  const Image full = filtered(in, area, 15);
  int mixed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (size_t(y) * kWidth + x) * 3;
      const bool inside = std::hypot((x + 0.5 - 75) / 45, (y + 0.5 - 45) / 30) < 0.7;
      const bool outside = std::hypot((x + 0.5 - 75) / 53, (y + 0.5 - 45) / 38) > 1.05;
      for (int p = 0; p < 3; ++p) {
        const int v = out.pixels[i + p], source = in.pixels[i + p], mosaic = full.pixels[i + p];
        if (inside) {
          ASSERT_EQ(v, mosaic) << x << "," << y;
        }
        if (outside) {
          ASSERT_EQ(v, source) << x << "," << y;
        }
        if (std::min(source, mosaic) + 2 < v && v + 2 < std::max(source, mosaic)) ++mixed;
      }
    }
  EXPECT_GT(mixed, 50);
}

// Deeper samples reach the filter as the command line narrows them, and the result is written
// back at the drawable's own depth.
TEST(GimpFilter, SixteenBitAndFloatLayersKeepTheirDepth) {
  EXPECT_EQ(note("grey16-precision.txt"), std::vector<std::string>{"250"});  // 16-bit gamma
  {
    const std::vector<uint16_t> in = read_samples<uint16_t>("grey16-in.raw");
    const std::vector<uint16_t> out = read_samples<uint16_t>("grey16-out.raw");
    ASSERT_EQ(in.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(out.size(), in.size());
    Image narrow{kWidth, kHeight, 1, {}};
    for (uint16_t v : in) narrow.pixels.push_back(shardallize::eight_bit_from_16(v));
    const Image expected = filtered(narrow, whole(), 9);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected.pixels[i] * 257) << i;
  }
  {
    const std::vector<float> in = read_samples<float>("float-in.raw");
    const std::vector<float> out = read_samples<float>("float-out.raw");
    ASSERT_EQ(in.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(out.size(), in.size());
    Image narrow{kWidth, kHeight, 4, {}};
    for (float v : in) narrow.pixels.push_back(shardallize::eight_bit_from_float(v));
    const Image expected = filtered(narrow, whole(), 11);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_NEAR(out[i], expected.pixels[i] / 255.0f, 1e-6f) << i;
  }
}

// Layers in a linear encoding are narrowed in the perceptual one: the 8-bit picture made linear
// gives the filter its own 8-bit levels back, so the mosaic made 8-bit again is the 8-bit one's.
TEST(GimpFilter, LinearLayersAreNarrowedInThePerceptualEncoding) {
  const struct {
    const char* name;
    int planes;
  } cases[] = {{"dark-u16-linear", 1}, {"dark-float-linear", 1}, {"rgba-half-linear", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image in = raw_image(std::string(c.name) + "-in.raw", kWidth, kHeight, c.planes);
    const Image out = raw_image(std::string(c.name) + "-out.raw", kWidth, kHeight, c.planes);
    const Image expected = filtered(in, whole(), 3);
    size_t differ = 0;
    for (size_t i = 0; i < out.pixels.size(); ++i) differ += out.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differ, 0u);
  }
}

// A layer group has no pixels of its own, locked pixels cannot be changed, and a layer wider
// than 32767 pixels does not fit the records: all are refused with a message before any dialog
// could open, as an error a script sees.
TEST(GimpFilter, GroupsAndLockedLayersAreRefusedBeforeAnyDialog) {
  for (const std::string name : {"group", "locked"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(note(name + ".txt"), (std::vector<std::string>{"failed", "failed"}));
    const std::string in = read_file(work / (name + "-in.raw"));
    EXPECT_GE(in.size(), size_t{kWidth} * kHeight * 3);
    EXPECT_TRUE(read_file(work / (name + "-out.raw")) == in);
  }
  EXPECT_NE(gimp_log.find("Shardallize cannot filter a layer group"), std::string::npos);
  EXPECT_NE(gimp_log.find("The layer's pixels are locked"), std::string::npos);
  // Wider than the records hold: refused in every run mode before the dialog, with this message.
  EXPECT_EQ(note("too-wide.txt"), (std::vector<std::string>{"failed", "failed"}));
  const std::string too_wide = "Shardallize works on layers of at most 32767 x 32767 pixels.";
  const size_t first = gimp_log.find(too_wide);
  EXPECT_NE(first, std::string::npos) << gimp_log;
  EXPECT_NE(gimp_log.find(too_wide, first + 1), std::string::npos) << gimp_log;
  // The only dialog asked for without a display is the no-display case's.
  size_t shown = 0;
  for (size_t at = 0; (at = gimp_log.find("cannot open a window for", at)) != std::string::npos;
       ++at)
    ++shown;
  EXPECT_EQ(shown, 1u) << gimp_log;
}

// The last size is GIMP's persistent setting: Repeat in the next session uses it.
TEST(GimpSession, TheLastSizeOutlivesARestart) {
  EXPECT_TRUE(WIFEXITED(restart_status) && WEXITSTATUS(restart_status) == 0) << restart_log;
  const Image in = raw_image("rgb-in.raw", kWidth, kHeight, 3);
  EXPECT_TRUE(raw_image("restart-out.raw", kWidth, kHeight, 3).pixels ==
              filtered(in, whole(), 17).pixels);
}

TEST(GimpFilter, CellSizeOutsideThreeTo300IsACallingErrorAndTouchesNothing) {
  EXPECT_EQ(note("range.txt"), (std::vector<std::string>{"failed", "failed", "failed", "failed"}));
  EXPECT_EQ(note("range-ends.txt"), (std::vector<std::string>{"ok", "ok"}));
  EXPECT_TRUE(raw_image("range-in.raw", kWidth, kHeight, 3).pixels ==
              raw_image("range-out.raw", kWidth, kHeight, 3).pixels);
  for (const char* size : {"not 2.", "not 301.", "not 0.", "not -1."})
    EXPECT_NE(gimp_log.find(std::string("The cell size must be from 3 to 300 pixels, ") + size),
              std::string::npos)
        << size;
}

TEST(GimpFilter, TheDialogWithoutADisplayIsAnExecutionErrorAndTouchesNothing) {
  EXPECT_EQ(note("no-display.txt"), std::vector<std::string>{"failed"});
  EXPECT_TRUE(raw_image("rgb-in.raw", kWidth, kHeight, 3).pixels ==
              raw_image("no-display-out.raw", kWidth, kHeight, 3).pixels);
  EXPECT_NE(gimp_log.find("cannot open a window for the cell-size dialog"), std::string::npos)
      << gimp_log;
}

// The variant procedure: the driver's layout K, the menu's layout for none; 0 .. 100000 only.
TEST(GimpFilter, AVariantIsTheDriversLayoutOfTheSameNumber) {
  const Image in = raw_image("rgb-in.raw", kWidth, kHeight, 3);
  const Image out = raw_image("variant-out.raw", kWidth, kHeight, 3);
  EXPECT_TRUE(filtered(in, whole(), 20, 3).pixels == out.pixels);
  EXPECT_FALSE(filtered(in, whole(), 20).pixels == out.pixels);
  EXPECT_EQ(note("variant-range.txt"), (std::vector<std::string>{"failed", "failed"}));
}

TEST(GimpFilter, IndexedImagesAreRefused) {
  EXPECT_EQ(note("indexed.txt"), std::vector<std::string>{"failed"});
}

}  // namespace
