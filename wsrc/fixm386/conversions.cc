/* Conversions between short, long, Fixed, Fract, the IEEE double and the 64-bit WideInt. */
#include <cstdint>

#include "wsrc/fixm386/fixm386.h"
#include "wsrc/fixm386/model.h"
#include "wsrc/fixm386/words.h"

/* The bits of a double and back; the builtin, since not every C++ library has std::bit_cast. */
template <typename To, typename From>
static constexpr To BitCast(From from) {
  static_assert(sizeof(To) == sizeof(From), "same size");
  return __builtin_bit_cast(To, from);
}

// Moves the point up 14 places and keeps the sign bit of x: 1.5, 0x00018000, becomes 0x60000000.
// Values outside -2 .. 2 lose their high bits without saturating, so 2.0 gives 0.
FXM_EXPORT int32_t FIX2FRAC(int32_t x) {
  uint32_t u = uint32_t(x);
  if (FXM_Wide()) return int32_t(((u << 14) & 0x7FFFFFFF) | (u & 0x80000000));
  uint16_t h = HiWord(u), l = LoWord(u);
  uint16_t nh = uint16_t((h << 14) | (l >> 2));
  return int32_t(MakeLong(uint16_t((nh & 0x7FFF) | (h & 0x8000)), uint16_t(l << 14)));
}

// The arithmetic shift rounds toward minus infinity: -1, the smallest negative Fract, stays -1 and
// doesn't become 0.
FXM_EXPORT int32_t FRAC2FIX(int32_t x) {
  if (FXM_Wide()) return x >> 14;
  uint16_t h = HiWord(uint32_t(x)), l = LoWord(uint32_t(x));
  return int32_t(MakeLong(uint16_t(int16_t(h) >> 14), uint16_t((l >> 14) | (h << 2))));
}

// Floors, unlike X2LONG, which truncates: -0.5 (0xFFFF8000) gives -1.
FXM_EXPORT int32_t FIX2LONG(int32_t x) {
  return x >> 16;
}

// Only the low 16 bits of x survive: 32768 comes out as -32768.0.
FXM_EXPORT int32_t LONG2FIX(int32_t x) {
  return int32_t(uint32_t(x) << 16);
}

FXM_EXPORT int16_t FIXROUND(int32_t x) {
  if (x >= 0) {
    if (x >= 0x7FFF8000) return 32767; /* adding the half would overflow */
    return int16_t((x + 0x8000) >> 16);
  }
  uint32_t m = 0u - uint32_t(x) + 0x8000; /* |x| + 1/2 fits: at most 2^31 + 2^15 */
  return int16_t(-int32_t(m >> 16));
}

// Negates as unsigned, so that INT32_MIN yields 0x80000000 without signed overflow.
static uint32_t Magnitude(int32_t x) {
  return x < 0 ? 0u - uint32_t(x) : uint32_t(x);
}

/* The double x / 2^s; every long fits in the 53-bit significand, so nothing is rounded. */
static double All2X(int32_t x, int s) {
  // Zero has no leading one, and the searches below would never find where to stop.
  if (x == 0) return BitCast<double>(uint64_t(0));
  const uint32_t sign = x < 0 ? 1 : 0;
  const uint32_t mag = Magnitude(x);
  uint64_t bits;
  if (FXM_Wide()) {
    int p = 31;
    while (!(mag >> p)) p--;
    // Shifted in two steps because p = 0 would otherwise need a shift by 32, which is undefined.
    // For x = 3, s = 0: p is 1, f is 0x80000000 and hi is 0x40080000, the double 3.0.
    uint32_t f = (mag << (31 - p)) << 1; /* the bits below the leading one, left-aligned */
    uint32_t hi = sign << 31 | uint32_t(1023 + p - s) << 20 | f >> 12;
    bits = uint64_t(hi) << 32 | uint32_t(f << 20);
  } else {
    uint16_t m[2] = {LoWord(mag), HiWord(mag)};
    int p = 31;
    if (m[1] == 0) {
      ShiftLeftBy(m, 2, 16);
      p -= 16;
    }
    if (!(m[1] & 0xFF00)) {
      ShiftLeft8(m, 2);
      p -= 8;
    }
    for (; !(m[1] & 0x8000); p--) ShiftLeft1(m, 2);
    ShiftLeft1(m, 2); /* the leading one is implicit */
    // The 32 bits after the leading one are spread over the words: 4 under the exponent, 16 in w2
    // and the last 12 at the top of w1.
    uint16_t w3 = uint16_t(sign << 15 | uint16_t(1023 + p - s) << 4 | m[1] >> 12);
    uint16_t w2 = uint16_t(m[1] << 4 | m[0] >> 12);
    uint16_t w1 = uint16_t(m[0] << 4);
    bits = uint64_t(MakeLong(w3, w2)) << 32 | MakeLong(w1, 0);
  }
  return BitCast<double>(bits);
}

FXM_EXPORT double LONG2X(int32_t x) {
  return All2X(x, 0);
}
FXM_EXPORT double FIX2X(int32_t x) {
  return All2X(x, 16);
}
FXM_EXPORT double FRAC2X(int32_t x) {
  return All2X(x, 30);
}

/* x * 2^s truncated toward zero, saturated to the long range. */
static int32_t X2All(double x, int s) {
  const uint64_t bits = BitCast<uint64_t>(x);
  const uint16_t top = uint16_t(bits >> 48);
  const bool negative = top & 0x8000;
  // Adding s to the biased exponent multiplies by 2^s without touching the significand. For 1.5
  // and s = 16, e is 1039 and n is 16, so 0xC0000000 >> 15 gives 0x18000.
  const int e = ((top & 0x7FF0) >> 4) + s;
  if (e < 1023) return 0;
  if (e >= 1054) return negative ? INT32_MIN : INT32_MAX; /* also infinities and NaNs */
  const int n = e - 1023;                                 /* 0 .. 30 */
  if (FXM_Wide()) {
    uint32_t hi = uint32_t(bits >> 32), lo = uint32_t(bits);
    uint32_t m = 0x80000000 | (hi & 0xFFFFF) << 11 | lo >> 21; /* the significand's top 32 bits */
    m >>= 31 - n;
    return int32_t(negative ? 0u - m : m);
  }
  const uint16_t w2 = uint16_t(bits >> 32), w1 = uint16_t(bits >> 16);
  uint16_t m[2] = {uint16_t(w2 << 11 | w1 >> 5), uint16_t(0x8000 | (top & 0xF) << 11 | w2 >> 5)};
  ShiftRightBy(m, 2, 31 - n);
  // The sign is applied after the shift has dropped the fraction, which makes negatives truncate
  // toward zero too.
  if (negative) NegateWords(m, 2);
  return int32_t(MakeLong(m[1], m[0]));
}

FXM_EXPORT int32_t X2LONG(double x) {
  return X2All(x, 0);
}
FXM_EXPORT int32_t X2FIX(double x) {
  return X2All(x, 16);
}
FXM_EXPORT int32_t X2FRAC(double x) {
  return X2All(x, 30);
}

// Truncates toward zero and saturates at the 64-bit limits. The caller supplies the storage, which
// must not be null, and gets the same pointer back.
FXM_EXPORT WideInt* NUM2COMP(double x, WideInt* result) {
  const uint64_t bits = BitCast<uint64_t>(x);
  const uint32_t top = uint32_t(bits >> 32);
  const bool negative = top >> 31;
  const int e = int(top >> 20) & 0x7FF;
  uint32_t hi, lo;
  if (e < 1023) {
    hi = lo = 0;
  } else if (e >= 1086) { /* |x| >= 2^63, infinities and NaNs */
    hi = negative ? 0x80000000 : 0x7FFFFFFF;
    lo = negative ? 0 : 0xFFFFFFFF;
  } else if (FXM_Wide()) {
    hi = (top & 0xFFFFF) | 0x100000; /* the implicit one */
    lo = uint32_t(bits);
    // At e = 1075 (1023 + 52) the 53-bit significand is already the integer. That case takes
    // neither branch, since k = 0 would shift by 32.
    if (e > 1075) {
      int k = e - 1075; /* 1 .. 10 */
      hi = hi << k | lo >> (32 - k);
      lo <<= k;
    } else if (e < 1075) {
      int k = 1075 - e; /* 1 .. 52 */
      // From 32 on, the low half is lost entirely; the other branch would shift by 32 - k, which
      // is zero or negative here.
      if (k >= 32) {
        lo = hi >> (k - 32);
        hi = 0;
      } else {
        lo = lo >> k | hi << (32 - k);
        hi >>= k;
      }
    }
    if (negative) {
      lo = 0u - lo;
      // The carry of the two's complement reaches the high half only when the low half is zero:
      // for -2^32, hi goes from 1 to 0xFFFFFFFF.
      hi = ~hi + (lo == 0 ? 1 : 0);
    }
  } else {
    uint16_t w[4] = {uint16_t(bits), uint16_t(bits >> 16), uint16_t(bits >> 32),
                     uint16_t((bits >> 48 & 0xF) | 0x10)};
    if (e > 1075) ShiftLeftBy(w, 4, e - 1075);
    if (e < 1075) ShiftRightBy(w, 4, 1075 - e);
    if (negative) NegateWords(w, 4);
    hi = MakeLong(w[3], w[2]);
    lo = MakeLong(w[1], w[0]);
  }
  result->hi = int32_t(hi);
  result->lo = lo;
  return result;
}
