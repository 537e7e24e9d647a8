// libvips started once for the program; its messages cut to the line a user needs.
#include "host/files/vips_library.h"

#include <mutex>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput ignore_structured_log(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void start_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    // Decoders warn about damaged files, and GLib about modules it cannot load (under a memory
    // limit), through GLib's log: the program says what went wrong in one line of its own.
    g_log_set_default_handler(ignore_log, nullptr);
    g_log_set_writer_func(ignore_structured_log, nullptr, nullptr);
    started = VIPS_INIT("shardallize") == 0;
    if (!started) return;
    // The pipeline only copies rows; more threads would only hold more of them in memory.
    vips_concurrency_set(1);
    vips_cache_set_max(0);  // every file is read once, or twice in the same order
  });
  if (!started)
    throw Failure(ExitCode::file, "cannot start the image library: " + vips_error_line());
}

std::string vips_error_line() {
  std::string message = vips_error_buffer();
  vips_error_clear();
  // Lines look like "jpegload: Premature end of JPEG file\n"; the first says it.
  if (size_t eol = message.find('\n'); eol != std::string::npos) message.resize(eol);
  if (size_t colon = message.find(": "); colon != std::string::npos && message.find(' ') > colon)
    message.erase(0, colon + 2);
  if (message.ends_with(" is not a known file format")) return "not a known image format";
  if (message.starts_with("out of memory")) return "not enough memory";
  return message.empty() ? "unknown error" : message;
}

}  // namespace shardallize
