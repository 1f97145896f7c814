#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../midi/MidiReader.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/performance/CsvWriter.h"
#include "tonaria/performance/JsonWriter.h"
#include "tonaria/performance/MidiWriter.h"
#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/Performance.h"

namespace tonaria {
namespace {

// A one-voice score: the bars, each of perBar notes of the token.
std::string barsOf(int bars, const std::string& token, int perBar)
{
    std::string text;
    for (int b = 1; b <= bars; b++) {
        text += "=" + std::to_string(b) + "\n";
        for (int n = 0; n < perBar; n++) {
            text += token + "\n";
        }
    }
    return text;
}

std::vector<std::string_view> split(std::string_view text, char at)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t next; (next = text.find(at, from)) != std::string_view::npos; from = next + 1) {
        parts.push_back(text.substr(from, next - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

double numberOf(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

// The value after "name": in a JSON object written on one line.
double member(std::string_view object, std::string_view name)
{
    const std::string key = "\"" + std::string(name) + "\": ";
    const std::size_t at = object.find(key);
    EXPECT_NE(at, std::string_view::npos) << name << " in " << object;
    return at == std::string_view::npos ? -1.0 : numberOf(object.substr(at + key.size()));
}

// The nearest tick, halves up, worked out on the fraction.
std::int64_t tickOf(const Rational& quarters)
{
    return static_cast<std::int64_t>((static_cast<WideInt>(quarters.numerator()) * 1920 + quarters.denominator()) /
                                     (2 * static_cast<WideInt>(quarters.denominator())));
}

// Where notes drift as single-precision sums (hundreds of bars of tuplets,
// % rhythms, a tempo change after triplets, a note held through a tempo
// change or past the last line), the note table, the JSON notes and the
// MIDI ticks hold the exact positions, each rounded once.
TEST(ExactPositionsTest, PositionsThatDriftAsFloatsAreExactInEveryOutput)
{
    struct Case {
        const char* name;
        std::string score;
        int row;  // in the table; also the NoteOn's index in MIDI track 1, or -1
        int midiNote;
        Rational onset;
        Rational duration;
        Rational beat;
        Rational onsetSeconds;
        Rational offsetSeconds;
    };
    const std::string head = "**kern\n*M4/4\n*MM60\n";
    const Case cases[] = {
        {"bar 300 of triplets", head + barsOf(300, "12c", 12) + "*-\n", 299 * 12, 299 * 12, 1196, {1, 3}, 1, 1196,
         {3589, 3}},
        {"the last triplet", head + barsOf(300, "12c", 12) + "*-\n", 300 * 12 - 1, 300 * 12 - 1, {3599, 3}, {1, 3},
         {14, 3}, {3599, 3}, 1200},
        {"the last quintuplet", head + barsOf(300, "20c", 20) + "*-\n", 300 * 20 - 1, 300 * 20 - 1, {5999, 5},
         {1, 5}, {24, 5}, {5999, 5}, 1200},
        {"a % rhythm", "**kern\n*M8/4\n*MM60\n" + barsOf(300, "3%2c", 3) + "*-\n", 899, 899, {7192, 3}, {8, 3},
         {19, 3}, {7192, 3}, 2400},
        // Summed as doubles of floats, this note's tick is one too many.
        {"septuplets", head + barsOf(500, "28c", 28) + "*-\n", 11651, 11651, {11651, 7}, {1, 7}, {10, 7},
         {11651, 7}, {11652, 7}},
        {"a tempo change after triplets", head + barsOf(100, "12c", 12) + "=101\n*MM90\n4d\n4e\n2f\n*-\n", 1201,
         1201, 401, 1, 2, {1202, 3}, {1204, 3}},
        {"held through a tempo change", "**kern\t**kern\n*MM60\t*\n2c\t4e\n*MM120\t*\n.\t4f\n*-\t*-\n", 0, 0, 0, 2,
         1, 0, {3, 2}},
        // The last line with notes lasts a quarter: the whole note goes on
        // at its tempo, the *MM after it governs nothing.
        {"held past the last line", "**kern\t**kern\n*MM60\t*\n1c\t4e\n*MM120\t*\n*-\t*-\n", 0, 0, 0, 4, 1, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HumdrumScore score;
        score.readString(c.score);
        PerformanceRequest request;
        request.listingOrder = false;
        const Performance performance = perform(score, request);

        StringSink csv;
        writeNoteTable(performance, TableFormat::Csv, csv);
        const std::vector<std::string_view> rows = split(csv.text(), '\n');
        ASSERT_GT(rows.size(), static_cast<std::size_t>(c.row) + 1);
        const std::vector<std::string_view> cells = split(rows[static_cast<std::size_t>(c.row) + 1], ',');
        EXPECT_EQ(numberOf(cells[0]), c.onsetSeconds.toDouble()) << cells[0];
        EXPECT_EQ(numberOf(cells[1]), c.offsetSeconds.toDouble()) << cells[1];
        EXPECT_EQ(numberOf(cells[2]), c.onset.toDouble()) << cells[2];
        EXPECT_EQ(numberOf(cells[3]), c.duration.toDouble()) << cells[3];
        EXPECT_EQ(numberOf(cells[6]), c.beat.toDouble()) << cells[6];

        StringSink json;
        writeJson(performance, "drift.krn", json);
        const std::vector<std::string_view> objects = split(json.text(), '\n');
        // Two lines before the notes: the file and the start of the list.
        const std::string_view note = objects[static_cast<std::size_t>(c.row) + 2];
        EXPECT_EQ(member(note, "onset_s"), c.onsetSeconds.toDouble()) << note;
        EXPECT_EQ(member(note, "offset_s"), c.offsetSeconds.toDouble()) << note;
        EXPECT_EQ(member(note, "onset_q"), c.onset.toDouble()) << note;
        EXPECT_EQ(member(note, "duration_q"), c.duration.toDouble()) << note;
        EXPECT_EQ(member(note, "beat"), c.beat.toDouble()) << note;

        const testing_support::ReadFile midi = testing_support::readMidi(midiBytes(performance));
        std::vector<std::int64_t> ons;
        std::vector<std::int64_t> offs;
        for (const testing_support::ReadEvent& event : midi.tracks.at(1)) {
            const int kind = event.status & 0xF0;
            if (kind == 0x90 && event.data2 > 0) {
                ons.push_back(event.tick);
            } else if (kind == 0x80 || kind == 0x90) {
                offs.push_back(event.tick);
            }
        }
        ASSERT_GT(ons.size(), static_cast<std::size_t>(c.midiNote));
        ASSERT_GT(offs.size(), static_cast<std::size_t>(c.midiNote));
        EXPECT_EQ(ons[static_cast<std::size_t>(c.midiNote)], tickOf(c.onset));
        EXPECT_EQ(offs[static_cast<std::size_t>(c.midiNote)], tickOf(c.onset + c.duration));
    }
}

// The listing keeps its own clock, milliseconds summed line by line, and
// so its drift: its bar 300 of triplets does not start at 1196 seconds.
// The events of an exact performance (the JSON document's, the Python
// module's) do.
TEST(ExactPositionsTest, TheListingKeepsItsClockAndTheOtherEventsAreExact)
{
    HumdrumScore score;
    score.readString("**kern\n*M4/4\n*MM60\n" + barsOf(300, "12c", 12) + "*-\n");
    auto barTime = [](const Performance& performance) {
        for (const EventRecord& event : performance.events()) {
            if (event.kind == EVENT_MEASURE && event.value == 300) {
                return event.time;
            }
        }
        return -1.0;
    };
    PerformanceRequest listing;
    listing.exactTimes = false;
    EXPECT_NE(barTime(perform(score, listing)), 1196.0);
    EXPECT_FALSE(score.hasExactTimes());
    EXPECT_EQ(barTime(perform(score, PerformanceRequest{})), 1196.0);
}

// Tempos whose doubles are binary fractions with large denominators (-t
// 72.3 and a *MM61.7) make sums too large for 64-bit fractions: the score's
// seconds fall back to doubles, its positions in quarter notes stay exact.
TEST(ExactPositionsTest, TemposThatDoNotFitFallBackToDoubles)
{
    HumdrumScore score;
    score.readString("**kern\n*M4/4\n" + barsOf(10, "12c", 12) + "*MM61.7\n" + barsOf(10, "12c", 12) + "*-\n");
    PerformanceRequest request;
    request.defaultTempo = 72.3;
    const Performance performance = perform(score, request);
    ASSERT_TRUE(performance.clock().has_value());
    EXPECT_EQ(performance.clock()->path(), ExactClock::Path::Double);
    const NoteDetail& last = performance.notes().back();
    EXPECT_EQ(last.onsetQ, Rational(239, 3).toDouble());
    EXPECT_NEAR(performance.events()[last.event].time, 40 * 60 / 72.3 + (40 - 1.0 / 3) * 60 / 61.7, 1e-9);
}

}  // namespace
}  // namespace tonaria
