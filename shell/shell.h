/* Plug-in shell: the entry point, the shared globals and the host services the module uses. */
#ifndef SHELL_SHELL_H
#define SHELL_SHELL_H

#include <cstdint>

#include "shell/records.h"

/* Routines the module publishes; the export table is shell/shardaqx.def. */
#define SHARD_EXPORT extern "C" __attribute__((visibility("default")))

extern FilterRecord* gStuff; /* the record of the call in progress (an AboutRecord at selector 0) */
extern int16_t gResult;      /* the result of the call in progress */
extern HINSTANCE hDllInstance;

SHARD_EXPORT void ENTRYPOINT1(int16_t selector, void* stuff, int32_t* data, int16_t* result);
void Dispatch(int16_t selector, void* stuff, int32_t* data, int16_t* result);

/* Selector routines. */
void DoAbout();      /* dialogs/ */
void DoParameters(); /* dialogs/ */
void DoPrepare();    /* engine/ */
void DoStart();      /* engine/ */
void DoContinue();   /* engine/ */
void DoFinish();     /* engine/ */

/* The parameter block behind the host's handle, or null when the host has none. */
TParameters* LockParams();

/* Host services, memory and the random source. */
uint8_t TestAbort();
void UpdateProgress(int32_t done, int32_t total);
FARPTR NewPtr(int32_t size);
void DisposPtr(FARPTR p);
int16_t Random();

/* Start-up and exit. LibEntry is reached by the loader through the file, not by export. */
int16_t LibEntry(HINSTANCE hInstance, uint16_t wDataSegment, uint16_t wHeapSize,
                 FARPTR lpszCmdLine);
int16_t LibMain(HINSTANCE hInstance, uint16_t wDataSegment, uint16_t wHeapSize, FARPTR lpszCmdLine);
SHARD_EXPORT int16_t WEP(int16_t nParam);
SHARD_EXPORT int16_t ___EXPORTEDSTUB();

#endif
