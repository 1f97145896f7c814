/*
 * Decodes single tokens and reference lines of score text into small values: most readers first
 * test the token's prefix, then walk the rest by index or by shrinking a view, and answer "none"
 * when the shape does not fit. They keep no state, so they can be called in any order. Names, list
 * sections, syllables and designation texts come back as views into the caller's characters, which
 * must outlive them. Tempo takes several steps: readDesignatedTempo finds a mark or a word in a
 * text, and designatedQuartersPerMinute scales a word by the beat of the meter, using
 * readMeterMarking and tempoBeatOfMeter. kernPartsOf alone walks a whole file rather than one
 * piece of text.
 */
#include "tonaria/humdrum/Markings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "tonaria/humdrum/HumdrumFileBasic.h"
#include "tonaria/humdrum/HumdrumLine.h"

namespace tonaria {

namespace {

constexpr std::string_view kSectionPrefix = "*>";

// Strips spaces only, not tabs, and copies nothing: the result is a narrower view of the same
// characters, empty when the text is all spaces.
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

// A '[' anywhere in the token rules a label out, which keeps labels and the lists of
// readExpansionList apart. Blanks are dropped at the end only, so "*> A" is named " A", whereas a
// list's name is trimmed on both sides.
std::string_view sectionLabelName(std::string_view token)
{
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

// Example: in "*>norep[A, B]" the '[' is at 7, so the name is the 5 characters from 2, "norep",
// and the items are "A, B", giving the sections "A" and "B".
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
    // The last ']' closes the list and what follows it is ignored. Without one, the items run to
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
        // With no comma left, npos makes substr take the whole remainder, which is the last
        // section. Empty places between commas are kept as empty names: "A,,B" gives three
        // sections, the middle one "".
        size_t comma = items.find(',');
        list.sections.push_back(trimmed(items.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        items.remove_prefix(comma + 1);
    }
    return list;
}

// Peels the token from both ends until only the sign is left, then looks at its outermost
// characters. "=12a:|!|:" loses "=", "12" and "a", leaving ":|!|:", which has a dot pair on both
// sides and so ends and starts a repeat.
RepeatSign repeatSignOf(std::string_view barline)
{
    while (!barline.empty() && barline.front() == '=') {
        barline.remove_prefix(1);
    }
    bool numbered = !barline.empty() && isDigit(barline.front());
    while (!barline.empty() && isDigit(barline.front())) {
        barline.remove_prefix(1);
    }
    // A letter belongs to the barline only as a suffix of its number ("=3a"), and only one is
    // taken.
    if (numbered && !barline.empty() && isLowerLetter(barline.front())) {
        barline.remove_prefix(1);
    }
    // Pause, editorial and visibility marks and part numbers after the sign.
    while (!barline.empty()) {
        // These marks have to go before the last character is tested: in "=!|:;" the ';' would
        // otherwise hide the closing ':' and the start of the repeat would be missed.
        char last = barline.back();
        if (last != '-' && last != ';' && last != '\'' && last != '`' && !isDigit(last)) {
            break;
        }
        barline.remove_suffix(1);
    }
    RepeatSign sign;
    // A lone ':' would be both first and last character and so count as both signs; with no stroke
    // to stand beside, it counts as neither.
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
    // The power of ten of the first non-zero digit: "123" counts up from -1 to 2, and "0.05" goes
    // down by one for the zero after the point, to -2. Leading zeros before the point change
    // nothing.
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
            // Growth stops once the value reaches 100000000, so it stays below 1000000000 and
            // cannot overflow however many digits follow; the loop still runs on to consume them.
            exponent = exponent < 100000000 ? exponent * 10 + (number[p] - '0') : exponent;
        }
    }
    // "1e400" gives 0 + 400, too large; "1e-400" gives 0 - 400, too small.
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
    // isTempoMarking has made sure of a leading digit, so there is always a number to read and
    // being out of range is the only error left to handle.
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    // from_chars leaves value untouched when the number is out of range and does not say in which
    // direction. It still sets end past the digits it matched, so exactly that text is handed to
    // beyondLargest to choose between infinity and 0.
    if (error == std::errc::result_out_of_range) {
        std::string_view read = number.substr(0, static_cast<std::size_t>(end - number.data()));
        return beyondLargest(read) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// The token must be a NUL-terminated string and not null. When the result is false, top and bottom
// may already have been overwritten, so callers use them only after true.
bool readMeterMarking(const char* token, MeterText text, long long& top, long long& bottom)
{
    if (!isMeterMarking(token)) {
        return false;
    }
    char* numeratorEnd = nullptr;
    top = std::strtoll(token + 2, &numeratorEnd, 10);
    // Strict wants the '/' right where the numerator stopped; Loose searches on from there. In
    // "*M3x/4" the numerator stops at 'x', so Strict finds no slash and Loose finds the one before
    // the 4.
    const char* slash = text == MeterText::Strict ? (*numeratorEnd == '/' ? numeratorEnd : nullptr)
                                                   : std::strchr(numeratorEnd, '/');
    if (slash == nullptr) {
        return false;
    }
    char* denominatorEnd = nullptr;
    bottom = std::strtoll(slash + 1, &denominatorEnd, 10);
    // An end pointer that has not moved means no digits were read. A negative denominator passes
    // this test, which is why tempoBeatOfMeter checks for values below 1 itself.
    return denominatorEnd != slash + 1 && bottom != 0;
}

std::optional<KeyDesignation> readKeyDesignation(std::string_view token)
{
    if (token.size() < 3 || token[0] != '*') {
        return std::nullopt;
    }
    char tonic = token[1];
    // Setting bit 0x20 turns an ASCII capital into its small letter and leaves small letters
    // alone, so one range test covers both cases, and comparing with the original afterwards tells
    // minor from major.
    char lower = static_cast<char>(tonic | 0x20);
    if (lower < 'a' || lower > 'g') {
        return std::nullopt;
    }
    std::size_t end = 2;
    while (end < token.size() && (token[end] == '#' || token[end] == '-' || token[end] == 'n')) {
        end++;
    }
    // The ':' has to follow the accidentals directly. This turns away other tokens that begin with
    // a letter from a to g, such as "*clefG2", which stops at 'l'.
    if (end >= token.size() || token[end] != ':') {
        return std::nullopt;
    }
    return KeyDesignation{tonic, tonic == lower};
}

std::optional<int> barlineNumber(std::string_view barline)
{
    // Starts after the first character, taken to be the '=' without a test. An empty token fails
    // the bounds checks below, and "==" stops at its second '=', so both give nothing.
    std::size_t p = 1;
    while (p < barline.size() && (barline[p] == ' ' || (barline[p] >= '\t' && barline[p] <= '\r'))) {
        p++;
    }
    bool negative = false;
    if (p < barline.size() && (barline[p] == '+' || barline[p] == '-')) {
        negative = barline[p] == '-';
        p++;
    }
    if (p >= barline.size() || !isDigit(barline[p])) {
        return std::nullopt;
    }
    long long value = 0;
    for (; p < barline.size() && isDigit(barline[p]); p++) {
        value = value * 10 + (barline[p] - '0');
        // Checked after each digit, so value never grows past ten times the int limit plus 9 and
        // the long long cannot overflow. The sign is applied later, so the limit of 2147483647
        // holds for the magnitude of negative numbers too.
        if (value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// Keeps only the strokes between the first and the last '|' or '!' and looks the result up.
// "=5:|!" gives "|!", light-heavy; "=12" has no strokes and is regular. A leading "==" decides at
// once, whatever follows it.
BarlineStyle barlineStyleOf(std::string_view barline)
{
    if (barline.substr(0, 2) == "==") {
        return BarlineStyle::LightHeavy;
    }
    // The sign proper: what is left of "|", "!" and "-" once the number,
    // the repeat dots and the other marks are set aside.
    std::string_view sign;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 1; i < barline.size(); i++) {
        char c = barline[i];
        if (c == '|' || c == '!') {
            if (start == std::string_view::npos) {
                start = i;
            }
            sign = barline.substr(start, i + 1 - start);
        } else if (c == '-' && start == std::string_view::npos && i + 1 == barline.size()) {
            return BarlineStyle::None;
        }
    }
    // The span can still hold other characters between its strokes, such as dots, so it is
    // filtered before the comparisons, which need exact matches.
    std::string signs;
    for (char c : sign) {
        if (c == '|' || c == '!') {
            signs += c;
        }
    }
    if (signs.empty() || signs == "|") {
        return BarlineStyle::Regular;
    }
    if (signs == "||") {
        return BarlineStyle::LightLight;
    }
    if (signs == "!") {
        return BarlineStyle::Heavy;
    }
    if (signs == "|!") {
        return BarlineStyle::LightHeavy;
    }
    if (signs == "!|") {
        return BarlineStyle::HeavyLight;
    }
    if (signs == "!!") {
        return BarlineStyle::HeavyHeavy;
    }
    // "!|:"/":|!" have lost their dots already; "!|!" of a repeat on both
    // sides ":|!|:" is drawn heavy in the middle.
    return BarlineStyle::Heavy;
}

std::optional<Clef> readClef(std::string_view token)
{
    constexpr std::string_view prefix = "*clef";
    if (token.substr(0, prefix.size()) != prefix || token.size() == prefix.size()) {
        return std::nullopt;
    }
    std::string_view rest = token.substr(prefix.size());
    Clef clef{rest[0]};
    if (clef.sign != 'G' && clef.sign != 'F' && clef.sign != 'C' && clef.sign != 'X') {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    // Marks add up, so "vv" lowers by two octaves and "v^" cancels out.
    while (!rest.empty() && (rest[0] == 'v' || rest[0] == '^')) {
        clef.octave += rest[0] == 'v' ? -1 : 1;
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '5') {
        clef.line = rest[0] - '0';
    }
    return clef;
}

std::optional<MeterSymbol> readMeterSymbol(std::string_view token)
{
    // Scores write the sign in either case.
    if (token == "*met(c)" || token == "*met(C)") {
        return MeterSymbol::Common;
    }
    if (token == "*met(c|)" || token == "*met(C|)") {
        return MeterSymbol::Cut;
    }
    return std::nullopt;
}

std::optional<int> keySignatureFifths(std::string_view token)
{
    if (!isKeySignature(token)) {
        return std::nullopt;
    }
    int sharps = 0;
    int flats = 0;
    // Counts the signs without looking at the letters they belong to, and stops at ']' so that
    // text after the bracket adds nothing.
    for (char c : token.substr(3)) {
        if (c == ']') {
            break;
        }
        sharps += c == '#';
        flats += c == '-';
    }
    return sharps - flats;
}

std::optional<OttavaMarking> readOttava(std::string_view token)
{
    if (token.empty() || token[0] != '*') {
        return std::nullopt;
    }
    std::string_view rest = token.substr(1);
    // The 'X' is set aside first so that starts and ends share one table: "*X8va" matches "8va"
    // and then reports 0 octaves instead of 1. The rest must match a name exactly.
    const bool ends = !rest.empty() && rest[0] == 'X';
    if (ends) {
        rest.remove_prefix(1);
    }
    struct Name {
        std::string_view text;
        int octaves;
    };
    constexpr Name names[] = {{"8va", 1}, {"8ba", -1}, {"15ma", 2}, {"15ba", -2}};
    for (const Name& name : names) {
        if (rest == name.text) {
            return OttavaMarking{ends ? 0 : name.octaves};
        }
    }
    return std::nullopt;
}

std::optional<StaffMarking> readStaffMarking(std::string_view token)
{
    constexpr std::string_view prefix = "*staff";
    if (token.substr(0, prefix.size()) != prefix || token.size() == prefix.size() ||
        !isDigit(token[prefix.size()])) {
        return std::nullopt;
    }
    StaffMarking staves{0, 0};
    std::size_t p = prefix.size();
    // Reads digits at p and leaves p behind them, so the calls below continue where the last one
    // stopped. No digit is added once the value has reached 1000, which caps it at 9999 and keeps
    // the int from overflowing.
    auto number = [&] {
        int value = 0;
        for (; p < token.size() && isDigit(token[p]) && value < 1000; p++) {
            value = value * 10 + (token[p] - '0');
        }
        return value;
    };
    staves.first = number();
    staves.last = staves.first;
    // Each further "/number" replaces last, so "*staff1/2/3" gives 1 and 3. The numbers are kept
    // as written, not sorted. A '/' without a digit after it ends the reading.
    while (p + 1 < token.size() && token[p] == '/' && isDigit(token[p + 1])) {
        p++;
        staves.last = number();
    }
    return staves;
}

NotationMarks readNotationMarks(std::string_view piece)
{
    NotationMarks marks;
    const std::size_t n = piece.size();
    for (std::size_t i = 0; i < n; i++) {
        const char c = piece[i];
        // 'y' right after a mark hides it; "yy" hides the note.
        const bool hidden = i + 1 < n && piece[i + 1] == 'y';
        switch (c) {
        case '[':
            marks.tieStart = true;
            break;
        case '_':
            marks.tieContinue = true;
            break;
        case ']':
            marks.tieEnd = true;
            break;
        case '(':
            marks.slurStarts += hidden ? 0 : 1;
            break;
        case ')':
            marks.slurEnds += hidden ? 0 : 1;
            break;
        case 'L':
            marks.beamStarts++;
            break;
        case 'J':
            marks.beamEnds++;
            break;
        case 'K':
            marks.hookForward++;
            break;
        case 'k':
            marks.hookBackward++;
            break;
        // stem holds one value, so when a piece has both directions the later character wins.
        case '/':
            marks.stem = 1;
            break;
        case '\\':
            marks.stem = -1;
            break;
        case 'q':
            // Kern's q and qq, the acciaccatura and its group, are drawn
            // slashed; an appoggiatura (P) is not.
            marks.graceSlash = true;
            marks.grace = true;
            break;
        case 'P':
            marks.grace = true;
            break;
        case 'n':
        case 'X':
            marks.accidentalShown = true;
            break;
        case 'y':
            // The first 'y' of a pair sets this by looking ahead; the second sees no 'y' after it,
            // and the "or" keeps it from clearing the flag again.
            marks.hidden = marks.hidden || (i + 1 < n && piece[i + 1] == 'y');
            break;
        case '\'':
            marks.staccato += hidden ? 0 : 1;
            break;
        case '`':
            marks.staccatissimo += hidden ? 0 : 1;
            break;
        case '^':
            if (i + 1 < n && piece[i + 1] == '^') {
                // Steps onto the second '^' so that the pair is not counted again as a plain
                // accent. The hidden flag above was worked out for the first '^', so the test for
                // 'y' is made anew from the new position: "^^y" counts nothing, and "^^^" is one
                // strong accent and one accent.
                i++;
                marks.strongAccent += i + 1 < n && piece[i + 1] == 'y' ? 0 : 1;
            } else {
                marks.accent += hidden ? 0 : 1;
            }
            break;
        case '~':
            marks.tenuto += hidden ? 0 : 1;
            break;
        case ';':
            marks.fermata += hidden ? 0 : 1;
            break;
        case ':':
            marks.arpeggio += hidden ? 0 : 1;
            break;
        case 't':
        case 'T':
            marks.trill += hidden ? 0 : 1;
            break;
        case 'm':
        case 'M':
            marks.mordent += hidden ? 0 : 1;
            break;
        case 'w':
        case 'W':
            marks.invertedMordent += hidden ? 0 : 1;
            break;
        case 'S':
            marks.turn += hidden ? 0 : 1;
            break;
        case '$':
            marks.invertedTurn += hidden ? 0 : 1;
            break;
        default:
            break;
        }
    }
    return marks;
}

Syllable readSyllable(std::string_view token)
{
    // Both hyphens are looked at before either is removed, because the kind depends on the token
    // as written. A token of one character is never stripped, so a lone "-" is a single syllable
    // whose text is "-".
    const bool before = token.size() > 1 && token.front() == '-';
    const bool after = token.size() > 1 && token.back() == '-';
    if (before) {
        token.remove_prefix(1);
    }
    if (after && !token.empty()) {
        token.remove_suffix(1);
    }
    Syllable::Kind kind = before ? (after ? Syllable::Middle : Syllable::End)
                                 : (after ? Syllable::Begin : Syllable::Single);
    return Syllable{kind, token};
}

double tempoBeatOfMeter(long long top, long long bottom)
{
    // Guards the division against zero and also turns away negative denominators, which
    // readMeterMarking lets through.
    if (bottom < 1) {
        return 1.0;
    }
    // The length of one denominator note in quarters. In 6/8 it is 0.5 and the beat is 3 * 0.5 =
    // 1.5; in 3/8 the numerator is not above 3, so the beat stays 0.5.
    const double note = 4.0 / static_cast<double>(bottom);
    return top > 3 && top % 3 == 0 ? 3.0 * note : note;
}

std::optional<std::string_view> movementDesignationText(std::string_view line)
{
    constexpr std::string_view prefix = "!!!OMD";
    if (line.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    // The first ':' ends the key, so later colons stay in the text. The blank after it is kept as
    // well: "!!!OMD: Allegro." gives " Allegro.", and readDesignatedTempo steps over such
    // characters.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(colon + 1);
}

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The second argument must already be lower case. Setting bit 0x20 folds case correctly only for
// letters, which holds because the words passed in are runs of ASCII letters.
bool sameWord(std::string_view word, std::string_view lowerCase)
{
    if (word.size() != lowerCase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); i++) {
        if (static_cast<char>(word[i] | 0x20) != lowerCase[i]) {
            return false;
        }
    }
    return true;
}

// Skips `expected` at `at`; false, and `at` unchanged, when it is not there.
bool skip(std::string_view text, std::size_t& at, std::string_view expected)
{
    // Needs at to be no larger than the text's size, since substr throws beyond that. At exactly
    // the end it yields an empty view, which matches no non-empty expected text.
    if (text.substr(at, expected.size()) != expected) {
        return false;
    }
    at += expected.size();
    return true;
}

void skipSpaces(std::string_view text, std::size_t& at)
{
    while (at < text.size() && text[at] == ' ') {
        at++;
    }
}

// The metronome mark that begins at text[at], a '[': quarter notes per
// minute, nothing when none begins there.
std::optional<double> metronomeMarkAt(std::string_view text, std::size_t at)
{
    struct Value {
        std::string_view name;
        double quarters;
    };
    // No name is the beginning of another, so the first match in the loop below is the only
    // possible one and the order here is free.
    static constexpr std::array<Value, 5> values{{
        {"whole", 4.0}, {"half", 2.0}, {"quarter", 1.0}, {"eighth", 0.5}, {"sixteenth", 0.25}}};
    at++;
    double quarters = 0.0;
    for (const Value& value : values) {
        if (skip(text, at, value.name)) {
            quarters = value.quarters;
            break;
        }
    }
    if (quarters == 0.0) {
        return std::nullopt;
    }
    // The result is ignored because this part is optional. It has to be tried before "-dot", so
    // "[quarter-note-dot]" is read and the reverse order is not.
    skip(text, at, "-note");
    if (skip(text, at, "-dot")) {
        quarters *= 1.5;
    }
    if (!skip(text, at, "]")) {
        return std::nullopt;
    }
    skipSpaces(text, at);
    if (!skip(text, at, "=")) {
        return std::nullopt;
    }
    skipSpaces(text, at);
    const std::size_t begin = at;
    while (at < text.size() && isDigit(text[at])) {
        at++;
    }
    if (at == begin) {
        return std::nullopt;
    }
    // A '.' is the number's only when digits follow: "= 108." ends a sentence.
    if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
        at++;
        while (at < text.size() && isDigit(text[at])) {
            at++;
        }
    }
    double count = 0.0;
    // Converts exactly the characters collected above, so the text after the number has no
    // influence. "[quarter-dot] = 72" ends as 72 * 1.5 = 108.
    auto [end, error] = std::from_chars(text.data() + begin, text.data() + at, count,
                                        std::chars_format::fixed);
    (void)end;
    // The product is tested, not just the count, because a count that fits a double can still
    // overflow when multiplied by 4 for a whole note.
    if (error != std::errc() || count == 0.0 || !std::isfinite(count * quarters)) {
        return std::nullopt;
    }
    return count * quarters;
}

// One row of the word table. Its words must be in lower case for sameWord, and an empty second
// word matches whatever follows the first.
struct TempoWord {
    std::string_view first;
    std::string_view second;  // empty for a word alone
    double beatsPerMinute;
};

// The two-word forms first: they take precedence over their first word.
constexpr std::array<TempoWord, 16> kTempoWords{{
    {"allegro", "moderato", 120.0},
    {"allegro", "vivace", 150.0},
    {"grave", "", 40.0},
    {"largo", "", 50.0},
    {"lento", "", 56.0},
    {"larghetto", "", 63.0},
    {"adagio", "", 70.0},
    {"andante", "", 92.0},
    {"andantino", "", 100.0},
    {"moderato", "", 112.0},
    {"allegretto", "", 116.0},
    {"allegro", "", 132.0},
    {"vivace", "", 160.0},
    {"vivo", "", 160.0},
    {"presto", "", 176.0},
    {"prestissimo", "", 200.0},
}};

// The word that begins at text[at] (a letter): its end.
std::size_t wordEnd(std::string_view text, std::size_t at)
{
    while (at < text.size() && isAsciiLetter(text[at])) {
        at++;
    }
    return at;
}

}  // namespace

DesignatedTempo readDesignatedTempo(std::string_view text)
{
    // Each '[' gets its try, so a bracket that is no mark does not stop the search: "[sic] [half]
    // = 60" still gives 120. This pass runs over the whole text before any word is considered, so
    // a mark also wins over a word standing before it.
    for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
        if (std::optional<double> quarters = metronomeMarkAt(text, at)) {
            return {DesignatedTempo::Kind::Metronome, *quarters};
        }
    }
    std::size_t at = 0;
    while (at < text.size()) {
        if (!isAsciiLetter(text[at])) {
            at++;
            continue;
        }
        // Words are compared whole, so a tempo word that is only part of a longer run of letters
        // does not count.
        const std::size_t end = wordEnd(text, at);
        const std::string_view word = text.substr(at, end - at);
        // The next word, when only blanks stand between.
        std::size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
            next++;
        }
        // Stays empty when punctuation or the end of the text comes first, and then no two-word
        // row can match: "Allegro. Vivace" is 132, "Allegro vivace" 150.
        const std::string_view following =
            next > end && next < text.size() && isAsciiLetter(text[next])
                ? text.substr(next, wordEnd(text, next) - next)
                : std::string_view();
        for (const TempoWord& tempo : kTempoWords) {
            if (sameWord(word, tempo.first) &&
                (tempo.second.empty() || sameWord(following, tempo.second))) {
                return {DesignatedTempo::Kind::Word, tempo.beatsPerMinute};
            }
        }
        // Continues after this word, not after the following one, so that the latter gets its own
        // turn as a first word: in "Molto allegro vivace", "Molto" matches nothing and the pair is
        // then found from "allegro".
        at = end;
    }
    return {};
}

double designatedQuartersPerMinute(const DesignatedTempo& tempo, const char* meterMarking)
{
    switch (tempo.kind) {
    case DesignatedTempo::Kind::None:
        return 0.0;
    // A metronome value is already in quarter notes, so the meter has no part in it.
    case DesignatedTempo::Kind::Metronome:
        return tempo.value;
    case DesignatedTempo::Kind::Word:
        break;
    }
    long long top = 0;
    long long bottom = 0;
    // The null test must come first, as readMeterMarking reads the token at once. top and bottom
    // count only when it succeeds: a word of 116 under "*M6/8" gives 116 * 1.5 = 174, and without
    // a meter it stays 116.
    const bool meter = meterMarking != nullptr && readMeterMarking(meterMarking, MeterText::Strict, top, bottom);
    return tempo.value * (meter ? tempoBeatOfMeter(top, bottom) : 1.0);
}

std::vector<KernPart> kernPartsOf(const HumdrumFileBasic& file)
{
    // Clamped at 0 so that a negative count cannot turn into a huge size. The vectors have one
    // extra place because tracks count from 1; index 0 stays unused.
    const auto tracks = static_cast<std::size_t>(std::max(file.getMaxTracks(), 0));
    std::vector<bool> kern(tracks + 1, false);
    std::vector<std::string_view> part(tracks + 1);
    for (int i = 0; i < file.getNumLines(); i++) {
        const HumdrumLine& line = file[i];
        if (!line.isInterpretation()) {
            continue;
        }
        for (int j = 0; j < line.getFieldCount(); j++) {
            const int track = line.getPrimaryTrack(j);
            // The range test comes before the track is used as an index, and fields of spines that
            // are not **kern are passed over, so their part markings are not collected.
            if (track < 1 || static_cast<std::size_t>(track) > tracks ||
                line.getExInterpNum(j) != KERN_INTERPRETATION) {
                continue;
            }
            const auto at = static_cast<std::size_t>(track);
            kern[at] = true;
            // Only an empty entry is filled, so the first marking of a track stands and later ones
            // are ignored, even when a track has several fields on a line.
            if (part[at].empty() && isPartMarking(line.getTokenView(j))) {
                part[at] = line.getTokenView(j);
            }
        }
    }
    std::vector<KernPart> parts;
    // Going through the tracks by number, not in the order they were met, is what makes the result
    // ascending.
    for (std::size_t t = 1; t <= tracks; t++) {
        if (kern[t]) {
            parts.push_back({static_cast<int>(t), part[t]});
        }
    }
    return parts;
}

}  // namespace tonaria
