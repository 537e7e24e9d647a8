// Pages of several sizes in one TIFF: libvips writes pages of one size only, so each page is a
// TIFF of its own, appended to the file by moving its offsets and linking its first directory
// after the file's last one.
#ifndef HOST_FILES_TIFF_PAGES_H
#define HOST_FILES_TIFF_PAGES_H

#include <string>

namespace shardallize {

// Appends the TIFF in descriptor `pages` to the TIFF in `fd`: both little-endian TIFFs as libvips
// writes them on this machine, both classic or both BigTIFF. Returns what went wrong, or "".
std::string append_tiff_pages(int fd, int pages);

}  // namespace shardallize

#endif
