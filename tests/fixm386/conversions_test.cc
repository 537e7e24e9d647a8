// Conversions: wrapping and rounding of the fixed formats, exact doubles, truncating and
// saturating conversions from doubles and the WideInt layout, on both paths.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "tests/fixm386/both_paths.h"

namespace {

// Arguments and results are held as unsigned bit patterns, so negative values can be written in
// hex. The tests cast them to int32_t for the call and cast the result back to compare.
struct Case {
  uint32_t x, expected;
};
// Comparing the bits is stricter than comparing doubles, where -0.0 equals 0.0.
struct ToDouble {
  uint32_t x;
  uint64_t bits;
};
struct FromDouble {
  double x;
  uint32_t expected;
};

// Makes values a literal cannot spell, such as a NaN with a chosen sign bit.
double Bits(uint64_t b) {
  return std::bit_cast<double>(b);
}
uint64_t BitsOf(double d) {
  return std::bit_cast<uint64_t>(d);
}

// The fixture forces a path before each test and sets the model back to 0 afterwards, so a test
// body calls the routines without choosing a path.
class Conversions : public BothPaths {};

TEST_P(Conversions, Fix2FracShiftsAndKeepsTheSignWithoutSaturating) {
  // The low 31 bits come from a left shift by 14 and the sign bit from the argument. 0x00030000
  // (3.0) shifts to 0xC0000000, and with its own sign of 0 put back it becomes 0x40000000. 2.0
  // loses its only set bit that way and gives 0.
  const Case cases[] = {
      {0x00010000, 0x40000000}, {0x00018000, 0x60000000}, {0x00008000, 0x20000000},
      {0x00000001, 0x00004000}, {0x0001FFFF, 0x7FFFC000}, {0xFFFF0000, 0xC0000000},
      {0xFFFE0000, 0x80000000}, {0x00020000, 0x00000000}, {0x00030000, 0x40000000},
      {0xFFFD0000, 0xC0000000}, {0x7FFFFFFF, 0x7FFFC000}, {0x80000000, 0x80000000}};
  for (const Case& c : cases)
    EXPECT_EQ(uint32_t(Fix2Frac(int32_t(c.x))), c.expected) << std::hex << c.x;
}

TEST_P(Conversions, Frac2FixRoundsTowardMinusInfinity) {
  // This is an arithmetic shift right by 14, so it rounds down for negative values too: 0xFFFFBFFF
  // is -16385, a little below -1 after division by 16384, and gives -2.
  const Case cases[] = {{0x40000000, 0x00010000}, {0xC0000000, 0xFFFF0000},
                        {0x20000000, 0x00008000}, {0x7FFFFFFF, 0x0001FFFF},
                        {0x80000000, 0xFFFE0000}, {0x00003FFF, 0},
                        {0x00004000, 0x00000001}, {0xFFFFFFFF, 0xFFFFFFFF},
                        {0xFFFFC000, 0xFFFFFFFF}, {0xFFFFBFFF, 0xFFFFFFFE}};
  for (const Case& c : cases)
    EXPECT_EQ(uint32_t(Frac2Fix(int32_t(c.x))), c.expected) << std::hex << c.x;
}

TEST_P(Conversions, Fix2LongFloorsAndLong2FixWraps) {
  // Flooring takes -0.5 (0xFFFF8000) to -1, where truncation would give 0.
  const Case fix2long[] = {{0x00018000, 1},
                           {0xFFFF8000, 0xFFFFFFFF},
                           {0xFFFFFFFF, 0xFFFFFFFF},
                           {0x7FFFFFFF, 32767},
                           {0x80000000, uint32_t(-32768)}};
  for (const Case& c : fix2long)
    EXPECT_EQ(uint32_t(Fix2Long(int32_t(c.x))), c.expected) << std::hex << c.x;
  // The upper 16 bits are lost: 0x12345678 keeps only 0x5678, and 32768 turns into the pattern of
  // -32768.0.
  const Case long2fix[] = {{1, 0x00010000},
                           {0xFFFFFFFF, 0xFFFF0000},
                           {32767, 0x7FFF0000},
                           {32768, 0x80000000},
                           {0x12345678, 0x56780000}};
  for (const Case& c : long2fix)
    EXPECT_EQ(uint32_t(Long2Fix(int32_t(c.x))), c.expected) << std::hex << c.x;
}

// 0.5 goes to 1 and -0.5 to -1. At the top 0x7FFF8000 is 32767.5, whose rounded value 32768 does
// not fit in 16 bits and is clamped to 32767. At the bottom 0x80008000 is -32767.5, which rounds
// to -32768 and fits, so no clamp is needed there.
TEST_P(Conversions, FixRoundRoundsHalvesAwayFromZeroAndClampsOnlyAtTheTop) {
  const struct {
    uint32_t x;
    int16_t expected;
  } cases[] = {{0x00008000, 1},
               {0x00018000, 2},
               {0x00028000, 3},
               {0x00007FFF, 0},
               {0xFFFFC000, 0},
               {0xFFFF8000, -1},
               {0xFFFF4000, -1},
               {0xFFFF0000, -1},
               {0xFFFEC000, -1},
               {0xFFFE8000, -2},
               {0x8000C000, -32767},
               {0x80008000, -32768},
               {0x80000000, -32768},
               {0x7FFF7FFF, 32767},
               {0x7FFF8000, 32767},
               {0x7FFFFFFF, 32767},
               {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(FixRound(int32_t(c.x)), c.expected) << std::hex << c.x;
}

// A double has 53 bits of precision, so any 32-bit value converts without rounding. The scale only
// lowers the exponent: 0x00000001 is 2^-16 as a Fixed, exponent field 1023 - 16 = 0x3EF, and 2^-30
// as a Fract, field 0x3E1.
TEST_P(Conversions, All2XBuildsExactDoubles) {
  const ToDouble longs[] = {{1, 0x3FF0000000000000},
                            {0xFFFFFFFF, 0xBFF0000000000000},
                            {0x7FFFFFFF, 0x41DFFFFFFFC00000},
                            {0x80000000, 0xC1E0000000000000},
                            {0, 0},
                            {3, 0x4008000000000000}};
  for (const ToDouble& c : longs)
    EXPECT_EQ(BitsOf(Long2X(int32_t(c.x))), c.bits) << std::hex << c.x;
  const ToDouble fixeds[] = {{0x00010000, 0x3FF0000000000000},
                             {0xFFFF8000, 0xBFE0000000000000},
                             {0x00000001, 0x3EF0000000000000},
                             {0, 0}};
  for (const ToDouble& c : fixeds)
    EXPECT_EQ(BitsOf(Fix2X(int32_t(c.x))), c.bits) << std::hex << c.x;
  const ToDouble fracts[] = {{0x40000000, 0x3FF0000000000000},
                             {0x80000000, 0xC000000000000000},
                             {0x00000001, 0x3E10000000000000}};
  for (const ToDouble& c : fracts)
    EXPECT_EQ(BitsOf(Frac2X(int32_t(c.x))), c.bits) << std::hex << c.x;
}

TEST_P(Conversions, X2LongTruncatesTowardZeroAndSaturatesBySign) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2147483647.9 still truncates to the largest value, while 2147483648.0 has to saturate. A NaN
  // saturates too, with its sign bit choosing the end: the positive one gives 0x7FFFFFFF, the
  // negative one 0x80000000.
  const FromDouble cases[] = {{0.99999, 0},
                              {1.0, 1},
                              {-1.5, uint32_t(-1)},
                              {-2.5, uint32_t(-2)},
                              {2147483647.9, 0x7FFFFFFF},
                              {2147483648.0, 0x7FFFFFFF},
                              {-2147483648.0, 0x80000000},
                              {-2147483647.0, 0x80000001},
                              {-1e10, 0x80000000},
                              {inf, 0x7FFFFFFF},
                              {-inf, 0x80000000},
                              {Bits(0x7FF8000000000001), 0x7FFFFFFF},
                              {Bits(0xFFF8000000000000), 0x80000000},
                              {-0.0, 0},
                              {std::numeric_limits<double>::denorm_min(), 0}};
  for (const FromDouble& c : cases) EXPECT_EQ(uint32_t(X2Long(c.x)), c.expected) << c.x;
}

TEST_P(Conversions, X2FixAndX2FracScaleBeforeTruncatingAndSaturating) {
  const FromDouble fixeds[] = {{1.0, 0x00010000},         {-1.5, 0xFFFE8000},
                               {0.99999, 0x0000FFFF},     {1.0 / 65536, 0x00000001},
                               {0.9 / 65536, 0},          {-1.0 / 65536, 0xFFFFFFFF},
                               {32767.99999, 0x7FFFFFFF}, {32768.0, 0x7FFFFFFF},
                               {-32768.0, 0x80000000},    {-32768.1, 0x80000000}};
  for (const FromDouble& c : fixeds) EXPECT_EQ(uint32_t(X2Fix(c.x)), c.expected) << c.x;
  const FromDouble fracts[] = {
      {1.0, 0x40000000},  {-0.5, 0xE0000000},        {1.99999999, 0x7FFFFFF5},
      {2.0, 0x7FFFFFFF},  {2.5, 0x7FFFFFFF},         {-2.0, 0x80000000},
      {-2.5, 0x80000000}, {1.0 / 65536, 0x00004000}, {0.9 / 65536, 0x00003999}};
  for (const FromDouble& c : fracts) EXPECT_EQ(uint32_t(X2Frac(c.x)), c.expected) << c.x;
}

TEST_P(Conversions, Num2CompTruncatesIntoAHighFirstWideInt) {
  const struct {
    double x;
    // The whole 64-bit result, compared below as two halves. 2^52 + 1 has its lowest mantissa bit
    // set, so a conversion that drops the last bit is caught. -0.75 must give zero in both words,
    // not -1.
    uint64_t expected;
  } cases[] = {{1.5, 1},
               {-1.5, 0xFFFFFFFFFFFFFFFF},
               {0.75, 0},
               {-0.75, 0},
               {4503599627370497.0, 0x0010000000000001},   // 2^52 + 1
               {-9007199254740992.0, 0xFFE0000000000000},  // -2^53
               {1e18, 0x0DE0B6B3A7640000},
               {-1e18, 0xF21F494C589C0000},
               {9223372036854775808.0, 0x7FFFFFFFFFFFFFFF},  // 2^63
               {1e19, 0x7FFFFFFFFFFFFFFF},
               {-9223372036854775808.0, 0x8000000000000000},
               {9223372036854774784.0, 0x7FFFFFFFFFFFFC00},  // the largest below 2^63
               {std::numeric_limits<double>::infinity(), 0x7FFFFFFFFFFFFFFF},
               {-std::numeric_limits<double>::infinity(), 0x8000000000000000}};
  for (const auto& c : cases) {
    // Filled with a pattern beforehand, so a half the routine fails to write does not pass for a
    // zero.
    WideInt w{0x5A5A5A5A, 0xA5A5A5A5};
    EXPECT_EQ(Num2Comp(c.x, &w), &w);
    EXPECT_EQ(uint32_t(w.hi), uint32_t(c.expected >> 32)) << c.x;
    EXPECT_EQ(w.lo, uint32_t(c.expected)) << c.x;
  }
  // The high word comes first, the reverse of a native 64-bit integer on a little-endian machine.
  // The two words must therefore be joined by value, not by reinterpreting the memory.
  static_assert(offsetof(WideInt, hi) == 0 && offsetof(WideInt, lo) == 4 && sizeof(WideInt) == 8);
}

// TEST_P only describes the tests; this line makes them run, once with model 1 and once with -1.
ON_BOTH_PATHS(Conversions);

}  // namespace
