// The filter's limits as a reader's refusal.
#include "host/files/image_shape.h"

#include "host/driver/failure.h"
#include "host/driver/picture.h"

namespace shardallize {

namespace {

// Lets a usable width, height and channel count through in silence and turns anything else into a
// Failure that starts with the given name. An empty picture is reported first, then an oversized
// one, then a bad channel count.
[[noreturn]] void fail_read(const std::string& name, const std::string& cause) {
  throw Failure(ExitCode::file, name + ": cannot read image: " + cause);
}

}  // namespace

// The sizes come as long so that numbers parsed from a header are compared before decode_pam
// narrows them to int.
void check_image_shape(long width, long height, long planes, const std::string& name) {
  if (width < 1 || height < 1) fail_read(name, "the image is empty");
  if (width > kMaxImageSide || height > kMaxImageSide)
    fail_read(name, "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; at most " + std::to_string(kMaxImageSide) +
                        " pixels wide and tall are supported");
  if (planes < 1 || planes > kMaxPlanes)
    fail_read(name, "the image has " + std::to_string(planes) + " channels; at most " +
                        std::to_string(kMaxPlanes) + " are supported");
}

}  // namespace shardallize
