// Hooks into the platform for tests and for the host: settings a real Windows would take from
// the machine, and counters that let a test see what the module did.
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include "platform/win16.h"

namespace win16 {

// The answer of GetWinFlags (default: an 80386 in enhanced mode).
void SetWinFlags(DWORD flags);

}  // namespace win16

#endif
