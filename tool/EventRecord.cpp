#include "EventRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "OutputFile.h"
#include "foundation/Fatal.h"

namespace kernevents {

namespace {

// Room for any double in general notation with 6 significant digits
// ("-1.23457e+308") and any int.
constexpr std::size_t NUMBER_ROOM = 32;

// The fixed part of the longest line (note layout with three long numbers,
// or an instrument or measure line), with room to spare.
constexpr std::size_t FIXED_ROOM = 128;

char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* putText(char* out, const char* text)
{
    if (text == nullptr) {
        return out;
    }
    return put(out, std::string_view(text));
}

// Exactly what printf's "%g" writes: general notation, 6 significant digits.
char* putNumber(char* out, double value)
{
    // Keys, velocities and most times are whole numbers of at most six
    // digits, which "%g" writes as plain integers; the integer conversion
    // is many times faster than the general one.
    if (value > -999999.5 && value < 999999.5) {
        int whole = static_cast<int>(value);
        if (static_cast<double>(whole) == value && !(whole == 0 && std::signbit(value))) {
            return std::to_chars(out, out + NUMBER_ROOM, whole).ptr;
        }
    }
    return std::to_chars(out, out + NUMBER_ROOM, value, std::chars_format::general, 6).ptr;
}

char* putNumber(char* out, long long value)
{
    return std::to_chars(out, out + NUMBER_ROOM, value).ptr;
}

// The texts of the numbers written last, found again by the value's bits.
// The same few steps between events (a quarter note at a steady tempo, a
// chord's notes) come back throughout a listing, and copying a text is far
// cheaper than the general conversion; a value is always written the same.
class NumberCache {
public:
    char* put(char* out, double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& entry = entries_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - INDEX_BITS)];
        if (entry.length == 0 || entry.bits != bits) {
            char* end = putNumber(entry.text, value);
            entry.length = static_cast<unsigned char>(end - entry.text);
            entry.bits = bits;
        }
        std::memcpy(out, entry.text, sizeof entry.text);
        return out + entry.length;
    }

private:
    static constexpr int INDEX_BITS = 8;
    struct Entry {
        std::uint64_t bits = 0;
        unsigned char length = 0;  // 0: not yet used
        char text[NUMBER_ROOM] = {};
    };
    Entry entries_[1 << INDEX_BITS];
};

char* putTime(char* out, double value, NumberCache* cache)
{
    return cache != nullptr ? cache->put(out, value) : putNumber(out, value);
}

// The columns shared by note lines: the time left-justified in ten
// characters, then track, key and velocity.
char* putNoteLayout(char* out, const EventRecord& event, NumberCache* cache)
{
    char* start = out;
    out = putTime(out, event.time, cache);
    while (out - start < 10) {
        *out++ = ' ';
    }
    out = put(out, "   ");
    out = putNumber(out, static_cast<long long>(event.value));
    out = put(out, "\t  ");
    out = putNumber(out, event.data1);
    out = put(out, "\t  ");
    return putNumber(out, event.data2);
}

}  // namespace

void adviseLargePages([[maybe_unused]] void* base, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t large = std::uintptr_t(1) << 21;
    std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(base) + large - 1) & ~(large - 1);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(base) + bytes;
    if (end > begin && end - begin >= 2 * large) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

namespace {

// Times closer than a tenth of a millisecond count as simultaneous, so
// rounding in the clock cannot reorder events written on one line.
bool simultaneous(double a, double b) { return std::abs(a - b) < 0.0001; }

}  // namespace

int compareEvents(const EventRecord& a, const EventRecord& b)
{
    if (simultaneous(a.time, b.time)) {
        if (a.sequence < b.sequence) {
            return -1;
        }
        if (a.sequence > b.sequence) {
            return 1;
        }
        return 0;
    }
    return a.time < b.time ? -1 : 1;
}

std::size_t formattedLengthBound(const EventRecord& event)
{
    return FIXED_ROOM + (event.text != nullptr ? std::strlen(event.text) : 0);
}

namespace {

// formatEvent, with the texts of recent times at hand.
std::size_t formatWithCache(char* out, const EventRecord& event, NumberCache* cache)
{
    char* p = out;
    switch (event.kind) {
    case EVENT_MEASURE:
        p = put(p, "\n// Measure ");
        if (event.value > 0) {
            p = put(p, "number ");
            p = putNumber(p, static_cast<long long>(event.value));
        }
        p = put(p, "\t=");
        p = putNumber(p, event.data2);
        break;
    case EVENT_NOTE_ON:
        p = put(p, "NoteOn   \t");
        p = putNoteLayout(p, event, cache);
        break;
    case EVENT_NOTE_OFF:
        p = put(p, "NoteOff  \t");
        p = putNoteLayout(p, event, cache);
        break;
    case EVENT_COMMENT:
        p = put(p, "// ");
        p = putText(p, event.text);
        break;
    case EVENT_TEMPO:
        p = put(p, "// Tempo ");
        p = putNumber(p, event.data2);
        p = put(p, " MM per quarter note");
        break;
    case EVENT_KEY_SIGNATURE: {
        long long count = std::llabs(static_cast<long long>(event.value));
        p = put(p, "// Keysig ");
        p = putNumber(p, count);
        if (event.value == 0) {
            p = put(p, " accidentals");
        } else if (event.value < 0) {
            p = put(p, " flat");
        } else {
            p = put(p, " sharp");
        }
        if (count > 1) {
            p = put(p, "s");
        }
        break;
    }
    case EVENT_BIBLIOGRAPHIC:
        p = put(p, "///");
        p = putText(p, event.text);
        break;
    case EVENT_INSTRUMENT:
        p = put(p, "// Instrument <");
        p = putText(p, event.text);
        p = put(p, "> for channel ");
        p = putNumber(p, event.data1);
        break;
    default:
        p = put(p, "UNKNOWN  \t");
        p = putNoteLayout(p, event, cache);
        break;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t formatEvent(char* out, const EventRecord& event)
{
    return formatWithCache(out, event, nullptr);
}

std::ostream& operator<<(std::ostream& out, const EventRecord& event)
{
    std::size_t bound = formattedLengthBound(event);
    char small[FIXED_ROOM + 128];
    if (bound <= sizeof small) {
        out.write(small, static_cast<std::streamsize>(formatEvent(small, event)));
    } else {
        std::string text(bound, '\0');
        out.write(text.data(), static_cast<std::streamsize>(formatEvent(text.data(), event)));
    }
    return out;
}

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

// A stable sort of the whole list by compareEvents, done in less time and
// memory than one: every event but the NoteOffs is appended at the running
// clock, which never goes back, so only the NoteOffs need sorting; they are
// then merged in. Records that compare equal share a creation number, which
// only a note's NoteOn and NoteOff do, and the NoteOn stays first.
// Events less than 0.0001 s apart that chain over more than that can make
// the comparison circular (a before b before c before a); no order then
// satisfies it, and this one may differ from another sort's.
void orderEvents(tonaria::DynArray<EventRecord>& events)
{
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
    permute(first, source.get(), count);
}

}  // namespace

void printEvents(tonaria::DynArray<EventRecord>& events)
{
    OutputFile writer("the listing");
    printEvents(events, writer);
}

void printEvents(tonaria::DynArray<EventRecord>& events, OutputFile& writer)
{
    orderEvents(events);

    // Each difference is taken between absolute times, the previous one
    // kept aside once its record holds its own difference.
    NumberCache cache;
    double previous = 0.0;
    bool atStart = true;
    for (EventRecord& event : events) {
        double absolute = event.time;
        if (atStart) {
            event.time = 0.0;
            atStart = false;
        } else {
            double difference = absolute - previous;
            // Also clears the small negative steps left by the tolerance of
            // the ordering.
            event.time = difference < 0.00001 ? 0.0 : difference;
        }
        previous = absolute;
        char* out = writer.reserve(formattedLengthBound(event) + 1);
        char* end = out + formatWithCache(out, event, &cache);
        *end++ = '\n';
        writer.commit(end);
    }
    writer.finish();
}

}  // namespace kernevents
