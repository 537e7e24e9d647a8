// A GIMP drawable as the filter's picture: its pixels are read as 8-bit planes from the drawable's
// buffer, in its colour model (perceptual for a layer), and the result goes into its shadow buffer,
// from which GIMP merges it through the selection's mask as one undo step. (A layer of an 8-bit
// perceptual image, which holds the filter's bytes as they are, goes through tile_stream.h.)
#ifndef HOST_GIMP_DRAWABLE_PORT_H
#define HOST_GIMP_DRAWABLE_PORT_H

#include <babl/babl.h>
#include <gegl.h>
#include <libgimp/gimp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/driver/driver.h"

namespace shardallize {

// How the drawable's samples become the filter's bytes.
enum class SampleDepth { u8, u16, wide };  // wide: half, u32, float, double, read as float

struct DrawableFormat {
  const Babl* read = nullptr;   // the drawable's model at the depth we read
  const Babl* write = nullptr;  // the same model at 8 bits: GIMP widens it to the drawable's type
  SampleDepth depth = SampleDepth::u8;
  int planes = 0;
};

// `colour`: the drawable is a layer, whose linear samples are narrowed in the perceptual
// encoding of its space (R'G'B'A, Y'A) and written back through it; a channel or a mask keeps
// its own encoding, since its values are amounts, not colours. Throws Failure (filter) for a
// format with more planes than the filter serves.
DrawableFormat formats_for(const Babl* drawable_format, bool colour);

class DrawablePort : public PixelPort {
 public:
  // Takes a reference to both buffers for the port's lifetime.
  DrawablePort(GeglBuffer* source, GeglBuffer* shadow, const DrawableFormat& format);
  DrawablePort(const DrawablePort&) = delete;
  DrawablePort& operator=(const DrawablePort&) = delete;
  ~DrawablePort() override;

  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override;

 private:
  void check_planes(const PixelRequest& request) const;
  template <typename Sample, typename Narrow>
  void narrow(const GeglRectangle& rect, const PixelRequest& request, std::vector<Sample>& wide,
              Narrow to_byte, uint8_t* buffer, size_t stride);

  GeglBuffer* source_;
  GeglBuffer* shadow_;
  DrawableFormat format_;
  std::vector<uint16_t> wide16_;
  std::vector<float> floats_;
};

}  // namespace shardallize

#endif
