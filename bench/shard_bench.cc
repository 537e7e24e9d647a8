// Benchmarks of the filter on a 4800 x 3200 photo: the colouring passes per pixel, a whole run
// through the entry point, and the command line against libvips's own `vips copy` of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "host/driver/driver.h"
#include "shell/shell.h"

namespace {

constexpr int kWidth = 4800, kHeight = 3200;

struct Picture {
  int width = 0, height = 0, planes = 0;
  std::vector<uint8_t> pixels;  // interleaved
};

// coffee.png enlarged 8 times (Lanczos) with a light noise of its own (sigma 2 of 255, fixed
// seed), so that the file compresses as a camera's photo of that size does. Tiling the sample
// instead would make every row repeat 600 pixels to its left: PNG's compressor then finds it
// and writes a quarter of a real photo's file in a third of its time. 1 plane is the red
// channel; 4 planes add a channel of their own.
const Picture& Photo(int planes) {
  static std::map<int, Picture> made;
  auto found = made.find(planes);
  if (found != made.end()) return found->second;
  static const std::vector<uint8_t> rgb = [] {
    VipsImage *sample = nullptr, *large = nullptr, *noise = nullptr, *sum = nullptr,
              *bytes = nullptr;
    size_t size = 0;
    void* pixels = nullptr;
    if (!(sample = vips_image_new_from_file(SHARD_SAMPLE, nullptr)) ||
        vips_resize(sample, &large, 8.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0 ||
        vips_gaussnoise(&noise, kWidth, kHeight, "sigma", 2.0, "mean", 0.0, "seed", 1, nullptr) !=
            0 ||
        vips_add(large, noise, &sum, nullptr) != 0 || vips_cast_uchar(sum, &bytes, nullptr) != 0 ||
        vips_image_get_width(bytes) != kWidth || vips_image_get_height(bytes) != kHeight ||
        !(pixels = vips_image_write_to_memory(bytes, &size))) {
      std::fprintf(stderr, "cannot make the photo from coffee.png: %s\n", vips_error_buffer());
      std::exit(1);
    }
    std::vector<uint8_t> made(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
    g_free(pixels);
    for (VipsImage* image : {sample, large, noise, sum, bytes}) g_object_unref(image);
    return made;
  }();
  Picture& p = made[planes];
  p.width = kWidth;
  p.height = kHeight;
  p.planes = planes;
  p.pixels.resize(static_cast<size_t>(kWidth) * kHeight * planes);
  for (size_t i = 0, n = static_cast<size_t>(kWidth) * kHeight; i < n; ++i) {
    const uint8_t* from = &rgb[i * 3];
    uint8_t* to = &p.pixels[i * planes];
    for (int c = 0; c < planes; ++c)
      to[c] = c < 3 ? from[c] : static_cast<uint8_t>(from[0] ^ from[2]);
  }
  return p;
}

// The picture's pixels as the driver every host uses lends them: one band or tile buffer each
// way, copied in and out, the source kept apart from the output.
class BenchRun {
 public:
  BenchRun(const Picture& picture, int16_t cellsize)
      : picture_(picture),
        out_(picture.pixels),
        shape_{picture.width, picture.height, picture.planes},
        port_(picture.pixels.data(), out_.data(), shape_),
        session_(&ENTRYPOINT1, 0, cellsize) {
    session_.record().imageSize =
        ShortPoint{static_cast<int16_t>(picture.height), static_cast<int16_t>(picture.width)};
    session_.record().planes = static_cast<int16_t>(picture.planes);
    session_.record().filterRect =
        ShortRect{0, 0, static_cast<int16_t>(picture.height), static_cast<int16_t>(picture.width)};
  }
  ~BenchRun() {
    if (started_) session_.call(filterSelectorFinish);
  }
  BenchRun(const BenchRun&) = delete;
  BenchRun& operator=(const BenchRun&) = delete;

  // Selectors 2 and 3, then 4 while bands are asked for.
  bool Scatter() {
    started_ = session_.call(filterSelectorPrepare) == 0 && session_.call(filterSelectorStart) == 0;
    while (started_ && filled == 0)
      if (session_.step(port_, shape_) != 0) return false;
    return started_;
  }
  // The rest of the run, to the end and selector 5.
  bool Finish() {
    while (!Empty(session_.record().inRect) || !Empty(session_.record().outRect))
      if (session_.step(port_, shape_) != 0) return false;
    started_ = false;
    return session_.call(filterSelectorFinish) == 0;
  }

 private:
  static bool Empty(const ShortRect& r) { return !r.top && !r.left && !r.bottom && !r.right; }

  const Picture& picture_;
  std::vector<uint8_t> out_;
  shardallize::PictureShape shape_;
  shardallize::TwoPicturePort port_;
  shardallize::FilterSession session_;
  bool started_ = false;
};

// The yardstick: each pixel takes the colour of its nearest seed by squared distance over the
// 3 x 3 bins, first found winning, hard edges.
void NaiveTile(const CellSeeds* s, const CellTile* t) {
  for (int32_t y = t->sy; y < t->ey; ++y) {
    uint8_t* pixel = t->out + static_cast<ptrdiff_t>(y - t->sy) * t->rowbytes;
    const int32_t ybin = y / s->cellsize;
    const int16_t py = static_cast<int16_t>(y << 4);
    for (int32_t x = t->sx; x < t->ex; ++x) {
      const int32_t xbin = x / s->cellsize;
      const int16_t px = static_cast<int16_t>(x << 4);
      int32_t best = INT32_MAX, nearest = 0;
      for (int32_t row = ybin - 1; row <= ybin + 1; ++row) {
        if (row < 0 || row > s->rcm1) continue;
        for (int32_t col = xbin - 1; col <= xbin + 1; ++col) {
          if (col < 0 || col > s->ccm1) continue;
          for (int32_t k = 2 * (row * s->colcells + col), e = k + 2; k < e; ++k) {
            const int32_t dx = static_cast<int16_t>(s->x[k] - px);
            const int32_t dy = static_cast<int16_t>(s->y[k] - py);
            const int32_t d = dx * dx + dy * dy;
            if (d < best) {
              best = d;
              nearest = k;
            }
          }
        }
      }
      for (int16_t c = 0; c < s->numchans; ++c)
        pixel[c] = s->gray[static_cast<ptrdiff_t>(c) * s->maxindex + nearest];
      pixel += s->numchans;
    }
  }
}

enum Pass { kFast, kFastBaseline, kReference, kNaive };

// One pass over every 128 x 128 tile of the first width x height pixels of the area.
void ColourArea(Pass pass, const CellSeeds& seeds, const CellDists& dists, int width, int height,
                std::vector<uint8_t>& out) {
  const int32_t rowbytes = 128 * seeds.numchans;
  for (int32_t y = 0; y < height; y += 128)
    for (int32_t x = 0; x < width; x += 128) {
      CellTile tile{y,       std::min(y + 128, height), x, std::min(x + 128, width), out.data(),
                    rowbytes};
      if (pass == kFast) colourtilefast(&seeds, &tile, nullptr, &dists);
      if (pass == kFastBaseline) colourtilepath(kPathBaseline, &seeds, &tile, nullptr, &dists);
      if (pass == kReference) colourtile(&seeds, &tile, nullptr);
      if (pass == kNaive) NaiveTile(&seeds, &tile);
    }
}

// ns per pixel from the loop's own wall time (or the iterations' manual times).
void SetPerPixel(benchmark::State& state, double pixels, double seconds) {
  state.counters["ns_per_px"] = seconds * 1e9 / (pixels * double(state.iterations()));
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Colour(benchmark::State& state, Pass pass) {
  const auto cell = static_cast<int16_t>(state.range(0));
  const int planes = static_cast<int>(state.range(1));
  BenchRun host(Photo(planes), cell);
  if (!host.Scatter()) {
    state.SkipWithError("the run did not start");
    return;
  }
  const CellSeeds seeds = runseeds();
  const CellDists dists = rundists();
  // the straightforward pass is slow: a 640 x 384 corner of the area is enough
  const int width = pass == kReference ? 640 : kWidth, height = pass == kReference ? 384 : kHeight;
  std::vector<uint8_t> out(128 * 128 * planes);
  const auto start = Clock::now();
  for (auto _ : state) {
    ColourArea(pass, seeds, dists, width, height, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetPerPixel(state, double(width) * height, Since(start));
}

void ColourArgs(benchmark::internal::Benchmark* b) {
  for (int planes : {1, 4})
    for (int cell : {3, 10, 40, 300}) b->Args({cell, planes});
  // the fastest of five repetitions: on a shared machine, other work only ever adds time
  b->ArgNames({"cell", "planes"})->Unit(benchmark::kMillisecond)->Repetitions(5);
}
BENCHMARK_CAPTURE(BM_Colour, fast, kFast)->Apply(ColourArgs);
BENCHMARK_CAPTURE(BM_Colour, fast_baseline, kFastBaseline)->Apply(ColourArgs);
BENCHMARK_CAPTURE(BM_Colour, reference, kReference)->Apply(ColourArgs);
BENCHMARK_CAPTURE(BM_Colour, naive, kNaive)->Apply(ColourArgs);

// A whole run through the entry point with the host's copying: scatter, colour, every call.
void BM_WholeRun(benchmark::State& state) {
  const auto cell = static_cast<int16_t>(state.range(0));
  const Picture& photo = Photo(3);
  const auto start = Clock::now();
  for (auto _ : state) {
    BenchRun host(photo, cell);
    if (!host.Scatter() || !host.Finish()) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  SetPerPixel(state, double(kWidth) * kHeight, Since(start));
}
BENCHMARK(BM_WholeRun)->Arg(10)->ArgName("cell")->Unit(benchmark::kMillisecond);

// The command line on files, against libvips's own command copying the same file with the same
// encoder settings.
// The folders the benchmark makes, removed when it ends.
std::vector<std::string>& MadeDirs() {
  static std::vector<std::string> made;
  return made;
}

std::string MakeDir(const char* pattern) {
  std::string name = pattern;
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a folder %s: %s\n", pattern, std::strerror(errno));
    std::exit(1);
  }
  MadeDirs().push_back(name);
  return name;
}

const std::string& WorkDir() {
  static const std::string dir = MakeDir("/tmp/shard_bench.XXXXXX");
  return dir;
}

void Save(VipsImage* image, const std::string& path) {
  if (vips_image_write_to_file(image, path.c_str(), nullptr) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), vips_error_buffer());
    std::exit(1);
  }
}

// The photo as a file: JPEG at quality 90, PNG at compression 6.
const std::string& PhotoFile(const std::string& extension) {
  static std::map<std::string, std::string> written;
  auto found = written.find(extension);
  if (found != written.end()) return found->second;
  const Picture& photo = Photo(3);
  VipsImage* image = vips_image_new_from_memory(photo.pixels.data(), photo.pixels.size(),
                                                photo.width, photo.height, 3, VIPS_FORMAT_UCHAR);
  const std::string path = WorkDir() + "/photo-4800x3200" + extension;
  Save(image, path + (extension == ".jpg" ? "[Q=90]" : "[compression=6]"));
  g_object_unref(image);
  return written[extension] = path;
}

// A 1 x 1 picture: starting up and nothing else.
const std::string& TinyFile() {
  static const std::string path = [] {
    VipsImage* image = nullptr;
    vips_black(&image, 1, 1, "bands", 3, nullptr);
    const std::string p = WorkDir() + "/tiny.png";
    Save(image, p);
    g_object_unref(image);
    return p;
  }();
  return path;
}

// The sample enlarged to 32767 x 32767, the largest picture the filter takes, as a JPEG; noisy,
// with the photo's light noise (sigma 2 of 255), which JPEG decodes and encodes more slowly.
const std::string& HugeFile(bool noisy = false) {
  static std::map<bool, std::string> made;
  auto found = made.find(noisy);
  if (found != made.end()) return found->second;
  VipsImage *sample = vips_image_new_from_file(SHARD_SAMPLE, nullptr), *large = nullptr,
            *cut = nullptr, *noise = nullptr, *sum = nullptr, *bytes = nullptr;
  // Enlarged a little past the size, then cut to it: scaling alone may round a pixel short.
  if (!sample ||
      vips_resize(sample, &large, 32768.0 / 600, "vscale", 32768.0 / 400, nullptr) != 0 ||
      vips_crop(large, &cut, 0, 0, 32767, 32767, nullptr) != 0 ||
      (noisy &&
       (vips_gaussnoise(&noise, 32767, 32767, "sigma", 2.0, "mean", 0.0, "seed", 1, nullptr) != 0 ||
        vips_add(cut, noise, &sum, nullptr) != 0 || vips_cast_uchar(sum, &bytes, nullptr) != 0))) {
    std::fprintf(stderr, "cannot make the huge picture: %s\n", vips_error_buffer());
    std::exit(1);
  }
  const std::string p =
      WorkDir() + (noisy ? "/huge-noisy-32767x32767.jpg" : "/huge-32767x32767.jpg");
  Save(noisy ? bytes : cut, p + "[Q=90]");
  for (VipsImage* image : {sample, large, cut, noise, sum, bytes})
    if (image) g_object_unref(image);
  return made[noisy] = p;
}

// Many small pages of noise, 16 x 16 each: a TIFF's pages or a GIF's frames.
const std::string& PagesFile(const std::string& extension, int pages) {
  static std::map<std::string, std::string> written;
  const std::string path = WorkDir() + "/pages-" + std::to_string(pages) + extension;
  if (written.count(path)) return written[path];
  VipsImage *noise = nullptr, *bytes = nullptr;
  if (vips_gaussnoise(&noise, 16, 16 * pages, "sigma", 40.0, "mean", 128.0, "seed", 2, nullptr) !=
          0 ||
      vips_cast_uchar(noise, &bytes, nullptr) != 0) {
    std::fprintf(stderr, "cannot make the pages: %s\n", vips_error_buffer());
    std::exit(1);
  }
  vips_image_set_int(bytes, VIPS_META_PAGE_HEIGHT, 16);
  Save(bytes, path);
  g_object_unref(bytes);
  g_object_unref(noise);
  return written[path] = path;
}

std::string Output(const std::string& input, const std::string& who) {
  const auto dot = input.rfind('.');
  return input.substr(0, dot) + "-" + who + input.substr(dot);
}

off_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

struct ChildRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system, every thread
  long maxrssKiB = 0;
  bool ok = false;
};

const std::string& ScratchDir() {
  static const std::string dir = MakeDir("/tmp/shard_bench_config.XXXXXX");
  return dir;
}

// A command as a child, through shard_peak_memory: wall time, success and its peak resident
// size. Its stderr goes to `log` (or nowhere), its stdout nowhere; XDG_CONFIG_HOME is a scratch
// folder, so that no run touches the user's settings.
ChildRun RunChild(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
  const std::string peakFile = ScratchDir() + "/peak.txt";
  std::vector<std::string> all = {SHARD_PEAK_MEMORY, peakFile};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The environment as it is, but for XDG_CONFIG_HOME.
  const std::string config = "XDG_CONFIG_HOME=" + ScratchDir();
  std::vector<char*> env = {const_cast<char*>(config.c_str())};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  ChildRun run;
  std::remove(peakFile.c_str());
  // posix_spawn, not fork: copying the benchmark's page tables would be timed with the child.
  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child) return run;
  run.seconds = Since(start);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (FILE* f = std::fopen(peakFile.c_str(), "r")) {
    long cpuMs = 0;
    run.ok = run.ok && std::fscanf(f, "%ld %ld", &run.maxrssKiB, &cpuMs) == 2;
    run.cpuSeconds = double(cpuMs) / 1000;
    std::fclose(f);
  }
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ways of doing one job, run one after the other in each round, so that a slow spell of a
// shared machine falls on all of them alike: their medians in ms (counter NAME_ms), of the
// processor time too (NAME_cpu_ms), and their peak memory (NAME_MiB). The iteration's own time
// is the first way's.
struct Way {
  std::string name;
  std::function<ChildRun()> run;
};

void Interleave(benchmark::State& state, const std::vector<Way>& ways) {
  std::vector<std::vector<double>> seconds(ways.size()), cpu(ways.size());
  std::vector<long> peak(ways.size(), 0);
  for (auto _ : state)
    for (size_t i = 0; i < ways.size(); ++i) {
      const ChildRun run = ways[i].run();
      if (!run.ok) {
        state.SkipWithError((ways[i].name + " failed").c_str());
        return;
      }
      if (i == 0) state.SetIterationTime(run.seconds);
      seconds[i].push_back(run.seconds);
      cpu[i].push_back(run.cpuSeconds);
      peak[i] = std::max(peak[i], run.maxrssKiB);
    }
  for (size_t i = 0; i < ways.size(); ++i) {
    state.counters[ways[i].name + "_ms"] = Median(seconds[i]) * 1000;
    state.counters[ways[i].name + "_cpu_ms"] = Median(cpu[i]) * 1000;
    if (peak[i] > 0) state.counters[ways[i].name + "_MiB"] = double(peak[i]) / 1024;
  }
}

Way Child(const std::string& name, const std::vector<std::string>& args) {
  return {name, [args] { return RunChild(args); }};
}

// shardallize and `vips copy` on the same file, with the same encoder settings; `load` are
// libvips's options for the input (all its pages: "[n=-1]"). Then shardallize once more with
// the module built to colour on one thread, for the processor time the threads cost.
void CommandAgainstVips(benchmark::State& state, const std::string& input,
                        const std::string& settings, const std::vector<std::string>& ours,
                        const std::string& load = "") {
  std::vector<std::string> command = {SHARD_PROGRAM, "-q", "-c", "10"};
  command.insert(command.end(), ours.begin(), ours.end());
  std::vector<std::string> one = command;
  one.insert(one.end(), {"--module", SHARD_ONE_THREAD_MODULE, input, Output(input, "one")});
  command.push_back(input);
  command.push_back(Output(input, "shardallize"));
  Interleave(state,
             {Child("shardallize", command),
              Child("vips", {"vips", "copy", input + load, Output(input, "vips") + settings}),
              Child("one_thread", one)});
}

void BM_Jpeg(benchmark::State& state) {
  CommandAgainstVips(state, PhotoFile(".jpg"), "[Q=90]", {"--quality", "90"});
}
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// Also the size of our file against libvips's own encoding of the same mosaic.
void BM_Png(benchmark::State& state) {
  const std::string& input = PhotoFile(".png");
  CommandAgainstVips(state, input, "[compression=6]", {"--compression", "6"});
  const std::string ours = Output(input, "shardallize");
  const std::string theirs = Output(input, "mosaic-by-vips");
  if (!RunChild({"vips", "copy", ours, theirs + "[compression=6]"}).ok) {
    state.SkipWithError("vips copy of the mosaic failed");
    return;
  }
  state.counters["size_ratio"] = double(FileSize(ours)) / double(FileSize(theirs));
}
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Tiny(benchmark::State& state) {
  CommandAgainstVips(state, TinyFile(), "", {});
}
BENCHMARK(BM_Tiny)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// Eight photos at once with four jobs, against the same eight one run after the other.
void BM_Batch(benchmark::State& state) {
  const std::string& photo = PhotoFile(".jpg");
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i) {
    const std::string copy = WorkDir() + "/batch-" + std::to_string(i) + ".jpg";
    std::filesystem::copy_file(photo, copy, std::filesystem::copy_options::overwrite_existing);
    inputs.push_back(copy);
  }
  const std::string out = WorkDir() + "/batch-out";
  std::filesystem::create_directories(out);
  std::vector<std::string> batch = {SHARD_PROGRAM, "-q", "-c", "10", "-o", out, "-j", "4"};
  batch.insert(batch.end(), inputs.begin(), inputs.end());
  Interleave(state, {Child("batch", batch), {"singles", [&] {
                                               ChildRun all;
                                               all.ok = true;
                                               for (const std::string& input : inputs) {
                                                 const ChildRun one =
                                                     RunChild({SHARD_PROGRAM, "-q", "-c", "10",
                                                               input, Output(input, "single")});
                                                 all.ok = all.ok && one.ok;
                                                 all.seconds += one.seconds;
                                               }
                                               return all;
                                             }}});
}
BENCHMARK(BM_Batch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Huge(benchmark::State& state) {
  CommandAgainstVips(state, HugeFile(), "[Q=90]", {"--quality", "90"});
}
BENCHMARK(BM_Huge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_HugeNoisy(benchmark::State& state) {
  CommandAgainstVips(state, HugeFile(true), "[Q=90]", {"--quality", "90"});
}
BENCHMARK(BM_HugeNoisy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Every page through a fresh load of the module: the run grows with the pages as libvips's does.
void BM_ManyPages(benchmark::State& state) {
  CommandAgainstVips(state, PagesFile(".tif", static_cast<int>(state.range(0))), "", {}, "[n=-1]");
}
BENCHMARK(BM_ManyPages)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ManyFrames(benchmark::State& state) {
  CommandAgainstVips(state, PagesFile(".gif", static_cast<int>(state.range(0))), "", {}, "[n=-1]");
}
BENCHMARK(BM_ManyFrames)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The libvips operation through libvips's own program (the module from this build's lib/)
// against the command line, on the same file with the same encoder settings. `threads`: libvips's
// (0 for its default, one per core), whose buffers grow with them; the command line uses one.
void OperationAgainstCommand(benchmark::State& state, const std::string& input, int threads = 0) {
  const char* home = std::getenv("VIPSHOME");
  const std::string before = home ? home : "";
  setenv("VIPSHOME", SHARD_VIPSHOME, 1);
  if (threads > 0)
    setenv("VIPS_CONCURRENCY", std::to_string(threads).c_str(), 1);
  else
    unsetenv("VIPS_CONCURRENCY");
  Interleave(state, {Child("shardallize", {SHARD_PROGRAM, "-q", "-c", "10", "--quality", "90",
                                           input, Output(input, "shardallize")}),
                     Child("operation", {"vips", "shardallize", input,
                                         Output(input, "operation") + "[Q=90]", "--cell", "10"})});
  unsetenv("VIPS_CONCURRENCY");
  if (before.empty())
    unsetenv("VIPSHOME");
  else
    setenv("VIPSHOME", before.c_str(), 1);
}

void BM_OperationJpeg(benchmark::State& state) {
  OperationAgainstCommand(state, PhotoFile(".jpg"));
}
BENCHMARK(BM_OperationJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_OperationHuge(benchmark::State& state) {
  OperationAgainstCommand(state, HugeFile(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OperationHuge)
    ->ArgName("threads")
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Keeps every run's figures for the summary after the table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Figures by name and arguments; of repetitions, the fastest.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto found = figures.find(name);
      if (found != figures.end() && found->second.ms <= run.GetAdjustedRealTime()) continue;
      Figures& f = figures[name];
      f.ms = run.GetAdjustedRealTime();
      f.counters.clear();
      for (const auto& [counter, value] : run.counters) f.counters[counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Figures {
    double ms = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Figures> figures;
};

double Counter(const SummaryReporter& r, const std::string& name, const std::string& counter) {
  auto found = r.figures.find(name);
  if (found == r.figures.end()) return 0;
  auto value = found->second.counters.find(counter);
  return value == found->second.counters.end() ? 0 : value->second;
}

void PrintSummary(const SummaryReporter& r) {
  std::printf(
      "\nColouring, ns per pixel (targets: fast/naive <= 0.6 at cell 10, "
      "fast/reference <= 1/30)\n");
  std::printf("%6s %6s %9s %9s %11s %9s %10s %10s\n", "planes", "cell", "fast", "baseline",
              "reference", "naive", "fast/ref", "fast/naive");
  for (int planes : {1, 4}) {
    double lo = 1e30, hi = 0;
    for (int cell : {3, 10, 40, 300}) {
      const std::string args =
          "/cell:" + std::to_string(cell) + "/planes:" + std::to_string(planes);
      const double fast = Counter(r, "BM_Colour/fast" + args, "ns_per_px");
      const double ref = Counter(r, "BM_Colour/reference" + args, "ns_per_px");
      const double naive = Counter(r, "BM_Colour/naive" + args, "ns_per_px");
      const double baseline = Counter(r, "BM_Colour/fast_baseline" + args, "ns_per_px");
      if (fast > 0) lo = std::min(lo, fast), hi = std::max(hi, fast);
      std::printf("%6d %6d %9.2f %9.2f %11.1f %9.2f %10.4f %10.3f\n", planes, cell, fast, baseline,
                  ref, naive, ref > 0 ? fast / ref : 0, naive > 0 ? fast / naive : 0);
    }
    if (hi > 0)
      std::printf("       fast, slowest/fastest cell size: %.2f (target <= 2)\n", hi / lo);
  }
  std::printf("\nWhole run through ENTRYPOINT1, 3 planes, cell 10: %.2f ns per pixel\n",
              Counter(r, "BM_WholeRun/cell:10", "ns_per_px"));
  std::printf(
      "\nThe command line (cell 10) against `vips copy` of the same file with the same encoder "
      "settings; medians of rounds that run each in turn\n");
  std::printf(
      "(1 thread: the same program with the module built to colour on one thread; cpu: processor "
      "time, ours over that of the one-thread run)\n");
  std::printf("%-28s %8s %8s %6s %7s %8s %6s %6s %7s %8s %6s %7s\n", "", "ours ms", "vips ms",
              "ratio", "target", "1 thr ms", "gain", "cpu", "target", "ours MiB", "ratio",
              "target");
  struct Row {
    const char* name;
    const char* bench;
    double time_target, memory_target;  // the memory ratio's, or in MiB when above 10
  };
  for (const Row& row :
       {Row{"JPEG 4800 x 3200, Q 90", "BM_Jpeg", 1.3, 1.5},
        Row{"PNG 4800 x 3200", "BM_Png", 1.0, 1.5}, Row{"1 x 1 PNG (start-up)", "BM_Tiny", 1.5, 0},
        Row{"JPEG 32767 x 32767, Q 90", "BM_Huge", 1.9, 256},
        Row{"same, noisy", "BM_HugeNoisy", 1.3, 256},
        Row{"TIFF of 1000 16 x 16 pages", "BM_ManyPages/1000", 2.0, 0},
        Row{"GIF of 2000 16 x 16 frames", "BM_ManyFrames/2000", 2.0, 0}}) {
    const double ours = Counter(r, row.bench, "shardallize_ms"),
                 theirs = Counter(r, row.bench, "vips_ms"),
                 one = Counter(r, row.bench, "one_thread_ms");
    const double cpu = Counter(r, row.bench, "shardallize_cpu_ms"),
                 one_cpu = Counter(r, row.bench, "one_thread_cpu_ms");
    const double ours_mib = Counter(r, row.bench, "shardallize_MiB"),
                 theirs_mib = Counter(r, row.bench, "vips_MiB");
    char memory_target[16] = "-";
    if (row.memory_target > 10)
      std::snprintf(memory_target, sizeof memory_target, "%.0f MiB", row.memory_target);
    else if (row.memory_target > 0)
      std::snprintf(memory_target, sizeof memory_target, "<= %.2g", row.memory_target);
    char time_target[16];
    std::snprintf(time_target, sizeof time_target, "<= %.2g", row.time_target);
    std::printf("%-28s %8.0f %8.0f %6.2f %7s %8.0f %6.2f %6.2f %7s %8.0f %6.2f %7s\n", row.name,
                ours, theirs, theirs > 0 ? ours / theirs : 0, time_target, one,
                ours > 0 ? one / ours : 0, one_cpu > 0 ? cpu / one_cpu : 0, "<= 1.5", ours_mib,
                theirs_mib > 0 ? ours_mib / theirs_mib : 0, memory_target);
  }
  std::printf(
      "PNG file size against libvips's own encoding of the same mosaic: %.3f (target <= 1.1)\n",
      Counter(r, "BM_Png", "size_ratio"));
  std::printf("Peak memory on the 32767 x 32767 JPEG: %.0f MiB, noisy %.0f MiB (target <= 256)\n",
              Counter(r, "BM_Huge", "shardallize_MiB"),
              Counter(r, "BM_HugeNoisy", "shardallize_MiB"));
  std::printf(
      "\nThe libvips operation (vips shardallize) against the command line, same file and "
      "settings\n");
  std::printf("%-28s %10s %10s %7s %9s %9s %7s %7s\n", "", "op ms", "cli ms", "ratio", "op MiB",
              "cli MiB", "ratio", "target");
  for (const auto& [name, bench] :
       {std::pair{"JPEG 4800 x 3200, Q 90", "BM_OperationJpeg"},
        std::pair{"JPEG 32767 x 32767, 4 threads", "BM_OperationHuge/threads:4"},
        std::pair{"same, 8 threads", "BM_OperationHuge/threads:8"},
        std::pair{"same, 15 threads", "BM_OperationHuge/threads:15"}}) {
    const double op = Counter(r, bench, "operation_ms"), cli = Counter(r, bench, "shardallize_ms");
    const double op_mib = Counter(r, bench, "operation_MiB"),
                 cli_mib = Counter(r, bench, "shardallize_MiB");
    std::printf("%-28s %10.0f %10.0f %7.2f %9.0f %9.0f %7.2f %7s\n", name, op, cli,
                cli > 0 ? op / cli : 0, op_mib, cli_mib, cli_mib > 0 ? op_mib / cli_mib : 0,
                "<= 1.25");
  }
  const double batch = Counter(r, "BM_Batch", "batch_ms"),
               singles = Counter(r, "BM_Batch", "singles_ms");
  std::printf(
      "\n8 JPEG photos with -j 4: %.0f ms against %.0f ms for 8 single runs: %.2f (target <= "
      "0.45)\n",
      batch, singles, singles > 0 ? batch / singles : 0);
}

}  // namespace

int main(int argc, char** argv) {
  // libvips's start names its prefix in VIPSHOME, which every child would inherit: the command
  // line, seeing it set, would load libvips's modules at its start as a user's run does not.
  const char* home = std::getenv("VIPSHOME");
  const std::string vipshome = home ? home : "";
  if (VIPS_INIT("shard_bench") != 0) {
    std::fprintf(stderr, "cannot start libvips: %s\n", vips_error_buffer());
    return 1;
  }
  if (vipshome.empty()) unsetenv("VIPSHOME");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  for (const std::string& dir : MadeDirs()) std::filesystem::remove_all(dir);
  return 0;
}
