// libvips pixels as the filter's 8-bit planes, the same way for every host that reads through
// libvips: the layout the planes keep, the formats taken as they are, and a row narrowed.
#ifndef HOST_CLI_EIGHT_BIT_PIXELS_H
#define HOST_CLI_EIGHT_BIT_PIXELS_H

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>

namespace shardallize {

// The planes' layout at 8 bits, from what the image says it holds.
VipsInterpretation eight_bit_layout(VipsImage* image);

// True for the formats a row is narrowed from directly (8 and 16-bit unsigned, float, double);
// the others (signed, 32-bit integers) are cast to 8 bits by the library first, clipped.
bool narrows_directly(VipsBandFormat format);

// `samples` values of `format` (one that narrows directly) at `from` as 8-bit values at `to`.
void narrow_samples(VipsBandFormat format, const VipsPel* from, uint8_t* to, size_t samples);

}  // namespace shardallize

#endif
