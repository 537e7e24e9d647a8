// The module loader: LoadLibrary, FreeLibrary and GetProcAddress over ELF module files.
//
// A module's instance handle is the handle of a small global block, its automatic data
// segment, whose selector is the data-segment value LibEntry receives (as in Win16,
// where the instance handle names DGROUP); the command line is the empty text at offset 0 of
// that block. Loading the same file again only counts another user, so every caller shares one
// copy of the module's data; the last FreeLibrary runs WEP and unmaps the library, and the next
// load starts from the file's values again.
#include <dlfcn.h>
#ifndef __EMSCRIPTEN__
#include <link.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/kernel/module_file.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using LibEntryProc = int16_t (*)(HINSTANCE, WORD, WORD, FARPTR);
using WepProc = int16_t (*)(int16_t);

// Errors as Win16's LoadLibrary reports them.
constexpr HINSTANCE kStartUpRefused = 0;
constexpr HINSTANCE kFileNotFound = 2;
constexpr HINSTANCE kOutOfMemory = 8;
constexpr HINSTANCE kInvalidFormat = 11;
constexpr int16_t kWepFreeDll = 0;
constexpr DWORD kDataSegmentSize = 16;

std::map<HINSTANCE, win16::LoadedModule>& modules() {
  static std::map<HINSTANCE, win16::LoadedModule> m;
  return m;
}

std::string& lastError() {
  static std::string e;
  return e;
}

HINSTANCE Refuse(HINSTANCE code, std::string why) {
  lastError() = std::move(why);
  return code;
}

std::string CanonicalPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

bool SameName(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == 0;
}

// Registers a module's definition and resources under a fresh data segment; nothing runs yet.
HINSTANCE Register(const std::string& path, const std::optional<std::string>& definition,
                   const std::vector<BYTE>& section, bool needDefinition) {
  std::string error;
  win16::LoadedModule module;
  module.path = path;
  if (definition) {
    auto def = win16::ParseModuleDefinition(*definition, &error);
    if (!def) return Refuse(kInvalidFormat, path + ": " + error);
    module.definition = std::move(*def);
  } else if (needDefinition) {
    return Refuse(kInvalidFormat, path + " carries no module definition");
  }
  auto resources = win16::ParseResources(section, &error);
  if (!resources) return Refuse(kInvalidFormat, path + ": " + error);
  module.resources = std::move(*resources);

  HGLOBAL data = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kDataSegmentSize);
  if (data == 0) return Refuse(kOutOfMemory, "no memory for the data segment of " + path);
  modules()[data] = std::move(module);
  return data;
}

// Reads the file and registers it; the library is not mapped yet.
HINSTANCE Register(const std::string& path, bool needDefinition) {
  std::string error;
  auto file = win16::ReadModuleFile(path, &error);
  if (!file)
    return Refuse(error.rfind("cannot open", 0) == 0 ? kFileNotFound : kInvalidFormat, error);
  HINSTANCE inst = Register(CanonicalPath(path), file->definition, file->resources, needDefinition);
  if (inst >= 32) win16::FindLoadedModule(inst)->entryAddress = file->entryAddress;
  return inst;
}

void Unregister(HINSTANCE inst) {
  win16::ReleaseModuleResources(inst);
  modules().erase(inst);
  GlobalFree(inst);
}

// The relocated start-up pointer: its link-time address plus the library's load base.
LibEntryProc FindLibEntry(void* library, uint64_t entryAddress) {
#ifdef __EMSCRIPTEN__
  (void)library;
  (void)entryAddress;
  return nullptr;  // no module files on the web: the module is linked in
#else
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  LibEntryProc entry = nullptr;
  std::memcpy(&entry, reinterpret_cast<const void*>(map->l_addr + entryAddress), sizeof(entry));
  return entry;
#endif
}

// LibEntry with the instance's data segment, its heap size and the empty command line; false
// when it refused (the caller unregisters).
bool StartUp(HINSTANCE inst, LibEntryProc entry) {
  const FARPTR dataSegment = GlobalLock(inst);
  const int16_t ok = entry ? entry(inst, SELECTOROF(dataSegment),
                                   win16::FindLoadedModule(inst)->definition.heapSize, dataSegment)
                           : 0;
  if (ok == 0) GlobalUnlock(inst);
  return ok != 0;
}

}  // namespace

namespace win16 {

LoadedModule* FindLoadedModule(HINSTANCE inst) {
  auto it = modules().find(inst);
  return it == modules().end() ? nullptr : &it->second;
}

HINSTANCE LoadModuleAsData(const std::string& path) {
  return Register(path, false);
}

HINSTANCE LoadProgramAsData() {
  return Register("/proc/self/exe", false);
}

HINSTANCE LoadLinkedModule(const LinkedModule& linked) {
  HINSTANCE inst = Register(linked.name, linked.definition, linked.resources, true);
  if (inst < 32) return inst;
  FindLoadedModule(inst)->lookup = linked.lookup;
  if (!StartUp(inst, reinterpret_cast<LibEntryProc>(linked.libEntry))) {
    Unregister(inst);
    return Refuse(kStartUpRefused, linked.name + ": the start-up routine refused");
  }
  lastError().clear();
  return inst;
}

std::optional<ModuleInfo> DescribeModule(HINSTANCE inst) {
  const LoadedModule* m = FindLoadedModule(inst);
  if (m == nullptr) return std::nullopt;
  ModuleInfo info;
  info.path = m->path;
  info.name = m->definition.name;
  info.description = m->definition.description;
  info.exeType = m->definition.exeType;
  info.code = m->definition.code;
  info.data = m->definition.data;
  info.heapSize = m->definition.heapSize;
  info.runnable = m->library != nullptr || m->lookup != nullptr;
  info.residentNames.push_back({m->definition.name, 0});
  info.nonResidentNames.push_back({m->definition.description, 0});
  std::vector<Export> resident;
  for (const Export& e : m->definition.exports) {
    if (e.resident) {
      resident.push_back(e);
    } else {
      info.nonResidentNames.push_back({e.name, e.ordinal});
    }
  }
  std::stable_sort(resident.begin(), resident.end(),
                   [](const Export& a, const Export& b) { return a.ordinal < b.ordinal; });
  for (const Export& e : resident) info.residentNames.push_back({e.name, e.ordinal});
  for (const Resource& r : m->resources) info.resources.push_back(r.info);
  return info;
}

std::string LastLoadError() {
  return lastError();
}

}  // namespace win16

extern "C" HINSTANCE LoadLibrary(LPCSTR path) {
  if (path == nullptr) return Refuse(kFileNotFound, "no path");
  const std::string canonical = CanonicalPath(path);
  for (auto& [inst, module] : modules()) {
    if (module.library != nullptr && module.path == canonical) {
      ++module.usage;
      return inst;
    }
  }
  HINSTANCE inst = Register(path, true);
  if (inst < 32) return inst;
  win16::LoadedModule& module = *win16::FindLoadedModule(inst);

  if (!module.entryAddress) {
    Unregister(inst);
    return Refuse(kInvalidFormat, std::string(path) + " has no start-up routine");
  }
  void* library = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    Unregister(inst);
    return Refuse(kInvalidFormat, why ? why : "dlopen failed");
  }
  module.library = library;
  if (!StartUp(inst, FindLibEntry(library, *module.entryAddress))) {
    dlclose(library);
    Unregister(inst);
    return Refuse(kStartUpRefused, std::string(path) + ": the start-up routine refused");
  }
  lastError().clear();
  return inst;
}

extern "C" void FreeLibrary(HINSTANCE inst) {
  win16::LoadedModule* module = win16::FindLoadedModule(inst);
  if (module == nullptr || --module->usage > 0) return;
  if (module->library != nullptr || module->lookup != nullptr) {
    if (auto wep = reinterpret_cast<WepProc>(GetProcAddress(inst, "WEP"))) wep(kWepFreeDll);
    if (module->library != nullptr) dlclose(module->library);
    GlobalUnlock(inst);
  }
  Unregister(inst);
}

extern "C" NATIVEPROC GetProcAddress(HINSTANCE inst, LPCSTR name) {
  const win16::LoadedModule* module = win16::FindLoadedModule(inst);
  if (module == nullptr || name == nullptr) return nullptr;
  if (module->library == nullptr && module->lookup == nullptr) return nullptr;
  for (const win16::Export& e : module->definition.exports) {
    const bool match = IS_INTRESOURCE(name)
                           ? e.ordinal == static_cast<WORD>(reinterpret_cast<uintptr_t>(name))
                           : SameName(e.name, name);
    if (!match) continue;
    if (module->lookup != nullptr) return module->lookup(e.name.c_str());
    return reinterpret_cast<NATIVEPROC>(dlsym(module->library, e.name.c_str()));
  }
  return nullptr;
}
