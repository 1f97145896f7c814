// runstat: runs a command and reports its wall time, CPU time and peak
// resident memory (from wait4's resource usage), where /usr/bin/time's
// 10 ms resolution is too coarse for small inputs.
//
//   runstat REPORT-FILE COMMAND [ARGS...]
//
// The command inherits standard input, output and error. REPORT-FILE gets one
// line: "wall-seconds user-seconds system-seconds peak-KiB status", where a
// status of 128+N means the command died of signal N. runstat exits with the
// command's status.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: runstat REPORT-FILE COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    timespec begin{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    pid_t child = fork();
    if (child < 0) {
        std::perror("runstat: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("runstat: wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double wall = static_cast<double>(end.tv_sec - begin.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - begin.tv_nsec);
    double user = static_cast<double>(usage.ru_utime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec);
    double sys = static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(report, "%.6f %.6f %.6f %ld %d\n", wall, user, sys, usage.ru_maxrss, code);
    std::fclose(report);
    return code;
}
