// The hosts' driver against a small fake module: the buffers each policy lends, what the observer
// sees, and the module's misdeeds the driver must notice. The real module's runs are the engine
// and torture tests'.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "platform/testing.h"
#include "shell/records.h"
#include "tests/support/session_watch.h"

namespace {

using shardallize::BufferPolicy;
using shardallize::FilterCallbacks;
using shardallize::FilterSession;
using shardallize::Image;
using shardallize::LentView;

enum class Misdeed { none, write_padding, change_data, read_past_end };

// The fake: start asks for the whole area as input, all planes or lo .. hi; the first continue
// keeps it and asks for the same as output; the second writes every input byte plus one,
// reporting progress and testing abort once, and ends the run.
struct Fake {
  Misdeed misdeed = Misdeed::none;
  int lo = 0, hi = -1;                   // -1: the last plane
  void (*ask)(FilterRecord&) = nullptr;  // changes the first request after start made it
  std::vector<uint8_t> kept;
  std::vector<int32_t> strides;
  std::vector<int16_t> selectors;
  bool aborted = false;
} fake;

bool empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

void fake_entry(int16_t selector, void* stuff, int32_t* data, int16_t* result) {
  auto* record = static_cast<FilterRecord*>(stuff);
  fake.selectors.push_back(selector);
  *result = 0;
  if (fake.misdeed == Misdeed::change_data) *data = 0;
  const ShortRect area = record->filterRect;
  const int planes = (fake.hi < 0 ? record->planes - 1 : fake.hi) - fake.lo + 1;
  const size_t row = size_t(area.right - area.left) * planes;
  const int rows = area.bottom - area.top;
  if (selector == filterSelectorStart) {
    record->inRect = area;
    record->inLoPlane = record->outLoPlane = static_cast<int16_t>(fake.lo);
    record->inHiPlane = record->outHiPlane = static_cast<int16_t>(fake.lo + planes - 1);
    if (fake.ask) fake.ask(*record);
    return;
  }
  if (selector != filterSelectorContinue) return;
  if (!empty(record->inRect)) {
    const int32_t stride = record->inRowBytes;
    fake.strides.push_back(stride);
    const auto* in = static_cast<const uint8_t*>(ResolveFarPtr(record->inData));
    fake.kept.clear();
    for (int y = 0; y < rows; ++y)
      fake.kept.insert(fake.kept.end(), in + y * stride, in + y * stride + row);
    if (fake.misdeed == Misdeed::read_past_end) fake.kept[0] = in[(rows - 1) * stride + row];
    record->inRect = ShortRect{};
    record->outRect = area;
    return;
  }
  const int32_t stride = record->outRowBytes;
  fake.strides.push_back(stride);
  auto* out = static_cast<uint8_t*>(ResolveFarPtr(record->outData));
  for (int y = 0; y < rows; ++y)
    for (size_t i = 0; i < row; ++i) out[y * stride + i] = uint8_t(fake.kept[y * row + i] + 1);
  if (fake.misdeed == Misdeed::write_padding && rows > 1) out[row] = 0;
  reinterpret_cast<void (*)(int32_t, int32_t)>(ResolveFarProc(record->progressProc))(1, 2);
  if (reinterpret_cast<uint8_t (*)()>(ResolveFarProc(record->abortProc))()) {
    fake.aborted = true;
    *result = userCanceledErr;
    return;
  }
  record->outRect = ShortRect{};
}

Image picture(int width, int height, int planes) {
  Image image{width, height, planes, {}};
  for (size_t i = 0; i < image.row_bytes() * height; ++i) image.pixels.push_back(uint8_t(i * 7));
  return image;
}

// Keeps what a run showed the observer.
struct Recorder : shardallize::SessionObserver {
  std::vector<int16_t> before, after;
  ShortPoint image_size{};  // as the prepare call was handed it
  std::vector<std::string> faults;
  std::vector<uint8_t> first_out;  // the first byte of each output buffer, as the call left it
  int progress_reports = 0, abort_tests = 0;
  void before_call(int16_t selector, const FilterRecord& record) override {
    before.push_back(selector);
    if (selector == filterSelectorPrepare) image_size = record.imageSize;
  }
  void after_call(int16_t selector, const FilterRecord&, int16_t, const LentView&,
                  const LentView& out) override {
    after.push_back(selector);
    if (out.data) first_out.push_back(out.data[0]);
  }
  void progress(int32_t, int32_t) override { ++progress_reports; }
  void abort_test(bool) override { ++abort_tests; }
  void fault(const std::string& what) override { faults.push_back(what); }
};

class DriverTest : public testing::Test {
 protected:
  void SetUp() override { fake = Fake{}; }
  // A 9 x 4 area of a 20 x 10 picture of 3 planes, filtered in place.
  int16_t run(BufferPolicy policy, Recorder& recorder, Image& image,
              const FilterCallbacks& callbacks = {}) {
    FilterSession session(&fake_entry, 0, 10);
    shardallize::SessionWatch watch(policy, &recorder);
    session.set_hooks(&watch);
    return session.run(image, ShortRect{3, 5, 7, 14}, callbacks);
  }
};

struct PolicyCase {
  const char* name;
  BufferPolicy policy;
  int least_padding, most_padding;
};

TEST_F(DriverTest, EveryPolicyHandsTheRequestedPixelsAtItsStride) {
  const PolicyCase cases[] = {
      {"plain", BufferPolicy::plain(), 0, 0},
      {"padded", BufferPolicy::padded(5), 5, 5},
      {"guarded", BufferPolicy::guarded(7), 0, 37},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake = Fake{};
    Image image = picture(20, 10, 3);
    const Image before = image;
    Recorder recorder;
    ASSERT_EQ(run(c.policy, recorder, image), 0);
    EXPECT_TRUE(recorder.faults.empty());
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool inside = y >= 3 && y < 7 && x >= 15 && x < 42;
        ASSERT_EQ(image.row(y)[x], uint8_t(before.row(y)[x] + (inside ? 1 : 0))) << x << "," << y;
      }
    ASSERT_EQ(fake.strides.size(), 2u);
    for (int32_t stride : fake.strides) {
      EXPECT_GE(stride, 27 + c.least_padding);
      EXPECT_LE(stride, 27 + c.most_padding);
    }
  }
}

TEST_F(DriverTest, ObserverSeesEveryCallInOrderWithTheBuffersStillLent) {
  Image image = picture(20, 10, 3);
  Recorder recorder;
  int progress = 0;
  ASSERT_EQ(run(BufferPolicy::plain(), recorder, image,
                FilterCallbacks{[&](int32_t, int32_t) { ++progress; }, [] { return false; }}),
            0);
  const std::vector<int16_t> order{2, 3, 4, 4, 5};
  EXPECT_EQ(recorder.before, order);
  EXPECT_EQ(recorder.after, order);
  EXPECT_EQ(fake.selectors, order);
  EXPECT_EQ(recorder.first_out, std::vector<uint8_t>{uint8_t(picture(20, 10, 3).row(3)[15] + 1)});
  EXPECT_EQ(recorder.progress_reports, 1);
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(recorder.abort_tests, 1);
}

TEST_F(DriverTest, AbortEndsTheRunWithTheFinishCall) {
  Image image = picture(20, 10, 3);
  Recorder recorder;
  EXPECT_EQ(run(BufferPolicy::plain(), recorder, image, FilterCallbacks{{}, [] { return true; }}),
            userCanceledErr);
  EXPECT_TRUE(fake.aborted);
  EXPECT_EQ(fake.selectors, (std::vector<int16_t>{2, 3, 4, 4, 5}));
}

TEST_F(DriverTest, GuardedBuffersAndTheDataCellShowTheModulesMisdeeds) {
  struct Case {
    Misdeed misdeed;
    BufferPolicy policy;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {Misdeed::write_padding,
       BufferPolicy::guarded(3),
       {"bytes around the output tile were written"}},
      {Misdeed::write_padding, BufferPolicy::padded(4), {}},  // only the guarded ones can tell
      {Misdeed::change_data, BufferPolicy::plain(),
       std::vector<std::string>(5, "the data cell was changed")},
  };
  for (const Case& c : cases) {
    fake = Fake{};
    fake.misdeed = c.misdeed;
    Image image = picture(20, 10, 3);
    Recorder recorder;
    run(c.policy, recorder, image);
    EXPECT_EQ(recorder.faults, c.faults);
  }
}

// The area reaches the picture's right and bottom edges: each request beyond it is refused before
// a byte is copied, and the module's tables still go with the finish call.
TEST_F(DriverTest, ARequestOutsideThePictureFailsAfterTheFinishCall) {
  struct Case {
    const char* what;
    void (*ask)(FilterRecord&);
  };
  const Case cases[] = {
      {"a row past the bottom", [](FilterRecord& r) { r.inRect.bottom += 1; }},
      {"a column past the right", [](FilterRecord& r) { r.inRect.right += 1; }},
      {"a plane too many", [](FilterRecord& r) { r.inHiPlane = r.planes; }},
      {"a plane below the first", [](FilterRecord& r) { r.inLoPlane = -1; }},
      {"top below bottom", [](FilterRecord& r) { r.inRect.top = r.inRect.bottom + 1; }},
      {"an output plane too many",
       [](FilterRecord& r) {
         r.outRect = r.inRect;
         r.outHiPlane = r.planes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake = Fake{};
    fake.ask = c.ask;
    Image image = picture(14, 7, 3);
    Recorder recorder;
    EXPECT_THROW(run(BufferPolicy::plain(), recorder, image), shardallize::Failure);
    EXPECT_EQ(fake.selectors, (std::vector<int16_t>{2, 3, 5}));
  }
}

// Planes 1 and 2 of an RGB picture are its G and B, in and out; R stays as it was.
TEST_F(DriverTest, ASubsetOfPlanesIsThoseFromLo) {
  fake.lo = 1;
  fake.hi = 2;
  Image image = picture(20, 10, 3);
  const Image before = image;
  Recorder recorder;
  ASSERT_EQ(run(BufferPolicy::padded(3), recorder, image), 0);
  std::vector<uint8_t> green_blue;
  for (int y = 3; y < 7; ++y)
    for (int x = 5; x < 14; ++x)
      for (int p = 1; p <= 2; ++p) green_blue.push_back(before.row(y)[x * 3 + p]);
  EXPECT_EQ(fake.kept, green_blue);
  for (int y = 3; y < 7; ++y)
    for (int x = 5; x < 14; ++x)
      for (int p = 0; p < 3; ++p)
        ASSERT_EQ(image.row(y)[x * 3 + p], uint8_t(before.row(y)[x * 3 + p] + (p > 0 ? 1 : 0)))
            << x << "," << y << " plane " << p;
}

TEST_F(DriverTest, TheRecordGivesTheImageSizeHeightFirst) {
  Image image = picture(20, 10, 3);
  Recorder recorder;
  ASSERT_EQ(run(BufferPolicy::plain(), recorder, image), 0);
  EXPECT_EQ(recorder.image_size.v, 10);
  EXPECT_EQ(recorder.image_size.h, 20);
}

// The guarded buffer's last byte is the block's: one more and the process faults.
TEST_F(DriverTest, GuardedBufferEndsAgainstTheInaccessiblePage) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_DEATH(
      {
        win16::SetGuardedAllocations(true);
        fake.misdeed = Misdeed::read_past_end;
        Image image = picture(20, 10, 3);
        Recorder recorder;
        run(BufferPolicy::guarded(11), recorder, image);
      },
      "");
}

TEST_F(DriverTest, AboutHandsTheWindowInAnAboutRecord) {
  static FARPTR platform = 0;
  static int16_t seen = -1;
  const auto entry = [](int16_t selector, void* stuff, int32_t*, int16_t* result) {
    seen = selector;
    platform = static_cast<AboutRecord*>(stuff)->platform;
    *result = 0;
  };
  FilterSession session(entry, 0, 10, HWND(0x1234));
  EXPECT_EQ(session.about(), 0);
  EXPECT_EQ(seen, filterSelectorAbout);
  PlatformData data{};
  std::memcpy(&data, ResolveFarPtr(platform), sizeof data);
  EXPECT_EQ(data.hwnd, 0x1234);
}

}  // namespace
