// The batch: the parent only forks and counts (it never starts the image library, so a fork
// copies no threads); each child filters one file and says how in its exit code.
#include "host/cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "host/cli/interrupt.h"
#include "host/cli/messages.h"
#include "host/cli/progress_bar.h"
#include "host/cli/run_file.h"
#include "host/cli/settings.h"
#include "host/driver/driver.h"

namespace shardallize {

namespace {

struct Job {
  std::string input, output;
  int exit_code = -1;
};

// DIR/<input's name>, without the input's loader options ("scan.tif[page=2]").
std::string output_for(const Options& options, const std::string& input) {
  std::filesystem::path name = std::filesystem::path(input_options(input).name).filename();
  if (!options.format.empty()) name.replace_extension("." + options.format);
  return (std::filesystem::path(options.output_dir) / name).string();
}

// --format's saver options, checked once rather than by every worker: in a child, since the
// parent never starts the image library. The error is the child's to say; its exit code here.
int check_format_options(const Options& options) {
  if (options.format_options.empty()) return 0;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return 0;  // each worker checks it anyway
  if (child == 0) {
    int code = 0;
    try {
      if (std::string error = format_options_error(options); !error.empty()) {
        say(error);
        code = static_cast<int>(ExitCode::usage);
      }
    } catch (const Failure& failure) {
      say(failure.what());
      code = static_cast<int>(failure.code());
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// Whether a worker's line says which file it is about.
bool names_a_file(const std::string& message, const Job& job) {
  for (const std::string& name :
       {shown_name(job.input), shown_name(input_options(job.input).name), shown_name(job.output)})
    if (message.starts_with(name + ":")) return true;
  return false;
}

// In the child: one file, its messages on the shared stderr, no progress bar of its own.
[[noreturn]] void run_child(const Options& options, const Job& job, int cell) {
  // An interruption is told once, by the parent, also when a second Ctrl-C stops a worker hard.
  interruption_told();
  int code = static_cast<int>(ExitCode::filter);
  // The cell size is remembered by the parent, once every file is done: a worker that stored it
  // would have a batch with a failure, or one stopped, remember it.
  Options own = options;
  own.cell.reset();
  try {
    // A name that ends in a bracket is given no saver options ("[]"), so as not to be taken
    // for some.
    const std::string named = job.output.ends_with(']') ? job.output + "[]" : job.output;
    code = filter_file(own, job.input, named, cell, true);
  } catch (const Failure& failure) {
    code = static_cast<int>(failure.code());
    if (code != static_cast<int>(ExitCode::interrupted)) {
      const std::string message = failure.what();
      say(names_a_file(message, job) ? message : shown_name(job.input) + ": " + message);
    }
  } catch (const std::bad_alloc&) {
    say(shown_name(job.input) + ": not enough memory");
  } catch (const std::exception& e) {
    say(shown_name(job.input) + ": " + e.what());
  }
  std::fflush(nullptr);
  _exit(code);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
    return static_cast<int>(ExitCode::interrupted);
  return static_cast<int>(ExitCode::filter);
}

// What the parent says of a worker that could not say it itself: one stopped by a signal sent to
// it alone (the OOM killer, a crash, a Ctrl-C of its own). Empty when the worker said it.
std::string untold_end(int status, const Job& job) {
  if (exit_code_of(status) == static_cast<int>(ExitCode::interrupted))
    return shown_name(job.input) + ": interrupted; not written";
  if (!WIFSIGNALED(status)) return "";
  const char* abbreviation = sigabbrev_np(WTERMSIG(status));
  return shown_name(job.input) + ": the worker was killed by " +
         (abbreviation ? std::string("SIG") + abbreviation
                       : "signal " + std::to_string(WTERMSIG(status))) +
         "; not written";
}

// One job for every input, refused when two would write the same file.
std::vector<Job> plan_jobs(const Options& options) {
  std::vector<Job> jobs;
  std::set<std::string> outputs;
  for (const std::string& input : options.files) {
    Job job{input, output_for(options, input)};
    if (!outputs.insert(job.output).second)
      throw Failure(ExitCode::usage,
                    "two inputs would both be written to " + shown_name(job.output));
    jobs.push_back(job);
  }
  return jobs;
}

// The folder is made when it is not there yet (not its parents: a mistyped path is no tree to
// create).
void make_output_folder(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 &&
      (errno != ENOENT || ::mkdir(dir.c_str(), 0777) != 0 || ::stat(dir.c_str(), &st) != 0))
    throw Failure(ExitCode::file,
                  shown_name(dir) + ": cannot write images: " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw Failure(ExitCode::file,
                  shown_name(dir) + ": cannot write images: " + std::strerror(ENOTDIR));
}

void say_interrupted(const std::vector<Job>& jobs) {
  const auto written =
      std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.exit_code == 0; });
  if (written == 0)
    say("interrupted; no output was written");
  else
    say("interrupted; " + std::to_string(written) + " of " + std::to_string(jobs.size()) +
        " files were written");
}

}  // namespace

int filter_batch(const Options& options) {
  if (const int code = check_format_options(options); code != 0) return code;
  std::vector<Job> jobs = plan_jobs(options);
  make_output_folder(options.output_dir);
  const int cell = cell_size_for(options);  // read once, so a damaged store warns once
  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  const size_t at_once =
      static_cast<size_t>(options.jobs > 0 ? options.jobs : std::max(1L, processors));

  install_interrupt_handler();
  // The workers' messages come through a pipe, so that each line is printed whole, with the
  // progress bar cleared for it and drawn again after it.
  int messages[2];
  if (::pipe2(messages, O_CLOEXEC) != 0)
    throw Failure(ExitCode::filter,
                  std::string("cannot start the workers: ") + std::strerror(errno));
  ProgressBar bar(!options.quiet);
  bar.phase("files");
  bar.show_counts();
  std::map<pid_t, size_t> running;
  size_t next = 0, done = 0;
  bool passed_on = false;
  std::string pending;  // the start of a line not yet complete
  auto print_lines = [&](bool all) {
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos || (all && !pending.empty())) {
      const size_t end = eol == std::string::npos ? pending.size() : eol + 1;
      bar.finish();
      std::fwrite(pending.data(), 1, end, stderr);
      if (eol == std::string::npos) std::fputc('\n', stderr);
      pending.erase(0, end);
    }
    bar.update(static_cast<int32_t>(done), static_cast<int32_t>(jobs.size()));
  };
  bar.update(0, static_cast<int32_t>(jobs.size()));
  while (done < jobs.size()) {
    while (!interrupted() && running.size() < at_once && next < jobs.size()) {
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child < 0)
        throw Failure(ExitCode::filter,
                      std::string("cannot start a worker: ") + std::strerror(errno));
      if (child == 0) {
        // A group of its own: Ctrl-C reaches the workers once, through us, not twice.
        ::setpgid(0, 0);
        ::dup2(messages[1], STDERR_FILENO);
        run_child(options, jobs[next], cell);
      }
      running[child] = next++;
    }
    if (running.empty()) break;  // interrupted before the rest started
    if (interrupted() && !passed_on) {
      for (const auto& [pid, index] : running) ::kill(pid, SIGINT);
      passed_on = true;
    }
    pollfd ready{messages[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(messages[0], chunk, sizeof chunk);
      if (n > 0) pending.append(chunk, static_cast<size_t>(n));
      print_lines(false);
    }
    int status = 0;
    pid_t child;
    while ((child = ::waitpid(-1, &status, WNOHANG)) > 0) {
      auto found = running.find(child);
      if (found == running.end()) continue;
      const Job& job = jobs[found->second];
      jobs[found->second].exit_code = exit_code_of(status);
      if (const std::string line = untold_end(status, job); !line.empty() && !interrupted()) {
        bar.finish();
        say(line);
      }
      running.erase(found);
      ++done;
      bar.update(static_cast<int32_t>(done), static_cast<int32_t>(jobs.size()));
    }
  }
  ::close(messages[1]);
  for (char chunk[4096];;) {  // what the last workers said
    const ssize_t n = ::read(messages[0], chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
  }
  ::close(messages[0]);
  print_lines(true);
  bar.finish();
  if (interrupted()) {
    say_interrupted(jobs);
    return static_cast<int>(ExitCode::interrupted);
  }
  for (const Job& job : jobs)
    if (job.exit_code != 0) return job.exit_code;
  if (options.cell)  // only a finished run remembers its cell size
    if (std::string error = store_cell_size(*options.cell); !error.empty()) warn(error);
  return static_cast<int>(ExitCode::success);
}

}  // namespace shardallize
