/*
 * Pins down exact 64-bit fraction arithmetic: normal form, overflow, comparison and conversion to
 * and from double. A result that does not fit is checked through three interfaces: the static
 * functions return an empty optional, the operators end in a fatal error, and MaybeRational
 * becomes a none that spreads. Many operands sit at the ends of the 64-bit range, where a narrow
 * intermediate would overflow although the reduced result fits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "FatalTesting.h"
#include "tonaria/foundation/Rational.h"

namespace tonaria {
namespace {

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

// The assertion on the optional ends only this helper, not the calling test, so later cases still
// run. It also keeps the two reads after it from touching an empty optional.
void expectFraction(const std::optional<Rational>& value, std::int64_t numerator, std::int64_t denominator)
{
    ASSERT_TRUE(value.has_value()) << numerator << "/" << denominator;
    EXPECT_EQ(value->numerator(), numerator);
    EXPECT_EQ(value->denominator(), denominator);
}

TEST(RationalTest, AlwaysInLowestTermsWithAPositiveDenominator)
{
    struct Case {
        std::int64_t numerator, denominator, reducedNumerator, reducedDenominator;
    };
    // The sign moves to the numerator, so 6/-4 becomes -3/2, and zero has the single form 0/1. MIN
    // over 2 is delicate to reduce, since the magnitude of MIN, 2^63, is not itself an int64_t.
    const Case cases[] = {
        {6, -4, -3, 2}, {-6, -4, 3, 2}, {0, -7, 0, 1}, {12, 36, 1, 3}, {MAX, MAX, 1, 1},
        {MIN, 2, MIN / 2, 1}, {7, 1, 7, 1},
    };
    for (const Case& c : cases) {
        expectFraction(Rational::make(c.numerator, c.denominator), c.reducedNumerator, c.reducedDenominator);
    }
    // Equal values are equal representations.
    EXPECT_EQ(Rational(2, 6), Rational(-1, -3));
    // -2^63 / -1 is 2^63, one past the range.
    EXPECT_FALSE(Rational::make(MIN, -1));
    // A zero denominator gives an empty optional here, while the two-argument constructor makes it
    // fatal.
    EXPECT_FALSE(Rational::make(1, 0));
}

TEST(RationalTest, ArithmeticWorksInWideIntermediatesAndFailsOnlyWhenTheResultDoesNotFit)
{
    struct Case {
        const char* what;
        std::optional<Rational> result;
        std::int64_t numerator, denominator;
    };
    // In the last case -1 - MIN/3 is (2^63 - 3)/3, that is (MAX - 2)/3: it fits, though negating
    // MIN on its own would not.
    const Case exact[] = {
        {"thirds and sixths", Rational::add(Rational(1, 3), Rational(1, 6)), 1, 2},
        {"a triplet less a quintuplet", Rational::subtract(Rational(1, 3), Rational(1, 5)), 2, 15},
        {"equal denominators cancel", Rational::add(Rational(1, 6), Rational(1, 6)), 1, 3},
        {"a product whose factors cancel", Rational::multiply(Rational(4, 9), Rational(27, 8)), 3, 2},
        {"a quotient", Rational::divide(Rational(60), Rational(69, 2)), 40, 23},
        // The cross products need more than 64 bits; the reduced results do not.
        {"a product of a maximal numerator", Rational::multiply(Rational(MAX, 2), Rational(2, 3)), MAX, 3},
        {"a sum of maximal denominators", Rational::add(Rational(1, MAX), Rational(-1, MAX)), 0, 1},
        {"a sum over 2^62", Rational::add(Rational(MAX / 2, std::int64_t(1) << 62),
                                         Rational(MAX / 2, std::int64_t(1) << 62)),
         MAX / 2, std::int64_t(1) << 61},
        {"a difference with the least numerator", Rational::subtract(Rational(-1), Rational(MIN, 3)),
         MAX - 2, 3},
    };
    for (const Case& c : exact) {
        SCOPED_TRACE(c.what);
        expectFraction(c.result, c.numerator, c.denominator);
    }
    // Reduction cannot rescue the first four. The two prime denominators, for example, multiply to
    // about 10^19, above MAX at about 9.2 * 10^18. A zero divisor is reported in the same way as
    // an overflow.
    const std::optional<Rational> overflows[] = {
        Rational::add(Rational(MAX), Rational(1)),
        Rational::subtract(Rational(MIN), Rational(1)),
        // Denominators of coprime primes near 10^9 and 10^10.
        Rational::add(Rational(1, 1000000007), Rational(1, 10000000019)),
        Rational::multiply(Rational(MAX, 2), Rational(3)),
        Rational::divide(Rational(1), Rational(0)),
    };
    for (const std::optional<Rational>& result : overflows) {
        EXPECT_FALSE(result.has_value());
    }
}

TEST(RationalTest, ComparesExactly)
{
    EXPECT_LT(Rational(1, 3), Rational(3334, 10000));
    // As doubles both sides would round to 1.0 and compare equal.
    EXPECT_GT(Rational(MAX, MAX - 1), Rational(1));
    // The cross products are MAX^2 - 2*MAX and MAX^2 - 2*MAX + 1, one apart, so no bit of them may
    // be lost.
    EXPECT_LT(Rational(MAX - 2, MAX - 1), Rational(MAX - 1, MAX));
    EXPECT_LT(Rational(-1, 2), Rational(0));
    EXPECT_LT(Rational(MIN), Rational(MIN + 1));
}

TEST(RationalTest, ReadsTheExactValueOfADouble)
{
    expectFraction(Rational::fromDouble(72.0), 72, 1);
    expectFraction(Rational::fromDouble(34.5), 69, 2);
    expectFraction(Rational::fromDouble(-0.375), -3, 8);
    // Doubles between 64 and 128 lie 2^-46 apart, so the result is the multiple of 2^-46 nearest
    // to 72.3, not 723/10.
    expectFraction(Rational::fromDouble(72.3), 5087660204045107, std::int64_t(1) << 46);
    expectFraction(Rational::fromDouble(0.0), 0, 1);
    // Finite values can fail too: 1e300 is too large for the numerator, and 2^-70 would need a
    // denominator of 2^70.
    EXPECT_FALSE(Rational::fromDouble(1e300));
    EXPECT_FALSE(Rational::fromDouble(std::ldexp(1.0, -70)));
    EXPECT_FALSE(Rational::fromDouble(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Rational::fromDouble(std::nan("")));
}

TEST(RationalTest, RoundsOnceToTheNearestDouble)
{
    // Small integers are exact as doubles, so the division on the right also rounds only once and
    // can serve as the reference.
    EXPECT_EQ(Rational(1, 3).toDouble(), 1.0 / 3.0);
    EXPECT_EQ(Rational(-235, 69).toDouble(), -235.0 / 69.0);
    EXPECT_EQ(Rational(2500, 3).toDouble(), 833.3333333333334);
    // Operands beyond 53 bits: dividing their doubles rounds three times
    // and misses by one unit (0.8611121019002627).
    EXPECT_EQ(Rational(6402900570728149493, 7435617913856420575).toDouble(), 0.8611121019002628);
    EXPECT_EQ(Rational(MAX, 3).toDouble(), 3.0744573456182584e+18);
    EXPECT_EQ(Rational(1, MAX).toDouble(), std::ldexp(1.0, -63));
    EXPECT_EQ(Rational(MIN).toDouble(), -std::ldexp(1.0, 63));
}

TEST(RationalTest, OperatorsFailWhenAResultDoesNotFit)
{
    EXPECT_FATAL(Rational(MAX) + Rational(1), Stream::Error, "Error: exact fraction does not fit in 64 bits");
    EXPECT_FATAL(Rational(1, 1000000007) * Rational(1, 10000000019), Stream::Error,
                 "Error: exact fraction does not fit in 64 bits");
    // The negation would be 2^63, one more than MAX.
    EXPECT_FATAL(-Rational(MIN), Stream::Error, "Error: exact fraction does not fit in 64 bits");
    EXPECT_FATAL(Rational(1, 0), Stream::Error, "Error: fraction with a zero denominator");
    EXPECT_FATAL(Rational(1) / Rational(0), Stream::Error, "Error: fraction divided by zero");
}

TEST(RationalTest, NoneSpreadsThroughTheArithmeticAndComparesFalse)
{
    const MaybeRational none = MaybeRational::none();
    const MaybeRational third = Rational(1, 3);
    EXPECT_TRUE((third + third).valid());
    EXPECT_EQ((third + third).value(), Rational(2, 3));
    EXPECT_FALSE((none + third).valid());
    EXPECT_FALSE((third * none).valid());
    // Overflow, and the zero divisor below, yield none here where the plain Rational operators are
    // fatal.
    EXPECT_FALSE((MaybeRational(MAX) + MaybeRational(1)).valid());
    EXPECT_FALSE((third / MaybeRational(0)).valid());
    EXPECT_FALSE(none < third);
    EXPECT_FALSE(none > third);
    // None is not even equal to itself, much like a NaN, so only valid() can tell that a value is
    // missing.
    EXPECT_FALSE(none == none);
    EXPECT_FALSE(third <= none);
}

}  // namespace
}  // namespace tonaria
