// Benchmarks of the filter on a 4800 x 3200 photo: the colouring passes per pixel, a whole run
// through the entry point, and the command line against the image library's own decode+encode.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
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
    OIIO::ImageBuf sample(SHARD_SAMPLES_DIR "/coffee.png");
    OIIO::ImageBuf large = OIIO::ImageBufAlgo::resize(sample, "lanczos3", 0,
                                                      OIIO::ROI(0, kWidth, 0, kHeight, 0, 1, 0, 3));
    if (large.has_error() ||
        !OIIO::ImageBufAlgo::noise(large, "gaussian", 0.0f, 2.0f / 255, false, 1)) {
      std::fprintf(stderr, "cannot make the photo from coffee.png\n");
      std::exit(1);
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    large.get_pixels(OIIO::ROI(0, kWidth, 0, kHeight, 0, 1, 0, 3), OIIO::TypeDesc::UINT8,
                     pixels.data());
    return pixels;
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

// A host as the editor would be: one band or tile buffer each way, copied in and out.
class BenchHost {
 public:
  BenchHost(const Picture& picture, int16_t cellsize) : picture_(picture), out_(picture.pixels) {
    record_.abortProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&NeverAbort), 0);
    record_.progressProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(&Progress), 0);
    record_.imageSize =
        ShortPoint{static_cast<int16_t>(picture.height), static_cast<int16_t>(picture.width)};
    record_.planes = static_cast<int16_t>(picture.planes);
    record_.filterRect =
        ShortRect{0, 0, static_cast<int16_t>(picture.height), static_cast<int16_t>(picture.width)};
    params_ = GlobalAlloc(GMEM_MOVEABLE, kParamBlockSize);
    FARPTR block = GlobalLock(params_);
    auto* bytes = static_cast<uint8_t*>(ResolveFarPtr(block));
    FARPTR master = MAKELP(SELECTOROF(block), OFFSETOF(block) + kParamCellsizeOffset);
    std::memcpy(bytes + kParamMasterOffset, &master, sizeof master);
    std::memcpy(bytes + kParamCellsizeOffset, &cellsize, sizeof cellsize);
    record_.parameters = block;
    const DWORD rowbytes = static_cast<DWORD>(picture.width) * picture.planes;
    inHandle_ = GlobalAlloc(GMEM_MOVEABLE, rowbytes * cellsize);
    outHandle_ = GlobalAlloc(GMEM_MOVEABLE, std::max<DWORD>(rowbytes, 128 * 128 * picture.planes));
    in_ = GlobalLock(inHandle_);
    outBuffer_ = GlobalLock(outHandle_);
  }
  ~BenchHost() {
    if (started_) Call(filterSelectorFinish);
    for (HGLOBAL h : {params_, inHandle_, outHandle_}) {
      GlobalUnlock(h);
      GlobalFree(h);
    }
    FreeProcInstance(record_.abortProc);
    FreeProcInstance(record_.progressProc);
  }
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  int16_t Call(int16_t selector) {
    const ShortRect in = record_.inRect, out = record_.outRect;
    const size_t pixel = static_cast<size_t>(picture_.planes);
    const int32_t inRow = (in.right - in.left) * picture_.planes;
    const int32_t outRow = (out.right - out.left) * picture_.planes;
    if (selector == filterSelectorContinue) {
      auto* inBytes = static_cast<uint8_t*>(ResolveFarPtr(in_));
      for (int y = in.top; y < in.bottom; ++y)
        std::memcpy(inBytes + static_cast<size_t>(y - in.top) * inRow,
                    At(picture_.pixels, in.left, y), static_cast<size_t>(inRow));
      auto* outBytes = static_cast<uint8_t*>(ResolveFarPtr(outBuffer_));
      for (int y = out.top; y < out.bottom; ++y)
        std::memcpy(outBytes + static_cast<size_t>(y - out.top) * outRow, At(out_, out.left, y),
                    static_cast<size_t>(outRow));
      record_.inData = in_;
      record_.inRowBytes = inRow;
      record_.outData = outBuffer_;
      record_.outRowBytes = outRow;
    }
    int32_t data = 0;
    int16_t result = 0;
    ENTRYPOINT1(selector, &record_, &data, &result);
    if (selector == filterSelectorContinue) {
      auto* outBytes = static_cast<uint8_t*>(ResolveFarPtr(outBuffer_));
      for (int y = out.top; y < out.bottom; ++y)
        std::memcpy(At(out_, out.left, y), outBytes + static_cast<size_t>(y - out.top) * outRow,
                    static_cast<size_t>(outRow));
    }
    (void)pixel;
    return result;
  }

  // Selectors 2 and 3, then 4 while bands are asked for.
  bool Scatter() {
    started_ = Call(filterSelectorPrepare) == 0 && Call(filterSelectorStart) == 0;
    while (started_ && filled == 0)
      if (Call(filterSelectorContinue) != 0) return false;
    return started_;
  }
  // The rest of the run, to the end and selector 5.
  bool Finish() {
    while (!Empty(record_.inRect) || !Empty(record_.outRect))
      if (Call(filterSelectorContinue) != 0) return false;
    started_ = false;
    return Call(filterSelectorFinish) == 0;
  }

 private:
  static uint8_t NeverAbort() { return 0; }
  static void Progress(int32_t, int32_t) {}
  static bool Empty(const ShortRect& r) { return !r.top && !r.left && !r.bottom && !r.right; }
  uint8_t* At(std::vector<uint8_t>& image, int x, int y) {
    return &image[(static_cast<size_t>(y) * picture_.width + x) * picture_.planes];
  }
  const uint8_t* At(const std::vector<uint8_t>& image, int x, int y) {
    return &image[(static_cast<size_t>(y) * picture_.width + x) * picture_.planes];
  }

  const Picture& picture_;
  std::vector<uint8_t> out_;
  FilterRecord record_{};
  HGLOBAL params_ = 0, inHandle_ = 0, outHandle_ = 0;
  FARPTR in_ = 0, outBuffer_ = 0;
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
  BenchHost host(Photo(planes), cell);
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
    BenchHost host(photo, cell);
    if (!host.Scatter() || !host.Finish()) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  SetPerPixel(state, double(kWidth) * kHeight, Since(start));
}
BENCHMARK(BM_WholeRun)->Arg(10)->ArgName("cell")->Unit(benchmark::kMillisecond);

// The command line on the photo as a file, against reading and writing that file in-process.
const std::string& PhotoFile(const std::string& extension) {
  static std::map<std::string, std::string> written;
  auto found = written.find(extension);
  if (found != written.end()) return found->second;
  static const std::string dir = [] {
    char name[] = "/tmp/shard_bench.XXXXXX";
    return std::string(mkdtemp(name));
  }();
  const std::string path = dir + "/coffee-4800x3200" + extension;
  const Picture& photo = Photo(3);
  auto out = OIIO::ImageOutput::create(path);
  OIIO::ImageSpec spec(photo.width, photo.height, 3, OIIO::TypeDesc::UINT8);
  if (!out || !out->open(path, spec) ||
      !out->write_image(OIIO::TypeDesc::UINT8, photo.pixels.data()) || !out->close()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return written[extension] = path;
}

std::string Output(const std::string& input) {
  const auto dot = input.rfind('.');
  return input.substr(0, dot) + "-out" + input.substr(dot);
}

// Only the decode and the encode, inside this process: seconds.
double DecodeEncodeInProcess(const std::string& input, std::vector<uint8_t>& pixels) {
  const auto start = Clock::now();
  auto in = OIIO::ImageInput::open(input);
  OIIO::ImageSpec spec = in->spec();
  pixels.resize(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
  in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data());
  in->close();
  const std::string output = Output(input);
  auto out = OIIO::ImageOutput::create(output);
  out->open(output, spec);
  out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
  out->close();
  return Since(start);
}

struct ChildRun {
  double seconds = 0, filterSeconds = 0;
  long maxrssKiB = 0;
  bool ok = false;
};

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/shard_bench_config.XXXXXX";
    return std::string(mkdtemp(name));
  }();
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
    run.ok = run.ok && std::fscanf(f, "%ld", &run.maxrssKiB) == 1;
    std::fclose(f);
  }
  return run;
}

// shardallize on the photo: as above, and its own "filter" figure from -v.
ChildRun RunCommandLine(const std::string& input) {
  const std::string log = ScratchDir() + "/verbose.txt";
  ChildRun run = RunChild({SHARD_PROGRAM, "-q", "-v", "-c", "10", input, Output(input)}, log);
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char line[256] = {};
    while (std::fgets(line, sizeof line, f))
      if (const char* at = std::strstr(line, "filter ")) run.filterSeconds = std::atof(at + 7);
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
// shared machine falls on all of them alike: their medians in ms (counter NAME_ms) and their
// peak memory (NAME_MiB, children only). The iteration's own time is the first way's.
struct Way {
  std::string name;
  std::function<ChildRun()> run;
};

void Interleave(benchmark::State& state, const std::vector<Way>& ways) {
  std::vector<std::vector<double>> seconds(ways.size());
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
      peak[i] = std::max(peak[i], run.maxrssKiB);
    }
  for (size_t i = 0; i < ways.size(); ++i) {
    state.counters[ways[i].name + "_ms"] = Median(seconds[i]) * 1000;
    if (peak[i] > 0) state.counters[ways[i].name + "_MiB"] = double(peak[i]) / 1024;
  }
}

Way Child(const std::string& name, const std::vector<std::string>& args) {
  return {name, [args] { return RunChild(args); }};
}

// What every start of the program costs before it reads a byte (loading the image library),
// with its libraries ordered for a faster start and linked as usual.
void BM_ProgramStart(benchmark::State& state) {
  std::vector<Way> ways = {Child("ordered", {SHARD_PROGRAM, "--version"})};
#ifdef SHARD_PROGRAM_AS_LINKED
  ways.push_back(Child("linked", {SHARD_PROGRAM_AS_LINKED, "--version"}));
#endif
  Interleave(state, ways);
}
BENCHMARK(BM_ProgramStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The command line on the photo against only decoding and encoding the same file with the
// same library: in this process, as a program of its own (the same start-up as ours), and as
// the library's own command.
void BM_EndToEnd(benchmark::State& state, const std::string& extension) {
  const std::string& input = PhotoFile(extension);
  std::vector<uint8_t> pixels;
  std::vector<double> filter;
  Interleave(state, {{"command_line",
                      [&] {
                        ChildRun run = RunCommandLine(input);
                        filter.push_back(run.filterSeconds);
                        return run;
                      }},
                     {"in_process",
                      [&] {
                        ChildRun run;
                        run.seconds = DecodeEncodeInProcess(input, pixels);
                        run.ok = true;
                        return run;
                      }},
                     Child("program", {SHARD_DECODE_ENCODE, input, Output(input)}),
                     Child("oiiotool", {"oiiotool", input, "-o", Output(input)})});
  state.counters["filter_ms"] = Median(filter) * 1000;
  state.counters["decoded_MiB"] = double(kWidth) * kHeight * 3 / (1 << 20);
}
BENCHMARK_CAPTURE(BM_EndToEnd, jpeg, std::string(".jpg"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);
BENCHMARK_CAPTURE(BM_EndToEnd, png, std::string(".png"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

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
  const std::string start = "BM_ProgramStart";
  const double startMs = Counter(r, start, "ordered_ms"),
               startPeak = Counter(r, start, "ordered_MiB");
  std::printf(
      "\nCommand line on the photo, cell 10 (targets: JPEG <= 2 x, PNG <= 1.25 x the library's "
      "decode+encode; peak <= 2.5 x the decoded picture); medians of rounds that run each way "
      "in turn\n");
  for (const char* format : {"jpeg", "png"}) {
    const std::string name = std::string("BM_EndToEnd/") + format;
    auto ms = [&](const char* way) { return Counter(r, name, std::string(way) + "_ms"); };
    auto mib = [&](const char* way) { return Counter(r, name, std::string(way) + "_MiB"); };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const double whole = ms("command_line"), filter = Counter(r, name, "filter_ms");
    const double peak = mib("command_line"), decoded = Counter(r, name, "decoded_MiB");
    std::printf("  %s: command line %.0f ms, of which the filter %.0f ms (%.0f%%)\n", format, whole,
                filter, 100 * ratio(filter, whole));
    std::printf("    decode+encode in this process:           %5.0f ms, ratio %.2f\n",
                ms("in_process"), ratio(whole, ms("in_process")));
    std::printf("    decode+encode as a program, start-up in: %5.0f ms, ratio %.2f\n",
                ms("program"), ratio(whole, ms("program")));
    std::printf("    oiiotool IN -o OUT:                      %5.0f ms, ratio %.2f\n",
                ms("oiiotool"), ratio(whole, ms("oiiotool")));
    std::printf(
        "    peak %.0f MiB = %.2f x the decoded %.0f MiB; above the program's start (%.0f MiB): "
        "%.0f MiB = %.2f x; decode+encode program %.0f MiB, oiiotool %.0f MiB\n",
        peak, ratio(peak, decoded), decoded, startPeak, peak - startPeak,
        ratio(peak - startPeak, decoded), mib("program"), mib("oiiotool"));
  }
  std::printf("  start of the program alone (--version): %.0f ms, peak %.0f MiB\n", startMs,
              startPeak);
  const double linked = Counter(r, start, "linked_ms");
  if (linked > 0) std::printf("  the same, linked without the start-up order: %.0f ms\n", linked);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
