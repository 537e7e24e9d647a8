// Progress bar: one line redrawn in place, only when the shown tenth of a percent changes.
#include "host/cli/progress_bar.h"

#include <unistd.h>

#include <string>

namespace shardallize {

namespace {
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar(bool enabled, FILE* stream)
    : stream_(stream), enabled_(enabled && ::isatty(::fileno(stream))) {}

void ProgressBar::update(int32_t done, int32_t total) {
  if (!enabled_ || total <= 0) return;
  if (done < 0) done = 0;
  if (done > total) done = total;
  // The product is taken in 64 bits, since done * 1000 leaves 32 bits above about 2.1 million; 1
  // of 3 gives 333, shown as 33.3%.
  const int permille = static_cast<int>(static_cast<int64_t>(done) * 1000 / total);
  // Counts are redrawn at every call: 1 and 2 of 5000 both come to 0 here, yet the text differs.
  if (permille == shown_ && !counts_) return;
  shown_ = permille;
  const int filled = permille * kWidth / 1000;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  if (counts_)
    std::fprintf(stream_, "\rshardallize: %-9s [%s] %d of %d", phase_, bar.c_str(), done, total);
  else
    std::fprintf(stream_, "\rshardallize: %-9s [%s] %3d.%d%%", phase_, bar.c_str(), permille / 10,
                 permille % 10);
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressBar::phase(const char* name) {
  phase_ = name;
  // No real value is -1, so the next update draws the new name even at an unchanged permille.
  shown_ = -1;
}

void ProgressBar::finish() {
  // After a finish, the destructor's own call stops here and writes nothing more.
  if (!drawn_) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
  shown_ = -1;
}

}  // namespace shardallize
