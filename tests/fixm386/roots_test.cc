// Square roots and hypotenuses: truncated roots, unsigned readings of negative arguments, and the
// extremes of every argument range, on both paths.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/fixm386/both_paths.h"

namespace {

// Compares integer and fixed-point roots with tables of expected values, picked around perfect
// squares and at the ends of the argument ranges, where a lost carry or a signed comparison would
// show. Unary holds its argument unsigned and the fixed-point tests cast it to int32_t, so
// 0x80000000 and above arrive as negative numbers. The roots are rounded down, so the value just
// below a square must give the next lower root.
struct Unary {
  uint32_t x, expected;
};
// The operands are signed and wide enough for both the short and the long tests. The expected
// value is unsigned because a long hypotenuse can exceed 2^31 - 1.
struct Binary {
  int32_t a, b;
  uint32_t expected;
};

class Roots : public BothPaths {};

// Two legs of -32768 give a sum of squares of exactly 2^31, one more than a signed 32-bit value
// holds; the root is 46340.95, cut to 46340. A single leg of -32768 gives 32768, which no longer
// fits a short.
TEST_P(Roots, ShortHypotTruncatesAndCoversTheFullShortRange) {
  const Binary cases[] = {{3, 4, 5},
                          {-3, -4, 5},
                          {1, 1, 1},
                          {-7, 0, 7},
                          {0, 0, 0},
                          {2, 3, 3},
                          {7, 7, 9},
                          {5, 5, 7},
                          {10, 10, 14},
                          {32767, 32767, 46339},
                          {-32768, -32768, 46340},
                          {-32768, 0, 32768},
                          {0, -32768, 32768}};
  for (const Binary& c : cases)
    EXPECT_EQ(ShortHypot(int16_t(c.a), int16_t(c.b)), int32_t(c.expected)) << c.a << ", " << c.b;
}

TEST_P(Roots, LongSqrtReadsItsArgumentAsUnsigned) {
  const Unary cases[] = {{0, 0},
                         {1, 1},
                         {2, 1},
                         {3, 1},
                         {4, 2},
                         {99, 9},
                         {100, 10},
                         {0x7FFFFFFF, 0xB504},
                         {0x80000000, 0xB504},
                         {0xFFFFFFFF, 0xFFFF},
                         {0xFFFE0001, 0xFFFF},
                         {0xFFFE0000, 0xFFFE}};
  for (const Unary& c : cases) EXPECT_EQ(LongSqrt(c.x), c.expected) << std::hex << c.x;
}

// The raw result is the root of x * 2^16, which keeps the 2^-16 scale: for 2.0 that is the root of
// 2^33, or 0x00016A09. The smallest input, 1, therefore gives 0x100 and not 1.
TEST_P(Roots, FixSqrtIsTheFixedRootOfTheUnsignedRawValue) {
  const Unary cases[] = {
      {0x00010000, 0x00010000}, {0x00020000, 0x00016A09}, {0x00040000, 0x00020000},
      {0x00008000, 0x0000B504}, {0x00000001, 0x00000100}, {0x7FFFFFFF, 0x00B504F3},
      {0xFFFF0000, 0x00FFFF7F}, {0xFFFFFFFF, 0x00FFFFFF}, {0, 0}};
  for (const Unary& c : cases)
    EXPECT_EQ(uint32_t(FixSqrt(int32_t(c.x))), c.expected) << std::hex << c.x;
}

// Here the root is taken of x * 2^30. Read as unsigned, 0xC0000000 is 3.0 and its root 1.732 is
// 0x6ED9EBA1; even the largest argument, just under 4.0, has a root just under 2.0, so the result
// stays non-negative as an int32_t.
TEST_P(Roots, FracSqrtIsTheFractRootOfTheUnsignedRawValue) {
  const Unary cases[] = {{0x40000000, 0x40000000}, {0x10000000, 0x20000000},
                         {0x20000000, 0x2D413CCC}, {0x7FFFFFFF, 0x5A827999},
                         {0x80000000, 0x5A827999}, {0xC0000000, 0x6ED9EBA1},
                         {0xFFFFFFFF, 0x7FFFFFFF}, {0, 0}};
  for (const Unary& c : cases)
    EXPECT_EQ(uint32_t(FracSqrt(int32_t(c.x))), c.expected) << std::hex << c.x;
}

// Above 2^31 the sum of squares exceeds 2^62; the root is still exact there.
TEST_P(Roots, LongHypotTakesSignedArgumentsUpToMinusTwoToThe31) {
  const Binary cases[] = {{3, 4, 5},
                          {-3, 4, 5},
                          {-1, -1, 1},
                          {0x7FFFFFFF, 0, 0x7FFFFFFF},
                          {INT32_MIN, 0, 0x80000000},
                          {0, INT32_MIN, 0x80000000},
                          {0x40000000, 0x40000000, 0x5A827999},
                          {0x00010000, 0x00010000, 0x00016A09},
                          {-0x00010000, 0x00010000, 0x00016A09},
                          {0x7FFFFFFF, 0x7FFFFFFF, 0xB504F332},
                          {INT32_MIN, INT32_MIN, 0xB504F333},
                          {INT32_MIN, 0x7FFFFFFF, 0xB504F333}};
  for (const Binary& c : cases) EXPECT_EQ(LongHypot(c.a, c.b), c.expected) << c.a << ", " << c.b;
  // Scaling both legs scales the hypotenuse equally, so no shift is needed: 3.0 and 4.0 give 5.0
  // here, and 0.75 and 1.0 give 1.25 below.
  EXPECT_EQ(FIXHYPOT(0x00030000, 0x00040000), 0x00050000u);  // the same routine for every format
  EXPECT_EQ(FRACHYPOT(0x30000000, 0x40000000), 0x50000000u);
}

TEST_P(Roots, QuadRootIsExactForEvery64BitArgumentAndSkipsZeroBytesWithoutLosingBits) {
  const struct {
    uint64_t arg;
    uint32_t expected;
  } cases[] = {{0, 0},
               {(uint64_t(1) << 62) - 1, 0x7FFFFFFF},
               {uint64_t(1) << 62, 0x80000000},
               {(uint64_t(1) << 62) + 1, 0x80000000},
               {uint64_t(1) << 63, 0xB504F333},
               {0xC000000000000000, 0xDDB3D742},
               {0xFFFFFFFE00000001, 0xFFFFFFFF},  // (2^32 - 1)^2
               {0xFFFFFFFE00000000, 0xFFFFFFFE},
               {UINT64_MAX, 0xFFFFFFFF},
               {256, 16},
               {0x00000000FFFFFFFF, 0xFFFF},
               {0x0000000100000000, 0x10000},
               {0x00FF000000000000, 0x0FF7FDFE},  // zero top byte, then a full byte
               {0x0000FFFF00000000, 0x00FFFF7F},
               {0x3FFFFFFF00000001, 0x7FFFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(QuadRoot(c.arg), c.expected) << std::hex << c.arg;
  for (uint32_t low = 1; low <= 255; low++) {  // only the lowest byte is non-zero
    // Finds the largest r whose square is at most low by counting up, independently of QuadRoot:
    // 15 gives 3 and 16 gives 4.
    uint32_t r = 0;
    while ((r + 1) * (r + 1) <= low) r++;
    EXPECT_EQ(QuadRoot(low), r) << low;
  }
}

ON_BOTH_PATHS(Roots);

}  // namespace
