// shardallize: the command line, the order of the work, the messages and the exit codes.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "host/cli/file_port.h"
#include "host/cli/input_file.h"
#include "host/cli/interrupt.h"
#include "host/cli/output_file.h"
#include "host/cli/progress_bar.h"
#include "host/cli/region.h"
#include "host/cli/safe_output.h"
#include "host/cli/settings.h"
#include "host/driver/dialog_session.h"
#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "host/driver/main_window.h"
#include "host/driver/module_listing.h"

namespace shardallize {
namespace {

constexpr const char* kNotes = R"(
Every channel of the image is a plane of the filter: grey 1, grey+alpha 2, RGB 3, RGBA or CMYK 4,
up to 16. Colour-mapped images are expanded. Pixel values go through exactly as stored: alpha is
never premultiplied, and no colour, gamma or orientation conversion takes place. Images of 16 bits
or floating point are filtered at 8 bits: a value v at full scale (0..1) becomes round(v x 255),
halves rounded up, values outside 0..1 clipped; the output is written at 8 bits. Every frame of
an animation and every page of a multi-page file is filtered alike, with the same cells. Images
may be at most 32767 pixels wide and tall. The output's kind follows OUTPUT's extension (.png,
.jpg, .tif, .webp, .gif, .heic, .avif, .ppm, .pgm, .pbm, .pnm, .pam, .bmp). The input's Exif,
XMP, IPTC, ICC profile, resolution, orientation tag and comment are kept where the kind holds
them; a kind without an orientation tag gets the pixels turned upright. What a kind cannot hold
is converted, with a warning: CMYK to RGB, colour to grey for .pgm, alpha dropped.

The cell size given with --cell is remembered in $XDG_CONFIG_HOME/shardallize/settings
(~/.config/shardallize/settings by default) and used when --cell is not given; 10 at first.

--dialog opens a window showing INPUT and the filter's cell-size dialog over it, with the
remembered size (or --cell N); OK filters with the size chosen and remembers it, Cancel (or
closing the window) ends with exit code 1 and writes nothing. --about shows the filter's About
box (INPUT optional); a click or Enter closes it. Both need a display (DISPLAY or
WAYLAND_DISPLAY). With --screenshot FILE nothing is shown and no display is needed: the screen
with the dialog is saved as a PNG once the dialog is up, the dialog is then cancelled (OUTPUT is
not needed and not written) and the exit code is 0.

Exit codes: 0 success, 1 cancelled, 2 usage error, 3 unreadable or unwritable file (or module),
4 the filter failed (e.g. out of memory), 5 no display for --dialog or --about, 130 interrupted
(Ctrl-C).)";

struct Options {
  std::string input, output, module, screenshot;
  std::optional<int> cell;
  SaveOptions save;
  std::optional<Region> region;
  bool list = false, quiet = false, verbose = false, dialog = false, about = false;
};

void warn(const std::string& message) {
  std::cerr << "shardallize: warning: " << message << '\n';
}

std::string default_module_path() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "shardaqx.so";
  return (exe.parent_path() / ".." / "lib" / "shardaqx.so").lexically_normal().string();
}

std::string describe_result(int16_t result) {
  switch (result) {
    case memFullErr:
      return "out of memory (-108)";
    case filterBadParameters:
      return "unknown selector (-30100)";
    default:
      return "error " + std::to_string(result);
  }
}

// A whole number written in decimal, from `low` to `high`; nullopt otherwise ("010" is ten).
std::optional<int> parse_decimal(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// An option taking a decimal number from `low` to `high`.
void add_number(CLI::App& app, const std::string& name, const std::string& what, int low, int high,
                const std::string& help, std::function<void(int)> store) {
  app.add_option_function<std::string>(
         name,
         [=](const std::string& text) {
           if (std::optional<int> value = parse_decimal(text, low, high)) store(*value);
         },
         help)
      ->check(
          [=](const std::string& text) {
            return parse_decimal(text, low, high)
                       ? std::string()
                       : what + " must be a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + text + "'";
          },
          "N");
}

// Parses into `options`; returns an exit code when the program should end at once.
std::optional<int> parse(int argc, char** argv, Options& options) {
  CLI::App app{
      "Turns the picture in INPUT into a mosaic of irregular convex cells and writes it "
      "to OUTPUT.",
      "shardallize"};
  app.footer(kNotes);
  app.set_version_flag("--version", std::string("shardallize ") + SHARD_VERSION);
  app.add_option("INPUT", options.input, "image file to read");
  app.add_option("OUTPUT", options.output, "image file to write (replaced only when complete)");
  add_number(app, "-c,--cell", "cell size", kMinCellSize, kMaxCellSize,
             "cell size in pixels (remembered for later runs)",
             [&](int value) { options.cell = value; });
  add_number(app, "--quality", "quality", 1, 100,
             "JPEG, WebP, HEIF and AVIF quality, 1 to 100 (default 90)",
             [&](int value) { options.save.quality = value; });
  add_number(app, "--compression", "compression", 0, 9,
             "PNG compression, 0 (none, fastest) to 9 (smallest) (default 6)",
             [&](int value) { options.save.compression = value; });
  app.add_option_function<std::string>(
         "--region", [&](const std::string& text) { options.region = parse_region(text); },
         "area to filter, WxH+X+Y (default: the whole image)")
      ->check(
          [](const std::string& text) {
            return parse_region(text) ? std::string() : "expected WxH+X+Y, got " + text;
          },
          "WxH+X+Y");
  auto* list = app.add_flag("--list", options.list, "print the filter's menu entry and exit");
  auto* dialog = app.add_flag("--dialog", options.dialog,
                              "choose the cell size in the filter's dialog, then filter");
  auto* about = app.add_flag("--about", options.about, "show the filter's About box and exit");
  app.add_option("--screenshot", options.screenshot,
                 "with --dialog or --about: save the screen with the dialog as a PNG, "
                 "then cancel it");
  dialog->excludes(list);
  about->excludes(list)->excludes(dialog);
  app.add_flag("-q,--quiet", options.quiet, "no progress bar");
  app.add_flag("-v,--verbose", options.verbose,
               "print the time spent reading, filtering and writing (the file is\n"
               "written while the filter runs; what is left after it is shown)");
  app.add_option("--module", options.module,
                 "the filter module (default: ../lib/shardaqx.so "
                 "beside the program)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "shardallize: " << e.what()
              << "\nRun 'shardallize --help' for more information.\n";
    return static_cast<int>(ExitCode::usage);
  }
  if (options.module.empty()) options.module = default_module_path();
  auto usage = [](const std::string& message) {
    std::cerr << "shardallize: " << message << "\nRun 'shardallize --help' for more information.\n";
    return static_cast<int>(ExitCode::usage);
  };
  if (!options.screenshot.empty() && !options.dialog && !options.about)
    return usage("--screenshot needs --dialog or --about");
  if (options.about) {
    if (!options.output.empty()) return usage("--about takes no OUTPUT");
    return std::nullopt;
  }
  if (options.dialog && !options.screenshot.empty()) {
    if (options.input.empty()) return usage("INPUT is required");
    return std::nullopt;
  }
  if (!options.list && (options.input.empty() || options.output.empty())) {
    std::cerr << "shardallize: INPUT and OUTPUT are required\n"
                 "Run 'shardallize --help' for more information.\n";
    return static_cast<int>(ExitCode::usage);
  }
  return std::nullopt;
}

int stored_cell_size() {
  StoredCellSize stored = load_cell_size();
  if (!stored.warning.empty()) warn(stored.warning);
  return stored.value.value_or(kDefaultCellSize);
}

int cell_size_for(const Options& options) {
  if (options.dialog) return options.cell.value_or(stored_cell_size());  // the dialog's stores
  if (options.cell) {
    if (std::string error = store_cell_size(*options.cell); !error.empty()) warn(error);
    return *options.cell;
  }
  return stored_cell_size();
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void stop_interrupted() {
  throw Failure(ExitCode::interrupted, "interrupted; no output was written");
}

std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Selector 1 over the main window: the cell size chosen, which is remembered, or nullopt when
// only a screenshot was asked for. Throws Failure (cancelled) when the user cancelled.
std::optional<int> choose_cell_size(const Options& options, const InputFile& input) {
  const Image image = read_page(input);
  Module module(options.module);
  DialogScreen screen("the cell-size dialog", options.screenshot);
  MainWindow main(file_name(options.input), &image);
  FilterSession session(module, static_cast<int16_t>(cell_size_for(options)), main.handle());
  const int16_t result = session.call(filterSelectorParameters);
  if (interrupted()) stop_interrupted();
  screen.check_screenshot();
  if (screen.taking_screenshot()) return std::nullopt;
  if (result == userCanceledErr) throw Failure(ExitCode::cancelled, "cancelled");
  if (result != noErr)
    throw Failure(ExitCode::filter,
                  options.input + ": the cell-size dialog failed: " + describe_result(result));
  if (std::string error = store_cell_size(session.cellsize()); !error.empty()) warn(error);
  return session.cellsize();
}

int show_about_box(const Options& options) {
  install_interrupt_handler();
  std::optional<Image> image;
  if (!options.input.empty()) image = read_image(options.input);
  Module module(options.module);
  DialogScreen screen("the About box", options.screenshot);
  MainWindow main(options.input.empty() ? "shardallize" : file_name(options.input),
                  image ? &*image : nullptr);
  show_about(module, main.handle());
  screen.check_screenshot();
  return static_cast<int>(ExitCode::success);
}

// The kind OUTPUT's name asks for, known before anything is read.
OutputKind output_kind(const std::string& output) {
  if (std::optional<OutputKind> kind = output_kind_for(output)) return *kind;
  throw Failure(ExitCode::file, output +
                                    ": cannot write image: no image kind is known for this "
                                    "name; use one of " +
                                    output_extensions());
}

// Every page in a fresh load of the module, so that each gets the same cells, and so the same
// bytes as when it is filtered alone.
void filter_pages(const Options& options, const InputFile& input, int cell, OutputFile& file,
                  ProgressBar& bar) {
  const ShortRect area = filter_rect_for(options.region, input.width, input.page_height);
  std::unique_ptr<RowReader> source, base;
  for (int page = 0; page < input.pages; ++page) {
    Module module(options.module);
    FilterSession session(module, static_cast<int16_t>(cell));
    FilePort port(input, page, area, file, source, base);
    const FilterCallbacks callbacks{
        [&](int32_t done, int32_t total) {
          if (total > 0)
            bar.update(static_cast<int32_t>(page * 1000 + int64_t{done} * 1000 / total),
                       input.pages * 1000);
        },
        [] { return interrupted(); }};
    const int16_t result = session.run(
        port, PictureShape{input.width, input.page_height, input.planes}, area, callbacks);
    if (interrupted()) stop_interrupted();
    if (result == userCanceledErr) throw Failure(ExitCode::cancelled, "cancelled");
    if (result != noErr)
      throw Failure(ExitCode::filter,
                    options.input + ": the filter failed: " + describe_result(result));
    port.finish();
  }
}

int filter_file(const Options& options) {
  install_interrupt_handler();
  std::optional<SafeOutput> output;  // an unwritable target fails before anything is read
  std::optional<OutputKind> kind;
  if (options.screenshot.empty()) {
    kind = output_kind(options.output);
    output.emplace(options.output);
  }
  InputFile input = open_input(options.input);
  if (input.pages > 1 && kind && !kind->holds_pages) {
    warn(options.output + ": " + kind->name + " holds one picture: only the first of the " +
         std::to_string(input.pages) + " frames or pages is written");
    input.pages = 1;
    input.height = input.page_height;
  }
  filter_rect_for(options.region, input.width, input.page_height);  // a region that does not fit
  int cell = 0;
  if (!options.dialog) {
    cell = cell_size_for(options);
  } else if (std::optional<int> chosen = choose_cell_size(options, input)) {
    cell = *chosen;
  } else {
    return static_cast<int>(ExitCode::success);  // the screenshot was all
  }

  Clock::time_point start = Clock::now();
  OutputFile file(input, *kind, options.save, output->fd(), options.output, warn);
  ProgressBar bar(!options.quiet);
  filter_pages(options, input, cell, file, bar);
  bar.finish();
  const double filtering = seconds_since(start);

  start = Clock::now();
  bar.phase("writing");
  file.finish([&](int rows, int total) { bar.update(rows, total); }, [] { return interrupted(); });
  bar.finish();
  if (interrupted()) stop_interrupted();
  output->commit();
  const double writing = seconds_since(start);
  if (options.verbose)
    std::fprintf(stderr,
                 "shardallize: read and filter %.3f s, write %.3f s more after the filter\n",
                 filtering, writing);
  return static_cast<int>(ExitCode::success);
}

int run(int argc, char** argv) {
  Options options;
  if (std::optional<int> code = parse(argc, argv, options)) return *code;
  if (options.list) {
    std::cout << read_listing(options.module).menu_path() << '\n';
    return static_cast<int>(ExitCode::success);
  }
  if (options.about) return show_about_box(options);
  return filter_file(options);
}

}  // namespace
}  // namespace shardallize

int main(int argc, char** argv) {
  try {
    return shardallize::run(argc, argv);
  } catch (const shardallize::Failure& failure) {
    std::cerr << "shardallize: " << failure.what() << '\n';
    return static_cast<int>(failure.code());
  } catch (const std::bad_alloc&) {
    std::cerr << "shardallize: not enough memory\n";
    return static_cast<int>(shardallize::ExitCode::filter);
  } catch (const std::exception& e) {
    std::cerr << "shardallize: " << e.what() << '\n';
    return static_cast<int>(shardallize::ExitCode::filter);
  }
}
