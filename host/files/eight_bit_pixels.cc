/*
 * Chooses the layout of the 8-bit planes from an image's interpretation and band count, and turns
 * runs of samples into bytes. The two steps share no state: the choice ignores the sample format,
 * the conversion ignores the layout. Unsigned 16-bit and floating samples go through depth.h's
 * helpers, other integers through one template.
 */
#include "host/files/eight_bit_pixels.h"

#include <cstring>
#include <limits>

#include "host/driver/depth.h"

namespace shardallize {

namespace {

// Integers at the full scale of their type: round(v x 255 / max), halves up; signed ones at the
// full scale of their positive half, values below zero black.
template <typename T>
void narrow_integers(const VipsPel* from, uint8_t* to, size_t samples) {
  constexpr uint64_t max = std::numeric_limits<T>::max();
  const auto* value = reinterpret_cast<const T*>(from);
  // The sign test comes before the cast, which would turn a negative into a huge number. For
  // int8_t, 64 gives (2 x 64 x 255 + 127) / 254 = 129; 64 bits hold the product even for uint32_t.
  for (size_t i = 0; i < samples; ++i)
    to[i] =
        value[i] <= 0
            ? 0
            : static_cast<uint8_t>((2 * static_cast<uint64_t>(value[i]) * 255 + max) / (2 * max));
}

}  // namespace

VipsInterpretation eight_bit_layout(VipsImage* image) {
  const int bands = vips_image_get_bands(image);
  switch (vips_image_get_interpretation(image)) {
    case VIPS_INTERPRETATION_CMYK:
      if (bands >= 4) return VIPS_INTERPRETATION_CMYK;
      break;
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
      if (bands <= 2) return VIPS_INTERPRETATION_B_W;
      break;
    default:
      break;
  }
  // Reached when the tag doesn't fit the band count too: CMYK with three bands becomes sRGB.
  if (bands <= 2) return VIPS_INTERPRETATION_B_W;
  if (bands <= 4) return VIPS_INTERPRETATION_sRGB;
  return VIPS_INTERPRETATION_MULTIBAND;
}

void narrow_samples(VipsBandFormat format, const VipsPel* from, uint8_t* to, size_t samples) {
  switch (format) {
    case VIPS_FORMAT_UCHAR:
      std::memcpy(to, from, samples);
      break;
    case VIPS_FORMAT_USHORT: {
      const auto* wide = reinterpret_cast<const uint16_t*>(from);
      for (size_t i = 0; i < samples; ++i) to[i] = eight_bit_from_16(wide[i]);
      break;
    }
    case VIPS_FORMAT_CHAR:
      narrow_integers<int8_t>(from, to, samples);
      break;
    case VIPS_FORMAT_SHORT:
      narrow_integers<int16_t>(from, to, samples);
      break;
    case VIPS_FORMAT_UINT:
      narrow_integers<uint32_t>(from, to, samples);
      break;
    case VIPS_FORMAT_INT:
      narrow_integers<int32_t>(from, to, samples);
      break;
    case VIPS_FORMAT_FLOAT: {
      const auto* value = reinterpret_cast<const float*>(from);
      for (size_t i = 0; i < samples; ++i) to[i] = eight_bit_from_float(value[i]);
      break;
    }
    // Complex formats would land here and be misread, hence the caller's duty to exclude them.
    default: {  // double
      const auto* value = reinterpret_cast<const double*>(from);
      for (size_t i = 0; i < samples; ++i)
        to[i] = eight_bit_from_float(static_cast<float>(value[i]));
      break;
    }
  }
}

}  // namespace shardallize
