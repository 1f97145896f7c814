#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CorpusFiles.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/performance/JsonWriter.h"
#include "tonaria/performance/ListingWriter.h"
#include "tonaria/performance/NoteRows.h"
#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/Performance.h"

namespace {

using tonaria::PerformanceRules;

tonaria::Performance played(const std::string& text, PerformanceRules rules, bool dynamics = false)
{
    tonaria::HumdrumScore score;
    score.readString(text);
    tonaria::PerformanceRequest request;
    request.rules = rules;
    request.dynamics = dynamics;
    return tonaria::perform(std::move(score), request);
}

// The note table's rows with the maker their texts point into, so that
// the texts live as long as the rows.
struct Rows {
    std::unique_ptr<tonaria::NoteRows> maker = std::make_unique<tonaria::NoteRows>();
    std::vector<tonaria::NoteRow> rows;
    auto begin() const { return rows.begin(); }
    auto end() const { return rows.end(); }
};

Rows rowsOf(const tonaria::Performance& performance)
{
    Rows result;
    for (const tonaria::NoteDetail& note : performance.notes()) {
        result.rows.push_back(result.maker->row(performance.events(), note));
    }
    return result;
}

// The note of this pitch ("C4"); fails the test when there is none. Its
// numbers only: the texts go with the table.
tonaria::NoteRow noteNamed(const tonaria::Performance& performance, std::string_view pitch)
{
    for (tonaria::NoteRow row : rowsOf(performance)) {
        if (row.pitch == pitch) {
            row.spine = row.pitch = row.kern = {};
            return row;
        }
    }
    ADD_FAILURE() << "no note " << pitch;
    return {};
}

std::string jsonOf(const tonaria::Performance& performance)
{
    tonaria::StringSink out;
    tonaria::writeJson(performance, "x.krn", out);
    return out.text();
}

// The tempos the event list plays, in order: (seconds, quarters per minute).
std::vector<std::pair<double, double>> temposOf(const tonaria::Performance& performance)
{
    std::vector<std::pair<double, double>> tempos;
    for (const tonaria::EventRecord& event : performance.events()) {
        if (event.kind == tonaria::EVENT_TEMPO) {
            tempos.emplace_back(event.time, event.data2);
        }
    }
    return tempos;
}

PerformanceRules only(bool PerformanceRules::* rule)
{
    PerformanceRules rules;
    rules.*rule = true;
    return rules;
}

const PerformanceRules kWords = only(&PerformanceRules::wordTempo);
const PerformanceRules kFermatas = only(&PerformanceRules::fermatas);
const PerformanceRules kArticulations = only(&PerformanceRules::articulations);
const PerformanceRules kArpeggios = only(&PerformanceRules::arpeggios);
const PerformanceRules kPedal = only(&PerformanceRules::pedal);

// A note of a score and when it sounds under some rules.
struct TimedNote {
    const char* what;
    const char* score;
    const char* pitch;
    double onsetS;
    double offsetS;
};

template <std::size_t N>
void expectTimes(const TimedNote (&cases)[N], PerformanceRules rules)
{
    for (const TimedNote& c : cases) {
        const tonaria::NoteRow row = noteNamed(played(c.score, rules), c.pitch);
        EXPECT_DOUBLE_EQ(row.onsetS, c.onsetS) << c.what << " " << c.pitch;
        EXPECT_DOUBLE_EQ(row.offsetS, c.offsetS) << c.what << " " << c.pitch;
    }
}

}  // namespace

// The tempo an !!!OMD record names times the notes from its line on: a
// quarter note c lasts 60 / (quarter notes per minute) seconds.
TEST(PlayedWordTempo, MetronomeMarksAndWordsInTheirMeter)
{
    struct Case {
        const char* designation;
        const char* meter;
        double quartersPerMinute;
    };
    const Case cases[] = {
        {"!!!OMD: M. M. [quarter] = 108.", "*", 108},
        {"!!!OMD: Lento ([half]=60)", "*", 120},
        {"!!!OMD: [quarter-dot] = 72", "*M6/8", 108},
        {"!!!OMD: [quarter-note] = 92.5", "*", 92.5},
        {"!!!OMD: [half-note-dot] = 40", "*M3/4", 120},
        {"!!!OMD: [eighth] = 120", "*", 60},
        {"!!!OMD: [whole] = 30", "*", 120},
        {"!!!OMD: [sixteenth]= 400", "*", 100},
        {"!!!OMD: Allegro.", "*M2/2", 264},
        {"!!!OMD: Allegro.", "*M6/8", 198},
        {"!!!OMD: ALLEGRETTO.", "*", 116},
        {"!!!OMD-mod: Adagio", "*M3/8", 35},
        {"!!!OMD: Moderato. Allegro vivace", "*M4/4", 112},
        {"!!!OMD: Allegro vivace", "*M4/4", 150},
        {"!!!OMD: Trio.", "*M4/4", 60},           // names no tempo: the default
        {"!!!OMD: [half note] = 66", "*M4/4", 60},  // no mark with a space
    };
    for (const Case& c : cases) {
        const std::string score = std::string(c.designation) + "\n**kern\n" + c.meter + "\n4c\n4d\n*-\n";
        const tonaria::Performance performance = played(score, kWords);
        const tonaria::NoteRow d = noteNamed(performance, "D4");
        EXPECT_DOUBLE_EQ(d.onsetS, 60.0 / c.quartersPerMinute) << c.designation << " in " << c.meter;
        // The rule off: the default tempo.
        EXPECT_DOUBLE_EQ(noteNamed(played(score, {}), "D4").onsetS, 1.0) << c.designation;
    }
}

// After the first *MM a word sets nothing; a record halfway through sets
// the tempo from its line on, and a meter change moves a word's tempo.
TEST(PlayedWordTempo, WhereTheRecordStands)
{
    const tonaria::Performance afterMarking =
        played("**kern\n*MM100\n4c\n!!!OMD: Presto\n4d\n4e\n*-\n", kWords);
    EXPECT_DOUBLE_EQ(noteNamed(afterMarking, "E4").onsetS, 1.2);
    EXPECT_EQ(temposOf(afterMarking).size(), 1u);

    // Before the *MM, the word holds; from it, the *MM.
    const tonaria::Performance halfway =
        played("**kern\n*M4/4\n4c\n!!!OMD: Adagio\n4d\n4e\n*MM120\n4f\n4g\n*-\n", kWords);
    EXPECT_DOUBLE_EQ(noteNamed(halfway, "D4").onsetS, 1.0);
    EXPECT_DOUBLE_EQ(noteNamed(halfway, "E4").onsetS, 1.0 + 60.0 / 70.0);
    EXPECT_DOUBLE_EQ(noteNamed(halfway, "G4").onsetS, 1.0 + 120.0 / 70.0 + 0.5);
    const auto tempos = temposOf(halfway);
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_DOUBLE_EQ(tempos[0].first, 1.0);
    EXPECT_DOUBLE_EQ(tempos[0].second, 70.0);
    EXPECT_DOUBLE_EQ(tempos[1].second, 120.0);

    const tonaria::Performance meters =
        played("!!!OMD: Allegro\n**kern\n*M3/4\n4c\n*M6/8\n4.d\n4.e\n*-\n", kWords);
    EXPECT_DOUBLE_EQ(noteNamed(meters, "D4").onsetS, 60.0 / 132.0);
    EXPECT_DOUBLE_EQ(noteNamed(meters, "E4").onsetS, 60.0 / 132.0 + 1.5 * 60.0 / 198.0);
}

// A held line plays at half tempo until the end of its longest note or rest
// with a fermata; what sounds in the span stretches, what follows moves.
TEST(PlayedFermatas, HeldSpans)
{
    const TimedNote cases[] = {
        {"note", "**kern\n4c;\n4d\n*-\n", "D4", 2.0, 3.0},
        {"note itself", "**kern\n4c;\n4d\n*-\n", "C4", 0.0, 2.0},
        {"rest", "**kern\n4r;\n4d\n*-\n", "D4", 2.0, 3.0},
        // Held for the quarter note, not the half note beside it.
        {"chord, longer note elsewhere", "**kern\t**kern\n4c;\t2e\n4d\t.\n*-\t*-\n", "E4", 0.0, 3.0},
        {"chord, longer note elsewhere", "**kern\t**kern\n4c;\t2e\n4d\t.\n*-\t*-\n", "D4", 2.0, 3.0},
        {"longest of two", "**kern\t**kern\n4c;\t2e;\n4d\t.\n4f\t4g\n*-\t*-\n", "F4", 4.0, 5.0},
        {"barline", "**kern\n4c\n=1;\n4d\n*-\n", "D4", 1.0, 2.0},
        {"grace note", "**kern\n8cq;\n4d\n4e\n*-\n", "E4", 1.0, 2.0},
        {"tie start", "**kern\n[4c;\n4c]\n4d\n*-\n", "D4", 4.0, 5.0},
        {"tie continuation", "**kern\n[4c\n4c_;\n4c]\n4d\n*-\n", "D4", 5.0, 6.0},
        {"overlapping spans halve once", "**kern\t**kern\n2c;\t4e;\n.\t4f;\n4d\t4g\n*-\t*-\n", "D4", 4.0, 5.0},
    };
    expectTimes(cases, kFermatas);
}

// A *MM inside a held span is halved too; the tempo events show the halved
// tempo, the marking and the return.
TEST(PlayedFermatas, AcrossATempoChange)
{
    const tonaria::Performance performance =
        played("**kern\t**kern\n*MM60\t*\n2c;\t4e\n*MM120\t*\n.\t4f\n4d\t4g\n*-\t*-\n", kFermatas);
    EXPECT_DOUBLE_EQ(noteNamed(performance, "F4").onsetS, 2.0);
    EXPECT_DOUBLE_EQ(noteNamed(performance, "D4").onsetS, 3.0);
    EXPECT_DOUBLE_EQ(noteNamed(performance, "D4").offsetS, 3.5);
    const std::vector<std::pair<double, double>> expected = {{0.0, 30.0}, {2.0, 60.0}, {3.0, 120.0}};
    EXPECT_EQ(temposOf(performance), expected);
    EXPECT_NE(jsonOf(performance).find("{\"type\": \"tempo\", \"time_s\": 3, \"quarters_per_minute\": 120}"),
              std::string::npos);
    // Without the rule, the markings alone.
    EXPECT_DOUBLE_EQ(noteNamed(played("**kern\t**kern\n*MM60\t*\n2c;\t4e\n*MM120\t*\n.\t4f\n4d\t4g\n*-\t*-\n", {}),
                               "D4").onsetS,
                     1.5);
}

// Lengths from the onset, accents on the velocity after the dynamics.
TEST(PlayedArticulations, LengthsAndAccents)
{
    struct Case {
        const char* token;
        double offsetS;  // at MM60, a quarter note from 0
        long long velocity;
    };
    const Case cases[] = {
        {"4c'", 0.5, 64},  {"4c`", 0.25, 64}, {"4c~", 1.0, 64}, {"4c", 1.0, 64},  {"4c'~", 0.5, 64},
        {"4c'`", 0.25, 64}, {"4c^", 1.0, 80}, {"4c^^", 1.0, 88}, {"4c'^", 0.5, 80},
    };
    for (const Case& c : cases) {
        const tonaria::NoteRow row =
            noteNamed(played(std::string("**kern\n") + c.token + "\n*-\n", kArticulations), "C4");
        EXPECT_DOUBLE_EQ(row.offsetS, c.offsetS) << c.token;
        EXPECT_EQ(row.velocity, c.velocity) << c.token;
        EXPECT_DOUBLE_EQ(row.durationQ, c.offsetS) << c.token;
    }
    // A tied note: half of its tied length; marks on its continuation change nothing.
    EXPECT_DOUBLE_EQ(noteNamed(played("**kern\n[4c'\n4c]\n*-\n", kArticulations), "C4").offsetS, 1.0);
    EXPECT_DOUBLE_EQ(noteNamed(played("**kern\n[4c\n4c]'\n*-\n", kArticulations), "C4").offsetS, 2.0);
}

// Written once for the chord, or on a positioned rest, the mark is every
// note's; on several notes, theirs alone.
TEST(PlayedArticulations, TheChordRule)
{
    const tonaria::Performance once = played("**kern\n8c# 8G# 8C#'\n*-\n", kArticulations);
    for (const tonaria::NoteRow& row : rowsOf(once)) {
        EXPECT_DOUBLE_EQ(row.offsetS, 0.25) << row.pitch;
    }
    const tonaria::Performance rest = played("**kern\n8bbb 8reee 8rbb`\n*-\n", kArticulations);
    EXPECT_DOUBLE_EQ(noteNamed(rest, "B6").offsetS, 0.125);
    const tonaria::Performance several = played("**kern\n4c'^ 4e'^ 4g\n*-\n", kArticulations);
    EXPECT_DOUBLE_EQ(noteNamed(several, "C4").offsetS, 0.5);
    EXPECT_DOUBLE_EQ(noteNamed(several, "G4").offsetS, 1.0);
    EXPECT_EQ(noteNamed(several, "E4").velocity, 80);
    EXPECT_EQ(noteNamed(several, "G4").velocity, 64);
    // Length and accent apart: once each, the whole chord's.
    const tonaria::Performance apart = played("**kern\n4f' 4c 4A^\n*-\n", kArticulations);
    EXPECT_DOUBLE_EQ(noteNamed(apart, "C4").offsetS, 0.5);
    EXPECT_EQ(noteNamed(apart, "F4").velocity, 80);
}

// Accents add to the velocity of the dynamics, at most 127.
TEST(PlayedArticulations, AccentsOnTheDynamics)
{
    const char* score = "**kern\t**dynam\n4c^\tf\n4d^^\t.\n4e^^\tff\n4f\t.\n*-\t*-\n";
    const tonaria::Performance loud = played(score, kArticulations, true);
    EXPECT_EQ(noteNamed(loud, "C4").velocity, 96 + 16);
    EXPECT_EQ(noteNamed(loud, "D4").velocity, 96 + 24);
    EXPECT_EQ(noteNamed(loud, "E4").velocity, 127);
    EXPECT_EQ(noteNamed(loud, "F4").velocity, 112);
    EXPECT_EQ(noteNamed(played(score, {}, true), "E4").velocity, 112);
}

// From the lowest key up, a sixty-fourth apart, each keeping its end.
TEST(PlayedArpeggios, RolledChords)
{
    // The part cases: these interpretations above "4C 4G::\t4e".
    const std::string part = "**kern\t**kern\n*part1\t*part1\n4C 4G::\t4e\n*-\t*-\n";
    const std::string none = "**kern\t**kern\n*\t*\n4C 4G::\t4e\n*-\t*-\n";
    const TimedNote cases[] = {
        {":", "**kern\n4g 4c: 4e\n*-\n", "C4", 0.0, 1.0},
        {":", "**kern\n4g 4c: 4e\n*-\n", "E4", 0.0625, 1.0},
        {":", "**kern\n4g 4c: 4e\n*-\n", "G4", 0.125, 1.0},
        {"a spine's own roll", "**kern\t**kern\n4C 4G:\t4e\n*-\t*-\n", "E4", 0.0, 1.0},
        {":: rolls the part", part.c_str(), "E4", 0.125, 1.0},
        {":: without parts", none.c_str(), "E4", 0.0, 1.0},
        {"pushed to its end", "**kern\n64c 64e 64g:\n*-\n", "G4", 0.125, 0.1875},
        {"pushed to its end", "**kern\n64c 64e 64g:\n*-\n", "E4", 0.0625, 0.125},
    };
    expectTimes(cases, kArpeggios);
}

// *ped and *Xped for every **kern spine of the part, the spine alone without one.
TEST(PlayedPedal, EventsForThePart)
{
    const tonaria::Performance parts =
        played("**kern\t**kern\t**kern\n*part1\t*part1\t*part2\n*\t*ped\t*\n4c\t4e\t4g\n"
               "*\t*Xped\t*\n4d\t4f\t4a\n*-\t*-\t*-\n",
               kPedal);
    const std::string json = jsonOf(parts);
    EXPECT_NE(json.find("{\"type\": \"pedal\", \"down\": true, \"track\": 1, \"time_s\": 0},\n"
                        "{\"type\": \"pedal\", \"down\": true, \"track\": 2, \"time_s\": 0}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"type\": \"pedal\", \"down\": false, \"track\": 2, \"time_s\": 1}"), std::string::npos);
    EXPECT_EQ(json.find("\"track\": 3, \"time_s\""), std::string::npos) << "the other part has no pedal";

    const tonaria::Performance alone = played("**kern\t**kern\n*ped\t*\n4c\t4e\n*Xped\t*\n*-\t*-\n", kPedal);
    tonaria::StringSink listing;
    tonaria::writeListing(alone, listing);
    EXPECT_NE(listing.text().find("// Pedal down for channel 1\nNoteOn"), std::string::npos) << listing.text();
    EXPECT_NE(listing.text().find("// Pedal up for channel 1\n"), std::string::npos);
    EXPECT_EQ(listing.text().find("channel 2"), std::string::npos);
    EXPECT_EQ(jsonOf(played("**kern\n*ped\n4c\n*-\n", {})).find("pedal"), std::string::npos);
}

// Every corpus file plays under the rules, or fails in the expansion with
// the message of -e, and no file fails under the rules alone.
TEST(PlayedCorpus, EveryFilePlaysOrFailsAsUnderExpand)
{
    const std::filesystem::path corpus = TONARIA_CORPUS_DIR;
    const std::vector<std::string> files = tonaria::testing_support::krnFilesUnder(corpus);
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    auto failure = [](const std::string& file, const tonaria::PerformanceRequest& request) -> std::string {
        tonaria::ThrowOnFailure guard;
        try {
            tonaria::HumdrumScore score(file.c_str());
            tonaria::perform(std::move(score), request);
        } catch (const tonaria::FatalError& error) {
            return std::string("failed: ") + error.message();
        }
        return "";
    };
    tonaria::PerformanceRequest expand;
    expand.expansion = tonaria::ExpansionChoice::Default;
    expand.dynamics = true;
    const tonaria::PerformanceRequest perform = tonaria::performedAsMusician({});
    int failed = 0;
    for (const std::string& file : files) {
        const std::string ruled = failure(file, perform);
        EXPECT_EQ(ruled, failure(file, expand)) << file;
        failed += ruled.empty() ? 0 : 1;
    }
    std::cout << files.size() - static_cast<std::size_t>(failed) << " files play under the rules, " << failed
              << " fail in their expansion\n";
}
