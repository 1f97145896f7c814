/*
 * Tests pairs of a number and a name, and the tables that look such pairs up in either direction.
 * A datum either owns a copy of its name or borrows the caller's pointer, and the tests change or
 * destroy the source text to tell the two apart. Table lookups rely on sorted indexes, so many
 * tests insert after a lookup, rename or copy to check that the indexes follow the entries.
 * Printing is checked in insertion order and in both sorted orders. Tests that end the process or
 * depend on a process-wide counter run in a child.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "FatalTesting.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/foundation/EnumerationTable.h"
#include "tonaria/foundation/ExInterpTable.h"

using tonaria::ENUM_BORROW;
using tonaria::ENUM_COPY;
using tonaria::ENUM_NONE;
using tonaria::EnumerationDatum;
using tonaria::EnumerationTable;
using tonaria::ExInterpTable;
using tonaria::Stream;

namespace {

// Takes the print form as a member pointer, so one helper serves the three listings. Print is a
// separate template parameter, which lets the pointer belong to a base class of Table.
template <typename Table, typename Print>
std::string printed(Table& table, Print print)
{
    std::ostringstream out;
    (table.*print)(out);
    return out.str();
}

}  // namespace

// A fresh datum counts as a copying one although its name is null, and streaming it must write
// nothing instead of touching that null.
TEST(EnumerationDatum, DefaultHasNoValueAndNoName)
{
    EnumerationDatum d;
    EXPECT_EQ(d.getNumber(), ENUM_NONE);
    EXPECT_EQ(d.getName(), nullptr);
    EXPECT_EQ(d.getAllocType(), ENUM_COPY);
    std::ostringstream out;
    out << d;
    EXPECT_EQ(out.str(), "");
}

TEST(EnumerationDatum, CopiedNameIsPrivateBorrowedNameIsShared)
{
    char text[] = "**kern";
    EnumerationDatum owned(1, text, ENUM_COPY);
    EnumerationDatum borrowed(1, text, ENUM_BORROW);
    EnumerationDatum ownedCopy(owned);
    EnumerationDatum borrowedCopy;
    borrowedCopy = borrowed;
    // Changing the source text separates the two modes: copies still read "**kern", while the
    // borrowers still point at this very buffer.
    text[2] = 'K';
    EXPECT_STREQ(owned.getName(), "**kern");
    EXPECT_STREQ(ownedCopy.getName(), "**kern");
    EXPECT_NE(ownedCopy.getName(), owned.getName());
    EXPECT_EQ(borrowed.getName(), text);
    EXPECT_EQ(borrowedCopy.getName(), text);
    EXPECT_EQ(borrowedCopy.getAllocType(), ENUM_BORROW);

    // Renaming from its own name must not read freed memory.
    owned.setName(owned.getName(), ENUM_COPY);
    EXPECT_STREQ(owned.getName(), "**kern");
    EnumerationDatum& alias = owned;
    // Assignment to itself through the alias: releasing the old name before copying would destroy
    // the source.
    owned = alias;
    EXPECT_STREQ(owned.getName(), "**kern");
    owned.setValue(7, "x", ENUM_COPY);
    EXPECT_EQ(owned.getNumber(), 7);
    EXPECT_STREQ(owned.getName(), "x");
}

TEST(EnumerationDatum, ComparesByNumberThenName)
{
    struct Case {
        int n1;
        const char* s1;
        int n2;
        const char* s2;
        int expected;
    };
    // The number decides first, so 1 with "b" sorts before 2 with "a"; names matter only for equal
    // numbers. Results are exactly -1, 0 or 1. The byte 0xe9 is 233 and sorts after 'z' at 122,
    // which a signed comparison would reverse.
    const Case cases[] = {
        {1, "b", 2, "a", -1}, {2, "a", 1, "b", 1}, {3, "a", 3, "b", -1},
        {3, "b", 3, "a", 1},  {3, "a", 3, "a", 0}, {3, "\xe9", 3, "z", 1},  // byte-wise, unsigned
    };
    for (const Case& c : cases) {
        EnumerationDatum a(c.n1, c.s1, ENUM_BORROW);
        EnumerationDatum b(c.n2, c.s2, ENUM_BORROW);
        EXPECT_EQ(a.compare(b), c.expected) << c.n1 << c.s1 << " vs " << c.n2 << c.s2;
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a < b, c.expected == -1);
        EXPECT_EQ(a > b, c.expected == 1);
    }
}

TEST(EnumerationDatum, StreamOutput)
{
    std::ostringstream out;
    // A datum numbered ENUM_NONE prints nothing even when it has a name, so the text ends at the
    // separator.
    out << EnumerationDatum(999, "**qual", ENUM_BORROW) << '|'
        << EnumerationDatum(ENUM_NONE, "X", ENUM_BORROW);
    EXPECT_EQ(out.str(), "999:\t**qual|");
}

TEST(EnumerationDatum, FailuresAreFatalOnStandardError)
{
    EXPECT_FATAL(EnumerationDatum(1, "a", 2), Stream::Error, "Error: unknown allocation type: 2");
    EnumerationDatum d(1, "a", ENUM_COPY);
    EXPECT_FATAL(d.setName("b", -1), Stream::Error, "Error: unknown allocation type: -1");
    // The refused call must change nothing. The name is checked next, and the comparisons further
    // down only work out if the number is still 1.
    EXPECT_FATAL(d.setValue(2, "b", 5), Stream::Error, "Error: unknown allocation type: 5");
    EXPECT_STREQ(d.getName(), "a");

    const char* missing = "Error: there is no string in the enumaration datum";
    EnumerationDatum nameless;
    // Equal numbers force the comparison on to the names, where the null one is fatal.
    nameless.setNumber(1);
    EXPECT_FATAL(d.compare(nameless), Stream::Error, missing);
    EXPECT_FATAL(d.compareName(static_cast<const char*>(nullptr)), Stream::Error, missing);
    // Different numbers decide without looking at the names.
    nameless.setNumber(2);
    EXPECT_EQ(d.compare(nameless), -1);
}

TEST(EnumerationDatum, BadAllocationTypeEndsTheProcess)
{
    EXPECT_FATAL_EXIT(EnumerationDatum(1, "a", 2), "^Error: unknown allocation type: 2\n$");
}

TEST(ExInterpTable, FixedEntries)
{
    ExInterpTable& table = tonaria::exclusiveInterpretations();
    EXPECT_EQ(table.getNumber("**kern"), 1);
    EXPECT_EQ(table.getNumber("**qual"), 999);
    // "**unknown" is an ordinary entry with number 0, distinct from ENUM_NONE, the answer for a
    // name that is not in the table.
    EXPECT_EQ(table.getNumber("**unknown"), 0);
    EXPECT_EQ(table.getNumber("**never-registered"), ENUM_NONE);
    EXPECT_STREQ(table.getName(999), "**qual");
    EXPECT_STREQ(table.getName(1), "**kern");
    EXPECT_STREQ(table.getName(5), "");
    EXPECT_STREQ(table.getName(ENUM_NONE), "");
    EXPECT_TRUE(table.hasName("**kern"));
    // Names match exactly; a trailing space is enough to miss.
    EXPECT_FALSE(table.hasName("**kern "));
    EXPECT_TRUE(table.hasNumber(0));
    EXPECT_FALSE(table.hasNumber(2));
    EXPECT_EQ(&table, &tonaria::exclusiveInterpretations());
}

TEST(ExInterpTable, PrintForms)
{
    // A local table starts with the three fixed entries but is not affected by what the shared one
    // has registered.
    ExInterpTable table;
    EXPECT_EQ(printed(table, &ExInterpTable::print), "0:\t**unknown\n1:\t**kern\n999:\t**qual\n");
    EXPECT_EQ(printed(table, &ExInterpTable::printByName),
              "1:\t**kern\n999:\t**qual\n0:\t**unknown\n");
    EXPECT_EQ(printed(table, &ExInterpTable::printByNumber),
              "0:\t**unknown\n1:\t**kern\n999:\t**qual\n");
    // An entry numbered ENUM_NONE is an empty line in insertion order and
    // absent from the sorted forms.
    table.add(ENUM_NONE, "**none");
    EXPECT_EQ(printed(table, &ExInterpTable::print),
              "0:\t**unknown\n1:\t**kern\n999:\t**qual\n\n");
    EXPECT_EQ(printed(table, &ExInterpTable::printByNumber),
              "0:\t**unknown\n1:\t**kern\n999:\t**qual\n");
}

// Registrations draw on one counter for all tables: two names in the shared table take 1000 and
// 1001, so the first in another table gets 1002, yet the names stay separate. The child reports
// through its exit status, 3 meaning that a check failed.
TEST(ExInterpTable, RegisteredNamesCountFrom1000ForTheWholeProcess)
{
    // Run in a fresh process so that no earlier registration moved the counter.
    EXPECT_EXIT(
        {
            ExInterpTable& table = tonaria::exclusiveInterpretations();
            int text = table.registerName("**text");
            int dynam = table.registerName("**dynam");
            // A second table draws from the same counter.
            ExInterpTable other;
            int harm = other.registerName("**harm");
            bool ok = text == 1000 && dynam == 1001 && harm == 1002 &&
                      table.getNumber("**text") == 1000 &&
                      std::strcmp(table.getName(1001), "**dynam") == 0 &&
                      !table.hasName("**harm") && other.getNumber("**harm") == 1002;
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ExInterpTable, RegisteredNameIsCopied)
{
    ExInterpTable table;
    std::string name = "**temporary";
    int number = table.registerName(name.c_str());
    // Overwrites the string after registration, so a table that had kept the caller's pointer
    // would no longer return the old name. The number is not compared with a constant because the
    // counter is shared by the process.
    name.assign("overwritten");
    EXPECT_STREQ(table.getName(number), "**temporary");
    EXPECT_EQ(table.getNumber("**temporary"), number);
}

TEST(EnumerationTable, AddNextTakesLargestNumberPlusOne)
{
    ExInterpTable interps;
    // Although the largest fixed entry is 999, numbering starts at 32768 and then counts up.
    EXPECT_EQ(interps.addNext("**a"), 32768);
    EXPECT_EQ(interps.addNext("**b"), 32769);
    EXPECT_EQ(interps.getNumber("**b"), 32769);

    EnumerationTable table;
    table.add(40000, "high");
    table.add(5, "low");
    // Entries above that start push it up: with 40000 present the next number is 40001, even
    // though 5 was added last.
    EXPECT_EQ(table.addNext("next"), 40001);
}

TEST(EnumerationTable, NoneName)
{
    EnumerationTable table;
    table.add(3, "c");
    // Until it is given a name, the ENUM_NONE entry answers to the empty string in both
    // directions.
    EXPECT_STREQ(table.getName(ENUM_NONE), "");
    EXPECT_EQ(table.getNumber(""), ENUM_NONE);
    EXPECT_EQ(table.getNumber("c"), 3);  // indexes are now built
    // Renaming after a lookup must also update the index by name: "X" has to be found, the empty
    // name has to disappear, and other entries must keep working.
    table.setNoneName("X", ENUM_BORROW);
    EXPECT_STREQ(table.getName(ENUM_NONE), "X");
    EXPECT_EQ(table.getNumber("X"), ENUM_NONE);
    EXPECT_TRUE(table.hasName("X"));
    EXPECT_FALSE(table.hasName(""));
    EXPECT_EQ(table.getNumber("c"), 3);
}

TEST(EnumerationTable, InsertionsAfterLookupsAreFound)
{
    EnumerationTable table;
    table.add(10, "ten");
    EXPECT_EQ(table.getNumber("ten"), 10);
    // The lookup above has already built the indexes. The new numbers fall on either side of 10,
    // so adding them at the end without sorting would break the binary search.
    table.add(2, "two");
    table.add(30, "thirty");
    EXPECT_EQ(table.getNumber("two"), 2);
    EXPECT_STREQ(table.getName(30), "thirty");
    EXPECT_STREQ(table.getName(10), "ten");
}

TEST(EnumerationTable, ManyEntriesInBothDirections)
{
    // Shuffled insertion so that the sorts, not the insertion order, make
    // the binary searches work.
    std::vector<int> numbers(5000);
    for (int i = 0; i < 5000; i++) {
        // Numbers run from -7000 to 7997 in steps of three, so negative ones are covered and -6999
        // is certain to be absent.
        numbers[static_cast<size_t>(i)] = i * 3 - 7000;
    }
    std::mt19937 rng(12345);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    EnumerationTable table;
    for (int n : numbers) {
        table.add(n, ("name" + std::to_string(n)).c_str(), ENUM_COPY);
    }
    for (int n : numbers) {
        ASSERT_EQ(table.getNumber(("name" + std::to_string(n)).c_str()), n);
        ASSERT_EQ(table.getName(n), "name" + std::to_string(n));
    }
    EXPECT_FALSE(table.hasNumber(-6999));
    EXPECT_FALSE(table.hasName("name"));
    // The 5000 added entries plus the one for ENUM_NONE, which exists even though no name was set
    // for it.
    EXPECT_EQ(table.getSize(), 5001);
}

TEST(EnumerationTable, LookupsBetweenInsertionsFindEverything)
{
    // A reader looks each interpretation up before registering it, so
    // insertions and lookups alternate; every earlier entry must stay
    // findable in both directions, and the sorted listings stay whole.
    EnumerationTable table;
    std::mt19937 rng(7);
    std::vector<int> numbers;
    for (int i = 0; i < 700; i++) {
        // Doubling keeps the numbers even, so n + 1 is odd and can be used below as a number that
        // is never present.
        int n = static_cast<int>(rng() % 100000) * 2;
        // The generator can repeat a number; a repeat is skipped because the lookup below expects
        // the name to be new.
        if (std::find(numbers.begin(), numbers.end(), n) != numbers.end()) {
            continue;
        }
        std::string name = "n" + std::to_string(n);
        ASSERT_EQ(table.getNumber(name.c_str()), ENUM_NONE);
        table.add(n, name.c_str());
        numbers.push_back(n);
        // Picks one of the entries so far, possibly the newest, and checks it in both directions
        // before the next insertion.
        int old = numbers[rng() % numbers.size()];
        ASSERT_EQ(table.getName(old), "n" + std::to_string(old));
        ASSERT_EQ(table.getNumber(("n" + std::to_string(old)).c_str()), old);
        ASSERT_FALSE(table.hasNumber(n + 1));
    }
    std::vector<int> sortedNumbers = numbers;
    std::sort(sortedNumbers.begin(), sortedNumbers.end());
    std::string expected;
    for (int n : sortedNumbers) {
        expected += std::to_string(n) + ":\tn" + std::to_string(n) + "\n";
    }
    EXPECT_EQ(printed(table, &EnumerationTable::printByNumber), expected);
    EXPECT_EQ(table.addNext("top"), sortedNumbers.back() + 1);
    std::vector<std::string> names;
    for (int n : numbers) {
        names.push_back("n" + std::to_string(n));
    }
    names.push_back("top");
    std::sort(names.begin(), names.end());
    std::string byName = printed(table, &EnumerationTable::printByName);
    size_t at = 0;
    for (const std::string& name : names) {
        // Each search starts at the previous hit, so the names must appear in ascending order. The
        // tab before and the newline after keep "n12" from being found inside "n123".
        at = byName.find(":\t" + name + "\n", at);
        ASSERT_NE(at, std::string::npos) << name;
    }
}

// The alarm kills the child after 20 seconds, which is not an exit with status 0, so slowness
// fails the test. Entry i is numbered 1000 + i: "**x12345" must give 13345, and 60999 must give
// "**x59999".
TEST(EnumerationTable, AlternatingLookupAndInsertionStaysFast)
{
    // Tens of thousands of distinct interpretations in one file must not
    // cost a full sort per new name.
    EXPECT_EXIT(
        {
            alarm(20);
            EnumerationTable table;
            bool ok = true;
            for (int i = 0; i < 60000; i++) {
                std::string name = "**x" + std::to_string(i);
                ok = ok && table.getNumber(name.c_str()) == ENUM_NONE;
                table.add(1000 + i, name.c_str());
            }
            ok = ok && table.getNumber("**x12345") == 13345 &&
                 std::strcmp(table.getName(60999), "**x59999") == 0;
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Two entries may share a name. Which number a lookup by name returns is left open, but both
// numbers must still lead to the name.
TEST(EnumerationTable, DuplicateNameGivesOneOfItsNumbers)
{
    EnumerationTable table;
    table.add(4, "same");
    table.add(9, "same");
    int n = table.getNumber("same");
    EXPECT_TRUE(n == 4 || n == 9) << n;
    EXPECT_STREQ(table.getName(4), "same");
    EXPECT_STREQ(table.getName(9), "same");
}

TEST(EnumerationTable, CopyIsIndependent)
{
    EnumerationTable copy;
    {
        EnumerationTable original;
        std::string name = "owned";
        original.add(1, name.c_str(), ENUM_COPY);
        original.add(2, "borrowed", ENUM_BORROW);
        EXPECT_EQ(original.getNumber("owned"), 1);
        // The original has already been searched, so the copy is made from a table with built
        // indexes and must still accept and find a new entry of its own.
        EnumerationTable second(original);
        second.add(3, "extra");
        EXPECT_FALSE(original.hasName("extra"));
        // Both source tables and the local string are gone after this block. The copied name must
        // survive in the assigned table, and the borrowed one is a literal that outlives them.
        copy = second;
    }
    EXPECT_EQ(copy.getNumber("owned"), 1);
    EXPECT_EQ(copy.getNumber("borrowed"), 2);
    EXPECT_EQ(copy.getNumber("extra"), 3);
    std::ostringstream out;
    copy.print(out);
    EXPECT_EQ(out.str(), "1:\towned\n2:\tborrowed\n3:\textra\n");
}
