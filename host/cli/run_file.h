// One run of the filter over one file: the order of the work, from the output's name checked
// first to the file linked into its place last.
#ifndef HOST_CLI_RUN_FILE_H
#define HOST_CLI_RUN_FILE_H

#include <string>

#include "host/cli/messages.h"
#include "host/cli/options.h"

namespace shardallize {

// The cell size a run uses: --cell, else the remembered one (warning about a damaged store).
int cell_size_for(const Options& options);

// An input's name with the loader's options in brackets, as libvips users type them:
// "scan.tif[page=2]".
NamedOptions input_options(const std::string& named);

// Why the saver of --format's kind would not take --format's options ("" when it would).
std::string format_options_error(const Options& options);

// Filters `input` into `output` ("-": standard input or output) with cell size `cell`, or the
// one chosen in the dialog with --dialog; `output` may end in the saver's options in brackets,
// "mosaic.tif[compression=deflate]", set over --format's. Returns the exit code; throws Failure.
int filter_file(const Options& options, const std::string& input, const std::string& output,
                int cell, bool quiet);

}  // namespace shardallize

#endif
