/* Registration resources: the three records the host reads to list the filter in its menus. */
#include "shell/resource_table.h"

namespace {

constexpr uint16_t kRegistrationFlags = 0x0C30; /* moveable, pure, not discardable, on call */

constexpr uint8_t kPimi[64] = {
    3,    0,    'S', 't', 'y', 'l', 'i', 'z', 'e', 0, /* category */
    4,    0,    0,   0,   0,   0,   16,  0,   0,   0,
    0xFF, 0xFF, ' ', ' ', ' ', ' ', /* four blanks, no terminator */
};

constexpr uint8_t kQxfm[64] = {
    3, 0, 'S', 'h', 'a', 'r', 'd', 'a', 'l', 'l', 'i', 'z', 'e', '.', '.', '.', 0, /* menu item */
};

constexpr uint8_t kFltd[64] = {0, 0, 2, 0};

}  // namespace

SHARD_RESOURCE(pimiResource, "PIMI", 1, kRegistrationFlags, kPimi);
SHARD_RESOURCE(qxfmResource, "_QXFM", 1, kRegistrationFlags, kQxfm);
SHARD_RESOURCE(fltdResource, "FLTD", 1, kRegistrationFlags, kFltd);
