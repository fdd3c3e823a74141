// The scanner's black-level status text in the pipeline log, once per scan.
#include <cstdio>
#include <vector>

#include "api/internal_entries.h"
#include "api/api_state.h"
#include "io_common.h"
#include "lowlevel/pipedriver/pipeline_io.h"

namespace qln::lowlevel::pipedriver {

namespace {
// Reads a fixed-size status text from the scanner into the pipeline log when the scanner's record
// asks for it; a flag in that record keeps later calls quiet until the reset function clears it.
constexpr int kBlackLevelStatusLength = 4096;
constexpr uint8_t kStatusType = 0x80;
constexpr uint16_t kBlackLevelQualifier = 0xE0;
}  // namespace

void ReadAndLogBlackLevelStatus(int n) {
    if (n < 0 || n >= api::kPipelineRecords)
        return;
    const io::Target t(n);
    if (!t.pipe || !t.rec->bLogBlackLevelStatus || t.rec->bBlackLevelStatusLogged)
        return;
    std::vector<char> text(kBlackLevelStatusLength + 1, 0);
    int received = 0;
    const int rc = INTERNAL_scanRead(n, text.data(), kBlackLevelStatusLength, kStatusType, kBlackLevelQualifier,
                                     &received);
    // The last byte read gives way to a terminator, so even a full block of 4096 characters ends
    // as a string.
    text[kBlackLevelStatusLength - 1] = 0;
    if (rc != io::kOk || received != kBlackLevelStatusLength) {
        const int asc = rc == io::kCheckCondition && g_pScanner ? g_pScanner->scanGetLastAsc(n) : 0;
        char line[96];
        std::snprintf(line, sizeof line, "ReadAndLogBlackLevelStatus ERROR: %d, %Xh recieved %d", rc, asc, received);
        t.Log(true, line);
    } else {
        t.Log(false, text.data());
    }
    // Set after a failed read as well, so the error is logged once and the read is not tried again
    // before a reset.
    t.rec->bBlackLevelStatusLogged = 1;
}

void ResetBlackLevelStatusLogged(int n) {
    if (n >= 0 && n < api::kPipelineRecords)
        api::g_ScannerInfo[n].bBlackLevelStatusLogged = 0;
}

}  // namespace qln::lowlevel::pipedriver
