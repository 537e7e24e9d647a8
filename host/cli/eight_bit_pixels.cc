/*
 * Chooses a plane layout from an image's tag and band count, and narrows rows of samples with the
 * same rounding helpers the OpenImageIO reader uses.
 */
#include "host/cli/eight_bit_pixels.h"

#include <cstring>

#include "host/driver/depth.h"

namespace shardallize {

VipsInterpretation eight_bit_layout(VipsImage* image) {
  const int bands = vips_image_get_bands(image);
  switch (vips_image_get_interpretation(image)) {
    case VIPS_INTERPRETATION_CMYK:
      if (bands >= 4) return VIPS_INTERPRETATION_CMYK;
      // The tag does not fit the bands, so the count alone decides below: CMYK with 3 bands
      // becomes sRGB.
      break;
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
      if (bands <= 2) return VIPS_INTERPRETATION_B_W;
      break;
    default:
      break;
  }
  if (bands <= 2) return VIPS_INTERPRETATION_B_W;
  if (bands <= 4) return VIPS_INTERPRETATION_sRGB;
  return VIPS_INTERPRETATION_MULTIBAND;
}

bool narrows_directly(VipsBandFormat format) {
  return format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_USHORT ||
         format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE;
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
    case VIPS_FORMAT_FLOAT: {
      const auto* value = reinterpret_cast<const float*>(from);
      // The scale is 0 to 1: 0.5 gives 128, NaN and negatives give 0, and 1 or more gives 255.
      for (size_t i = 0; i < samples; ++i) to[i] = eight_bit_from_float(value[i]);
      break;
    }
    // Everything else is read as 8-byte doubles, so check narrows_directly first: a row of 4-byte
    // integers would be read past its end.
    default: {
      const auto* value = reinterpret_cast<const double*>(from);
      for (size_t i = 0; i < samples; ++i)
        to[i] = eight_bit_from_float(static_cast<float>(value[i]));
      break;
    }
  }
}

}  // namespace shardallize
