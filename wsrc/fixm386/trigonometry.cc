/* Sine, cosine and arc tangent in the library's radians, from FracMul, FracDiv and FracSqrt. */
#include "wsrc/fixm386/fixm386.h"

static const Fixed FixPi = 0x00032440; /* 205888, so that a half turn is 4 whole octants */
static const Fixed FixPi2 = 0x00019220;
static const uint16_t FixPi4 = 0xC910;
static const Fract TanP8 = 0x1A82799A;
static const Fract FPi_Pi = 0x40000BE5; /* FixPi / the true pi */

/* Series in a = half the reduced angle, highest power first; the leading terms are just under
   2, so every coefficient stays a Fract. */
static const Fract SinTerms[5] = {0x00171DBD, int32_t(0xFE5FE81C), 0x11110135, int32_t(0xAAAADA3E),
                                  0x7FFFE836};
static const Fract CosTerms[6] = {int32_t(0xFFFB6075), 0x006805E6,          int32_t(0xFA4FAB52),
                                  0x2AAA8AF3,          int32_t(0x80002F94), 0x40000000};
static const Fract Coeff[5] = {0x071C71C7, int32_t(0xF6DB6DB7), 0x0CCCCCCD, int32_t(0xEAAAAAAB),
                               0x40000000};

static Fract Series(const Fract* terms, int count, Fract asquare) {
  uint32_t p = uint32_t(terms[0]);
  for (int i = 1; i < count; i++) p = uint32_t(FracMul(int32_t(p), asquare)) + uint32_t(terms[i]);
  return int32_t(p);
}

static uint32_t Magnitude(int32_t x) {
  return x < 0 ? 0u - uint32_t(x) : uint32_t(x);
}

static Fract SinCos(Fixed x, int offset) {
  const uint32_t u = Magnitude(x);
  uint32_t r = u % FixPi4;
  const int octant = int((u / FixPi4 + uint32_t(offset)) & 7);
  if (octant & 1) r = FixPi4 - r; /* odd octants run backwards */
  const Fract alpha = int32_t(r << 13);
  const Fract asquare = FracMul(alpha, alpha);
  uint32_t value = (0x66 >> (7 - octant)) & 1
                       ? uint32_t(Series(CosTerms, 6, asquare))
                       : uint32_t(FracMul(Series(SinTerms, 5, asquare), alpha));
  if ((0x0F >> (7 - octant)) & 1) value = 0u - value;
  return int32_t(value);
}

FXM_EXPORT int32_t FRACSIN(int32_t x) {
  return SinCos(x, x < 0 ? 4 : 0);
}

FXM_EXPORT int32_t FRACCOS(int32_t x) {
  return SinCos(x, 2);
}

FXM_EXPORT int32_t FIXATAN2(int32_t y, int32_t x) {
  uint16_t hextant = x < 0 ? 0xFF00 : 0x00FF;
  hextant &= y < 0 ? 0xF00F : 0x0FF0;
  const uint32_t mx = Magnitude(x), my = Magnitude(y);
  Fract alpha;
  if (mx > my) {
    alpha = FracDiv(int32_t(my), int32_t(mx));
    hextant &= 0x3C3C;
  } else {
    alpha = FracDiv(int32_t(mx), int32_t(my));
    hextant &= 0xC3C3;
  }
  if (uint32_t(alpha) > uint32_t(TanP8)) { /* halve the angle: (sqrt(1 + t^2) - 1) / t */
    uint32_t root = uint32_t(FracSqrt(int32_t(uint32_t(FracMul(alpha, alpha)) + 0x40000000)));
    alpha = FracDiv(int32_t(root - 0x40000000), alpha);
    hextant &= 0x6666;
  } else {
    hextant &= 0x9999;
  }
  const Fract asquare = FracMul(alpha, alpha);
  uint32_t angle = uint32_t(FracMul(FracMul(Series(Coeff, 5, asquare), alpha), FPi_Pi));
  if (!(hextant & 0x9999)) angle <<= 1;
  angle = (angle << 2) >> 16; /* Fract to Fixed, within one octant */
  if (!(hextant & 0xC3C3)) angle = uint32_t(FixPi2) - angle;
  if (!(hextant & 0x0FF0)) angle = uint32_t(FixPi) - angle;
  if (!(hextant & 0x00FF)) angle = 0u - angle;
  return int32_t(angle);
}
