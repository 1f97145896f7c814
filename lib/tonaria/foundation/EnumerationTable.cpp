/*
 * Looks up names and numbers by binary search over two indexes of positions, leaving the entries
 * themselves in insertion order. Additions append an entry and mark the indexes stale; the next
 * lookup or sorted listing sorts just the new positions into a run and merges it with earlier runs
 * of similar length. Public members take the lock and then call helpers that assume it is held,
 * because the mutex is not recursive. Entry 0 is a sentinel numbered ENUM_NONE, so the table is
 * never empty.
 */
#include "tonaria/foundation/EnumerationTable.h"

#include <algorithm>

namespace tonaria {

// The indexes are written by hand as one sorted run holding the sentinel, a valid state that needs
// no rebuild.
EnumerationTable::EnumerationTable()
{
    entries.append(EnumerationDatum(ENUM_NONE, "", ENUM_BORROW));
    numberIndex.assign(1, 0);
    nameIndex.assign(1, 0);
    runStarts.assign(1, 0);
    indexedCount = 1;
    sorted = true;
}

// The entries are assigned in the body because the other table's lock must be held while they are
// read. The indexes only get their size here; with no runs and indexedCount at 0, the first lookup
// sorts every position.
EnumerationTable::EnumerationTable(const EnumerationTable& other) : sorted(false)
{
    std::lock_guard<std::mutex> holdOther(other.lock_);
    entries = other.entries;
    numberIndex.assign(other.numberIndex.size(), 0);
    nameIndex.assign(other.nameIndex.size(), 0);
}

EnumerationTable& EnumerationTable::operator=(const EnumerationTable& other)
{
    if (this != &other) {
        // Taking both locks in one step avoids a deadlock when two threads assign a pair of tables
        // to each other. The self-assignment test has to come first, as one mutex cannot be locked
        // twice.
        std::scoped_lock holdBoth(lock_, other.lock_);
        entries = other.entries;
        numberIndex.assign(other.numberIndex.size(), 0);
        nameIndex.assign(other.nameIndex.size(), 0);
        invalidateIndexes();
    }
    return *this;
}

void EnumerationTable::add(int number, const char* name, int allocType)
{
    std::lock_guard<std::mutex> held(lock_);
    addLocked(number, name, allocType);
}

void EnumerationTable::addLocked(int number, const char* name, int allocType)
{
    EnumerationDatum datum(number, name, allocType);
    // Grow geometrically so that a long batch of insertions stays linear.
    if (entries.getSize() == entries.getAllocSize()) {
        // From a first block of 8 slots the capacity goes to 24, 48 and 96, as the step is the
        // current size but at least 16.
        entries.setGrowth(std::max(16, entries.getSize()));
    }
    entries.append(std::move(datum));
    // Placeholders that keep the indexes as long as the entries; these slots lie beyond
    // indexedCount, so rebuildIndexes writes the real positions.
    numberIndex.push_back(0);
    nameIndex.push_back(0);
    sorted = false;
}

int EnumerationTable::addNext(const char* name, int allocType)
{
    std::lock_guard<std::mutex> held(lock_);
    ensureSorted();
    // The largest number closes one of the runs.
    int largest = entries[numberIndex.back()].getNumber();
    // Each pass reads the last position of run r, just before run r + 1 starts. The final run is
    // covered by back(), so the runs need not be merged first.
    for (size_t r = 0; r + 1 < runStarts.size(); r++) {
        const size_t runEnd = static_cast<size_t>(runStarts[r + 1]);
        largest = std::max(largest, entries[numberIndex[runEnd - 1]].getNumber());
    }
    int next = largest + 1;
    addLocked(next, name, allocType);
    return next;
}

const char* EnumerationTable::getName(int number)
{
    // The name stays where it is when the table grows (a borrowed name is
    // the caller's, an owned one lives in its own block), so it outlives
    // the lock.
    std::lock_guard<std::mutex> held(lock_);
    int i = findNumber(number);
    if (i < 0) {
        return "";
    }
    const char* name = entries[i].getName();
    return name ? name : "";
}

int EnumerationTable::getNumber(const char* name)
{
    std::lock_guard<std::mutex> held(lock_);
    return getNumberLocked(name);
}

int EnumerationTable::getNumberLocked(const char* name)
{
    int i = findName(name);
    return i < 0 ? ENUM_NONE : entries[i].getNumber();
}

bool EnumerationTable::hasNumber(int number)
{
    std::lock_guard<std::mutex> held(lock_);
    return findNumber(number) >= 0;
}

bool EnumerationTable::hasName(const char* name)
{
    std::lock_guard<std::mutex> held(lock_);
    return findName(name) >= 0;
}

void EnumerationTable::setNoneName(const char* name, int allocType)
{
    std::lock_guard<std::mutex> held(lock_);
    entries[0].setName(name, allocType);
    // The sentinel may now sort elsewhere by name.
    invalidateIndexes();
}

void EnumerationTable::print(std::ostream& out) const
{
    std::lock_guard<std::mutex> held(lock_);
    for (int i = 1; i < entries.getSize(); i++) {
        out << entries[i] << '\n';
    }
}

void EnumerationTable::printByName(std::ostream& out)
{
    std::lock_guard<std::mutex> held(lock_);
    ensureSorted();
    // With several runs left, the walk below would be in order only within each run.
    mergeAllRuns();
    for (int i : nameIndex) {
        if (entries[i].getNumber() != ENUM_NONE) {
            out << entries[i] << '\n';
        }
    }
}

void EnumerationTable::printByNumber(std::ostream& out)
{
    std::lock_guard<std::mutex> held(lock_);
    ensureSorted();
    mergeAllRuns();
    for (int i : numberIndex) {
        if (entries[i].getNumber() != ENUM_NONE) {
            out << entries[i] << '\n';
        }
    }
}

namespace {

// Orders positions by the entries they refer to. The base pointer holds only until the entries
// grow, so the comparators are built anew for each use.
struct ByNumber {
    const EnumerationDatum* base;
    bool operator()(int a, int b) const { return base[a].compareNumber(base[b].getNumber()) < 0; }
};

struct ByName {
    const EnumerationDatum* base;
    bool operator()(int a, int b) const { return base[a].compareName(base[b]) < 0; }
};

}  // namespace

// Needed when an entry already covered by a run changes its name, since a rebuild otherwise sorts
// only positions from indexedCount on and binary search relies on the order of the rest.
void EnumerationTable::invalidateIndexes()
{
    runStarts.clear();
    indexedCount = 0;
    sorted = false;
}

void EnumerationTable::rebuildIndexes()
{
    const int count = entries.getSize();
    numberIndex.resize(static_cast<size_t>(count));
    nameIndex.resize(static_cast<size_t>(count));
    const int first = indexedCount;
    for (int i = first; i < count; i++) {
        numberIndex[static_cast<size_t>(i)] = i;
        nameIndex[static_cast<size_t>(i)] = i;
    }
    const ByNumber byNumber{entries.getBase()};
    const ByName byName{entries.getBase()};
    std::sort(numberIndex.begin() + first, numberIndex.end(), byNumber);
    std::sort(nameIndex.begin() + first, nameIndex.end(), byName);
    if (count > first) {
        runStarts.push_back(first);
    }
    // Each run is shorter than the one before it, so there are at most
    // log2(count) runs and every entry takes part in few merges.
    while (runStarts.size() >= 2) {
        const int last = runStarts.back();
        const int previous = runStarts[runStarts.size() - 2];
        // The newest run is merged once it is at least as long as its neighbour. With a lookup
        // after each single addition, 2 entries merge from 1 and 1; 3 entries stay as 2 and 1; 4
        // entries go from 2, 1, 1 to 2, 2 and then to 4.
        if (count - last < last - previous) {
            break;
        }
        // The merge is stable, so among equal keys the entry of the earlier run stays in front.
        std::inplace_merge(numberIndex.begin() + previous, numberIndex.begin() + last,
                           numberIndex.end(), byNumber);
        std::inplace_merge(nameIndex.begin() + previous, nameIndex.begin() + last, nameIndex.end(),
                           byName);
        runStarts.pop_back();
    }
    indexedCount = count;
    sorted = true;
}

// Expects ensureSorted to have run, because the last run is taken to reach the end of the index.
// Later lookups then need one binary search until more entries arrive.
void EnumerationTable::mergeAllRuns()
{
    const ByNumber byNumber{entries.getBase()};
    const ByName byName{entries.getBase()};
    while (runStarts.size() >= 2) {
        const int last = runStarts.back();
        const int previous = runStarts[runStarts.size() - 2];
        std::inplace_merge(numberIndex.begin() + previous, numberIndex.begin() + last,
                           numberIndex.end(), byNumber);
        std::inplace_merge(nameIndex.begin() + previous, nameIndex.begin() + last, nameIndex.end(),
                           byName);
        runStarts.pop_back();
    }
}

// Does one binary search per run, oldest first, and stops at the first match, so of duplicates in
// different runs the earlier run's entry is returned.
int EnumerationTable::findNumber(int number)
{
    ensureSorted();
    const EnumerationDatum* base = entries.getBase();
    const auto less = [base](int i, int key) { return base[i].compareNumber(key) < 0; };
    for (size_t r = 0; r < runStarts.size(); r++) {
        auto begin = numberIndex.begin() + runStarts[r];
        auto end = r + 1 < runStarts.size() ? numberIndex.begin() + runStarts[r + 1] : numberIndex.end();
        auto it = std::lower_bound(begin, end, number, less);
        // lower_bound may stop at a larger number or at the end of the run, hence both tests.
        if (it != end && base[*it].getNumber() == number) {
            return *it;
        }
    }
    return -1;
}

int EnumerationTable::findName(const char* name)
{
    ensureSorted();
    const EnumerationDatum* base = entries.getBase();
    // Borrowing avoids copying the name for the search. The key's number plays no part, as only
    // names are compared; a null name ends in fatal() through compareName.
    EnumerationDatum key(ENUM_NONE, name, ENUM_BORROW);
    const auto less = [base](int i, const EnumerationDatum& k) { return base[i].compareName(k) < 0; };
    for (size_t r = 0; r < runStarts.size(); r++) {
        auto begin = nameIndex.begin() + runStarts[r];
        auto end = r + 1 < runStarts.size() ? nameIndex.begin() + runStarts[r + 1] : nameIndex.end();
        auto it = std::lower_bound(begin, end, key, less);
        if (it != end && base[*it].compareName(key) == 0) {
            return *it;
        }
    }
    return -1;
}

}  // namespace tonaria
