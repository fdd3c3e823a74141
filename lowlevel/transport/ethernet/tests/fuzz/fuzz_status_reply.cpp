// Fuzz target: the first status reply of an Ethernet command, as a peer sends
// it. Input: one byte of options (bit 0 data-in, bit 1 an earlier ASC), four
// bytes of the requested data length (little-endian), then the reply bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "ethernet/ethernet_scanner.h"

using namespace qln::lowlevel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const bool dataIn = (data[0] & 1) != 0;
    const int ascBefore = (data[0] & 2) ? 0x1234 : 0;
    uint32_t requested = 0;
    std::memcpy(&requested, data + 1, 4);
    const std::span<const uint8_t> reply(data + 5, size - 5);

    std::array<uint8_t, kSrbSenseLength> sense{};
    int lastAsc = ascBefore;
    uint32_t length = requested;
    const FirstReplyInfo info = ApplyFirstStatusReply(reply, dataIn, sense, lastAsc, length);

    // Whatever arrived: the data phase never grows, and a data-out request
    // keeps its length.
    if (length > requested)
        std::abort();
    if (!dataIn && length != requested)
        std::abort();
    if (info.whole != (reply.size() >= kStatusReplyLength))
        std::abort();
    if (!info.whole && (info.status != 0 || info.wellFormed || length != requested))
        std::abort();
    return 0;
}
