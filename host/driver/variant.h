// Other layouts of the cells. The module has no setting for them: its random source starts
// afresh at every load and is never reseeded. Running the filter over a tiny picture K times in
// the same load moves the source on by the same amount every time, so the run after them
// scatters its seeds elsewhere: the same K, the same cells, on every machine.
#ifndef HOST_DRIVER_VARIANT_H
#define HOST_DRIVER_VARIANT_H

#include "host/driver/filter_session.h"

namespace shardallize {

constexpr int kMaxVariant = 100000;

// Call on a fresh load, before the run that is to have variant `variant` (0: the module's own
// first layout). Throws Failure (filter) when one of the runs fails.
void skip_to_variant(const Module& module, int variant);

}  // namespace shardallize

#endif
