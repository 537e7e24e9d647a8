// libvips started once for the program; its messages cut to the line a user needs.
#include "host/files/vips_library.h"

#include <dlfcn.h>
#include <gmodule.h>

#include <cstdlib>
#include <cstring>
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

// The folder libvips loads its modules from at start-up: beside the library itself.
std::string module_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&vips_init), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string folder = info.dli_fname;
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return {};
  folder.resize(slash + 1);
  return folder + "vips-modules-" + std::to_string(VIPS_MAJOR_VERSION) + "." +
         std::to_string(VIPS_MINOR_VERSION);
}

std::string deferred_modules;  // their folder, while they wait to be loaded

}  // namespace

void start_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    // Decoders warn about damaged files, and GLib about modules it cannot load (under a memory
    // limit), through GLib's log: the program says what went wrong in one line of its own.
    g_log_set_default_handler(ignore_log, nullptr);
    g_log_set_writer_func(ignore_structured_log, nullptr, nullptr);
    // The library finds its modules under VIPSHOME when it is set: for its start-up it names a
    // folder that holds none, unless the user set it.
    if (std::getenv("VIPSHOME") == nullptr) deferred_modules = module_folder();
    if (!deferred_modules.empty()) ::setenv("VIPSHOME", "/dev/null", 1);
    started = VIPS_INIT("shardallize") == 0;
    if (!deferred_modules.empty()) ::unsetenv("VIPSHOME");
    if (!started) return;
    // The pipeline only copies rows; more threads would only hold more of them in memory.
    vips_concurrency_set(1);
    vips_cache_set_max(0);  // every file is read once, or twice in the same order
  });
  if (!started)
    throw Failure(ExitCode::file, "cannot start the image library: " + vips_error_line());
}

void load_vips_modules() {
  start_vips();
  static std::once_flag once;
  std::call_once(once, [] {
    if (deferred_modules.empty()) return;
    // In the folder's order, each kept loaded, as the library's own start-up does it; one that
    // cannot be loaded is left out, as there.
    if (GDir* folder = g_dir_open(deferred_modules.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(folder)) {
        if (!g_str_has_suffix(name, "." G_MODULE_SUFFIX)) continue;
        const std::string path = deferred_modules + "/" + name;
        g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
      }
      g_dir_close(folder);
    }
    // What the library blocks at start-up for this setting, it blocks among the new ones too.
    if (std::getenv("VIPS_BLOCK_UNTRUSTED") != nullptr) vips_block_untrusted_set(TRUE);
    deferred_modules.clear();
  });
}

GType find_vips_operation(const char* name) {
  start_vips();
  const GType type = vips_type_find("VipsOperation", name);
  if (type != 0) return type;
  load_vips_modules();
  return vips_type_find("VipsOperation", name);
}

bool core_reads(const uint8_t* head, size_t size) {
  auto starts = [&](const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
  };
  return starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || starts("GIF8") ||
         (starts("RIFF") && starts("WEBP", 8));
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
