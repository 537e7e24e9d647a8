// Throwaway runs over a 3 x 3 picture at the smallest cell size: a few seeds each.
#include "host/driver/variant.h"

#include "host/driver/failure.h"

namespace shardallize {

void skip_to_variant(const Module& module, int variant) {
  Image tiny;
  tiny.width = tiny.height = 3;
  tiny.planes = 1;
  tiny.pixels.assign(9, 0);
  const FilterCallbacks quiet{};
  for (int k = 0; k < variant; ++k) {
    FilterSession session(module, static_cast<int16_t>(kMinCellsize));
    if (session.run(tiny, ShortRect{0, 0, 3, 3}, quiet) != noErr)
      throw Failure(ExitCode::filter, "the filter failed while moving on to the variant");
  }
}

}  // namespace shardallize
