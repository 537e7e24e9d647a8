// Resources of loaded modules: FindResource, LoadResource, LockResource and FreeResource.
//
// A found resource gets an HRSRC that stays valid while its module is loaded. Loading it copies
// its bytes into a moveable global block, shared by every LoadResource of the same resource and
// counted, so that the last FreeResource (or unloading the module) frees the block.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/kernel/module_file.h"
#include "platform/win16.h"

namespace {

// Connects a module's parsed resources with global memory blocks through one table shared by the
// whole program. FindResource enters a match in the table and returns its handle, LoadResource
// turns that handle into a block, and FreeResource finds the entry again from the block. Entries
// hold an index rather than a pointer, so each use goes back to the loaded module.
// ReleaseModuleResources drops a module's entries and must run before that module is forgotten.
struct Found {
  HINSTANCE inst = 0;
  std::size_t index = 0;
  // Nonzero exactly while loads is above 0.
  HGLOBAL loaded = 0;
  unsigned loads = 0;
};

struct Table {
  std::map<HRSRC, Found> found;
  // Starts at 1 because FindResource returns 0 for "not found".
  HRSRC next = 1;
};

Table& table() {
  static Table t;
  return t;
}

// "#123" names the integer id 123, as in Win16.
bool Matches(LPCSTR key, WORD id, const std::string& text) {
  // Must be tested first: such a key is a number held in a pointer and cannot be dereferenced.
  if (IS_INTRESOURCE(key))
    return id != 0 && id == static_cast<WORD>(reinterpret_cast<uintptr_t>(key));
  if (key[0] == '#') {
    char* end = nullptr;
    unsigned long n = std::strtoul(key + 1, &end, 10);
    // Refuses "#" without digits and "#12x" with a tail. A key starting with '#' is never compared
    // as text.
    return id != 0 && end != key + 1 && *end == 0 && n == id;
  }
  // An entry with a numeric id has no text to match. Equal lengths let the loop index both texts.
  if (id != 0 || text.size() != std::strlen(key)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(key[i])))
      return false;
  }
  return true;
}

// A handle counts only together with the module it was found in.
Found* Lookup(HINSTANCE inst, HRSRC res) {
  auto it = table().found.find(res);
  if (it == table().found.end() || it->second.inst != inst) return nullptr;
  return &it->second;
}

const win16::Resource* ResourceOf(const Found& f) {
  const win16::LoadedModule* m = win16::FindLoadedModule(f.inst);
  return m && f.index < m->resources.size() ? &m->resources[f.index] : nullptr;
}

}  // namespace

namespace win16 {
void ReleaseModuleResources(HINSTANCE inst) {
  auto& found = table().found;
  for (auto it = found.begin(); it != found.end();) {
    if (it->second.inst == inst) {
      // Frees the block however many loads are still outstanding, so handles to it end with the
      // module.
      if (it->second.loaded != 0) GlobalFree(it->second.loaded);
      it = found.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace win16

extern "C" HRSRC FindResource(HINSTANCE inst, LPCSTR name, LPCSTR type) {
  const win16::LoadedModule* m = win16::FindLoadedModule(inst);
  if (m == nullptr || name == nullptr || type == nullptr) return 0;
  for (std::size_t i = 0; i < m->resources.size(); ++i) {
    const win16::ResourceInfo& r = m->resources[i].info;
    if (!Matches(type, r.typeId, r.typeName) || !Matches(name, r.nameId, r.name)) continue;
    Table& t = table();
    for (auto& [h, f] : t.found) {
      // Finding the same resource again gives the same handle, which is what lets its loads share
      // one block.
      if (f.inst == inst && f.index == i) return h;
    }
    // Handles run from 1 to 0xFFFF and then wrap to 1, passing over those in use. The number of
    // tries covers each value once, so 0 here means that none is free.
    for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
      HRSRC h = t.next;
      t.next = h == 0xFFFF ? 1 : h + 1;
      if (t.found.count(h) == 0) {
        t.found[h] = Found{inst, i, 0, 0};
        return h;
      }
    }
    return 0;
  }
  return 0;
}

extern "C" HGLOBAL LoadResource(HINSTANCE inst, HRSRC res) {
  Found* f = Lookup(inst, res);
  const win16::Resource* r = f ? ResourceOf(*f) : nullptr;
  if (r == nullptr) return 0;
  if (f->loaded == 0) {
    // An empty resource still gets a one-byte block, so that it has a handle to lock and free.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, r->bytes.empty() ? 1 : r->bytes.size());
    if (h == 0) return 0;
    void* p = ResolveFarPtr(GlobalLock(h));
    if (!r->bytes.empty()) std::memcpy(p, r->bytes.data(), r->bytes.size());
    GlobalUnlock(h);
    // Recorded only once the bytes are in place; after a failed allocation the entry stays
    // unloaded and a later call can try again.
    f->loaded = h;
  }
  ++f->loads;
  return f->loaded;
}

extern "C" FARPTR LockResource(HGLOBAL res) {
  return GlobalLock(res);
}

// 0 on success, as in Win16.
extern "C" BOOL FreeResource(HGLOBAL res) {
  // Without this test, 0 would match entries that are not loaded.
  if (res == 0) return 1;
  for (auto& [h, f] : table().found) {
    if (f.loaded != res) continue;
    if (--f.loads == 0) {
      GlobalFree(f.loaded);
      f.loaded = 0;
    }
    return 0;
  }
  return 1;
}

// Takes the size from the module's record, so the resource need not be loaded.
extern "C" DWORD SizeofResource(HINSTANCE inst, HRSRC res) {
  Found* f = Lookup(inst, res);
  const win16::Resource* r = f ? ResourceOf(*f) : nullptr;
  return r ? static_cast<DWORD>(r->bytes.size()) : 0;
}
