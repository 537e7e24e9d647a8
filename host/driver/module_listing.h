// How the filter is listed: its registration resources, read without running module code.
#ifndef HOST_DRIVER_MODULE_LISTING_H
#define HOST_DRIVER_MODULE_LISTING_H

#include <string>

namespace shardallize {

struct FilterListing {
  std::string category;  // PIMI 1, text at offset 2
  std::string name;      // _QXFM 1, text at offset 2

  std::string menu_path() const { return category + " > " + name; }
};

// Throws Failure (file) when the module file or one of the two resources cannot be read.
FilterListing read_listing(const std::string& module_path);

}  // namespace shardallize

#endif
