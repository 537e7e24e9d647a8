// What the page's JavaScript calls: the filter over an RGBA picture in the instance's memory,
// with the module loaded afresh by the caller's fresh instance, and the message of a failure.
#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "host/driver/failure.h"
#include "host/driver/filter_session.h"
#include "host/driver/variant.h"
#include "web/linked_module.h"

namespace {

std::string& message() {
  static std::string m;
  return m;
}

std::string describe_result(int16_t result) {
  switch (result) {
    case memFullErr:
      return "out of memory (-108)";
    case filterBadParameters:
      return "bad parameters (-30100)";
    default:
      return "error " + std::to_string(result);
  }
}

}  // namespace

// The page's hooks: progress as the module counts it, and whether the caller has aborted.
EM_JS(void, shard_progress, (int done, int total), {
  if (Module.onProgress) Module.onProgress(done, total);
});
EM_JS(int, shard_aborted, (), { return Module.aborted && Module.aborted() ? 1 : 0; });

// 0: filtered in place; 1: cancelled; otherwise a failure whose text shard_message() gives.
extern "C" EMSCRIPTEN_KEEPALIVE int shard_filter(uint8_t* rgba, int width, int height, int cell,
                                                 int variant) {
  using namespace shardallize;
  message().clear();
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
    // The source apart from the output, as the command line reads one file and writes another.
    const std::vector<uint8_t> source(rgba, rgba + static_cast<size_t>(width) * height * 4);
    TwoPicturePort port(source.data(), rgba, PictureShape{width, height, 4});
    const FilterCallbacks callbacks{[](int32_t done, int32_t total) { shard_progress(done, total); },
                                    [] { return shard_aborted() != 0; }};
    const int16_t result =
        session.run(port, PictureShape{width, height, 4},
                    ShortRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)},
                    callbacks);
    if (result == userCanceledErr) return 1;
    if (result != noErr) throw Failure(ExitCode::filter, "the filter failed: " + describe_result(result));
    return 0;
  } catch (const Failure& f) {
    message() = f.what();
    return 2;
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* shard_message() {
  return message().c_str();
}
