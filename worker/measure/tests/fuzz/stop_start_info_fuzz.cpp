// Fuzz target of the stop-start information parser on arbitrary replies and
// lengths: bytes 0-1 (little-endian) the length handed to the parser (at
// most the reply's), the rest the reply, in a copy of exactly its size so
// that a read past it is caught. An accepted reply holds its records: 48 +
// 4 n a bytes and no more than (L - 48) / 4 records; a refused one leaves
// the records as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/StopStartInScanTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::vector<uint8_t> reply(data + 2, data + size);
    const int claimed = data[0] | data[1] << 8;
    const int length = std::min(claimed, static_cast<int>(reply.size()));
    StopStartHeader header{};
    std::vector<StopStartRecord> records(3);
    const bool ok = ParseStopStartInfo(header, records, reply.empty() ? nullptr : reply.data(), length);
    if (!ok) {
        if (records.size() != 3)
            __builtin_trap();
        return 0;
    }
    if (length < 48 || records.size() > static_cast<size_t>(length - 48) / 4)
        __builtin_trap();
    const int64_t n = header[1], a = header[2];
    if (n < 0 || a < 0 || static_cast<int64_t>(records.size()) != n || 48 + 4 * n * a > length)
        __builtin_trap();
    StopStartRecord one;
    ReadStopStartRecord(one, reply.data(), std::min(length, 44));
    return 0;
}
