/*
 * Checks how an option definition such as "t|tempo=d:60" is held, parsed and refused. The record
 * and the name entry are tested alone first, then whole definitions go through Options::define and
 * are read back by name. Malformed text must end in a fatal failure, which EXPECT_FATAL catches as
 * an exception, so fatal failures have to be set to throw before these tests run. Look-ups of
 * absent names need error checking turned off first, which lenient does by processing without any
 * arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "FatalTesting.h"
#include "tonaria/options/OptionName.h"
#include "tonaria/options/OptionRecord.h"
#include "tonaria/options/Options.h"

using tonaria::OptionName;
using tonaria::OptionRecord;
using tonaria::Options;
using tonaria::Stream;

namespace {

// Error checking off, so that undefined names can be asked about.
void lenient(Options& options) { options.process(0, 0); }

}  // namespace

TEST(OptionRecord, GivenValueOverridesDefault)
{
    OptionRecord record("t|tempo=d:60", 'd', "60", nullptr);
    EXPECT_STREQ(record.getDefinition(), "t|tempo=d:60");
    EXPECT_EQ(record.getType(), 'd');
    EXPECT_FALSE(record.isModified());
    EXPECT_EQ(record.getModified(), nullptr);
    EXPECT_STREQ(record.getOption(), "60");
    // A given value hides the default without overwriting it, so clearing it brings "60" back.
    record.setModified("90");
    EXPECT_TRUE(record.isModified());
    EXPECT_STREQ(record.getOption(), "90");
    record.clearModified();
    EXPECT_STREQ(record.getOption(), "60");
    record.setModified("1");
    record.reset();
    EXPECT_EQ(record.getDefinition(), nullptr);
    EXPECT_STREQ(record.getDefault(), "");
    EXPECT_FALSE(record.isModified());

    // A fresh record differs from a reset one: its default is null, while reset leaves an empty
    // string. Both have a null definition.
    OptionRecord empty;
    EXPECT_EQ(empty.getType(), 's');
    EXPECT_EQ(empty.getDefinition(), nullptr);
    EXPECT_EQ(empty.getDefault(), nullptr);
    EXPECT_FATAL(empty.setDefault(nullptr), Stream::Output, "Error: default string cannot be null");
}

TEST(OptionName, HoldsCopy)
{
    std::string text = "tempo";
    OptionName name(text.c_str(), 3);
    // The new text has the same length, so it normally lands in the same buffer; a name that kept
    // only the pointer would now read "other".
    text = "other";
    EXPECT_STREQ(name.getName(), "tempo");
    EXPECT_EQ(name.getIndex(), 3);
    name.setName("t");
    name.setIndex(0);
    EXPECT_STREQ(name.getName(), "t");
    EXPECT_EQ(name.getIndex(), 0);
    // An unset entry has index -1, the same value getRegIndex gives for a name that is not
    // defined.
    EXPECT_EQ(OptionName().getIndex(), -1);
}

TEST(OptionDefinition, MalformedDefinitionsAreFatal)
{
    struct Case {
        const char* definition;
        Stream stream;
        const char* message;
    };
    // Blanks and bars alone do not make a name, and a blank type is reported as ''. In "x=bool"
    // and "x=d 2.5" the type letter is valid, but what follows it is not a colon. The last case
    // clashes with itself, so its message quotes one definition twice.
    const Case cases[] = {
        {"xb", Stream::Output, "Error: no \"=\" in option definition: xb"},
        {"=b", Stream::Output, "Error: must specify an option name in definition: =b"},
        {"|=b", Stream::Output, "Error: must specify an option name in definition: |=b"},
        {" \t| =b", Stream::Output, "Error: must specify an option name in definition:  \t| =b"},
        {"x=", Stream::Output, "Error: unknown option type '' in defintion: x="},
        {"x=  ", Stream::Output, "Error: unknown option type '' in defintion: x=  "},
        {"x=q", Stream::Output, "Error: unknown option type 'q' in defintion: x=q"},
        {"x=bool", Stream::Output, "Unknown error in definition: x=bool"},
        {"x=d 2.5", Stream::Output, "Unknown error in definition: x=d 2.5"},
        {"a|a=b", Stream::Error,
         "option name \"a\" from definition: a|a=b\nis already defined in definition: a|a=b"},
    };
    for (const Case& c : cases) {
        Options options;
        SCOPED_TRACE(c.definition);
        EXPECT_FATAL(options.define(c.definition, ""), c.stream, c.message);
    }
}

TEST(OptionDefinition, NameTakenByAnEarlierDefinition)
{
    Options options;
    options.define("t|tempo=d:60", "tempo");
    // The free name "x" stands before the taken one, so the clash only shows at the second name.
    EXPECT_FATAL(options.define("x|tempo=b", "other"), Stream::Error,
                 "option name \"tempo\" from definition: x|tempo=b\n"
                 "is already defined in definition: t|tempo=d:60");
    // The failed definition registered nothing, not even its first name.
    lenient(options);
    EXPECT_EQ(options.getRegIndex("x"), -1);
    EXPECT_EQ(options.getRegIndex("tempo"), 0);
}

TEST(OptionDefinition, AcceptedForms)
{
    Options options;
    // Blanks around the name, the type and the colon are dropped, but those after the default
    // stay: the value is "2.5 ".
    options.define("x = d : 2.5 ", "");
    options.define("e=s:", "");
    options.define("U=B", "");
    options.define("MIDI|midi=b", "");
    // Tabs and newlines separate names just as bars do, and the empty name between two bars is
    // ignored, which leaves p, q, r and s.
    options.define("p\tq\nr||s=i:0x10", "");
    options.define("w=s:  a b:c  ", "");
    options.define("n=i", "");
    lenient(options);

    EXPECT_EQ(options.getType("x"), 'd');
    EXPECT_STREQ(options.getString("x"), "2.5 ");
    EXPECT_STREQ(options.getString("e"), "");
    EXPECT_EQ(options.getType("U"), 'b');
    // The index counts definitions, not names, so both spellings give 3. Names are case-sensitive,
    // hence -1 for "Midi".
    EXPECT_EQ(options.getRegIndex("MIDI"), 3);
    EXPECT_EQ(options.getRegIndex("midi"), 3);
    EXPECT_EQ(options.getRegIndex("Midi"), -1);
    for (const char* alias : {"p", "q", "r", "s"}) {
        EXPECT_EQ(options.getRegIndex(alias), 4) << alias;
    }
    EXPECT_EQ(options.getInt("s"), 16);
    EXPECT_STREQ(options.getString("w"), "a b:c  ");
    // Without a colon the default reads as an empty string, not null, and converts to 0.
    EXPECT_STREQ(options.getString("n"), "");
    EXPECT_EQ(options.getInt("n"), 0);
}

TEST(OptionDefinition, ManyNamesAreAllFound)
{
    // Enough names that a faulty sort or binary search would lose some.
    Options options;
    for (int i = 0; i < 300; i++) {
        // For i = 5 this gives "o5|long-294=i:5", so short and long names run in opposite
        // directions while index and default both equal i.
        std::string definition = "o" + std::to_string(i) + "|long-" + std::to_string(299 - i) + "=i:" +
                                 std::to_string(i);
        options.define(definition.c_str(), "");
    }
    lenient(options);
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(options.getRegIndex(("o" + std::to_string(i)).c_str()), i);
        ASSERT_EQ(options.getInt(("long-" + std::to_string(299 - i)).c_str()), i);
    }
    // A definition after the look-ups is found as well.
    options.define("late=b", "");
    // Indexes 0 to 299 are taken, so the late definition gets 300, and the earlier names must
    // still be found.
    EXPECT_EQ(options.getRegIndex("late"), 300);
    EXPECT_EQ(options.getRegIndex("o0"), 0);
}
