// The netpbm formats by hand: PAM (P7), which libvips neither reads nor writes, and the headers
// of PBM, PGM and PPM, whose libvips writer dates its header (the same picture would not give the
// same bytes twice).
#ifndef HOST_FILES_NETPBM_FILE_H
#define HOST_FILES_NETPBM_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/driver/picture.h"

namespace shardallize {

bool looks_like_pam(const void* bytes, size_t size);
bool has_pam_extension(const std::string& name);

struct PamPicture {
  Image image;             // samples made 8-bit
  std::string tuple_type;  // as the file names it, or empty
};

// Throws Failure (file) with the cause; `name` names the data in the message.
PamPicture decode_pam(const void* bytes, size_t size, const std::string& name);
// The header to write before the rows, at MAXVAL 255; the tuple type named by the planes when
// `tuple_type` is empty.
std::string pam_header(int width, int height, int planes, const std::string& tuple_type);
// The header of a PBM (`bits`), or of a PGM or PPM by the planes (1 or 3), at MAXVAL 255.
std::string pnm_header(int width, int height, int planes, bool bits);
// A row of grey values as PBM bits, 1 for black (values below 128), into `out` (its size the
// row's whole bytes).
void pack_pbm_row(const uint8_t* grey, int width, uint8_t* out);

}  // namespace shardallize

#endif
