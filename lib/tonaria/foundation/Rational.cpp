/*
 * Holds the exact fraction steps that are not inline, with the conversions from and to double.
 * Most results pass through make, which moves the sign to the numerator, divides by the gcd and
 * only then tests the 64-bit range. Multiplication of operands within 32 bits takes the cheaper
 * reduced instead. The static functions hand back an empty optional on failure, and orFail turns
 * that into a fatal error for the operators and the two-argument constructor.
 */
#include "tonaria/foundation/Rational.h"

#include <bit>
#include <cmath>
#include <limits>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

using detail::gcd64;
using detail::small;

namespace {

constexpr WideInt INT64_LOW = std::numeric_limits<std::int64_t>::min();
constexpr WideInt INT64_HIGH = std::numeric_limits<std::int64_t>::max();

bool fits(WideInt value) { return value >= INT64_LOW && value <= INT64_HIGH; }

WideUnsigned magnitude(WideInt value)
{
    // Negating as unsigned is defined even for the lowest 128-bit value, which has no signed
    // counterpart.
    return value < 0 ? WideUnsigned(0) - static_cast<WideUnsigned>(value) : static_cast<WideUnsigned>(value);
}

// Euclid's steps while an operand is wider than 64 bits, then binary gcd.
WideUnsigned gcd(WideUnsigned a, WideUnsigned b)
{
    if (a == 0) {
        return b;
    }
    if (b == 0) {
        return a;
    }
    while ((a >> 64) != 0 || (b >> 64) != 0) {
        WideUnsigned t = a % b;
        a = b;
        b = t;
        // The remainder can reach zero while the other operand is still wide, and another turn
        // would then divide by zero.
        if (b == 0) {
            return a;
        }
    }
    return gcd64(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
}

[[noreturn]] void overflow()
{
    fatal(Stream::Error, "Error: exact fraction does not fit in 64 bits");
}

// Reports every empty value as an overflow, so callers rule out a zero denominator or divisor
// first to give that its own message.
Rational orFail(const std::optional<Rational>& value)
{
    if (!value) {
        overflow();
    }
    return *value;
}

}  // namespace

Rational::Rational(std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 0) {
        fatal(Stream::Error, "Error: fraction with a zero denominator");
    }
    *this = orFail(make(numerator, denominator));
}

std::optional<Rational> Rational::make(WideInt numerator, WideInt denominator)
{
    if (denominator == 0) {
        return std::nullopt;
    }
    if (denominator < 0) {
        // The negations cannot overflow for operands that came from 64 bits
        // products; one at the very edge is left to the range check.
        numerator = -numerator;
        denominator = -denominator;
    }
    // The gcd of a zero numerator is the denominator itself, so 0/5 becomes 0/1 and zero has a
    // single form.
    const WideInt g = static_cast<WideInt>(gcd(magnitude(numerator), static_cast<WideUnsigned>(denominator)));
    if (g > 1) {
        numerator /= g;
        denominator /= g;
    }
    if (!fits(numerator) || !fits(denominator)) {
        return std::nullopt;
    }
    Rational r;
    r.num_ = static_cast<std::int64_t>(numerator);
    r.den_ = static_cast<std::int64_t>(denominator);
    return r;
}

std::optional<Rational> Rational::fromDouble(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Zero has no set bit: the count of trailing zeros below would be 64, too far for the shift.
    if (value == 0.0) {
        return Rational();
    }
    int exponent = 0;
    // value = mantissa x 2^exponent with an integer mantissa of 53 bits.
    const double fraction = std::frexp(value, &exponent);
    std::int64_t mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    // Dropping trailing zeros leaves an odd mantissa. For 34.5 the mantissa is 69 x 2^46 with
    // exponent -47, which becomes 69 with exponent -1, hence 69/2.
    const int zeros = std::countr_zero(static_cast<std::uint64_t>(mantissa < 0 ? -mantissa : mantissa));
    mantissa >>= zeros;
    exponent += zeros;
    if (exponent >= 0) {
        if (exponent > 62) {
            return std::nullopt;
        }
        // At most 53 bits shifted by at most 62 stay within 128, and make rejects what does not
        // fit in 64.
        return make(static_cast<WideInt>(mantissa) << exponent, 1);
    }
    // An odd mantissa cancels nothing against a power of two, so a denominator of 2^63 or more
    // could never be reduced into range.
    if (exponent < -62) {
        return std::nullopt;
    }
    return make(mantissa, static_cast<WideInt>(1) << -exponent);
}

// add() for operands beyond 32 bits, in 128-bit intermediates.
std::optional<Rational> Rational::addWide(const Rational& a, const Rational& b)
{
    // Over the least common denominator; what is left to cancel divides
    // the gcd of the denominators.
    const std::int64_t g = static_cast<std::int64_t>(gcd(static_cast<WideUnsigned>(a.den_), static_cast<WideUnsigned>(b.den_)));
    // Each product stays below 2^126 in magnitude, so the sum cannot overflow. For 1/6 + 1/10, g
    // is 2 and the sum is 5 + 3 = 8 over 3 x 10 = 30, which make reduces to 4/15.
    const WideInt numerator =
        static_cast<WideInt>(a.num_) * (b.den_ / g) + static_cast<WideInt>(b.num_) * (a.den_ / g);
    const WideInt denominator = static_cast<WideInt>(a.den_ / g) * b.den_;
    return make(numerator, denominator);
}

std::optional<Rational> Rational::subtract(const Rational& a, const Rational& b)
{
    // A numerator of -2^63 has no 64-bit negation, so it is subtracted in 128 bits; other values
    // reuse add and its quick paths.
    if (b.num_ == std::numeric_limits<std::int64_t>::min()) {
        return make(static_cast<WideInt>(a.num_) * b.den_ - static_cast<WideInt>(b.num_) * a.den_,
                    static_cast<WideInt>(a.den_) * b.den_);
    }
    Rational negated;
    negated.num_ = -b.num_;
    negated.den_ = b.den_;
    return add(a, negated);
}

std::optional<Rational> Rational::multiply(const Rational& a, const Rational& b)
{
    if (b.num_ == 1 && b.den_ == 1) {
        return a;
    }
    // Both products stay below 2^62 in magnitude, so 64-bit arithmetic is enough.
    if (small(a.num_) && small(a.den_) && small(b.num_) && small(b.den_)) {
        return reduced(a.num_ * b.num_, a.den_ * b.den_);
    }
    return make(static_cast<WideInt>(a.num_) * b.num_, static_cast<WideInt>(a.den_) * b.den_);
}

std::optional<Rational> Rational::divide(const Rational& a, const Rational& b)
{
    if (b.num_ == 0) {
        return std::nullopt;
    }
    // A negative divisor gives a negative denominator, which make turns round: 1/2 over -3/4 is
    // 4/-6, then -2/3.
    return make(static_cast<WideInt>(a.num_) * b.den_, static_cast<WideInt>(a.den_) * b.num_);
}

// Widening first lets -2^63 reach the range check in make instead of overflowing in the negation.
Rational Rational::operator-() const { return orFail(make(-static_cast<WideInt>(num_), den_)); }

Rational operator+(const Rational& a, const Rational& b) { return orFail(Rational::add(a, b)); }

Rational operator-(const Rational& a, const Rational& b) { return orFail(Rational::subtract(a, b)); }

Rational operator*(const Rational& a, const Rational& b) { return orFail(Rational::multiply(a, b)); }

Rational operator/(const Rational& a, const Rational& b)
{
    if (b.isZero()) {
        fatal(Stream::Error, "Error: fraction divided by zero");
    }
    return orFail(Rational::divide(a, b));
}

double Rational::toDouble() const
{
    if (num_ == 0) {
        return 0.0;
    }
    const bool negative = num_ < 0;
    const std::uint64_t top = negative ? 0 - static_cast<std::uint64_t>(num_) : static_cast<std::uint64_t>(num_);
    const std::uint64_t bottom = static_cast<std::uint64_t>(den_);
    constexpr std::uint64_t EXACT = std::uint64_t(1) << 53;
    double result;
    if (top < EXACT && bottom < EXACT) {
        // Both operands are exact doubles, and a division rounds once.
        result = static_cast<double>(top) / static_cast<double>(bottom);
    } else {
        // A quotient of 63 or 64 bits with a sticky bit for any remainder
        // rounds to the same double as the exact value.
        const int topBits = 64 - std::countl_zero(top);
        const int bottomBits = 64 - std::countl_zero(bottom);
        // Chosen so that the quotient has 63 or 64 bits: for 2^60 / 3 the lengths are 61 and 2,
        // the shift is 4, and 2^64 / 3 has 63 bits. It runs from 0 to 125, so the shifted
        // numerator fits in 128 bits.
        const int shift = 63 - topBits + bottomBits;
        const WideUnsigned scaled = static_cast<WideUnsigned>(top) << shift;
        std::uint64_t quotient = static_cast<std::uint64_t>(scaled / bottom);
        if (scaled % bottom != 0) {
            quotient |= 1;
        }
        // The conversion to double is the one rounding; scaling by a power of two is exact here,
        // as the result is far from the subnormal range.
        result = std::ldexp(static_cast<double>(quotient), -shift);
    }
    return negative ? -result : result;
}

Rational abs(const Rational& value) { return value.numerator() < 0 ? -value : value; }

}  // namespace tonaria
