// Arbitrary bytes as a replay recording: opened through the header check,
// then every line played once and one more to wrap.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lensguide/ReplayRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/lensguide_replay_fuzz." + std::to_string(::getpid());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    lensguide::CReplayRecording recording;
    if (recording.Open(path)) {
        std::vector<uint8_t> line;
        int index = 0;
        const int lines = recording.LineCount();
        for (int i = 0; i <= lines && i < 100000; ++i) {
            if (!recording.Next(line, index))
                __builtin_trap();  // a checked recording holds every line it counts
            if (static_cast<int>(line.size()) != recording.BytesPerLine() || index != i % lines)
                __builtin_trap();
        }
    }
    std::remove(path.c_str());
    return 0;
}
