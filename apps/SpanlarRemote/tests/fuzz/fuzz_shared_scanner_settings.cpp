// Fuzz target: [SharedScanner] of Settings.ini or of root's sharing file as a
// user, an installer or another program may leave it. The input becomes the file; the server reads
// its settings and its access list from it as at start-up. Every peer the list
// lets in is one the file names (an entry of the whole value, never a piece of
// one), the list survives being written back, and the values stay in range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/profile_ini.h"
#include "remote/port_server.h"
#include "remote/scan_server.h"
#include "remote/server_app.h"

using namespace qln::remote;

namespace {

// The entries the whole value names (no value is longer than the file).
std::set<std::string> NamedEntries(const std::string& ini, std::size_t fileSize) {
    const std::string whole =
        plat::ini::GetString("SharedScanner", "AllowedPeers", "", ini, static_cast<uint32_t>(fileSize + 2));
    const std::vector<std::string> entries = AccessList::FromText(whole).Entries();
    return {entries.begin(), entries.end()};
}

uint32_t AddressOf(const std::string& entry) {
    const std::string address = entry.substr(0, entry.find('/'));
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        std::abort();  // an entry always reads back as a dotted address
    return (a << 24) | (b << 16) | (c << 8) | d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string ini = plat::testing::FuzzScratch::File("Settings.ini");
    plat::testing::FuzzScratch::WriteFile(ini, data, size);

    // The same text as the group's file and as root's sharing file, so the
    // access list is read as the server reads it.
    const SharedScannerSettings s = SharedScannerSettings::Load(ini, ini);
    if (s.port < 0 || s.port > 0xFFFF || s.detectionPort < 0 || s.detectionPort > 0xFFFF)
        std::abort();
    if (s.maxTransferBytes == 0 || s.socketTimeoutMs == 0 || s.name.size() > 71)
        std::abort();
    const StartupCheck check = CheckSharedScanner(ini);
    if (check.scannerName != s.name || check.proceed == s.name.empty())
        std::abort();

    if (s.allowedPeers.empty())
        return 0;  // the default list (the adapters' subnets)
    const AccessList list = AccessList::FromText(s.allowedPeers);
    const std::set<std::string> named = NamedEntries(ini, size);
    const std::vector<std::string> entries = list.Entries();
    // The checks below that go over the list once per entry are kept to
    // lists of a readable length, so long inputs do not slow the search.
    const bool small = entries.size() <= 64;
    for (const std::string& entry : entries) {
        if (named.count(entry) == 0)
            std::abort();  // a peer the file does not name
        if (small && !list.Allows(AddressOf(entry)))
            std::abort();
    }
    // Written back as the settings form and read again: the same list.
    const std::string text = list.ToText();
    if (AccessList::FromText(text).ToText() != text)
        std::abort();
    if (!small)
        return 0;
    // Removing every entry leaves nobody in.
    AccessList emptied = list;
    for (const std::string& entry : entries)
        if (!emptied.Remove(entry))
            std::abort();
    if (!emptied.Entries().empty() || emptied.Allows(0x7F000001u))
        std::abort();
    return 0;
}
