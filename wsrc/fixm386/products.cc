/* Products and quotients: exact integer products, scaled Fixed and Fract products and quotients. */
#include "wsrc/fixm386/fixm386.h"
#include "wsrc/fixm386/model.h"
#include "wsrc/fixm386/words.h"

static uint32_t Magnitude(int32_t x) {
  return x < 0 ? 0u - uint32_t(x) : uint32_t(x);
}

FXM_EXPORT int32_t SHORTMUL(int16_t a, int16_t b) {
  return int32_t(a) * b;
}

FXM_EXPORT void LONGMUL(int32_t a, int32_t b, WideInt* result) {
  if (FXM_Wide()) {
    int64_t p = int64_t(a) * b;
    result->hi = int32_t(p >> 32);
    result->lo = uint32_t(p);
    return;
  }
  const bool negative = (a < 0) != (b < 0);
  const uint32_t ma = Magnitude(a), mb = Magnitude(b);
  uint16_t p[4] = {0, 0, 0, 0};
  AddProduct(p, 4, 0, Mul16(LoWord(ma), LoWord(mb)));
  AddProduct(p, 4, 1, Mul16(LoWord(ma), HiWord(mb)));
  AddProduct(p, 4, 1, Mul16(HiWord(ma), LoWord(mb)));
  AddProduct(p, 4, 2, Mul16(HiWord(ma), HiWord(mb)));
  if (negative) NegateWords(p, 4);
  result->hi = int32_t(MakeLong(p[3], p[2]));
  result->lo = MakeLong(p[1], p[0]);
}

/* a * b / 2^q toward zero; the magnitude wraps modulo 2^31 under the product's sign. */
static int32_t ScaledMul32(int32_t a, int32_t b, int q) {
  int64_t p = int64_t(a) * b;
  if (p < 0) p += (int64_t(1) << q) - 1; /* so the shift truncates toward zero */
  uint32_t r = uint32_t(p >> q) & 0x7FFFFFFF;
  return int32_t(p < 0 ? r | 0x80000000 : r);
}

/* The sign goes back onto the low 32 bits m[] of the truncated magnitude. */
static int32_t SignedResult16(uint16_t* m, bool negative) {
  if (m[0] == 0 && m[1] == 0) return 0; /* also where m is a multiple of 2^32 */
  m[1] &= 0x7FFF;
  if (negative) {
    NegateWords(m, 2);
    m[1] |= 0x8000;
  }
  return int32_t(MakeLong(m[1], m[0]));
}

FXM_EXPORT int32_t FIXMUL(int32_t a, int32_t b) {
  if (FXM_Wide()) return ScaledMul32(a, b, 16);
  const bool negative = (a < 0) != (b < 0);
  const uint32_t ma = Magnitude(a), mb = Magnitude(b);
  const uint16_t al = LoWord(ma), ah = HiWord(ma), bl = LoWord(mb), bh = HiWord(mb);
  uint16_t m[2] = {HiWord(Mul16(al, bl)), 0}; /* bits 16 to 47 of the product only */
  AddProduct(m, 2, 0, Mul16(al, bh));
  AddProduct(m, 2, 0, Mul16(ah, bl));
  AddProduct(m, 2, 1, LoWord(Mul16(ah, bh)));
  return SignedResult16(m, negative);
}

FXM_EXPORT int32_t FRACMUL(int32_t a, int32_t b) {
  if (FXM_Wide()) return ScaledMul32(a, b, 30);
  const bool negative = (a < 0) != (b < 0);
  const uint32_t ma = Magnitude(a), mb = Magnitude(b);
  const uint16_t al = LoWord(ma), ah = HiWord(ma), bl = LoWord(mb), bh = HiWord(mb);
  uint16_t m[3] = {HiWord(Mul16(al, bl)), 0, 0}; /* bits 16 to 63 of the product */
  AddProduct(m, 3, 0, Mul16(al, bh));
  AddProduct(m, 3, 0, Mul16(ah, bl));
  AddProduct(m, 3, 1, Mul16(ah, bh));
  ShiftRightBy(m, 3, 14); /* bits 30 to 61 */
  return SignedResult16(m, negative);
}

FXM_EXPORT int32_t FIXRATIO(int16_t numer, int16_t denom) {
  if (denom == 0) return numer >= 0 ? INT32_MAX : INT32_MIN;
  if (numer == -32768 && denom == -1) return INT32_MAX; /* 32768.0 saturates, as in FixDiv */
  if (FXM_Wide()) return int32_t(int64_t(numer) * 65536 / denom);
  const uint16_t n = uint16_t(numer < 0 ? -numer : numer), d = uint16_t(denom < 0 ? -denom : denom);
  uint16_t integer = 0, rem = n;
  if (n >= d) {
    integer = uint16_t(n / d);
    rem = uint16_t(n % d);
  }
  uint16_t q[2] = {uint16_t(MakeLong(rem, 0) / d), integer}; /* rem < d: fits in a word */
  if ((numer < 0) != (denom < 0)) NegateWords(q, 2);
  return int32_t(MakeLong(q[1], q[0]));
}

/* Long division of u[0..4) by v[0..2) in 16-bit digits, both little-endian. False when the
   quotient needs more than 32 bits; otherwise q[0..2) is the truncated quotient. */
static bool QuadDiv(const uint16_t* dividend, const uint16_t* v, uint16_t* q) {
  if (dividend[3] != v[1] ? dividend[3] > v[1] : dividend[2] >= v[0]) return false;
  if (v[1] == 0) { /* one-digit divisor: the remainder stays below it */
    uint16_t rem = dividend[2];
    for (int j = 1; j >= 0; j--) {
      uint32_t part = MakeLong(rem, dividend[j]);
      q[j] = uint16_t(part / v[0]);
      rem = uint16_t(part % v[0]);
    }
    return true;
  }
  /* Two-digit divisor: normalise so its top bit is set, estimate each digit from the top two
     digits of the remainder and correct it against the third; as that test sees every digit of
     the divisor, the corrected digit is exact and the subtraction never borrows out. */
  int s = 0;
  while (!((v[1] << s) & 0x8000)) s++;
  uint16_t vn[2] = {v[0], v[1]};
  uint16_t u[4] = {dividend[0], dividend[1], dividend[2], dividend[3]};
  ShiftLeftBy(vn, 2, s);
  ShiftLeftBy(u, 4, s); /* no bit is lost: the top half of u is below v */
  for (int j = 1; j >= 0; j--) {
    uint32_t qhat, rhat;
    if (u[j + 2] >= vn[1]) { /* the 80286 DIV would overflow: start from the largest digit */
      qhat = 0xFFFF;
      rhat = uint32_t(u[j + 1]) + vn[1];
    } else {
      uint32_t top = MakeLong(u[j + 2], u[j + 1]);
      qhat = top / vn[1];
      rhat = top % vn[1];
    }
    while (rhat <= 0xFFFF && Mul16(uint16_t(qhat), vn[0]) > MakeLong(uint16_t(rhat), u[j])) {
      qhat--;
      rhat += vn[1];
    }
    uint16_t prod[3] = {0, 0, 0};
    AddProduct(prod, 3, 0, Mul16(uint16_t(qhat), vn[0]));
    AddProduct(prod, 3, 1, Mul16(uint16_t(qhat), vn[1]));
    uint16_t borrow = 0;
    for (int i = 0; i < 3; i++) {
      uint32_t diff = uint32_t(u[j + i]) - prod[i] - borrow;
      u[j + i] = uint16_t(diff);
      borrow = (diff >> 16) ? 1 : 0;
    }
    q[j] = uint16_t(qhat);
  }
  return true;
}

/* x / y scaled by 2^q, toward zero, saturated by the quotient's sign. */
static int32_t ScaledDiv(int32_t x, int32_t y, int q) {
  if (y == 0) return x >= 0 ? INT32_MAX : INT32_MIN;
  const bool negative = (x < 0) != (y < 0);
  const uint32_t mx = Magnitude(x), my = Magnitude(y);
  uint32_t quotient = 0;
  bool fits;
  if (FXM_Wide()) {
    uint64_t dividend = uint64_t(mx) << q;
    fits = uint32_t(dividend >> 32) < my;
    if (fits) quotient = uint32_t(dividend / my);
  } else {
    uint16_t dividend[4] = {LoWord(mx), HiWord(mx), 0, 0};
    ShiftLeftBy(dividend, 4, q); /* the low word stays zero: 48 significant bits */
    const uint16_t divisor[2] = {LoWord(my), HiWord(my)};
    uint16_t qw[2];
    fits = QuadDiv(dividend, divisor, qw);
    if (fits) quotient = MakeLong(qw[1], qw[0]);
  }
  if (!fits || quotient >= 0x80000000) return negative ? INT32_MIN : INT32_MAX;
  return int32_t(negative ? 0u - quotient : quotient);
}

FXM_EXPORT int32_t FIXDIV(int32_t x, int32_t y) {
  return ScaledDiv(x, y, 16);
}

FXM_EXPORT int32_t FRACDIV(int32_t x, int32_t y) {
  return ScaledDiv(x, y, 30);
}
