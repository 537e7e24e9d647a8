// Trigonometry: the fixed values at octant edges and extremes, symmetry, and the accuracy against
// the true functions in the library's radians (sine and cosine within 3 units of 2^-30, the arc
// tangent within one unit of 2^-16), on both paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "tests/fixm386/both_paths.h"

namespace {

// Pins exact results for chosen angles and pairs, then compares random inputs with the standard
// library's long double functions. Angles are in units of 2^-16 with pi taken as exactly 205888,
// so a half turn is 0x00032440 and a right angle 102944; sines and cosines are in units of 2^-30.
// The random tests rescale by 205888 / pi to compare in the same units, and their fixed seeds make
// a failing input repeatable.
class Trigonometry : public BothPaths {};

TEST_P(Trigonometry, SineAndCosineOfTheListedAngles) {
  const struct {
    uint32_t x, sine, cosine;
  } cases[] = {{0, 0, 0x40000000},
               {0x00008000, 0x1EAEE33C, 0x382A52E7},
               {0x00010000, 0x35DAA2B1, 0x22945A21},
               {0xFFFF0000, 0xCA255D4F, 0x22945A21},
               {0x00020000, 0x3A31F7BC, 0xE55DEF4A},
               {0x0000C910, 0x2D413CCD, 0x2D413CCE},
               {0x00019220, 0x40000000, 0},
               {0x00032440, 0, 0xC0000000},
               {0x000A0000, 0xDD2F25E2, 0xCA4C6639},
               {0x7FFFFFFF, 0x38E955FD, 0x1D46A89C},
               {0x80000000, 0xC7168CBD, 0x1D466FB2},
               {51471, 0x2D410F8D, 0x2D416A0F},
               {51473, 0x2D416A0F, 0x2D410F8D}};
  for (const auto& c : cases) {
    EXPECT_EQ(uint32_t(FracSin(int32_t(c.x))), c.sine) << std::hex << c.x;
    EXPECT_EQ(uint32_t(FracCos(int32_t(c.x))), c.cosine) << std::hex << c.x;
  }
  // One unit of angle is about 16383.95 units of sine, cut to 0x3FFF. Its negative must be
  // -0x3FFF, and the cosine one unit either side of the right angle must show the same size with
  // opposite signs.
  EXPECT_EQ(uint32_t(FracSin(0x00000001)), 0x00003FFFu);
  EXPECT_EQ(uint32_t(FracSin(int32_t(0xFFFFFFFF))), 0xFFFFC001u);
  EXPECT_EQ(uint32_t(FracCos(0x00019221)), 0xFFFFC001u);
  EXPECT_EQ(uint32_t(FracCos(0x0001921F)), 0x00003FFFu);
}

// The angle is measured from the first argument's axis towards the second, so (0x10000, 0) is 0
// and (0, 0x10000) is a right angle. Swapping two positive arguments gives the exact complement:
// 42172 for (4, 3) and 60772 for (3, 4) add up to 102944.
TEST_P(Trigonometry, ArcTangentOfTheListedPairs) {
  const struct {
    int32_t y, x, angle;
  } cases[] = {{0x10000, 0, 0},
               {0, 0x10000, 102944},
               {-0x10000, 0, 205888},
               {0, -0x10000, -102944},
               {0x10000, 0x10000, 51472},
               {0x10000, -0x10000, -51472},
               {-0x10000, 0x10000, 154416},
               {-0x10000, -0x10000, -154416},
               {0x20000, 0x10000, 30385},
               {0x10000, 0x20000, 72559},
               {0x7FFFFFFF, 0x7FFFFFFF, 51472},
               {0x640000, 1, 0},
               {1, 0x640000, 102944},
               {3, 4, 60772},
               {4, 3, 42172},
               {-4, 3, 163716},
               {1000, 1, 65},
               {1, 1000, 102879},
               {0x10000, 0x6A0B, 25736},  // just above tan(pi/8): the half-angle step
               {0x10000, 0x6A09, 25735},
               {0, 0, 45990},
               {INT32_MIN, 0, 205888},
               {0, INT32_MIN, -102944}};
  for (const auto& c : cases) EXPECT_EQ(FixATan2(c.y, c.x), c.angle) << c.y << ", " << c.x;
}

TEST_P(Trigonometry, SineIsOddCosineIsEvenAndBothStayWithinThreeUnits) {
  const long double scale = 3.14159265358979323846264338327950288L / 205888.0L;  // to true radians
  std::mt19937 random(386);
  for (int i = 0; i < 20000; i++) {
    int32_t x = int32_t(random());
    if (i % 2) x >>= random() % 31;  // small angles too
    // INT32_MIN has no positive counterpart, so the -x below would overflow.
    if (x == INT32_MIN) continue;
    ASSERT_EQ(FracSin(-x), -FracSin(x)) << x;
    ASSERT_EQ(FracCos(-x), FracCos(x)) << x;
    long double angle = (long double)x * scale;
    ASSERT_LE(std::fabs(FracSin(x) - std::sin(angle) * 1073741824.0L), 3.0L) << x;
    ASSERT_LE(std::fabs(FracCos(x) - std::cos(angle) * 1073741824.0L), 3.0L) << x;
  }
}

// One unit for the final truncation to Fixed, plus the few Fract units the series may lose.
TEST_P(Trigonometry, ArcTangentStaysWithinOneUnitOfTheTrueAngle) {
  const long double scale = 205888.0L / 3.14159265358979323846264338327950288L;
  std::mt19937 random(286);
  for (int i = 0; i < 20000; i++) {
    // Separate shifts vary the two magnitudes independently, so steep and shallow ratios both
    // occur.
    int32_t y = int32_t(random()) >> (random() % 24), x = int32_t(random()) >> (random() % 24);
    // The pair (0, 0) has no true angle to compare with; the table above pins its result as 45990.
    if (x == 0 && y == 0) continue;
    // std::atan2 takes the opposite side first, so the arguments are swapped relative to FixATan2.
    long double expected = std::atan2((long double)x, (long double)y) * scale;
    ASSERT_LE(std::fabs(FixATan2(y, x) - expected), 1.0001L) << y << ", " << x;
  }
}

ON_BOTH_PATHS(Trigonometry);

}  // namespace
