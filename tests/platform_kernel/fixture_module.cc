// A small module for the loader's tests: it records how it was started and counts calls, so a
// fresh load can be told from a reused one.
#include "tests/platform_kernel/fixture_module.h"

#include "shell/resource_table.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
FixtureState state;
WepHook wepHook;

int16_t LibEntry(HINSTANCE inst, WORD dataSegment, WORD heapSize, FARPTR commandLine) {
  state.instance = inst;
  state.dataSegment = dataSegment;
  state.heapSize = heapSize;
  state.commandLine = commandLine;
  ++state.entries;
  return static_cast<int16_t>(LocalInit(dataSegment, 0, heapSize)); /* 0 refuses the load */
}

using LibEntryProc = int16_t (*)(HINSTANCE, WORD, WORD, FARPTR);
__attribute__((section(".shard.entry"), used)) LibEntryProc const entry = LibEntry;

constexpr uint8_t kText[] = {'h', 'i', 0};
constexpr uint8_t kOdd[] = {1, 2, 3, 4, 5};
}  // namespace

SHARD_RESOURCE(textResource, "TEXT", "Greeting", 0x0C30, kText);
SHARD_RESOURCE(oddResource, 5, 16000, 0x1C30, kOdd);

FIXTURE_EXPORT const FixtureState* FIXTURESTATE() {
  return &state;
}
FIXTURE_EXPORT int BUMP() {
  return ++state.bumps;
}
FIXTURE_EXPORT void SETWEPHOOK(WepHook hook) {
  wepHook = hook;
}
FIXTURE_EXPORT int16_t WEP(int16_t reason) {
  if (wepHook) wepHook(reason);
  return 1;
}
FIXTURE_EXPORT int HIDDEN_BUT_VISIBLE() {  // in the symbol table, not in the export table
  return 7;
}
