// Products and quotients: exact, wrapping and truncating products, saturating quotients, on both
// paths, and the one FixMul corner where the paths differ.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/fixm386/both_paths.h"

namespace {

// Checks multiply and divide routines, mostly through tables of raw bit patterns, and compares
// results as uint32_t so that negative ones read as hex. The Fix routines count in units of 2^-16
// and the Frac routines in units of 2^-30, so 1.0 is 0x00010000 to the first and 0x40000000 to the
// second. The TEST_P cases expect one answer from both paths; the corner test is a plain TEST
// because it selects each model itself and expects different answers.
struct Pair {
  uint32_t a, b, expected;
};

class Products : public BothPaths {};

TEST_P(Products, ShortMulAndLongMulAreExact) {
  EXPECT_EQ(uint32_t(ShortMul(-32768, -32768)), 0x40000000u);
  EXPECT_EQ(ShortMul(300, 300), 90000);
  EXPECT_EQ(ShortMul(-2, 3), -6);
  EXPECT_EQ(uint32_t(ShortMul(32767, -32768)), 0xC0008000u);
  const struct {
    int32_t a, b;
    uint32_t hi, lo;
  } cases[] = {{0x7FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 0x00000001},
               {INT32_MIN, INT32_MIN, 0x40000000, 0},
               {-1, 1, 0xFFFFFFFF, 0xFFFFFFFF},
               {0x10000, 0x10000, 1, 0},
               {INT32_MIN, 0x7FFFFFFF, 0xC0000000, 0x80000000},
               {0, -5, 0, 0},
               {-0x12345, -0x6789A, 0x7, 0x5CD58F82}};
  for (const auto& c : cases) {
    // Both halves start as junk, so a half left unwritten would show: 0 * -5 must clear both, and
    // -1 * 1 must fill the high half with the sign.
    WideInt w{0x5A5A5A5A, 0xA5A5A5A5};
    LongMul(c.a, c.b, &w);
    EXPECT_EQ(uint32_t(w.hi), c.hi) << c.a << " * " << c.b;
    EXPECT_EQ(w.lo, c.lo) << c.a << " * " << c.b;
  }
}

// The expected value is the product divided by 2^16, truncated, cut to 32 bits, with bit 31 then
// set to the quotient's sign. 200.0 * 200.0 is 0x9C400000 and loses bit 31, giving 0x1C400000; for
// -200.0 * 200.0 the low bits are 0x63C00000 and gain it, giving 0xE3C00000.
TEST_P(Products, FixMulTruncatesTowardZeroAndWrapsKeepingTheSign) {
  const Pair cases[] = {{0x00018000, 0x00020000, 0x00030000}, {0xFFFE8000, 0x00020000, 0xFFFD0000},
                        {0x00005555, 0x00030000, 0x0000FFFF}, {0x00000001, 0x00008000, 0},
                        {0xFFFFFFFF, 0x00008000, 0},          {0xFFFF0000, 0x00000001, 0xFFFFFFFF},
                        {0x80000000, 0x00010000, 0x80000000}, {0x00B50000, 0x00B50000, 0x7FF90000},
                        {0x00C80000, 0x00C80000, 0x1C400000}, {0xFF380000, 0x00C80000, 0xE3C00000},
                        {0x01000000, 0x01000000, 0},          {0x80000000, 0xFFFF0000, 0},
                        {0x00C00000, 0x00AB0000, 0x00400000}};  // 192 * 171 = 32832: bit 31 cleared
  for (const Pair& c : cases)
    EXPECT_EQ(uint32_t(FixMul(int32_t(c.a), int32_t(c.b))), c.expected)
        << std::hex << c.a << " " << c.b;
}

// -32768.0 * 2.0 is -2^32 in raw units, so its low 32 bits are all zero. Model 1 still sets bit 31
// for the sign; model -1 returns plain 0.
TEST(FixMulCorner, NegativeMultiplesOfTwoToThe32GiveMinOn386AndZeroOn286) {
  const Pair corner[] = {
      {0x80000000, 0x00020000, 0}, {0xFF000000, 0x01000000, 0}, {0x01000000, 0xFF000000, 0}};
  for (const Pair& c : corner) {
    FXM_ForceModel(1);
    EXPECT_EQ(uint32_t(FixMul(int32_t(c.a), int32_t(c.b))), 0x80000000u) << std::hex << c.a;
    FXM_ForceModel(-1);
    EXPECT_EQ(uint32_t(FixMul(int32_t(c.a), int32_t(c.b))), 0u) << std::hex << c.a;
  }
  // The forced model outlasts the call, so -1 would otherwise reach later tests. The checks above
  // are EXPECT, so a mismatch does not skip this reset.
  FXM_ForceModel(0);
}

// Bit 31 follows the sign as in FixMul: 1.5 * 1.5 is 2.25, or 0x90000000, and becomes 0x10000000,
// while -1.5 * 1.5 becomes 0xF0000000.
TEST_P(Products, FracMulTruncatesTowardZeroAndWraps) {
  const Pair cases[] = {{0x40000000, 0x40000000, 0x40000000}, {0x20000000, 0x20000000, 0x10000000},
                        {0x80000000, 0x40000000, 0x80000000}, {0x00000001, 0x20000000, 0},
                        {0xFFFFFFFF, 0x20000000, 0},          {0x60000000, 0x60000000, 0x10000000},
                        {0xA0000000, 0x60000000, 0xF0000000}, {0x80000000, 0x80000000, 0},
                        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFC}, {0x7FFFFFFF, 0x80000000, 0x80000002}};
  for (const Pair& c : cases)
    EXPECT_EQ(uint32_t(FracMul(int32_t(c.a), int32_t(c.b))), c.expected)
        << std::hex << c.a << " " << c.b;
}

// The quotient is n * 65536 / d. With d = 0 the numerator's sign picks the limit, and 0/0 counts
// as positive. -1/3 is -0x5555, where rounding down would give -0x5556.
TEST_P(Products, FixRatioTruncatesAndSaturatesOnZeroDivisors) {
  const struct {
    int16_t n, d;
    uint32_t expected;
  } cases[] = {{1, 3, 0x00005555},
               {-1, 3, 0xFFFFAAAB},
               {1, -3, 0xFFFFAAAB},
               {-1, -3, 0x00005555},
               {2, 3, 0x0000AAAA},
               {5, 2, 0x00028000},
               {-5, 2, 0xFFFD8000},
               {32767, 1, 0x7FFF0000},
               {-32768, 1, 0x80000000},
               {1, 0, 0x7FFFFFFF},
               {-1, 0, 0x80000000},
               {0, 0, 0x7FFFFFFF},
               {0, -7, 0},
               {-32768, -32768, 0x00010000},
               {1, -32768, 0xFFFFFFFE},
               {-32768, -1, 0x7FFFFFFF}};  // 32768.0 saturates
  for (const auto& c : cases)
    EXPECT_EQ(uint32_t(FixRatio(c.n, c.d)), c.expected) << c.n << "/" << c.d;
}

TEST_P(Products, FixDivSaturatesOverflowAndDivisionByZeroBySign) {
  const Pair cases[] = {{0x00010000, 0x00030000, 0x00005555}, {0xFFFF0000, 0x00030000, 0xFFFFAAAB},
                        {0xFFFF0000, 0xFFFD0000, 0x00005555}, {0x00070000, 0x00020000, 0x00038000},
                        {0xFFF90000, 0x00020000, 0xFFFC8000}, {0x00640000, 0x012C0000, 0x00005555},
                        {0x00000001, 0x00010000, 0x00000001}, {0x00010000, 0, 0x7FFFFFFF},
                        {0xFFFF0000, 0, 0x80000000},          {0, 0, 0x7FFFFFFF},
                        {0x7FFF0000, 0x00008000, 0x7FFFFFFF}, {0x00010000, 0x00000001, 0x7FFFFFFF},
                        {0x80000000, 0x00010000, 0x80000000}, {0x80000000, 0xFFFF0000, 0x7FFFFFFF},
                        {0x7FFFFFFF, 0x7FFFFFFF, 0x00010000}, {0x80000000, 0x80000000, 0x00010000},
                        {0x12345678, 0x9ABCDEF1, 0xFFFFD1FB}, {0, 0x80000000, 0}};
  for (const Pair& c : cases)
    EXPECT_EQ(uint32_t(FixDiv(int32_t(c.a), int32_t(c.b))), c.expected)
        << std::hex << c.a << " " << c.b;
}

// The operands' common scale cancels, so 1 over 2 and 0x00010000 over 0x00020000 both give
// 0x20000000. Results span -2.0 to just under 2.0, so a quotient of 2 saturates while -2 is exact.
TEST_P(Products, FracDivSaturatesOverflowAndDivisionByZeroBySign) {
  const Pair cases[] = {{1, 2, 0x20000000},
                        {1, 3, 0x15555555},
                        {0xFFFFFFFF, 3, 0xEAAAAAAB},
                        {3, 4, 0x30000000},
                        {0xFFFFFFFD, 4, 0xD0000000},
                        {0x7FFFFFFF, 0x7FFFFFFF, 0x40000000},
                        {0x80000000, 0x7FFFFFFF, 0xC0000000},
                        {2, 1, 0x7FFFFFFF},
                        {0xFFFFFFFE, 1, 0x80000000},
                        {1, 0, 0x7FFFFFFF},
                        {0xFFFFFFFF, 0, 0x80000000},
                        {0, 0, 0x7FFFFFFF},
                        {0x00010000, 0x00020000, 0x20000000},
                        {0x80000000, 0x40000000, 0x80000000},  // exactly -2.0
                        {0x80000000, 0xC0000000, 0x7FFFFFFF}};
  for (const Pair& c : cases)
    EXPECT_EQ(uint32_t(FracDiv(int32_t(c.a), int32_t(c.b))), c.expected)
        << std::hex << c.a << " " << c.b;
}

ON_BOTH_PATHS(Products);

}  // namespace
