// The real program on files the tests make and on the sample photos: results, exactness of the
// stored values, metadata, limits, errors, and interruption.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/driver/filter_session.h"
#include "host/files/input_file.h"
#include "host/files/netpbm_file.h"
#include "platform/testing.h"
#include "tests/host/program_test.h"
#include "tests/host/temp_dir.h"
#include "tests/host/test_pictures.h"

namespace shardallize {
namespace {

// Each test starts the built program as a child process on files in the `work` folder, then checks
// its exit code, its messages and the files it left. Expected pixels come from a second run of the
// program or from `filtered`, which runs the same module inside the test process. GoogleTest
// builds a new fixture for each test, so folders and settings are never shared between tests.
// Within one test the runs share a settings folder, so a run without `-c` can depend on the runs
// before it.
class Cli : public ProgramTest {};

// The first run goes without `-q` and must still leave standard error empty. The second differs
// only in that flag, so equal files also show that `-q` does not touch the result.
TEST_F(Cli, CoffeeIsFilteredToTheSameBytesEveryTimeAndKeepsItsResolution) {
  ProgramResult first = run({"-c", "20", sample("coffee.png"), work.file("a.png")});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  ProgramResult second = run({"-q", "-c", "20", sample("coffee.png"), work.file("b.png")});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(contents(work.file("a.png")), contents(work.file("b.png")));

  Image in = read_image(sample("coffee.png"));
  Image out = read_image(work.file("a.png"));
  ASSERT_EQ(out.width, 600);
  ASSERT_EQ(out.height, 400);
  ASSERT_EQ(out.planes, 3);
  // Without this, a program that merely copied its input would pass every other check here.
  EXPECT_NE(out.pixels, in.pixels);
  const InputFile written = open_input(work.file("a.png"));
  // libvips keeps resolution in pixels per millimetre, so 3.78 stored there times 25.4 gives
  // 96.012 per inch.
  EXPECT_NEAR(vips_image_get_xres(written.image.get()) * 25.4, 96.012, 0.01);  // dots per mm
  EXPECT_NEAR(vips_image_get_yres(written.image.get()) * 25.4, 96.012, 0.01);
  // Comparing the whole listing also shows that no helper file stays behind in the folder.
  EXPECT_EQ(work.entries(), (std::vector<std::string>{"a.png", "b.png"}));
}

// Full-height regions too: the filter covers all rows, yet the columns beside it stay as read.
TEST_F(Cli, ARegionChangesPixelsInsideAndNoneOutside) {
  struct Case {
    int x, y, width, height;
  };
  const Image in = read_image(sample("coffee.png"));  // 600 x 400
  for (Case c : {Case{50, 60, 200, 100}, Case{0, 0, 100, 400}, Case{250, 0, 100, 400}}) {
    // The option wants the size first and the offset last: the case 50, 60, 200, 100 becomes
    // `200x100+50+60`.
    const std::string region = std::to_string(c.width) + "x" + std::to_string(c.height) + "+" +
                               std::to_string(c.x) + "+" + std::to_string(c.y);
    SCOPED_TRACE(region);
    ProgramResult r =
        run({"-c", "12", "--region", region, sample("coffee.png"), work.file("r.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image out = read_image(work.file("r.png"));
    size_t changed_inside = 0;
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x) {
        // Right and bottom edges are exclusive: for the first case columns 50 to 249 and rows 60
        // to 159 are inside.
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
        const bool same = std::equal(in.row(y) + 3 * x, in.row(y) + 3 * x + 3, out.row(y) + 3 * x);
        if (!inside) {
          ASSERT_TRUE(same) << "outside pixel " << x << "," << y << " changed";
        }
        if (inside && !same) ++changed_inside;
      }
    // A filtered pixel may happen to equal the original, so not every one has to change. The first
    // case needs more than 10000 of its 20000 pixels changed.
    EXPECT_GT(changed_inside, static_cast<size_t>(c.width) * c.height / 2);
  }
}

// A photo stored 60 x 40 and shown turned a quarter clockwise (orientation 6) is 40 x 60 upright:
// the region's left half of it is the bottom half of the stored rows.
TEST_F(Cli, ARegionIsTakenOnThePictureAsShownUpright) {
  // The region is 20 wide and 60 high, which fits the upright 40 x 60 picture but not the 40
  // stored rows. A program that took it in stored coordinates could not pass.
  write_raw(work.file("turned.tif"), 60, 40, 3, random_bytes(60 * 40 * 3, 9), {{"orientation", 6}});
  ProgramResult r =
      run({"-c", "5", "--region", "20x60+0+0", work.file("turned.tif"), work.file("r.tif")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Image in = read_image(work.file("turned.tif")), out = read_image(work.file("r.tif"));
  ASSERT_EQ(out.width, 60);
  for (int y = 0; y < 40; ++y) {
    const bool same = std::equal(in.row(y), in.row(y) + in.row_bytes(), out.row(y));
    // Stored row y is shown as upright column 39 - y. Columns 0 to 19 are therefore stored rows 39
    // down to 20, which must each change, while rows 0 to 19 must stay byte for byte.
    EXPECT_EQ(same, y < 20) << "stored row " << y;
  }
}

// The cases cover one grey plane, a palette that must be expanded to three planes, 16-bit samples,
// and an output format other than the input's.
TEST_F(Cli, SamplesOfEveryKindComeOutAtTheirSizeInEightBits) {
  struct Case {
    const char* file;
    const char* output;
    int planes;
  };
  write_raw(work.file("grey.png"), 51, 37, 1, random_bytes(51 * 37, 4));
  for (Case c :
       {Case{"grey.png", "grey-out.png", 1}, Case{"palette_color.png", "palette.png", 3},
        Case{"chessboard_GRAY_U16.tif", "chess.tif", 1}, Case{"coffee.png", "coffee.pam", 3}}) {
    SCOPED_TRACE(c.file);
    // Only the grey picture is made by this test and lives in `work`; the others are read from the
    // samples folder.
    const std::string input =
        std::string(c.file) == "grey.png" ? work.file(c.file) : sample(c.file);
    ProgramResult r = run({"-c", "5", input, work.file(c.output)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const InputFile in = open_input(input);
    const InputFile out = open_input(work.file(c.output));
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_EQ(out.pages, in.pages);
    EXPECT_EQ(out.planes, c.planes);
    EXPECT_EQ(vips_image_get_format(out.image.get()), VIPS_FORMAT_UCHAR);
  }
  // The 16-bit chessboard holds 0 .. 255 of 65535, which round to 0 and 1 at 8 bits.
  Image chess = read_image(work.file("chess.tif"));
  // The maximum tells rounding from truncation: 255 / 257 is about 0.99 and rounds to 1, whereas
  // dropping the low byte of 255 would leave 0 everywhere.
  EXPECT_EQ(*std::min_element(chess.pixels.begin(), chess.pixels.end()), 0);
  EXPECT_EQ(*std::max_element(chess.pixels.begin(), chess.pixels.end()), 1);
}

// The reference: the same module run over the stored bytes through the host's own session,
// with a fresh load, as the program's one run does.
std::vector<uint8_t> filtered(const std::vector<uint8_t>& pixels, int width, int height, int planes,
                              int cellsize) {
  Image image;
  image.width = width;
  image.height = height;
  image.planes = planes;
  image.pixels = pixels;
  Module module(SHARD_MODULE_PATH);
  FilterSession session(module, static_cast<int16_t>(cellsize));
  // The fields are top, left, bottom, right, with the last two exclusive, so height comes before
  // width. They are 16-bit, which limits callers to sides of at most 32767.
  const ShortRect all{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  // An `ASSERT_` macro would not compile in a function that returns a value. After a failure here
  // the test carries on and compares whatever the pixels hold.
  EXPECT_EQ(session.run(image, all, FilterCallbacks{}), 0);
  return image.pixels;
}

TEST_F(Cli, AlphaImagesComeOutExactlyAsTheFilterMakesThemFromTheStoredBytes) {
  const int width = 61, height = 37;
  for (const char* name : {"rgba.png", "rgba.tif", "ga.png", "ga.tif"}) {
    SCOPED_TRACE(name);
    // Names starting with g are grey plus alpha, two planes; the rest are colour plus alpha, four.
    const int planes = name[0] == 'g' ? 2 : 4;
    std::vector<uint8_t> stored = random_bytes(width * height * planes, planes);
    // Alpha is the last byte of a pixel, and every fifth pixel gets zero. With four planes that is
    // bytes 3, 23, 43 and so on, the alphas of pixels 0, 5 and 10. The colour under them stays
    // random, so a program that dropped it would be caught.
    for (size_t i = planes - 1; i < stored.size(); i += 5 * planes) stored[i] = 0;  // clear alpha
    write_raw(work.file(name), width, height, planes, stored);

    const std::vector<uint8_t> expected = filtered(stored, width, height, planes, 10);
    // The check can fail: premultiplied values would filter to something else.
    std::vector<uint8_t> premultiplied = stored;
    // Colour bytes are scaled by their pixel's alpha and the alpha byte is kept: 200 at alpha 128
    // becomes 25600 / 255, which is 100, and at alpha 0 it becomes 0.
    for (size_t i = 0; i < premultiplied.size(); i += planes)
      for (int p = 0; p < planes - 1; ++p)
        premultiplied[i + p] = static_cast<uint8_t>(stored[i + p] * stored[i + planes - 1] / 255);
    ASSERT_NE(filtered(premultiplied, width, height, planes, 10), expected);

    const std::string output = std::string("out-") + name;
    ProgramResult r = run({"-c", "10", work.file(name), work.file(output)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image out = read_image(work.file(output));
    ASSERT_EQ(out.planes, planes);
    EXPECT_EQ(out.pixels, expected);
  }
}

// The program reads and writes in bands while the filter goes down the picture in tiles of
// 128 x 128: over three rows of tiles and a region off the origin, what it writes is exactly
// what the filter makes of the whole picture held in memory.
TEST_F(Cli, ARegionOverSeveralTileRowsComesOutAsTheFilterMakesItInMemory) {
  const int width = 400, height = 300, planes = 3;
  Image picture;
  picture.width = width;
  picture.height = height;
  picture.planes = planes;
  picture.pixels = random_bytes(static_cast<size_t>(width) * height * planes, 9);
  write_raw(work.file("in.png"), picture);

  Image expected = read_image(work.file("in.png"));
  // The PNG must give back the exact bytes first; otherwise a later difference could come from the
  // file and not from the filter.
  ASSERT_TRUE(expected.pixels == picture.pixels);
  {
    Module module(SHARD_MODULE_PATH);
    FilterSession session(module, 10);
    // The port works on `expected` itself, so once the session has run, that picture is the
    // reference.
    InPlacePort port(expected);
    // This is the same area as `300x260+37+21` below: rows 21 to 280 and columns 37 to 336.
    const ShortRect area{21, 37, 21 + 260, 37 + 300};  // top, left, bottom, right
    ASSERT_EQ(session.run(port, PictureShape{width, height, planes}, area, FilterCallbacks{}), 0);
  }
  // If the session had left the picture alone, a program that did nothing would match it.
  ASSERT_FALSE(expected.pixels == picture.pixels);

  ProgramResult r = run(
      {"-q", "-c", "10", "--region", "300x260+37+21", work.file("in.png"), work.file("out.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Image out = read_image(work.file("out.png"));
  ASSERT_EQ(out.width, width);
  ASSERT_EQ(out.height, height);
  ASSERT_EQ(out.planes, planes);
  for (int y = 0; y < height; ++y)
    ASSERT_TRUE(std::equal(out.row(y), out.row(y) + out.row_bytes(), expected.row(y)))
        << "row " << y << " differs";
}

// Each page gets a fresh load of the filter: equal pages come out equal, and each as the filter
// makes that page alone.
TEST_F(Cli, EveryPageOfAMultiPageFileIsFilteredAlike) {
  const int width = 90, page_height = 70, planes = 3;
  const std::vector<uint8_t> page = random_bytes(size_t{width} * page_height * planes, 21);
  std::vector<uint8_t> pages = page;
  pages.insert(pages.end(), page.begin(), page.end());
  // The two pages are stacked into one picture of 90 x 140, and the page height of 70 tells the
  // saver where to cut it.
  write_raw(work.file("pages.tif"), width, 2 * page_height, planes, pages,
            {{VIPS_META_PAGE_HEIGHT, page_height}});
  ASSERT_EQ(open_input(work.file("pages.tif")).pages, 2);

  ProgramResult r = run({"-q", "-c", "8", work.file("pages.tif"), work.file("out.tif")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const InputFile out = open_input(work.file("out.tif"));
  ASSERT_EQ(out.pages, 2);
  ASSERT_EQ(out.page_height, page_height);
  // The reference is made once, from a single 70-row page. Anything carried from the first page
  // into the second would show up as a difference on page 1.
  const std::vector<uint8_t> expected = filtered(page, width, page_height, planes, 8);
  EXPECT_TRUE(read_page(out, 0).pixels == expected);
  EXPECT_TRUE(read_page(out, 1).pixels == expected);
}

// JPEG is lossy, so the size and the tag are checked rather than pixel values. Turning the pixels
// upright would give 24 x 64 instead of 64 x 24.
TEST_F(Cli, AJpegKeepsItsPixelsUnrotatedAndItsOrientationTag) {
  write_raw(work.file("turned.jpg"), 64, 24, 3, random_bytes(64 * 24 * 3, 5),
            {{VIPS_META_ORIENTATION, 6}});
  // Makes sure the input really carries the tag, since the check on the output means nothing
  // without it.
  ASSERT_EQ(vips_image_get_orientation(open_input(work.file("turned.jpg")).image.get()), 6);
  ProgramResult r = run({work.file("turned.jpg"), work.file("out.jpg")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const InputFile out = open_input(work.file("out.jpg"));
  EXPECT_EQ(out.width, 64);
  EXPECT_EQ(out.height, 24);
  EXPECT_EQ(vips_image_get_orientation(out.image.get()), 6);
}

// 32767 is the largest signed 16-bit value, the type of the filter's rectangle. Pictures of a
// single row reach that limit with little data.
TEST_F(Cli, ImagesUpTo32767WideAreTakenAndWiderRefused) {
  write_raw(work.file("w32767.png"), 32767, 1, 1, random_bytes(32767, 1));
  write_raw(work.file("w32768.png"), 32768, 1, 1, random_bytes(32768, 1));
  ProgramResult ok = run({"-c", "3", work.file("w32767.png"), work.file("o1.png")});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(read_image(work.file("o1.png")).width, 32767);

  ProgramResult refused = run({work.file("w32768.png"), work.file("o2.png")});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(line_count(refused.err), 1u) << refused.err;
  // The message has to give both the picture's size and the limit, and the output name must not
  // appear on disk.
  EXPECT_NE(refused.err.find("32768 x 1"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("32767"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(work.file("o2.png")));
}

TEST_F(Cli, AnUnreadableInputGivesOneLineExit3AndLeavesAnExistingOutputAlone) {
  // These bytes stand for a file the user already has; a failed run must neither truncate nor
  // replace it.
  std::ofstream(work.file("out.png")) << "precious";
  // A cut PNG as well: its decoder has complaints of its own to print.
  std::ofstream(work.file("cut.png"), std::ios::binary)
      << contents(sample("coffee.png")).substr(0, 3000);
  for (const std::string& input : {sample("truncated.jpg"), work.file("cut.png")}) {
    ProgramResult r = run({input, work.file("out.png")});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    // `rfind` from position 0 only matches at the very start, so this is a "starts with" test:
    // nothing may be printed before the program's own line.
    EXPECT_EQ(r.err.rfind("shardallize: " + input + ": cannot read image: ", 0), 0u) << r.err;
    EXPECT_EQ(contents(work.file("out.png")), "precious");
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"cut.png", "out.png"}));
  }

  // Here the output does not exist beforehand, so the unchanged listing shows that a failed open
  // creates none.
  ProgramResult r = run({work.file("missing.png"), work.file("new.png")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
  EXPECT_EQ(work.entries(), (std::vector<std::string>{"cut.png", "out.png"}));
}

// Outputs that cannot be written, and the input named again as the output, are the fault
// tests' (tests/faults).
// A module that is missing, or a file that is no module: a file error naming the file once.
TEST_F(Cli, AMissingOrBrokenModuleIsAFileError) {
  // `text.so` exists but cannot be loaded, while `none.so` is never created, so both ways to fail
  // are tried.
  std::ofstream(work.file("text.so")) << "not a module\n";
  for (const char* name : {"none.so", "text.so"}) {
    SCOPED_TRACE(name);
    const std::string module = work.file(name);
    ProgramResult r = run({"--module", module, sample("palette_color.png"), work.file("o.png")});
    EXPECT_EQ(r.exit_code, 3);
    // The second search starts one character after the first hit, so a path repeated by a nested
    // error message fails the test.
    const size_t first = r.err.find(module);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(module, first + 1), std::string::npos) << r.err;
  }
  EXPECT_EQ(work.entries(), std::vector<std::string>{"text.so"});
}

TEST_F(Cli, UsageErrorsExit2) {
  // The cell sizes 2 and 301 are out of range, while 3 is accepted elsewhere in these tests.
  // `10x10+5` lacks its second offset. `10x10+595+0` is well formed but would end at column 605 of
  // a 600-wide picture, so an error that depends on the picture's size counts as a usage error
  // too.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {sample("coffee.png")},
      {"-c", "2", sample("coffee.png"), work.file("o.png")},
      {"-c", "301", sample("coffee.png"), work.file("o.png")},
      {"--cell", "ten", sample("coffee.png"), work.file("o.png")},
      {"--region", "10x10+5", sample("coffee.png"), work.file("o.png")},
      {"--region", "10x10+595+0", sample("coffee.png"), work.file("o.png")},
      {"--bogus", sample("coffee.png"), work.file("o.png")},
      {sample("coffee.png"), work.file("o.png"), work.file("third.png")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("shardallize: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST_F(Cli, ListHelpAndVersion) {
  ProgramResult list = run({"--list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, "Stylize > Shardallize...\n");

  ProgramResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* text : {"--cell", "--region", "Exit codes", "round(v x 255)", "every page"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;

  ProgramResult version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // Only the start is compared, so the test holds whatever version number follows.
  EXPECT_EQ(version.out.rfind("shardallize ", 0), 0u) << version.out;
}

// The order of runs matters, because a run with `-c` stores its cell size for the next run that
// names none.
TEST_F(Cli, TheLastCellSizeIsRememberedAndADamagedStoreIgnored) {
  const std::string in = sample("palette_color.png");
  ASSERT_EQ(run({"-c", "4", in, work.file("c4.png")}).exit_code, 0);
  ASSERT_EQ(run({in, work.file("remembered.png")}).exit_code, 0);
  EXPECT_EQ(contents(work.file("remembered.png")), contents(work.file("c4.png")));
  // Shows that the cell size does change the bytes, without which the match above would prove
  // nothing.
  ASSERT_EQ(run({"-c", "7", in, work.file("c7.png")}).exit_code, 0);
  EXPECT_NE(contents(work.file("c7.png")), contents(work.file("c4.png")));

  // The path lies under the folder that `environment()` passes as `XDG_CONFIG_HOME`. A stream does
  // not create directories, so this relies on the earlier runs having made them.
  std::ofstream(scratch.file("config/shardallize/settings")) << "cellsize=banana\n";
  ProgramResult damaged = run({in, work.file("damaged.png")});
  ASSERT_EQ(damaged.exit_code, 0);
  EXPECT_NE(damaged.err.find("warning"), std::string::npos) << damaged.err;
  // This run must come after the damaged one, since it names its size. Equal files show that the
  // fallback was 10, not the 7 stored last.
  ASSERT_EQ(run({"-c", "10", in, work.file("c10.png")}).exit_code, 0);
  EXPECT_EQ(contents(work.file("damaged.png")), contents(work.file("c10.png")));
}

// The picture takes 36 MB and the cells are the smallest used here, so that the run lasts long
// enough to be caught midway.
TEST_F(Cli, CtrlCDuringARunExits130AndLeavesNoFile) {
  const int width = 4000, height = 3000;
  std::vector<uint8_t> gradient(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i * 7 / 13);
  write_raw(work.file("big.tif"), width, height, 3, gradient);

  std::unique_ptr<ProgramRun> child = start({"-c", "3", work.file("big.tif"), work.file("o.png")});
  // The unnamed output is open in the folder once the run is under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_unnamed_file_in({child->pid()}, work.path()) && child->running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The output can be open before much filtering is done; the extra pause lets the signal arrive
  // further into the work.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // `running()` reaps a child that has ended, after which its process id may belong to another
  // process. Stopping here keeps the signal from being sent to it.
  ASSERT_TRUE(child->running()) << "the run ended before it could be interrupted";
  ::kill(child->pid(), SIGINT);
  ProgramResult r = child->wait();
  // 130 is 128 + 2, SIGINT's number, and `wait()` reports a plain death by that signal the same
  // way. Only the message below shows that the program handled the interruption itself.
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_EQ(work.entries(), std::vector<std::string>{"big.tif"});
}

// Runs the module inside the test process, where the allocation to fail can be chosen and the
// blocks still held can be counted.
TEST(Session, AFilterOutOfMemoryIsItsResultAndLeavesNoBlockBehind) {
  Image image;
  image.width = 50;
  image.height = 40;
  image.planes = 3;
  image.pixels.assign(50 * 40 * 3, 0x55);
  Module module(SHARD_MODULE_PATH);
  // Counted after the module is loaded and before the session exists, so only blocks from the
  // session and its run can make a difference.
  const size_t before = win16::LiveBlocks();
  {
    FilterSession session(module, 10);
    // Armed after the session is built, so that an allocation in its constructor cannot be the one
    // that fails. It is switched off again before the session is destroyed and other tests
    // allocate.
    win16::FailNthAllocation(1);  // the first table the filter asks for at its start
    EXPECT_EQ(session.run(image, ShortRect{0, 0, 40, 50}, FilterCallbacks{}), -108);
    win16::FailNthAllocation(0);
  }
  EXPECT_EQ(win16::LiveBlocks(), before);
  // The failed run must also leave the picture untouched, each byte still 0x55.
  EXPECT_EQ(image.pixels, std::vector<uint8_t>(50 * 40 * 3, 0x55));
}

}  // namespace
}  // namespace shardallize
