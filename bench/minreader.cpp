// minreader: the floor for reading a score. Reads the file in large blocks
// and splits it into lines and tab-separated fields, and nothing else; it
// prints the counts so that the work cannot be optimised away.
//
//   minreader FILE

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: minreader FILE\n", stderr);
        return 2;
    }
    int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> block(1 << 20);
    unsigned long long lines = 0, fields = 0, bytes = 0, longest = 0, current = 0;
    bool open = false;
    for (;;) {
        ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (got == 0)
            break;
        bytes += static_cast<unsigned long long>(got);
        for (ssize_t i = 0; i < got; ++i) {
            char c = block[static_cast<std::size_t>(i)];
            if (!open) {
                open = true;
                ++fields;
                current = 0;
            }
            if (c == '\n') {
                ++lines;
                open = false;
            } else if (c == '\t') {
                ++fields;
                if (current > longest)
                    longest = current;
                current = 0;
            } else {
                ++current;
            }
        }
    }
    if (open)
        ++lines;
    ::close(fd);
    std::printf("lines %llu fields %llu bytes %llu longest-field %llu\n", lines, fields, bytes, longest);
    return 0;
}
