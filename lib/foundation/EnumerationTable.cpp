/*
 * Keeps a list of number and name pairs in the order they were added and finds them from either
 * side by binary search. Two index vectors hold the positions of the entries, one ordered by
 * number and one by name. Adding, copying or renaming clears the sorted flag, and the next lookup,
 * addNext() or ordered print brings the indexes up to date first, so a batch of insertions costs
 * one sort. Entry 0 is the ENUM_NONE entry made by the constructor.
 */
#include "foundation/EnumerationTable.h"

#include <algorithm>

namespace tonaria {

EnumerationTable::EnumerationTable()
{
    entries.append(EnumerationDatum(ENUM_NONE, "", ENUM_BORROW));
    numberIndex.assign(1, 0);
    nameIndex.assign(1, 0);
    sorted = true;
}

// The indexes get their length but not their order, which is left to the next lookup because
// sorted starts false.
EnumerationTable::EnumerationTable(const EnumerationTable& other)
    : entries(other.entries),
      numberIndex(other.numberIndex.size(), 0),
      nameIndex(other.nameIndex.size(), 0),
      sorted(false)
{
}

EnumerationTable& EnumerationTable::operator=(const EnumerationTable& other)
{
    if (this != &other) {
        entries = other.entries;
        numberIndex.assign(other.numberIndex.size(), 0);
        nameIndex.assign(other.nameIndex.size(), 0);
        sorted = false;
    }
    return *this;
}

void EnumerationTable::add(int number, const char* name, int allocType)
{
    EnumerationDatum datum(number, name, allocType);
    // Grow geometrically so that a long batch of insertions stays linear.
    if (entries.getSize() == entries.getAllocSize()) {
        entries.setGrowth(std::max(16, entries.getSize()));
    }
    entries.append(std::move(datum));
    numberIndex.push_back(0);
    nameIndex.push_back(0);
    sorted = false;
}

int EnumerationTable::addNext(const char* name, int allocType)
{
    ensureSorted();
    // The last position in number order belongs to the highest number: if that is 7, the new entry
    // gets 8.
    int next = entries[numberIndex.back()].getNumber() + 1;
    add(next, name, allocType);
    return next;
}

// An unknown number and an entry with a null name both give "", so callers need no null test.
const char* EnumerationTable::getName(int number)
{
    int i = findNumber(number);
    if (i < 0) {
        return "";
    }
    const char* name = entries[i].getName();
    return name ? name : "";
}

int EnumerationTable::getNumber(const char* name)
{
    int i = findName(name);
    return i < 0 ? ENUM_NONE : entries[i].getNumber();
}

bool EnumerationTable::hasNumber(int number) { return findNumber(number) >= 0; }

bool EnumerationTable::hasName(const char* name) { return findName(name) >= 0; }

void EnumerationTable::setNoneName(const char* name, int allocType)
{
    entries[0].setName(name, allocType);
    // The new name may belong elsewhere in name order.
    sorted = false;
}

void EnumerationTable::print(std::ostream& out) const
{
    for (int i = 1; i < entries.getSize(); i++) {
        out << entries[i] << '\n';
    }
}

void EnumerationTable::printByName(std::ostream& out)
{
    ensureSorted();
    for (int i : nameIndex) {
        if (entries[i].getNumber() != ENUM_NONE) {
            out << entries[i] << '\n';
        }
    }
}

void EnumerationTable::printByNumber(std::ostream& out)
{
    ensureSorted();
    for (int i : numberIndex) {
        if (entries[i].getNumber() != ENUM_NONE) {
            out << entries[i] << '\n';
        }
    }
}

void EnumerationTable::rebuildIndexes()
{
    const int count = entries.getSize();
    numberIndex.resize(static_cast<size_t>(count));
    nameIndex.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        numberIndex[static_cast<size_t>(i)] = i;
        nameIndex[static_cast<size_t>(i)] = i;
    }
    const EnumerationDatum* base = entries.getBase();
    // The comparators look entries up through base, so nothing may be added to entries during the
    // sorts.
    std::sort(numberIndex.begin(), numberIndex.end(), [base](int a, int b) {
        return base[a].compareNumber(base[b].getNumber()) < 0;
    });
    std::sort(nameIndex.begin(), nameIndex.end(),
              [base](int a, int b) { return base[a].compareName(base[b]) < 0; });
    sorted = true;
}

int EnumerationTable::findNumber(int number)
{
    ensureSorted();
    const EnumerationDatum* base = entries.getBase();
    auto it = std::lower_bound(numberIndex.begin(), numberIndex.end(), number,
                               [base](int i, int key) { return base[i].compareNumber(key) < 0; });
    // The search stops at the first entry not below the key, which may be a larger one: with 3 and
    // 7 stored, 5 stops at 7 and is turned down here.
    if (it == numberIndex.end() || base[*it].getNumber() != number) {
        return -1;
    }
    return *it;
}

int EnumerationTable::findName(const char* name)
{
    ensureSorted();
    const EnumerationDatum* base = entries.getBase();
    EnumerationDatum key(ENUM_NONE, name, ENUM_BORROW);
    auto it = std::lower_bound(nameIndex.begin(), nameIndex.end(), key,
                               [base](int i, const EnumerationDatum& k) {
                                   return base[i].compareName(k) < 0;
                               });
    if (it == nameIndex.end() || base[*it].compareName(key) != 0) {
        return -1;
    }
    return *it;
}

}  // namespace tonaria
