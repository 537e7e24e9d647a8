// What the page's JavaScript calls: the filter over an RGBA picture in the instance's memory,
// with the module loaded afresh by the caller's fresh instance, and the message of a failure.
#include <emscripten/emscripten.h>

#include <string>

#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "host/driver/variant.h"
#include "web/linked_module.h"
#include "web/messages.h"

namespace {

std::string& message() {
  static std::string m;
  return m;
}

}  // namespace

namespace shardallize {

void SetMessage(const std::string& text) {
  message() = text;
}

}  // namespace shardallize

// The page's hooks, in web/web_screen.js: progress as the module counts it, and whether the
// caller has aborted (which lets the page have its turn now and then to hear it).
extern "C" void shard_progress(int done, int total);
extern "C" int shard_aborted();

// 0: filtered in place; 1: cancelled; otherwise a failure whose text shard_message() gives.
extern "C" EMSCRIPTEN_KEEPALIVE int shard_filter(uint8_t* rgba, int width, int height, int cell,
                                                 int variant) {
  using namespace shardallize;
  SetMessage("");
  try {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
      throw Failure(ExitCode::file, "the filter takes pictures of 1 to " +
                                        std::to_string(kMaxImageSide) + " pixels a side");
    if (variant < 0 || variant > kMaxVariant)
      throw Failure(ExitCode::usage,
                    "the variant must be from 0 to " + std::to_string(kMaxVariant));
    Module module(LinkedShardModule());
    skip_to_variant(module, variant);
    FilterSession session(module, static_cast<int16_t>(cell));
    // In place: the module reads a band of the source before it writes the tiles of that band.
    TwoPicturePort port(rgba, rgba, PictureShape{width, height, 4});
    // The module asks often; the page hears each thousandth of the work, and the page's answer
    // (a call out to it, now and then a pause) is taken every kAbortLook-th test.
    constexpr unsigned kAbortLook = 64;
    int64_t shown = -1;
    unsigned tests = 0;
    bool aborted = false;
    const FilterCallbacks callbacks{[&](int32_t done, int32_t total) {
                                      const int64_t permille =
                                          total > 0 ? int64_t{done} * 1000 / total : 0;
                                      if (permille == shown) return;
                                      shown = permille;
                                      shard_progress(done, total);
                                    },
                                    [&] {
                                      if (!aborted && ++tests % kAbortLook == 0)
                                        aborted = shard_aborted() != 0;
                                      return aborted;
                                    }};
    const int16_t result = session.run(
        port, PictureShape{width, height, 4},
        ShortRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)}, callbacks);
    if (result == userCanceledErr) return 1;
    if (result != noErr)
      throw Failure(ExitCode::filter, "the filter failed: " + describe_module_result(result));
    return 0;
  } catch (const Failure& f) {
    SetMessage(f.what());
    return 2;
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* shard_message() {
  return message().c_str();
}
