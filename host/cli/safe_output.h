// The output file written whole or not at all: a temporary file beside the target, renamed over
// it only when complete, removed on every failure.
#ifndef HOST_CLI_SAFE_OUTPUT_H
#define HOST_CLI_SAFE_OUTPUT_H

#include <string>

namespace shardallize {

class SafeOutput {
 public:
  explicit SafeOutput(const std::string& target);  // throws Failure (file)
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  ~SafeOutput();  // removes the temporary file unless committed

  const std::string& temp_path() const { return temp_path_; }

  // Flushes the temporary file to disk and renames it over the target. Throws Failure (file).
  void commit();

 private:
  std::string target_;
  std::string shown_;  // the target as the user named it
  std::string temp_path_;
  int fd_ = -1;
  unsigned mode_ = 0;
  bool committed_ = false;
};

}  // namespace shardallize

#endif
