/* Fixed-point library: its number formats and the routines it publishes. */
#ifndef WSRC_FIXM386_FIXM386_H
#define WSRC_FIXM386_FIXM386_H

#include <cstdint>

#define FXM_EXPORT extern "C" __attribute__((visibility("default")))

typedef int32_t Fixed; /* 16.16 */
typedef int32_t Fract; /* 2.30 */

struct WideInt { /* 64-bit two's complement, high half first */
  int32_t hi;
  uint32_t lo;
};

/* Roots and hypotenuse. */
FXM_EXPORT uint32_t LONGSQRT(uint32_t x);
FXM_EXPORT int32_t FIXSQRT(int32_t x);
FXM_EXPORT int32_t FRACSQRT(int32_t x);
FXM_EXPORT uint32_t LONGHYPOT(int32_t a, int32_t b);
FXM_EXPORT int32_t SHORTHYPOT(int16_t a, int16_t b);

/* Conversions. */
FXM_EXPORT int32_t FIX2FRAC(int32_t x);
FXM_EXPORT int32_t FRAC2FIX(int32_t x);
FXM_EXPORT int32_t FIX2LONG(int32_t x);
FXM_EXPORT int32_t LONG2FIX(int32_t x);
FXM_EXPORT int16_t FIXROUND(int32_t x);
FXM_EXPORT double LONG2X(int32_t x);
FXM_EXPORT double FIX2X(int32_t x);
FXM_EXPORT double FRAC2X(int32_t x);
FXM_EXPORT int32_t X2LONG(double x);
FXM_EXPORT int32_t X2FIX(double x);
FXM_EXPORT int32_t X2FRAC(double x);
FXM_EXPORT WideInt* NUM2COMP(double x, WideInt* result);

/* Products and quotients. */
FXM_EXPORT int32_t SHORTMUL(int16_t a, int16_t b);
FXM_EXPORT void LONGMUL(int32_t a, int32_t b, WideInt* result);
FXM_EXPORT int32_t FIXMUL(int32_t a, int32_t b);
FXM_EXPORT int32_t FRACMUL(int32_t a, int32_t b);
FXM_EXPORT int32_t FIXRATIO(int16_t numer, int16_t denom);
FXM_EXPORT int32_t FIXDIV(int32_t x, int32_t y);
FXM_EXPORT int32_t FRACDIV(int32_t x, int32_t y);

/* Trigonometry, in radians where pi is FixPi. */
FXM_EXPORT int32_t FRACSIN(int32_t x);
FXM_EXPORT int32_t FRACCOS(int32_t x);
FXM_EXPORT int32_t FIXATAN2(int32_t y, int32_t x);

/* The 64-bit integer root under all the roots: the truncated square root of any argument. */
uint32_t QuadRoot(uint64_t arg);

/* Mixed-case names over the exported routines, for callers inside the module and its tests.
   FIXHYPOT and FRACHYPOT are not exported: a hypotenuse keeps the scale of its sides, so both
   are LONGHYPOT. */
inline uint32_t LongSqrt(uint32_t x) {
  return LONGSQRT(x);
}
inline Fixed FixSqrt(Fixed x) {
  return FIXSQRT(x);
}
inline Fract FracSqrt(Fract x) {
  return FRACSQRT(x);
}
inline uint32_t LongHypot(int32_t a, int32_t b) {
  return LONGHYPOT(a, b);
}
inline uint32_t FIXHYPOT(Fixed a, Fixed b) {
  return LONGHYPOT(a, b);
} /* the root scales */
inline uint32_t FRACHYPOT(Fract a, Fract b) {
  return LONGHYPOT(a, b);
}
inline int32_t ShortHypot(int16_t a, int16_t b) {
  return SHORTHYPOT(a, b);
}
inline Fract Fix2Frac(Fixed x) {
  return FIX2FRAC(x);
}
inline Fixed Frac2Fix(Fract x) {
  return FRAC2FIX(x);
}
inline int32_t Fix2Long(Fixed x) {
  return FIX2LONG(x);
}
inline Fixed Long2Fix(int32_t x) {
  return LONG2FIX(x);
}
inline int16_t FixRound(Fixed x) {
  return FIXROUND(x);
}
inline double Long2X(int32_t x) {
  return LONG2X(x);
}
inline double Fix2X(Fixed x) {
  return FIX2X(x);
}
inline double Frac2X(Fract x) {
  return FRAC2X(x);
}
inline int32_t X2Long(double x) {
  return X2LONG(x);
}
inline Fixed X2Fix(double x) {
  return X2FIX(x);
}
inline Fract X2Frac(double x) {
  return X2FRAC(x);
}
inline WideInt* Num2Comp(double x, WideInt* result) {
  return NUM2COMP(x, result);
}
inline int32_t ShortMul(int16_t a, int16_t b) {
  return SHORTMUL(a, b);
}
inline void LongMul(int32_t a, int32_t b, WideInt* result) {
  LONGMUL(a, b, result);
}
inline Fixed FixMul(Fixed a, Fixed b) {
  return FIXMUL(a, b);
}
inline Fract FracMul(Fract a, Fract b) {
  return FRACMUL(a, b);
}
inline Fixed FixRatio(int16_t numer, int16_t denom) {
  return FIXRATIO(numer, denom);
}
inline Fixed FixDiv(int32_t x, int32_t y) {
  return FIXDIV(x, y);
}
inline Fract FracDiv(int32_t x, int32_t y) {
  return FRACDIV(x, y);
}
inline Fract FracSin(Fixed x) {
  return FRACSIN(x);
}
inline Fract FracCos(Fixed x) {
  return FRACCOS(x);
}
inline Fixed FixATan2(int32_t y, int32_t x) {
  return FIXATAN2(y, x);
}

/* Test seam: force the cached processor model (1 32-bit, -1 16-bit, 0 untested) and read it. */
void FXM_ForceModel(int16_t model);
int16_t FXM_Model();

#endif
