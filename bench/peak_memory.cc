// shard_peak_memory FILE PROGRAM [ARGS...]: runs PROGRAM, writes its peak resident size in KiB
// and the processor time it took in ms (user and system, all its threads) into FILE and exits
// with its status. A child of the benchmark itself would report the
// benchmark's own size as its peak: the kernel counts the memory a process had before exec.
// This small program in between starts PROGRAM from a small address space.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: shard_peak_memory FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 127;
  if (FILE* f = std::fopen(argv[1], "w")) {
    const long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    std::fprintf(f, "%ld %ld\n", usage.ru_maxrss, cpu_ms);
    std::fclose(f);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
