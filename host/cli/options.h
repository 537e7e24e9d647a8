// The command line's options: what a run is asked to do, and the help that says it.
#ifndef HOST_CLI_OPTIONS_H
#define HOST_CLI_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "host/cli/region.h"
#include "host/driver/driver.h"
#include "host/files/output_file.h"

namespace shardallize {

struct Options {
  std::vector<std::string> files;  // INPUT OUTPUT, or with --output-dir every INPUT
  std::string output_dir, format, module, screenshot;
  std::string format_options;  // the saver's, in brackets after --format's kind: "tif[tile]"
  std::optional<int> cell;
  int variant = 0;
  int jobs = 0;  // 0: one per processor
  SaveOptions save;
  std::optional<Region> region;
  bool quality_given = false, compression_given = false;  // to say when the kind has none
  bool list = false, quiet = false, verbose = false, dialog = false, about = false,
       no_clobber = false, no_preview = false;

  bool batch() const { return !output_dir.empty(); }
  const std::string& input() const { return files.at(0); }
  const std::string& output() const { return files.at(1); }
};

// Parses into `options`; returns an exit code when the program should end at once (help,
// version, or a usage error, which has been reported on stderr).
std::optional<int> parse_options(int argc, char** argv, Options& options);

// The help, as --help prints it.
std::string help_text();

// A usage error: reported on stderr with the pointer to --help; the exit code to return.
int usage_error(const std::string& message);

}  // namespace shardallize

#endif
