// The libvips operation as a program using libvips reaches it: found by libvips among its
// modules (VIPSHOME is the build's lib/), its pixels against the command line's, the same cells
// from every call, its errors and the kill flag.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/host/temp_dir.h"

namespace {

using shardallize::TempDir;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(vips_init("operation_test"), 0);
    vips_cache_set_max(0);  // every call a call of its own, not an earlier one's result
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// An owned image.
struct Image {
  VipsImage* image = nullptr;
  Image() = default;
  explicit Image(VipsImage* i) : image(i) {}
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&& o) noexcept : image(o.image) { o.image = nullptr; }
  ~Image() {
    if (image) g_object_unref(image);
  }
};

std::string error_text() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  return text;
}

Image load(const std::string& path) {
  Image image(vips_image_new_from_file(path.c_str(), nullptr));
  EXPECT_NE(image.image, nullptr) << path << ": " << error_text();
  return image;
}

// The operation's result, or null with the error in `error`.
Image shardallize(VipsImage* in, int cell, int variant, std::string* error = nullptr) {
  VipsImage* out = nullptr;
  if (vips_call("shardallize", in, &out, "cell", cell, "variant", variant, nullptr) != 0) {
    if (error) *error = error_text();
    return Image();
  }
  return Image(out);
}

// Every pixel, computed; "" with the error in `error` when the computation fails.
std::string pixels(VipsImage* image, std::string* error = nullptr) {
  size_t size = 0;
  void* data = vips_image_write_to_memory(image, &size);
  if (data == nullptr) {
    if (error) *error = error_text();
    return "";
  }
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

std::string filtered(const std::string& path, int cell, int variant) {
  Image in = load(path);
  Image out = shardallize(in.image, cell, variant);
  if (!out.image) return "";
  return pixels(out.image);
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command line's output for the same file, read back.
std::string command_line(const std::string& input, int cell, int variant, const TempDir& dir) {
  const std::string out = (dir.path() / "cli.png").string();
  EXPECT_EQ(run(std::string(SHARDALLIZE_PATH) + " -q -c " + std::to_string(cell) + " --variant " +
                std::to_string(variant) + " '" + input + "' '" + out + "'"),
            0);
  Image back = load(out);
  return back.image ? pixels(back.image) : "";
}

TEST(Operation, IsOneOfLibvipssOwn) {
  EXPECT_NE(vips_type_find("VipsOperation", "shardallize"), 0u)
      << "VIPSHOME=" << (getenv("VIPSHOME") ? getenv("VIPSHOME") : "");
}

// Layouts and depths the command line takes, each written by libvips itself: the operation
// gives the command line's pixels, byte for byte, and its layout.
TEST(Operation, GivesTheCommandLinesPixels) {
  TempDir dir;
  Image coffee = load(SAMPLES "/coffee.png");
  ASSERT_TRUE(coffee.image);
  struct Case {
    const char* name;
    std::string file;
    VipsInterpretation layout;
  };
  std::vector<Case> cases;
  auto made = [&](const char* name, VipsImage* image, VipsInterpretation layout) {
    const std::string path = (dir.path() / name).string();
    ASSERT_EQ(vips_image_write_to_file(image, path.c_str(), nullptr), 0) << error_text();
    g_object_unref(image);
    cases.push_back({name, path, layout});
  };
  cases.push_back({"rgb.png", SAMPLES "/coffee.png", VIPS_INTERPRETATION_sRGB});
  cases.push_back({"grey16.tif", SAMPLES "/chessboard_GRAY_U16.tif", VIPS_INTERPRETATION_B_W});
  VipsImage *t = nullptr, *u = nullptr;
  ASSERT_EQ(vips_colourspace(coffee.image, &t, VIPS_INTERPRETATION_B_W, nullptr), 0);
  ASSERT_EQ(vips_bandjoin_const1(t, &u, 128, nullptr), 0);
  g_object_unref(t);
  made("grey-alpha.png", u, VIPS_INTERPRETATION_B_W);
  ASSERT_EQ(vips_cast(coffee.image, &t, VIPS_FORMAT_USHORT, nullptr), 0);
  ASSERT_EQ(vips_linear1(t, &u, 257.0, 0.0, "uchar", FALSE, nullptr), 0);
  g_object_unref(t);
  ASSERT_EQ(vips_cast(u, &t, VIPS_FORMAT_USHORT, nullptr), 0);
  g_object_unref(u);
  t->Type = VIPS_INTERPRETATION_RGB16;
  made("rgb16.png", t, VIPS_INTERPRETATION_sRGB);
  // Floats at full scale 1, some above it and below 0: clipped as the command line clips them.
  ASSERT_EQ(vips_linear1(coffee.image, &t, 1.2 / 255.0, -0.1, nullptr), 0);
  made("float.tif", t, VIPS_INTERPRETATION_sRGB);
  // An orientation tag: the pixels are filtered as stored, not turned upright.
  ASSERT_EQ(vips_copy(coffee.image, &t, nullptr), 0);
  vips_image_set_int(t, VIPS_META_ORIENTATION, 6);
  made("turned.png", t, VIPS_INTERPRETATION_sRGB);
  ASSERT_EQ(vips_bandjoin_const1(coffee.image, &t, 200, nullptr), 0);
  made("rgba.png", t, VIPS_INTERPRETATION_sRGB);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image in = load(c.file);
    Image out = shardallize(in.image, 20, 3);
    ASSERT_TRUE(out.image);
    EXPECT_EQ(vips_image_get_format(out.image), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(vips_image_get_bands(out.image), vips_image_get_bands(in.image));
    EXPECT_EQ(vips_image_get_interpretation(out.image), c.layout);
    const std::string ours = pixels(out.image);
    const std::string theirs = command_line(c.file, 20, 3, dir);
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(ours == theirs) << "the operation's pixels differ from the command line's";
  }
}

// The module's random source is never reseeded: each call needs a load of its own, also one
// after another in this process, and each thread's at the same time.
TEST(Operation, EveryCallGivesTheSameCells) {
  const std::string first = filtered(SAMPLES "/coffee.png", 12, 0);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(filtered(SAMPLES "/coffee.png", 12, 1), first);  // another variant, other cells
  EXPECT_TRUE(filtered(SAMPLES "/coffee.png", 12, 0) == first) << "the second call";

  std::vector<std::string> results(6);
  std::vector<std::thread> threads;
  for (std::string& result : results)
    threads.emplace_back([&result] { result = filtered(SAMPLES "/coffee.png", 12, 0); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_TRUE(result == first) << "a thread's call";
}

// Two runs in one pipeline, computed together by libvips's threads tile by tile, and the same
// image computed twice (libvips asks for its rows from the top again).
TEST(Operation, RunsInterleavedAndAgain) {
  Image in = load(SAMPLES "/coffee.png");
  Image a = shardallize(in.image, 9, 2), b = shardallize(in.image, 9, 2);
  ASSERT_TRUE(a.image && b.image);
  VipsImage* joined = nullptr;
  ASSERT_EQ(vips_join(a.image, b.image, &joined, VIPS_DIRECTION_HORIZONTAL, nullptr), 0);
  Image both(joined);
  const std::string joint = pixels(both.image), once = filtered(SAMPLES "/coffee.png", 9, 2);
  ASSERT_EQ(joint.size(), 2 * once.size());
  const size_t row = once.size() / 400;
  for (size_t y = 0; y < 400; ++y) {
    ASSERT_EQ(joint.compare(2 * y * row, row, once, y * row, row), 0) << "the left run, row " << y;
    ASSERT_EQ(joint.compare((2 * y + 1) * row, row, once, y * row, row), 0)
        << "the right run, row " << y;
  }
  EXPECT_TRUE(pixels(a.image) == once) << "the same image computed a second time";
}

TEST(Operation, RefusesWhatTheCommandLineRefuses) {
  Image in = load(SAMPLES "/coffee.png");
  struct Case {
    int cell, variant;
    const char* message;
  } cases[] = {
      {2, 0, "shardallize: the cell size must be a whole number from 3 to 300, not 2"},
      {301, 0, "shardallize: the cell size must be a whole number from 3 to 300, not 301"},
      {10, -1, "shardallize: the variant must be a whole number from 0 to 100000, not -1"},
      {10, 100001, "shardallize: the variant must be a whole number from 0 to 100000, not 100001"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(shardallize(in.image, c.cell, c.variant, &error).image) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  for (int cell : {3, 300}) EXPECT_TRUE(shardallize(in.image, cell, 0).image) << cell;

  VipsImage *complex = nullptr, *many = nullptr;
  ASSERT_EQ(vips_black(&complex, 8, 8, nullptr), 0);
  Image c(complex);
  ASSERT_EQ(vips_cast(c.image, &complex, VIPS_FORMAT_COMPLEX, nullptr), 0);
  Image cc(complex);
  std::string error;
  EXPECT_FALSE(shardallize(cc.image, 10, 0, &error).image);
  EXPECT_NE(error.find("complex"), std::string::npos) << error;
  ASSERT_EQ(vips_black(&many, 8, 8, "bands", 17, nullptr), 0);
  Image m(many);
  EXPECT_FALSE(shardallize(m.image, 10, 0, &error).image);
  EXPECT_NE(error.find("the image has 17 channels; at most 16 are supported"), std::string::npos)
      << error;
}

// What `body` prints on standard output, where libvips complains of arguments it cannot hash.
std::string standard_output_of(const std::function<void()>& body) {
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  if (capture == nullptr || saved < 0 || dup2(fileno(capture), STDOUT_FILENO) < 0) {
    ADD_FAILURE() << "cannot capture standard output";
    return "";
  }
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string printed;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) printed += static_cast<char>(c);
  std::fclose(capture);
  return printed;
}

// The cell size and variant let any value through to build, which refuses it, and yet they are
// ints to libvips: its cache of operations hashes and compares them without a word. Every other
// int in the process is still checked, and corrected, by GLib.
TEST(Operation, ItsIntsAreLibvipssAndOtherIntsAreStillChecked) {
  Image in = load(SAMPLES "/coffee.png");
  vips_cache_set_max(100);
  const std::string printed = standard_output_of([&] {
    EXPECT_TRUE(shardallize(in.image, 20, 3).image);
    EXPECT_TRUE(shardallize(in.image, 20, 3).image);  // found in the cache
  });
  vips_cache_set_max(0);
  EXPECT_EQ(printed, "");

  auto* black = G_OBJECT_CLASS(g_type_class_ref(vips_type_find("VipsOperation", "black")));
  GParamSpec* bands = g_object_class_find_property(black, "bands");
  ASSERT_TRUE(bands != nullptr && G_IS_PARAM_SPEC_INT(bands));
  GParamSpec* fresh =
      g_param_spec_ref_sink(g_param_spec_int("n", "N", "n", 3, 300, 10, G_PARAM_READWRITE));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_INT);
  for (auto [spec, given, corrected] : {std::tuple{bands, 0, 1}, std::tuple{fresh, 301, 300}}) {
    g_value_set_int(&value, given);
    EXPECT_TRUE(g_param_value_validate(spec, &value)) << spec->name << " " << given;
    EXPECT_EQ(g_value_get_int(&value), corrected) << spec->name;
  }
  g_param_spec_unref(fresh);
  g_type_class_unref(black);
}

// Rows of the input made on demand; after `kill_after` rows the output is killed, as a program
// does it from its progress callback.
struct Watched {
  VipsImage* out = nullptr;
  int kill_after = 0;
  std::atomic<int> rows{0};
};

int grey_rows(VipsRegion* region, void*, void* a, void*, gboolean*) {
  auto* watched = static_cast<Watched*>(a);
  const VipsRect& r = region->valid;
  for (int y = r.top; y < r.top + r.height; ++y)
    memset(VIPS_REGION_ADDR(region, r.left, y), y & 0xFF, static_cast<size_t>(r.width));
  if ((watched->rows += r.height) >= watched->kill_after && watched->out)
    vips_image_set_kill(watched->out, TRUE);
  return 0;
}

// A grey picture 500 wide whose rows are made as they are asked for, counted in `watched`.
Image watched_rows(Watched* watched, int height) {
  VipsImage* in = vips_image_new();
  vips_image_init_fields(in, 500, height, 1, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_B_W, 1, 1);
  if (vips_image_pipelinev(in, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0 ||
      vips_image_generate(in, nullptr, grey_rows, nullptr, watched, nullptr) != 0) {
    g_object_unref(in);
    return Image(nullptr);
  }
  return Image(in);
}

TEST(Operation, TheKillFlagStopsIt) {
  Watched watched;
  const int height = 3000;
  watched.kill_after = 600;
  Image input = watched_rows(&watched, height);
  ASSERT_TRUE(input.image);
  Image out = shardallize(input.image, 10, 0);
  ASSERT_TRUE(out.image);
  watched.out = out.image;
  std::string error;
  EXPECT_EQ(pixels(out.image, &error), "");
  EXPECT_NE(error.find("shardallize: the filter was stopped"), std::string::npos) << error;
  // The seeds are sampled band by band, each after the abort test: it stopped at once.
  EXPECT_LT(watched.rows.load(), height / 2);
}

// Once the input is read to its end, everything upstream is told that it may let go of what it
// keeps (a loader's cache of rows, as tall as the buffers of all libvips's threads), while the
// colouring is still to come: the output's progress has barely begun.
struct Progress {
  std::atomic<int> evals{0};
  std::atomic<int> evals_at_minimise{-1};
};

void count_eval(VipsImage*, VipsProgress*, void* data) {
  ++static_cast<Progress*>(data)->evals;
}

void note_minimise(VipsImage*, void* data) {
  auto* progress = static_cast<Progress*>(data);
  int never = -1;
  progress->evals_at_minimise.compare_exchange_strong(never, progress->evals.load());
}

TEST(Operation, LetsTheInputGoOnceRead) {
  Watched watched;
  const int height = 3000;
  watched.kill_after = 10 * height;  // never
  Image input = watched_rows(&watched, height);
  ASSERT_TRUE(input.image);
  Progress progress;
  g_signal_connect(input.image, "minimise", G_CALLBACK(note_minimise), &progress);
  Image out = shardallize(input.image, 10, 0);
  ASSERT_TRUE(out.image);
  vips_image_set_progress(out.image, TRUE);
  g_signal_connect(out.image, "eval", G_CALLBACK(count_eval), &progress);
  EXPECT_FALSE(pixels(out.image).empty());
  EXPECT_EQ(watched.rows.load(), height) << "the input is read once";
  ASSERT_GE(progress.evals.load(), 4);
  EXPECT_GE(progress.evals_at_minimise.load(), 0) << "never let go";
  EXPECT_LT(progress.evals_at_minimise.load(), progress.evals.load() / 2)
      << "let go only after " << progress.evals_at_minimise.load() << " of "
      << progress.evals.load() << " steps of the output";
}

}  // namespace
