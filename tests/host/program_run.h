// Running the real program as a child process and collecting what it says.
#ifndef TESTS_HOST_PROGRAM_RUN_H
#define TESTS_HOST_PROGRAM_RUN_H

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace shardallize {

struct ProgramResult {
  int exit_code = -1;  // 128 + n when killed by signal n
  std::string out, err;
};

// How the child is started, beyond its arguments and environment.
struct RunSetup {
  std::string stdin_file;          // its standard input; the test's own when empty
  bool stdout_pipe = false;        // standard output a pipe that wait() drains, not a file
  bool own_process_group = false;  // a group of its own, as a shell gives a job
};

class ProgramRun {
 public:
  // Starts `program` with `args`; `env` entries are set on top of the test's own environment.
  // Standard output and error go to files in `scratch`.
  ProgramRun(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& scratch,
             const RunSetup& setup = {});
  ~ProgramRun();
  pid_t pid() const { return pid_; }
  bool running();  // true while the child has not exited
  ProgramResult wait();

 private:
  pid_t pid_ = -1;
  std::string out_path_, err_path_;
  bool stdout_pipe_ = false;
  int out_pipe_ = -1;  // its read end, until drained
  int status_ = 0;
  bool reaped_ = false;
};

// The processes whose command line mentions `text`: a program and the workers it forked, which
// share its command line. Zombies have none, so only the living are counted.
std::vector<pid_t> processes_mentioning(const std::string& text);

// Whether any of `pids` holds a file in `dir` that has no name there (yet): a run under way.
bool has_unnamed_file_in(const std::vector<pid_t>& pids, const std::filesystem::path& dir);

}  // namespace shardallize

#endif
