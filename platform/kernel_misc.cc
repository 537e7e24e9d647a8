/* Small KERNEL services: processor flags, string length, local heap set-up. */
#include <cstring>

#include "platform/testing.h"
#include "platform/win16.h"

namespace {
DWORD winFlags = WF_PMODE | WF_CPU386 | WF_ENHANCED; /* what a 386 in enhanced mode reports */
}

namespace win16 {
void SetWinFlags(DWORD flags) {
  winFlags = flags;
}
}  // namespace win16

extern "C" DWORD GetWinFlags(void) {
  return winFlags;
}

extern "C" int16_t lstrlen(LPCSTR s) {
  return s ? static_cast<int16_t>(std::strlen(s)) : 0;
}
