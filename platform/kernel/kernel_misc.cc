/* Small KERNEL services: processor flags, string length, local heap set-up. */
#include <cstring>

#include "platform/testing.h"
#include "platform/win16.h"

namespace {
DWORD winFlags = WF_PMODE | WF_CPU386 | WF_ENHANCED; /* what a 386 in enhanced mode reports */
UINT localInitResult = 1;
std::vector<win16::LocalInitCall> localInitCalls;
std::vector<UINT> unlockSegmentCalls;
}  // namespace

namespace win16 {
void SetWinFlags(DWORD flags) {
  winFlags = flags;
}
void SetLocalInitResult(UINT result) {
  localInitResult = result;
}
const std::vector<LocalInitCall>& LocalInitCalls() {
  return localInitCalls;
}
const std::vector<UINT>& UnlockSegmentCalls() {
  return unlockSegmentCalls;
}
void ClearKernelCalls() {
  localInitCalls.clear();
  unlockSegmentCalls.clear();
}
}  // namespace win16

extern "C" DWORD GetWinFlags(void) {
  return winFlags;
}

extern "C" int16_t lstrlen(LPCSTR s) {
  return s ? static_cast<int16_t>(std::strlen(s)) : 0;
}

/* There is no local heap to build: the call is only recorded for tests. */
extern "C" UINT LocalInit(UINT segment, UINT start, UINT end) {
  localInitCalls.push_back({segment, start, end});
  return localInitResult;
}

extern "C" BOOL UnlockSegment(UINT segment) {
  unlockSegmentCalls.push_back(segment);
  return 0; /* no lock left */
}
