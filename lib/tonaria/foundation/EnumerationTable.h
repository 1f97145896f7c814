#ifndef TONARIA_FOUNDATION_ENUMERATIONTABLE_H
#define TONARIA_FOUNDATION_ENUMERATIONTABLE_H

#include <mutex>
#include <ostream>
#include <vector>

#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/EnumerationDatum.h"

namespace tonaria {

// A set of name-number pairs with lookup in both directions. Insertions
// are cheap appends; the sorted indexes behind the lookups are rebuilt at
// the first lookup after a batch of insertions. Every member takes the
// table's lock, so that threads reading files share the process-wide
// tables safely (an uncontended lock costs the tool next to nothing).
class EnumerationTable {
public:
    EnumerationTable();
    EnumerationTable(const EnumerationTable& other);
    EnumerationTable& operator=(const EnumerationTable& other);
    ~EnumerationTable() = default;

    // Appends the pair; duplicates are not checked.
    void add(int number, const char* name, int allocType = ENUM_COPY);
    // Adds the name with the largest number in the table plus one.
    int addNext(const char* name, int allocType = ENUM_COPY);

    // "" when no entry has the number.
    const char* getName(int number);
    // ENUM_NONE when no entry has the name.
    int getNumber(const char* name);
    bool hasNumber(int number);
    bool hasName(const char* name);

    // Renames the ENUM_NONE sentinel.
    void setNoneName(const char* name, int allocType = ENUM_COPY);

    // Insertion order (an entry numbered ENUM_NONE gives an empty line).
    void print(std::ostream& out) const;
    // Name or number order, without entries numbered ENUM_NONE.
    void printByName(std::ostream& out);
    void printByNumber(std::ostream& out);

    // Entries in insertion order; entry 0 is the sentinel.
    int getSize() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return entries.getSize();
    }

protected:
    // For a derived table whose operation spans several steps: with the
    // lock held, the *Locked members do what the public ones do.
    std::unique_lock<std::mutex> hold() const { return std::unique_lock<std::mutex>(lock_); }
    void addLocked(int number, const char* name, int allocType);
    int getNumberLocked(const char* name);

private:
    void rebuildIndexes();
    void ensureSorted()
    {
        if (!sorted) {
            rebuildIndexes();
        }
    }
    // Forgets the runs, so that the next rebuild sorts every entry afresh.
    void invalidateIndexes();
    // Merges the runs into one, for the listings in sorted order.
    void mergeAllRuns();
    // Entry index of the number or name, or -1.
    int findNumber(int number);
    int findName(const char* name);

    DynArray<EnumerationDatum> entries;
    // Entry positions by number and by name. When `sorted` is set, each
    // index is a sequence of sorted runs starting at `runStarts` (the same
    // boundaries in both); a rebuild sorts only the entries added since the
    // last one and merges runs of similar length, so that a file that looks
    // up every new name before adding it does not pay a full sort per name.
    std::vector<int> numberIndex;
    std::vector<int> nameIndex;
    std::vector<int> runStarts;
    int indexedCount = 0;  // entries covered by the runs
    bool sorted = false;
    // Not copied: a copy has a lock of its own.
    mutable std::mutex lock_;
};

}  // namespace tonaria

#endif
