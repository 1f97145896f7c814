// minwriter: the floor for writing a listing. Prints as many lines as a
// listing has, in the listing's shapes, with its number formatting
// (general notation, 6 significant digits, through std::to_chars) into one
// output buffer.
//
//   minwriter NOTES MEASURES OTHERS [TRACKS]
//
// NOTES note lines (NoteOn and NoteOff alternate), MEASURES barline events
// (an empty line and a comment line each) and OTHERS one-line comments are
// interleaved evenly.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class Out {
public:
    Out() { buffer_.reserve(kSize + 256); }
    ~Out() { flush(); }
    void put(const char* text, std::size_t n)
    {
        buffer_.append(text, n);
        if (buffer_.size() >= kSize)
            flush();
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void number(double value, int width = 0)
    {
        char text[64];
        std::to_chars_result result;
        // Whole numbers below a million print the same in "%g" as integers,
        // and most listing numbers (keys, velocities, many times) are such.
        if (value > -1e6 && value < 1e6 && value == static_cast<double>(static_cast<int>(value)))
            result = std::to_chars(text, text + sizeof text, static_cast<int>(value));
        else
            result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
        std::size_t n = static_cast<std::size_t>(result.ptr - text);
        put(text, n);
        for (; static_cast<int>(n) < width; ++n)
            buffer_.push_back(' ');
    }
    void integer(int value)
    {
        char text[16];
        auto result = std::to_chars(text, text + sizeof text, value);
        put(text, static_cast<std::size_t>(result.ptr - text));
    }
    void flush()
    {
        const char* p = buffer_.data();
        std::size_t left = buffer_.size();
        while (left > 0) {
            ssize_t done = ::write(1, p, left);
            if (done <= 0) {
                std::perror("minwriter: write");
                std::exit(1);
            }
            p += done;
            left -= static_cast<std::size_t>(done);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    std::string buffer_;
};

// Differences between successive events of typical scores.
constexpr double kDeltas[] = {0, 0.25, 0, 0.5, 0.333333, 0, 0.125, 1.5, 0.0416667, 0.625, 0.166667, 2};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: minwriter NOTES MEASURES OTHERS [TRACKS]\n", stderr);
        return 2;
    }
    unsigned long long notes = std::strtoull(argv[1], nullptr, 10);
    unsigned long long measures = std::strtoull(argv[2], nullptr, 10);
    unsigned long long others = std::strtoull(argv[3], nullptr, 10);
    int tracks = argc > 4 ? std::atoi(argv[4]) : 4;
    if (tracks < 1)
        tracks = 1;
    Out out;
    unsigned long long total = notes + measures + others;
    unsigned long long n = 0, m = 0, o = 0;
    double absolute = 0;
    for (unsigned long long i = 0; i < total; ++i) {
        // Even interleaving: emit whichever kind is furthest behind its share
        // (shares compared by cross-multiplication, all in integers).
        auto behind = [](unsigned long long a, unsigned long long ta, unsigned long long b,
                         unsigned long long tb) {
            if (a >= ta)
                return false;
            return b >= tb || a * tb <= b * ta;
        };
        double delta = kDeltas[i % (sizeof kDeltas / sizeof kDeltas[0])];
        absolute += delta;
        if (behind(n, notes, m, measures) && behind(n, notes, o, others)) {
            out.put(n % 2 ? "NoteOff  \t" : "NoteOn   \t");
            out.number(delta, 10);
            out.put("   ");
            out.integer(static_cast<int>(1 + (n / 2) % static_cast<unsigned long long>(tracks)));
            out.put("\t  ");
            out.number(static_cast<double>(36 + (n / 2) % 49));
            out.put("\t  ");
            out.number(64.0);
            out.put("\n", 1);
            ++n;
        } else if (behind(m, measures, o, others)) {
            out.put("\n// Measure number ");
            out.integer(static_cast<int>(m + 1));
            out.put("\t=");
            out.number(absolute);
            out.put("\n", 1);
            ++m;
        } else {
            out.put("// Tempo ");
            out.number(96.0);
            out.put(" MM per quarter note\n");
            ++o;
        }
    }
    return 0;
}
