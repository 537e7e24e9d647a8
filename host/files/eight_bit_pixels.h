// libvips pixels as the filter's 8-bit planes, the same way for every host that reads through
// libvips: the layout the planes keep, the formats taken as they are, and a row narrowed.
#ifndef HOST_FILES_EIGHT_BIT_PIXELS_H
#define HOST_FILES_EIGHT_BIT_PIXELS_H

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>

namespace shardallize {

// The planes' layout at 8 bits, from what the image says it holds.
VipsInterpretation eight_bit_layout(VipsImage* image);

// `samples` values of `format` (any but the complex ones) at `from` as 8-bit values at `to`.
void narrow_samples(VipsBandFormat format, const VipsPel* from, uint8_t* to, size_t samples);

}  // namespace shardallize

#endif
