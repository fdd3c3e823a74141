// A stand-in calibration program: appends "start <pid>" and its arguments
// to the file named by QLN_CALIBRATE_RECORD, then waits until it is ended
// (at most 30 s, so that a failed test leaves nothing behind).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("QLN_CALIBRATE_RECORD")) {
        if (FILE* f = std::fopen(record, "a")) {
            std::fprintf(f, "start %d", static_cast<int>(::getpid()));
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, " %s", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    for (int i = 0; i < 300; ++i)
        ::usleep(100000);
    return 0;
}
