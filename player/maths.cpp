#include "player/maths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Our own exp2, log2 and sine, so that Linux and Windows compute the same bits: the system
// libraries do not promise identical results. Each works in double-double arithmetic (about
// 104 bits) built from plain IEEE additions and multiplications, and rounds once at the end,
// which gives the correctly rounded double in practice. Only std::nearbyint (an exact
// operation) is taken from the library.

namespace {

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b = s + e exactly.
DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// a + b = s + e exactly, for |a| >= |b|.
DoubleDouble quickTwoSum(double a, double b) {
    const double s = a + b;
    const double e = b - (s - a);
    return {s, e};
}

// Splits a into two 26-bit halves (Dekker); contraction is off, so no fused multiply-add.
void splitDouble(double a, double& hi, double& lo) {
    const double c = 134217729.0 * a;   // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

// a * b = p + e exactly (for |a|, |b| well below 2^996).
DoubleDouble twoProduct(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    splitDouble(a, ah, al);
    splitDouble(b, bh, bl);
    const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, e};
}

DoubleDouble ddAdd(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = quickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return quickTwoSum(s.hi, s.lo);
}

DoubleDouble ddNeg(DoubleDouble a) { return {-a.hi, -a.lo}; }

DoubleDouble ddMul(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quickTwoSum(p.hi, p.lo);
}

DoubleDouble ddDivByDouble(DoubleDouble a, double b) {
    const double q1 = a.hi / b;
    const DoubleDouble p = twoProduct(q1, b);
    DoubleDouble r = twoSum(a.hi, -p.hi);
    r.lo -= p.lo;
    r.lo += a.lo;
    const double q2 = (r.hi + r.lo) / b;
    return quickTwoSum(q1, q2);
}

DoubleDouble ddDiv(DoubleDouble a, DoubleDouble b) {
    const double q1 = a.hi / b.hi;
    DoubleDouble r = ddAdd(a, ddNeg(ddMul({q1, 0.0}, b)));
    const double q2 = r.hi / b.hi;
    r = ddAdd(r, ddNeg(ddMul({q2, 0.0}, b)));
    const double q3 = r.hi / b.hi;
    return ddAdd(quickTwoSum(q1, q2), {q3, 0.0});
}

// The one rounding to double: hi + lo of a normalised pair, rounded to nearest even.
double ddRound(DoubleDouble a) { return a.hi + a.lo; }

// ln 2, log2(e) and pi/2 to about 160 bits, as sums of doubles.
constexpr double MATHS_LN2_HI = 0x1.62e42fefa39efp-1;
constexpr double MATHS_LN2_MID = 0x1.abc9e3b39803fp-56;
constexpr double MATHS_LN2_LO = 0x1.7b57a079a1934p-111;
constexpr double MATHS_LOG2E_HI = 0x1.71547652b82fep+0;
constexpr double MATHS_LOG2E_LO = 0x1.777d0ffda0d24p-56;
constexpr double MATHS_PIO2_HI = 0x1.921fb54442d18p+0;
constexpr double MATHS_PIO2_MID = 0x1.1a62633145c07p-54;
constexpr double MATHS_PIO2_LO = -0x1.f1976b7ed8fbcp-110;
constexpr double MATHS_TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr double MATHS_PIO4 = 0x1.921fb54442d18p-1;

// Beyond this the three-word pi/2 no longer reduces accurately; the sequencer stays below 7.
constexpr double MATHS_SINE_LIMIT = 0x1p30;

// 2^n for a whole n, built from its bits; n is kept inside the normal exponent range.
double powerOfTwo(int32_t n) {
    // Copied rather than std::bit_cast, which the WebAssembly toolchain's library lacks.
    const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// x * 2^n, exact while the result is a normal number.
double scaleByPowerOfTwo(double x, int64_t n) {
    while (n > 1023) {
        x *= powerOfTwo(1023);
        n -= 1023;
        if (std::isinf(x)) return x;
    }
    while (n < -1022) {
        x *= powerOfTwo(-1022);
        n += 1022;
        if (x == 0.0) return x;
    }
    return x * powerOfTwo(static_cast<int32_t>(n));
}

// 2^r for |r| <= 0.5 as a double-double: e^(r ln 2) by its Taylor series (|r ln 2| < 0.35,
// 25 terms leave a tail below 2^-115).
DoubleDouble exp2Reduced(double r) {
    DoubleDouble x = twoProduct(r, MATHS_LN2_HI);
    x.lo += r * MATHS_LN2_MID;
    x.lo += r * MATHS_LN2_LO;
    x = quickTwoSum(x.hi, x.lo);
    DoubleDouble sum{1.0, 0.0};
    for (int k = 25; k >= 1; --k) {
        sum = ddAdd({1.0, 0.0}, ddDivByDouble(ddMul(sum, x), static_cast<double>(k)));
    }
    return sum;
}

// log2 of a positive finite double, correctly rounded in practice. Exact powers of two give
// their exponent exactly.
double log2Positive(double b) {
    int exponent = 0;
    double m = std::frexp(b, &exponent);   // exact: b = m * 2^exponent, m in [0.5, 1)
    if (m < 0.7071067811865476) {
        m *= 2.0;
        exponent -= 1;
    }
    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172; 23 odd terms reach below 2^-115.
    const DoubleDouble numerator{m - 1.0, 0.0};   // exact for m in [0.7, 1.42]
    const DoubleDouble denominator = twoSum(m, 1.0);
    const DoubleDouble s = ddDiv(numerator, denominator);
    const DoubleDouble s2 = ddMul(s, s);
    DoubleDouble series{0.0, 0.0};
    for (int k = 22; k >= 0; --k) {
        series = ddAdd(ddMul(series, s2), ddDivByDouble({1.0, 0.0}, 2.0 * k + 1.0));
    }
    DoubleDouble lnM = ddMul(s, series);
    lnM = {lnM.hi * 2.0, lnM.lo * 2.0};
    const DoubleDouble log2M = ddMul(lnM, {MATHS_LOG2E_HI, MATHS_LOG2E_LO});
    return ddRound(ddAdd({static_cast<double>(exponent), 0.0}, log2M));
}

// sin t for |t| <= pi/4 (plus a hair) as a double-double; 15 terms, tail below 2^-120.
DoubleDouble sineReduced(DoubleDouble t) {
    const DoubleDouble t2 = ddMul(t, t);
    DoubleDouble sum{1.0, 0.0};
    for (int k = 15; k >= 1; --k) {
        const DoubleDouble term = ddDivByDouble(ddMul(sum, t2), (2.0 * k) * (2.0 * k + 1.0));
        sum = ddAdd({1.0, 0.0}, ddNeg(term));
    }
    return ddMul(t, sum);
}

// cos t for |t| <= pi/4 (plus a hair) as a double-double.
DoubleDouble cosineReduced(DoubleDouble t) {
    const DoubleDouble t2 = ddMul(t, t);
    DoubleDouble sum{1.0, 0.0};
    for (int k = 16; k >= 1; --k) {
        const DoubleDouble term = ddDivByDouble(ddMul(sum, t2), (2.0 * k - 1.0) * (2.0 * k));
        sum = ddAdd({1.0, 0.0}, ddNeg(term));
    }
    return sum;
}

}  // namespace

double sineHelper(double radians) {
    if (std::isnan(radians) || std::isinf(radians)) return radians - radians;   // NaN
    if (radians == 0.0) return radians;                                         // keeps -0
    // Our choice: no accurate phase is kept for |x| >= 2^30 (never produced here); such
    // arguments give 0 rather than a value that would differ between machines.
    if (std::fabs(radians) >= MATHS_SINE_LIMIT) return 0.0;

    DoubleDouble t{radians, 0.0};
    int64_t quadrant = 0;
    if (std::fabs(radians) > MATHS_PIO4) {
        const double k = std::nearbyint(radians * MATHS_TWO_OVER_PI);
        // t = x - k pi/2 with every product exact: k < 2^30 and the words carry 160 bits.
        const DoubleDouble p1 = twoProduct(k, MATHS_PIO2_HI);
        const DoubleDouble p2 = twoProduct(k, MATHS_PIO2_MID);
        t = twoSum(radians, -p1.hi);
        t = ddAdd(t, {-p1.lo, 0.0});
        t = ddAdd(t, ddNeg(p2));
        t = ddAdd(t, {-(k * MATHS_PIO2_LO), 0.0});
        quadrant = static_cast<int64_t>(k) & 3;
    }
    switch (quadrant) {
    case 0: return ddRound(sineReduced(t));
    case 1: return ddRound(cosineReduced(t));
    case 2: return -ddRound(sineReduced(t));
    default: return -ddRound(cosineReduced(t));
    }
}

double powHelper(double base, double exponent) {
    if (std::isnan(base) || std::isnan(exponent) || base <= 0.0) return std::nan("");
    // log2(2) is exactly 1, so for base 2 the exponent itself is y.
    const double y = base == 2.0 ? exponent : exponent * (std::isinf(base) ? base : log2Positive(base));
    if (std::isnan(y)) return std::nan("");
    if (y >= 1025.0) return HUGE_VAL;
    if (y <= -1080.0) return 0.0;
    const double n = std::nearbyint(y);
    const double r = y - n;   // exact, |r| <= 0.5
    const double twoToR = ddRound(exp2Reduced(r));
    return scaleByPowerOfTwo(twoToR, static_cast<int64_t>(n));
}
