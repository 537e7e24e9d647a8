// libvips started once for the program; its messages cut to the line a user needs.
#include "host/files/vips_library.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

// The decoders' first complaint: libpng tells the cause of a failure only as a warning, and the
// error itself is a bare "libpng read error".
std::mutex warning_lock;
std::string first_warning;  // the first decoder warning since the last error taken

// The first since the error was last taken: what follows it are the sink's "error in tile" lines.
void keep(GLogLevelFlags level, const char* domain, const char* message) {
  if (!(level & G_LOG_LEVEL_WARNING) || domain == nullptr || std::string_view(domain) != "VIPS" ||
      message == nullptr)
    return;
  std::lock_guard<std::mutex> hold(warning_lock);
  if (first_warning.empty() && !std::string_view(message).starts_with("error in tile"))
    first_warning = message;
}

void ignore_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  keep(level, domain, message);
}

GLogWriterOutput ignore_structured_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                                       gpointer) {
  const char *domain = nullptr, *message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN" && fields[i].length < 0)
      domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE" && fields[i].length < 0)
      message = static_cast<const char*>(fields[i].value);
  }
  keep(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

std::string take_first_warning() {
  std::lock_guard<std::mutex> hold(warning_lock);
  return std::exchange(first_warning, "");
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
  const std::string warning = take_first_warning();
  // Lines look like "jpegload: Premature end of JPEG file\n"; the first says it.
  if (size_t eol = message.find('\n'); eol != std::string::npos) message.resize(eol);
  if (size_t colon = message.find(": "); colon != std::string::npos && message.find(' ') > colon)
    message.erase(0, colon + 2);
  if (message.ends_with(" is not a known file format") ||
      message.ends_with(" is not in a known format"))  // bytes in memory
    return "not a known image format";
  if (message.starts_with("out of memory")) return "not enough memory";
  if (message.empty() || message == "libpng read error") {
    if (!warning.empty()) return warning;  // what libpng said went wrong
  }
  return message.empty() ? "unknown error" : message;
}

}  // namespace shardallize
