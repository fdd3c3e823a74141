/*
 * Decides whether a copier from a fixed table is attached, by USB or network.
 * IsCopierSystemPresent first looks for a controller prefix among USB product names and CUPS
 * descriptions, then walks the print queues. A queue's device URI becomes a port name, the port
 * name leads to a device ID through usblp or SNMP, and that ID is looked up in the table. Listing
 * and port lookups return 0 for success and 1 for failure, while the index searches return -1 for
 * no match. Queue data comes from the caller's printer source, or from CUPS when none is given.
 */
#include "spanlar/DeviceDetection.h"

#include "lowlevel/settings/os_info.h"
#include "platform/device_list.h"
#include "spanlar/Snmp.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fstream>
#include <system_error>

namespace qln::spanlar {

namespace fs = std::filesystem;
namespace dev = plat::devices;

// FindCopierPrinter returns a position in this table, so moving a row changes its results. The
// declared size has to follow the number of rows.
const std::array<CopierPrinter, 19> kCopierPrinters = {{
    {"RICOH", "Aficio SP W2470"},
    {"SAVIN", "2404WDP"},
    {"Gestetner", "SP W2470"},
    {"LANIER", "LP124w"},
    {"NRG", "SP W2470"},
    {"RICOH", "imagio MP W2400"},
    {"RICOH", "imagio MP W3600"},
    {"WIDECONTROLLER", "A0 MODEL WG2"},
    {"WIDECONTROLLER", "A0 MODEL WG3"},
    {"RICOH", "Aficio MP W2400"},
    {"RICOH", "Aficio MP W3600"},
    {"SAVIN", "2404WD"},
    {"SAVIN", "2406WD"},
    {"Gestetner", "GWD2004"},
    {"Gestetner", "GWD2006"},
    {"LANIER", "LW324"},
    {"LANIER", "LW326"},
    {"NRG", "MP W2400"},
    {"NRG", "MP W3600"},
}};

// Splits the ID at semicolons and compares the MFG and MDL values with the table exactly, case and
// spaces included. "MFG:NRG;MDL:MP W2400;" gives 17. A key that occurs twice keeps its last value,
// and the keys may come in either order.
int FindCopierPrinter(std::string_view deviceId) {
    std::string_view manufacturer, model;
    bool haveManufacturer = false, haveModel = false;
    size_t start = 0;
    while (start <= deviceId.size()) {
        size_t end = deviceId.find(';', start);
        if (end == std::string_view::npos) end = deviceId.size();
        const std::string_view token = deviceId.substr(start, end - start);
        if (token.substr(0, 4) == "MDL:") {
            model = token.substr(4);
            haveModel = true;
        } else if (token.substr(0, 4) == "MFG:") {
            manufacturer = token.substr(4);
            haveManufacturer = true;
        }
        // After the last token end equals the size, so start becomes size + 1 and the loop ends;
        // substr is thus not called beyond the end.
        start = end + 1;
    }
    // The flags tell a missing key from one with an empty value; both keys have to be present
    // before the table is searched.
    if (!haveManufacturer || !haveModel) return -1;
    for (size_t i = 0; i < kCopierPrinters.size(); ++i) {
        if (manufacturer == kCopierPrinters[i].manufacturer && model == kCopierPrinters[i].model)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsCopierPrinterId(std::string_view deviceId) { return FindCopierPrinter(deviceId) >= 0; }

// ---------------------------------------------------------------------------
// CUPS.

namespace {

class CCupsPrinterSource final : public IPrinterSource {
public:
    bool ListPrinterNames(std::vector<std::string>& names) override {
        names.clear();
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < count; ++i) {
            // Instances ("queue/instance") share their queue's device.
            if (!dests[i].instance && dests[i].name) names.emplace_back(dests[i].name);
        }
        // The list owns the strings read above, which is why they are copied into names before it
        // is freed.
        cupsFreeDests(count, dests);
        return true;
    }
    // A queue without this option gives false and leaves uri unchanged.
    bool GetDeviceUri(const std::string& name, std::string& uri) override {
        return Option(name, "device-uri", uri);
    }
    bool ListMakeAndModels(std::vector<std::string>& descriptions) override {
        descriptions.clear();
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < count; ++i) {
            // Skipping instances keeps a queue with several of them from contributing its model
            // more than once.
            if (dests[i].instance) continue;
            if (const char* v = cupsGetOption("printer-make-and-model", dests[i].num_options, dests[i].options))
                descriptions.emplace_back(v);
        }
        cupsFreeDests(count, dests);
        return true;
    }

private:
    // Fetches the destination list anew on every call, so the answer follows the current queues.
    // The value is copied to out before the list that owns it is freed.
    static bool Option(const std::string& name, const char* option, std::string& out) {
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        bool found = false;
        // A null instance selects the queue itself, in line with the names that ListPrinterNames
        // hands out.
        if (cups_dest_t* d = cupsGetDest(name.c_str(), nullptr, count, dests)) {
            if (const char* v = cupsGetOption(option, d->num_options, d->options)) {
                out = v;
                found = true;
            }
        }
        cupsFreeDests(count, dests);
        return found;
    }
};

// Without a source from the caller, every call builds a new CUPS one; it holds no state, so
// nothing is lost between calls.
std::shared_ptr<IPrinterSource> PrintersOf(const CopierDetectionSources& sources) {
    return sources.printers ? sources.printers : CreateCupsPrinterSource();
}

// The whole attribute, without its trailing line end; empty when unreadable.
bool ReadSmallFile(const fs::path& path, std::string& out, size_t limit = 8192) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reads into a fixed buffer because the size reported for a sysfs attribute is not its content
    // length. Content beyond the limit is cut off.
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // A file shorter than the limit sets eof and fail, which is the normal case; bad alone means a
    // real read error. gcount then gives the true length.
    if (in.bad()) return false;
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out = std::move(text);
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "A%20B" becomes "A B", as 2 * 16 + 0 = 32. A percent sign without two hex digits after it is
// kept as it stands, so malformed text passes through without an error.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A usb: device URI as CUPS writes it: usb://<make>/<model>?serial=<s>[&...].
struct UsbUri {
    std::string manufacturer;
    std::string product;
    std::string serial;
    // Tells a URI without a serial from one whose serial is empty; FindUsblpNode compares serials
    // only when this is set.
    bool hasSerial = false;
};

bool ParseUsbUri(const std::string& uri, UsbUri& out) {
    if (uri.rfind("usb://", 0) != 0) return false;
    std::string_view rest = std::string_view(uri).substr(6);
    std::string_view query;
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    out.manufacturer = PercentDecode(rest.substr(0, slash));
    out.product = PercentDecode(rest.substr(slash + 1));
    size_t start = 0;
    // The emptiness test skips URIs without a query; otherwise start runs past the end after the
    // last item, as in FindCopierPrinter.
    while (start <= query.size() && !query.empty()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view item = query.substr(start, end - start);
        if (item.rfind("serial=", 0) == 0) {
            out.serial = PercentDecode(item.substr(7));
            out.hasSerial = true;
        }
        start = end + 1;
    }
    return true;
}

// The n of the usblp node /sys/class/usbmisc/lp<n> of the USB device with
// these strings; -1 when none.
int FindUsblpNode(const UsbUri& uri) {
    // A missing usbmisc directory makes the iterator equal to end at once, so the result is -1 and
    // no exception is thrown.
    const fs::path root = dev::CurrentDeviceSources().sysfsRoot / "class" / "usbmisc";
    std::error_code ec;
    int found = -1;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Accepts "lp" with one to six digits, which keeps n well inside int.
        if (name.size() < 3 || name.compare(0, 2, "lp") != 0 || name.size() > 8) continue;
        int n = 0;
        bool digits = true;
        for (size_t i = 2; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') digits = false;
            else n = n * 10 + (name[i] - '0');
        }
        if (!digits) continue;
        // The node's device is the printer interface; its parent the USB device.
        std::error_code e2;
        // The device entry is a symbolic link. It has to be resolved first, since parent_path
        // works on the text of the path and would otherwise yield the class directory entry.
        const fs::path interfaceDir = fs::canonical(it->path() / "device", e2);
        if (e2) continue;
        const fs::path deviceDir = interfaceDir.parent_path();
        std::string manufacturer, product, serial;
        if (!ReadSmallFile(deviceDir / "manufacturer", manufacturer) || manufacturer != uri.manufacturer) continue;
        if (!ReadSmallFile(deviceDir / "product", product) || product != uri.product) continue;
        // Two identical printers differ just in their serial. When the URI carries one, a device
        // whose serial is unreadable is passed over instead of being guessed at.
        if (uri.hasSerial && (!ReadSmallFile(deviceDir / "serial", serial) || serial != uri.serial)) continue;
        // Directory order is unspecified, so the lowest matching number is taken to give a
        // repeatable result.
        if (found < 0 || n < found) found = n;
    }
    return found;
}

// IPv4 dotted text of four numbers 0-255, formatted back as "%d.%d.%d.%d".
bool ParseDottedAddress(std::string_view text, std::string& out) {
    int parts[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // Every part has to begin with a digit, which rejects empty parts as in "1..2.3".
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
        int v = 0, digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            v = v * 10 + (text[pos++] - '0');
            // Three digits at most keep v from overflowing. Leading zeros count as decimal and
            // vanish on output: "010" becomes "10".
            if (++digits > 3) return false;
        }
        if (v > 255) return false;
        parts[i] = v;
        if (i < 3) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
    }
    // Anything after the fourth number, such as a port or a space, makes the text invalid.
    if (pos != text.size()) return false;
    out = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
          std::to_string(parts[3]);
    return true;
}

// The usblp driver's identification request (drivers/usb/class/usblp.c).
constexpr unsigned long LpiocGetDeviceId(unsigned len) { return _IOC(_IOC_READ, 'P', 1, len); }

// Tries the sysfs attributes first, which needs no access to the device node; an empty attribute
// counts as absent. The ioctl on the lp node is the fallback, and its success is reported even
// when the ID is empty.
bool ReadUsblpDeviceId(int n, std::string& out) {
    const auto sources = dev::CurrentDeviceSources();
    const fs::path node = sources.sysfsRoot / "class" / "usbmisc" / ("lp" + std::to_string(n));
    for (const fs::path& p : {node / "ieee1284_id", node / "device" / "ieee1284_id"}) {
        if (ReadSmallFile(p, out, 1024) && !out.empty()) return true;
    }
    const fs::path file = sources.devRoot / "usb" / ("lp" + std::to_string(n));
    const int fd = open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char buffer[1024] = {};
    // The buffer size is encoded in the request number itself, so request and buffer have to be
    // changed together.
    const int rc = ioctl(fd, LpiocGetDeviceId(sizeof buffer), buffer);
    close(fd);
    if (rc < 0) return false;
    out = Ieee1284IdFromAnswer(buffer, sizeof buffer);
    return true;
}

}  // namespace

// The answer starts with a big-endian length that includes its own two bytes: 0x00 0x0A means 10,
// so eight characters follow. A null or too short answer gives an empty string.
std::string Ieee1284IdFromAnswer(const uint8_t* answer, size_t size) {
    if (!answer || size < 2) return {};
    size_t length = (static_cast<size_t>(answer[0]) << 8) | answer[1];
    // Clamping below keeps length - 2 from wrapping around; clamping above keeps a device's
    // overstated length from reading beyond the buffer.
    if (length < 2) length = 2;
    if (length > size) length = size;
    std::string out(reinterpret_cast<const char*>(answer + 2), length - 2);
    if (const size_t zero = out.find('\0'); zero != std::string::npos) out.resize(zero);
    return out;
}

std::shared_ptr<IPrinterSource> CreateCupsPrinterSource() { return std::make_shared<CCupsPrinterSource>(); }

// ---------------------------------------------------------------------------

int ListPresentDeviceDescriptions(std::vector<std::string>& descriptions, const CopierDetectionSources& sources) {
    descriptions.clear();
    std::vector<dev::UsbDeviceInfo> usb;
    if (!dev::ListSysfsUsbDevices(usb)) return 1;
    for (const auto& d : usb) {
        if (d.hasProduct) descriptions.push_back(d.product);
    }
    std::vector<std::string> printers;
    // A failing printer source still leaves the USB descriptions valid, so it does not turn the
    // result into an error.
    if (PrintersOf(sources)->ListMakeAndModels(printers)) {
        for (auto& p : printers) descriptions.push_back(std::move(p));
    }
    return 0;
}

int ListPrinters(std::vector<std::string>& names, const CopierDetectionSources& sources) {
    names.clear();
    std::vector<std::string> all;
    if (!PrintersOf(sources)->ListPrinterNames(all)) return 1;
    size_t bytes = 0;
    // Counts a terminator for each name: "ab" and "c" take 3 + 2 = 5 bytes. A list over the limit
    // is refused whole, with names left empty, rather than cut short.
    for (const auto& n : all) bytes += n.size() + 1;
    if (bytes > kPrinterNameListBytes) return 1;
    names = std::move(all);
    return 0;
}

// A usb URI gives "USB" plus the usblp number, a network URI with a dotted host gives that
// address, and everything else gives the bare scheme. GetDeviceIdOfPort accepts the first two
// forms and fails on a scheme such as "usb" or "ipp".
std::string PortNameOfDeviceUri(const std::string& uri) {
    const size_t colon = uri.find(':');
    const std::string scheme = colon == std::string::npos ? uri : uri.substr(0, colon);
    if (scheme == "usb") {
        UsbUri parsed;
        if (ParseUsbUri(uri, parsed)) {
            const int n = FindUsblpNode(parsed);
            if (n >= 0) return "USB" + std::to_string(n);
        }
        return scheme;
    }
    if (scheme == "socket" || scheme == "ipp" || scheme == "ipps" || scheme == "lpd" || scheme == "http") {
        if (colon != std::string::npos && uri.compare(colon, 3, "://") == 0) {
            std::string_view authority = std::string_view(uri).substr(colon + 3);
            authority = authority.substr(0, authority.find_first_of("/?#"));
            if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
            authority = authority.substr(0, authority.find(':'));
            std::string address;
            if (ParseDottedAddress(authority, address)) return address;
        }
    }
    return scheme;
}

int GetPrinterPortName(const std::string& printerName, std::string& port, const CopierDetectionSources& sources) {
    std::string uri;
    if (!PrintersOf(sources)->GetDeviceUri(printerName, uri)) return 1;
    port = PortNameOfDeviceUri(uri);
    return 0;
}

// The shape of the port name picks the transport: "USB3" asks usblp node 3, a dotted address is
// asked over SNMP. deviceId is cleared first, so no earlier ID survives a failure.
int GetDeviceIdOfPort(const std::string& port, std::string& deviceId, const std::string& community,
                      uint16_t snmpPort) {
    deviceId.clear();
    if (port.size() > 3 && port.compare(0, 3, "USB") == 0) {
        int n = 0;
        for (size_t i = 3; i < port.size(); ++i) {
            // Index 9 is the last one allowed, which limits the number to seven digits and keeps n
            // from overflowing.
            if (port[i] < '0' || port[i] > '9' || i > 9) return 1;
            n = n * 10 + (port[i] - '0');
        }
        return ReadUsblpDeviceId(n, deviceId) ? 0 : 1;
    }
    std::string address;
    if (ParseDottedAddress(port, address)) {
        try {
            CSnmp snmp;
            snmp.SetHost(address);
            snmp.SetPort(snmpPort);
            SnmpValue value;
            if (snmp.Get(kPrinterIdOid, community, value) != CSnmp::kDelivered) return 1;
            // A delivered value of another type than a byte string cannot be a device ID and
            // counts as failure.
            const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
            if (!bytes) return 1;
            deviceId.assign(bytes->begin(), bytes->end());
            return 0;
        } catch (...) {
            return 1;
        }
    }
    return 1;
}

// The description check comes first because it can settle the matter without querying any printer.
// A printer that cannot be asked is skipped, so it does not hide a copier further down the list.
bool IsCopierSystemPresent(const CopierDetectionSources& sources) {
    std::vector<std::string> descriptions;
    if (ListPresentDeviceDescriptions(descriptions, sources) == 0) {
        for (const auto& d : descriptions) {
            if (d.compare(0, kCopierControllerPrefix.size(), kCopierControllerPrefix) == 0) return true;
        }
    }
    std::vector<std::string> printers;
    if (ListPrinters(printers, sources) != 0) return false;
    for (const auto& name : printers) {
        std::string port, deviceId;
        if (GetPrinterPortName(name, port, sources) != 0) continue;
        if (GetDeviceIdOfPort(port, deviceId, sources.community, sources.snmpPort) != 0) continue;
        if (IsCopierPrinterId(deviceId)) return true;
    }
    return false;
}

// The namespace has to be spelled out: unqualified, the name would find this function and recurse.
bool IsWindowsXpOrLater() { return qln::lowlevel::IsWindowsXpOrLater(); }
bool IsWindowsXp() { return qln::lowlevel::IsWindowsXP(); }

// Works on the folder itself without descending into subfolders. Errors are swallowed: a missing
// folder does nothing, and a file that cannot be removed stays while the loop goes on.
void DeleteFilesByPattern(const fs::path& folder, const std::string& pattern) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // FNM_PERIOD makes a leading dot match just an explicit dot, so the pattern "*" leaves
        // hidden files alone.
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        std::error_code e2;
        // symlink_status looks at the link itself, so a link to a directory or to a vanished
        // target still qualifies for removal.
        const fs::file_status status = it->symlink_status(e2);
        if (e2) continue;
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
        // unlink removes a link itself, never what it points at.
        [[maybe_unused]] int rc = unlink(it->path().c_str());
    }
}

}  // namespace qln::spanlar
