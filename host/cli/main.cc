// shardallize: what a run is asked to do, and the one line and exit code of its failure.
#include <malloc.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "host/cli/batch.h"
#include "host/cli/interrupt.h"
#include "host/cli/messages.h"
#include "host/cli/options.h"
#include "host/cli/run_file.h"
#include "host/driver/driver.h"
#include "host/files/input_file.h"

namespace shardallize {
namespace {

int show_about_box(const Options& options) {
  install_interrupt_handler();
  std::optional<Image> image;
  const std::string input = options.files.empty() ? "" : options.input();
  if (!input.empty()) image = read_image(input);
  Module module(options.module);
  DialogScreen screen("the About box", options.screenshot, [] { return interrupted(); });
  MainWindow main(input.empty() ? "shardallize" : std::filesystem::path(input).filename().string(),
                  image ? &*image : nullptr);
  show_about(module, main.handle());
  screen.check_screenshot();
  return static_cast<int>(ExitCode::success);
}

int run(int argc, char** argv) {
  install_interrupt_handler();  // from the start: a Ctrl-C at any moment ends with its line
  Options options;
  if (std::optional<int> code = parse_options(argc, argv, options)) return *code;
  if (options.list) {
    std::cout << read_listing(options.module).menu_path() << '\n';
    return static_cast<int>(ExitCode::success);
  }
  if (options.about) return show_about_box(options);
  if (options.batch()) return filter_batch(options);
  const int cell = cell_size_for(options);
  return filter_file(options, options.input(), options.files.size() > 1 ? options.output() : "",
                     cell, options.quiet);
}

}  // namespace
}  // namespace shardallize

int main(int argc, char** argv) {
  // Each thread's malloc arena reserves 64 MiB of address space: under a memory limit a run
  // would fail for space it never uses.
  mallopt(M_ARENA_MAX, 2);
  try {
    return shardallize::run(argc, argv);
  } catch (const shardallize::Failure& failure) {
    if (failure.code() == shardallize::ExitCode::interrupted) {
      // Told once: a second Ctrl-C from here on ends the program without a second line.
      sigset_t stops;
      sigemptyset(&stops);
      sigaddset(&stops, SIGINT);
      sigprocmask(SIG_BLOCK, &stops, nullptr);
      shardallize::interruption_told();
    }
    shardallize::say(failure.what());
    return static_cast<int>(failure.code());
  } catch (const std::bad_alloc&) {
    shardallize::say("not enough memory");
    return static_cast<int>(shardallize::ExitCode::filter);
  } catch (const std::exception& e) {
    shardallize::say(e.what());
    return static_cast<int>(shardallize::ExitCode::filter);
  }
}
