// Loaded into the program under test with LD_PRELOAD, a file system's faults the tests cannot
// have otherwise: SHARD_FAULT_NO_TMPFILE=1 makes unnamed files fail as on a file system that has
// none (the program then falls back to a named temporary file); SHARD_FAULT_KILL_AT_RENAME=1
// kills the process with SIGKILL as it calls rename(2); SHARD_FAULT_STOP_AT_RENAME=1 stops it
// there with SIGSTOP, a writer caught with its temporary file named until SIGCONT.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

bool refused(int flags) {
  static const bool no_tmpfile = getenv("SHARD_FAULT_NO_TMPFILE") != nullptr;
  if (!no_tmpfile || (flags & O_TMPFILE) != O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  if (refused(flags)) return -1;
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  if (refused(flags)) return -1;
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  if (refused(flags)) return -1;
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  if (refused(flags)) return -1;
  static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

int rename(const char* from, const char* to) {
  if (getenv("SHARD_FAULT_KILL_AT_RENAME") != nullptr) kill(getpid(), SIGKILL);
  if (getenv("SHARD_FAULT_STOP_AT_RENAME") != nullptr) kill(getpid(), SIGSTOP);
  static auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

}  // extern "C"
