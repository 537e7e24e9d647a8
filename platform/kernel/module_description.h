// Modules beyond LoadLibrary: what the platform tells of a module file without running it (its
// definition, name tables and resources), opening a file as data, loading a module linked into
// the program, and why the last load failed. For hosts and for tests that check the file.
#ifndef PLATFORM_KERNEL_MODULE_DESCRIPTION_H
#define PLATFORM_KERNEL_MODULE_DESCRIPTION_H

#include <optional>
#include <string>
#include <vector>

#include "platform/win16.h"

namespace win16 {

// One resource as the module file declares it.
struct ResourceInfo {
  WORD typeId = 0;  // 0: the type is the text typeName
  std::string typeName;
  WORD nameId = 0;  // 0: the name is the text name
  std::string name;
  WORD flags = 0;
  DWORD size = 0;
};
struct NameEntry {
  std::string name;
  WORD ordinal = 0;  // 0 for the first entry: the module name or the description
  bool operator==(const NameEntry&) const = default;
};
struct ModuleInfo {
  std::string path;
  std::string name;         // the resident-name table's first entry
  std::string description;  // the non-resident-name table's first entry
  std::string exeType;      // EXETYPE: the system and version the module expects
  std::string code, data;   // the CODE and DATA segment attributes
  WORD heapSize = 0;
  std::vector<NameEntry> residentNames;     // module name, then resident exports by ordinal
  std::vector<NameEntry> nonResidentNames;  // description, then the others in .def order
  std::vector<ResourceInfo> resources;
  bool runnable = false;  // loaded by LoadLibrary, not as data
};
// Opens a module file for its definition and resources only: no module code runs, and
// GetProcAddress finds nothing in it. Below 32 on failure, like LoadLibrary; FreeLibrary
// releases it. A file without a module definition is accepted (name and exports empty).
HINSTANCE LoadModuleAsData(const std::string& path);
// The running program itself as a data module: white-box tests that link the module's objects
// find the resources those objects declare through it.
HINSTANCE LoadProgramAsData();
std::optional<ModuleInfo> DescribeModule(HINSTANCE inst);
// A module linked into the program instead of read from a file (where there are no files to
// map, as on the web): its definition text, its resource section's records, its start-up
// routine and the addresses of its exports by name. Loading runs the start-up as LoadLibrary
// does; FreeLibrary runs WEP. Below 32 on failure.
struct LinkedModule {
  std::string name;  // what messages call it
  std::string definition;
  std::vector<BYTE> resources;
  int16_t (*libEntry)(HINSTANCE, WORD, WORD, FARPTR) = nullptr;
  NATIVEPROC (*lookup)(const char* name) = nullptr;
};
HINSTANCE LoadLinkedModule(const LinkedModule& linked);
// Why the last LoadLibrary, LoadModuleAsData or LoadLinkedModule failed.
std::string LastLoadError();

}  // namespace win16

#endif
