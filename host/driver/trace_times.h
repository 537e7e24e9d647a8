// TEMPORARY: not to be committed.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <sys/syscall.h>
// Prints wall-clock nanoseconds, thread id, label and number to stderr; SHARD_TRACE is looked up
// once, at the first call, and even an empty value turns it on.
inline void trace_time(const char* what, long n = -1) {
  static const bool on = std::getenv("SHARD_TRACE") != nullptr;
  if (!on) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "T %lld %ld %s %ld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec,
               (long)syscall(SYS_gettid), what, n);
}
