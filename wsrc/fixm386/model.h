/* Processor model of the fixed-point library: which of its two code paths every routine takes. */
#ifndef WSRC_FIXM386_MODEL_H
#define WSRC_FIXM386_MODEL_H

#include <cstdint>

extern int16_t mFlag; /* 0 untested, 1 the 32-bit path, -1 the 16-bit path */

void FXM_TestModel();

/* True when the 32-bit path is to run; tests the processor once per load. */
inline bool FXM_Wide() {
  if (mFlag == 0) FXM_TestModel();
  return mFlag > 0;
}

#endif
