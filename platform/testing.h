// Hooks into the platform for tests: settings a real Windows would take from the machine, and
// counters that let a test see what the module did.
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include <cstddef>
#include <vector>

#include "platform/kernel/module_description.h"
#include "platform/win16.h"

namespace win16 {

// ---- the desktop (USER and GDI) ----------------------------------------------------------
// Destroys every window (module code hears WM_DESTROY as usual), then replaces the desktop
// with a new one: 1024 x 768, the predefined classes only, no drawing objects, an empty queue,
// an empty input script and no display.
void ResetDesktop();
unsigned BeepCount();
// How many times a loop found the input exhausted while it waited for input.
unsigned InputExhaustedCount();
std::size_t WindowCount();  // the desktop window not included
std::size_t LiveGdiObjects();
std::size_t LiveDeviceContexts();

// ---- KERNEL -------------------------------------------------------------------------------
// The answer of GetWinFlags (default: an 80386 in enhanced mode).
void SetWinFlags(DWORD flags);

// ---- global memory ----------------------------------------------------------------------
// Debug mode: a moveable block whose lock count drops to 0 moves to new storage (the old is
// freed), and blocks without GMEM_ZEROINIT are filled with 0xA5.
void SetMoveOnUnlock(bool on);
// Each new block ends against an inaccessible page (its size rounded up to 16 bytes), so a
// write past the end faults at once.
void SetGuardedAllocations(bool on);
// The n-th allocation from now fails (1: the next one); 0 turns the injection off.
void FailNthAllocation(unsigned n);
// The same for GlobalLock of a valid handle.
void FailNthLock(unsigned n);
// Allocations above this many bytes fail; 0: no limit.
void SetAllocationLimit(DWORD bytes);
std::size_t LiveBlocks();
unsigned LockCount(HGLOBAL h);

// ---- KERNEL calls recorded for tests ------------------------------------------------------
struct LocalInitCall {
  UINT segment, start, end;
  bool operator==(const LocalInitCall&) const = default;
};
void SetLocalInitResult(UINT result);  // default 1 (success)
const std::vector<LocalInitCall>& LocalInitCalls();
const std::vector<UINT>& UnlockSegmentCalls();
void ClearKernelCalls();

}  // namespace win16

#endif
