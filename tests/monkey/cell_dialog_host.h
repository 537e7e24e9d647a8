// A host for the cell-size dialog: its window, the filter record with a parameter block, the
// parameters selector through the entry point, and what the platform holds alive.
#ifndef TESTS_MONKEY_CELL_DIALOG_HOST_H
#define TESTS_MONKEY_CELL_DIALOG_HOST_H

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>

#include "dialogs/dialogs.h"

// Blocks, windows, drawing objects and device contexts of the platform.
struct Alive {
  size_t blocks = 0, windows = 0, gdiObjects = 0, deviceContexts = 0;
  bool operator==(const Alive&) const = default;
};
Alive AliveNow();
std::ostream& operator<<(std::ostream& os, const Alive& a);

class CellDialogHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  int16_t CallParameters();
  // A locked 6-byte block as the host keeps it: a far pointer to the cellsize, then the cellsize.
  void GiveParameters(int16_t cellsize);
  int16_t StoredCellSize() const;
  // Frees the parameter block, the host's or the one the module made, and clears the handle.
  void DropParameters();
  // The shown top-level window other than the host.
  HWND OpenDialog() const;

  HWND host = 0;
  FilterRecord record{};

 private:
  HGLOBAL platformBlock = 0;
};

#endif
