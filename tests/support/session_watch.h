// The tests' place between a session and the module: buffers laid out to show a module's
// misdeeds, and an observer of every call and host routine.
#ifndef TESTS_SUPPORT_SESSION_WATCH_H
#define TESTS_SUPPORT_SESSION_WATCH_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "host/driver/filter_session.h"
#include "host/driver/session_hooks.h"

namespace shardallize {

// How the buffers lent to the module are laid out.
// - plain: the session's own, rows back to back, kept from call to call (what a host ships);
// - padded: `padding` spare bytes after every row, so a module that ignores the row stride shows
//   it, in a block of just that size for each call (nothing stays allocated between calls);
// - guarded: a fresh block per call whose last row ends exactly at the block's end (against the
//   inaccessible page when the platform's guarded allocations are on), canaries before the first
//   row and in every row's padding, and a random padding of 0 .. 37 bytes, drawn from `seed`.
struct BufferPolicy {
  enum class Kind { plain, padded, guarded };
  Kind kind = Kind::plain;
  int padding = 0;
  uint32_t seed = 0;

  static BufferPolicy plain() { return {}; }
  static BufferPolicy padded(int bytes) { return {Kind::padded, bytes, 0}; }
  static BufferPolicy guarded(uint32_t seed) { return {Kind::guarded, 0, seed}; }
};

// Sees every call a session makes: a hook that lends nothing. The record is the one the module
// gets (before) and the one it left (after); the buffers are still lent during after_call. Faults
// also include bytes written around a guarded buffer.
using SessionObserver = SessionHooks;

// A policy's buffers and an observer (may be null) for the session it is hooked into.
class SessionWatch : public SessionHooks {
 public:
  explicit SessionWatch(BufferPolicy policy = BufferPolicy::plain(),
                        SessionObserver* observer = nullptr);
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;
  ~SessionWatch() override;

  void set_policy(BufferPolicy policy);  // the stride draws start again for a new seed
  void set_observer(SessionObserver* observer) { observer_ = observer; }

  void before_call(int16_t selector, const FilterRecord& record) override;
  void after_call(int16_t selector, const FilterRecord& record, int16_t result, const LentView& in,
                  const LentView& out) override;
  void progress(int32_t done, int32_t total) override;
  void abort_test(bool answer) override;
  void fault(const std::string& what) override;
  bool lend(BufferSide side, const PixelRequest& request, LentView* view, FARPTR* far) override;
  void take_back(BufferSide side) override;

 private:
  // One buffer of this watch's making.
  struct Made {
    HGLOBAL handle = 0;
    uint8_t* base = nullptr;
    size_t lead = 0;  // canaries before the first row (guarded)
    LentView view;
    bool guarded = false;
  };
  void drop(Made& made);
  bool canaries_intact(const Made& made) const;

  BufferPolicy policy_;
  std::mt19937 strides_;
  SessionObserver* observer_;
  Made made_[2];  // by side
};

}  // namespace shardallize

#endif
