// Fuzz target: discovery answers of any field contents (read as the core
// reads them) through the wizard selection page's line building against a
// Settings.ini fixture, the text search and the information box. One line
// per line text, the search finds each line's first occurrence, and the
// information box keeps its six labelled lines with every text shown as it
// came ("%" included).
#include <cstdint>
#include <cstring>
#include <string>

#include "lowlevel/settings/settings_ini.h"
#include "settings_test_support.h"
#include "spanlar/Discovery.h"
#include "spanlar/windows/WizardRules.h"

namespace {

using namespace qln::spanlar;

bool ContainsOnOneLine(const std::string& box, const std::string& label, const std::string& value) {
    std::string shown = value;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return box.find(label + shown) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static settings_test::FreshRoot root;
    static qln::lowlevel::CSettingsIni ini = [] {
        qln::lowlevel::CSettingsIni i;
        i.AddRemoteScanner("10.0.0.5", "58170", "H1", "M", "S1", "One");
        i.AddRemoteScanner("0.0.0.0", "58170", "H3", "M", "S3", "Three");
        i.AddRemoteScanner("10.9.9.9", "58170", "H4", "M", "", "Four");
        return i;
    }();
    DiscoveryList results;
    size_t at = 0;
    for (int n = 0; at < size && n < 40; ++n) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        const size_t len = end ? static_cast<size_t>(end - (data + at)) : size - at;
        results.TakeAnswer(std::string(reinterpret_cast<const char*>(data + at), len),
                           "10.0.0." + std::to_string(1 + n % 7), "OWN", "10.0.0.100", "255.255.255.0");
        at += len + 1;
    }
    ScannerLines lines;
    AddLocalLines(lines, {"Desk"});
    AddDiscoveredLines(lines, results);
    const std::size_t discovered = lines.size();
    AddInstalledLines(lines, ini);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScannerListItem& l = lines[i];
        const int first = FindItemText(lines, -1, l.Text);
        if (first < 0 || static_cast<std::size_t>(first) > i)
            __builtin_trap();
        if (i < discovered && static_cast<std::size_t>(first) != i)
            __builtin_trap();  // two lines of one text
        if (l.IP == "0.0.0.0" && !l.Selectable && i >= discovered)
            __builtin_trap();
        const std::string box = InformationText(l);
        std::size_t breaks = 0;
        for (char c : box)
            breaks += c == '\n';
        if (breaks != 5 || box.rfind("DNS:\t", 0) != 0 || !ContainsOnOneLine(box, "\nIP:\t", l.IP) ||
            !ContainsOnOneLine(box, "\nPort\t", l.Port) || !ContainsOnOneLine(box, "\nSerial:\t", l.Serial) ||
            !ContainsOnOneLine(box, "\nAdapter:\t", l.Adapter) || !ContainsOnOneLine(box, "\nMask:\t", l.Mask) ||
            !ContainsOnOneLine(box, "DNS:\t", l.HostName))
            __builtin_trap();
        const std::string told = FormatArgs("'%1' x", l.Text);
        if (told != "'" + l.Text + "' x")
            __builtin_trap();
    }
    return 0;
}
