// Any bytes as the joined command line: through the "593" choice and the
// reading of both dialogs. The read never goes past the line, and a save path
// is only ever taken from what follows "/SAVEPATH".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rawtap/RawtapCommandLine.h"

namespace {

void Check(std::string_view line) {
    const qln::rawtap::CommandLine got = qln::rawtap::ReadCommandLine(line);
    if (got.scannerNumber < -1) std::abort();
    if (got.noGui != (line.find("/NOGUI") != std::string_view::npos)) std::abort();
    if (got.exportRun != (line.find("/EXPORT") != std::string_view::npos)) std::abort();
    const std::size_t at = line.find("/SAVEPATH");
    if (got.hasSavePath != (at != std::string_view::npos)) std::abort();
    if (!got.hasSavePath && !got.savePath.empty()) std::abort();
    if (got.savePath.size() > qln::rawtap::kMaxSavePathLength) std::abort();
    if (got.savePath.find('"') != std::string::npos) std::abort();
    if (got.hasSavePath && !got.savePathTooLong) {
        // The path is the tail after the switch and one character, quotes dropped.
        std::string tail;
        if (at + 10 < line.size())
            for (char c : line.substr(at + 10))
                if (c != '"') tail.push_back(c);
        if (tail != got.savePath) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so a read past the line is caught.
    const std::string owned(reinterpret_cast<const char*>(data), size);
    const std::string_view line(owned);
    if (qln::rawtap::IsFamily593Line(line)) {
        const std::string_view rest = qln::rawtap::Family593Line(line);
        if (rest.data() < line.data() || rest.data() + rest.size() > line.data() + line.size()) std::abort();
        Check(rest);
    }
    Check(line);
    (void)qln::rawtap::ElapsedText("Working", static_cast<int>(size));
    return 0;
}
