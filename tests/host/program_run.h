// Running the real program as a child process and collecting what it says.
#ifndef TESTS_HOST_PROGRAM_RUN_H
#define TESTS_HOST_PROGRAM_RUN_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace shardallize {

struct ProgramResult {
  int exit_code = -1;  // 128 + n when killed by signal n
  std::string out, err;
};

class ProgramRun {
 public:
  // Starts `program` with `args`; `env` entries are set on top of the test's own environment.
  // Standard output and error go to files in `scratch`.
  ProgramRun(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& scratch);
  ~ProgramRun();
  pid_t pid() const { return pid_; }
  bool running();  // true while the child has not exited
  ProgramResult wait();

 private:
  pid_t pid_ = -1;
  std::string out_path_, err_path_;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace shardallize

#endif
