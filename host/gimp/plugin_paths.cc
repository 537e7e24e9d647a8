/*
 * Resolves the running program's own file through /proc, then tries two places relative to its
 * folder and returns the first that holds the module.
 */
#include "host/gimp/plugin_paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "host/driver/driver.h"

namespace shardallize {

PluginPaths find_plugin_paths() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
  if (error)
    throw Failure(ExitCode::file, "cannot find the plug-in's own file: " + error.message());
  PluginPaths paths;
  paths.folder = self.parent_path().string();
  // The copy beside the program wins when both exist. From /b/host/gimp the second resolves to
  // /b/lib/shardaqx.so.
  for (const char* candidate : {"shardaqx.so", "../../lib/shardaqx.so"}) {
    const std::filesystem::path module = self.parent_path() / candidate;
    // A lookup error gives false, so that place counts as absent and the search goes on.
    if (std::filesystem::exists(module, error)) {
      paths.module = std::filesystem::weakly_canonical(module, error).string();
      return paths;
    }
  }
  throw Failure(ExitCode::file, "the filter module shardaqx.so is neither in " + paths.folder +
                                    " nor in " + paths.folder + "/../../lib");
}

}  // namespace shardallize
