// The netpbm PAM format (P7), which the image library does not read or write.
#ifndef HOST_CLI_PAM_FILE_H
#define HOST_CLI_PAM_FILE_H

#include <cstddef>
#include <string>

#include "host/cli/image_file.h"

namespace shardallize {

bool looks_like_pam(const void* bytes, size_t size);
bool has_pam_extension(const std::string& name);

// Throws Failure (file) with the cause; `name` names the data in the message.
Image decode_pam(const void* bytes, size_t size, const std::string& name);
// The header to write before the image's rows, at MAXVAL 255.
std::string pam_header(const Image& image);

}  // namespace shardallize

#endif
