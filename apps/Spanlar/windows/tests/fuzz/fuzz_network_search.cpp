// Fuzz target: the network search's decisions on outside input. The first
// byte picks what is fed: the library ini's [IP] keys of any text through the
// adapter decision, or discovery answers of any field contents (read as the
// core reads them) through the update of the installed network scanners in
// a Settings.ini fixture. Nothing may crash, and an installed scanner may
// only move to an address in the answering adapter's subnet.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "operator/OperatorPrompt.h"
#include "settings_test_support.h"
#include "spanlar/windows/NetworkScannerSearch.h"

namespace {

using namespace qln::spanlar;

void AdapterDecision(const std::string& text) {
    static settings_test::FreshRoot root;
    const std::filesystem::path ini = root.path("QlnLowLevel64.INI");
    std::ofstream(ini, std::ios::binary) << "[IP]\n" << text;
    const AutoAddressSettings s = AutoAddressSettingsFromIni(ini.string());
    if (s.autoIp.size() > 31 || s.autoMask.size() > 31 || s.autoAdapterType.size() > 31)
        __builtin_trap();
    for (const NetworkAdapter& a : {NetworkAdapter{"169.254.1.2", "255.255.0.0", "x", 6, true},
                                    NetworkAdapter{"10.0.0.2", "255.0.0.0", "y", 71, true}})
        (void)s.Excludes(a);
}

void Update(const uint8_t* data, size_t size) {
    settings_test::FreshRoot root;
    qln::lowlevel::CSettingsIni ini;
    ini.AddRemoteScanner("192.168.1.5", "58170", "H1", "M", "S1", "One");
    ini.AddRemoteScanner("192.168.1.6", "58170", "H2", "M", "S2", "Two");
    ini.AddRemoteScanner("0.0.0.0", "58170", "H3", "M", "S3", "Three");
    CNetworkScannerSearch search(&ini);
    // Answers separated by 0 bytes, each from the next sender.
    size_t at = 0;
    for (int n = 0; at < size && n < 40; ++n) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        const size_t len = end ? static_cast<size_t>(end - (data + at)) : size - at;
        const std::string sender = "192.168." + std::to_string(n % 3) + "." + std::to_string(1 + n);
        search.MutableResults().TakeAnswer(std::string(reinterpret_cast<const char*>(data + at), len), sender, "OWN",
                                           "192.168.1.10", "255.255.255.0");
        at += len + 1;
    }
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    search.UpdateInstalledScanners(size % 2 == 0);
    qln::lowlevel::CSettingsIni reread;
    for (int i = 1; i <= reread.GetRemoteScannerCount(); ++i) {
        const std::string ip = reread.GetRemoteScannerIp(i);
        if (!ip.empty() && ip != "192.168.1.5" && ip != "192.168.1.6" && ip != "0.0.0.0" &&
            !InAdapterSubnet(ip, "192.168.1.10", "255.255.255.0"))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 1)
        AdapterDecision(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        Update(data + 1, size - 1);
    return 0;
}
