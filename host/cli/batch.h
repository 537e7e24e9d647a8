// Many files at once: every input filtered by a process of its own, so that each gets a fresh
// load of the module and its output is byte for byte what a single run of that file writes.
#ifndef HOST_CLI_BATCH_H
#define HOST_CLI_BATCH_H

#include "host/cli/options.h"

namespace shardallize {

// Writes DIR/<input's file name> (with --format's extension) for every input, --jobs at a time.
// Returns the exit code of the first input that failed, in the order given, or 0.
int filter_batch(const Options& options);

}  // namespace shardallize

#endif
