// A load of the filter module that no other caller in the process shares. The module's state is
// global and its random source is never reseeded, so every operation needs a load of its own:
// loading the same file twice only counts another user, but a copy of the file in memory is
// another file, which the loader maps afresh, with its data at its load values, however many
// other copies are loaded at the same time. No process is forked: the operation runs inside
// threaded programs.
#ifndef HOST_VIPS_PRIVATE_MODULE_H
#define HOST_VIPS_PRIVATE_MODULE_H

#include <memory>
#include <string>

#include "host/driver/filter_session.h"

namespace shardallize {

class PrivateModule {
 public:
  // Throws Failure (file) naming `path` when it cannot be read or loaded. Call with the
  // platform locked.
  explicit PrivateModule(const std::string& path);
  PrivateModule(const PrivateModule&) = delete;
  PrivateModule& operator=(const PrivateModule&) = delete;
  ~PrivateModule();  // with the platform locked

  const Module& module() const { return *module_; }

 private:
  int fd_ = -1;  // the copy, held until the module is freed
  std::unique_ptr<Module> module_;
};

}  // namespace shardallize

#endif
