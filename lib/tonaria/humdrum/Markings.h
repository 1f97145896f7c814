#ifndef TONARIA_HUMDRUM_MARKINGS_H
#define TONARIA_HUMDRUM_MARKINGS_H

#include <optional>
#include <string_view>
#include <vector>

#include "tonaria/humdrum/HumdrumVocabulary.h"

namespace tonaria {
class HumdrumFileBasic;
}

// Which interpretation tokens are which marking. Every reader of a marking
// starts from these tests, so that "is this a tempo?" has one answer.
namespace tonaria {

// "*MM120", "*MM60.5": a metronome marking with a number ("*MM[Allegro]"
// names a tempo but gives none).
constexpr bool isTempoMarking(std::string_view token)
{
    return token.size() > 3 && token.substr(0, 3) == "*MM" && isDigit(token[3]);
}

// The number of a tempo marking: "*MM120" gives 120, "*MM60.5" 60.5. It is
// read as a decimal number (digits, a fraction, an exponent), whatever the
// locale, up to the first character that continues none of these: "*MM96a"
// is 96 and "*MM0x10" is 0, as no score writes its tempo in hexadecimal. A
// number beyond the range of a double gives infinity, one below the
// smallest gives 0. Nothing when isTempoMarking says the token is none.
std::optional<double> readTempoMarking(std::string_view token);

// "*M3/4", "*M6/8": a meter signature ("*MM" is a tempo, "*met(c)" a
// mensuration sign).
constexpr bool isMeterMarking(std::string_view token)
{
    return token.size() > 2 && token.substr(0, 2) == "*M" && isDigit(token[2]);
}

// How much of a meter marking must be a meter: all of "*M3/4" up to the
// denominator (Strict), or a numerator and the first '/' after it, with
// anything between ("*M3x/4" is 3/4: Loose).
enum class MeterText { Strict, Loose };

// The numerator and denominator of a meter marking. A token without '/',
// without digits after it or with a zero denominator is no meter, so that
// nothing divides by it. Both numbers are read as strtoll reads them
// (leading blanks and a sign allowed after the '/'; saturated when too
// long); what follows the denominator does not count.
bool readMeterMarking(const char* token, MeterText text, long long& top, long long& bottom);

// The beat of a meter in quarter notes, as a tempo word counts it: three
// notes of the denominator in a compound meter (a numerator that is a
// multiple of 3 above 3: 6/8 beats dotted quarters, 6/4 dotted halves),
// otherwise one ("*M3/8" beats eighths, "*M2/2" halves). A denominator
// below 1 is no meter, and beats quarters.
double tempoBeatOfMeter(long long top, long long bottom);

// "*k[f#c#]": a key signature.
constexpr bool isKeySignature(std::string_view token) { return token.substr(0, 3) == "*k["; }

// "*E-:", "*c#:", "*G:dor": a key designation, its tonic's letter and
// accidentals (#, - or n, any number) before the ':'. An upper-case tonic is
// major and a lower-case one minor; a mode named after the ':' does not
// change that. Nothing for a token that is none ("*k[f#]", "*X:", "*:").
struct KeyDesignation {
    char tonic;  // 'a' to 'g', as written upper or lower case
    bool minor;
};
std::optional<KeyDesignation> readKeyDesignation(std::string_view token);

// "*>A", "*>B1 ", "*>Coda": a section label. Its name is the rest of the
// token, trailing blanks dropped; empty when the token is no label (a bare
// "*>" names nothing, and "*>...[" is an expansion list).
std::string_view sectionLabelName(std::string_view token);

// "*>[A,A,B]", "*> [A,B]" (the default list, name ""), "*>norep[A,B]".
struct ExpansionListMarking {
    std::string_view name;
    std::vector<std::string_view> sections;  // blanks around each dropped
};
// The list a token carries, if it is one.
std::optional<ExpansionListMarking> readExpansionList(std::string_view token);

// What a barline token says about repeats: "=:|!" ends one, "=!|:" starts
// one, "=:|!|:" does both.
struct RepeatSign {
    bool endsRepeat = false;
    bool startsRepeat = false;
};
RepeatSign repeatSignOf(std::string_view barline);
// "*Ipiano", "*Ivioln": an instrument code, the lower-case text after
// "*I" ("*IGrp" is an instrument group, "*I\"Violin" a name); null for any
// other token.
constexpr const char* instrumentCode(const char* token)
{
    return token[0] == '*' && token[1] == 'I' && token[2] >= 'a' && token[2] <= 'z' ? token + 2
                                                                                   : nullptr;
}

// "*I\"Violin I": the name a score gives its instrument; null for any other
// token.
constexpr const char* instrumentName(const char* token)
{
    return token[0] == '*' && token[1] == 'I' && token[2] == '"' ? token + 3 : nullptr;
}

// The text of a movement designation, an "!!!OMD: Allegro." reference
// record (any key that begins with OMD: "!!!OMD-mod: Adagio"): what
// follows the key's ':'. Nothing for any other line.
std::optional<std::string_view> movementDesignationText(std::string_view line);

// The tempo a movement designation names.
struct DesignatedTempo {
    enum class Kind {
        None,       // no tempo named ("Credo", "Trio.", "Cantabile.")
        Metronome,  // "[quarter-dot] = 72": value in quarter notes per minute
        Word        // "Allegretto.": value in beats per minute of the meter's beat
    };
    Kind kind = Kind::None;
    double value = 0.0;
};

// The tempo of a designation's text. A metronome mark anywhere in it wins:
// "[whole]", "[half]", "[quarter]", "[eighth]" or "[sixteenth]", each
// optionally followed by "-note" and then optionally "-dot", then optional
// spaces, '=', optional spaces and a number (digits, optionally '.' and
// digits): "[quarter-dot] = 72" is 108 quarter notes per minute, "[half] =
// 60" 120. "[half note] = 66" and "[quarter]. = 60" are no marks, nor is one
// whose number is 0 or beyond a double's range (it would stop the clock).
// Otherwise the first tempo word decides: words are runs of ASCII letters,
// read without regard to case, and "allegro moderato" (120) and "allegro
// vivace" (150), written with blanks between, take precedence over their
// first word where they stand ("Moderato. Allegro vivace" is moderato's
// 112).
DesignatedTempo readDesignatedTempo(std::string_view text);

// A designated tempo in quarter notes per minute under the meter in force,
// given as its marking ("*M6/8", read strictly; null or no meter: the beat
// is a quarter). 0 for a designation that names none.
double designatedQuartersPerMinute(const DesignatedTempo& tempo, const char* meterMarking);

// "*ped" presses the sustain pedal, "*Xped" releases it.
enum class PedalMarking { None, Down, Up };
constexpr PedalMarking pedalMarkingOf(std::string_view token)
{
    return token == "*ped" ? PedalMarking::Down : token == "*Xped" ? PedalMarking::Up : PedalMarking::None;
}

// "*part1", "*part12": the part (instrument) a spine belongs to; the
// spines of one piano carry the same marking.
constexpr bool isPartMarking(std::string_view token)
{
    return token.size() > 5 && token.substr(0, 5) == "*part" && isDigit(token[5]);
}

// "=12", "=3a", "==": the number written after a barline's '=', read as
// "%d" reads it (blanks and a sign allowed); nothing for a barline without
// one or with one too large for an int.
std::optional<int> barlineNumber(std::string_view barline);

// How a barline is drawn, from its sign after the number: "=" and "=|"
// plain, "||" double, "!" heavy, "|!" and "==" light-heavy (a final
// barline), "!|" heavy-light, "-" invisible. Repeat dots (repeatSignOf) do
// not change the style they stand beside.
enum class BarlineStyle { Regular, LightLight, Heavy, LightHeavy, HeavyLight, HeavyHeavy, None };
BarlineStyle barlineStyleOf(std::string_view barline);

// "*clefG2", "*clefF4", "*clefC3", "*clefGv2" (an octave lower), "*clefG^2"
// (an octave higher), "*clefX" (percussion): the sign, the staff line it
// sits on (counted from the bottom; 0 when the token names none) and the
// octave it transposes by.
struct Clef {
    char sign;  // 'G', 'F', 'C' or 'X'
    int line = 0;
    int octave = 0;
};
std::optional<Clef> readClef(std::string_view token);

// "*met(c)", "*met(c|)" (or "*met(C)", "*met(C|)"): the common and cut
// time signs; a mensuration sign with another symbol names neither.
enum class MeterSymbol { Common, Cut };
std::optional<MeterSymbol> readMeterSymbol(std::string_view token);

// "*k[f#c#]" gives 2, "*k[b-e-]" -2, "*k[]" 0: the accidentals of a key
// signature, sharps counted up and flats down. Nothing for a token that
// is no key signature.
std::optional<int> keySignatureFifths(std::string_view token);

// "*8va", "*X8va", "*8ba", "*15ma" ...: an ottava line begins (octaves > 0
// up, < 0 down) or ends (octaves 0).
struct OttavaMarking {
    int octaves;
};
std::optional<OttavaMarking> readOttava(std::string_view token);

// "*staff2", "*staff1/2": the staves a spine is drawn on (first and last;
// the same for one staff).
struct StaffMarking {
    int first;
    int last;
};
std::optional<StaffMarking> readStaffMarking(std::string_view token);

// What a **kern note (one piece of a chord) shows on the page beyond pitch
// and rhythm: its ties, slurs, beams, stem and the articulations and
// ornaments drawn on it (NoteMarks.h reads what they ask of a performance).
// A mark followed by 'y' is hidden and does not count; "yy" hides the note
// itself.
struct NotationMarks {
    bool tieStart = false;     // '['
    bool tieContinue = false;  // '_': ends a tie and starts the next
    bool tieEnd = false;       // ']'
    int slurStarts = 0;        // '('
    int slurEnds = 0;          // ')'
    int beamStarts = 0;        // 'L'
    int beamEnds = 0;          // 'J'
    int hookForward = 0;       // 'K'
    int hookBackward = 0;      // 'k'
    int stem = 0;              // '/' up 1, '\\' down -1
    bool grace = false;        // 'q' (and 'P', an appoggiatura): takes no time
    bool graceSlash = false;   // 'q' or "qq", not 'P'
    bool hidden = false;       // "yy"
    bool accidentalShown = false;  // 'n' (a natural) or 'X' after an accidental
    int staccato = 0;          // '\''
    int staccatissimo = 0;     // '`'
    int accent = 0;            // '^'
    int strongAccent = 0;      // "^^"
    int tenuto = 0;            // '~'
    int fermata = 0;           // ';'
    int arpeggio = 0;          // ':'
    // Trills 't' (half step) 'T' (whole step), mordents 'm' 'M', inverted
    // mordents 'w' 'W', turns 'S', inverted turns '$'.
    int trill = 0;
    int mordent = 0;
    int invertedMordent = 0;
    int turn = 0;
    int invertedTurn = 0;
};
NotationMarks readNotationMarks(std::string_view piece);

// A syllable of a **text or **silbe spine: "-ra" ends a word, "la-" begins
// one, "-la-" lies inside it; the hyphens that say so are dropped.
struct Syllable {
    enum Kind { Single, Begin, Middle, End };
    Kind kind;
    std::string_view text;
};
Syllable readSyllable(std::string_view token);
// The **kern spines of a score with the first part marking of each,
// wherever it stands ("" for a spine without one): its primary track and
// the marking (a view into the file's line), by ascending track.
struct KernPart {
    int track;
    std::string_view part;
};
std::vector<KernPart> kernPartsOf(const HumdrumFileBasic& file);

}  // namespace tonaria

#endif
