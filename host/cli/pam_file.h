// The netpbm PAM format (P7), which the image library does not read or write.
#ifndef HOST_CLI_PAM_FILE_H
#define HOST_CLI_PAM_FILE_H

#include <cstddef>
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

}  // namespace shardallize

#endif
