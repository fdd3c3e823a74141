// Any datagram as a scanner's reply to the new-address confirmation, in a
// buffer of its exact size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spanlar/NetworkSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> datagram(data, data + size);
    const int r = qln::spanlar::quickscsi::ReadConfirmationReply(datagram.data(), datagram.size());
    if (r < -1 || r > 1)
        __builtin_trap();
    return 0;
}
