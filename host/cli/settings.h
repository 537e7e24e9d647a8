// The cell size remembered between runs, in a small key file of the user's configuration.
#ifndef HOST_CLI_SETTINGS_H
#define HOST_CLI_SETTINGS_H

#include <optional>
#include <string>

namespace shardallize {

// $XDG_CONFIG_HOME/shardallize/settings, or ~/.config/shardallize/settings; empty when
// neither variable names a place.
std::string settings_path();

struct StoredCellSize {
  std::optional<int> value;  // nothing stored, or a damaged file
  std::string warning;       // why a file that exists was ignored
};
StoredCellSize load_cell_size();

// Written atomically (temporary file and rename); returns an error text, empty on success.
std::string store_cell_size(int cellsize);

}  // namespace shardallize

#endif
