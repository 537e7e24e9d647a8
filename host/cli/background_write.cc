// The early writer: a gate between the filter's progress down the picture and the encoder.
#include "host/cli/background_write.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <utility>

namespace shardallize {

BackgroundWrite::BackgroundWrite(const Image& image, std::string format_name, std::string path)
    : image_(image), format_name_(std::move(format_name)), path_(std::move(path)) {
  // Signals stay with the main thread, whose handler and checks the rest of the program has.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signo);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  thread_ = std::thread([this] { write(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

BackgroundWrite::~BackgroundWrite() {
  stop();
}

void BackgroundWrite::write() {
  std::exception_ptr failure;
  try {
    write_image(image_, format_name_, path_, [this](int end) { return wait_for(end); });
  } catch (...) {
    failure = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!stopped_) failure_ = failure;
  done_ = true;
  changed_.notify_all();
}

bool BackgroundWrite::wait_for(int end) {
  std::unique_lock<std::mutex> lock(mutex_);
  encoded_ = taken_;  // the rows before this band went to the encoder already
  taken_ = end;
  changed_.wait(lock, [&] { return stopped_ || all_final_ || final_rows_ >= end; });
  return !stopped_;
}

void BackgroundWrite::output_from(int top) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || top >= final_rows_) {
      if (top > final_rows_) {  // most tiles start where the last one did: nothing to wake for
        final_rows_ = top;
        changed_.notify_all();
      }
      return;
    }
  }
  stop();  // rows already handed on are to change: the writer must let go of them first
  restarted_ = true;
}

void BackgroundWrite::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWrite::finish(const std::function<void(int rows, int total)>& progress,
                             const std::function<bool()>& give_up) {
  if (restarted_) return write_image(image_, format_name_, path_);
  std::unique_lock<std::mutex> lock(mutex_);
  all_final_ = true;
  changed_.notify_all();
  while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return done_; })) {
    const int rows = encoded_;
    lock.unlock();
    if (give_up && give_up()) return stop();
    if (progress) progress(rows, image_.height);
    lock.lock();
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace shardallize
