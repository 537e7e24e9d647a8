/* Module start-up and exit: LibEntry, LibMain, WEP, the instance handle and the export stub.
 *
 * How module start-up is realised. LibEntry is not exported, so the loader cannot find it by
 * name. Instead the file carries a section ".shard.entry" holding one pointer to LibEntry; the
 * dynamic linker relocates it when the library is mapped. The platform's loader reads the
 * section's address from the file's section headers, adds the library's load base from the
 * link map, and calls through the pointer it finds there, once, before handing out the
 * instance: LibEntry(instance, data segment, heap size from the .def, command line). */
#include "engine/engine.h"
#include "shell/shell.h"

HINSTANCE hDllInstance;

using LibEntryProc = int16_t (*)(HINSTANCE, uint16_t, uint16_t, FARPTR);
__attribute__((section(".shard.entry"), used)) LibEntryProc const shardLibEntry = LibEntry;

int16_t LibEntry(HINSTANCE hInstance, uint16_t wDataSegment, uint16_t wHeapSize,
                 FARPTR lpszCmdLine) {
  if (wHeapSize != 0 && LocalInit(wDataSegment, 0, wHeapSize) == 0) return 0;
  return LibMain(hInstance, wDataSegment, wHeapSize, lpszCmdLine);
}

int16_t LibMain(HINSTANCE hInstance, uint16_t wDataSegment, uint16_t wHeapSize,
                FARPTR lpszCmdLine) {
  (void)wDataSegment;
  (void)lpszCmdLine;
  if (wHeapSize != 0) UnlockSegment(static_cast<UINT>(-1)); /* LocalInit left DS locked */
  hDllInstance = hInstance;
  return 1;
}

SHARD_EXPORT int16_t WEP(int16_t nParam) {
  (void)nParam; /* every owner frees its own resources; the engine's threads of a run the host */
  endteam();    /* left unfinished must not outlive the code they run */
  return 1;
}

SHARD_EXPORT int16_t ___EXPORTEDSTUB() {
  return 0;
}
