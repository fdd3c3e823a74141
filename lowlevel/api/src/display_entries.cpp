// The small entries around scanning: the text under which a scanner is shown,
// a client's text in the scanner's pipeline logs, the client's own
// information in the scan accounting, and the byte-order helpers for the
// scanner's big-endian data.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "lowlevel/settings/installed_product.h"
#include "scanner/scanner_interface.h"
#if QLN_API_WITH_ACCOUNTING
#include "accounting/accounting.h"
#endif

namespace qln::lowlevel::api {

namespace {

constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kNoAccountRecord = -153;
constexpr int kPageLength = 255;
constexpr int kNameOffset = 150;   // inquiry page 0xC7: the display name
constexpr int kNameLength = 32;
constexpr int kProductOffset = 16;  // standard inquiry: product identification
constexpr int kProductLength = 16;
constexpr int kGigabitPropertiesOffset = 93;  // inquiry page 0xC1
constexpr uint8_t kGigabitScanner = 0x04;
constexpr int kTransportTextLength = 67;

void CheckHeap() {
    if (IPipralLibrary* lib = PipralLibrary())
        lib->CheckHeap();
}

// The brand of the installed system, read once; values outside 0..5 count as 0.
int InstalledCompanyIndex() {
    static const int index = [] {
        const int v = GetInstalledProductInfo().oemType;
        return (v >= 0 && v <= 5) ? v : 0;
    }();
    return index;
}

std::string FixedText(const uint8_t* data, int length) {
    return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
}

// Drops trailing blanks, zeros and other non-alphanumeric characters, but
// keeps a "+" and the first character.
void CutNameEnd(std::string& name) {
    while (name.size() > 1) {
        const unsigned char c = static_cast<unsigned char>(name.back());
        if (c == '+' || std::isalnum(c))
            break;
        name.pop_back();
    }
}

std::string ScannerName(int n) {
    uint8_t page[kPageLength] = {};
    if (INTERNAL_scanInquiryPage(n, page, kPageLength, 0xC7) == 0)
        return FixedText(page + kNameOffset, kNameLength);
    uint8_t inquiry[kPageLength] = {};
    if (ScanInquiry(n, inquiry, kPageLength) == 0)
        return FixedText(inquiry + kProductOffset, kProductLength);
    return "Scanner";
}

std::string NetworkTransportText(int n) {
    if (InstalledCompanyIndex() == 2)
        return "IP";
    uint8_t c1[kPageLength] = {};
    if (INTERNAL_scanInquiryPage(n, c1, kPageLength, 0xC1) == 0 && (c1[kGigabitPropertiesOffset] & kGigabitScanner)) {
        char text[kTransportTextLength + 1] = {};
        int received = 0;
        const int rc = INTERNAL_scanRead(n, text, kTransportTextLength + 1, 0x8B, 2, &received);
        if ((rc == 0 || rc == 2) && received > 0) {
            std::string t(text, strnlen(text, static_cast<size_t>(std::min(received, kTransportTextLength))));
            if (!t.empty())
                return t;
        }
    }
    char host[kTransportTextLength + 1] = {};
    if (ScanGetHostName(n, host, kTransportTextLength + 1) == 0 && host[0] != '\0')
        return std::string(host, strnlen(host, kTransportTextLength));
    return "IP";
}

std::string TransportText(int n) {
    switch (ScanGetHardwareType(n)) {
    case 1:
        return "USB";
    case 2:
        return "SCSI";
    case 3:
        return "1394";
    case 4:
        return NetworkTransportText(n);
    case 5: {
        // The USB scanner service's connection text (a blank when it is not
        // connected).
        auto object = ScannerObject();
        return "USB" + (object ? object->GetUsbServiceConnectionText(n) : std::string(" "));
    }
    default:
        return "?";
    }
}

template <typename Body>
int PipelineTextEntry(const char* name, const char* lineName, int hScanner, Body body) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled(name);
    const int n = LocalOf(hScanner);
    if (n < 0)
        return kParameterError;
    CheckHeap();
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines(lineName);
    if (CPipral* pipeline = g_ScannerInfo[n].pSWScanner)
        body(*pipeline);
    CheckHeap();
    return lines.Result(0);
}

}  // namespace

int ScanGetScannerNameToDisplay(int hScanner, char* buffer, uint8_t size) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetScannerNameToDisplay");
    const int n = LocalOf(hScanner);
    if (n < 0)
        return kParameterError;
    CEntryLines lines("scanGetScannerNameToDisplay()", 2, "scanGetScannerNameToDisplay() ");
    if (!buffer || size == 0)
        return lines.Result(kParameterError);
    std::string name = ScannerName(n);
    CutNameEnd(name);
    std::string transport = TransportText(n);
    if (transport.size() > kTransportTextLength)
        transport.resize(kTransportTextLength);
    const std::string text = name + " (" + transport + ")";
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), size));
    buffer[size - 1] = '\0';
    return lines.Return(0, 2);
}

int ScanWriteTextToLog(int hScanner, const char* text) {
    return PipelineTextEntry("scanWriteTextToLog", "scanWriteTextToLog() ", hScanner,
                             [text](CPipral& p) { p.LogText(text ? text : ""); });
}

int ScanWriteTextToSwScannerLog(int hScanner, const char* text) {
    return PipelineTextEntry("scanWriteTextToSWScannerLog", "scanWriteTextToSWScannerLog() ", hScanner,
                             [text](CPipral& p) { p.ExternalLog(text ? text : ""); });
}

int LogApplicationAccountInfoEntry(const char* name, const char* xml) {
    CEntryLines lines("logApplicationAccountInfo()", 2, "LogApplicationAccountInfo() ");
#if QLN_API_WITH_ACCOUNTING
    return lines.Result(LogApplicationAccountInfo(name, xml));
#else
    (void)name;
    (void)xml;
    return lines.Result(kInternalError);
#endif
}

int ScanApplicationAccountInfo(int hScanner, const char* xml) {
    CEntryLines lines("scanApplicationAccountInfo()", 2, "scanApplicationAccountInfo() ");
    // Only an API handle has an accounting record; a local number has none.
    if (hScanner < 100 || hScanner > 199) {
        TraceLine(2, " ERROR: SetApplicationAcccountInfo ptr is null");
        return lines.Result(kNoAccountRecord);
    }
#if QLN_API_WITH_ACCOUNTING
    return lines.Result(SetApplicationAccountInfo(hScanner, xml));
#else
    (void)xml;
    return lines.Result(kNoAccountRecord);
#endif
}

uint16_t SwapBytes16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

uint32_t ReadBigEndianUInt32(const void* buffer, int offset) {
    const auto* b = static_cast<const uint8_t*>(buffer) + offset;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

}  // namespace qln::lowlevel::api
