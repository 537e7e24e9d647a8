/* Host services (abort test, progress), memory blocks and the module's random source. */
#include "shell/shell.h"

namespace {
uint32_t randomState = 1; /* never reseeded: one sequence per load of the module */
}

uint8_t TestAbort() {
  auto abortProc = reinterpret_cast<uint8_t (*)()>(ResolveFarProc(gStuff->abortProc));
  return abortProc();
}

void UpdateProgress(int32_t done, int32_t total) {
  auto progressProc =
      reinterpret_cast<void (*)(int32_t, int32_t)>(ResolveFarProc(gStuff->progressProc));
  progressProc(done, total);
}

/* The handle is a far pointer to the master pointer; the block does not move during a call, so
   there is nothing to unlock. */
TParameters* LockParams() {
  auto master = static_cast<const FARPTR*>(ResolveFarPtr(gStuff->parameters));
  if (master == nullptr) return nullptr;
  return static_cast<TParameters*>(ResolveFarPtr(*master));
}

FARPTR NewPtr(int32_t size) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
  if (handle == 0) return 0;
  FARPTR pointer = GlobalLock(handle);
  if (pointer == 0) {
    GlobalFree(handle);
    return 0;
  }
  return pointer; /* stays locked; the handle is found again from the selector */
}

void DisposPtr(FARPTR p) {
  UINT selector = SELECTOROF(p);
  if (selector == 0) return;
  HGLOBAL handle = LOWORD(GlobalHandle(selector));
  if (handle == 0) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

int16_t Random() {
  randomState = randomState * 0x343FDu + 0x269EC3u;
  return static_cast<int16_t>((randomState >> 16) & 0x7FFF);
}
