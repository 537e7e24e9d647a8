// The host's side of the parameter handle, for test hosts: a locked 6-byte platform block whose
// first four bytes are the master pointer to its byte 4, where the cell size stands.
#ifndef TESTS_SUPPORT_PARAMETER_BLOCK_H
#define TESTS_SUPPORT_PARAMETER_BLOCK_H

#include <cstdint>
#include <cstring>

#include "platform/win16.h"
#include "shell/records.h"

// Writes the handle form into `block` (locked, at least 6 bytes) and returns it as the handle.
inline FARPTR FillParameterBlock(FARPTR block, int16_t cellsize) {
  auto* bytes = static_cast<uint8_t*>(ResolveFarPtr(block));
  const FARPTR master = MAKELP(SELECTOROF(block), OFFSETOF(block) + kParamCellsizeOffset);
  std::memcpy(bytes + kParamMasterOffset, &master, sizeof master);
  std::memcpy(bytes + kParamCellsizeOffset, &cellsize, sizeof cellsize);
  return block;
}

// The cell size behind a handle: handle -> master pointer -> cell size.
inline int16_t CellsizeBehind(FARPTR handle) {
  FARPTR master;
  std::memcpy(&master, ResolveFarPtr(handle), sizeof master);
  int16_t cellsize;
  std::memcpy(&cellsize, ResolveFarPtr(master), sizeof cellsize);
  return cellsize;
}

#endif
