// Fuzz target: one datagram on the discovery port, as any host on the network
// may send it to the shared-scanner responder (and to the network emulator).
// The whole input is the datagram. What is taken for a request is one; a
// request the library itself sends, with any host name the input starts with,
// is always taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ethernet/network_helpers.h"

using namespace qln::lowlevel;

namespace {

bool IsSeparator(char c) { return c == ';' || c == '\t' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (net::IsDiscoveryRequest(text)) {
        // "0", a separator, a host name, a separator, the list request.
        if (text.size() < 2 || text[0] != '0' || !IsSeparator(text[1]))
            std::abort();
        // The host name is one field: the list request follows its end.
        std::size_t list = 2;
        while (list < text.size() && !IsSeparator(text[list]))
            ++list;
        ++list;
        if (list > text.size() || text.substr(list, 20) != "List Shared scanners")
            std::abort();
        const std::size_t end = list + 20;
        if (end != text.size() && !IsSeparator(text[end]))
            std::abort();
    }

    // The library's own request, with the input's first field as host name.
    std::string host;
    for (char c : text) {
        if (IsSeparator(c))
            break;
        host += c;
    }
    if (!net::IsDiscoveryRequest(net::DiscoveryRequest(host)))
        std::abort();
    return 0;
}
