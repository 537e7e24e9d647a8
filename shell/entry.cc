/* Entry point and selector dispatch: one exported routine, one step of the protocol per call. */
#include "shell/shell.h"

FilterRecord* gStuff;
int16_t gResult;

SHARD_EXPORT void ENTRYPOINT1(int16_t selector, void* stuff, int32_t* data, int16_t* result) {
  Dispatch(selector, stuff, data, result);
}

void Dispatch(int16_t selector, void* stuff, int32_t* data, int16_t* result) {
  (void)data; /* all state between calls lives in the module's own statics */
  gStuff = static_cast<FilterRecord*>(stuff);
  gResult = noErr;
  switch (static_cast<uint16_t>(selector)) { /* negative selectors read as 32768 and above */
    case filterSelectorAbout:
      DoAbout();
      break;
    case filterSelectorParameters:
      DoParameters();
      break;
    case filterSelectorPrepare:
      DoPrepare();
      break;
    case filterSelectorStart:
      DoStart();
      break;
    case filterSelectorContinue:
      DoContinue();
      break;
    case filterSelectorFinish:
      DoFinish();
      break;
    default:
      gResult = filterBadParameters;
      break;
  }
  *result = gResult;
}
