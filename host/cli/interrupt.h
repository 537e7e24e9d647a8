// Ctrl-C: the first asks the filter to stop; a second (or a termination signal) ends the
// program at once, after removing the temporary output file that may be half written.
#ifndef HOST_CLI_INTERRUPT_H
#define HOST_CLI_INTERRUPT_H

#include <string>

namespace shardallize {

void install_interrupt_handler();
bool interrupted();

// The temporary file that an immediate end removes; an empty path clears it.
void set_pending_file(const std::string& path);

}  // namespace shardallize

#endif
