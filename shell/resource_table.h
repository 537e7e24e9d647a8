/* Resource records: how the module places a resource into its file for the platform's loader. */
#ifndef SHELL_RESOURCE_TABLE_H
#define SHELL_RESOURCE_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>

/* The file's section ".shard.rsrc" is a run of records that the linker concatenates; the loader
   reads them from the file without running module code. Each record, little-endian, is a
   multiple of 4 bytes long:
     0 magic 0x43525352 ("RSRC")   4 record size     8 flag word   10 type id (0: named)
     12 name id (0: named)         14 zero           16 data size  20 type name, 16 bytes
     36 name, 16 bytes             52 data, padded with zeros to a multiple of 4
   Names are NUL-padded text of at most 15 characters. Anything that is not a record (padding a
   linker may insert) is skipped 4 bytes at a time. */

constexpr uint32_t kResourceMagic = 0x43525352;
constexpr std::size_t kResourceNameBytes = 16;

/* A resource type or name: an integer id, or text. */
struct ResourceKey {
  uint16_t id = 0;
  char text[kResourceNameBytes] = {};

  constexpr ResourceKey(int value) : id(static_cast<uint16_t>(value)) {}
  template <std::size_t N>
  constexpr ResourceKey(const char (&s)[N]) {
    static_assert(N <= kResourceNameBytes, "resource names hold at most 15 characters");
    for (std::size_t i = 0; i + 1 < N; ++i) text[i] = s[i];
  }
};

template <std::size_t N>
struct ResourceRecord {
  uint32_t magic;
  uint32_t recordSize;
  uint16_t flags;
  uint16_t typeId;
  uint16_t nameId;
  uint16_t zero;
  uint32_t dataSize;
  char typeName[kResourceNameBytes];
  char name[kResourceNameBytes];
  uint8_t data[(N + 3) / 4 * 4];
};

template <std::size_t N, typename Bytes>
constexpr ResourceRecord<N> MakeResourceRecord(ResourceKey type, ResourceKey name, uint16_t flags,
                                               const Bytes& bytes) {
  ResourceRecord<N> r{};
  r.magic = kResourceMagic;
  r.recordSize = sizeof(ResourceRecord<N>);
  r.flags = flags;
  r.typeId = type.id;
  r.nameId = name.id;
  r.dataSize = N;
  for (std::size_t i = 0; i < kResourceNameBytes; ++i) {
    r.typeName[i] = type.text[i];
    r.name[i] = name.text[i];
  }
  for (std::size_t i = 0; i < N; ++i) r.data[i] = bytes[i];
  return r;
}

template <std::size_t N>
constexpr ResourceRecord<N> MakeResource(ResourceKey type, ResourceKey name, uint16_t flags,
                                         const uint8_t (&bytes)[N]) {
  return MakeResourceRecord<N>(type, name, flags, bytes);
}
template <std::size_t N>
constexpr ResourceRecord<N> MakeResource(ResourceKey type, ResourceKey name, uint16_t flags,
                                         const std::array<uint8_t, N>& bytes) {
  return MakeResourceRecord<N>(type, name, flags, bytes);
}

/* Declares one resource of the module, e.g.
     SHARD_RESOURCE(aboutTemplate, 5, 16000, 0x1C30, kAboutBytes);
     SHARD_RESOURCE(pimiRecord, "PIMI", 1, 0x0C30, kPimiBytes);
   bytes: a const uint8_t array or a std::array<uint8_t, N>, usable in a constant expression. */
#ifndef __EMSCRIPTEN__
#define SHARD_RESOURCE(symbol, type, name, flags, bytes)                            \
  __attribute__((section(".shard.rsrc"), used, aligned(4))) constexpr auto symbol = \
      MakeResource((type), (name), (flags), (bytes))
#else
/* WebAssembly has no file sections a loader could read and its linker marks no section's ends:
   each record is listed as the program starts, and the linked-in module hands the list to the
   platform. */
struct LinkedResource {
  const void* record;
  std::size_t size;
};
constexpr std::size_t kMaxLinkedResources = 16;
inline LinkedResource linkedResources[kMaxLinkedResources];
inline std::size_t linkedResourceCount;
inline bool LinkResource(const void* record, std::size_t size) {
  if (linkedResourceCount < kMaxLinkedResources)
    linkedResources[linkedResourceCount++] = LinkedResource{record, size};
  return true;
}
#define SHARD_RESOURCE(symbol, type, name, flags, bytes) \
  __attribute__((aligned(4))) constexpr auto symbol =    \
      MakeResource((type), (name), (flags), (bytes));    \
  [[maybe_unused]] static const bool symbol##Linked = LinkResource(&symbol, sizeof symbol)
#endif

#endif
