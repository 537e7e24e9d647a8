// The size in the cell-size dialog's field while the dialog is open, as the previews read it:
// the native live preview and the web page's.
#ifndef HOST_DRIVER_DIALOG_FIELD_H
#define HOST_DRIVER_DIALOG_FIELD_H

#include <optional>

#include "platform/win16.h"

namespace shardallize {

// The size in the field of the dialog that `owner` has open: a plain whole number from the
// filter's range, as the dialog itself accepts it; nullopt otherwise, or without a dialog.
std::optional<int> cell_size_in_dialog(HWND owner);

}  // namespace shardallize

#endif
