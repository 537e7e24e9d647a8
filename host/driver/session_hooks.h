// Where a test stands between a session and the module: it sees every call and every host
// routine the module reaches, and may lend buffers of its own making in place of the session's.
// No host needs this; the buffer layouts and canaries that use it are the tests' own.
#ifndef HOST_DRIVER_SESSION_HOOKS_H
#define HOST_DRIVER_SESSION_HOOKS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/driver/filter_session.h"

namespace shardallize {

enum class BufferSide { input, output };

class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  // The record is the one the module gets (before) and the one it left (after); the buffers are
  // still lent during after_call.
  virtual void before_call(int16_t /*selector*/, const FilterRecord& /*record*/) {}
  virtual void after_call(int16_t /*selector*/, const FilterRecord& /*record*/, int16_t /*result*/,
                          const LentView& /*in*/, const LentView& /*out*/) {}
  virtual void progress(int32_t /*done*/, int32_t /*total*/) {}
  virtual void abort_test(bool /*answer*/) {}
  // A rule of the protocol the module broke (its data cell changed).
  virtual void fault(const std::string& /*what*/) {}

  // A buffer of request.rows() rows of at least request.row_bytes() for a request with pixels,
  // input first, then output; false leaves it to the session. The far pointer is what the
  // module gets.
  virtual bool lend(BufferSide /*side*/, const PixelRequest& /*request*/, LentView* /*view*/,
                    FARPTR* /*far*/) {
    return false;
  }
  // After the call, once the output is given back: what lend made for that side may go.
  virtual void take_back(BufferSide /*side*/) {}
};

}  // namespace shardallize

#endif
