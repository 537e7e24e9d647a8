// The module linked into the web build: its definition from the .def text, its resource
// records as the module listed them, its start-up routine and its exports by name.
#include "web/linked_module.h"

#include <cstring>

#include "dialogs/dialogs.h"
#include "shell/resource_table.h"
#include "shell/shell.h"
#include "slider/slider.h"

extern const char kShardDefinition[];  // generated from shell/shardaqx.def

namespace shardallize {
namespace {

NATIVEPROC Lookup(const char* name) {
  struct Entry {
    const char* name;
    NATIVEPROC proc;
  };
  static const Entry kExports[] = {
      {"ENTRYPOINT1", reinterpret_cast<NATIVEPROC>(&ENTRYPOINT1)},
      {"WEP", reinterpret_cast<NATIVEPROC>(&WEP)},
      {"ABOUTDLGPROC", reinterpret_cast<NATIVEPROC>(&ABOUTDLGPROC)},
      {"SHARDALIZEDLGPROC", reinterpret_cast<NATIVEPROC>(&SHARDALIZEDLGPROC)},
      {"SLIDERWNDPROC", reinterpret_cast<NATIVEPROC>(&SLIDERWNDPROC)},
  };
  for (const Entry& e : kExports)
    if (std::strcmp(e.name, name) == 0) return e.proc;
  return nullptr;
}

}  // namespace

win16::LinkedModule LinkedShardModule() {
  win16::LinkedModule linked;
  linked.name = "SHARDAQX";
  linked.definition = kShardDefinition;
  for (std::size_t i = 0; i < linkedResourceCount; ++i) {
    const auto* bytes = static_cast<const BYTE*>(linkedResources[i].record);
    linked.resources.insert(linked.resources.end(), bytes, bytes + linkedResources[i].size);
  }
  linked.libEntry = &LibEntry;
  linked.lookup = &Lookup;
  return linked;
}

}  // namespace shardallize
