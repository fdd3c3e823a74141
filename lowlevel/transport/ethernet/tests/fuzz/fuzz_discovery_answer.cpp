// Fuzz target: one answer datagram of the shared-scanner discovery, as any
// host on the network may send it. The whole input is the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ethernet/network_helpers.h"

using namespace qln::lowlevel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    net::DiscoveryAnswer a;
    const char* reason = nullptr;
    const bool ok = net::ParseDiscoveryAnswer(text, "ME", a, &reason);
    if (reason == nullptr)
        std::abort();
    if (!ok)
        return 0;
    // What is taken fits the scanner record and never names this computer.
    if (a.port < 1 || a.hostName.empty() || a.hostName.size() > net::kDiscoveryTextMax ||
        a.name.size() > net::kDiscoveryTextMax)
        std::abort();
    if (a.hostName.size() == 2 && (a.hostName[0] | 0x20) == 'm' && (a.hostName[1] | 0x20) == 'e')
        std::abort();
    for (char c : a.hostName)
        if (!(c > 0x20 && c < 0x7F))
            std::abort();
    for (char c : a.name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    // The taken texts are parts of the datagram.
    if (text.find(a.hostName) == std::string_view::npos || text.find(a.name) == std::string_view::npos)
        std::abort();
    return 0;
}
