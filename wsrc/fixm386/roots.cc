/* Square roots and hypotenuses, all built on the 64-bit root QuadRoot. */
#include "wsrc/fixm386/fixm386.h"
#include "wsrc/fixm386/model.h"
#include "wsrc/fixm386/words.h"

/* Restoring root over the pair R:L in 32-bit registers. */
static uint32_t QuadRoot32(uint64_t arg) {
  const uint32_t hi = uint32_t(arg >> 32), lo = uint32_t(arg);
  uint32_t r = hi, l = lo, nextbit = 0x40000000;
  int skipped = 0;
  for (; skipped < 8; skipped++) {
    uint32_t byte = skipped < 4 ? hi >> (24 - 8 * skipped) : lo >> (56 - 8 * skipped);
    if (byte & 0xFF) break;
    r = (r << 4) | (l >> 28); /* a zero byte is four zero root bits */
    l <<= 4;
    nextbit >>= 4;
  }
  if (skipped == 8) return 0;
  uint32_t t = 2 * nextbit;
  for (;;) {
    t -= nextbit;
    if (r >= t) {
      r -= t;
      t += 2 * nextbit;
    }
    r = (r << 1) | (l >> 31);
    l <<= 1;
    if (nextbit == 1) break;
    nextbit >>= 1;
  }
  t -= 1;
  uint32_t b = l >> 31;
  if (b ? r >= t : r > t) t += 1; /* R + b > T without a 33rd bit */
  return t;
}

static bool WordsAtLeast(const uint16_t* a, const uint16_t* b) {
  return a[1] != b[1] ? a[1] > b[1] : a[0] >= b[0];
}

static void SubWords(uint16_t* a, const uint16_t* b) {
  uint16_t borrow = a[0] < b[0];
  a[0] = uint16_t(a[0] - b[0]);
  a[1] = uint16_t(a[1] - b[1] - borrow);
}

static void AddWords(uint16_t* a, const uint16_t* b) {
  uint16_t c = AddWord(&a[0], b[0], 0);
  AddWord(&a[1], b[1], c);
}

/* The same root with every 32-bit quantity held as two words. */
static uint32_t QuadRoot16(uint64_t arg) {
  const uint16_t words[4] = {uint16_t(arg), uint16_t(arg >> 16), uint16_t(arg >> 32),
                             uint16_t(arg >> 48)};
  uint16_t rl[4] = {words[0], words[1], words[2], words[3]}; /* L low word first, then R */
  uint16_t* r = &rl[2];
  uint16_t nextbit[2] = {0, 0x4000};
  int skipped = 0;
  for (; skipped < 4; skipped++) {
    if (words[3 - skipped] != 0) break;
    ShiftLeft8(rl, 4);
    nextbit[0] = uint16_t((nextbit[0] >> 8) | (nextbit[1] << 8));
    nextbit[1] >>= 8;
  }
  if (skipped == 4) return 0;
  uint16_t twice[2] = {nextbit[0], nextbit[1]};
  ShiftLeft1(twice, 2);
  uint16_t t[2] = {twice[0], twice[1]};
  for (;;) {
    SubWords(t, nextbit);
    if (WordsAtLeast(r, t)) {
      SubWords(r, t);
      twice[0] = nextbit[0];
      twice[1] = nextbit[1];
      ShiftLeft1(twice, 2);
      AddWords(t, twice);
    }
    ShiftLeft1(rl, 4);
    if (nextbit[1] == 0 && nextbit[0] == 1) break;
    ShiftRight1(nextbit, 2);
  }
  const uint16_t one[2] = {1, 0};
  SubWords(t, one);
  uint16_t b = rl[1] >> 15;
  if (b ? WordsAtLeast(r, t) : !WordsAtLeast(t, r)) AddWords(t, one);
  return MakeLong(t[1], t[0]);
}

/* The square of a magnitude from three 16 x 16 products, added into four words. */
static void AddSquare16(uint16_t* sum, uint32_t m) {
  uint16_t h = HiWord(m), l = LoWord(m);
  AddProduct(sum, 4, 0, Mul16(l, l));
  uint32_t cross = Mul16(h, l);
  AddProduct(sum, 4, 1, cross);
  AddProduct(sum, 4, 1, cross);
  AddProduct(sum, 4, 2, Mul16(h, h));
}

/* Above 2^62 the remainder would need 34 bits; the root of arg / 4 is half the exact root,
   so one square decides the last bit. */
static uint32_t QuadRootHigh(uint64_t arg, bool wide) {
  const uint32_t half = wide ? QuadRoot32(arg >> 2) : QuadRoot16(arg >> 2);
  const uint32_t odd = 2 * half + 1;
  if (wide) return uint64_t(odd) * odd <= arg ? odd : odd - 1;
  uint16_t square[4] = {0, 0, 0, 0};
  AddSquare16(square, odd);
  const uint16_t words[4] = {uint16_t(arg), uint16_t(arg >> 16), uint16_t(arg >> 32),
                             uint16_t(arg >> 48)};
  int i = 3;
  while (i > 0 && square[i] == words[i]) i--;
  return square[i] <= words[i] ? odd : odd - 1;
}

uint32_t QuadRoot(uint64_t arg) {
  const bool wide = FXM_Wide();
  if (arg >> 62) return QuadRootHigh(arg, wide);
  return wide ? QuadRoot32(arg) : QuadRoot16(arg);
}

FXM_EXPORT uint32_t LONGSQRT(uint32_t x) {
  return QuadRoot(x);
}

FXM_EXPORT int32_t FIXSQRT(int32_t x) {
  return int32_t(QuadRoot(uint64_t(uint32_t(x)) << 16));
}

FXM_EXPORT int32_t FRACSQRT(int32_t x) {
  return int32_t(QuadRoot(uint64_t(uint32_t(x)) << 30));
}

static uint32_t Magnitude(int32_t x) {
  return x < 0 ? 0u - uint32_t(x) : uint32_t(x);
}

FXM_EXPORT uint32_t LONGHYPOT(int32_t a, int32_t b) {
  uint32_t ma = Magnitude(a), mb = Magnitude(b);
  if (FXM_Wide()) return QuadRoot(uint64_t(ma) * ma + uint64_t(mb) * mb);
  uint16_t sum[4] = {0, 0, 0, 0};
  AddSquare16(sum, ma);
  AddSquare16(sum, mb);
  return QuadRoot(uint64_t(MakeLong(sum[3], sum[2])) << 32 | MakeLong(sum[1], sum[0]));
}

FXM_EXPORT int32_t SHORTHYPOT(int16_t a, int16_t b) {
  uint32_t ma = a < 0 ? uint32_t(-a) : uint32_t(a); /* |-32768| = 32768 */
  uint32_t mb = b < 0 ? uint32_t(-b) : uint32_t(b);
  return int32_t(QuadRoot(ma * ma + mb * mb));
}
