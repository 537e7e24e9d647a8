// The preview's worker process and its tie to the dialog's field.
#include "host/driver/live_preview.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/driver/dialog_field.h"
#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "host/driver/variant.h"

namespace shardallize {

namespace {

// Messages between the two processes: a cell size asked for (0: stop), and the cell size of a
// finished mosaic (negative: the run failed).
bool send(int fd, int32_t value) {
  for (;;) {
    const ssize_t n = ::write(fd, &value, sizeof value);
    if (n == sizeof value) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<int32_t> receive(int fd) {
  int32_t value = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &value, sizeof value);
    if (n == sizeof value) return value;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;  // the other end has gone (or, non-blocking, nothing yet)
  }
}

// The worker's life: one mosaic per request, each from the picture and in a fresh load.
[[noreturn]] void serve(const PreviewJob& job, int requests, int replies, uint8_t* shared) {
  const Image& picture = *job.picture;
  const PictureShape shape{picture.width, picture.height, picture.planes};
  for (;;) {
    const std::optional<int32_t> cell = receive(requests);
    if (!cell || *cell <= 0) _exit(0);
    int32_t answer = -*cell;
    try {
      std::memcpy(shared, picture.pixels.data(), picture.pixels.size());
      Module module(job.module_path);
      skip_to_variant(module, job.variant);
      FilterSession session(module, static_cast<int16_t>(*cell));
      TwoPicturePort port(picture.pixels.data(), shared, shape);
      if (session.run(port, shape, job.area, FilterCallbacks{}) == noErr) answer = *cell;
    } catch (const std::exception&) {
      // the mosaic is not shown; the run after OK reports the failure
    }
    if (!send(replies, answer)) _exit(0);
  }
}

}  // namespace

PreviewWorker::PreviewWorker(const PreviewJob& job) {
  if (!job.picture || job.picture->pixels.empty()) return;
  shared_size_ = job.picture->pixels.size();
  void* shared =
      mmap(nullptr, shared_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  shared_ = static_cast<uint8_t*>(shared);
  int requests[2], replies[2];
  if (pipe2(requests, O_CLOEXEC) != 0) return;
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(requests[0]);
    close(requests[1]);
    return;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Gone with this process, however it ends; and a Ctrl-C is the parent's to handle.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    signal(SIGINT, SIG_IGN);
    close(requests[1]);
    close(replies[0]);
    serve(job, requests[0], replies[1], shared_);
  }
  close(requests[0]);
  close(replies[1]);
  to_worker_ = requests[1];
  from_worker_ = replies[0];
  if (pid_ < 0) return;
  fcntl(from_worker_, F_SETFL, fcntl(from_worker_, F_GETFL) | O_NONBLOCK);
  mosaic_ = Image{job.picture->width, job.picture->height, job.picture->planes, {}};
}

PreviewWorker::~PreviewWorker() {
  if (to_worker_ >= 0) close(to_worker_);  // the worker reads the end and leaves
  if (from_worker_ >= 0) close(from_worker_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);  // a mosaic it is still making is not wanted any more
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (shared_) munmap(shared_, shared_size_);
}

void PreviewWorker::start(int cell) {
  if (!started() || busy() || cell <= 0) return;
  if (send(to_worker_, cell)) busy_cell_ = cell;
}

std::optional<int> PreviewWorker::finished() {
  if (!busy()) return std::nullopt;
  const std::optional<int32_t> answer = receive(from_worker_);
  if (!answer) return std::nullopt;
  busy_cell_ = 0;
  if (*answer <= 0) return std::nullopt;
  mosaic_.pixels.assign(shared_, shared_ + shared_size_);
  return *answer;
}

LivePreview::LivePreview(MainWindow& window, PreviewWorker& worker, int cell,
                         std::function<Image(const Image&)> shown_as)
    : window_(window), worker_(worker), shown_as_(std::move(shown_as)), wanted_(cell) {
  worker_.start(wanted_);
}

bool LivePreview::tick() {
  const HWND owner = window_.dialog_owner();
  const HWND focus = GetFocus();
  const HWND dialog = GetLastActivePopup(owner);
  // A click on the Preview box takes the focus; it goes back to where it was in the dialog.
  bool changed = false;
  if (dialog != owner && focus != 0 && GetParent(focus) == dialog) {
    dialog_focus_ = focus;
  } else if (dialog_focus_ && focus != 0 && GetParent(focus) == window_.handle() &&
             IsWindow(dialog_focus_)) {
    SetFocus(dialog_focus_);
    changed = true;
  }
  if (std::optional<int> cell = cell_size_in_dialog(owner)) wanted_ = *cell;
  if (std::optional<int> done = worker_.finished()) {
    shown_ = *done;
    window_.show_preview(shown_as_ ? shown_as_(worker_.mosaic()) : worker_.mosaic());
    changed = true;
  }
  if (window_.previewing() && wanted_ != shown_ && !worker_.busy()) worker_.start(wanted_);
  return changed;
}

}  // namespace shardallize
