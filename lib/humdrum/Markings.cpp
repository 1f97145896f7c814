/*
 * Reads single interpretation and barline tokens into names, numbers and flags, keeping no state
 * between calls. Each reader first tests the token's form and reports a mismatch by an empty view,
 * an empty optional, false or unset flags. Names and section lists are views into the token passed
 * in, so they are valid only as long as its text is.
 */
#include "tonaria/humdrum/Markings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace tonaria {

namespace {

constexpr std::string_view kSectionPrefix = "*>";

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string_view sectionLabelName(std::string_view token)
{
    // The '[' test keeps expansion lists out, so a token is never both a label and a list. Blanks
    // in front of the name are kept here, whereas readExpansionList() trims both sides.
    if (token.substr(0, kSectionPrefix.size()) != kSectionPrefix ||
        token.find('[') != std::string_view::npos) {
        return {};
    }
    std::string_view name = token.substr(kSectionPrefix.size());
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return name;
}

std::optional<ExpansionListMarking> readExpansionList(std::string_view token)
{
    if (token.substr(0, kSectionPrefix.size()) != kSectionPrefix) {
        return std::nullopt;
    }
    size_t open = token.find('[');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    ExpansionListMarking list;
    list.name = trimmed(token.substr(kSectionPrefix.size(), open - kSectionPrefix.size()));
    std::string_view items = token.substr(open + 1);
    // The last ']' closes the list and anything after it is ignored; without one, the list runs to
    // the end of the token.
    size_t close = items.rfind(']');
    if (close != std::string_view::npos) {
        items = items.substr(0, close);
    }
    // "*>[]" is a list of nothing, not a list of one unnamed section.
    if (trimmed(items).empty()) {
        return list;
    }
    while (true) {
        size_t comma = items.find(',');
        // Without a comma, substr() takes all that is left, so the last section is stored before
        // the loop ends. Sections may be empty: "*>[A,,B]" gives "A", "" and "B".
        list.sections.push_back(trimmed(items.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        items.remove_prefix(comma + 1);
    }
    return list;
}

RepeatSign repeatSignOf(std::string_view barline)
{
    while (!barline.empty() && barline.front() == '=') {
        barline.remove_prefix(1);
    }
    // A lower-case letter is dropped only after a measure number: "=12a:|!" is reduced to ":|!",
    // which ends a repeat.
    bool numbered = !barline.empty() && isDigit(barline.front());
    while (!barline.empty() && isDigit(barline.front())) {
        barline.remove_prefix(1);
    }
    if (numbered && !barline.empty() && isLowerLetter(barline.front())) {
        barline.remove_prefix(1);
    }
    // Pause, editorial and visibility marks and part numbers after the sign.
    while (!barline.empty()) {
        char last = barline.back();
        if (last != '-' && last != ';' && last != '\'' && last != '`' && !isDigit(last)) {
            break;
        }
        barline.remove_suffix(1);
    }
    RepeatSign sign;
    // A lone ':' is both the first and the last character, so the tests below would take it for an
    // end and a start at once; it counts as neither.
    if (barline == ":") {
        return sign;
    }
    sign.endsRepeat = !barline.empty() && barline.front() == ':';
    sign.startsRepeat = !barline.empty() && barline.back() == ':';
    return sign;
}

namespace {

// Whether a decimal number that from_chars finds out of range is too large
// (rather than too small) for a double: the sign of its decimal exponent,
// which is all that matters that far out.
bool beyondLargest(std::string_view number)
{
    std::size_t p = 0;
    // The power of ten of the first non-zero digit: "123" gives 2, "0.5" gives -1 and "0.001"
    // gives -3. It starts at -1 so that the first counted digit before the point brings it to 0.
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
    // "1e400" gives 0 + 400 and is too large; "0.001e-400" gives -3 - 400 and is too small.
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
    // from_chars reports both directions with the same error and leaves value unchanged, but end
    // still marks where the number stops, so its text can be examined. A failure to find any
    // number cannot occur, as isTempoMarking() requires a digit.
    if (error == std::errc::result_out_of_range) {
        std::string_view read = number.substr(0, static_cast<std::size_t>(end - number.data()));
        return beyondLargest(read) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// The token must end in a NUL, as strtoll and strchr read up to it. top and bottom may have been
// overwritten even when the result is false, so callers should use them only after true.
bool readMeterMarking(const char* token, MeterText text, long long& top, long long& bottom)
{
    if (!isMeterMarking(token)) {
        return false;
    }
    char* numeratorEnd = nullptr;
    top = std::strtoll(token + 2, &numeratorEnd, 10);
    const char* slash = text == MeterText::Strict ? (*numeratorEnd == '/' ? numeratorEnd : nullptr)
                                                   : std::strchr(numeratorEnd, '/');
    if (slash == nullptr) {
        return false;
    }
    char* denominatorEnd = nullptr;
    bottom = std::strtoll(slash + 1, &denominatorEnd, 10);
    // An end pointer still at its starting place means that no number followed the '/'.
    return denominatorEnd != slash + 1 && bottom != 0;
}

std::optional<KeyDesignation> readKeyDesignation(std::string_view token)
{
    if (token.size() < 3 || token[0] != '*') {
        return std::nullopt;
    }
    char tonic = token[1];
    // Setting bit 0x20 turns an ASCII capital into its small letter and leaves small letters
    // alone; no other character lands between 'a' and 'g'.
    char lower = static_cast<char>(tonic | 0x20);
    if (lower < 'a' || lower > 'g') {
        return std::nullopt;
    }
    std::size_t end = 2;
    while (end < token.size() && (token[end] == '#' || token[end] == '-' || token[end] == 'n')) {
        end++;
    }
    // The ':' must come directly after the accidentals. This rejects tokens such as "*clefG2",
    // whose second character is also a valid tonic letter.
    if (end >= token.size() || token[end] != ':') {
        return std::nullopt;
    }
    return KeyDesignation{tonic, tonic == lower};
}

}  // namespace tonaria
