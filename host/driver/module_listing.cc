// Registration resources through the platform's resource calls on a module opened as data.
#include "host/driver/module_listing.h"

#include <cstring>

#include "host/driver/failure.h"
#include "platform/kernel/module_description.h"
#include "platform/win16.h"

namespace shardallize {

namespace {

constexpr size_t kTextOffset = 2;  // after the leading word of both records

// The NUL-terminated text at `offset` of a resource, never read past the resource's end.
std::string resource_text(HINSTANCE inst, LPCSTR type, const std::string& path) {
  const auto fail = [&](const std::string& why) -> std::string {
    throw Failure(ExitCode::file, path + ": " + why);
  };
  HRSRC res = FindResource(inst, MAKEINTRESOURCE(1), type);
  if (res == 0) fail(std::string("the module has no ") + type + " resource");
  const DWORD size = SizeofResource(inst, res);
  HGLOBAL loaded = LoadResource(inst, res);
  if (loaded == 0) fail(std::string("cannot load the ") + type + " resource");
  const auto* bytes = static_cast<const char*>(ResolveFarPtr(LockResource(loaded)));
  std::string text;
  if (bytes != nullptr && size > kTextOffset) {
    const char* start = bytes + kTextOffset;
    const void* end = std::memchr(start, '\0', size - kTextOffset);
    text.assign(start, end ? static_cast<const char*>(end) : bytes + size);
  }
  FreeResource(loaded);
  if (bytes == nullptr || text.empty())
    fail(std::string("the ") + type + " resource holds no name");
  return text;
}

}  // namespace

FilterListing read_listing(const std::string& module_path) {
  HINSTANCE inst = win16::LoadModuleAsData(module_path);
  if (inst < 32)
    throw Failure(ExitCode::file,
                  module_path + ": cannot read the filter module: " + win16::LastLoadError());
  struct Release {
    HINSTANCE inst;
    ~Release() { FreeLibrary(inst); }
  } release{inst};
  return FilterListing{resource_text(inst, "PIMI", module_path),
                       resource_text(inst, "_QXFM", module_path)};
}

}  // namespace shardallize
