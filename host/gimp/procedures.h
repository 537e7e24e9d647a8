// What the plug-in's program finds in shardallize-gimp.so, which it opens at run time: the
// filter's procedures and, for GIMP's menus, the module's listing. The library brings the
// platform and the module's driver with it; the program itself links only GIMP's libraries, so
// that a library missing from the plug-in's folder is a message rather than a loader's failure
// before main.
#ifndef HOST_GIMP_PROCEDURES_H
#define HOST_GIMP_PROCEDURES_H

#include <libgimp/gimp.h>

extern "C" {

// The menu entry's name and the module's category, allocated with g_strdup; false, with the
// reason in `problem`, when the module cannot be read.
gboolean shardallize_gimp_listing(gchar** name, gchar** category, gchar** problem);
using ShardallizeGimpListing = decltype(&shardallize_gimp_listing);

// GIMP's run of one of the plug-in's procedures; the values stay valid until the next run.
void shardallize_gimp_run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn,
                          GimpParam** values);
using ShardallizeGimpRun = decltype(&shardallize_gimp_run);
}

#endif
