#include "tonaria/performance/NoteRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tonaria/performance/NoteCells.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/humdrum/Subtokens.h"

namespace tonaria {

namespace {

// The spelled pitch name with octave of a **kern note, the name of its
// pitch class (0-39) from className.
template <typename ClassName>
std::string spelledBase40(int base40, ClassName&& className)
{
    if (base40 < 0 || base40 == tonaria::ENUM_NONE) {
        return std::string();
    }
    const std::string& name = className(base40 % 40);
    if (name.empty() || name == "X") {
        return std::string();
    }
    return name + std::to_string(base40 / 40);
}

template <typename ClassName>
std::string spelledPitch(const char* kern, ClassName&& className)
{
    return spelledBase40(tonaria::MusicConvert::base40FromKern(kern), className);
}

}  // namespace

std::string_view noteColumnName(int column) { return detail::COLUMNS[column]; }

std::string_view NoteRows::kernOf(const NoteDetail& note)
{
    // The notes of a chord come one after another with rising subtokens:
    // the search goes on from the last piece found, so that a chord of n
    // notes is read once, not n times.
    std::size_t from = 0;
    int k = note.subtoken;
    if (note.token == token_.data() && note.subtoken > subtoken_) {
        from = pieceEnd_;
        k -= subtoken_ + 1;
    } else if (note.token != token_.data()) {
        token_ = std::string_view(note.token);
    }
    std::string_view piece;
    if (!tonaria::findSubtoken(token_.substr(from), k, ' ', piece)) {
        subtoken_ = -1;
        pieceEnd_ = 0;
        return piece;
    }
    subtoken_ = note.subtoken;
    pieceEnd_ = static_cast<std::size_t>(piece.data() + piece.size() - token_.data());
    return piece;
}

std::string_view NoteRows::pitchOf(std::string_view kern)
{
    std::uint32_t hash = 0;
    for (char c : kern) {
        hash = (hash << 5) + hash + static_cast<unsigned char>(c);
    }
    Entry& entry = entries_[(hash * 0x9E3779B1u) >> (32 - INDEX_BITS)];
    if (!entry.used || entry.kern != kern) {
        entry.kern.assign(kern);
        // The class names from the process-wide table once per score, not
        // once per note text: the table's lock, taken by every thread
        // reading a score, was where parallel readers waited.
        auto className = [this](int pitchClass) -> const std::string& {
            const auto c = static_cast<std::size_t>(pitchClass);
            if (!classNamed_[c]) {
                classNames_[c] = tonaria::pitchClassNames().getName(pitchClass);
                classNamed_[c] = true;
            }
            return classNames_[c];
        };
        // A score has thousands of note texts but a few dozen pitches: the
        // name of each pitch of the usual octaves is spelled once.
        const int base40 = tonaria::MusicConvert::base40FromKern(entry.kern.c_str());
        if (base40 >= 0 && base40 < static_cast<int>(byBase40_.size())) {
            const auto b = static_cast<std::size_t>(base40);
            if (!byBase40Known_[b]) {
                byBase40_[b] = spelledBase40(base40, className);
                byBase40Known_[b] = true;
            }
            entry.name = byBase40_[b];
        } else {
            entry.name = spelledBase40(base40, className);
        }
        entry.used = true;
    }
    return entry.name;
}

NoteRow NoteRows::row(const tonaria::DynArray<EventRecord>& events, const NoteDetail& note)
{
    const EventRecord& on = events[note.event];
    const EventRecord& off = events[note.offEvent];
    NoteRow row;
    row.onsetS = on.time;
    row.offsetS = off.time;
    row.onsetQ = note.onsetQ;
    row.durationQ = note.durationQ;
    row.measure = note.measure;
    row.pass = note.pass;
    row.beat = note.beat;
    row.track = on.value;
    row.spine = note.spine != nullptr ? note.spine : "";
    row.line = note.fileLine + 1;
    row.performanceLine = note.line + 1;
    row.field = note.field;
    row.subtoken = note.subtoken;
    row.key = static_cast<long long>(on.data1);
    row.kern = kernOf(note);
    row.pitch = pitchOf(row.kern);
    row.velocity = static_cast<long long>(on.data2);
    return row;
}

std::vector<std::size_t> orderNotes(const tonaria::DynArray<EventRecord>& events, std::vector<NoteDetail>& notes)
{
    // The listing's note order: its NoteOns are ordered by compareEvents
    // (by onset, then creation). The extraction creates them in that order
    // already; other lists are sorted the same way.
    auto before = [&](const NoteDetail& a, const NoteDetail& b) {
        return compareEvents(events[a.event], events[b.event]) < 0;
    };
    if (std::is_sorted(notes.begin(), notes.end(), before)) {
        return {};
    }
    std::vector<std::size_t> order(notes.size());
    for (std::size_t n = 0; n < order.size(); n++) {
        order[n] = n;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before(notes[a], notes[b]); });
    std::vector<NoteDetail> sorted;
    sorted.reserve(notes.size());
    for (std::size_t n : order) {
        sorted.push_back(notes[n]);
    }
    notes = std::move(sorted);
    return order;
}

std::string pitchName(const char* kern)
{
    std::string name;
    return spelledPitch(kern, [&name](int pitchClass) -> const std::string& {
        name = tonaria::pitchClassNames().getName(pitchClass);
        return name;
    });
}

}  // namespace tonaria
