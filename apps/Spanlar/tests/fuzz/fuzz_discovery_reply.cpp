// Fuzz target: discovery answers as the scanning application reads them.
// Anybody on the network can send them. The input is split into datagrams at
// zero bytes, all read into one list: every entry keeps its fields short,
// its flags 0 or 1, and the list its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spanlar/Discovery.h"
#include "spanlar/CoreLog.h"

using namespace qln::spanlar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetCoreLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    DiscoveryList list(58169);
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string_view::npos)
            end = all.size();
        const int before = list.Count();
        const bool taken = list.TakeAnswer(all.substr(start, end - start), "10.0.0.1", "OWN", "10.0.0.2", "255.0.0.0");
        if (list.Count() != before + (taken ? 1 : 0))
            std::abort();
        start = end + 1;
    }
    if (list.Count() > static_cast<int>(kDiscoveryListMax))
        std::abort();
    for (const DiscoveredScanner& e : list.Entries()) {
        for (const std::string* f : {&e.hostName, &e.model, &e.port, &e.kind, &e.scannerName, &e.serial})
            if (f->size() > kDiscoveryFieldMax || f->find_first_of(";\t\n") != std::string::npos)
                std::abort();
        if (e.hostName.empty() || e.hostName == "OWN" || e.available > 1 || e.serialSeenTwice > 1)
            std::abort();
    }
    return 0;
}
