// Parsing the command line with CLI11, in the program's own words: decimal numbers, the last of
// a repeated option winning, and a help written for people.
#include "host/cli/options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <iostream>

#include "host/cli/messages.h"
#include "host/cli/settings.h"
#include "host/driver/driver.h"

namespace shardallize {

namespace {

// The lines @INTRO@, @QUALITY@ and @COMPRESSION@ are made from the kinds table.
constexpr const char* kHelp = R"(Usage: shardallize [OPTIONS] INPUT OUTPUT
       shardallize [OPTIONS] --output-dir DIR INPUT...
       shardallize --about | --list | --help | --version

@INTRO@

Options:
  -c, --cell N          cell size in pixels, 3 to 300; remembered once a run
                        finishes (at first 10)
      --variant K       another layout of the cells: K = 0, 1, 2 ... 100000
                        (default 0); the same K always gives the same cells
      --region WxH+X+Y  filter only this area of the picture as shown upright
                        (default: the whole picture)
@QUALITY@
@COMPRESSION@
      --format EXT      kind of the output (png, jpg, ...), with the saver's
                        options in brackets if need be (tif[compression=lzw]):
                        needed when OUTPUT is "-"; with --output-dir it replaces
                        the inputs' own
  -o, --output-dir DIR  write DIR/<input's file name> for every INPUT
  -j, --jobs N          with --output-dir: files filtered at once (default: one
                        per processor)
  -n, --no-clobber      leave existing output files alone
      --strip           leave out all metadata: Exif, XMP, IPTC, the ICC profile
                        and the comment (the pixels are turned upright)
      --dialog          choose the cell size in the filter's own dialog first,
                        the mosaic for the size in the field shown behind it
      --no-preview      with --dialog: the picture behind the dialog as it is
      --about           show the filter's About box (INPUT optional)
      --screenshot FILE with --dialog or --about: save the screen with the
                        dialog as a PNG instead of showing it, then cancel it
      --list            print where the filter is listed in a menu
      --module FILE     the filter module (default: the one installed with
                        the program)
  -q, --quiet           no progress bar
  -v, --verbose         say where the time went
  -h, --help            print this help
      --version         print the version

Every channel is a plane of the filter: grey 1, grey and alpha 2, RGB 3, RGBA
or CMYK 4, up to 16. Values go through as stored: alpha is never premultiplied,
no colour or gamma conversion. Deeper pictures are filtered and written at 8
bits (round(v x 255) at full scale, halves up, clipped; signed integers at the
scale of their positive half). Every
frame of an animation and every page of a TIFF is filtered with the same cells.
Pictures may be up to 32767 pixels wide and tall. Exif, XMP, IPTC, the ICC
profile, resolution, orientation and comment are kept where the output's kind
holds them (the Exif thumbnail, a picture of the unfiltered photo, never); a
kind without an orientation tag gets the pixels turned upright. What a kind
cannot hold is converted with a warning: CMYK to RGB (through the file's own
profile), colour to grey for .pgm and .pbm, alpha dropped, partial alpha made
clear or opaque for .gif.

The cell size is remembered in $XDG_CONFIG_HOME/shardallize/settings
(~/.config/shardallize/settings by default). --dialog shows INPUT in a window
with the filter's cell-size dialog over it; OK filters with the size chosen,
Cancel or closing the window ends with exit code 1 and writes nothing. The
dialogs need a display (DISPLAY or WAYLAND_DISPLAY).

Examples:
  shardallize photo.jpg mosaic.jpg
  shardallize -c 25 --variant 3 photo.png mosaic.png
  shardallize --region 800x600+100+50 photo.tif mosaic.tif
  shardallize -o mosaics -j 4 --format webp holiday/*.jpg
  shardallize --format png - - < photo.jpg > mosaic.png
  shardallize --dialog photo.jpg mosaic.jpg

Exit codes:
  0    done (with --output-dir: every file)
  1    cancelled in the dialog
  2    usage error
  3    a file could not be read or written (or memory ran out doing it)
  4    the filter failed (or memory ran out in it)
  5    no display for --dialog or --about
  130  interrupted (Ctrl-C)
)";

// A whole number written in decimal, from `low` to `high`; nullopt otherwise ("010" is ten).
std::optional<int> parse_decimal(const std::string& text, int low, int high) {
  // Nine digits at most keep the sum below within an int: the largest, 999999999, is under
  // 2147483647. Leading zeros count towards the nine, so ten characters are refused even when
  // their value is small.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    // Signs, spaces, points and hexadecimal letters all end here, so "+5" and "5.0" are refused as
    // a whole and not read up to the first odd character.
    if (c < '0' || c > '9') return std::nullopt;
    // Always base ten: "010" goes 0, 1, 10, where a base-guessing parser would read octal 8.
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The last of a repeated option is the one that counts.
template <typename Store>
CLI::Option* add_text(CLI::App& app, const std::string& names, Store store) {
  // The callback runs inside app.parse, after the option's check has passed. It holds its own copy
  // of `store`; what `store` itself refers to must live until the parse is over.
  return app
      .add_option_function<std::string>(names, [store](const std::string& text) { store(text); })
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// What the last check that failed found, in the program's words.
std::string refusal;

// The text is parsed twice: once in the check, which only accepts or refuses, and again in the
// callback, which stores. Both lambdas capture by value because `what`, `low` and `high` are gone
// by the time app.parse calls them.
void add_number(CLI::App& app, const std::string& names, const std::string& what, int low, int high,
                std::function<void(int)> store) {
  add_text(app, names,
           [=](const std::string& text) {
             if (std::optional<int> value = parse_decimal(text, low, high)) store(*value);
           })
      ->check(
          [=](const std::string& text) {
            // To CLI11 an empty string from a check means accepted; anything else becomes a
            // ValidationError.
            if (parse_decimal(text, low, high)) return std::string();
            // Kept in `refusal` as well as returned, because parse_options prints this text and
            // not the exception's own. `--quality 0` gives "the quality must be a whole number
            // from 1 to 100, not '0'".
            refusal = what + " must be a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not '" + text + "'";
            return refusal;
          },
          "");
}

std::string default_module_path() {
  // The overloads that take an error_code report failure without throwing, so a path that cannot
  // be examined counts as absent.
  std::error_code error;
  // The link names the running executable itself, so the result depends neither on the current
  // directory nor on PATH.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "shardaqx.so";
  // The build tree keeps it in lib/ beside bin/; an installation in lib/shardallize/.
  const std::filesystem::path built = exe.parent_path() / ".." / "lib" / "shardaqx.so";
  const std::filesystem::path installed =
      exe.parent_path() / ".." / "lib" / "shardallize" / "shardaqx.so";
  // The installed path is taken only when it exists and the build tree's does not. With neither
  // present, the build tree's path is returned all the same, so the result need not name an
  // existing file.
  if (!std::filesystem::exists(built, error) && std::filesystem::exists(installed, error))
    return installed.lexically_normal().string();
  // Normalising works on the text alone: /a/bin/../lib/shardaqx.so becomes /a/lib/shardaqx.so.
  return built.lexically_normal().string();
}

// The first option in `argv` that takes a value and is given none: at the end, or before another
// option.
std::string option_without_value(const CLI::App& app, int argc, char** argv) {
  // Runs after CLI11 has reported a mismatch, and goes through the raw arguments again to find
  // which option to name.
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    if (token == "--") break;
    // Only a token that is exactly an option's name is found; file names and forms such as
    // --cell=5 give null and are passed over. A type size of 0 marks a flag, which takes no value.
    const CLI::Option* option = app.get_option_no_throw(token);
    if (option == nullptr || option->get_type_size() == 0) continue;
    // The end is tested first, so argv[argc] is never looked into. A lone "-" counts as a value,
    // since it stands for a standard stream; "-o --quiet" leaves -o without one.
    const bool none = i + 1 == argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0');
    if (none) return option->get_name();
  }
  // Reached when the scan finds no culprit; the message then reads "an option needs a value".
  return "an option";
}

// `text` in lines of at most 80 columns, the first after `lead`, the others indented as far.
std::string filled(const std::string& lead, const std::string& text) {
  std::string out = lead;
  size_t column = lead.size();
  for (size_t at = 0; at < text.size();) {
    // After the last word find gives npos, which min turns into the text's length; `at` then
    // passes the end and the loop stops.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // A column beyond the lead means that the line already holds a word. At column 74 a word of 5
    // still fits (74 + 1 + 5 = 80), while one of 6 starts a new line. A word too long for any line
    // stands alone and overruns, as it is never split.
    if (column > lead.size() && column + 1 + word.size() > 80) {
      out += '\n' + std::string(lead.size(), ' ');
      column = lead.size();
    } else if (column > lead.size()) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

// Replaces the first occurrence only. The mark must be in the text: otherwise find gives npos and
// std::string::replace throws std::out_of_range.
void replace(std::string& text, const std::string& mark, const std::string& with) {
  text.replace(text.find(mark), mark.size(), with);
}

}  // namespace

// Puts the kinds table's contents into kHelp, so that the extensions and the kinds listed for
// quality and compression follow the table without an edit to the text.
std::string help_text() {
  std::string kinds;
  for (const std::string& extension : output_kind_extensions())
    kinds += (kinds.empty() ? "" : " ") + extension;
  std::string help = kHelp;
  replace(help, "@INTRO@",
          filled("",
                 "Turns the picture in INPUT into a mosaic of irregular convex cells and "
                 "writes it to OUTPUT, replaced only once it is complete. OUTPUT's extension "
                 "names the kind of file: " +
                     kinds +
                     ". \"-\" as INPUT reads standard input; \"-\" as OUTPUT writes "
                     "standard output, in the kind --format names. libvips's own saver "
                     "options may follow OUTPUT in brackets: mosaic.tif[compression=deflate], "
                     "mosaic.webp[lossless], mosaic.jpg[interlace] (see vips jpegsave, "
                     "tiffsave, ... for each kind's); and INPUT[page=N] filters page N (from "
                     "0) alone."));
  // The lead is 24 characters wide, the column where the descriptions in kHelp begin, so wrapped
  // lines align with the other options.
  replace(help, "@QUALITY@",
          filled("      --quality N       ",
                 kinds_taking(&OutputKind::takes_quality) + " quality, 1 to 100 (default 90)"));
  replace(help, "@COMPRESSION@",
          filled("      --compression N   ", kinds_taking(&OutputKind::takes_compression) +
                                                 " compression, 0 (fastest) to 9 (smallest) "
                                                 "(default 6)"));
  return help;
}

// Prints the message with the advice under it and hands back the exit code, so that a caller can
// refuse and return in one statement.
int usage_error(const std::string& message) {
  say(message, "Run 'shardallize --help' for more information.");
  return static_cast<int>(ExitCode::usage);
}

// An empty result means that the run goes on with `options`; a number is the exit code to end with
// at once, success after --help or --version included. CLI11 fills in the values first, then the
// checks further down judge how they combine. When a number comes back, `options` may be only
// partly filled.
std::optional<int> parse_options(int argc, char** argv, Options& options) {
  CLI::App app{"", "shardallize"};
  // Without arguments this removes CLI11's built-in help flag. Otherwise adding -h,--help below
  // would clash with it.
  app.set_help_flag();
  bool help = false, version = false;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("FILES", options.files);
  add_number(app, "-c,--cell", "the cell size", kMinCellsize, kMaxCellsize,
             [&](int value) { options.cell = value; });
  add_number(app, "--variant", "the variant", 0, kMaxVariant,
             [&](int value) { options.variant = value; });
  add_number(app, "--quality", "the quality", 1, 100, [&](int value) {
    options.save.quality = value;
    // Set whatever the number is, so an explicit 90 can be told from the default 90.
    options.quality_given = true;
  });
  add_number(app, "--compression", "the compression", 0, 9, [&](int value) {
    options.save.compression = value;
    options.compression_given = true;
  });
  add_number(app, "-j,--jobs", "the number of jobs", 1, 1024,
             [&](int value) { options.jobs = value; });
  add_text(app, "--region", [&](const std::string& text) { options.region = parse_region(text); })
      ->check(
          [](const std::string& text) {
            if (parse_region(text)) return std::string();
            refusal = "the region must be WxH+X+Y, not '" + text + "'";
            return refusal;
          },
          "");
  add_text(app, "--format", [&](const std::string& text) { options.format = text; });
  add_text(app, "-o,--output-dir", [&](const std::string& text) { options.output_dir = text; });
  add_text(app, "--module", [&](const std::string& text) { options.module = text; });
  add_text(app, "--screenshot", [&](const std::string& text) { options.screenshot = text; });
  app.add_flag("--list", options.list);
  app.add_flag("--dialog", options.dialog);
  app.add_flag("--no-preview", options.no_preview);
  app.add_flag("--about", options.about);
  app.add_flag("-n,--no-clobber", options.no_clobber);
  app.add_flag("--strip", options.save.strip);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("-v,--verbose", options.verbose);
  // Without this the parse itself would throw on an unknown option, in CLI11's wording.
  app.allow_extras();  // every file is a FILE: what is left over is an unknown option
  try {
    // Both specific exceptions derive from ParseError, so they must be caught before it to get
    // their own messages.
    app.parse(argc, argv);
  } catch (const CLI::ValidationError&) {
    return usage_error(refusal);
  } catch (const CLI::ArgumentMismatch&) {
    return usage_error(option_without_value(app, argc, argv) + " needs a value");
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  // Comes before help and version, so an unknown option is refused even beside --help.
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty())
    return usage_error("unknown option '" + extras.front() + "'");
  if (help) {
    std::cout << help_text();
    return static_cast<int>(ExitCode::success);
  }
  if (version) {
    std::cout << "shardallize " << SHARD_VERSION << '\n';
    return static_cast<int>(ExitCode::success);
  }
  if (options.module.empty()) options.module = default_module_path();
  // The count tells an explicit '' from an option left out, which the empty string alone cannot.
  if (app.get_option("--output-dir")->count() > 0 && options.output_dir.empty())
    return usage_error("--output-dir needs the name of a folder, not ''");

  const size_t files = options.files.size();
  const int modes = int(options.list) + int(options.about) + int(options.dialog);
  if (modes > 1) return usage_error("--list, --about and --dialog go one at a time");
  if (!options.format.empty()) {
    auto [name, saver_options] = split_options(options.format);  // "tif[compression=deflate]"
    if (name.starts_with(".")) name.erase(0, 1);
    // The lookup takes a file name, so the extension is put on a dummy one: "tif" is tried as
    // "x.tif". The message can still quote what the user typed, because options.format is
    // overwritten only afterwards.
    if (!output_kind_for("x." + name))
      return usage_error("no image kind is known as '" + options.format + "'; use one of " +
                         output_extensions());
    options.format = name;
    options.format_options = saver_options;
  }
  if (!options.screenshot.empty() && !options.dialog && !options.about)
    return usage_error("--screenshot needs --dialog or --about");
  if (options.no_preview && !options.dialog) return usage_error("--no-preview needs --dialog");
  // Each mode returns as soon as its own rules hold, so the demand for INPUT and OUTPUT at the end
  // applies only to a plain run or a dialog without a screenshot.
  if (options.list) {
    if (files > 0) return usage_error("--list takes no files");
    return std::nullopt;
  }
  if (options.about) {
    if (files > 1 || options.batch()) return usage_error("--about takes at most INPUT");
    return std::nullopt;
  }
  if (options.batch()) {
    if (options.dialog) return usage_error("--dialog takes one INPUT and OUTPUT, not --output-dir");
    if (files == 0) return usage_error("--output-dir needs at least one INPUT");
    // Outputs are named after their inputs' file names, and standard input has none.
    for (const std::string& file : options.files)
      if (file == "-") return usage_error("standard input cannot be read with --output-dir");
    return std::nullopt;
  }
  // Batch runs have returned by now, so a job count here has nothing to apply to.
  if (options.jobs > 0) return usage_error("--jobs goes with --output-dir");
  // With a screenshot the dialog is cancelled and no picture is written, so OUTPUT may be left
  // out.
  if (options.dialog && !options.screenshot.empty()) {
    if (files != 1 && files != 2) return usage_error("INPUT is required");
    return std::nullopt;
  }
  if (files < 2) return usage_error("INPUT and OUTPUT are required");
  if (files > 2)
    return usage_error("one INPUT and one OUTPUT, or --output-dir DIR for several inputs");
  // "-" has no extension to choose the kind by, so --format must name it.
  if (options.output() == "-" && options.format.empty())
    return usage_error("writing to standard output needs --format");
  return std::nullopt;
}

}  // namespace shardallize
