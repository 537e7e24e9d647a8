// Far routine pointers: the thunks MakeProcInstance hands out for native callbacks.
//
// How host-routine pointers are realised. A record field such as abortProc holds 32 bits, too
// few for a native address, so MakeProcInstance files the native routine in a table and hands
// out MAKELP(0xFFFF, n): the selector 0xFFFF is never a memory block's, so ResolveFarPtr of a
// routine pointer gives null, and ResolveFarProc gives the routine back for the caller to cast
// to its real signature. Every call makes a new thunk, as in Win16, so freeing one
// instance never breaks another caller's copy of the same routine.
#include <map>
#include <memory>

#include "platform/win16.h"

namespace {

constexpr WORD kProcSelector = 0xFFFF;

struct Thunks {
  std::map<WORD, NATIVEPROC> procs;
  WORD next = 1;
};

// Never destroyed: a static torn down at exit may still free its thunk.
Thunks& thunks() {
  static Thunks& t = *std::make_unique<Thunks>().release();
  return t;
}

}  // namespace

extern "C" FARPTR MakeProcInstance(NATIVEPROC proc, HINSTANCE inst) {
  (void)inst;  // one data segment per module: nothing to bind
  if (proc == nullptr) return 0;
  Thunks& t = thunks();
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    WORD n = t.next;
    t.next = n == 0xFFFF ? 1 : n + 1;
    if (t.procs.count(n) == 0) {
      t.procs[n] = proc;
      return MAKELP(kProcSelector, n);
    }
  }
  return 0;
}

extern "C" void FreeProcInstance(FARPTR proc) {
  if (SELECTOROF(proc) == kProcSelector) thunks().procs.erase(OFFSETOF(proc));
}

extern "C" NATIVEPROC ResolveFarProc(FARPTR proc) {
  if (SELECTOROF(proc) != kProcSelector) return nullptr;
  auto it = thunks().procs.find(OFFSETOF(proc));
  return it == thunks().procs.end() ? nullptr : it->second;
}
