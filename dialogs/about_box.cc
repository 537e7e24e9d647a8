/* The About box: names the filter until the user dismisses it. */
#include "dialogs/dialogs.h"

void DoAbout() {}
