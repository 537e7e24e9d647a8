// A GIMP drawable as the filter's picture: its pixels are read as 8-bit planes from the drawable's
// buffer, in its colour model (perceptual for a layer), and the result goes into its shadow buffer,
// from which GIMP merges it through the selection's mask as one undo step. A layer of an 8-bit
// perceptual image holds the filter's bytes as they are, and may go through libgimp's own tiles.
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

// True when libgimp's own tiles (pixel regions) are the quicker way to the drawable: a layer of
// an 8-bit perceptual image, whose bytes are the filter's bytes as they are, of at most
// kMaxTiledPixels. Then GEGL need not start, which costs some 40 ms; but the tiles cost more per
// pixel, and in GIMP's batch mode the two ways came out even at about 10 million pixels, so
// larger layers go through GEGL. The filter reads the picture twice (its seeds, then the
// colouring), so every tile of the layer and of its shadow stays in the tile cache. A channel or a
// mask stays with GEGL: the tiles would give its linear values through the perceptual curve.
constexpr long kMaxTiledPixels = 8L * 1024 * 1024;
bool through_tiles(gint32 image, gint32 drawable);

// A drawable of which through_tiles() holds: read from the drawable, written (`with_shadow`)
// into its shadow, which GIMP has in full once the port is gone.
class TilePort : public PixelPort {
 public:
  TilePort(gint32 drawable, bool with_shadow);
  TilePort(const TilePort&) = delete;
  TilePort& operator=(const TilePort&) = delete;
  ~TilePort() override;

  int planes() const { return drawable_->bpp; }
  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override;

 private:
  void check_planes(const PixelRequest& request) const;

  GimpDrawable* drawable_;
  GimpPixelRgn source_{}, shadow_{};
  std::vector<uint8_t> rows_;  // a request's rows without the buffer's padding
};

}  // namespace shardallize

#endif
