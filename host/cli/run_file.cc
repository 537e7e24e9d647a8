// Filtering one file: output checked, input opened, every page through a fresh load of the
// module, the rows encoded behind it, the file put in place.
#include "host/cli/run_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include "host/cli/interrupt.h"
#include "host/cli/messages.h"
#include "host/cli/orientation.h"
#include "host/cli/progress_bar.h"
#include "host/cli/settings.h"
#include "host/driver/driver.h"
#include "host/files/file_port.h"
#include "host/files/input_file.h"
#include "host/files/output_file.h"
#include "host/files/safe_output.h"

namespace shardallize {

namespace {

constexpr const char* kStandardInput = "standard input";
constexpr const char* kStandardOutput = "standard output";

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void stop_interrupted() {
  throw Failure(ExitCode::interrupted, "interrupted; no output was written");
}

std::string file_name(const std::string& path) {
  return path == "-" ? kStandardInput : std::filesystem::path(path).filename().string();
}

// The kind the output is written as: --format, or the name's extension. A name of no known
// kind, or of another kind than --format's, is a usage error like an unknown --format.
const OutputKind& output_kind(const Options& options, const std::string& output) {
  struct stat st {};
  if (output != "-" && ::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Failure(ExitCode::file,
                  shown_name(output) + ": cannot write image: " + std::strerror(EISDIR));
  const OutputKind* named = output == "-" ? nullptr : output_kind_for(output);
  if (!options.format.empty()) {
    const OutputKind& kind = *output_kind_for("x." + options.format);
    if (named != nullptr && named != &kind)
      throw Failure(ExitCode::usage, shown_name(output) + ": --format " + options.format +
                                         " would write a " + kind.name + " file under a " +
                                         named->name + " name");
    return kind;
  }
  if (named != nullptr) return *named;
  throw Failure(ExitCode::usage, shown_name(output) +
                                     ": no image kind is known for this name; use one of " +
                                     output_extensions() + ", or --format");
}

// An encoder setting given for a kind that has no such setting is said, not silently ignored.
void warn_unused_settings(const Options& options, const OutputKind& kind,
                          const std::string& output) {
  if (options.quality_given && !kind.takes_quality)
    warn(output + ": " + kind.name + " has no quality (--quality is for " +
         kinds_taking(&OutputKind::takes_quality) + "); ignored");
  if (options.compression_given && !kind.takes_compression)
    warn(output + ": " + kind.name + " has no compression level (--compression is for " +
         kinds_taking(&OutputKind::takes_compression) + "); ignored");
}

// The file layer's failure with the input's name as messages show it.
InputFile open_named(const std::string& input) {
  try {
    return open_input(input);
  } catch (const Failure& failure) {
    const std::string message = failure.what();
    if (!message.starts_with(input + ": ")) throw;
    throw Failure(failure.code(), shown_name(input) + message.substr(input.size()));
  }
}

// Everything a stream holds, up to its end. A Ctrl-C while it waits for more stops the run: the
// end a pipe comes to when Ctrl-C also stopped the program writing it is no empty picture.
InputFile read_stream(int fd, const std::string& name) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (interrupted()) stop_interrupted();
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(ExitCode::file, name + ": cannot read image: " + std::strerror(errno));
    if (n == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  if (bytes->empty()) throw Failure(ExitCode::file, name + ": cannot read image: it is empty");
  return open_input_bytes(std::move(bytes), name);
}

InputFile open(const std::string& input) {
  if (input == "-") {
    // A picture is never typed: a program waiting for one on a terminal only seems to hang.
    if (::isatty(STDIN_FILENO))
      throw Failure(ExitCode::usage, "standard input is a terminal: redirect a file into it");
    return read_stream(STDIN_FILENO, kStandardInput);
  }
  // A pipe, <(command) or a device is read as standard input is: it cannot be read twice.
  struct stat st {};
  if (::stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw Failure(ExitCode::file,
                    shown_name(input) + ": cannot read image: " + std::strerror(errno));
    try {
      InputFile file = read_stream(fd, shown_name(input));
      ::close(fd);
      return file;
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  return open_named(input);
}

// The Exif orientation the picture is shown by.
int orientation_of(const InputFile& input) {
  return vips_image_get_orientation(input.image.get());
}

// Selector 1 over the main window: the cell size chosen, or nullopt when only a screenshot was
// asked for. Throws Failure (cancelled) when the user cancelled.
std::optional<int> choose_cell_size(const Options& options, const InputFile& input, int cell) {
  const Image stored = read_page(input);
  const int orientation = orientation_of(input);
  const Image image = upright_image(stored, orientation);  // as viewers show it
  const bool person = options.screenshot.empty() && !options.no_preview;
  // The first page's run after OK, short of its size, on the pixels as stored; started before
  // the module is loaded here.
  PreviewWorker worker(PreviewJob{options.module, person ? &stored : nullptr,
                                  filter_rect_for(options.region, input.width, input.page_height),
                                  options.variant});
  Module module(options.module);
  DialogScreen screen("the cell-size dialog", options.screenshot, [] { return interrupted(); });
  MainWindow main(file_name(options.input()), &image, person);
  LivePreview preview(main, worker, cell,
                      [&](const Image& mosaic) { return upright_image(mosaic, orientation); });
  screen.set_idle([&] { return preview.tick(); });
  FilterSession session(module, static_cast<int16_t>(cell), main.dialog_owner());
  const int16_t result = session.call(filterSelectorParameters);
  screen.set_idle({});
  if (interrupted()) stop_interrupted();
  screen.check_screenshot();
  if (screen.taking_screenshot()) return std::nullopt;
  if (result == userCanceledErr) throw Failure(ExitCode::cancelled, "cancelled");
  if (result != noErr)
    throw Failure(ExitCode::filter,
                  input.name + ": the cell-size dialog failed: " + describe_module_result(result));
  return session.cellsize();
}

// Every page in a fresh load of the module, so that each gets the same cells, and so the same
// bytes as when it is filtered alone.
// The bar shows part `part` of `parts` (pictures of a file written one after the other).
struct BarPart {
  ProgressBar& bar;
  int part = 0, parts = 1;
  void update(int64_t done, int64_t total) const {
    bar.update(static_cast<int32_t>((part * total + done) / parts), static_cast<int32_t>(total));
  }
};

void filter_pages(const Options& options, const InputFile& input, int cell, OutputFile& file,
                  const BarPart& bar) {
  const ShortRect area =
      filter_rect_for(options.region, input.width, input.page_height, orientation_of(input));
  std::unique_ptr<RowReader> source, base;
  for (int page = 0; page < input.pages; ++page) {
    Module module(options.module);
    skip_to_variant(module, options.variant);
    FilterSession session(module, static_cast<int16_t>(cell));
    FilePort port(input, page, area, file, source, base);
    const FilterCallbacks callbacks{
        [&](int32_t done, int32_t total) {
          if (total <= 0) return;
          // One bar for the whole run: half the filter's own count, half the rows encoded.
          const int64_t filtered =
              (page * int64_t{1000} + int64_t{done} * 1000 / total) / input.pages;
          const int64_t encoded = int64_t{file.rows_encoded()} * 1000 / file.height();
          bar.update(filtered + encoded, 2000);
        },
        [] { return interrupted(); }};
    const int16_t result = session.run(
        port, PictureShape{input.width, input.page_height, input.planes}, area, callbacks);
    if (interrupted()) stop_interrupted();
    if (result == userCanceledErr) throw Failure(ExitCode::cancelled, "cancelled");
    if (result != noErr)
      throw Failure(ExitCode::filter,
                    input.name + ": the filter failed: " + describe_module_result(result));
    port.finish();
  }
}

// An unnamed file in memory for one page of a TIFF, appended to the output once written.
int page_file() {
  const int fd = ::memfd_create("shardallize-page", MFD_CLOEXEC);
  if (fd < 0)
    throw Failure(ExitCode::file,
                  std::string("cannot make a page in memory: ") + std::strerror(errno));
  return fd;
}

void copy_file_to(int from, int to, const std::string& name) {
  char chunk[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw Failure(ExitCode::file, name + ": cannot write image: " + std::strerror(errno));
    if (n == 0) break;
    if (const int error = write_fully(to, chunk, static_cast<size_t>(n)); error != 0)
      throw Failure(ExitCode::file, name + ": cannot write image: " + std::strerror(error));
    at += n;
  }
  ::close(from);
}

// The one page asked for with [page=N], the only loader option taken.
std::optional<int> input_page(const NamedOptions& input) {
  if (input.options.empty()) return std::nullopt;
  const std::string& text = input.options;
  size_t used = 0;
  int page = -1;
  if (text.starts_with("page=")) try {
      page = std::stoi(text.substr(5), &used);
    } catch (const std::exception&) {
    }
  if (page < 0 || 5 + used != text.size())
    throw Failure(ExitCode::usage, shown_name(input.name) + ": [" + text +
                                       "] is not an input option; [page=N] (from 0) is");
  return page;
}

// Replaces `file` by its page `page` alone.
void keep_one_page(std::optional<InputFile>& file, int page) {
  const int pages = std::max(file->pages, file->file_pages);
  if (page >= pages)
    throw Failure(ExitCode::file, file->name + ": cannot read image: it has " +
                                      std::to_string(pages) + " pages, from 0; there is no page " +
                                      std::to_string(page));
  if (file->decoded) return;  // a PAM file: one picture
  InputFile one = open_page(*file, page);
  one.pages = one.file_pages = 1;
  one.height = one.page_height;
  file.emplace(std::move(one));
}

// Where a run writes: the name as messages show it, the kind and the saver's options, and the
// file the picture goes into until it is put in place.
struct Target {
  std::string shown;
  const OutputKind* kind = nullptr;  // none when only a screenshot is taken
  SaveOptions save;
  std::optional<SafeOutput> safe;  // none for standard output
  int fd() const { return safe ? safe->fd() : STDOUT_FILENO; }
};

// Checks the output `named` and opens its file, so that an unwritable target fails before
// anything is read. False when --no-clobber leaves an existing file alone.
bool open_target(const Options& options, const std::string& named, Target& target) {
  const NamedOptions split = split_options(named);  // "mosaic.tif[compression=deflate]"
  const std::string& output = split.name;
  target.save = options.save;  // --format's saver options, then the name's over them
  target.save.libvips = options.format_options;
  if (!split.options.empty())
    target.save.libvips += (target.save.libvips.empty() ? "" : ",") + split.options;
  const bool to_stdout = output == "-";
  target.shown = to_stdout ? kStandardOutput : shown_name(output);
  if (!options.screenshot.empty()) return true;
  target.kind = &output_kind(options, output);
  if (std::string error = format_options_error(options); !error.empty())
    throw Failure(ExitCode::usage, error);
  if (std::string error = save_options_error(*target.kind, target.save.libvips); !error.empty())
    throw Failure(ExitCode::usage, target.shown + ": " + error);
  warn_unused_settings(options, *target.kind, target.shown);
  if (to_stdout && ::isatty(STDOUT_FILENO))
    throw Failure(ExitCode::usage, "standard output is a terminal: redirect it to a file");
  if (!to_stdout && options.no_clobber && ::access(output.c_str(), F_OK) == 0) {
    say(target.shown + ": exists; left alone (--no-clobber)");
    return false;
  }
  try {
    if (!to_stdout)
      target.safe.emplace(output, target.shown);  // a FIFO's open waits for its reader
  } catch (const Failure&) {
    if (interrupted()) stop_interrupted();
    throw;
  }
  return true;
}

// The input opened, or its page `page` alone.
InputFile open_picture(const std::string& input, std::optional<int> page) {
  std::optional<InputFile> opened;
  try {
    opened.emplace(open(input));
  } catch (const Failure&) {
    if (interrupted()) stop_interrupted();  // the reading failed because it was stopped
    throw;
  }
  if (interrupted()) stop_interrupted();
  if (page) keep_one_page(opened, *page);
  return std::move(*opened);
}

// How many pictures the output gets: pages of several sizes are pictures of their own, each
// opened alone, and only TIFF holds them. What a kind cannot hold is said, and left out.
int pictures_written(InputFile& picture, const Target& target) {
  const OutputKind* kind = target.kind;
  const std::string& shown = target.shown;
  int pictures = picture.file_pages > picture.pages ? picture.file_pages : 1;
  if ((picture.pages > 1 || pictures > 1) && kind && !kind->holds_pages) {
    warn(shown + ": " + kind->name + " holds one picture: only the first of the " +
         std::to_string(std::max(picture.pages, pictures)) + " frames or pages is written");
    picture.pages = pictures = 1;
    picture.height = picture.page_height;
  } else if (pictures > 1 && kind && kind->append_page == nullptr) {
    // libvips writes frames of one size. Put on one screen, each page would show over the last
    // one's remains or in a border it never had: the pages are not an animation.
    warn(shown + ": the first of the " + std::to_string(pictures) +
         " pages is written: they differ in size, and " + kind->name +
         " frames of several sizes cannot be written (a TIFF holds them all)");
    pictures = 1;
  }
  return pictures;
}

struct Times {
  double filtering = 0;       // seconds of reading and filtering
  Clock::time_point writing;  // since when the encoder has only been finishing
};

// Filters and encodes every picture into the target's file, the later pages of a TIFF appended
// to the first.
Times write_pictures(const Options& options, const InputFile& picture, int pictures, int cell,
                     const Target& target, bool quiet) {
  Times times;
  Clock::time_point start = Clock::now();
  const int out = target.fd();
  // Appending a page links it from the file's last one: a pipe gets the whole file at the end.
  const bool seekable = ::lseek(out, 0, SEEK_CUR) >= 0;
  const int whole = pictures > 1 && !seekable ? page_file() : out;
  ProgressBar bar(!quiet);
  std::set<std::string> said;  // each page would say the same
  const Warn warn_once = [&](const std::string& message) {
    if (said.insert(message).second) warn(message);
  };
  for (int k = 0; k < pictures; ++k) {
    InputFile later;
    if (k > 0) later = open_page(picture, k);
    const InputFile& one = k == 0 ? picture : later;
    if (k > 0) filter_rect_for(options.region, one.width, one.page_height, orientation_of(one));
    const int fd = k == 0 ? whole : page_file();
    const BarPart part{bar, k, pictures};
    {
      OutputFile file(one, *target.kind, target.save, fd, target.shown, warn_once);
      filter_pages(options, one, cell, file, part);
      times.filtering += seconds_since(start);
      start = Clock::now();
      try {
        file.finish(
            [&](int rows, int total) { part.update(1000 + rows * int64_t{1000} / total, 2000); },
            [] { return interrupted(); });
      } catch (const Failure&) {
        if (interrupted()) stop_interrupted();  // the writing stopped because it was asked to
        throw;
      }
    }
    if (k > 0) {
      const std::string error = target.kind->append_page(whole, fd);
      ::close(fd);
      if (!error.empty())
        throw Failure(ExitCode::file, target.shown + ": cannot write image: " + error);
    }
  }
  if (whole != out) copy_file_to(whole, out, target.shown);
  bar.finish();
  times.writing = start;
  return times;
}

}  // namespace

int cell_size_for(const Options& options) {
  if (options.cell) return *options.cell;
  StoredCellSize stored = load_cell_size();
  if (!stored.warning.empty()) warn(stored.warning);
  return stored.value.value_or(kDefCellsize);
}

// A file of the whole name, brackets and all, is that file.
NamedOptions input_options(const std::string& named) {
  struct stat st {};
  if (named == "-" || ::stat(named.c_str(), &st) == 0) return {named, ""};
  return split_options(named);
}

std::string format_options_error(const Options& options) {
  if (options.format_options.empty()) return {};
  const std::string error =
      save_options_error(*output_kind_for("x." + options.format), options.format_options);
  if (error.empty()) return {};
  return "--format " + options.format + "[" + options.format_options + "]: " + error;
}

int filter_file(const Options& options, const std::string& input_named, const std::string& named,
                int cell, bool quiet) {
  install_interrupt_handler();
  const NamedOptions input_split = input_options(input_named);  // "scan.tif[page=2]"
  const std::string& input = input_split.name;
  const std::optional<int> page = input_page(input_split);
  struct stat st {};
  if (input != "-" && ::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode))  // before its output
    throw Failure(ExitCode::file,
                  shown_name(input) + ": cannot read image: " + std::strerror(EISDIR));
  Target target;
  if (!open_target(options, named, target)) return static_cast<int>(ExitCode::success);
  InputFile picture = open_picture(input, page);
  const int pictures = pictures_written(picture, target);
  filter_rect_for(options.region, picture.width, picture.page_height,
                  orientation_of(picture));  // fails when outside
  if (options.dialog) {
    std::optional<int> chosen = choose_cell_size(options, picture, cell);
    if (!chosen) return static_cast<int>(ExitCode::success);  // the screenshot was all
    cell = *chosen;
  }
  const Times times = write_pictures(options, picture, pictures, cell, target, quiet);
  if (interrupted()) stop_interrupted();
  if (target.safe) target.safe->commit();
  if (options.verbose)
    std::fprintf(
        stderr, "shardallize: %s: read and filter %.3f s, write %.3f s more after the filter\n",
        shown_name(file_name(input)).c_str(), times.filtering, seconds_since(times.writing));
  if (options.dialog || options.cell)  // only a finished run remembers its cell size
    if (std::string error = store_cell_size(cell); !error.empty()) warn(error);
  return static_cast<int>(ExitCode::success);
}

}  // namespace shardallize
