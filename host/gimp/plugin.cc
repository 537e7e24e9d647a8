// The program GIMP runs as the plug-in: it registers the procedures and hands each run to
// shardallize-gimp.so in its own folder. It links GIMP's libraries only, and opens that library
// (which brings the platform, libwin16.so) itself, so that a missing or broken library is a
// message GIMP shows, as for a missing module, instead of a loader's failure before main, which
// GIMP can only call a crash.
#include <dlfcn.h>
#include <libgimp/gimp.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "host/gimp/procedures.h"
#include "shell/records.h"

namespace {

constexpr char kFilterProc[] = "plug-in-shardallize";
constexpr char kVariantProc[] = "plug-in-shardallize-variant";
constexpr char kAboutProc[] = "plug-in-shardallize-about";
constexpr char kLibrary[] = "shardallize-gimp.so";

// The folder of the program's own file, links resolved: a link in a user's plug-in folder leads
// back to the build tree or to the installed copy.
std::string own_folder() {
  char* self = realpath("/proc/self/exe", nullptr);
  gchar* folder = g_path_get_dirname(self ? self : ".");
  std::string result = folder;
  g_free(folder);
  free(self);
  return result;
}

// The library's entry points, or null with `problem` saying what is missing, in the loader's words.
struct Procedures {
  ShardallizeGimpListing listing = nullptr;
  ShardallizeGimpRun run = nullptr;
};

Procedures open_procedures(std::string& problem) {
  const std::string path = own_folder() + "/" + kLibrary;
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    problem = std::string("Shardallize cannot start: its library ") + kLibrary +
              " is missing from " + own_folder() + ".";
    return {};
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept open: GIMP reads replies
  Procedures found;
  if (library) {
    found.listing =
        reinterpret_cast<ShardallizeGimpListing>(dlsym(library, "shardallize_gimp_listing"));
    found.run = reinterpret_cast<ShardallizeGimpRun>(dlsym(library, "shardallize_gimp_run"));
  }
  if (!found.listing || !found.run) {
    const char* error = dlerror();
    problem = "Shardallize cannot load its library " + path + " (" +
              (error ? error : "its entry points are missing") + ").";
    return {};
  }
  return found;
}

// GIMP's Filters menu has no submenu of every name the module may give its category: the
// module's category is placed in GIMP's own submenu for that kind of filter.
std::string gimp_submenu_for(const std::string& category) {
  static const struct {
    const char* category;
    const char* submenu;
  } places[] = {{"Stylize", "Distorts"}, {"Distort", "Distorts"}, {"Blur", "Blur"},
                {"Sharpen", "Enhance"},  {"Noise", "Noise"},      {"Render", "Render"},
                {"Artistic", "Artistic"}};
  for (const auto& place : places)
    if (g_ascii_strcasecmp(category.c_str(), place.category) == 0) return place.submenu;
  return "Generic";
}

void query() {
  static const std::string cell_blurb = "Side of the cells' grid squares in pixels (" +
                                        std::to_string(kMinCellsize) + " to " +
                                        std::to_string(kMaxCellsize) + ")";
  static const GimpParamDef filter_args[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
       const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), "
                          "RUN-WITH-LAST-VALS (2) }")},
      {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
      {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
      {GIMP_PDB_INT32, const_cast<gchar*>("cell-size"), const_cast<gchar*>(cell_blurb.c_str())},
  };
  static const GimpParamDef variant_args[] = {
      filter_args[0],
      filter_args[1],
      filter_args[2],
      filter_args[3],
      {GIMP_PDB_INT32, const_cast<gchar*>("variant"),
       const_cast<gchar*>("Another layout of the cells: 0 (the filter's own) to 100000; the same "
                          "variant always gives the same cells")},
  };
  static const GimpParamDef about_args[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
       const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
  };
  // The menu needs the module's name and category; without them the procedures are still
  // registered, so that a run can say what is missing.
  std::string category = "Stylize", name = "Shardallize...";
  std::string problem;
  const Procedures procedures = open_procedures(problem);
  gchar *found_name = nullptr, *found_category = nullptr, *listing_problem = nullptr;
  if (procedures.listing && procedures.listing(&found_name, &found_category, &listing_problem)) {
    name = found_name;
    category = found_category;
  } else if (listing_problem) {
    problem = std::string("Shardallize cannot read its module: ") + listing_problem + ".";
  }
  g_free(found_name);
  g_free(found_category);
  g_free(listing_problem);
  const std::string submenu = gimp_submenu_for(category);
  if (!problem.empty())
    g_warning("%s Listed as %s under Filters > %s.", problem.c_str(), name.c_str(),
              submenu.c_str());
  gimp_install_procedure(
      kFilterProc, "Turn the picture into a mosaic of irregular convex cells",
      "Lays a grid of squares of the cell size over the selection's bounds, scatters two "
      "jittered seeds in each and gives every pixel the colour of its nearest seed, with the "
      "borders softened over about a pixel. Works on RGB and greyscale layers with or without "
      "alpha, at any precision (pixels are taken at 8 bits and written back in the layer's own "
      "format). The About box is under Help > About Shardallize.",
      "Shardallize", "Shardallize", "1.0", name.c_str(), "RGB*, GRAY*", GIMP_PLUGIN,
      G_N_ELEMENTS(filter_args), 0, filter_args, nullptr);
  gimp_plugin_menu_register(kFilterProc, ("<Image>/Filters/" + submenu).c_str());
  gimp_install_procedure(
      kVariantProc, "Turn the picture into a mosaic of irregular convex cells, in another layout",
      "As plug-in-shardallize, with the cells laid out as variant K (0 is the layout of "
      "plug-in-shardallize and of the menu entry).",
      "Shardallize", "Shardallize", "1.0", nullptr, "RGB*, GRAY*", GIMP_PLUGIN,
      G_N_ELEMENTS(variant_args), 0, variant_args, nullptr);
  gimp_install_procedure(kAboutProc, "About the Shardallize filter",
                         "Shows the Shardallize filter's own About box.", "Shardallize",
                         "Shardallize", "1.0", "About Shardallize...", "", GIMP_PLUGIN,
                         G_N_ELEMENTS(about_args), 0, about_args, nullptr);
  gimp_plugin_menu_register(kAboutProc, "<Image>/Help");
}

void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn,
         GimpParam** values) {
  std::string problem;
  const Procedures procedures = open_procedures(problem);
  if (procedures.run) {
    procedures.run(name, nparams, param, nreturn, values);
    return;
  }
  // GIMP reads the reply after run() has returned.
  static std::string message;
  static GimpParam failed[2];
  message = problem;
  failed[0].type = GIMP_PDB_STATUS;
  failed[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
  failed[1].type = GIMP_PDB_STRING;
  failed[1].data.d_string = const_cast<gchar*>(message.c_str());
  *nreturn = 2;
  *values = failed;
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

MAIN()
