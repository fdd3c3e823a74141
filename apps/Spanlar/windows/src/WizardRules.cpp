/*
 * Holds the decisions behind the add-scanner wizard as free functions that touch no widgets. One
 * group settles whether the sleep page takes part and which timer word is written back. Another
 * builds the scanner list: local lines first, then discovered ones, then installed ones, and that
 * order matters because later steps search the lines already added. The rest checks and converts
 * what the advanced dialog collected and formats text for messages.
 */
#include "spanlar/windows/WizardRules.h"

#include <algorithm>
#include <charconv>

#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "spanlar/AppMessages.h"
#include "spanlar/Discovery.h"
#include "spanlar/ScannerDevice.h"

namespace qln::spanlar {

bool SleepFamilyExcluded(int family) { return family == 18 || family == 24 || family == 25 || family == 26; }

// Every early return before the read result is looked at hands back an untouched SleepDecision.
// Past that point the enabled bit alone decides d.joins, while the minutes only fill
// initialMinutes.
SleepDecision DecideSleepPage(const SleepFacts& f) {
    SleepDecision d;
    if (!f.device || f.energySaverTimer == 0 || !f.energyStarFirstInstall || SleepFamilyExcluded(f.family))
        return d;
    uint16_t value = f.value;
    // A failed read does not end the decision by itself. With a value other than kSleepNotRead, no
    // sense code in the ranges below and at most 1440, it falls through and is used like a good
    // one, but timerRead stays tied to readResult.
    if (f.readResult != 0) {
        if (value == kSleepNotRead)
            return d;
        const bool scannerError = (f.convertedSense >= 2001 && f.convertedSense <= 2999) ||
                                  (f.convertedSense >= 4001 && f.convertedSense <= 5999);
        if (scannerError || value > 1440) {
            d.initialMinutes = kSleepDefaultMinutes;
            d.joins = (value & kSleepEnabledBit) != 0;
            return d;
        }
    }
    d.timerRead = f.readResult == 0;
    const int minutes = value & kSleepMinutesMask;
    // Zero minutes is replaced by the default, so the page does not start from 0.
    d.initialMinutes = minutes == 0 ? kSleepDefaultMinutes : minutes;
    d.joins = (value & kSleepEnabledBit) != 0;
    return d;
}

// Returns the word to send, or nullopt when nothing is to be written. Switching sleep off needs a
// fresh value from the scanner, because its minutes are kept and the other bits, the enabled bit
// among them, are masked away.
std::optional<uint16_t> SleepWordToWrite(bool sleepEnabled, int minutes, int initialMinutes, bool reread,
                                         uint16_t rereadValue) {
    if (!sleepEnabled) {
        if (!reread)
            return std::nullopt;
        return static_cast<uint16_t>(rereadValue & kSleepMinutesMask);
    }
    // With sleep on, unchanged minutes cause no write. Going from 15 to 30 gives 30 with the
    // enabled bit set.
    if (minutes == initialMinutes)
        return std::nullopt;
    return static_cast<uint16_t>((static_cast<unsigned>(minutes) & kSleepMinutesMask) | kSleepEnabledBit);
}

// Only the first five characters of serviceId count, so a stored "ABCDE" matches "ABCDE12" while a
// stored "ABCDE1" matches nothing. A shorter serviceId is compared whole, and an empty stored
// value is refused first.
bool ServiceIdMatches(const std::string& stored, const std::string& serviceId) {
    return !stored.empty() && serviceId.substr(0, 5) == stored;
}

// Asking has a side effect: a match deletes the stored information before true is returned. On a
// failed read or another scanner's ID it is left in place for a later call.
bool IsEnergyStarFirstInstall(CScannerDevice* device) {
    if (!device || device->GetNumericProperty(naEnergiSaverTimer) == 0)
        return false;
    const std::string stored = lowlevel::ReadServiceID();
    if (stored.empty())
        return false;
    std::string id;
    if (device->GetServiceId(&id) != 0)
        return false;
    if (!ServiceIdMatches(stored, id))
        return false;
    lowlevel::DeleteEnergyStarInfo();
    return true;
}

// The search begins after start, so -1 covers the whole list; lower values are clamped to the same
// beginning. The comparison is exact, including case.
int FindItemText(const ScannerLines& lines, int start, const std::string& text) {
    for (int i = std::max(start + 1, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].Text == text)
            return i;
    return -1;
}

int CompareItem(const ScannerListItem& a, const ScannerListItem& b) {
    if (a.Selectable == b.Selectable)
        return 0;
    return a.Selectable ? -1 : 1;
}

void AddLocalLines(ScannerLines& lines, const std::vector<std::string>& localNames) {
    for (const std::string& name : localNames) {
        ScannerListItem line;
        line.Text = name + " - " + AppString(41);
        line.IP = "Local";
        line.Serial = "Auto";
        lines.push_back(std::move(line));
    }
}

void AddDiscoveredLines(ScannerLines& lines, const DiscoveryList& results) {
    for (const DiscoveredScanner& r : results.Entries()) {
        if (!r.available)
            continue;
        // The host name stands in when the scanner has no name: model "X100" with host "scan1"
        // gives "X100 - scan1".
        const std::string text = r.model + " - " + (r.scannerName.empty() ? r.hostName : r.scannerName);
        // Lines are told apart by their text alone, so of two scanners with the same model and
        // name the first one found is kept.
        if (FindItemText(lines, -1, text) != -1)
            continue;
        ScannerListItem line;
        line.Text = text;
        line.Port = r.port;
        line.Name = r.scannerName;
        line.HostName = r.hostName;
        line.IP = r.address;
        line.Serial = r.serial;
        line.Model = r.model;
        line.Adapter = r.adapterAddress;
        line.Mask = r.adapterMask;
        line.Selectable = true;
        lines.push_back(std::move(line));
    }
}

void AddInstalledLines(ScannerLines& lines, lowlevel::CSettingsIni& settings) {
    const int count = settings.LoadRemoteScannerList();
    // Positions in the stored list count from 1, not 0.
    for (int position = 1; position <= count; ++position) {
        const std::string ip = settings.GetRemoteScannerIp(position);
        const std::string serial = settings.GetRemoteScannerSerial(position);
        bool shown = false;
        for (ScannerListItem& line : lines) {
            // An empty serial must not match, or an entry without one would grey every line whose
            // serial is also unknown. The loop goes on after a hit because address and serial may
            // match different lines.
            if (line.IP == ip || (!serial.empty() && line.Serial == serial)) {
                line.Selectable = false;
                shown = true;
            }
        }
        if (shown || ip == "0.0.0.0")
            continue;
        ScannerListItem line;
        line.Text = settings.GetRemoteScannerDisplayName(position);
        line.IP = ip;
        line.Serial = serial;
        line.Model = settings.GetRemoteScannerModel(position);
        lines.push_back(std::move(line));
    }
}

// A host name wins over the address and is put into IP as well, so IP does not always hold a
// dotted address. Serial and Model are not filled in.
ScannerListItem ManualLine(const std::string& host, uint32_t address, unsigned port) {
    ScannerListItem line;
    if (!host.empty()) {
        line.HostName = host;
        line.IP = host;
    } else {
        line.IP = DottedAddress(address);
        line.HostName = line.IP;
    }
    line.Text = AppString(40) + " " + line.HostName;
    line.Name = line.Text;
    line.Port = std::to_string(port);
    line.Selectable = true;
    return line;
}

namespace {
// A field of an answer on its label's line: a line break or other control
// character another computer put into it is shown as a blank.
std::string OnOneLine(std::string text) {
    // The cast matters where char is signed: bytes of 0x80 and above, such as those of UTF-8
    // letters, would be negative and turn into blanks.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}
}  // namespace

std::string InformationText(const ScannerListItem& l) {
    // Put together piece by piece: a '%' in any text stays a '%'.
    return "DNS:\t" + OnOneLine(l.HostName) + "\nIP:\t" + OnOneLine(l.IP) + "\nPort\t" + OnOneLine(l.Port) +
           "\nSerial:\t" + OnOneLine(l.Serial) + "\nAdapter:\t" + OnOneLine(l.Adapter) + "\nMask:\t" +
           OnOneLine(l.Mask);
}

std::string LineLabel(const ScannerListItem& line) { return line.Name.empty() ? line.HostName : line.Name; }

std::string FormatArgs(std::string text, const std::string& one, const std::string& two) {
    // One pass, so that a "%2" inside the first insert stays as it came.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' at the end of the text or before any other character is copied as it is, so "100%"
        // and "%3" pass unchanged.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? one : two;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A host name equal to hostHint counts as not entered. Missing targets are reported before a bad
// port, and only the port belonging to the chosen mode is looked at.
AdvancedCheck CheckAdvancedInput(const AdvancedInput& in, const std::string& hostHint) {
    if (in.mode == AdvancedMode::ManualHost && in.hostName == hostHint)
        return AdvancedCheck::HostMissing;
    if (in.mode == AdvancedMode::ManualIp && in.ipAddress == 0)
        return AdvancedCheck::AddressMissing;
    const int port = in.mode == AdvancedMode::Automatic ? in.detectionPort
                     : in.mode == AdvancedMode::ManualIp ? in.ipPort
                                                         : in.hostPort;
    if (port < 1 || port > 65535)
        return AdvancedCheck::PortOutOfRange;
    return AdvancedCheck::Ok;
}

// Accepts a whole number with blanks around it and an optional plus sign: " +80 " gives 80, while
// "80a", "+" and a blank text give nullopt. A number such as 70000 is returned, so that
// CheckAdvancedInput can report it as out of range.
std::optional<int> ParsePortText(const std::string& text) {
    std::size_t b = text.find_first_not_of(' ');
    std::size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos)
        return std::nullopt;
    const std::string t = text.substr(b, e - b + 1);
    long long v = 0;
    const char* first = t.data();
    // std::from_chars does not accept a leading plus, so it is stepped over here.
    if (!t.empty() && t[0] == '+')
        ++first;
    auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || first == t.data() + t.size())
        return std::nullopt;
    // Far outside the port range is still a number that is out of range.
    return static_cast<int>(std::clamp<long long>(v, -1, 1000000));
}

// Host and address are alternatives: in the address case the host is not set, and ManualLine takes
// an empty host as the sign to use the address.
AdvancedResult GetAdvancedResult(const AdvancedInput& in) {
    AdvancedResult r;
    if (in.mode == AdvancedMode::ManualHost) {
        r.host = in.hostName;
        r.port = in.hostPort;
    } else {
        r.address = in.ipAddress;
        r.port = in.ipPort;
    }
    return r;
}

}  // namespace qln::spanlar
