// Writing the output file on a second thread while the filter still runs.
#ifndef HOST_CLI_BACKGROUND_WRITE_H
#define HOST_CLI_BACKGROUND_WRITE_H

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/cli/image_file.h"

namespace shardallize {

// The module writes its output tile by tile from the top down, but a host is never told that a
// row is done. The rows above the one the module's next output starts at are taken to be final
// and are encoded while it goes on; should it come back above them, the early writing stops
// before that row is touched and the file is written again, whole, at the end.
class BackgroundWrite {
 public:
  BackgroundWrite(const Image& image, std::string format_name, std::string path);
  BackgroundWrite(const BackgroundWrite&) = delete;
  BackgroundWrite& operator=(const BackgroundWrite&) = delete;
  ~BackgroundWrite();  // stops the writing and waits for it

  // The filter is about to change rows from `top` down. Call before they change.
  void output_from(int top);

  // Every row is final: finishes the file (on this thread if the early writing stopped),
  // telling `progress` every tenth of a second how many rows are encoded. Throws the writer's
  // Failure (file). Once `give_up` says so, the writing stops within a band of rows and
  // finish() returns, leaving the file incomplete.
  void finish(const std::function<void(int rows, int total)>& progress = {},
              const std::function<bool()>& give_up = {});

  bool restarted() const { return restarted_; }  // the file had to be written again

 private:
  void write();
  bool wait_for(int end);  // the writer's gate
  void stop();

  const Image& image_;
  const std::string format_name_, path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int final_rows_ = 0;  // rows the writer may take
  int encoded_ = 0, taken_ = 0;
  bool all_final_ = false, stopped_ = false, restarted_ = false, done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace shardallize

#endif
