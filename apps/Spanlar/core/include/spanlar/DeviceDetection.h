// Whether this computer works with a copier system: a copier controller
// device attached, or a printer queue whose printer identifies itself (over
// USB or over SNMP) as one of the copier printers of the table. Also the
// small system functions the application's other parts use.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qln::spanlar {

struct CopierPrinter {
    const char* manufacturer;  // MFG of the IEEE 1284 identification
    const char* model;         // MDL
};

// Compared in this order, exactly and case-sensitively.
extern const std::array<CopierPrinter, 19> kCopierPrinters;

// Present device descriptions beginning with this text are a copier controller.
inline constexpr std::string_view kCopierControllerPrefix = "RATIO";

// The printer object identifier of the printers' identification.
inline constexpr const char* kPrinterIdOid = "1.3.6.1.4.1.367.3.2.1.1.1.11.0";

// The printer queues of the system: names, device URIs, make and model.
class IPrinterSource {
public:
    virtual ~IPrinterSource() = default;
    // False when the queues cannot be listed.
    virtual bool ListPrinterNames(std::vector<std::string>& names) = 0;
    // False when there is no such queue.
    virtual bool GetDeviceUri(const std::string& name, std::string& uri) = 0;
    // Make and model of every queue that has one (device descriptions).
    virtual bool ListMakeAndModels(std::vector<std::string>& descriptions) = 0;
};

// The CUPS queues through libcups (cupsGetDests2 with each queue's options).
std::shared_ptr<IPrinterSource> CreateCupsPrinterSource();

// Where the detection looks; the defaults are the system's.
struct CopierDetectionSources {
    std::shared_ptr<IPrinterSource> printers;  // null: CUPS
    std::string community = "public";
    uint16_t snmpPort = 161;
};

// Index of the table row that the identification's MFG and MDL match
// exactly (the last token of each kind counts), -1 when none does.
int FindCopierPrinter(std::string_view deviceId);
bool IsCopierPrinterId(std::string_view deviceId);

bool IsCopierSystemPresent(const CopierDetectionSources& sources = {});

// Every present USB device's product string and every printer queue's make
// and model. 0, or 1 when the USB devices cannot be listed.
int ListPresentDeviceDescriptions(std::vector<std::string>& descriptions, const CopierDetectionSources& sources = {});

// Capacity of the printer-name list: every name with a zero byte must fit.
inline constexpr size_t kPrinterNameListBytes = 1000;
// 0 with the queue names; 1 when they cannot be listed or do not fit the
// list (no printer is returned then).
int ListPrinters(std::vector<std::string>& names, const CopierDetectionSources& sources = {});

// 0 with the queue's port text: "USB<n>" for a usb: queue whose device has
// the usblp node lp<n>, the dotted IPv4 address of a network queue, else the
// URI's scheme. 1 when the queue or its device URI is unknown.
int GetPrinterPortName(const std::string& printerName, std::string& port, const CopierDetectionSources& sources = {});
// The port text of one device URI, as above.
std::string PortNameOfDeviceUri(const std::string& uri);

// 0 with the IEEE 1284 identification of the device on that port ("USB<n>"
// or a dotted IPv4 address), else 1.
int GetDeviceIdOfPort(const std::string& port, std::string& deviceId, const std::string& community = "public",
                      uint16_t snmpPort = 161);

// The identification text of the usblp driver's answer: the bytes after the
// two big-endian length bytes that begin it, as far as the length (which
// counts those two bytes) and the answer reach, up to a zero byte.
std::string Ieee1284IdFromAnswer(const uint8_t* answer, size_t size);

// The Windows version tests, answered as the scanner library answers them.
bool IsWindowsXpOrLater();
bool IsWindowsXp();

// Deletes every file of the folder whose name matches the shell pattern
// (regular files and links, links as links); failures are ignored.
void DeleteFilesByPattern(const std::filesystem::path& folder, const std::string& pattern);
inline void DeleteFilesMatching(const std::filesystem::path& folder, const std::string& pattern) {
    DeleteFilesByPattern(folder, pattern);
}

}  // namespace qln::spanlar
