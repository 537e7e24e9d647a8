// The sizes of picture the filter can take, checked before any pixels are allocated.
#ifndef HOST_FILES_IMAGE_SHAPE_H
#define HOST_FILES_IMAGE_SHAPE_H

#include <string>

namespace shardallize {

// Refuses what the filter cannot take: throws Failure (file) naming `name`.
void check_image_shape(long width, long height, long planes, const std::string& name);

}  // namespace shardallize

#endif
