// The output file written whole or not at all: an unnamed file beside the target, given the
// target's name only when complete; gone on every failure. A run killed outright may leave a
// hidden temporary file, which the next write into that folder removes. A target that is no
// regular file (a device, a pipe, /dev/stdout) is written directly.
#ifndef HOST_FILES_SAFE_OUTPUT_H
#define HOST_FILES_SAFE_OUTPUT_H

#include <string>

namespace shardallize {

// Told the name of the temporary file whenever it has one, and "" when it is gone: a program that
// ends on a signal removes it then. Called only from the thread that writes.
using PendingFileHook = void (*)(const std::string& path);
void set_pending_file_hook(PendingFileHook hook);

class SafeOutput {
 public:
  // `shown` names the target in messages (the target itself when empty). Throws Failure (file).
  explicit SafeOutput(const std::string& target, const std::string& shown = "");
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  ~SafeOutput();  // removes the temporary file unless committed

  int fd() const { return fd_; }  // where the file is written

  // Flushes the file to disk and puts it in the target's place. Throws Failure (file).
  void commit();

 private:
  std::string temporary_name(int attempt) const;
  bool holds_its_name() const;  // a named temporary file locked, and still under its name

  std::string target_;     // the file itself, at the end of any symbolic links
  std::string shown_;      // the target as the user named it
  std::string pattern_;    // of a named temporary file beside the target
  std::string temp_path_;  // empty while the file has no name
  int fd_ = -1;
  unsigned mode_ = 0;
  int owner_ = -1, group_ = -1;  // of the file replaced, kept
  bool replaces_ = false;        // a file of that name is there
  bool direct_ = false;          // written in place: no regular file
  bool committed_ = false;
};

}  // namespace shardallize

#endif
