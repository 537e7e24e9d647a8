// The size in the cell-size dialog's field.
#include "host/driver/dialog_field.h"

#include <cerrno>
#include <cstdlib>

#include "shell/records.h"

namespace shardallize {

// The field's item number in the module's dialog template.
constexpr int kCellSizeField = 100;

std::optional<int> cell_size_in_dialog(HWND owner) {
  const HWND dialog = GetLastActivePopup(owner);
  if (dialog == 0 || dialog == owner) return std::nullopt;
  char text[32] = {};
  if (GetDlgItemText(dialog, kCellSizeField, text, sizeof text) <= 0) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < kMinCellsize || value > kMaxCellsize)
    return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace shardallize
