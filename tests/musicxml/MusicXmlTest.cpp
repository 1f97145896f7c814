/*
 * Checks the MusicXML writer at two levels. The rhythm tests turn kern pieces or tick counts into
 * exact lengths in quarter notes and into the note shape, dots and tuplet ratio that draw them.
 * The document tests read a short Humdrum text, analyse its rhythm where documentOf is used, write
 * it and look for telling fragments of the XML, so unrelated changes in layout do not break them.
 */
#include <gtest/gtest.h>

#include <string>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/musicxml/MusicXml.h"
#include "tonaria/musicxml/ScoreModel.h"

using namespace tonaria;
using namespace tonaria::detail;

TEST(MusicXmlRhythm, PiecesAsExactFractionsAndLooks)
{
    struct Case {
        const char* piece;
        long long numerator;
        long long denominator;
        const char* type;  // null: none
        int dots;
        long long actual;
        long long normal;
    };
    // Lengths are in quarters, and the look must multiply back to them. "12g" is 4/12 = 1/3, drawn
    // as an eighth (1/2) in the ratio 3 to 2: 1/2 * 2/3 = 1/3. "1%3a" is 4 * 3 = 12, a breve of 8
    // with one dot.
    const Case cases[] = {
        {"4c", 1, 1, "quarter", 0, 1, 1},
        {"8.d", 3, 4, "eighth", 1, 1, 1},
        {"2..e", 7, 2, "half", 2, 1, 1},
        {"3f", 4, 3, "half", 0, 3, 2},
        {"12g", 1, 3, "eighth", 0, 3, 2},
        {"6a", 2, 3, "quarter", 0, 3, 2},
        {"5b", 4, 5, "quarter", 0, 5, 4},
        {"20c", 1, 5, "16th", 0, 5, 4},
        {"7d", 4, 7, "quarter", 0, 7, 4},
        {"0e", 8, 1, "breve", 0, 1, 1},
        {"00e", 16, 1, "long", 0, 1, 1},
        {"3%2a", 8, 3, "whole", 0, 3, 2},
        {"1%3a", 12, 1, "breve", 1, 1, 1},
        {"qc", 0, 1, nullptr, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        Fraction f = rhythmOfPiece(c.piece);
        EXPECT_EQ(f.numerator, c.numerator);
        EXPECT_EQ(f.denominator, c.denominator);
        NoteLook look = lookOfPiece(c.piece);
        if (c.type == nullptr) {
            // A piece without duration has no note type; -1 must not be used as an index into
            // NOTE_TYPES, so the case ends here.
            EXPECT_EQ(look.type, -1);
            continue;
        }
        ASSERT_GE(look.type, 0);
        EXPECT_STREQ(NOTE_TYPES[look.type], c.type);
        EXPECT_EQ(look.dots, c.dots);
        EXPECT_EQ(look.actual, c.actual);
        EXPECT_EQ(look.normal, c.normal);
    }
}

TEST(MusicXmlRhythm, DurationsOfSplitNotes)
{
    // 12 ticks a quarter: a dotted half, a quarter of a triplet, and a
    // length no single value writes (drawn with the value below it).
    NoteLook look = lookOfDuration(36, 12, 1, 1);
    EXPECT_STREQ(NOTE_TYPES[look.type], "half");
    EXPECT_EQ(look.dots, 1);
    // 8 of 12 ticks are 2/3 of a quarter, which is a quarter in the ratio 3 to 2.
    look = lookOfDuration(8, 12, 3, 2);
    EXPECT_STREQ(NOTE_TYPES[look.type], "quarter");
    EXPECT_EQ(look.actual, 3);
    // 60 ticks are five quarters, between a whole note (4) and a dotted whole (6), so the lower
    // one is drawn.
    look = lookOfDuration(60, 12, 1, 1);
    EXPECT_STREQ(NOTE_TYPES[look.type], "whole");
}

namespace {

std::string documentOf(const char* text, MusicXmlOptions options = {})
{
    HumdrumScore score;
    score.readString(text);
    // The rhythm is analysed after reading and before writing, because the analysis works on the
    // lines just read.
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    return musicXmlString(score, options);
}

}  // namespace

TEST(MusicXmlDocument, NotesPastTheBarlineGoOnTied)
{
    // The whole note of the lower spine lasts past the barline: it is
    // written as two tied halves, one in each measure.
    const std::string xml = documentOf("**kern\t**kern\n*M2/4\t*M2/4\n=1\t=1\n1c\t2e\n=2\t=2\n.\t2f\n==\t==\n*-\t*-\n");
    EXPECT_NE(xml.find("<tie type=\"start\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<tie type=\"stop\"/>"), std::string::npos);
    // At one division a quarter, an unsplit whole note would show up as a duration of 4.
    EXPECT_EQ(xml.find("<duration>4</duration>"), std::string::npos) << xml;
}

TEST(MusicXmlDocument, TextIsEscapedAndMadeUtf8)
{
    // A Latin-1 byte becomes its character; markup characters are escaped.
    const std::string xml = documentOf("!!!OTL: Caf\xe9 <&>\n**kern\n4c\n*-\n");
    // The single byte 0xE9 is two bytes in UTF-8, 0xC3 0xA9.
    EXPECT_NE(xml.find("Caf\xc3\xa9 &lt;&amp;&gt;"), std::string::npos) << xml;
}

TEST(MusicXmlDocument, ScoreWithoutKernStillHasAPartAndAMeasure)
{
    const std::string xml = documentOf("**text\nla\n*-\n");
    EXPECT_NE(xml.find("<score-part id=\"P1\">"), std::string::npos);
    EXPECT_NE(xml.find("<measure number="), std::string::npos);
}

TEST(MusicXmlDocument, RepeatsOnlyWhenAsked)
{
    const char* score = "**kern\n=1\n1c\n=2:|!\n1d\n==\n*-\n";
    EXPECT_NE(documentOf(score).find("<repeat direction=\"backward\"/>"), std::string::npos);
    // Repeats are written by default, as the check above shows; only this option turns them off.
    MusicXmlOptions plain;
    plain.repeats = false;
    EXPECT_EQ(documentOf(score, plain).find("<repeat"), std::string::npos);
}

TEST(MusicXmlDocument, APerformanceAndItsRequestWriteTheSameScore)
{
    // With its repeats played, and as written: the request's writer makes
    // only the expansion, the performance's writes the score it played.
    const char* text = "**kern\n*M2/4\n=1\n2c\n=2:|!\n2d\n==\n*-\n";
    for (tonaria::ExpansionChoice choice : {tonaria::ExpansionChoice::None, tonaria::ExpansionChoice::Default}) {
        PerformanceRequest request;
        request.expansion = choice;
        HumdrumScore score;
        score.readString(text);
        StringSink fromRequest;
        writeMusicXml(score, request, fromRequest);
        // Each route reads its own score, so neither can see changes the other made.
        HumdrumScore again;
        again.readString(text);
        const Performance performance = perform(again, request);
        StringSink fromPerformance;
        writeMusicXml(performance, fromPerformance);
        EXPECT_EQ(fromRequest.text(), fromPerformance.text());
        // With the default expansion the repeat is played out in full, so no repeat sign may
        // remain; with none, the sign must still be there.
        const bool played = choice == tonaria::ExpansionChoice::Default;
        EXPECT_EQ(fromRequest.text().find("<repeat") == std::string::npos, played);
    }
}
