/*
 * Formats event records as lines of text. One switch over the event kind builds each line in a
 * caller's buffer and returns its length; formatEvent, the stream operator and the listing all go
 * through it. Nothing checks for room while writing, so buffers are sized beforehand with
 * formattedLengthBound. The listing also turns absolute times into steps from the previous event
 * and hands a number cache along, which single records do without.
 */
#include "tonaria/performance/ListingWriter.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "tonaria/performance/EventOrder.h"
#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/NumberText.h"

namespace tonaria {

namespace {

// The fixed part of the longest line (note layout with three long numbers,
// or an instrument or measure line), with room to spare.
constexpr std::size_t FIXED_ROOM = 128;

// Adds no terminator; the returned end is where the next piece goes.
char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* putText(char* out, const char* text)
{
    // A null text adds nothing, in step with formattedLengthBound, which counts it as zero.
    if (text == nullptr) {
        return out;
    }
    return put(out, std::string_view(text));
}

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
    // Pads only: "0.5" gets seven spaces, while a time of more than ten characters is kept whole
    // and pushes the other columns right.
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
        // The leading line break leaves an empty line before each measure. A value of 0 or less
        // leaves out the number.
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
        // Widened before the absolute value is taken, so that even the lowest int has one. A value
        // of -3 gives "3 flats", 1 gives "1 sharp" and 0 gives "0 accidentals".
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
    case EVENT_PEDAL:
        p = put(p, event.data1 != 0.0 ? "// Pedal down for channel " : "// Pedal up for channel ");
        p = putNumber(p, static_cast<long long>(event.value));
        break;
    default:
        // A kind not handled above still shows its numbers, in the layout of a note line.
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
    // 256 characters in all, so records with a text of up to 128 need no allocation; longer ones
    // take the string below.
    char small[FIXED_ROOM + 128];
    if (bound <= sizeof small) {
        out.write(small, static_cast<std::streamsize>(formatEvent(small, event)));
    } else {
        std::string text(bound, '\0');
        out.write(text.data(), static_cast<std::streamsize>(formatEvent(text.data(), event)));
    }
    return out;
}

void writeListing(const Performance& performance, OutputSink& writer)
{
    if (!performance.request().listingOrder) {
        // Made without the sort the listing needs: sorted here, on a copy.
        tonaria::DynArray<EventRecord> ordered(performance.events());
        orderEvents(ordered);
        // Picks the overload for plain lists, which writes and flushes on both paths.
        writeListing(ordered, writer);
        return;
    }
    writeListing(performance.events(), writer);
}

void writeListing(const tonaria::DynArray<EventRecord>& events, OutputSink& writer)
{
    // Each difference is taken between absolute times, the previous one
    // kept aside once its record holds its own difference.
    NumberCache cache;
    double previous = 0.0;
    bool atStart = true;
    // Taken by value, because the time is overwritten below and the caller's list must keep its
    // absolute times.
    for (EventRecord event : events) {
        double absolute = event.time;
        if (atStart) {
            // The first line shows 0 whatever its absolute time: events at 1, 1.5 and 1.5 are
            // listed as 0, 0.5 and 0.
            event.time = 0.0;
            atStart = false;
        } else {
            double difference = absolute - previous;
            // Also clears the small negative steps left by the tolerance of
            // the ordering.
            event.time = difference < 0.00001 ? 0.0 : difference;
        }
        previous = absolute;
        // One more than the bound, for the end of line that formatWithCache does not write.
        char* out = writer.reserve(formattedLengthBound(event) + 1);
        char* end = out + formatWithCache(out, event, &cache);
        *end++ = '\n';
        writer.commit(end);
    }
    writer.flush();
}

}  // namespace tonaria
