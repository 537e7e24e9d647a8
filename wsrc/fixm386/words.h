/* The 16-bit pieces the 16-bit path is built from: words, 16 x 16 products, carries. */
#ifndef WSRC_FIXM386_WORDS_H
#define WSRC_FIXM386_WORDS_H

#include <cstdint>

inline uint16_t HiWord(uint32_t x) {
  return uint16_t(x >> 16);
}
inline uint16_t LoWord(uint32_t x) {
  return uint16_t(x);
}
inline uint32_t MakeLong(uint16_t hi, uint16_t lo) {
  return (uint32_t(hi) << 16) | lo;
}

/* The 80286 MUL: 16 x 16 -> 32. */
inline uint32_t Mul16(uint16_t a, uint16_t b) {
  return uint32_t(a) * b;
}

/* Adds a to *w and returns the carry out. */
inline uint16_t AddWord(uint16_t* w, uint16_t a, uint16_t carry) {
  uint32_t s = uint32_t(*w) + a + carry;
  *w = uint16_t(s);
  return uint16_t(s >> 16);
}

/* Adds a 32-bit product into the little-endian words acc[0..n), starting at word `at`. */
inline void AddProduct(uint16_t* acc, int n, int at, uint32_t product) {
  uint16_t c = AddWord(&acc[at], LoWord(product), 0);
  if (at + 1 < n) c = AddWord(&acc[at + 1], HiWord(product), c);
  for (int i = at + 2; i < n && c; i++) c = AddWord(&acc[i], 0, c);
}

/* Two's complement of the little-endian words w[0..n). */
inline void NegateWords(uint16_t* w, int n) {
  uint16_t c = 1;
  for (int i = 0; i < n; i++) {
    w[i] = uint16_t(~w[i]);
    c = AddWord(&w[i], 0, c);
  }
}

/* Shifts w[0..n) left by one bit; returns the bit that leaves the top. */
inline uint16_t ShiftLeft1(uint16_t* w, int n) {
  uint16_t out = 0;
  for (int i = 0; i < n; i++) {
    uint16_t top = w[i] >> 15;
    w[i] = uint16_t((w[i] << 1) | out);
    out = top;
  }
  return out;
}

/* Shifts w[0..n) right by one bit, logically. */
inline void ShiftRight1(uint16_t* w, int n) {
  for (int i = 0; i < n; i++) w[i] = uint16_t((w[i] >> 1) | (i + 1 < n ? w[i + 1] << 15 : 0));
}

/* Shifts w[0..n) left by one byte: the byte moves of the 16-bit path. */
inline void ShiftLeft8(uint16_t* w, int n) {
  for (int i = n - 1; i >= 0; i--) w[i] = uint16_t((w[i] << 8) | (i > 0 ? w[i - 1] >> 8 : 0));
}

/* Shifts w[0..n) right by one byte, logically. */
inline void ShiftRight8(uint16_t* w, int n) {
  for (int i = 0; i < n; i++) w[i] = uint16_t((w[i] >> 8) | (i + 1 < n ? w[i + 1] << 8 : 0));
}

/* Long shifts as the 80286 does them: whole words, then a byte, then single bits. */
inline void ShiftLeftBy(uint16_t* w, int n, int count) {
  for (; count >= 16; count -= 16) {
    for (int i = n - 1; i > 0; i--) w[i] = w[i - 1];
    w[0] = 0;
  }
  if (count >= 8) {
    ShiftLeft8(w, n);
    count -= 8;
  }
  for (; count > 0; count--) ShiftLeft1(w, n);
}

inline void ShiftRightBy(uint16_t* w, int n, int count) {
  for (; count >= 16; count -= 16) {
    for (int i = 0; i + 1 < n; i++) w[i] = w[i + 1];
    w[n - 1] = 0;
  }
  if (count >= 8) {
    ShiftRight8(w, n);
    count -= 8;
  }
  for (; count > 0; count--) ShiftRight1(w, n);
}

#endif
