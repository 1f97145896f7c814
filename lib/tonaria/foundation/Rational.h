#ifndef TONARIA_FOUNDATION_RATIONAL_H
#define TONARIA_FOUNDATION_RATIONAL_H

#include <compare>
#include <cstdint>
#include <optional>

namespace tonaria {

// The 128-bit integer of g++ and clang (an extension: ISO C++ has none).
__extension__ typedef __int128 WideInt;
__extension__ typedef unsigned __int128 WideUnsigned;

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

    static std::optional<Rational> add(const Rational& a, const Rational& b);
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
    static Rational reduced(std::int64_t numerator, std::int64_t denominator);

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
