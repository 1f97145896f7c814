#include "tonaria/performance/EventOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tonaria/foundation/LargePages.h"

namespace tonaria {

namespace {

bool comesFirst(const EventRecord& a, const EventRecord& b)
{
    return compareEvents(a, b) < 0;
}

// What the NoteOffs are sorted by: a third of a record, so that the sort
// moves little and needs no second copy of the list. The creation number
// is looked up in the record only for times within the tolerance, and not
// at all when the NoteOffs were created in list order.
struct SortKey {
    double time;
    // 32 bits are enough: a DynArray holds at most INT_MAX records.
    std::uint32_t index;
};

// Writes the order found into the list itself: element k becomes the one
// that was at source[k]. Each cycle of the permutation is walked once, with
// one record held aside, and source is used up as the record of what is
// done.
void permute(EventRecord* first, std::uint32_t* source, std::size_t count)
{
    for (std::size_t start = 0; start < count; start++) {
        std::size_t from = source[start];
        if (from == start) {
            continue;
        }
        EventRecord held = first[start];
        std::size_t k = start;
        while (from != start) {
            first[k] = first[from];
            source[k] = static_cast<std::uint32_t>(k);
            k = from;
            from = source[k];
        }
        first[k] = held;
        source[k] = static_cast<std::uint32_t>(k);
    }
}

}  // namespace

// Done in less time and memory than a general stable sort: every event but
// the NoteOffs is appended at the running clock, which never goes back, so
// only the NoteOffs need sorting; they are then merged in. Records that
// compare equal share a creation number, which only a note's NoteOn and
// NoteOff do, and the NoteOn stays first.
void orderEvents(tonaria::DynArray<EventRecord>& events, std::vector<std::uint32_t>* moved)
{
    if (moved != nullptr) {
        moved->clear();
    }
    EventRecord* first = events.begin();
    std::size_t count = static_cast<std::size_t>(events.getSize());
    std::vector<SortKey> offs;
    std::vector<SortKey> others;
    // Every NoteOff of the extraction follows its NoteOn, so they are at
    // most half the list; other lists may make the keys grow.
    offs.reserve(count / 2 + 1);
    adviseLargePages(offs.data(), offs.capacity() * sizeof(SortKey));
    bool othersInOrder = true;
    // The extraction creates the NoteOffs in list order; their creation
    // numbers then compare as their positions do, which the key holds.
    bool offsNumberedInOrder = true;
    const EventRecord* previousOther = nullptr;
    const EventRecord* previousOff = nullptr;
    for (std::size_t i = 0; i < count; i++) {
        if (first[i].kind == EVENT_NOTE_OFF) {
            if (previousOff != nullptr && !(previousOff->sequence < first[i].sequence)) {
                offsNumberedInOrder = false;
            }
            previousOff = first + i;
            offs.push_back(SortKey{first[i].time, static_cast<std::uint32_t>(i)});
        } else {
            if (previousOther != nullptr && comesFirst(first[i], *previousOther)) {
                othersInOrder = false;
            }
            previousOther = first + i;
        }
    }
    if (offs.empty() && othersInOrder) {
        return;
    }
    // compareEvents on the records, from the keys where they tell.
    auto keyFirst = [first](const SortKey& a, const SortKey& b) {
        if (simultaneous(a.time, b.time)) {
            return first[a.index].sequence < first[b.index].sequence;
        }
        return a.time < b.time;
    };
    auto offKeyFirst = [](const SortKey& a, const SortKey& b) {
        if (simultaneous(a.time, b.time)) {
            return a.index < b.index;
        }
        return a.time < b.time;
    };
    // Lists not made by the extraction may come in any order.
    if (!othersInOrder) {
        others.reserve(count - offs.size());
        for (std::size_t i = 0; i < count; i++) {
            if (first[i].kind != EVENT_NOTE_OFF) {
                others.push_back(SortKey{first[i].time, static_cast<std::uint32_t>(i)});
            }
        }
        std::stable_sort(others.begin(), others.end(), keyFirst);
    }
    if (offsNumberedInOrder) {
        std::stable_sort(offs.begin(), offs.end(), offKeyFirst);
    } else {
        std::stable_sort(offs.begin(), offs.end(), keyFirst);
    }

    // Merge from the back; on equal records the NoteOff goes after. The
    // others, when in order already, are found by walking the list back.
    // Every slot is written by the merge.
    std::unique_ptr<std::uint32_t[]> source = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    adviseLargePages(source.get(), count * sizeof(std::uint32_t));
    std::size_t i = count - offs.size();
    std::size_t back = count;  // the others in order: one past the last not taken
    auto otherAt = [&](std::size_t n) -> std::uint32_t {
        if (!othersInOrder) {
            return others[n].index;
        }
        do {
            back--;
        } while (first[back].kind == EVENT_NOTE_OFF);
        return static_cast<std::uint32_t>(back);
    };
    // compareEvents(off, other) < 0, the off's record read only on a tie.
    auto offFirst = [first](const SortKey& off, const EventRecord& other) {
        if (simultaneous(off.time, other.time)) {
            return first[off.index].sequence < other.sequence;
        }
        return off.time < other.time;
    };
    std::size_t j = offs.size();
    std::size_t k = count;
    // The last other not yet placed, while there is one.
    std::uint32_t other = i > 0 ? otherAt(i - 1) : 0;
    while (j > 0) {
        if (i > 0 && offFirst(offs[j - 1], first[other])) {
            source[--k] = other;
            if (--i > 0) {
                other = otherAt(i - 1);
            }
        } else {
            source[--k] = offs[--j].index;
        }
    }
    while (i > 0) {
        source[--k] = other;
        if (--i > 0) {
            other = otherAt(i - 1);
        }
    }
    offs = std::vector<SortKey>();
    others = std::vector<SortKey>();
    if (moved != nullptr) {
        moved->resize(count);
        for (std::size_t k = 0; k < count; k++) {
            (*moved)[source[k]] = static_cast<std::uint32_t>(k);
        }
    }
    permute(first, source.get(), count);
}

}  // namespace tonaria
