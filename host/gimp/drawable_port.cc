// Pixels between GEGL buffers and the filter's buffers, narrowed to 8 bits as every host does it.
#include "host/gimp/drawable_port.h"

#include <cstring>

#include "host/driver/driver.h"

namespace shardallize {

namespace {

GeglRectangle rectangle_of(const PixelRequest& request) {
  return GeglRectangle{request.rect.left, request.rect.top, request.columns(), request.rows()};
}

// The perceptual model of a linear colour model, in the same colour space: the 8-bit samples are
// taken where the encoding spends its levels evenly to the eye, as 8-bit images hold them.
std::string perceptual(const std::string& model) {
  static const struct {
    const char *linear, *perceptual;
  } models[] = {{"RGB", "R'G'B'"}, {"RGBA", "R'G'B'A"}, {"Y", "Y'"}, {"YA", "Y'A"}};
  for (const auto& m : models)
    if (model == m.linear) return m.perceptual;
  return model;
}

const Babl* in_model(const std::string& model, const Babl* format, const char* type) {
  return babl_format_with_space((model + " " + type).c_str(), babl_format_get_space(format));
}

}  // namespace

DrawableFormat formats_for(const Babl* drawable_format, bool colour) {
  DrawableFormat f;
  f.planes = babl_format_get_n_components(drawable_format);
  if (f.planes < 1 || f.planes > kMaxPlanes)
    throw Failure(ExitCode::filter, "the layer has " + std::to_string(f.planes) +
                                        " channels; the filter works on 1 to " +
                                        std::to_string(kMaxPlanes));
  const std::string type = babl_get_name(babl_format_get_type(drawable_format, 0));
  const std::string own = babl_get_name(babl_format_get_model(drawable_format));
  const std::string model = colour ? perceptual(own) : own;
  f.depth = type == "u8" ? SampleDepth::u8 : type == "u16" ? SampleDepth::u16 : SampleDepth::wide;
  if (model != own) f.depth = SampleDepth::wide;  // converted as floats, narrowed once
  f.read = in_model(model, drawable_format,
                    f.depth == SampleDepth::u8    ? "u8"
                    : f.depth == SampleDepth::u16 ? "u16"
                                                  : "float");
  f.write = in_model(model, drawable_format, "u8");
  return f;
}

DrawablePort::DrawablePort(GeglBuffer* source, GeglBuffer* shadow, const DrawableFormat& format)
    : source_(static_cast<GeglBuffer*>(g_object_ref(source))),
      shadow_(static_cast<GeglBuffer*>(g_object_ref(shadow))),
      format_(format) {}

DrawablePort::~DrawablePort() {
  g_object_unref(shadow_);
  g_object_unref(source_);
}

// The filter always asks for every plane; a part of them would need a merge we do not have.
void DrawablePort::check_planes(const PixelRequest& request) const {
  if (request.lo != 0 || request.planes() != format_.planes)
    throw Failure(ExitCode::filter, "the filter asked for only some of the layer's channels");
}

void DrawablePort::read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  check_planes(request);
  const GeglRectangle rect = rectangle_of(request);
  switch (format_.depth) {
    case SampleDepth::u8:
      gegl_buffer_get(source_, &rect, 1.0, format_.read, buffer, static_cast<gint>(stride),
                      GEGL_ABYSS_NONE);
      return;
    case SampleDepth::u16:
      narrow(rect, request, wide16_, eight_bit_from_16, buffer, stride);
      return;
    case SampleDepth::wide:
      narrow(rect, request, floats_, eight_bit_from_float, buffer, stride);
      return;
  }
}

// Samples of `rect` read whole into `wide`, then each made the filter's byte.
template <typename Sample, typename Narrow>
void DrawablePort::narrow(const GeglRectangle& rect, const PixelRequest& request,
                          std::vector<Sample>& wide, Narrow to_byte, uint8_t* buffer,
                          size_t stride) {
  const size_t row = request.row_bytes();
  wide.resize(row * static_cast<size_t>(request.rows()));
  gegl_buffer_get(source_, &rect, 1.0, format_.read, wide.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  for (int y = 0; y < request.rows(); ++y)
    for (size_t i = 0; i < row; ++i) buffer[y * stride + i] = to_byte(wide[y * row + i]);
}

// The output starts as the picture: the filter writes every byte of the tiles it colours, and
// the row it is handed while it scatters seeds goes back as it came.
void DrawablePort::read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  read_source(request, buffer, stride);
}

void DrawablePort::write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) {
  check_planes(request);
  const GeglRectangle rect = rectangle_of(request);
  gegl_buffer_set(shadow_, &rect, 0, format_.write, buffer, static_cast<gint>(stride));
}

}  // namespace shardallize
