// The session's reading of command blocks: any 16 bytes, under any safety
// settings, give a decision whose data phase stays within the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "remote/scan_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qln::remote;
    if (size < kCommandBlockLength)
        return 0;
    uint8_t block[kCommandBlockLength];
    std::memcpy(block, data, sizeof block);
    ServerSafety safety;
    if (size >= kCommandBlockLength + 5) {
        const uint8_t* s = data + kCommandBlockLength;
        safety.allowFirmwareWrite = s[0] & 1;
        safety.allowCalibrationErase = s[0] & 2;
        safety.maxTransferBytes = (uint32_t{s[1]} << 24) | (uint32_t{s[2]} << 16) | (uint32_t{s[3]} << 8) | s[4];
    }
    const CommandDecision d = DecideCommand(std::span<const uint8_t, kCommandBlockLength>(block), safety);
    switch (d.kind) {
    case CommandDecision::DataIn:
    case CommandDecision::DataOut:
        if (d.length > safety.maxTransferBytes && d.length > 256)
            std::abort();  // a data phase beyond the cap was accepted
        if (block[0] == 0x24 && d.length > kSetWindowBufferLength)
            std::abort();
        break;
    case CommandDecision::Refuse:
        if (d.asc == 0)
            std::abort();
        break;
    default:
        break;
    }
    return 0;
}
