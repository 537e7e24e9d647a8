// Ctrl-C handling: a flag for the abort routine, and removal of the pending file on a hard stop.
#include "host/cli/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "host/files/safe_output.h"

namespace shardallize {

namespace {

volatile sig_atomic_t requested = 0;
volatile sig_atomic_t told = 0;
volatile sig_atomic_t has_pending = 0;
char pending[PATH_MAX + 1];  // written only while has_pending is 0
// A stop at once cannot know what was written: it says only that it was interrupted.
constexpr char kLine[] = "shardallize: interrupted\n";

void die_now(int signo) {
  if (has_pending) unlink(pending);  // async-signal-safe
  if (signo == SIGINT && !told) {
    told = 1;
    (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  }
  signal(signo, SIG_DFL);
  raise(signo);
}

void on_signal(int signo) {
  if (signo == SIGINT && !requested) {
    requested = 1;
    return;
  }
  die_now(signo);
}

}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
  set_pending_file_hook(set_pending_file);
}

bool interrupted() {
  return requested != 0;
}

void interruption_told() {
  told = 1;
}

void set_pending_file(const std::string& path) {
  has_pending = 0;
  if (path.empty() || path.size() > PATH_MAX) return;
  std::memcpy(pending, path.c_str(), path.size() + 1);
  has_pending = 1;
}

}  // namespace shardallize
