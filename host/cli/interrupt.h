// Ctrl-C: the first asks the filter to stop; a second (or a termination signal) ends the
// program at once, after removing the temporary output file that may be half written. Either way
// a Ctrl-C ends with its one line.
#ifndef HOST_CLI_INTERRUPT_H
#define HOST_CLI_INTERRUPT_H

#include <string>

namespace shardallize {

void install_interrupt_handler();
bool interrupted();

// The interruption has been told: an immediate end after it says nothing more.
void interruption_told();

// The temporary file that an immediate end removes; an empty path clears it.
void set_pending_file(const std::string& path);

}  // namespace shardallize

#endif
