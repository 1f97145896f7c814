#include "humdrum/Markings.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace tonaria {

namespace {

// Whether a decimal number that from_chars finds out of range is too large
// (rather than too small) for a double: the sign of its decimal exponent,
// which is all that matters that far out.
bool beyondLargest(std::string_view number)
{
    std::size_t p = 0;
    long long magnitude = -1;
    bool nonZeroSeen = false;
    for (; p < number.size() && isDigit(number[p]); p++) {
        nonZeroSeen = nonZeroSeen || number[p] != '0';
        magnitude += nonZeroSeen ? 1 : 0;
    }
    if (p < number.size() && number[p] == '.') {
        for (p++; p < number.size() && isDigit(number[p]); p++) {
            if (!nonZeroSeen && number[p] == '0') {
                magnitude--;
            }
            nonZeroSeen = nonZeroSeen || number[p] != '0';
        }
    }
    long long exponent = 0;
    bool negative = false;
    if (p < number.size() && (number[p] == 'e' || number[p] == 'E')) {
        p++;
        if (p < number.size() && (number[p] == '+' || number[p] == '-')) {
            negative = number[p] == '-';
            p++;
        }
        // Saturated: any exponent this large is out of range either way.
        for (; p < number.size() && isDigit(number[p]); p++) {
            exponent = exponent < 100000000 ? exponent * 10 + (number[p] - '0') : exponent;
        }
    }
    return magnitude + (negative ? -exponent : exponent) > 0;
}

}  // namespace

std::optional<double> readTempoMarking(std::string_view token)
{
    if (!isTempoMarking(token)) {
        return std::nullopt;
    }
    std::string_view number = token.substr(3);
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        std::string_view read = number.substr(0, static_cast<std::size_t>(end - number.data()));
        return beyondLargest(read) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

}  // namespace tonaria
