#ifndef TONARIA_FOUNDATION_RATIONAL_H
#define TONARIA_FOUNDATION_RATIONAL_H

#include <bit>
#include <compare>
#include <cstdint>
#include <optional>

namespace tonaria {

// The 128-bit integer of g++ and clang (an extension: ISO C++ has none).
__extension__ typedef __int128 WideInt;
__extension__ typedef unsigned __int128 WideUnsigned;

namespace detail {

// The 64-bit steps of the arithmetic below, inline: a walk over a score
// adds fractions for every note.

inline std::uint64_t gcd64(std::uint64_t x, std::uint64_t y)
{
    if (x == 0) {
        return y;
    }
    if (y == 0) {
        return x;
    }
    // Denominators of plain note values are powers of two, and then the
    // gcd is the lowest set bit of either.
    if ((x & (x - 1)) == 0 || (y & (y - 1)) == 0) {
        const std::uint64_t both = x | y;
        return both & (0 - both);
    }
    // A position's numerator is large beside its denominator: one division
    // leaves two small operands for the binary steps.
    if (x > y) {
        std::uint64_t t = x;
        x = y;
        y = t;
    }
    y %= x;
    if (y == 0) {
        return x;
    }
    const int shift = std::countr_zero(x | y);
    x >>= std::countr_zero(x);
    do {
        y >>= std::countr_zero(y);
        if (x > y) {
            std::uint64_t t = x;
            x = y;
            y = t;
        }
        y -= x;
    } while (y != 0);
    return x << shift;
}

// value / divisor for a positive divisor that divides value: a shift where
// the divisor is a power of two (1 included), as the gcds of note values
// nearly always are, and a division only otherwise. (The shift of a
// negative multiple is exact too.)
inline std::int64_t divideExactly(std::int64_t value, std::int64_t divisor)
{
    const std::uint64_t d = static_cast<std::uint64_t>(divisor);
    if ((d & (d - 1)) == 0) {
        return value >> std::countr_zero(d);
    }
    return value / divisor;
}

// Whether a value lies strictly within 32 bits, so that the products of
// two such fit in 64 bits with room for a sum: the walk over a score meets
// nearly nothing else, and 64-bit steps are several times faster than
// 128-bit ones.
inline bool small(std::int64_t value) { return value > -(std::int64_t(1) << 31) && value < (std::int64_t(1) << 31); }

}  // namespace detail

// An exact fraction of two 64-bit integers, always in lowest terms with a
// positive denominator, so that equal values have equal representations.
// The arithmetic works in 128-bit intermediates and reduces before it
// narrows: a result whose reduced numerator or denominator does not fit in
// 64 bits is an overflow. The checked functions report one by returning
// nothing; the operators fail through fatal().
class Rational {
public:
    constexpr Rational() = default;
    constexpr Rational(std::int64_t integer) : num_(integer) {}  // NOLINT: an integer is a fraction
    // Reduced; a zero denominator (or a reduced value outside 64 bits) is
    // fatal.
    Rational(std::int64_t numerator, std::int64_t denominator);

    std::int64_t numerator() const { return num_; }
    std::int64_t denominator() const { return den_; }

    // numerator / denominator reduced; nothing when the denominator is zero
    // or the reduced value does not fit.
    static std::optional<Rational> make(WideInt numerator, WideInt denominator);
    // The exact value of a finite double (72 is 72, 34.5 is 69/2, 72.3 is
    // 5087253721756467/2^46); nothing for one that needs more than 64 bits
    // (1e300, 2^-70) or is not finite.
    static std::optional<Rational> fromDouble(double value);

    static std::optional<Rational> add(const Rational& a, const Rational& b)
    {
        if (b.num_ == 0) {
            return a;
        }
        if (a.num_ == 0) {
            return b;
        }
        std::int64_t sum = 0;
        if (a.den_ == b.den_ && !__builtin_add_overflow(a.num_, b.num_, &sum)) {
            return reduced(sum, a.den_);
        }
        if (detail::small(a.num_) && detail::small(a.den_) && detail::small(b.num_) && detail::small(b.den_)) {
            // Over the least common denominator; what is left to cancel
            // divides the gcd of the denominators.
            const std::int64_t g = static_cast<std::int64_t>(
                detail::gcd64(static_cast<std::uint64_t>(a.den_), static_cast<std::uint64_t>(b.den_)));
            const std::int64_t aOver = detail::divideExactly(a.den_, g);
            const std::int64_t bOver = detail::divideExactly(b.den_, g);
            const std::int64_t numerator = a.num_ * bOver + b.num_ * aOver;
            const std::int64_t h =
                g == 1 ? 1
                       : static_cast<std::int64_t>(detail::gcd64(numerator < 0 ? 0 - static_cast<std::uint64_t>(numerator)
                                                                             : static_cast<std::uint64_t>(numerator),
                                                                 static_cast<std::uint64_t>(g)));
            Rational r;
            r.num_ = detail::divideExactly(numerator, h);
            r.den_ = aOver * detail::divideExactly(b.den_, h);
            return r;
        }
        return addWide(a, b);
    }
    static std::optional<Rational> subtract(const Rational& a, const Rational& b);
    static std::optional<Rational> multiply(const Rational& a, const Rational& b);
    // Nothing also for a zero divisor.
    static std::optional<Rational> divide(const Rational& a, const Rational& b);

    Rational operator-() const;
    friend Rational operator+(const Rational& a, const Rational& b);
    friend Rational operator-(const Rational& a, const Rational& b);
    friend Rational operator*(const Rational& a, const Rational& b);
    friend Rational operator/(const Rational& a, const Rational& b);
    Rational& operator+=(const Rational& b) { return *this = *this + b; }
    Rational& operator-=(const Rational& b) { return *this = *this - b; }

    // Exact comparisons (cross products in 128 bits never overflow).
    friend bool operator==(const Rational& a, const Rational& b) = default;
    friend std::strong_ordering operator<=>(const Rational& a, const Rational& b)
    {
        if (a.den_ == b.den_) {
            return a.num_ <=> b.num_;
        }
        return static_cast<WideInt>(a.num_) * b.den_ <=> static_cast<WideInt>(b.num_) * a.den_;
    }

    // The nearest double (ties to even): the value is rounded once.
    double toDouble() const;
    bool isZero() const { return num_ == 0; }

private:
    // numerator / denominator reduced, both of 64 bits and the denominator
    // positive.
    static Rational reduced(std::int64_t numerator, std::int64_t denominator)
    {
        Rational r;
        const std::uint64_t g = denominator == 1 ? 1
                                                 : detail::gcd64(numerator < 0 ? 0 - static_cast<std::uint64_t>(numerator)
                                                                               : static_cast<std::uint64_t>(numerator),
                                                                 static_cast<std::uint64_t>(denominator));
        r.num_ = detail::divideExactly(numerator, static_cast<std::int64_t>(g));
        r.den_ = detail::divideExactly(denominator, static_cast<std::int64_t>(g));
        return r;
    }
    static std::optional<Rational> addWide(const Rational& a, const Rational& b);

    std::int64_t num_ = 0;
    std::int64_t den_ = 1;
};

// An exact value, or none once a step has overflowed: like a NaN, none
// spreads through the arithmetic and every comparison with it is false, so
// a long computation can run on and say at its end whether it held.
class MaybeRational {
public:
    constexpr MaybeRational() : value_(Rational()) {}
    constexpr MaybeRational(std::int64_t integer) : value_(Rational(integer)) {}  // NOLINT
    constexpr MaybeRational(const Rational& value) : value_(value) {}              // NOLINT
    constexpr MaybeRational(const std::optional<Rational>& value) : value_(value) {}  // NOLINT
    static constexpr MaybeRational none() { return MaybeRational(std::optional<Rational>()); }

    bool valid() const { return value_.has_value(); }
    // Only for a valid value.
    const Rational& value() const { return *value_; }
    const std::optional<Rational>& optional() const { return value_; }

    friend MaybeRational operator+(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() ? Rational::add(*a.value_, *b.value_) : none();
    }
    friend MaybeRational operator-(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() ? Rational::subtract(*a.value_, *b.value_) : none();
    }
    friend MaybeRational operator*(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() ? Rational::multiply(*a.value_, *b.value_) : none();
    }
    friend MaybeRational operator/(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() ? Rational::divide(*a.value_, *b.value_) : none();
    }
    MaybeRational& operator+=(const MaybeRational& b) { return *this = *this + b; }
    MaybeRational& operator-=(const MaybeRational& b) { return *this = *this - b; }
    friend bool operator==(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() && *a.value_ == *b.value_;
    }
    friend bool operator<(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() && *a.value_ < *b.value_;
    }
    friend bool operator>(const MaybeRational& a, const MaybeRational& b) { return b < a; }
    friend bool operator<=(const MaybeRational& a, const MaybeRational& b)
    {
        return a.valid() && b.valid() && *a.value_ <= *b.value_;
    }
    friend bool operator>=(const MaybeRational& a, const MaybeRational& b) { return b <= a; }

private:
    std::optional<Rational> value_;
};

// The absolute value; fatal only for the one fraction whose magnitude does
// not fit (a numerator of -2^63).
Rational abs(const Rational& value);

}  // namespace tonaria

#endif
