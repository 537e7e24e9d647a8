// Randomised comparison of the 32-bit and the 16-bit path with each other and with exact wide
// arithmetic; the only difference allowed is FixMul's corner on the 16-bit path: a negative
// product whose magnitude, shifted, has its low 32 bits zero but is not zero, which gives 0.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "wsrc/fixm386/fixm386.h"

namespace {

constexpr int kCases = 100000;

// Arguments that reach the corners: uniform words, shifted words, powers of two and their
// neighbours, and small numbers.
class Arguments {
 public:
  // A fixed seed gives the same arguments on every run, so a failure can be repeated.
  explicit Arguments(uint32_t seed) : random_(seed) {}
  // A second draw picks the kind, so the value in r and its treatment are independent.
  int32_t Next() {
    uint32_t r = random_();
    switch (random_() % 4) {
      case 0:
        return int32_t(r);
      case 1:
        return int32_t(r) >> (random_() % 32);
      case 2: {
        uint32_t p = uint32_t(1) << (r % 32);
        // This yields p - 1, p or p + 1. When the remainder is 0 the unsigned subtraction wraps,
        // which still adds up to p - 1: for p = 65536 that is 0xFFFF.
        uint32_t v = p + (r >> 5) % 3 - 1;
        return int32_t((r >> 7) & 1 ? 0u - v : v);
      }
      default:
        return int32_t(r % 601) - 300;
    }
  }
  // The casts to uint32_t keep a negative low word from spreading its sign over the high one.
  uint64_t Next64() { return uint64_t(uint32_t(Next())) << 32 | uint32_t(Next()); }

 private:
  std::mt19937 random_;
};

template <class F>
auto On(int16_t model, F f) {
  // The model is set for this one call and cleared before the result is returned. A failing ASSERT
  // around On therefore leaves no path forced.
  FXM_ForceModel(model);
  auto r = f();
  FXM_ForceModel(0);
  return r;
}

using u128 = unsigned __int128;

uint32_t ExactRoot(uint64_t a) {
  // A double cannot hold every 64-bit value, so this is a first guess that the loops correct. For
  // 2^64 - 1 the guess is 2^32, whose square needs more than 64 bits, hence u128; one step down
  // gives 0xFFFFFFFF.
  uint64_t r = uint64_t(std::sqrt(double(a)));
  while (u128(r) * r > a) r--;
  while (u128(r + 1) * (r + 1) <= a) r++;
  return uint32_t(r);
}

uint64_t Magnitude(int64_t x) {
  // Subtracting in unsigned arithmetic also works for the lowest value, where negating the signed
  // number would overflow.
  return x < 0 ? 0 - uint64_t(x) : uint64_t(x);
}

// a * b / 2^q toward zero, the magnitude wrapped modulo 2^31 under the product's sign.
uint32_t ExactScaledMul(int32_t a, int32_t b, int q) {
  __int128 p = __int128(a) * b;
  u128 m = (p < 0 ? -p : p) >> q;
  // The magnitude is cut to 31 bits and the sign applied afterwards. 256.0 x -128.0 has magnitude
  // 2^31, whose low 31 bits are zero, so the last line returns 0x80000000, which is -32768.0. A
  // negative product that shifts to nothing gives plain 0.
  uint32_t low31 = uint32_t(m) & 0x7FFFFFFF;
  if (p >= 0 || m == 0) return low31;
  return low31 == 0 ? 0x80000000 : 0u - low31;
}

uint32_t ExactScaledDiv(int32_t x, int32_t y, int q) {
  // A zero divisor saturates by the sign of the dividend, and 0 / 0 counts as positive.
  if (y == 0) return x >= 0 ? 0x7FFFFFFF : 0x80000000;
  bool negative = (x < 0) != (y < 0);
  u128 quotient = u128(Magnitude(x)) << q;
  quotient /= Magnitude(y);
  // For a negative result a magnitude of exactly 2^31 is representable, and the saturated value is
  // that same number.
  if (quotient >= 0x80000000u) return negative ? 0x80000000 : 0x7FFFFFFF;
  return negative ? 0u - uint32_t(quotient) : uint32_t(quotient);
}

TEST(RandomisedPaths, RootsAgreeWithEachOtherAndWithTheExactRoot) {
  Arguments args(1);
  for (int i = 0; i < kCases; i++) {
    uint64_t arg = args.Next64();
    // Every second argument is a product moved by -1, 0 or 1, which often lands beside a perfect
    // square: 256 x 256 - 1 must give 255, while 65536 gives 256.
    if (i % 2) arg = uint64_t(uint32_t(args.Next())) * uint32_t(args.Next()) + i % 3 - 1;
    uint32_t wide = On(1, [&] { return QuadRoot(arg); });
    ASSERT_EQ(wide, ExactRoot(arg)) << std::hex << arg;
    ASSERT_EQ(On(-1, [&] { return QuadRoot(arg); }), wide) << std::hex << arg;

    uint32_t x = uint32_t(args.Next());
    ASSERT_EQ(On(-1, [&] { return LongSqrt(x); }), ExactRoot(x));
    // The root of x / 2^16, scaled again by 2^16, is the root of x * 2^16: 4.0 is 2^18, shifted
    // 2^34, root 2^17, which is 2.0. For a Fract the shift is 30. The argument is taken as
    // unsigned.
    ASSERT_EQ(uint32_t(On(-1, [&] { return FixSqrt(int32_t(x)); })), ExactRoot(uint64_t(x) << 16));
    ASSERT_EQ(uint32_t(On(1, [&] { return FracSqrt(int32_t(x)); })), ExactRoot(uint64_t(x) << 30));

    int32_t a = args.Next(), b = args.Next();
    uint32_t hypot = On(1, [&] { return LongHypot(a, b); });
    ASSERT_EQ(On(-1, [&] { return LongHypot(a, b); }), hypot) << a << ", " << b;
    // Each square is at most 2^62, so the sum is at most 2^63 and fits.
    uint64_t sum = Magnitude(a) * Magnitude(a) + Magnitude(b) * Magnitude(b);
    ASSERT_EQ(hypot, ExactRoot(sum)) << a << ", " << b;

    int16_t sa = int16_t(a), sb = int16_t(b);
    int32_t shortHypot = On(-1, [&] { return ShortHypot(sa, sb); });
    ASSERT_EQ(shortHypot, int32_t(ExactRoot(uint64_t(sa * sa) + uint64_t(sb * sb))));
    ASSERT_EQ(On(1, [&] { return ShortHypot(sa, sb); }), shortHypot);
  }
}

TEST(RandomisedPaths, ConversionsAgreeWithEachOtherAndWithTheFloatingPointUnit) {
  Arguments args(2);
  std::mt19937_64 bits(3);
  for (int i = 0; i < kCases; i++) {
    int32_t x = args.Next();
    ASSERT_EQ(On(-1, [&] { return Fix2Frac(x); }), On(1, [&] { return Fix2Frac(x); }));
    // Dividing by a power of two is exact in a double, so floor sees the true quotient.
    ASSERT_EQ(On(-1, [&] { return Frac2Fix(x); }), int32_t(std::floor(x / 16384.0)));
    ASSERT_EQ(On(1, [&] { return Frac2Fix(x); }), int32_t(std::floor(x / 16384.0)));
    for (int s : {0, 16, 30}) {
      auto to_x = [&] { return s == 0 ? Long2X(x) : s == 16 ? Fix2X(x) : Frac2X(x); };
      uint64_t expected = std::bit_cast<uint64_t>(std::ldexp(double(x), -s));
      ASSERT_EQ(std::bit_cast<uint64_t>(On(1, to_x)), expected) << x << " / 2^" << s;
      ASSERT_EQ(std::bit_cast<uint64_t>(On(-1, to_x)), expected) << x << " / 2^" << s;
    }

    // Doubles with exponents around the ranges of the conversions, and any bits at all.
    uint64_t pattern = bits();
    // Keeps the sign and mantissa and sets the exponent field to 990 through 1099, that is 2^-33
    // to 2^76. That spans the smallest Fract step, 2^-30, and the 64-bit limit, 2^63. The even
    // rounds keep the raw bits, which include NaNs and infinities.
    if (i % 2) pattern = (pattern & 0x800FFFFFFFFFFFFF) | uint64_t(990 + pattern % 110) << 52;
    double d = std::bit_cast<double>(pattern);
    for (int s : {0, 16, 30}) {
      auto from_x = [&] { return s == 0 ? X2Long(d) : s == 16 ? X2Fix(d) : X2Frac(d); };
      double scaled = std::ldexp(d, s);
      // NaN is tested first because it fails both range comparisons, and converting it or an
      // out-of-range double to an integer is undefined in C++.
      int32_t expected = std::isnan(d)             ? (std::signbit(d) ? INT32_MIN : INT32_MAX)
                         : scaled >= 2147483648.0  ? INT32_MAX
                         : scaled <= -2147483648.0 ? INT32_MIN
                                                   : int32_t(scaled);
      ASSERT_EQ(On(1, from_x), expected) << std::hex << pattern << " * 2^" << std::dec << s;
      ASSERT_EQ(On(-1, from_x), expected) << std::hex << pattern << " * 2^" << std::dec << s;
    }
    int64_t comp = std::isnan(d)                 ? (std::signbit(d) ? INT64_MIN : INT64_MAX)
                   : d >= 9223372036854775808.0  ? INT64_MAX
                   : d <= -9223372036854775808.0 ? INT64_MIN
                                                 : int64_t(d);
    for (int16_t model : {1, -1}) {
      WideInt w{0, 0};
      // The result arrives through a pointer, so the model is set by hand here. It is cleared
      // before the assertions, which may leave the test.
      FXM_ForceModel(model);
      Num2Comp(d, &w);
      FXM_ForceModel(0);
      ASSERT_EQ(w.hi, int32_t(comp >> 32)) << std::hex << pattern << " on " << model;
      ASSERT_EQ(w.lo, uint32_t(comp)) << std::hex << pattern << " on " << model;
    }
  }
}

TEST(RandomisedPaths, ProductsAgreeWithExactProductsButForTheFixMulCorner) {
  Arguments args(4);
  int corners = 0;
  for (int i = 0; i < kCases; i++) {
    int32_t a = args.Next(), b = args.Next();
    int64_t p = int64_t(a) * b;
    for (int16_t model : {1, -1}) {
      WideInt w{0, 0};
      FXM_ForceModel(model);
      LongMul(a, b, &w);
      FXM_ForceModel(0);
      ASSERT_EQ(w.hi, int32_t(p >> 32)) << a << " * " << b << " on " << model;
      ASSERT_EQ(w.lo, uint32_t(p)) << a << " * " << b << " on " << model;
    }
    ASSERT_EQ(ShortMul(int16_t(a), int16_t(b)), int16_t(a) * int16_t(b));

    uint32_t fixmul = ExactScaledMul(a, b, 16);
    ASSERT_EQ(uint32_t(On(1, [&] { return FixMul(a, b); })), fixmul) << a << " * " << b;
    // Take 256.0 x -256.0: the magnitude 2^48 shifts to 2^32, whose low 32 bits are zero. The
    // 16-bit path then gives 0, the 32-bit path 0x80000000.
    uint64_t m = Magnitude(p) >> 16;
    bool corner = p < 0 && m != 0 && uint32_t(m) == 0;
    corners += corner;
    ASSERT_EQ(uint32_t(On(-1, [&] { return FixMul(a, b); })), corner ? 0u : fixmul)
        << a << " * " << b;

    // No corner arises here: a negative product is smaller in magnitude than 2^62, so after the
    // shift by 30 it is below 2^32, and its low 32 bits are zero only when all of it is.
    uint32_t fracmul = ExactScaledMul(a, b, 30);
    ASSERT_EQ(uint32_t(On(1, [&] { return FracMul(a, b); })), fracmul) << a << " * " << b;
    ASSERT_EQ(uint32_t(On(-1, [&] { return FracMul(a, b); })), fracmul) << a << " * " << b;
  }
  EXPECT_GT(corners, 0);  // the arguments do reach the corner
}

TEST(RandomisedPaths, QuotientsAgreeWithExactQuotients) {
  Arguments args(5);
  for (int i = 0; i < kCases; i++) {
    int32_t x = args.Next(), y = args.Next();
    // ~y stands in for the magnitude of a negative y without overflowing. The count is at most 32,
    // for 0 and -1, so the shift is at most 16 and stays defined.
    if (i % 2) y >>= std::countl_zero(uint32_t(y < 0 ? ~y : y)) / 2;  // divisors near the dividend
    for (int16_t model : {1, -1}) {
      ASSERT_EQ(uint32_t(On(model, [&] { return FixDiv(x, y); })), ExactScaledDiv(x, y, 16))
          << x << " / " << y << " on " << model;
      ASSERT_EQ(uint32_t(On(model, [&] { return FracDiv(x, y); })), ExactScaledDiv(x, y, 30))
          << x << " / " << y << " on " << model;
    }
    int16_t n = int16_t(x), d = int16_t(y);
    // The division truncates toward zero in 64 bits. -32768 / -1 gives 2^31, one more than fits,
    // and is clamped on the next line.
    int64_t ratio = d == 0 ? (n >= 0 ? INT32_MAX : INT32_MIN) : int64_t(n) * 65536 / d;
    if (ratio > INT32_MAX) ratio = INT32_MAX;  // only -32768 / -1
    ASSERT_EQ(On(1, [&] { return FixRatio(n, d); }), ratio) << n << " / " << d;
    ASSERT_EQ(On(-1, [&] { return FixRatio(n, d); }), ratio) << n << " / " << d;
  }
}

TEST(RandomisedPaths, TrigonometryIsTheSameOnBothPaths) {
  Arguments args(6);
  // A tenth of the usual rounds. There is no exact reference here: the two paths are compared only
  // with each other.
  for (int i = 0; i < kCases / 10; i++) {
    int32_t x = args.Next(), y = args.Next();
    ASSERT_EQ(On(1, [&] { return FracSin(x); }), On(-1, [&] { return FracSin(x); })) << x;
    ASSERT_EQ(On(1, [&] { return FracCos(x); }), On(-1, [&] { return FracCos(x); })) << x;
    ASSERT_EQ(On(1, [&] { return FixATan2(y, x); }), On(-1, [&] { return FixATan2(y, x); }))
        << y << ", " << x;
  }
}

}  // namespace
