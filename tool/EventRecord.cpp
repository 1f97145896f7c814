#include "EventRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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

// The columns shared by note lines: the time left-justified in ten
// characters, then track, key and velocity.
char* putNoteLayout(char* out, const EventRecord& event)
{
    char* start = out;
    out = putNumber(out, event.time);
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

// Collects the listing in large chunks, so that standard output sees few,
// big writes; a failed write ends the run with a message instead of a
// listing that silently stops.
class ListingWriter {
public:
    ListingWriter() : buffer_(CHUNK) {}

    // Room for n characters at the returned position.
    char* reserve(std::size_t n)
    {
        if (used_ + n > buffer_.size()) {
            flush();
            if (n > buffer_.size()) {
                buffer_.resize(n);
            }
        }
        return buffer_.data() + used_;
    }

    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    void finish()
    {
        flush();
        std::cout.flush();
        check();
    }

private:
    static constexpr std::size_t CHUNK = std::size_t(1) << 20;

    void flush()
    {
        if (used_ > 0) {
            std::cout.write(buffer_.data(), static_cast<std::streamsize>(used_));
            used_ = 0;
        }
        check();
    }

    static void check()
    {
        if (!std::cout) {
            tonaria::fatal(tonaria::Stream::Error, "Error: cannot write the listing to standard output");
        }
    }

    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace

int compareEvents(const EventRecord& a, const EventRecord& b)
{
    // Times closer than a tenth of a millisecond count as simultaneous, so
    // rounding in the clock cannot reorder events written on one line.
    if (std::abs(a.time - b.time) < 0.0001) {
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

std::size_t formatEvent(char* out, const EventRecord& event)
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
        p = putNoteLayout(p, event);
        break;
    case EVENT_NOTE_OFF:
        p = put(p, "NoteOff  \t");
        p = putNoteLayout(p, event);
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
        p = putNoteLayout(p, event);
        break;
    }
    return static_cast<std::size_t>(p - out);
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

// A stable sort of the whole list by compareEvents, done in less time than
// one: every event but the NoteOffs is appended at the running clock, which
// never goes back, so only the NoteOffs need sorting; they are then merged
// in. Records that compare equal share a creation number, which only a
// note's NoteOn and NoteOff do, and the NoteOn stays first.
// Events less than 0.0001 s apart that chain over more than that can make
// the comparison circular (a before b before c before a); no order then
// satisfies it, and this one may differ from another sort's.
void orderEvents(tonaria::DynArray<EventRecord>& events)
{
    EventRecord* first = events.begin();
    std::size_t count = static_cast<std::size_t>(events.getSize());
    std::size_t offCount = 0;
    for (const EventRecord& event : events) {
        offCount += event.kind == EVENT_NOTE_OFF ? 1 : 0;
    }
    std::vector<EventRecord> offs;
    offs.reserve(offCount);
    std::size_t others = 0;
    for (std::size_t i = 0; i < count; i++) {
        if (first[i].kind == EVENT_NOTE_OFF) {
            offs.push_back(first[i]);
        } else {
            first[others++] = first[i];
        }
    }
    // Lists not made by the extraction may come in any order.
    if (!std::is_sorted(first, first + others, comesFirst)) {
        std::stable_sort(first, first + others, comesFirst);
    }
    std::stable_sort(offs.begin(), offs.end(), comesFirst);

    // Merge from the back, where the NoteOffs left room; on equal records
    // the NoteOff goes after.
    std::size_t i = others;
    std::size_t j = offs.size();
    std::size_t k = count;
    while (j > 0) {
        if (i > 0 && comesFirst(offs[j - 1], first[i - 1])) {
            first[--k] = first[--i];
        } else {
            first[--k] = offs[--j];
        }
    }
}

}  // namespace

void printEvents(tonaria::DynArray<EventRecord>& events)
{
    orderEvents(events);
    EventRecord* first = events.begin();

    // Backward, so that each difference is taken between absolute times.
    int count = events.getSize();
    for (int i = count - 1; i >= 1; i--) {
        double difference = first[i].time - first[i - 1].time;
        // Also clears the small negative steps left by the tolerance of the
        // ordering.
        first[i].time = difference < 0.00001 ? 0.0 : difference;
    }
    if (count > 0) {
        first[0].time = 0.0;
    }

    ListingWriter writer;
    for (const EventRecord& event : events) {
        char* out = writer.reserve(formattedLengthBound(event) + 1);
        char* end = out + formatEvent(out, event);
        *end++ = '\n';
        writer.commit(end);
    }
    writer.finish();
}

}  // namespace kernevents
