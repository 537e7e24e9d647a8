// The engine tests' host: buffers from the platform's global memory, callbacks through thunks.
#include "tests/engine/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "host/driver/filter_session.h"
#include "tests/support/session_watch.h"

namespace enginetest {

Image::Image(int16_t w, int16_t h, int16_t p, uint8_t fill)
    : width(w), height(h), planes(p), pixels(static_cast<size_t>(w) * h * p, fill) {}

uint8_t& Image::at(int x, int y, int p) {
  // The index is widened to size_t before multiplying, so large images cannot overflow int. With
  // width 25 and 2 planes, (3, 1) in plane 1 is (25 + 3) * 2 + 1 = 57.
  return pixels[(static_cast<size_t>(y) * width + x) * planes + p];
}
uint8_t Image::at(int x, int y, int p) const {
  return pixels[(static_cast<size_t>(y) * width + x) * planes + p];
}

bool Empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}
bool Same(const ShortRect& a, const ShortRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Checks each continue call's requests and keeps what the tests look at.
class TestHost::Watch : public shardallize::SessionObserver {
 public:
  explicit Watch(TestHost& host) : host_(host) {}
  void before_call(int16_t selector, const FilterRecord& record) override {
    // Noted for every selector, since the thread checks below compare against the latest call.
    caller_ = std::this_thread::get_id();
    if (selector != filterSelectorContinue) return;
    ++host_.continues;
    // Copied before the module runs, so an entry holds what this call was handed and not what the
    // call asks for next.
    host_.deliveries.push_back(Delivery{record.inRect, record.outRect});
    CheckInsideFilter(record.inRect, record.filterRect);
    CheckInsideFilter(record.outRect, record.filterRect);
  }
  void progress(int32_t done, int32_t total) override {
    CheckCaller("progress report");
    host_.reports.push_back(Report{done, total});
  }
  void abort_test(bool) override {
    CheckCaller("abort test");
    ++host_.abortTests;
  }
  void fault(const std::string& what) override { ADD_FAILURE() << what; }

 private:
  static void CheckInsideFilter(const ShortRect& r, const ShortRect& f) {
    // An all-zero rectangle means nothing is requested. It has to pass here because the test below
    // demands a positive height and width.
    if (Empty(r)) return;
    EXPECT_TRUE(r.top >= f.top && r.left >= f.left && r.bottom <= f.bottom && r.right <= f.right &&
                r.top < r.bottom && r.left < r.right)
        << "request (" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right
        << ") leaves filterRect";
  }
  // The host's routines run on the thread that called the entry point, whatever the module does
  // inside the call.
  void CheckCaller(const char* what) const {
    EXPECT_EQ(std::this_thread::get_id(), caller_) << what << " on another thread";
  }
  TestHost& host_;
  std::thread::id caller_;
};

// Members are built in the order of their declaration: rowPadding and the session come before the
// hooks, the watch before the hooks that point to it, and the record reference last, once the
// session it refers to exists.
TestHost::TestHost(EntryProc entry, const Image& src, ShortRect filter, int16_t cellsize)
    : source(src),
      output(src),
      session_(std::make_unique<shardallize::FilterSession>(entry, 0, cellsize)),
      watch_(std::make_unique<Watch>(*this)),
      hooks_(std::make_unique<shardallize::SessionWatch>(
          shardallize::BufferPolicy::padded(rowPadding), watch_.get())),
      record(session_->record()) {
  // Prepare-only tests name areas far larger than their image; only what exists is marked.
  for (int y = std::max<int>(filter.top, 0); y < std::min<int>(filter.bottom, src.height); ++y)
    for (int x = std::max<int>(filter.left, 0); x < std::min<int>(filter.right, src.width); ++x)
      for (int p = 0; p < src.planes; ++p) output.at(x, y, p) = kUnwritten;
  record.imageSize = ShortPoint{src.height, src.width};
  record.planes = src.planes;
  record.filterRect = filter;
  session_->set_hooks(hooks_.get());
  // The abort test being answered is not yet in abortTests, hence the + 1. The sum is at least 1,
  // so an abortAt_ of 0 never matches.
  session_->set_callbacks(
      shardallize::FilterCallbacks{{}, [this] { return abortTests + 1 == abortAt_; }});
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares those types.
TestHost::~TestHost() = default;

void TestHost::SetCellsize(int16_t cellsize) {
  session_->set_cellsize(cellsize);
}

void TestHost::DropParameters() {
  record.parameters = 0;
}

int16_t TestHost::Call(int16_t selector) {
  if (selector != filterSelectorContinue) return session_->call(selector);
  const shardallize::PictureShape shape{source.width, source.height, source.planes};
  shardallize::TwoPicturePort port(source.pixels.data(), output.pixels.data(), shape);
  // Set again at each continue call, because tests may change rowPadding after construction.
  hooks_->set_policy(shardallize::BufferPolicy::padded(rowPadding));
  // An exception becomes a test failure and a non-zero result, which also ends the loop in
  // ContinueToEnd.
  try {
    return session_->step(port, shape);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return -1;
  }
}
int16_t TestHost::ContinueToEnd(int maxContinues) {
  int16_t result = 0;
  for (int n = 0; !(Empty(record.inRect) && Empty(record.outRect)); ++n) {
    // Checked before the call, so a run that needs exactly maxContinues calls still passes; only a
    // request left over after them fails.
    if (n == maxContinues) {
      ADD_FAILURE() << "the run did not end within " << maxContinues << " continue calls";
      return -1;
    }
    result = Call(filterSelectorContinue);
    if (result != 0) break;
  }
  return result;
}

int16_t TestHost::Run(int maxContinues) {
  int16_t result = Call(filterSelectorPrepare);
  if (result == 0) result = Call(filterSelectorStart);
  if (result == 0) result = ContinueToEnd(maxContinues);
  // Finish is called even when an earlier selector failed, but the earlier result takes precedence
  // over its own.
  int16_t finish = Call(filterSelectorFinish);
  return result != 0 ? result : finish;
}

}  // namespace enginetest
