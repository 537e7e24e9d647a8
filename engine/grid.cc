/* Grid of the run: preparing, starting and finishing a run. */
#include "engine/engine.h"

void DoPrepare() {}
void DoStart() {}
void DoFinish() {}
