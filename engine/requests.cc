/* The walk of bands and tiles the engine asks the host for. */
#include "engine/engine.h"

void DoContinue() {}
