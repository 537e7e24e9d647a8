/* Cell filter engine: the run state shared by the engine's files. */
#ifndef ENGINE_ENGINE_H
#define ENGINE_ENGINE_H

#include <cstdint>

#include "shell/shell.h"

#endif
