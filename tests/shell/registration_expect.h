// The three registration records as the host expects them, built field by field at their
// offsets (independently of how the module spells them).
#ifndef TESTS_SHELL_REGISTRATION_EXPECT_H
#define TESTS_SHELL_REGISTRATION_EXPECT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win16.h"

namespace expect {

inline void PutWord(std::vector<uint8_t>& r, std::size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v & 0xFF);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutText(std::vector<uint8_t>& r, std::size_t at, const char* s) {
  std::memcpy(r.data() + at, s, std::strlen(s));  // the zero after it is already there
}

inline std::vector<uint8_t> Pimi() {
  std::vector<uint8_t> r(64, 0);
  PutWord(r, 0, 3);
  PutText(r, 2, "Stylize");
  PutWord(r, 10, 4);
  PutWord(r, 16, 0x0010);
  PutWord(r, 20, 0xFFFF);
  PutText(r, 22, "    ");
  return r;
}
inline std::vector<uint8_t> Qxfm() {
  std::vector<uint8_t> r(64, 0);
  PutWord(r, 0, 3);
  PutText(r, 2, "Shardallize...");
  return r;
}
inline std::vector<uint8_t> Fltd() {
  std::vector<uint8_t> r(64, 0);
  PutWord(r, 2, 2);
  return r;
}

struct Registration {
  const char* type;
  std::vector<uint8_t> bytes;
};
inline std::vector<Registration> Registrations() {
  return {{"PIMI", Pimi()}, {"_QXFM", Qxfm()}, {"FLTD", Fltd()}};
}

// The bytes of resource (type, id 1) of a module, through the platform's resource calls.
inline std::vector<uint8_t> ResourceBytes(HINSTANCE inst, const char* type) {
  HRSRC res = FindResource(inst, MAKEINTRESOURCE(1), type);
  if (res == 0) return {};
  HGLOBAL h = LoadResource(inst, res);
  const auto* p = static_cast<const uint8_t*>(ResolveFarPtr(LockResource(h)));
  std::vector<uint8_t> bytes(p, p + SizeofResource(inst, res));
  GlobalUnlock(h);
  FreeResource(h);
  return bytes;
}

}  // namespace expect

#endif
