// The progress bar on standard error, drawn only when it is a terminal.
#ifndef HOST_CLI_PROGRESS_BAR_H
#define HOST_CLI_PROGRESS_BAR_H

#include <cstdint>
#include <cstdio>

namespace shardallize {

class ProgressBar {
 public:
  // Draws on `stream` only when `enabled` and the stream is a terminal.
  ProgressBar(bool enabled, FILE* stream = stderr);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() { finish(); }

  // What the bar measures ("filtering", "writing"), shown before it.
  void phase(const char* name);
  void update(int32_t done, int32_t total);
  // From now on the bar shows "done of total" (files) instead of a percentage.
  void show_counts() { counts_ = true; }
  void finish();  // clears the bar's line

 private:
  FILE* stream_;
  bool enabled_;
  const char* phase_ = "filtering";
  bool drawn_ = false;
  bool counts_ = false;
  int shown_ = -1;  // tenths of a percent on screen
};

}  // namespace shardallize

#endif
