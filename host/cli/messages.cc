// One write(2) a line: a pipe takes a write of up to PIPE_BUF bytes whole.
#include "host/cli/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace shardallize {

namespace {

void write_line(const std::string& line) {
  std::fflush(stderr);  // whatever went through stdio first
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void say(const std::string& message) {
  write_line("shardallize: " + message + "\n");
}

void warn(const std::string& message) {
  write_line("shardallize: warning: " + message + "\n");
}

}  // namespace shardallize
