// The runs of the plug-in's procedures, in shardallize-gimp.so: plug-in-shardallize filters the
// drawable (the bounds of its selection), plug-in-shardallize-variant in another layout of the
// cells, plug-in-shardallize-about shows the module's About box. The module is found beside the
// plug-in's own resolved path.
#include "host/gimp/procedures.h"

#include <libgimp/gimp.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host/driver/driver.h"
#include "host/gimp/drawable_port.h"
#include "host/gimp/plugin_paths.h"
#include "host/gimp/tile_stream.h"

namespace shardallize {
namespace {

constexpr char kFilterProc[] = "plug-in-shardallize";  // as the plug-in's program registers them
constexpr char kVariantProc[] = "plug-in-shardallize-variant";
constexpr char kAboutProc[] = "plug-in-shardallize-about";

// What a run hands back to GIMP: a status and, for a failure, the message it shows.
class Reply {
 public:
  void set(GimpPDBStatusType status, const std::string& message = {}) {
    message_ = message;
    values_[0].type = GIMP_PDB_STATUS;
    values_[0].data.d_status = status;
    values_[1].type = GIMP_PDB_STRING;
    values_[1].data.d_string = const_cast<gchar*>(message_.c_str());
  }
  void hand(gint* count, GimpParam** values) {
    *count = message_.empty() ? 1 : 2;
    *values = values_;
  }

 private:
  std::string message_;
  GimpParam values_[2]{};
};

Reply reply;  // GIMP reads it after run() has returned

std::string describe(int16_t result) {
  switch (result) {
    case memFullErr:
      return "Shardallize ran out of memory. Try a smaller selection or a larger cell size.";
    case filterBadParameters:
      return "Shardallize refused its parameters (-30100).";
    default:
      return "Shardallize failed (error " + std::to_string(result) + ").";
  }
}

// What GIMP said about the last call that failed, for a message.
std::string gimp_said() {
  const gchar* error = gimp_get_pdb_error();
  return error && *error ? std::string(": ") + error : std::string();
}

// A libgimp call that must succeed: a failure is the run's execution error.
void check(gboolean done, const std::string& what) {
  if (!done) throw Failure(ExitCode::filter, "GIMP could not " + what + gimp_said() + ".");
}

// The cell size is a persistent global parasite: GIMP writes it into its parasiterc when it
// quits, so the last size outlives a restart, as GIMP's own filters' settings do.
constexpr char kCellParasite[] = "plug-in-shardallize/cell-size";

int stored_cell_size() {
  GimpParasite* parasite = gimp_get_parasite(kCellParasite);
  if (!parasite) return kDefCellsize;  // never stored: the default
  int value = kDefCellsize;
  const auto* bytes = static_cast<const char*>(gimp_parasite_data(parasite));
  const std::string text(bytes ? bytes : "", bytes ? gimp_parasite_data_size(parasite) : 0);
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() && *end == '\0' && parsed >= kMinCellsize && parsed <= kMaxCellsize)
    value = static_cast<int>(parsed);
  gimp_parasite_free(parasite);
  return value;
}

// After a finished run; the image is filtered by then, so a failure is only said.
void store_cell_size(int value) {
  const std::string text = std::to_string(value);
  GimpParasite* parasite =
      gimp_parasite_new(kCellParasite, GIMP_PARASITE_PERSISTENT, text.size(), text.data());
  if (!gimp_attach_parasite(parasite))
    g_message("Shardallize could not keep the cell size %d for the next run%s.", value,
              gimp_said().c_str());
  gimp_parasite_free(parasite);
}

DrawableFormat format_of(gint32 drawable) {
  const Babl* format = gimp_drawable_get_format(drawable);
  if (!format)
    throw Failure(ExitCode::filter, "GIMP could not give the layer's format" + gimp_said() + ".");
  return formats_for(format, gimp_item_is_layer(drawable));
}

// The way to the drawable's pixels, with its number of planes: libgimp's tiles where they carry
// the filter's bytes as they are (`stream`, which then also shows the progress), GEGL's buffers
// otherwise. Writing goes to the shadow (`with_shadow`).
struct OpenPort {
  std::unique_ptr<PixelPort> port;
  TileStream* stream = nullptr;
  int planes = 0;
};

bool streamed(gint32 image, gint32 drawable) {
  return through_tiles(gimp_image_get_precision(image), gimp_item_is_layer(drawable),
                       gimp_drawable_width(drawable), gimp_drawable_height(drawable));
}

OpenPort open_port(gint32 image, gint32 drawable, ShortRect area, bool with_shadow) {
  if (streamed(image, drawable)) {
    auto tiles = std::make_unique<TileStream>(drawable, area, with_shadow);
    TileStream* stream = tiles.get();
    const int planes = tiles->planes();
    return {std::move(tiles), stream, planes};
  }
  const DrawableFormat format = format_of(drawable);
  GeglBuffer* source = gimp_drawable_get_buffer(drawable);
  GeglBuffer* shadow = !source       ? nullptr
                       : with_shadow ? gimp_drawable_get_shadow_buffer(drawable)
                                     : static_cast<GeglBuffer*>(g_object_ref(source));
  if (!shadow) {
    if (source) g_object_unref(source);
    throw Failure(ExitCode::filter,
                  "GIMP could not hand over the layer's pixels" + gimp_said() + ".");
  }
  auto port = std::make_unique<DrawablePort>(source, shadow, format);
  g_object_unref(source);
  g_object_unref(shadow);
  return {std::move(port), nullptr, format.planes};
}

// The whole drawable at 8 bits, for the window the dialog opens over; empty when it is too big
// to be worth showing.
std::optional<Image> preview_of(gint32 image, gint32 drawable) {
  const int width = gimp_drawable_width(drawable), height = gimp_drawable_height(drawable);
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
    throw Failure(ExitCode::filter, "GIMP could not give the layer's size" + gimp_said() + ".");
  if (static_cast<long>(width) * height > 64L * 1024 * 1024) return std::nullopt;
  const ShortRect whole_layer{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  const OpenPort open = open_port(image, drawable, whole_layer, false);
  Image picture{width, height, open.planes, {}};
  picture.pixels.resize(picture.row_bytes() * static_cast<size_t>(height));
  const PixelRequest whole{whole_layer, 0, open.planes - 1};
  open.port->read_source(whole, picture.pixels.data(), picture.row_bytes());
  return picture;
}

// The area the filter covers: the selection's bounds within the drawable, empty when the
// selection misses it.
ShortRect selection_area(gint32 drawable) {
  gint x = 0, y = 0, width = 0, height = 0;
  if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) {
    const std::string error = gimp_said();
    if (!error.empty())
      throw Failure(ExitCode::filter, "GIMP could not give the selection" + error + ".");
    return {};
  }
  return ShortRect{static_cast<int16_t>(y), static_cast<int16_t>(x),
                   static_cast<int16_t>(y + height), static_cast<int16_t>(x + width)};
}

// Selector 1 in a real window over the picture, the mosaic for the size in the field behind it:
// false when the user cancels. The session keeps the size the user chose.
bool ask_cell_size(FilterSession& session, gint32 image, const Image* picture,
                   PreviewWorker& worker) {
  DialogScreen screen("the cell-size dialog", "", {},
                      "run it from a script with a cell size, or with Filters > Repeat",
                      "Shardallize");
  gchar* name = gimp_image_get_name(image);
  MainWindow main(name ? name : "Shardallize", picture, true);
  g_free(name);
  LivePreview preview(main, worker, session.cellsize());
  screen.set_idle([&] { return preview.tick(); });
  session.set_window(main.dialog_owner());
  const int16_t result = session.call(filterSelectorParameters);
  session.set_window(0);
  screen.set_idle({});
  if (result == userCanceledErr) return false;
  if (result != noErr) throw Failure(ExitCode::filter, describe(result));
  return true;
}

// Progress goes over the pipe to GIMP, a call and its answer for each update, which a run's
// tiles wait behind: at most one update each 40 ms, which the bar shows as smoothly.
class Progress {
 public:
  explicit Progress(TileStream* stream) : stream_(stream) {}
  void operator()(int32_t done, int32_t total) {
    if (total <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < std::chrono::milliseconds(40)) return;
    shown_ = now;
    const double fraction = static_cast<double>(done) / total;
    if (stream_)
      stream_->show_progress(fraction);
    else
      gimp_progress_update(fraction);  // a bar that cannot be moved does not stop the run
  }

 private:
  TileStream* stream_;
  std::chrono::steady_clock::time_point shown_{};
};

void filter(gint32 image, gint32 drawable, FilterSession& session) {
  const ShortRect area = selection_area(drawable);
  if (area.bottom <= area.top || area.right <= area.left) return;  // the selection misses it
  const gint x = area.left, y = area.top, width = area.right - area.left,
             height = area.bottom - area.top;
  const int full_width = gimp_drawable_width(drawable),
            full_height = gimp_drawable_height(drawable);
  if (full_width <= 0 || full_height <= 0)
    throw Failure(ExitCode::filter, "GIMP could not give the layer's size" + gimp_said() + ".");
  if (full_width > kMaxImageSide || full_height > kMaxImageSide)
    throw Failure(ExitCode::filter, "Shardallize works on layers of at most " +
                                        std::to_string(kMaxImageSide) + " x " +
                                        std::to_string(kMaxImageSide) + " pixels");
  int16_t result = noErr;
  {
    gimp_progress_init("Shardallize");  // without a progress bar the run goes on unshown
    // A stream's thread alone talks to GIMP from here until it has finished.
    const OpenPort open = open_port(image, drawable, area, true);
    Progress progress(open.stream);
    const FilterCallbacks callbacks{[&](int32_t done, int32_t total) { progress(done, total); },
                                    [] { return false; }};
    result = session.run(*open.port, PictureShape{full_width, full_height, open.planes}, area,
                         callbacks);
    if (result == noErr && open.stream) open.stream->finish();
  }  // the shadow is all with GIMP once the port has gone
  if (result == userCanceledErr) throw Failure(ExitCode::cancelled, "cancelled");
  if (result != noErr) throw Failure(ExitCode::filter, describe(result));
  gimp_progress_update(1.0);
  check(gimp_drawable_merge_shadow(drawable, TRUE), "take the filtered pixels");
  check(gimp_drawable_update(drawable, x, y, width, height), "show the filtered pixels");
}

// GEGL and babl at their least, for a drawable that does not go through libgimp's tiles. The
// plug-in needs GEGL's buffers only, none of its operations, so it loads none of their modules;
// and for an 8-bit perceptual image (a channel, or a layer too large for the tiles), which needs
// no conversion, babl is kept from reading its cache of conversion paths, which costs more than
// the run. Deeper images keep the cache: it spares them babl's search for each path.
void start_gegl(gint32 image) {
  // A variable set for gegl_init alone, as it was afterwards.
  struct Override {
    Override(const char* name, bool apply) : name(name) {
      if (const gchar* value = g_getenv(name)) saved = value;
      if (apply) g_setenv(name, "/nonexistent", TRUE);
    }
    ~Override() {
      if (saved)
        g_setenv(name, saved->c_str(), TRUE);
      else
        g_unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
  };
  const Override modules("GEGL_PATH", true);
  const Override cache("XDG_CACHE_HOME",
                       gimp_image_get_precision(image) == GIMP_PRECISION_U8_GAMMA);
  gegl_init(nullptr, nullptr);
}

// What the filter cannot change, refused before any dialog: GIMP's own merge would fail after
// it, and a script would hear of success with the picture unchanged.
struct Refusal {
  GimpPDBStatusType status = GIMP_PDB_SUCCESS;
  std::string message;
};

Refusal refusal_for(gint32 drawable) {
  if (!gimp_item_is_valid(drawable))
    return {GIMP_PDB_CALLING_ERROR, "Shardallize was given no drawable."};
  if (!gimp_drawable_is_rgb(drawable) && !gimp_drawable_is_gray(drawable))
    return {GIMP_PDB_CALLING_ERROR, "Shardallize works on RGB and greyscale layers only."};
  if (gimp_item_is_group(drawable))
    return {GIMP_PDB_EXECUTION_ERROR,
            "Shardallize cannot filter a layer group; choose one of its layers."};
  if (gimp_drawable_width(drawable) > kMaxImageSide ||
      gimp_drawable_height(drawable) > kMaxImageSide)
    return {GIMP_PDB_EXECUTION_ERROR, "Shardallize works on layers of at most " +
                                          std::to_string(kMaxImageSide) + " x " +
                                          std::to_string(kMaxImageSide) + " pixels."};
  if (gimp_item_get_lock_content(drawable))
    return {GIMP_PDB_EXECUTION_ERROR,
            "The layer's pixels are locked; unlock them (Layers dialog) to filter it."};
  return {};
}

void run_filter(gint nparams, const GimpParam* param, bool with_variant) {
  const auto mode = static_cast<GimpRunMode>(param[0].data.d_int32);
  const gint32 image = param[1].data.d_image;
  const gint32 drawable = param[2].data.d_drawable;
  const PluginPaths paths = find_plugin_paths();
  int cell = stored_cell_size();
  if (mode == GIMP_RUN_NONINTERACTIVE) {
    if (nparams != (with_variant ? 5 : 4)) {
      reply.set(GIMP_PDB_CALLING_ERROR, with_variant
                                            ? "plug-in-shardallize-variant takes 5 arguments"
                                            : "plug-in-shardallize takes 4 arguments");
      return;
    }
    cell = param[3].data.d_int32;
    if (cell < kMinCellsize || cell > kMaxCellsize) {
      reply.set(GIMP_PDB_CALLING_ERROR,
                "The cell size must be from " + std::to_string(kMinCellsize) + " to " +
                    std::to_string(kMaxCellsize) + " pixels, not " + std::to_string(cell) + ".");
      return;
    }
  }
  int variant = 0;
  if (with_variant) {
    if (nparams < 5) {
      reply.set(GIMP_PDB_CALLING_ERROR, "plug-in-shardallize-variant takes 5 arguments");
      return;
    }
    variant = param[4].data.d_int32;
    if (variant < 0 || variant > kMaxVariant) {
      reply.set(GIMP_PDB_CALLING_ERROR, "The variant must be from 0 to " +
                                            std::to_string(kMaxVariant) + ", not " +
                                            std::to_string(variant) + ".");
      return;
    }
  }
  if (const Refusal refusal = refusal_for(drawable); refusal.status != GIMP_PDB_SUCCESS) {
    reply.set(refusal.status, refusal.message);
    return;
  }
  if (!streamed(image, drawable)) start_gegl(image);
  // One load of the module for the dialog and the run, as in the command line.
  // The preview's worker starts before this process loads the module, and makes each mosaic as
  // the run below makes it: the same picture, area and variant, in a load of its own.
  std::optional<Image> picture;
  std::optional<PreviewWorker> worker;
  if (mode == GIMP_RUN_INTERACTIVE) {
    picture = preview_of(image, drawable);
    const ShortRect area = selection_area(drawable);
    const bool some = area.bottom > area.top && area.right > area.left;
    worker.emplace(PreviewJob{paths.module, picture && some ? &*picture : nullptr, area, variant});
  }
  Module module(paths.module);
  FilterSession session(module, static_cast<int16_t>(cell));
  if (mode == GIMP_RUN_INTERACTIVE &&
      !ask_cell_size(session, image, picture ? &*picture : nullptr, *worker)) {
    reply.set(GIMP_PDB_CANCEL);
    return;
  }
  skip_to_variant(module, variant);  // the dialog draws nothing from the random source
  filter(image, drawable, session);
  store_cell_size(session.cellsize());
  if (mode != GIMP_RUN_NONINTERACTIVE) check(gimp_displays_flush(), "redraw the image");
  reply.set(GIMP_PDB_SUCCESS);
}

void run_about() {
  const PluginPaths paths = find_plugin_paths();
  Module module(paths.module);
  DialogScreen screen("the About box", "", {}, "it needs a display");
  MainWindow main("Shardallize", nullptr);
  show_about(module, main.handle());
  reply.set(GIMP_PDB_SUCCESS);
}

void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn,
         GimpParam** values) {
  reply.set(GIMP_PDB_SUCCESS);
  try {
    if (std::string(name) == kAboutProc)
      run_about();
    else if (std::string(name) == kFilterProc && nparams >= 3)
      run_filter(nparams, param, false);
    else if (std::string(name) == kVariantProc && nparams >= 3)
      run_filter(nparams, param, true);
    else
      reply.set(GIMP_PDB_CALLING_ERROR, "Shardallize has no procedure " + std::string(name));
  } catch (const Failure& failure) {
    reply.set(failure.code() == ExitCode::cancelled ? GIMP_PDB_CANCEL : GIMP_PDB_EXECUTION_ERROR,
              failure.code() == ExitCode::cancelled ? "" : failure.what());
  } catch (const std::exception& e) {
    reply.set(GIMP_PDB_EXECUTION_ERROR, std::string("Shardallize failed: ") + e.what());
  }
  reply.hand(nreturn, values);
}

}  // namespace
}  // namespace shardallize

gboolean shardallize_gimp_listing(gchar** name, gchar** category, gchar** problem) {
  try {
    const shardallize::FilterListing listing =
        shardallize::read_listing(shardallize::find_plugin_paths().module);
    *name = g_strdup(listing.name.c_str());
    *category = g_strdup(listing.category.c_str());
    return TRUE;
  } catch (const std::exception& failure) {
    *problem = g_strdup(failure.what());
    return FALSE;
  }
}

void shardallize_gimp_run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn,
                          GimpParam** values) {
  shardallize::run(name, nparams, param, nreturn, values);
}
