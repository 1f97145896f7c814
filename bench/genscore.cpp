// genscore: writes large, valid **kern scores for benchmarks and stress runs.
//
// The score is deterministic from its seed. Every measure of every voice is
// filled exactly under the meter in force, so the rhythm analysis accepts the
// whole file; onsets of all voices are merged into shared data lines, with "."
// where a voice's note is still sounding. Along the way it writes chords, rests,
// ties (within measures and across barlines), grace notes, spine splits and
// their joins, tempo, meter and key changes, comments and barlines.
//
//   genscore [--seed N] [--spines S] [--lines N | --mb X] [--dynam] [-o FILE]
//
// --lines and --mb are lower bounds: the score is closed at the first barline
// after the bound is reached.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: portable and fixed, unlike the standard distributions, so a
// seed gives the same score with every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// Durations are counted in ticks of a 48th of a whole note (12 per quarter),
// which holds sixteenths, dots and triplet eighths exactly.
struct RhythmChoice {
    int ticks;
    const char* text;
};
constexpr RhythmChoice kRhythms[] = {
    {48, "1"}, {36, "2."}, {24, "2"}, {18, "4."}, {12, "4"}, {9, "8."}, {6, "8"}, {3, "16"},
};

struct Meter {
    int top;
    int bottom;
    int ticks() const { return top * 48 / bottom; }
};
constexpr Meter kMeters[] = {{4, 4}, {3, 4}, {2, 4}, {6, 8}, {3, 8}, {2, 2}, {5, 4}, {12, 8}};

constexpr const char* kKeys[] = {"*k[]",         "*k[f#]",         "*k[f#c#]", "*k[b-]",
                                 "*k[b-e-]",     "*k[b-e-a-]",     "*k[f#c#g#d#]",
                                 "*k[b-e-a-d-g-]"};

constexpr const char* kLetters = "cdefgab";

// One sounding voice: a leaf of the split tree of one top-level spine.
struct Voice {
    int node;       // split node this voice is a half of; 0 for an unsplit spine
    int pitch;      // diatonic step, 7 per octave; 28 is middle C
    bool tieOpen;   // the voice's last note starts a tie into the next measure
    std::string tiePitchText;
};

struct SplitNode {
    int parent;
};

// One note event of one voice inside a measure.
struct Event {
    int start;   // ticks from the start of the measure
    std::string token;
    bool grace;  // a grace note written on a line of its own before `start`
    std::string graceToken;
};

class Generator {
public:
    Generator(std::uint64_t seed, int spines, bool dynam)
        : random_(seed), spines_(spines), dynam_(dynam), seed_(seed)
    {
        for (int s = 0; s < spines_; ++s)
            voices_.push_back(Voice{0, 21 + 7 * (s % 3) + random_.below(7), false, {}});
        nodes_.push_back(SplitNode{-1});
    }

    void header()
    {
        put("!!!COM: genscore\n");
        put("!!!OTL: Generated benchmark score, seed ");
        put(std::to_string(seed_));
        put("\n");
        put("!!!ENC: deterministic generator\n");
        lines_ += 3;
        interp([](int) { return std::string("**kern"); }, "**dynam");
        interp([](int s) { return "*Ivox" + std::string(1, static_cast<char>('a' + s % 26)); }, "*");
        interp([](int s) { return s % 2 ? std::string("*clefF4") : std::string("*clefG2"); }, "*");
        meter_ = kMeters[0];
        interp([&](int) { return meterText(); }, "*");
        interp([](int) { return std::string("*k[f#]"); }, "*");
        interp([](int) { return std::string("*MM96"); }, "*");
        // A quarter-note pickup before the first barline, as many pieces begin.
        if (random_.chance(50))
            measure(12);
    }

    bool body(std::uint64_t maxBytes, std::uint64_t maxLines)
    {
        ++measureNumber_;
        barline(numbered("=", measureNumber_));
        structuralChanges();
        measure(meter_.ticks());
        return out_.size() + flushed_ < maxBytes && lines_ < maxLines;
    }

    void finish()
    {
        ++measureNumber_;
        barline(numbered("=", measureNumber_));
        measure(meter_.ticks(), /*allowTieOut=*/false);
        while (joinOne()) {
        }
        barline("==");
        interp([](int) { return std::string("*-"); }, "*-");
        put("!!!ENC-end: ");
        put(std::to_string(lines_ + 1));
        put(" lines\n");
        ++lines_;
    }

    void flushTo(std::FILE* file, bool force)
    {
        if (out_.size() < (1u << 20) && !force)
            return;
        if (std::fwrite(out_.data(), 1, out_.size(), file) != out_.size()) {
            std::perror("genscore: write");
            std::exit(1);
        }
        flushed_ += out_.size();
        out_.clear();
    }

private:
    std::string meterText() const
    {
        return "*M" + std::to_string(meter_.top) + "/" + std::to_string(meter_.bottom);
    }

    void put(std::string_view text) { out_.append(text); }

    static std::string numbered(const char* prefix, int n)
    {
        std::string text = prefix;
        text += std::to_string(n);
        return text;
    }

    // An interpretation line: `kern(voiceIndex)` for each voice, `other` for the
    // dynamics spine.
    template <typename F>
    void interp(F kern, const char* other)
    {
        for (std::size_t v = 0; v < voices_.size(); ++v) {
            if (v)
                put("\t");
            put(kern(static_cast<int>(v)));
        }
        if (dynam_) {
            put("\t");
            put(other);
        }
        put("\n");
        ++lines_;
    }

    void barline(const std::string& text)
    {
        interp([&](int) { return text; }, text.c_str());
    }

    void pathLine(std::size_t at, const char* indicator, std::size_t width)
    {
        for (std::size_t v = 0; v < voices_.size(); ++v) {
            if (v)
                put("\t");
            put(v >= at && v < at + width ? indicator : "*");
        }
        if (dynam_)
            put("\t*");
        put("\n");
        ++lines_;
    }

    int depth(int node) const
    {
        int d = 0;
        for (; node > 0; node = nodes_[static_cast<std::size_t>(node)].parent)
            ++d;
        return d;
    }

    bool joinOne()
    {
        // The two halves of the deepest split are always neighbours and leaves.
        std::size_t best = voices_.size();
        int bestDepth = 0;
        for (std::size_t v = 0; v + 1 < voices_.size(); ++v) {
            if (voices_[v].node > 0 && voices_[v].node == voices_[v + 1].node) {
                int d = depth(voices_[v].node);
                if (d > bestDepth) {
                    bestDepth = d;
                    best = v;
                }
            }
        }
        if (best == voices_.size())
            return false;
        pathLine(best, "*v", 2);
        Voice joined = voices_[best];
        joined.node = nodes_[static_cast<std::size_t>(joined.node)].parent;
        voices_[best] = joined;
        voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        return true;
    }

    void structuralChanges()
    {
        // Ties into this measure are kept whole: no split or join touches a voice
        // whose tie is still open.
        bool anyTie = std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.tieOpen; });
        if (random_.chance(3)) {
            meter_ = kMeters[random_.below(static_cast<int>(std::size(kMeters)))];
            interp([&](int) { return meterText(); }, "*");
        }
        if (random_.chance(2)) {
            const char* key = kKeys[random_.below(static_cast<int>(std::size(kKeys)))];
            interp([&](int) { return std::string(key); }, "*");
        }
        if (random_.chance(3)) {
            int mm = 40 + random_.below(161);
            std::string text = "*MM" + std::to_string(mm) + (random_.chance(20) ? ".5" : "");
            interp([&](int) { return text; }, "*");
        }
        if (random_.chance(2)) {
            put("!! rehearsal letter ");
            put(std::string(1, static_cast<char>('A' + random_.below(26))));
            put("\n");
            ++lines_;
        }
        if (random_.chance(2)) {
            interp([](int v) { return v == 0 ? std::string("!cresc.") : std::string("!"); }, "!");
        }
        if (anyTie)
            return;
        if (random_.chance(6) && voices_.size() < static_cast<std::size_t>(spines_) + 4) {
            std::size_t v = static_cast<std::size_t>(random_.below(static_cast<int>(voices_.size())));
            if (depth(voices_[v].node) < 3) {
                pathLine(v, "*^", 1);
                nodes_.push_back(SplitNode{voices_[v].node});
                int node = static_cast<int>(nodes_.size()) - 1;
                Voice lower = voices_[v];
                lower.node = node;
                Voice upper = lower;
                upper.pitch = std::min(upper.pitch + 4, 45);
                voices_[v] = upper;
                voices_.insert(voices_.begin() + static_cast<std::ptrdiff_t>(v) + 1, lower);
            }
        } else if (random_.chance(6)) {
            joinOne();
        }
    }

    std::string pitchText(int step) const
    {
        // Step 28 is "c", 21 is "C"; upper case repeats downwards, lower upwards.
        int octave = step / 7;
        char letter = kLetters[step % 7];
        std::string text;
        if (octave >= 4) {
            text.assign(static_cast<std::size_t>(octave - 3), letter);
        } else {
            text.assign(static_cast<std::size_t>(4 - octave),
                        static_cast<char>(letter - 'a' + 'A'));
        }
        return text;
    }

    std::string noteText(int step)
    {
        std::string text = pitchText(step);
        int a = random_.below(20);
        if (a == 0)
            text += "#";
        else if (a == 1)
            text += "-";
        else if (a == 2)
            text += "n";
        return text;
    }

    void walk(Voice& v)
    {
        v.pitch += random_.below(5) - 2;
        v.pitch = std::clamp(v.pitch, 14, 45);
    }

    // The events of one voice filling `ticks` exactly.
    std::vector<Event> fill(Voice& voice, int ticks, bool allowTieOut)
    {
        std::vector<Event> events;
        int at = 0;
        while (at < ticks) {
            int left = ticks - at;
            Event e;
            e.start = at;
            e.grace = false;
            // A triplet of eighths where a whole quarter is left on the beat.
            if (at % 12 == 0 && left >= 12 && random_.chance(5) && !voice.tieOpen) {
                for (int k = 0; k < 3; ++k) {
                    walk(voice);
                    Event t;
                    t.start = at + 4 * k;
                    t.grace = false;
                    t.token = "12" + noteText(voice.pitch);
                    events.push_back(std::move(t));
                }
                at += 12;
                continue;
            }
            const RhythmChoice* choice = nullptr;
            do {
                choice = &kRhythms[random_.below(static_cast<int>(std::size(kRhythms)))];
            } while (choice->ticks > left);
            std::string rhythm = choice->text;
            bool last = at + choice->ticks == ticks;
            if (voice.tieOpen) {
                // The note tied over the barline: same pitch, closing the tie.
                e.token = rhythm + voice.tiePitchText + "]";
                voice.tieOpen = false;
            } else if (random_.chance(8)) {
                e.token = rhythm + "r";
            } else {
                walk(voice);
                int kind = random_.below(100);
                if (kind < 12) {
                    // Chord of a third and a fifth above.
                    e.token = rhythm + pitchText(voice.pitch) + " " + rhythm +
                              pitchText(std::min(voice.pitch + 2, 47)) + " " + rhythm +
                              pitchText(std::min(voice.pitch + 4, 49));
                } else {
                    e.token = rhythm + noteText(voice.pitch);
                    if (kind < 20)
                        e.token += "L";
                    else if (kind < 26)
                        e.token += "J";
                    else if (kind < 30)
                        e.token += "'";
                    if (last && allowTieOut && random_.chance(25)) {
                        e.token = "[" + e.token;
                        voice.tieOpen = true;
                        voice.tiePitchText = noteTextBare(e.token);
                    } else if (!last && kind >= 95) {
                        // A tie inside the measure: "[" here, the closing half next.
                        std::string pitch = noteTextBare(e.token);
                        events.push_back(Event{at, "[" + e.token, random_.chance(5), "8q" + pitch});
                        at += choice->ticks;
                        left = ticks - at;
                        const RhythmChoice* second = nullptr;
                        do {
                            second = &kRhythms[random_.below(static_cast<int>(std::size(kRhythms)))];
                        } while (second->ticks > left);
                        events.push_back(Event{at, std::string(second->text) + pitch + "]", false, {}});
                        at += second->ticks;
                        continue;
                    }
                }
                if (random_.chance(4)) {
                    e.grace = true;
                    e.graceToken = "8q" + pitchText(std::min(voice.pitch + 1, 45));
                }
            }
            events.push_back(std::move(e));
            at += choice->ticks;
        }
        return events;
    }

    // The pitch and accidental of a note token, without rhythm or marks.
    static std::string noteTextBare(const std::string& token)
    {
        std::string text;
        for (char c : token) {
            if ((c >= 'a' && c <= 'g') || (c >= 'A' && c <= 'G') || c == '#' || c == '-' || c == 'n')
                text += c;
        }
        return text;
    }

    void measure(int ticks, bool allowTieOut = true)
    {
        std::vector<std::vector<Event>> parts;
        parts.reserve(voices_.size());
        for (Voice& v : voices_)
            parts.push_back(fill(v, ticks, allowTieOut));
        std::vector<std::size_t> next(parts.size(), 0);
        std::vector<int> onsets;
        for (const auto& p : parts)
            for (const Event& e : p)
                onsets.push_back(e.start);
        std::sort(onsets.begin(), onsets.end());
        onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
        int dyn = 0;
        for (int t : onsets) {
            bool grace = false;
            for (std::size_t v = 0; v < parts.size(); ++v) {
                if (next[v] < parts[v].size() && parts[v][next[v]].start == t && parts[v][next[v]].grace)
                    grace = true;
            }
            if (grace) {
                for (std::size_t v = 0; v < parts.size(); ++v) {
                    if (v)
                        put("\t");
                    const bool here = next[v] < parts[v].size() && parts[v][next[v]].start == t &&
                                      parts[v][next[v]].grace;
                    put(here ? std::string_view(parts[v][next[v]].graceToken) : std::string_view("."));
                }
                if (dynam_)
                    put("\t.");
                put("\n");
                ++lines_;
            }
            for (std::size_t v = 0; v < parts.size(); ++v) {
                if (v)
                    put("\t");
                if (next[v] < parts[v].size() && parts[v][next[v]].start == t) {
                    put(parts[v][next[v]].token);
                    ++next[v];
                } else {
                    put(".");
                }
            }
            if (dynam_) {
                static constexpr const char* kDyn[] = {"p", "f", "mf", "<", ">", "pp"};
                put("\t");
                put(++dyn % 5 == 1 && random_.chance(30) ? kDyn[random_.below(6)] : ".");
            }
            put("\n");
            ++lines_;
        }
    }

    Random random_;
    int spines_;
    bool dynam_;
    std::uint64_t seed_;
    std::vector<Voice> voices_;
    std::vector<SplitNode> nodes_;
    Meter meter_{4, 4};
    int measureNumber_ = 0;
    std::uint64_t lines_ = 0;
    std::string out_;
    std::uint64_t flushed_ = 0;
};

[[noreturn]] void usage()
{
    std::fputs("usage: genscore [--seed N] [--spines S] [--lines N | --mb X] [--dynam] [-o FILE]\n", stderr);
    std::exit(2);
}

double number(const char* text)
{
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || value < 0)
        usage();
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t seed = 1;
    int spines = 4;
    std::uint64_t maxLines = UINT64_MAX;
    std::uint64_t maxBytes = UINT64_MAX;
    bool dynam = false;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--seed")
            seed = static_cast<std::uint64_t>(number(value()));
        else if (arg == "--spines")
            spines = static_cast<int>(number(value()));
        else if (arg == "--lines")
            maxLines = static_cast<std::uint64_t>(number(value()));
        else if (arg == "--mb")
            maxBytes = static_cast<std::uint64_t>(number(value()) * 1048576.0);
        else if (arg == "--dynam")
            dynam = true;
        else if (arg == "-o")
            output = value();
        else
            usage();
    }
    if (spines < 1 || spines > 1000)
        usage();
    if (maxLines == UINT64_MAX && maxBytes == UINT64_MAX)
        maxLines = 1000;
    std::FILE* file = output ? std::fopen(output, "wb") : stdout;
    if (!file) {
        std::perror(output);
        return 1;
    }
    Generator g(seed, spines, dynam);
    g.header();
    while (g.body(maxBytes, maxLines))
        g.flushTo(file, false);
    g.finish();
    g.flushTo(file, true);
    if (std::fflush(file) != 0 || (output && std::fclose(file) != 0)) {
        std::perror("genscore: write");
        return 1;
    }
    return 0;
}
