// The tests' buffers: padded and guarded layouts, canaries, and the observer's calls.
#include "tests/support/session_watch.h"

#include <cstring>
#include <limits>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

// Passes a session's calls on to an optional observer and, unless the policy is plain, lends
// buffers in platform blocks of its own. Each side has one slot: lend fills it, and take_back
// checks its canaries and then frees the block. The slot keeps its own layout, so a policy change
// between the two affects later loans only.
constexpr uint8_t kCanary = 0xC3;
constexpr size_t kLeadCanaries = 16;

}  // namespace

SessionWatch::SessionWatch(BufferPolicy policy, SessionObserver* observer)
    : policy_(policy), strides_(policy.seed), observer_(observer) {}

SessionWatch::~SessionWatch() {
  for (Made& made : made_) drop(made);
}

// An unchanged policy returns early so that the stride draws run on instead of starting over.
void SessionWatch::set_policy(BufferPolicy policy) {
  if (policy.kind == policy_.kind && policy.padding == policy_.padding &&
      policy.seed == policy_.seed)
    return;
  policy_ = policy;
  strides_.seed(policy.seed);
}

void SessionWatch::before_call(int16_t selector, const FilterRecord& record) {
  if (observer_) observer_->before_call(selector, record);
}

void SessionWatch::after_call(int16_t selector, const FilterRecord& record, int16_t result,
                              const LentView& in, const LentView& out) {
  if (observer_) observer_->after_call(selector, record, result, in, out);
}

void SessionWatch::progress(int32_t done, int32_t total) {
  if (observer_) observer_->progress(done, total);
}

void SessionWatch::abort_test(bool answer) {
  if (observer_) observer_->abort_test(answer);
}

void SessionWatch::fault(const std::string& what) {
  if (observer_) observer_->fault(what);
}

bool SessionWatch::lend(BufferSide side, const PixelRequest& request, LentView* view, FARPTR* far) {
  if (policy_.kind == BufferPolicy::Kind::plain) return false;
  Made& made = made_[side == BufferSide::output];
  // A block still in the slot is freed first, unchecked, or it would leak when its handle is
  // overwritten.
  drop(made);
  const size_t width = request.row_bytes(), rows = static_cast<size_t>(request.rows());
  made.guarded = policy_.kind == BufferPolicy::Kind::guarded;
  size_t stride = width + static_cast<size_t>(policy_.padding);
  if (made.guarded) stride = width + std::uniform_int_distribution<size_t>(0, 37)(strides_);
  // The guarded form leaves out the padding after the last row and needs at least one row. Width
  // 30, 3 rows and stride 40 give 2 * 40 + 30 = 110 bytes; 16 + 110 is 14 past a multiple of 16,
  // so the lead becomes 16 + 2 = 18 and the block 128 bytes.
  const size_t payload = made.guarded ? (rows - 1) * stride + width : rows * stride;
  // The platform rounds blocks up to 16 bytes: the lead makes the last row end at the block's end.
  made.lead = made.guarded ? kLeadCanaries + (16 - (kLeadCanaries + payload) % 16) % 16 : 0;
  // The size is passed as a DWORD; a larger sum would be cut by the cast and give too small a
  // block.
  if (made.lead + payload > std::numeric_limits<DWORD>::max())
    throw Failure(ExitCode::filter, "out of memory: a test buffer is too large");
  made.handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(made.lead + payload));
  const FARPTR block = made.handle ? GlobalLock(made.handle) : 0;
  made.base = static_cast<uint8_t*>(ResolveFarPtr(block));
  if (made.base == nullptr) {
    drop(made);
    throw Failure(ExitCode::filter, "out of memory: the platform has no test buffer of " +
                                        std::to_string(made.lead + payload) + " bytes");
  }
  if (made.guarded) std::memset(made.base, kCanary, made.lead + payload);
  made.view = LentView{request, made.base + made.lead, stride};
  *view = made.view;
  *far = MAKELP(SELECTOROF(block), OFFSETOF(block) + made.lead);
  return true;
}

void SessionWatch::take_back(BufferSide side) {
  Made& made = made_[side == BufferSide::output];
  // Checked before the drop, while the block can still be read.
  if (observer_ && !canaries_intact(made))
    observer_->fault(side == BufferSide::input ? "bytes around the input band were changed"
                                               : "bytes around the output tile were written");
  drop(made);
}

bool SessionWatch::canaries_intact(const Made& made) const {
  if (made.base == nullptr || !made.guarded) return true;
  for (size_t i = 0; i < made.lead; ++i)
    if (made.base[i] != kCanary) return false;
  const LentView& v = made.view;
  const size_t width = v.request.row_bytes();
  // The last row is left out: in a guarded block nothing follows it, so reading on would pass the
  // block's end.
  for (int y = 0; y + 1 < v.request.rows(); ++y)
    for (size_t i = width; i < v.stride; ++i)
      if (v.data[y * v.stride + i] != kCanary) return false;
  return true;
}

void SessionWatch::drop(Made& made) {
  if (made.handle != 0) {
    if (made.base != nullptr) GlobalUnlock(made.handle);
    GlobalFree(made.handle);
  }
  // Clearing the slot makes a second drop do nothing, so the destructor may follow take_back.
  made = Made{};
}

}  // namespace shardallize
