// The library's plain read loop over a window, the baseline the scan
// benchmarks measure the suite's own scans against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "binding/ScanFwd.h"
#include "scanner/CScanner.h"

namespace qlnbench {

// The window the scanner object holds, SET WINDOW and SCAN as it sends them,
// then scanRead in blocks of the read size one after the other into the page
// until the scanner reports the end (the page has one block to spare for that
// read). The bytes that arrived; 0 when a command failed or the scanner sent
// more than the page holds.
inline uint64_t PlainPage(CScanner& s, std::vector<uint8_t>& page, int block)
{
    if (s.SendSetWindowCommand() != 0 || s.SendScanCommand(0) != 0)
        return 0;
    uint64_t have = 0;
    const int handle = s.GetHandle();
    for (;;) {
        const uint64_t room = page.size() - have;
        if (room == 0)
            return 0;  // more than the window
        const int ask = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(block), room));
        int got = 0;
        const int rc = ScanFwd_Read(handle, page.data() + have, ask, 0, 0, &got);
        have += static_cast<uint64_t>(got > 0 ? got : 0);
        if (rc != 0)
            break;
    }
    return have;
}

}  // namespace qlnbench
