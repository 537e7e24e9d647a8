/* Dialogs of the filter: the cell-size dialog, the About box and the routine that centres them. */
#ifndef DIALOGS_DIALOGS_H
#define DIALOGS_DIALOGS_H

#include "platform/win16.h"
#include "shell/shell.h"

#endif
