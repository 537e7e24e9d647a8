/* The cell-size dialog: asks for the size of the mosaic's cells. */
#include "dialogs/dialogs.h"

void DoParameters() {}
