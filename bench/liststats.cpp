// liststats: counts the lines of a listing read from standard input, so that
// a timed run can be measured without a second pass over its output.
// Prints: lines, empty lines, NoteOn lines, NoteOff lines, measure lines and
// other non-empty lines.

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main()
{
    std::vector<char> block(1 << 20);
    unsigned long long lines = 0, empty = 0, on = 0, off = 0, measures = 0, other = 0;
    std::vector<char> start;  // the first bytes of the current line
    unsigned long long length = 0;
    auto finish = [&]() {
        ++lines;
        if (length == 0)
            ++empty;
        else if (start.size() >= 7 && std::memcmp(start.data(), "NoteOn ", 7) == 0)
            ++on;
        else if (start.size() >= 7 && std::memcmp(start.data(), "NoteOff", 7) == 0)
            ++off;
        else if (start.size() >= 10 && std::memcmp(start.data(), "// Measure", 10) == 0)
            ++measures;
        else
            ++other;
        start.clear();
        length = 0;
    };
    for (;;) {
        ssize_t got = ::read(0, block.data(), block.size());
        if (got <= 0)
            break;
        const char* p = block.data();
        const char* end = p + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl : end;
            std::size_t n = static_cast<std::size_t>(stop - p);
            if (start.size() < 10)
                start.insert(start.end(), p, p + std::min<std::size_t>(n, 10 - start.size()));
            length += n;
            if (!nl)
                break;
            finish();
            p = nl + 1;
        }
    }
    if (length > 0)
        finish();
    std::printf("%llu %llu %llu %llu %llu %llu\n", lines, empty, on, off, measures, other);
    return 0;
}
