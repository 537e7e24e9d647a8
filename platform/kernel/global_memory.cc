// Global memory: the handle and selector tables behind GlobalAlloc and far pointers.
//
// How far pointers are realised. A block lives in ordinary native storage; what the module
// holds is a 32-bit far pointer whose high word is the block's selector and whose low word an
// offset. Block number i has the handle (i << 3) | 6 and the selector (i << 3) | 7, so both are
// 16-bit, nonzero and never equal. ResolveFarPtr looks the selector up and adds the offset to
// the storage's current base; the whole block is contiguous from there, as a huge pointer
// would see it. Block numbers are handed out round-robin, so a stale selector of a freed block
// stays dead for as long as possible instead of silently naming a newer block.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/testing.h"
#include "platform/win16.h"

namespace {

constexpr unsigned kFirstBlock = 4;      // keeps handles above 32, the error range of loaders
constexpr unsigned kLastBlock = 0x1FFE;  // 0x1FFF would make the selector 0xFFFF (routines)
constexpr unsigned char kUninitialisedFill = 0xA5;

// One block's bytes. Either from malloc (so a sanitizer guards them) or, in guarded mode, from
// a private mapping whose end lies against an inaccessible page.
class Storage {
 public:
  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  Storage(Storage&& other) noexcept { *this = std::move(other); }
  Storage& operator=(Storage&& other) noexcept {
    if (this != &other) {
      Release();
      base_ = std::exchange(other.base_, nullptr);
      mapping_ = std::exchange(other.mapping_, nullptr);
      mappingSize_ = std::exchange(other.mappingSize_, 0);
    }
    return *this;
  }
  ~Storage() { Release(); }

  static std::optional<Storage> Allocate(std::size_t size, bool zero, bool guarded) {
    Storage s;
    if (guarded) {
      const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      const std::size_t aligned = (size + 15) & ~std::size_t{15};  // keeps tables aligned
      const std::size_t dataPages = (aligned + page - 1) / page;
      const std::size_t total = (dataPages + 1) * page;
      void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) return std::nullopt;
      auto* bytes = static_cast<unsigned char*>(m);
      if (mprotect(bytes + dataPages * page, page, PROT_NONE) != 0) {
        munmap(m, total);
        return std::nullopt;
      }
      s.mapping_ = m;
      s.mappingSize_ = total;
      s.base_ = bytes + dataPages * page - aligned;
      if (!zero) std::memset(s.base_, kUninitialisedFill, aligned);  // mappings come zeroed
      return s;
    }
    const std::size_t n = size == 0 ? 1 : size;
    s.base_ = static_cast<unsigned char*>(zero ? std::calloc(n, 1) : std::malloc(n));
    if (s.base_ == nullptr) return std::nullopt;
    return s;
  }

  unsigned char* base() const { return base_; }

 private:
  void Release() {
    if (mapping_ != nullptr) {
      munmap(mapping_, mappingSize_);
    } else {
      std::free(base_);
    }
    base_ = nullptr;
    mapping_ = nullptr;
    mappingSize_ = 0;
  }

  unsigned char* base_ = nullptr;
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
};

struct Block {
  Storage storage;
  DWORD size = 0;
  UINT flags = 0;
  unsigned locks = 0;
  bool guarded = false;
};

struct Heap {
  std::map<unsigned, Block> blocks;  // by block number
  unsigned next = kFirstBlock;
  bool moveOnUnlock = false;
  bool guarded = false;
  unsigned failCountdown = 0;
  unsigned lockFailCountdown = 0;
  DWORD sizeLimit = 0;
};

// Never destroyed: other statics (windows torn down at exit) may still free blocks then.
Heap& heap() {
  static Heap& h = *std::make_unique<Heap>().release();
  return h;
}

HGLOBAL HandleOf(unsigned number) {
  return static_cast<HGLOBAL>((number << 3) | 6);
}
UINT SelectorOf(unsigned number) {
  return static_cast<UINT>((number << 3) | 7);
}

Block* FindByHandle(HGLOBAL h) {
  if ((h & 7) != 6) return nullptr;
  auto it = heap().blocks.find(h >> 3);
  return it == heap().blocks.end() ? nullptr : &it->second;
}

std::optional<unsigned> NumberOfSelector(UINT selector) {
  if ((selector & 7) != 7) return std::nullopt;
  unsigned number = selector >> 3;
  if (heap().blocks.count(number) == 0) return std::nullopt;
  return number;
}

std::optional<unsigned> FreeNumber() {
  Heap& h = heap();
  for (unsigned tries = 0; tries <= kLastBlock - kFirstBlock; ++tries) {
    unsigned n = h.next;
    h.next = n == kLastBlock ? kFirstBlock : n + 1;
    if (h.blocks.count(n) == 0) return n;
  }
  return std::nullopt;
}

bool Countdown(unsigned& n) {
  if (n == 0) return false;
  return --n == 0;
}

// Debug mode: an unlocked moveable block really moves, so a native pointer kept past the
// unlock points at freed storage.
void Move(Block& b) {
  auto fresh = Storage::Allocate(b.size, false, b.guarded);
  if (!fresh) return;  // no room to move: it stays where it is, as a real heap would
  std::memcpy(fresh->base(), b.storage.base(), b.size);
  b.storage = std::move(*fresh);
}

}  // namespace

namespace win16 {
void SetMoveOnUnlock(bool on) {
  heap().moveOnUnlock = on;
}
void SetGuardedAllocations(bool on) {
  heap().guarded = on;
}
void FailNthAllocation(unsigned n) {
  heap().failCountdown = n;
}
void FailNthLock(unsigned n) {
  heap().lockFailCountdown = n;
}
void SetAllocationLimit(DWORD bytes) {
  heap().sizeLimit = bytes;
}
std::size_t LiveBlocks() {
  return heap().blocks.size();
}
unsigned LockCount(HGLOBAL h) {
  const Block* b = FindByHandle(h);
  return b ? b->locks : 0;
}
}  // namespace win16

extern "C" HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
  Heap& h = heap();
  if (Countdown(h.failCountdown)) return 0;
  if (size == 0) return 0;  // a block of nothing has no address to hand out
  if (h.sizeLimit != 0 && size > h.sizeLimit) return 0;
  auto number = FreeNumber();
  if (!number) return 0;
  const bool zero = (flags & GMEM_ZEROINIT) != 0;
  auto storage = Storage::Allocate(size, zero, h.guarded);
  if (!storage) return 0;
  if (!zero && h.moveOnUnlock) std::memset(storage->base(), kUninitialisedFill, size);
  Block& b = h.blocks[*number];
  b.storage = std::move(*storage);
  b.size = size;
  b.flags = flags;
  b.guarded = h.guarded;
  return HandleOf(*number);
}

extern "C" FARPTR GlobalLock(HGLOBAL handle) {
  Block* b = FindByHandle(handle);
  if (b == nullptr || Countdown(heap().lockFailCountdown)) return 0;
  ++b->locks;
  return MAKELP(SelectorOf(handle >> 3), 0);
}

// Nonzero while the block stays locked, as in Win16.
extern "C" BOOL GlobalUnlock(HGLOBAL handle) {
  Block* b = FindByHandle(handle);
  if (b == nullptr || b->locks == 0) return 0;
  if (--b->locks > 0) return 1;
  if (heap().moveOnUnlock && (b->flags & GMEM_MOVEABLE) != 0) Move(*b);
  return 0;
}

extern "C" DWORD GlobalHandle(UINT selector) {
  auto number = NumberOfSelector(selector);
  if (!number) return 0;
  return static_cast<DWORD>(MAKELONG(HandleOf(*number), selector));
}

extern "C" HGLOBAL GlobalFree(HGLOBAL handle) {
  if (FindByHandle(handle) == nullptr) return handle;
  heap().blocks.erase(handle >> 3);
  return 0;
}

extern "C" DWORD GlobalSize(HGLOBAL handle) {
  const Block* b = FindByHandle(handle);
  return b ? b->size : 0;
}

extern "C" void* ResolveFarPtr(FARPTR p) {
  auto number = NumberOfSelector(SELECTOROF(p));
  if (!number) return nullptr;
  Block& b = heap().blocks.at(*number);
  if (OFFSETOF(p) > b.size) return nullptr;  // one past the end is still an address
  return b.storage.base() + OFFSETOF(p);
}
