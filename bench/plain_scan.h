// The library's plain read loop over a window, the baseline the scan
// benchmarks measure the suite's own scans against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "binding/ScanFwd.h"
#include "scanner/CScanner.h"

namespace qlnbench {

// scanRead in blocks of the read size one after the other into the page
// until the scanner reports the end (the page has one block to spare for that
// read); `onFirstData` runs once, after the first read that brought bytes.
// The bytes that arrived; none when the scanner sent more than the page holds.
template <typename OnFirstData>
std::optional<uint64_t> ReadPage(CScanner& s, std::vector<uint8_t>& page, int block, OnFirstData onFirstData)
{
    uint64_t have = 0;
    const int handle = s.GetHandle();
    bool first = true;
    for (;;) {
        const uint64_t room = page.size() - have;
        if (room == 0)
            return std::nullopt;  // more than the window
        const int ask = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(block), room));
        int got = 0;
        const int rc = ScanFwd_Read(handle, page.data() + have, ask, 0, 0, &got);
        have += static_cast<uint64_t>(got > 0 ? got : 0);
        if (got > 0 && first) {
            first = false;
            onFirstData();
        }
        if (rc != 0)
            break;
    }
    return have;
}

// The window the scanner object holds, SET WINDOW and SCAN as it sends them,
// then the plain read loop. 0 when a command failed or the scanner sent more
// than the page holds.
inline uint64_t PlainPage(CScanner& s, std::vector<uint8_t>& page, int block)
{
    if (s.SendSetWindowCommand() != 0 || s.SendScanCommand(0) != 0)
        return 0;
    return ReadPage(s, page, block, [] {}).value_or(0);
}

}  // namespace qlnbench
