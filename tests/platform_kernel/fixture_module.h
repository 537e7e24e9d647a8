// What the loader's fixture module reports about its own start-up.
#ifndef TESTS_PLATFORM_KERNEL_FIXTURE_MODULE_H
#define TESTS_PLATFORM_KERNEL_FIXTURE_MODULE_H

#include "platform/win16.h"

struct FixtureState {
  HINSTANCE instance;
  WORD dataSegment;
  WORD heapSize;
  FARPTR commandLine;
  int entries;  // LibEntry runs
  int bumps;    // BUMP calls since load
};

using FixtureStateProc = const FixtureState* (*)();
using BumpProc = int (*)();
using WepHook = void (*)(int16_t);
using SetWepHookProc = void (*)(WepHook);

#endif
