// The guarded host: the driver's guarded buffers, and a check of each request and of what the
// module did with the bytes it was lent.
#include "tests/torture/guarded_host.h"

#include <cstring>
#include <sstream>

#include "host/driver/filter_session.h"
#include "shell/shell.h"
#include "tests/support/session_watch.h"

namespace torture {

// Runs the module through a filter session on a source and an output picture and collects broken
// rules as text instead of stopping the test. Run sends the selectors in order through Call, which
// checks the record's rectangles before a continue call and lets the session step. During that
// step the hooks lend guarded buffers, and Watch compares them with the two pictures while they
// are still lent. Call and Watch share the host's call counter, so their messages carry the same
// call number.
bool Empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

bool Same(const ShortRect& a, const ShortRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string Show(const ShortRect& r) {
  std::ostringstream s;
  s << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
  return s.str();
}

// What the module did with the lent bytes: the input band is read only, and while the seeds are
// scattered the output row is handed over but never written.
class GuardedHost::Watch : public shardallize::SessionObserver {
 public:
  explicit Watch(GuardedHost& host) : host_(host) {}
  void after_call(int16_t selector, const FilterRecord&, int16_t, const shardallize::LentView& in,
                  const shardallize::LentView& out) override {
    if (selector != filterSelectorContinue) return;
    // Call has already raised the counter, so the first continue call is number 1.
    const std::string call = "call " + std::to_string(host_.continues) + ": ";
    const Image& source = host_.source;
    // Rows are compared one at a time because the lent band has its own stride while the source is
    // packed. The first differing row ends the loop, giving one fault per call.
    for (int y = 0; in.data && y < in.request.rows(); ++y)
      if (std::memcmp(in.data + y * in.stride,
                      Pixel(source, in.request.rect.left, in.request.rect.top + y),
                      in.request.row_bytes()) != 0) {
        host_.Fault(call + "the input band was written");
        break;
      }
    // Needs both buffers: a call that is lent only an output tile is meant to write it and is not
    // compared.
    for (int y = 0; in.data && out.data && y < out.request.rows(); ++y)
      if (std::memcmp(out.data + y * out.stride,
                      Pixel(host_.output, out.request.rect.left, out.request.rect.top + y),
                      out.request.row_bytes()) != 0) {
        host_.Fault(call + "the output row was written while the seeds were scattered");
        break;
      }
  }
  void progress(int32_t done, int32_t total) override {
    host_.reports.push_back(Report{done, total});
  }
  void abort_test(bool) override { ++host_.abortTests; }
  void fault(const std::string& what) override {
    host_.Fault("call " + std::to_string(host_.continues) + ": " + what);
  }

 private:
  // Example: x 3, y 2 in an image 10 wide with 3 planes starts at byte (2 * 10 + 3) * 3 = 69.
  static const uint8_t* Pixel(const Image& image, int x, int y) {
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * image.planes;
  }
  GuardedHost& host_;
};

// The reference to the record is bound to the session's own, so the class must declare it after
// session_; members are initialised in declaration order.
GuardedHost::GuardedHost(const Image& src, ShortRect filter, int16_t cellsize, uint32_t strideSeed)
    : source(src),
      output(src),
      session_(std::make_unique<shardallize::FilterSession>(&ENTRYPOINT1, 0, cellsize)),
      watch_(std::make_unique<Watch>(*this)),
      hooks_(std::make_unique<shardallize::SessionWatch>(
          shardallize::BufferPolicy::guarded(strideSeed), watch_.get())),
      record(session_->record()) {
  for (int y = filter.top; y < filter.bottom; ++y)
    for (int x = filter.left; x < filter.right; ++x)
      for (int p = 0; p < src.planes; ++p) output.at(x, y, p) = kUnwritten;
  record.imageSize = ShortPoint{static_cast<int16_t>(src.height), static_cast<int16_t>(src.width)};
  record.planes = static_cast<int16_t>(src.planes);
  record.filterRect = filter;
  session_->set_hooks(hooks_.get());
  // The count goes up only after a test is answered, so the one being answered is abortTests + 1.
  // After 4 tests AbortAt(1) stores 5, and the next test gives 4 + 1 == 5, true.
  session_->set_callbacks(
      shardallize::FilterCallbacks{{}, [this] { return abortTests + 1 == abortAt_; }});
}

// Defined here because the header only declares the types its unique_ptrs own, and deleting them
// needs the full definitions.
GuardedHost::~GuardedHost() = default;

int16_t GuardedHost::Call(int16_t selector) {
  if (selector != filterSelectorContinue) return session_->call(selector);
  ++continues;
  // Copies, because the module replaces both rectangles with its next requests during the step,
  // and the old input request is needed afterwards.
  const ShortRect in = record.inRect, out = record.outRect;
  const ShortRect& f = record.filterRect;
  // An empty rectangle asks for nothing and passes; any other must have a positive size and lie
  // within filterRect.
  for (const ShortRect& r : {in, out})
    if (!Empty(r) && !(r.top >= f.top && r.left >= f.left && r.bottom <= f.bottom &&
                       r.right <= f.right && r.top < r.bottom && r.left < r.right)) {
      Fault("call " + std::to_string(continues) + ": request " + Show(r) + " leaves filterRect");
      return -1;
    }
  const shardallize::PictureShape shape{source.width, source.height, source.planes};
  shardallize::TwoPicturePort port(source.pixels.data(), output.pixels.data(), shape);
  int16_t result = 0;
  try {
    result = session_->step(port, shape);
  } catch (const std::exception& e) {
    Fault("call " + std::to_string(continues) + ": " + e.what());
    return -1;
  }
  // True on one kind of call: it had an input band and left only an output request. With an area 6
  // high and cell size 3 that is the second continue call, before any tile is coloured.
  if (result == noErr && !Empty(in) && Empty(record.inRect) && !Empty(record.outRect) &&
      afterScatter)
    afterScatter();
  return result;
}

int16_t GuardedHost::Run(int limit) {
  int16_t result = Call(filterSelectorPrepare);
  if (result == noErr) result = Call(filterSelectorStart);
  for (int n = 0; result == noErr && !(Empty(record.inRect) && Empty(record.outRect)); ++n) {
    // Tested before the call, so exactly `limit` continue calls may run; only a further pending
    // request is a fault.
    if (n == limit) {
      Fault("the run did not end within " + std::to_string(limit) + " continue calls");
      result = -1;
      break;
    }
    result = Call(filterSelectorContinue);
  }
  // Finish is sent even after a failure, but its result counts only when nothing failed before.
  const int16_t finish = Call(filterSelectorFinish);
  return result != noErr ? result : finish;
}

}  // namespace torture
