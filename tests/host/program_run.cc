// Child processes for the command-line tests: fork, exec, wait, read back their output.
#include "tests/host/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/host/temp_dir.h"

namespace shardallize {

// Starts a program by fork and exec, with standard error sent to a file in the scratch folder and
// standard output to a file or a pipe, then collects its exit code and text. The constructor
// returns while the child runs; `running()` polls it and `wait()` blocks for it. Both may reap it,
// and `reaped_` records that so that the status is taken only once. The output file names are
// fixed, so two runs alive at once need different scratch folders.
ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& scratch,
                       const RunSetup& setup)
    : out_path_(scratch + "/.stdout"),
      err_path_(scratch + "/.stderr"),
      stdout_pipe_(setup.stdout_pipe) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the list is complete, since a growing vector could move the
  // strings they point into.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps both ends out of programs started later; the copy that `dup2` puts on
  // descriptor 1 lacks the flag and survives `execv`.
  if (setup.stdout_pipe && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    if (setup.own_process_group) ::setpgid(0, 0);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!setup.stdin_file.empty()) {
      const int in = ::open(setup.stdin_file.c_str(), O_RDONLY);
      // `_exit` skips the exit handlers and buffered output inherited from the test process.
      if (in < 0) ::_exit(127);
      ::dup2(in, 0);
    }
    int out = setup.stdout_pipe ? pipe_ends[1]
                                : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (setup.stdout_pipe) ::close(pipe_ends[0]);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (setup.own_process_group && pid_ > 0) ::setpgid(pid_, pid_);  // whichever side is first
  // The parent must drop its write end, or reading would never reach end of file.
  if (setup.stdout_pipe) {
    ::close(pipe_ends[1]);
    out_pipe_ = pipe_ends[0];
  }
}

// A child still unreaped is killed and waited for, so a test that fails early leaves neither a
// process nor a zombie.
ProgramRun::~ProgramRun() {
  if (out_pipe_ >= 0) ::close(out_pipe_);
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

bool ProgramRun::running() {
  if (reaped_) return false;
  // The status is kept, so a later `wait()` can still report it.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

ProgramResult ProgramRun::wait() {
  std::string piped;
  if (out_pipe_ >= 0) {
    // Drained before the wait: a child blocked on a full pipe would never end.
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(out_pipe_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      piped.append(chunk, static_cast<size_t>(n));
    }
    ::close(out_pipe_);
    out_pipe_ = -1;
  }
  if (!reaped_) ::waitpid(pid_, &status_, 0);
  reaped_ = true;
  ProgramResult result;
  // A child killed by SIGINT, signal 2, gives 130.
  result.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = stdout_pipe_ ? piped : contents(out_path_);
  result.err = contents(err_path_);
  return result;
}

std::vector<pid_t> processes_mentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = contents(entry.path() / "cmdline");
    // Arguments are separated by null bytes in /proc; with spaces instead, `text` can span several
    // of them.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

bool has_unnamed_file_in(const std::vector<pid_t>& pids, const std::filesystem::path& dir) {
  std::error_code error;
  for (pid_t pid : pids)
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
      // Linux shows an open file without a name as a path in its folder ending in " (deleted)".
      if (!error && target.parent_path() == dir && target.string().ends_with(" (deleted)"))
        return true;
    }
  return false;
}

}  // namespace shardallize
