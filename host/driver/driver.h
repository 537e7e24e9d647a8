// The hosts' driver of the filter module, all a host needs in one header: loading the module,
// running the filter over a picture through a pixel port, the dialogs over the host's main
// window and the live preview behind the cell-size dialog, the module's listing, other layouts
// of the cells, and the failures with their exit codes. What tests put between a session and the module is in session_hooks.h, not here.
#ifndef HOST_DRIVER_DRIVER_H
#define HOST_DRIVER_DRIVER_H

#include "host/driver/depth.h"           // deeper pictures as 8-bit planes
#include "host/driver/dialog_session.h"  // the dialogs' screen, the About box
#include "host/driver/failure.h"         // Failure and ExitCode
#include "host/driver/filter_session.h"  // Module, FilterSession, PixelPort
#include "host/driver/live_preview.h"    // the mosaic behind the cell-size dialog
#include "host/driver/main_window.h"     // the owner window of the dialogs
#include "host/driver/module_listing.h"  // the menu entry
#include "host/driver/picture.h"         // Image
#include "host/driver/variant.h"         // skip_to_variant

#endif
