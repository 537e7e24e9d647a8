// The host of the monkey and fault tests of the cell-size dialog, and what the platform holds
// alive, which a dialog must leave as it found it.
#ifndef TESTS_MONKEY_CELL_DIALOG_HOST_H
#define TESTS_MONKEY_CELL_DIALOG_HOST_H

#include <cstddef>
#include <ostream>

#include "tests/support/dialog_host.h"

// Blocks, windows, drawing objects and device contexts of the platform.
struct Alive {
  size_t blocks = 0, windows = 0, gdiObjects = 0, deviceContexts = 0;
  bool operator==(const Alive&) const = default;
};
Alive AliveNow();
std::ostream& operator<<(std::ostream& os, const Alive& a);

using CellDialogHost = DialogHost;

#endif
