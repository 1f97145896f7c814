#include "tonaria/humdrum/Expansion.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/LineTypes.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/SpinePaths.h"

namespace tonaria {

namespace {

// The longest performance an expansion list may play: the larger of these
// many lines and these many times the file's own lines. Real scores play a
// few times their length; the bound stops a list that would exhaust memory.
constexpr long long kExpansionLineFloor = 10'000'000;
constexpr long long kExpansionLinesPerLine = 100;

// The last line that ends every spine; the lines from it on are the end of
// the file. The number of lines when there is none.
int endLineOf(const HumdrumFileBasic& file)
{
    for (int i = file.getNumLines() - 1; i >= 0; i--) {
        if (endsEverySpine(file[i])) {
            return i;
        }
    }
    return file.getNumLines();
}

struct SectionLabel {
    int line;
    std::string name;
};

struct ExpansionList {
    int line;
    std::string name;
    std::vector<std::string> sections;
};

// The section labels and expansion lists of a file, in file order.
struct SectionMarkup {
    std::vector<SectionLabel> labels;
    std::vector<ExpansionList> lists;
};

bool sameList(const ExpansionListMarking& a, const ExpansionListMarking& b)
{
    return a.name == b.name && a.sections == b.sections;
}

SectionMarkup scanSections(const HumdrumFileBasic& file)
{
    SectionMarkup markup;
    for (int i = 0; i < file.getNumLines(); i++) {
        const HumdrumLine& line = file[i];
        if (!line.isInterpretation()) {
            continue;
        }
        std::string_view label;
        std::optional<ExpansionListMarking> list;
        std::string_view listToken;
        for (int f = 0; f < line.getFieldCount(); f++) {
            std::string_view token = line.getTokenView(f);
            std::string_view name = sectionLabelName(token);
            if (!name.empty()) {
                if (label.empty()) {
                    label = name;
                } else if (name != label) {
                    fatal(Stream::Error, "Error on line ", i + 1, ": two section labels, ", label,
                          " and ", name);
                }
            } else if (std::optional<ExpansionListMarking> here = readExpansionList(token)) {
                if (!list) {
                    list = std::move(here);
                    listToken = token;
                } else if (!sameList(*here, *list)) {
                    fatal(Stream::Error, "Error on line ", i + 1, ": different expansion lists, ",
                          listToken, " and ", token);
                }
            }
        }
        if (!label.empty()) {
            markup.labels.push_back({i, std::string(label)});
        }
        if (list) {
            ExpansionList entry{i, std::string(list->name), {}};
            for (std::string_view section : list->sections) {
                entry.sections.emplace_back(section);
            }
            markup.lists.push_back(std::move(entry));
        }
    }
    return markup;
}

// How a line's fields sit in tracks: consecutive fields of one track (the
// sub-spines of a split) form one group.
struct LayoutGroup {
    int track;
    int exInterp;
    int count;
};
using Layout = std::vector<LayoutGroup>;

Layout layoutOf(const HumdrumLine& line)
{
    Layout layout;
    for (int f = 0; f < line.getFieldCount(); f++) {
        int track = line.getPrimaryTrack(f);
        if (!layout.empty() && layout.back().track == track) {
            layout.back().count++;
        } else {
            layout.push_back({track, line.getExInterpNum(f), 1});
        }
    }
    return layout;
}

// Bridgeable: the same tracks in the same order with the same
// interpretations; only the sub-spine counts may differ.
bool sameTracks(const Layout& a, const Layout& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const LayoutGroup& x, const LayoutGroup& y) {
                          return x.track == y.track && x.exInterp == y.exInterp;
                      });
}

enum MarkingKind { TEMPO, METER, KEY, MARKING_KINDS };

// Per track, the last tempo, meter and key signature token of its **kern
// fields ("" for none yet).
using MarkingsInForce = std::vector<std::array<std::string, MARKING_KINDS>>;

std::optional<MarkingKind> markingKind(std::string_view token)
{
    if (isTempoMarking(token)) {
        return TEMPO;
    }
    if (isMeterMarking(token)) {
        return METER;
    }
    if (isKeySignature(token)) {
        return KEY;
    }
    return std::nullopt;
}

// What is in force where passages meet: the spine layout entering a line
// and the markings in force before it, for the lines asked for; one walk
// over the file.
class JunctionStates {
public:
    JunctionStates(const HumdrumFileBasic& file, std::vector<int> points) : file_(file)
    {
        int n = file.getNumLines();
        nextSpineLine_.assign(static_cast<size_t>(n) + 1, -1);
        for (int i = n - 1; i >= 0; i--) {
            nextSpineLine_[static_cast<size_t>(i)] =
                isSpineLineType(file.getType(i)) ? i : nextSpineLine_[static_cast<size_t>(i) + 1];
        }

        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        MarkingsInForce current(static_cast<size_t>(file.getMaxTracks()) + 1);
        size_t next = 0;
        for (int i = 0; i <= n && next < points.size(); i++) {
            while (next < points.size() && points[next] == i) {
                before_.emplace(i, current);
                next++;
            }
            if (i == n || !file[i].isInterpretation()) {
                continue;
            }
            const HumdrumLine& line = file[i];
            for (int f = 0; f < line.getFieldCount(); f++) {
                if (line.getExInterpNum(f) != KERN_INTERPRETATION) {
                    continue;
                }
                std::string_view token = line.getTokenView(f);
                if (std::optional<MarkingKind> kind = markingKind(token)) {
                    size_t track = static_cast<size_t>(std::max(0, line.getPrimaryTrack(f)));
                    if (track >= current.size()) {
                        current.resize(track + 1);
                    }
                    current[track][*kind] = std::string(token);
                }
            }
        }
    }

    // The fields of the first spine line at or after line (none past the
    // last).
    Layout layoutEntering(int line) const
    {
        int at = nextSpineLine_[static_cast<size_t>(line)];
        return at < 0 ? Layout() : layoutOf(file_[at]);
    }
    const MarkingsInForce& markingsBefore(int line) const { return before_.at(line); }

private:
    const HumdrumFileBasic& file_;
    std::vector<int> nextSpineLine_;
    std::map<int, MarkingsInForce> before_;
};

std::string joinFields(const std::vector<std::string_view>& fields)
{
    std::string text;
    for (size_t i = 0; i < fields.size(); i++) {
        if (i > 0) {
            text += '\t';
        }
        text += fields[i];
    }
    return text;
}

// A passage of the performance: lines [from, to) of the original. When it
// does not follow on from the passage before, the junction is mended, and
// junctionError is the message for layouts that cannot be bridged.
struct Passage {
    int from;
    int to;
    std::string junctionError;
    bool restoreMarkings = true;
};

// The repeat sign of a barline line: the sign more than half of its
// **kern fields carry (sub-spines counted one by one).
RepeatSign lineRepeatSign(const HumdrumLine& line)
{
    int kern = 0;
    int ends = 0;
    int starts = 0;
    for (int f = 0; f < line.getFieldCount(); f++) {
        if (line.getExInterpNum(f) != KERN_INTERPRETATION) {
            continue;
        }
        kern++;
        RepeatSign sign = repeatSignOf(line.getTokenView(f));
        ends += sign.endsRepeat;
        starts += sign.startsRepeat;
    }
    return {2 * ends > kern, 2 * starts > kern};
}

std::string lineText(int index) { return "line " + std::to_string(index + 1); }

// The names of the lists, each once, in file order.
std::vector<std::string> listNames(const SectionMarkup& markup)
{
    std::vector<std::string> names;
    for (const ExpansionList& list : markup.lists) {
        if (std::find(names.begin(), names.end(), list.name) == names.end()) {
            names.push_back(list.name);
        }
    }
    return names;
}

Expansion playList(const HumdrumFileBasic& file, SectionMarkup markup, std::string_view name);
Expansion playRepeatSigns(const HumdrumFileBasic& file, const std::vector<SectionLabel>& labels);

}  // namespace

// Writes the passages one after the other, mending each junction.
class ExpansionBuilder {
public:
    static Expansion asWritten(const HumdrumFileBasic& file)
    {
        Expansion result;
        result.file_ = file;
        result.origins_.resize(static_cast<size_t>(file.getNumLines()));
        for (int i = 0; i < file.getNumLines(); i++) {
            result.origins_[static_cast<size_t>(i)] = i;
        }
        return result;
    }

    static Expansion assemble(const HumdrumFileBasic& file, const std::vector<Passage>& passages,
                              ExpansionSource source)
    {
        std::vector<int> points;
        for (const Passage& passage : passages) {
            points.push_back(passage.from);
            points.push_back(passage.to);
        }
        ExpansionBuilder builder(JunctionStates(file, std::move(points)));
        builder.result_.source_ = source;
        int at = -1;
        for (const Passage& passage : passages) {
            if (passage.from >= passage.to) {
                continue;
            }
            if (at >= 0 && at != passage.from) {
                builder.mend(at, passage);
            }
            for (int i = passage.from; i < passage.to; i++) {
                builder.add(file[i], i);
            }
            at = passage.to;
        }
        builder.result_.file_.analyzeSpines();
        builder.result_.file_.analyzeNullTokens();
        return std::move(builder.result_);
    }

private:
    explicit ExpansionBuilder(JunctionStates states) : states_(std::move(states)) {}

    void add(const HumdrumLine& line, int origin)
    {
        result_.file_.appendLine(line);
        result_.origins_.push_back(origin);
    }
    void add(const std::vector<std::string_view>& fields, int origin)
    {
        result_.file_.appendLine(joinFields(fields).c_str());
        result_.origins_.push_back(origin);
    }

    // Joins and splits that turn the layout entering `at` into the one
    // entering the passage, then the passage's markings where they differ
    // from those in force at `at`.
    void mend(int at, const Passage& passage)
    {
        Layout have = states_.layoutEntering(at);
        Layout want = states_.layoutEntering(passage.from);
        if (!sameTracks(have, want)) {
            fatal(Stream::Error, passage.junctionError);
        }
        std::vector<int> count;
        for (const LayoutGroup& group : have) {
            count.push_back(group.count);
        }
        auto fieldsWith = [&](auto tokenFor) {
            std::vector<std::string_view> fields;
            for (size_t g = 0; g < count.size(); g++) {
                for (int k = 0; k < count[g]; k++) {
                    fields.push_back(tokenFor(g, k));
                }
            }
            return fields;
        };
        // A run of "*v" joins into one: one line per track, so that runs of
        // neighbouring tracks stay apart.
        for (size_t g = 0; g < want.size(); g++) {
            if (count[g] > want[g].count) {
                int keep = want[g].count - 1;
                add(fieldsWith([&](size_t h, int k) { return h == g && k >= keep ? "*v" : "*"; }),
                    passage.from);
                count[g] = want[g].count;
            }
        }
        // Splits double a track at most; several tracks may split at once.
        while (true) {
            std::vector<int> splits(want.size(), 0);
            bool any = false;
            for (size_t g = 0; g < want.size(); g++) {
                splits[g] = std::min(count[g], want[g].count - count[g]);
                any = any || splits[g] > 0;
            }
            if (!any) {
                break;
            }
            add(fieldsWith([&](size_t h, int k) { return k < splits[h] ? "*^" : "*"; }),
                passage.from);
            for (size_t g = 0; g < want.size(); g++) {
                count[g] += std::max(0, splits[g]);
            }
        }
        if (passage.restoreMarkings) {
            restoreMarkings(at, passage, want);
        }
    }

    void restoreMarkings(int at, const Passage& passage, const Layout& layout)
    {
        const MarkingsInForce& have = states_.markingsBefore(at);
        const MarkingsInForce& want = states_.markingsBefore(passage.from);
        auto tokenOf = [](const MarkingsInForce& markings, int track, int kind) -> std::string_view {
            size_t t = static_cast<size_t>(std::max(0, track));
            return t < markings.size() ? std::string_view(markings[t][static_cast<size_t>(kind)])
                                       : std::string_view();
        };
        for (int kind = 0; kind < MARKING_KINDS; kind++) {
            bool differs = false;
            std::vector<std::string_view> fields;
            for (const LayoutGroup& group : layout) {
                std::string_view wanted = group.exInterp == KERN_INTERPRETATION
                                              ? tokenOf(want, group.track, kind)
                                              : std::string_view();
                differs = differs || (!wanted.empty() && wanted != tokenOf(have, group.track, kind));
                for (int k = 0; k < group.count; k++) {
                    fields.push_back(wanted.empty() ? "*" : wanted);
                }
            }
            if (differs) {
                add(fields, passage.from);
            }
        }
    }

    JunctionStates states_;
    Expansion result_;
};

int Expansion::originalLine(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= origins_.size()) {
        fatal(Stream::Error, "Error: no line ", index, " in the expansion; it has ",
              origins_.size(), " lines");
    }
    return origins_[static_cast<size_t>(index)];
}

std::vector<std::string> expansionNames(const HumdrumFileBasic& file)
{
    return listNames(scanSections(file));
}

Expansion expandByList(const HumdrumFileBasic& file, std::string_view name)
{
    return playList(file, scanSections(file), name);
}

Expansion expandByRepeatSigns(const HumdrumFileBasic& file)
{
    return playRepeatSigns(file, scanSections(file).labels);
}

// The file's markup is read once, whichever way it is played.
Expansion expandForPerformance(const HumdrumFileBasic& file)
{
    SectionMarkup markup = scanSections(file);
    if (!markup.lists.empty()) {
        return playList(file, std::move(markup), "");
    }
    return playRepeatSigns(file, markup.labels);
}

namespace {

Expansion playList(const HumdrumFileBasic& file, SectionMarkup markup, std::string_view name)
{
    if (markup.lists.empty()) {
        // A list asked for by name is never the score as written.
        fatal(Stream::Error, "Error: the file has no expansion list named ", name);
    }
    std::vector<const ExpansionList*> chosen;
    for (const ExpansionList& list : markup.lists) {
        if (list.name == name) {
            chosen.push_back(&list);
        }
    }
    if (chosen.empty()) {
        std::string known;
        for (const std::string& each : listNames(markup)) {
            known += (known.empty() ? "\"" : ", \"") + each + "\"";
        }
        fatal(Stream::Error, "Error: no expansion list named \"", name, "\"; the file has ",
              known);
    }

    int end = endLineOf(file);
    std::vector<SectionLabel>& labels = markup.labels;
    labels.erase(std::remove_if(labels.begin(), labels.end(),
                                [end](const SectionLabel& label) { return label.line >= end; }),
                 labels.end());
    // Section name to its index in labels.
    std::map<std::string, size_t, std::less<>> sections;
    for (size_t i = 0; i < labels.size(); i++) {
        auto [place, added] = sections.emplace(labels[i].name, i);
        if (!added) {
            fatal(Stream::Error, "Error: section ", labels[i].name, " is defined twice, on lines ",
                  labels[place->second].line + 1, " and ", labels[i].line + 1);
        }
    }

    std::vector<Passage> passages;
    passages.push_back({0, labels.empty() ? end : labels.front().line, {}});
    // The lines the performance plays are counted before any is built: a
    // short list of a long section asks for more lines than memory holds.
    const long long limit = std::max(kExpansionLineFloor, kExpansionLinesPerLine * file.getNumLines());
    long long played = passages.front().to - passages.front().from + (file.getNumLines() - end);
    const ExpansionList* overLimit = nullptr;
    // What the next passage follows, as its error message names it.
    std::string previous = "the header";
    for (const ExpansionList* list : chosen) {
        for (const std::string& section : list->sections) {
            auto found = sections.find(section);
            if (found == sections.end()) {
                fatal(Stream::Error, "Error on line ", list->line + 1, ": the expansion list names section ",
                      section, ", which the file does not define");
            }
            size_t i = found->second;
            int from = labels[i].line;
            int to = i + 1 < labels.size() ? labels[i + 1].line : end;
            passages.push_back({from, to,
                                "Error: section " + section + " (label on " + lineText(from) +
                                    ") cannot follow " + previous +
                                    ": their spine layouts differ"});
            previous = "section " + section;
            played += to - from;
            if (played > limit && overLimit == nullptr) {
                overLimit = list;
            }
        }
    }
    if (overLimit != nullptr) {
        fatal(Stream::Error, "Error on line ", overLimit->line + 1, ": the expansion list plays ", played,
              " lines, more than the limit of ", limit);
    }
    passages.push_back({end, file.getNumLines(),
                        "Error: the end of the file (" + lineText(end) + ") cannot follow " + previous +
                            ": their spine layouts differ",
                        false});
    return ExpansionBuilder::assemble(file, passages, ExpansionSource::List);
}

Expansion playRepeatSigns(const HumdrumFileBasic& file, const std::vector<SectionLabel>& labels)
{
    int n = file.getNumLines();
    int end = endLineOf(file);
    int bodyStart = 0;
    while (bodyStart < end && !file[bodyStart].isData() && !file[bodyStart].isMeasure()) {
        bodyStart++;
    }
    // dataBefore[i]: data lines before line i, so that a passage without
    // notes is found without a scan.
    std::vector<int> dataBefore(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; i++) {
        dataBefore[static_cast<size_t>(i) + 1] =
            dataBefore[static_cast<size_t>(i)] + (file[i].isData() ? 1 : 0);
    }
    auto hasData = [&](int from, int to) {
        return dataBefore[static_cast<size_t>(to)] > dataBefore[static_cast<size_t>(from)];
    };

    std::vector<Passage> passages;
    passages.push_back({0, bodyStart, {}});
    int played = bodyStart;  // the performance has reached this line
    // The message for the junction before the passage from `played`, when
    // that is not where the last one stopped (a second ending).
    std::string jumpError;
    auto playOnTo = [&](int to) {
        passages.push_back({played, to, std::move(jumpError)});
        jumpError.clear();
    };
    int lastSign = -1;  // the latest repeat barline
    bool lastStarts = false;
    bool repeated = false;
    for (int e = bodyStart; e < end; e++) {
        if (!file[e].isMeasure()) {
            continue;
        }
        RepeatSign sign = lineRepeatSign(file[e]);
        if (!sign.endsRepeat && !sign.startsRepeat) {
            continue;
        }
        int start = lastSign >= 0 ? lastSign + 1 : bodyStart;
        lastSign = e;
        lastStarts = sign.startsRepeat;
        if (!sign.endsRepeat || played > e || !hasData(start, e + 1)) {
            continue;
        }
        std::string error = "Error: the repeat at " + lineText(e) + " cannot go back to " +
                            lineText(start) + ": the spine layouts differ";
        playOnTo(e + 1);
        repeated = true;
        // First and second endings: E in a section X1 whose label is inside
        // the passage, and X2 the next label.
        auto after = std::upper_bound(labels.begin(), labels.end(), e,
                                      [](int line, const SectionLabel& label) {
                                          return line < label.line;
                                      });
        if (after != labels.begin() && after != labels.end()) {
            const SectionLabel& first = *(after - 1);
            const std::string& x1 = first.name;
            if (first.line >= start && x1.back() == '1' &&
                after->name == x1.substr(0, x1.size() - 1) + "2") {
                passages.push_back({start, first.line, error});
                played = after->line;
                jumpError = "Error: the second ending at " + lineText(after->line) +
                            " cannot follow " + lineText(first.line - 1) +
                            ": the spine layouts differ";
                continue;
            }
        }
        passages.push_back({start, e + 1, error});
        played = e + 1;
    }
    if (lastSign >= 0 && lastStarts && played <= lastSign + 1 && hasData(lastSign + 1, end)) {
        playOnTo(end);
        passages.push_back({lastSign + 1, end,
                            "Error: the repeat at the end (" + lineText(end) +
                                ") cannot go back to " + lineText(lastSign + 1) +
                                ": the spine layouts differ"});
        played = end;
        repeated = true;
    }
    if (!repeated) {
        return ExpansionBuilder::asWritten(file);
    }
    playOnTo(end);
    passages.push_back({end, n,
                        "Error: the end of the file (" + lineText(end) +
                            ") cannot follow the repeat before it: the spine layouts differ",
                        false});
    return ExpansionBuilder::assemble(file, passages, ExpansionSource::Signs);
}

}  // namespace

}  // namespace tonaria
