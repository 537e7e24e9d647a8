// An independent re-computation of a run from its seed tables: the seeds must obey the
// scattering rules and every output pixel must follow from its three nearest seeds.
#ifndef TESTS_ENGINE_REFERENCE_H
#define TESTS_ENGINE_REFERENCE_H

#include <functional>

#include "tests/engine/test_host.h"

namespace enginetest {

// Checks the tables of the run in progress (call before selector 5) against the host's source.
void CheckSeeds(const TestHost& host, int16_t cellsize);
// Checks the host's output at every pixel of the area (offsets from filterRect) that wanted()
// accepts, or at every pixel without a filter.
void CheckColours(const TestHost& host, int16_t cellsize,
                  const std::function<bool(int x, int y)>& wanted = nullptr);

// The requests a run of this area is expected to make, from the tiling rules.
std::vector<Delivery> ExpectedWalk(const ShortRect& filter, int16_t cellsize);

}  // namespace enginetest

#endif
