// The host's failures: a message for the user and the exit code that goes with it.
#ifndef HOST_DRIVER_FAILURE_H
#define HOST_DRIVER_FAILURE_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace shardallize {

enum class ExitCode : int {
  success = 0,
  cancelled = 1,
  usage = 2,
  file = 3,     // unreadable or unwritable file
  filter = 4,   // the filter's own failure (e.g. out of memory)
  display = 5,  // no window can be opened for a dialog
  interrupted = 130,
};

// Thrown with the whole line the user sees after "shardallize: ".
class Failure : public std::runtime_error {
 public:
  Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// The module's result code as the user reads it, e.g. "out of memory (-108)".
std::string describe_module_result(int16_t result);

}  // namespace shardallize

#endif
