// The progress bar: drawn only on a terminal and only when asked, redrawn in place only when
// the figure it shows changes, named by its phase, and gone from the line at the end.
#include "host/cli/progress_bar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace shardallize {
namespace {

// What `draw` writes through a bar on `stream`.
std::string drawn_on(FILE* stream, int read_fd, bool enabled,
                     const std::function<void(ProgressBar&)>& draw) {
  {
    ProgressBar bar(enabled, stream);
    draw(bar);
  }
  std::fflush(stream);
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = ::read(read_fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

struct Terminal {
  int master = -1, slave = -1;
  FILE* stream = nullptr;
  Terminal() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    stream = ::fdopen(slave, "w");
  }
  ~Terminal() {
    if (stream != nullptr) std::fclose(stream);
    if (master >= 0) ::close(master);
  }
};

void two_phases(ProgressBar& bar) {
  bar.update(1, 3);
  bar.update(1, 3);         // the same figure: not drawn again
  bar.update(3334, 10000);  // 33.3% still
  bar.update(3, 3);
  bar.phase("writing");
  bar.update(0, 200);
  bar.update(500, 200);  // beyond the end: shown as done
  bar.finish();
}

TEST(ProgressBar, OnATerminalEachNewFigureIsDrawnInPlaceAndTheLineClearedAtTheEnd) {
  Terminal terminal;
  ASSERT_NE(terminal.stream, nullptr) << "no pseudo-terminal";
  const std::string bars = std::string(40, '#'), dots = std::string(40, '.');
  const std::string third = std::string(13, '#') + std::string(27, '.');
  EXPECT_EQ(drawn_on(terminal.stream, terminal.master, true, two_phases),
            "\rshardallize: filtering [" + third + "]  33.3%" +     //
                "\rshardallize: filtering [" + bars + "] 100.0%" +  //
                "\rshardallize: writing   [" + dots + "]   0.0%" +  //
                "\rshardallize: writing   [" + bars + "] 100.0%" +  //
                "\r\033[K");
}

TEST(ProgressBar, NothingIsDrawnWhenQuietOrNotOnATerminal) {
  Terminal terminal;
  ASSERT_NE(terminal.stream, nullptr) << "no pseudo-terminal";
  EXPECT_EQ(drawn_on(terminal.stream, terminal.master, false, two_phases), "");

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
  FILE* pipe_stream = ::fdopen(pipe_fds[1], "w");
  EXPECT_EQ(drawn_on(pipe_stream, pipe_fds[0], true, two_phases), "");
  std::fclose(pipe_stream);
  ::close(pipe_fds[0]);
}

}  // namespace
}  // namespace shardallize
