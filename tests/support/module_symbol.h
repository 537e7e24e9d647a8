// A test's way into a loaded module's statics: the run-time address of a symbol the module does
// not export, from the file's full symbol table and the library's load base.
#ifndef TESTS_SUPPORT_MODULE_SYMBOL_H
#define TESTS_SUPPORT_MODULE_SYMBOL_H

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

// What a command writes on standard output.
inline std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// Null when the file has no such symbol or is not loaded.
inline void* ModuleSymbol(const std::string& path, const std::string& symbol) {
  std::istringstream lines(CommandOutput("nm " + path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || name != symbol) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    link_map* map = nullptr;
    dlinfo(handle, RTLD_DI_LINKMAP, &map);
    dlclose(handle);  // NOLOAD counted one more user
    return reinterpret_cast<void*>(map->l_addr + std::stoull(address, nullptr, 16));
  }
  return nullptr;
}

#endif
