/* Processor model: the cached choice between the 32-bit and the 16-bit code paths. */
#include "wsrc/fixm386/model.h"

#include "platform/win16.h"
#include "wsrc/fixm386/fixm386.h"

int16_t mFlag = 0;

void FXM_TestModel() {
  mFlag = (GetWinFlags() & WF_CPU286) ? -1 : 1; /* only an 80286 lacks 32-bit registers */
}

void FXM_ForceModel(int16_t model) {
  mFlag = model;
}

int16_t FXM_Model() {
  return mFlag;
}
