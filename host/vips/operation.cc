// The filter as the libvips operation `shardallize`, in a module that libvips loads at start-up
// from its vips-modules folder: every program and language binding of libvips then has it.
#include <dlfcn.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>

#include "host/driver/picture.h"
#include "host/driver/variant.h"
#include "host/files/eight_bit_pixels.h"
#include "host/vips/strip_run.h"
#include "shell/records.h"

namespace {

struct Shardallize {
  VipsOperation parent_instance;
  VipsImage* in;
  VipsImage* out;
  int cell;
  int variant;
  shardallize::StripRun* run;
};

struct ShardallizeClass {
  VipsOperationClass parent_class;
};

G_DEFINE_TYPE(Shardallize, shardallize_operation, VIPS_TYPE_OPERATION)

// The whole-number arguments show their ranges as every int argument of libvips does, to its
// usage, `vips -l` and the bindings, but a value outside is refused by build with a libvips error,
// as the command line refuses it: GObject would drop it with a warning and keep the default.
// Their specs are GLib's own ints, for libvips hashes and compares arguments by the exact type of
// their spec (of a type derived from int it prints a complaint on standard output at every call),
// each pointed at a copy of the int class whose check lets every value through unchanged. Every
// other int in the process is checked by GLib as before.
gboolean keep_as_given(GParamSpec*, GValue*) {
  return FALSE;
}
gboolean any_is_valid(GParamSpec*, const GValue*) {
  return TRUE;
}

GTypeClass* unchecked_int_class() {
  static GParamSpecClass klass = [] {
    GParamSpecClass copy = *static_cast<GParamSpecClass*>(g_type_class_ref(G_TYPE_PARAM_INT));
    copy.value_validate = keep_as_given;
    copy.value_is_valid = any_is_valid;  // else GObject checks with the int's own
    return copy;
  }();
  return &klass.g_type_class;
}

void install_whole_number(GObjectClass* klass, const char* name, int priority, const char* nick,
                          const char* blurb, glong offset, int minimum, int maximum, int value) {
  // The class keeps it as long as the process lives: GLib could not free it through the copy.
  GParamSpec* spec =
      g_param_spec_int(name, nick, blurb, minimum, maximum, value, GParamFlags(G_PARAM_READWRITE));
  spec->g_type_instance.g_class = unchecked_int_class();
  g_object_class_install_property(klass, vips_argument_get_id(), spec);
  vips_object_class_install_argument(VIPS_OBJECT_CLASS(klass), spec,
                                     VipsArgumentFlags(VIPS_ARGUMENT_OPTIONAL_INPUT), priority,
                                     offset);
}

bool in_range(const char* what, int value, int minimum, int maximum) {
  if (value >= minimum && value <= maximum) return true;
  vips_error("shardallize", "the %s must be a whole number from %d to %d, not %d", what, minimum,
             maximum, value);
  return false;
}

// The module file beside this one: in lib/shardallize/ of an installation (this file is in
// lib/<multiarch>/vips-modules-X.Y/), in lib/ of the build tree.
std::string module_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_path), &info) == 0 || info.dli_fname == nullptr)
    return "shardaqx.so";
  const std::filesystem::path lib =
      std::filesystem::path(info.dli_fname).parent_path() / ".." / "..";
  const std::filesystem::path installed = lib / "shardallize" / "shardaqx.so";
  std::error_code error;
  if (std::filesystem::exists(installed, error)) return installed.lexically_normal().string();
  return (lib / "shardaqx.so").lexically_normal().string();
}

int generate(VipsRegion* out, void* seq, void* /*in*/, void* self, gboolean* /*stop*/) {
  return static_cast<Shardallize*>(self)->run->fill(out, static_cast<VipsRegion*>(seq));
}

int shardallize_build(VipsObject* object) {
  auto* self = reinterpret_cast<Shardallize*>(object);
  if (VIPS_OBJECT_CLASS(shardallize_operation_parent_class)->build(object) != 0) return -1;
  if (!in_range("cell size", self->cell, kMinCellsize, kMaxCellsize) ||
      !in_range("variant", self->variant, 0, shardallize::kMaxVariant))
    return -1;
  VipsImage* in = self->in;
  if (vips_check_uncoded("shardallize", in) != 0 || vips_check_noncomplex("shardallize", in) != 0)
    return -1;
  const int width = vips_image_get_width(in), height = vips_image_get_height(in);
  if (width > shardallize::kMaxImageSide || height > shardallize::kMaxImageSide) {
    vips_error("shardallize",
               "the image is %d x %d pixels; at most %d pixels wide and tall are supported", width,
               height, shardallize::kMaxImageSide);
    return -1;
  }
  if (vips_image_get_bands(in) > shardallize::kMaxPlanes) {
    vips_error("shardallize", "the image has %d channels; at most %d are supported",
               vips_image_get_bands(in), shardallize::kMaxPlanes);
    return -1;
  }

  auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(object, 2));
  t[1] = vips_image_new();
  // Tiles of 128 x 128 from the origin, the module's own: asked for in order, each lands in one
  // row of the module's tiles.
  if (vips_image_pipelinev(t[1], VIPS_DEMAND_STYLE_SMALLTILE, in, nullptr) != 0) return -1;
  t[1]->BandFmt = VIPS_FORMAT_UCHAR;
  t[1]->Type = shardallize::eight_bit_layout(self->in);
  self->run = new shardallize::StripRun(in, {module_path(), self->cell, self->variant});
  if (vips_image_generate(t[1], vips_start_one, generate, vips_stop_one, in, self) != 0) return -1;
  g_object_set(object, "out", vips_image_new(), nullptr);
  if (vips_image_write(t[1], self->out) != 0) return -1;
  self->run->watch(self->out);
  return 0;
}

void shardallize_finalize(GObject* object) {
  auto* self = reinterpret_cast<Shardallize*>(object);
  delete self->run;
  self->run = nullptr;
  G_OBJECT_CLASS(shardallize_operation_parent_class)->finalize(object);
}

void shardallize_operation_class_init(ShardallizeClass* klass) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
  VipsObjectClass* object_class = VIPS_OBJECT_CLASS(klass);
  gobject_class->set_property = vips_object_set_property;
  gobject_class->get_property = vips_object_get_property;
  gobject_class->finalize = shardallize_finalize;
  object_class->nickname = "shardallize";
  object_class->description = "make a mosaic of irregular convex cells";
  object_class->build = shardallize_build;
  // The input is read once, top to bottom: programs may open it for sequential access.
  VIPS_OPERATION_CLASS(klass)->flags = VIPS_OPERATION_SEQUENTIAL;

  VIPS_ARG_IMAGE(klass, "in", 1, "Input", "Input image", VIPS_ARGUMENT_REQUIRED_INPUT,
                 G_STRUCT_OFFSET(Shardallize, in));
  VIPS_ARG_IMAGE(klass, "out", 2, "Output", "Output image", VIPS_ARGUMENT_REQUIRED_OUTPUT,
                 G_STRUCT_OFFSET(Shardallize, out));
  install_whole_number(gobject_class, "cell", 3, "Cell", "Size of the cells in pixels",
                       G_STRUCT_OFFSET(Shardallize, cell), kMinCellsize, kMaxCellsize,
                       kDefCellsize);
  install_whole_number(gobject_class, "variant", 4, "Variant",
                       "Layout of the cells: the same variant always gives the same cells",
                       G_STRUCT_OFFSET(Shardallize, variant), 0, shardallize::kMaxVariant, 0);
}

void shardallize_operation_init(Shardallize* self) {
  self->cell = kDefCellsize;
  self->variant = 0;
  self->run = nullptr;
}

}  // namespace

// libvips calls this when it loads the module; the type stays registered, so the module stays.
extern "C" __attribute__((visibility("default"))) const gchar* g_module_check_init(
    GModule* module) {
  shardallize_operation_get_type();
  g_module_make_resident(module);
  return nullptr;
}
