// The module file: what the loader reads from a module's ELF file without running its code,
// and the table of loaded modules that the resource and loader calls share.
//
// Format. A module is an ELF shared object with up to three sections of its own:
//  - ".shard.def": the module definition, the text of the classic .def file (LIBRARY,
//    DESCRIPTION, HEAPSIZE, EXPORTS followed by indented "NAME @ordinal [RESIDENTNAME]" lines,
//    ...; ';' starts a comment), NUL-terminated;
//  - ".shard.rsrc": the resources, a run of self-describing records (layout in
//    shell/resource_table.h: magic, record size, flag word, type and name as id or text, data);
//  - ".shard.entry": one native pointer to the start-up routine, relocated at load.
// The first two are read from the file through its section headers; the third is read from
// memory once the library is mapped (its address in the file plus the load base).
#ifndef PLATFORM_MODULE_FILE_H
#define PLATFORM_MODULE_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/module_description.h"
#include "platform/win16.h"

namespace win16 {

struct Export {
  std::string name;
  WORD ordinal = 0;
  bool resident = false;
};

struct ModuleDefinition {
  std::string name;         // LIBRARY
  std::string description;  // DESCRIPTION
  std::string exeType;      // EXETYPE
  std::string code, data;   // CODE and DATA attributes, as written
  WORD heapSize = 0;
  WORD stackSize = 0;
  std::vector<Export> exports;  // in the order of the file
};

struct Resource {
  ResourceInfo info;
  std::vector<BYTE> bytes;
};

struct ModuleFile {
  std::optional<std::string> definition;  // the .def text
  std::vector<BYTE> resources;            // the raw resource section
  std::optional<uint64_t> entryAddress;   // link-time address of the start-up pointer
};

// Reads the sections; nullopt (with a reason in *error) when the file is no usable ELF file.
std::optional<ModuleFile> ReadModuleFile(const std::string& path, std::string* error);
// nullopt when a required statement (LIBRARY) is missing or a line cannot be read.
std::optional<ModuleDefinition> ParseModuleDefinition(std::string_view text, std::string* error);
std::optional<std::vector<Resource>> ParseResources(const std::vector<BYTE>& section,
                                                    std::string* error);

// A loaded module as the loader keeps it.
struct LoadedModule {
  std::string path;
  ModuleDefinition definition;
  std::vector<Resource> resources;
  std::optional<uint64_t> entryAddress;
  void* library = nullptr;  // the dlopen handle; null for a module loaded as data
  NATIVEPROC (*lookup)(const char* name) = nullptr;  // a linked-in module's exports
  unsigned usage = 1;
};

LoadedModule* FindLoadedModule(HINSTANCE inst);
// Frees the resource blocks a module still has loaded; the loader calls it before unloading.
void ReleaseModuleResources(HINSTANCE inst);

}  // namespace win16

#endif
