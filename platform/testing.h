// Hooks into the platform for tests and for the host: settings a real Windows would take from
// the machine, and counters that let a test see what the module did.
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

// ---- modules ----------------------------------------------------------------------------
// One resource as the module file declares it.
struct ResourceInfo {
  WORD typeId = 0;  // 0: the type is the text typeName
  std::string typeName;
  WORD nameId = 0;  // 0: the name is the text name
  std::string name;
  WORD flags = 0;
  DWORD size = 0;
};
struct NameEntry {
  std::string name;
  WORD ordinal = 0;  // 0 for the first entry: the module name or the description
  bool operator==(const NameEntry&) const = default;
};
struct ModuleInfo {
  std::string path;
  std::string name;         // the resident-name table's first entry
  std::string description;  // the non-resident-name table's first entry
  std::string exeType;      // EXETYPE: the system and version the module expects
  std::string code, data;   // the CODE and DATA segment attributes
  WORD heapSize = 0;
  std::vector<NameEntry> residentNames;     // module name, then resident exports by ordinal
  std::vector<NameEntry> nonResidentNames;  // description, then the others in .def order
  std::vector<ResourceInfo> resources;
  bool runnable = false;  // loaded by LoadLibrary, not as data
};
// Opens a module file for its definition and resources only: no module code runs, and
// GetProcAddress finds nothing in it. Below 32 on failure, like LoadLibrary; FreeLibrary
// releases it. A file without a module definition is accepted (name and exports empty).
HINSTANCE LoadModuleAsData(const std::string& path);
// The running program itself as a data module: white-box tests that link the module's objects
// find the resources those objects declare through it.
HINSTANCE LoadProgramAsData();
std::optional<ModuleInfo> DescribeModule(HINSTANCE inst);
// A module linked into the program instead of read from a file (where there are no files to
// map, as on the web): its definition text, its resource section's records, its start-up
// routine and the addresses of its exports by name. Loading runs the start-up as LoadLibrary
// does; FreeLibrary runs WEP. Below 32 on failure.
struct LinkedModule {
  std::string name;  // what messages call it
  std::string definition;
  std::vector<BYTE> resources;
  int16_t (*libEntry)(HINSTANCE, WORD, WORD, FARPTR) = nullptr;
  NATIVEPROC (*lookup)(const char* name) = nullptr;
};
HINSTANCE LoadLinkedModule(const LinkedModule& linked);
// Why the last LoadLibrary or LoadModuleAsData failed.
std::string LastLoadError();

}  // namespace win16

#endif
