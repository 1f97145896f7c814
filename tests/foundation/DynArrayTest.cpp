/*
 * Pins down how the two growable arrays manage size, capacity and contents. Size counts the
 * elements in use and capacity the slots allocated; appending, indexing just past the end,
 * resizing and assigning each change them by their own rule, and the tests read both after each
 * kind of step. Further tests cover what survives a move to a new block, which slots start out as
 * zero, and the exact message for each misuse. The Array tests differ mainly in the starting size
 * of four and in assignment and zeroing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "FatalTesting.h"
#include "tonaria/foundation/Array.h"
#include "tonaria/foundation/DynArray.h"

using namespace tonaria;

// The capacity grows by a fixed step and does not double: 8 slots, then 16 at the ninth append.
// After the step is changed to 100, the seventeenth append gives 16 + 100 = 116.
TEST(DynArray, DefaultAppendGrowsByFixedStep)
{
    DynArray<int> a;
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.getAllocSize(), 0);
    for (int i = 0; i < 8; i++) {
        a.append(i);
    }
    EXPECT_EQ(a.getAllocSize(), 8);
    a.append(8);
    EXPECT_EQ(a.getAllocSize(), 16);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(a[i], i);
    }
    a.setGrowth(100);
    for (int i = 9; i < 17; i++) {
        a.append(i);
    }
    EXPECT_EQ(a.getAllocSize(), 116);
}

TEST(DynArray, AppendingOwnElementAcrossGrowth)
{
    // The block moves while growing; the appended copy must not be read
    // from the old one.
    DynArray<std::string> a;
    const std::string longText(100, 'x');
    a.append(longText);
    for (int i = 1; i < 8; i++) {
        a.append("y");
    }
    // The array must be full here, or the next append would not move the block and the test would
    // prove nothing.
    ASSERT_EQ(a.getSize(), a.getAllocSize());
    a.append(a[0]);
    EXPECT_EQ(a[8], longText);
    EXPECT_EQ(a[0], longText);

    DynArray<std::string> b;
    // With a step of one, the single element already fills the block, so the second append
    // reallocates while its argument still refers to the old slot.
    b.setGrowth(1);
    b.append(longText);
    b.append(std::move(b[0]));
    EXPECT_EQ(b[1], longText);
}

TEST(DynArray, GrowthOnIndexOnlyAtTheEnd)
{
    DynArray<int> a;
    a.allowGrowth(true);
    // Writing at an index equal to the size adds one element, even to an empty array.
    for (int i = 0; i < 3; i++) {
        a[i] = i * 10;
    }
    EXPECT_EQ(a.getSize(), 3);
    a[3] = 30;
    EXPECT_EQ(a.getSize(), 4);
    EXPECT_EQ(a[3], 30);

    DynArray<int> b;
    b.allowGrowth(true);
    b.append(1);
    b.append(2);
    b.append(3);
    // Size is 3, so only index 3 could grow the array; 4 would leave a hole and is fatal even with
    // growth allowed.
    EXPECT_FATAL(b[4] = 1, Stream::Error, "Error: accessing invalid array location 4 Maximum is 2");
    EXPECT_FATAL(b[-1] = 1, Stream::Error, "Error: accessing invalid array location -1 Maximum is 2");
    b.allowGrowth(false);
    EXPECT_FATAL(b[3] = 1, Stream::Error, "Error: accessing invalid array location 3 Maximum is 2");
    const DynArray<int>& cb = b;
    EXPECT_FATAL((void)cb[3], Stream::Error, "Error: accessing invalid array location 3 Maximum is 2");

    DynArray<int> empty;
    // The reported maximum is size minus one, hence -1 for an empty array.
    EXPECT_FATAL((void)empty[0], Stream::Error, "Error: accessing invalid array location 0 Maximum is -1");
}

TEST(DynArray, SizeAndAllocSize)
{
    Array<int> a;
    EXPECT_EQ(a.getSize(), 4);
    EXPECT_EQ(a.getAllocSize(), 4);
    // Resizing past the capacity allocates exactly the requested 5 slots, without rounding up by
    // the growth step.
    a.setSize(5);
    EXPECT_EQ(a.getAllocSize(), 5);
    EXPECT_EQ(a.getSize(), 5);

    DynArray<int> b;
    b.append(1);
    b.append(2);
    b.append(3);
    EXPECT_FATAL(b.setAllocSize(2), Stream::Error,
                 "Error: cannot set allocated size smaller than actual size.");
    // Capacity may shrink down to the size itself. The three appends had reserved 8 slots, and the
    // elements must survive the move into 3.
    b.setAllocSize(3);
    EXPECT_EQ(b.getAllocSize(), 3);
    EXPECT_EQ(b.getSize(), 3);
    EXPECT_EQ(b[0] + b[1] + b[2], 6);

    // The reader's pre-sizing idiom: 1000 slots, none in use.
    DynArray<int> c;
    c.setSize(1000);
    c.setSize(0);
    c.setAllocSize(1000);
    EXPECT_EQ(c.getAllocSize(), 1000);
    EXPECT_EQ(c.getSize(), 0);
}

TEST(DynArray, CopyIsDeepAndKeepsSettings)
{
    DynArray<std::string> a;
    a.setGrowth(3);
    a.allowGrowth(true);
    a.append("x");
    a.append("y");
    DynArray<std::string> b(a);
    b[0] = "changed";
    EXPECT_EQ(a[0], "x");
    // The copy allocates only the 2 slots in use, although the source holds 3. Index 2 then grows
    // it by the copied step, 2 + 3 = 5.
    EXPECT_EQ(b.getAllocSize(), 2);
    b[2] = "z";  // growth setting carried over
    EXPECT_EQ(b.getAllocSize(), 5);
}

TEST(Array, AssignmentReallocatesOnlyWhenTooSmall)
{
    Array<int> five(5);
    for (int i = 0; i < 5; i++) {
        five[i] = i + 1;
    }
    five.setGrowth(7);

    Array<int> small;  // capacity 4, step 4
    // Four slots cannot hold five elements, so the block is replaced and the source's step is
    // taken over: the next growth gives 5 + 7 = 12.
    small = five;
    EXPECT_EQ(small.getAllocSize(), 5);
    EXPECT_EQ(small.getSize(), 5);
    small.append(6);
    EXPECT_EQ(small.getAllocSize(), 12);  // took over the step 7

    Array<int> large(10);
    large.setGrowth(2);
    // Ten slots are enough, so block and step stay. Five appends fill it, and the one after that
    // grows it to 10 + 2 = 12.
    large = five;
    EXPECT_EQ(large.getAllocSize(), 10);
    EXPECT_EQ(large.getSize(), 5);
    for (int i = 0; i < 5; i++) {
        large.append(0);
    }
    large.append(0);
    EXPECT_EQ(large.getAllocSize(), 12);  // kept its own step 2
}

TEST(Array, Zero)
{
    Array<int> empty(0);
    // The pair -1, -1 means the whole array; with no elements it must do nothing and not fail.
    empty.zero(-1, -1);

    Array<int> three(3);
    for (int i = 0; i < 3; i++) {
        three[i] = 9;
    }
    three.zero(-1, -1);
    EXPECT_EQ(three[0] + three[1] + three[2], 0);

    Array<double> five(5);
    for (int i = 0; i < 5; i++) {
        five[i] = 1.5;
    }
    // Both bounds are inclusive, so elements 1 and 2 are cleared and their neighbours are kept.
    five.zero(1, 2);
    EXPECT_EQ(five[0], 1.5);
    EXPECT_EQ(five[1], 0.0);
    EXPECT_EQ(five[2], 0.0);
    EXPECT_EQ(five[3], 1.5);
    EXPECT_FATAL(five.zero(2, 1), Stream::Error, "Error in zero function: min = 2 max = 1 size = 5");
    // A lower bound of -1 is replaced by 0 before the range check, as the message shows.
    EXPECT_FATAL(five.zero(-1, 9), Stream::Error, "Error in zero function: min = 0 max = 9 size = 5");
}

TEST(Array, NestedArraysStartWithFourElements)
{
    Array<Array<int>> lists;
    lists.setSize(0);
    lists.allowGrowth(true);
    // The outer array grows by index here, while the resize below creates the other inner arrays,
    // which start with Array's four elements.
    lists[0].setSize(0);
    EXPECT_EQ(lists.getSize(), 1);
    lists.setSize(3);
    EXPECT_EQ(lists[2].getSize(), 4);
}

namespace {

// Leaves freed heap blocks of about this size full of non-zero bytes, so
// that a block handed out again shows whether it was cleared.
void dirtyTheHeap(std::size_t bytes)
{
    for (int i = 0; i < 4; i++) {
        std::vector<unsigned char> junk(bytes, 0xA5);
        // The volatile copy gives the filled bytes a use, so the fill is not plainly dead code.
        volatile unsigned char sink = junk[bytes / 2];
        (void)sink;
    }
}

// Elements before "from" were written by the test and are skipped. A failed ASSERT returns from
// this helper only, and the calling test goes on.
template <typename T>
void expectAllZero(const DynArray<T>& a, int from, const char* what)
{
    for (int i = from; i < a.getSize(); i++) {
        ASSERT_EQ(a[i], T{}) << what << ", element " << i;
    }
}

}  // namespace

// Numeric and pointer arrays are read before they are written in places
// (counters, flags); their new slots must come zeroed however the block is
// made. Records without a constructor are not cleared, which keeps large
// reserved blocks cheap.
TEST(DynArray, NewNumericSlotsAreZero)
{
    constexpr int n = 5000;
    dirtyTheHeap(n * sizeof(double));
    DynArray<double> sized(n);
    expectAllZero(sized, 0, "DynArray(n) of double");

    dirtyTheHeap(n * sizeof(int));
    DynArray<int> grown;
    grown.append(7);
    grown.setSize(n);
    EXPECT_EQ(grown[0], 7);
    expectAllZero(grown, 1, "setSize growth of int");

    dirtyTheHeap(n * sizeof(int));
    Array<int> rebuilt;
    rebuilt.setSize(2);
    rebuilt[0] = 3;
    rebuilt[1] = 4;
    // Capacity is reserved first and the size raised afterwards without a new allocation, so the
    // slots exposed late must be zero as well.
    rebuilt.setAllocSize(n);
    rebuilt.setSize(n);
    EXPECT_EQ(rebuilt[1], 4);
    expectAllZero(rebuilt, 2, "setAllocSize of int");

    dirtyTheHeap(n * sizeof(const char*));
    DynArray<const char*> pointers;
    pointers.allowGrowth(true);
    // The first indexed write reserves n slots at once, and setSize then stays within them.
    pointers.setGrowth(n);
    pointers[0] = "x";
    pointers.setSize(n);
    expectAllZero(pointers, 1, "growth of pointers");

    struct Plain {
        int a;
        double b;
    };
    static_assert(std::is_trivially_default_constructible_v<Plain>);
    DynArray<Plain> records(3);
    // Only element 2 is given a value, so only that one is compared in the copy.
    records[2] = Plain{1, 2.5};
    DynArray<Plain> copy(records);
    EXPECT_EQ(copy[2].a, 1);
    EXPECT_EQ(copy[2].b, 2.5);
}

TEST(DynArray, SortsInPlaceThroughBase)
{
    DynArray<int> a;
    for (int v : {5, 3, 9, 1}) {
        a.append(v);
    }
    // The elements are contiguous, so plain pointers serve as iterators for the standard
    // algorithms.
    std::sort(a.getBase(), a.getBase() + a.getSize());
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[3], 9);
}

TEST(DynArrayDeath, MessageOnStandardErrorAndStatusOne)
{
    EXPECT_FATAL_EXIT(
        {
            DynArray<int> a;
            (void)a[2];
        },
        "^Error: accessing invalid array location 2 Maximum is -1\n$");
}
