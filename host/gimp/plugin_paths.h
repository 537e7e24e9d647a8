// Where the plug-in finds the filter module: beside its own resolved path, so that a symbolic link
// in a user's plug-in folder leads back to the build tree or to wherever it was installed.
#ifndef HOST_GIMP_PLUGIN_PATHS_H
#define HOST_GIMP_PLUGIN_PATHS_H

#include <string>

namespace shardallize {

struct PluginPaths {
  std::string folder;  // the plug-in's own folder, links resolved
  std::string module;  // shardaqx.so
};

// The module in the plug-in's folder (an installed copy) or in ../../lib (the build tree).
// Throws Failure (file) when neither exists.
PluginPaths find_plugin_paths();

}  // namespace shardallize

#endif
