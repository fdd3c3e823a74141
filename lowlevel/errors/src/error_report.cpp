/*
 * Builds error entries for scanners and puts them at the front of a shared report file.
 * LogQlnError asks the scanner for its error list through the installed access functions and picks
 * the kind of entry. ReportScannerError adds name and firmware, and WriteErrorReportEntry adds
 * path and time. WriteErrorReportEntryTo then formats the entry, takes the lock file, reads the
 * old report and replaces it. The access functions are the one piece of shared memory state and
 * have their own mutex; the report itself is guarded by the lock file.
 */
#include "errors/error_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/trace_stream.h"
#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"
#include "errors/library_error_texts.h"
#include "errors/message_entries.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/regular_file.h"

namespace qln::lowlevel {

using namespace qln::errors;

namespace {

constexpr std::size_t kSeparatorLength = 80;
constexpr int kHardwareTypeIp = 4;
constexpr int kHardwareTypeUsb = 1;
constexpr int kConnectionAborted = 10053;          // WSAECONNABORTED
// HRESULT form of Windows error 31 (0x1F). LogQlnError compares the sense value with this full
// form, not with the bare 31.
constexpr uint32_t kDeviceNotFunctioning = 0x8007001Fu;
// The SCSI status CHECK CONDITION. A diagnostics request that ends with it is still evaluated;
// other nonzero results count as failed.
constexpr int kCheckCondition = 2;

// Windows errors the writer answers with.
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorWriteFault = 29;
constexpr int kErrorDiskFull = 112;

std::mutex g_accessLock;
ErrorReportScannerAccess g_access;

// Returns a copy, so the scanner calls made through it run without g_accessLock, and a later
// SetErrorReportScannerAccess does not change a report already under way.
ErrorReportScannerAccess Access()
{
    std::lock_guard<std::mutex> lock(g_accessLock);
    return g_access;
}

// Translates an errno value of the file functions into the Windows error that callers expect. A
// used-up quota counts as a full disc (112), and a value not named here, such as EIO, becomes 29.
int WindowsErrorOf(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return kErrorPathNotFound;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    default:
        return kErrorWriteFault;
    }
}

// Appends as much of `chunk` as the entry buffer still has room for.
class EntryBuffer {
public:
    void Append(std::string_view chunk)
    {
        // m_text holds at most 5119 bytes, so the subtraction cannot wrap below zero. With 5100
        // bytes stored the room is 19: a chunk of 30 bytes loses its last 11, and later chunks add
        // nothing.
        const std::size_t room = kErrorReportEntrySize - 1 - m_text.size();
        m_text.append(chunk.substr(0, std::min(room, chunk.size())));
    }
    template <typename... Args>
    void Format(const char* format, Args... args)
    {
        // One formatted piece is bounded like the whole entry. snprintf cuts and terminates it,
        // and Append then takes the characters up to that terminator.
        std::array<char, kErrorReportEntrySize> chunk{};
        std::snprintf(chunk.data(), chunk.size(), format, args...);
        Append(chunk.data());
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

struct OsInfo {
    int major = 0, minor = 0, build = 0;
    std::string release;
    int processors = 0;
    int processorType = 0;
};

OsInfo ReadOsInfo()
{
    OsInfo info;
    struct utsname names {};
    if (::uname(&names) == 0) {
        info.release = names.release;
        // Numbers that sscanf cannot find keep their 0: a release with just two numbers leaves
        // build at 0. Text behind the third number is ignored here but stays in `release`.
        std::sscanf(names.release, "%d.%d.%d", &info.major, &info.minor, &info.build);
        // Every i?86 machine name, from i386 to i686, is reported as 586. A name not listed leaves
        // the type at 0.
        const std::string machine = names.machine;
        // The processor type numbers of the report's readers.
        if (machine == "x86_64") info.processorType = 8664;
        else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") info.processorType = 586;
        else if (machine == "ia64") info.processorType = 2200;
    }
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when it cannot tell; the report then says one processor.
    info.processors = n > 0 ? static_cast<int>(n) : 1;
    return info;
}

// Text of a field of fixed size that may lack its terminator.
std::string FixedText(const char* data, std::size_t size)
{
    return std::string(data, ::strnlen(data, size));
}

// Writes one description block per 64-byte item, then the optional text. Null data or a count of 0
// skips the blocks but still writes the text.
void AppendDiagnosticsBlocks(EntryBuffer& entry, const unsigned char* data, int count, const char* text)
{
    for (int i = 0; data != nullptr && i < count; ++i) {
        const unsigned char* item = data + static_cast<std::size_t>(i) * kDiagnosticsEntrySize;
        // The code is big-endian: the bytes 0x00 0x93 give 147.
        const int code = (item[0] << 8) | item[1];
        QlnResult result = DiagnosticsErrorCode2QlnResult(code);
        std::array<char, 1024> message{};
        std::u16string blockText;
        // The library's own text is preferred. Without a known code or a text for it, the block
        // shows the up to 62 characters the scanner sent with the item.
        if (result != 0 &&
            scanGetDiagnosticsErrorMessageImpl(code, message.data(), static_cast<int>(message.size())) == 0) {
            blockText = Utf8ToUtf16(message.data());
        } else {
            blockText = Utf8ToUtf16(FixedText(reinterpret_cast<const char*>(item + 2), kDiagnosticsTextSize));
            // An unknown code still gets a scanner result, so its number appears in the block. The
            // cast loses nothing, because the code was put together from two bytes.
            if (result == 0) result = MakeQlnResult(kModuleScanner, static_cast<uint16_t>(code), kDevelopmentCorrectable);
        }
        std::ostringstream block;
        WriteErrorTextBlock(result, blockText, block);
        entry.Append("\n");
        entry.Append(block.str());
    }
    if (text != nullptr) {
        entry.Append(text);
        entry.Append("\n");
    }
}

// The position of the last dash of the last complete separator; npos when none.
std::size_t LastSeparatorEnd(const std::string& old)
{
    for (std::size_t i = old.size(); i-- > kErrorReportCompareFrom;) {
        if (old[i] == '-' && old[i - kErrorReportCompareFrom] == '-') return i;
    }
    return std::string::npos;
}

// Holds the report's lock file for the life of the object. Processes of other
// users may only be able to read the lock file; a shared open suffices for flock.
class ReportLock {
public:
    explicit ReportLock(const std::filesystem::path& lockPath)
    {
        m_fd = plat::OpenLockFile(lockPath.string());
        if (m_fd < 0) return;
        // A signal can interrupt the wait for another process, so EINTR means waiting again;
        // another error gives up and closes the descriptor.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~ReportLock()
    {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    // A copy would close the same descriptor a second time and release the lock while the first
    // object still counts on it.
    ReportLock(const ReportLock&) = delete;
    ReportLock& operator=(const ReportLock&) = delete;

private:
    int m_fd = -1;
};

// Reads at most kErrorReportReadLimit bytes; false on a read error (a missing
// file reads as empty).
bool ReadOldReport(const std::filesystem::path& path, std::string& old)
{
    struct stat st {};
    int err = 0;
    const int fd = plat::OpenRegularFileForRead(path.string(), st, err, true);
    // A missing report is the normal state before the first entry and reads as empty. Any other
    // open error fails, so an unreadable report is not replaced by one without its entries.
    if (fd < 0) return err == ENOENT;
    // Sized to the limit first so that read can fill it directly, then trimmed to the bytes
    // received. A longer report is cut here, possibly in the middle of an entry.
    old.resize(kErrorReportReadLimit);
    std::size_t got = 0;
    bool ok = true;
    // read may deliver less than asked for, so the loop goes on until the buffer is full or the
    // file ends (0).
    while (got < old.size()) {
        const ssize_t n = ::read(fd, old.data() + got, old.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    old.resize(got);
    return ok;
}

int ReplaceReport(const std::filesystem::path& path, const std::string& content)
{
    int err = 0;
    return plat::WriteFileAtomic(path.string(), content, &err) ? 0 : WindowsErrorOf(err);
}

}  // namespace

const char* TransportName(int hardwareType)
{
    switch (hardwareType) {
    case 1:
        return "USB";
    case 2:
        return "SCSI";
    case 3:
        return "1394";
    case 4:
        return "IP";
    default:
        return " ";
    }
}

// Puts together the time line, the scanner line, the system line and a part that depends on
// `kind`. A kind the switch does not know yields these header lines alone. Null names and texts
// are written as empty ones.
std::string BuildErrorReportEntry(const std::tm& localTime, const char* scannerName, int hardwareType, int kind,
                                  const char* firmware, const void* data, int count, const char* text)
{
    EntryBuffer entry;
    entry.Append(AscTimeText(localTime));
    entry.Append("\n");
    entry.Format("%s (%s, FW %s)\n", scannerName ? scannerName : "", TransportName(hardwareType),
                 firmware ? firmware : "");
    const OsInfo os = ReadOsInfo();
    entry.Format("OS INFO: %d.%d.%d (%s), ", os.major, os.minor, os.build, os.release.c_str());
    entry.Format("%d CPU (%d)\n", os.processors, os.processorType);

    const auto* bytes = static_cast<const unsigned char*>(data);
    switch (kind) {
    case kReportDiagnostics:
        AppendDiagnosticsBlocks(entry, bytes, count, text);
        break;
    case kReportSystemMessage:
        // This kind carries exactly one item, so `count` is not consulted.
        AppendDiagnosticsBlocks(entry, bytes, bytes ? 1 : 0, nullptr);
        break;
    case kReportSenseMessage:
        // The sense message is what the reader came for; the header alone says little.
        if (bytes != nullptr) entry.Format("\nMessage     : %s\n", reinterpret_cast<const char*>(bytes));
        break;
    case kReportLibraryError: {
        QlnResult code = 0;
        // The result code is taken only from exactly four bytes; otherwise it stays 0. memcpy is
        // used because `data` need not be aligned for a QlnResult.
        if (bytes != nullptr && count == 4) std::memcpy(&code, bytes, sizeof code);
        // Module 51 with number 1084 gives "051- 1084": the module is filled with zeros, the
        // number with blanks.
        entry.Format("\nError       : %03d-%5d\n", ModuleOf(code), static_cast<int>(NumberOf(code)));
        entry.Format("Module name : %s\n", GetModuleName(ModuleOf(code)));
        entry.Format("category    : %s\n", GetCategoryText(CategoryOf(code)));
        entry.Append("Message     : ");
        entry.Append(text ? text : "");
        entry.Append("\n");
        break;
    }
    default:
        break;
    }
    return entry.text();
}

// The lock needs a file of its own: the report is replaced by a rename, so a lock held on the
// report would stay with the replaced file while the next process locks the new one. += extends
// the file name; / would make a path below it.
std::filesystem::path ErrorReportLockPath(const std::filesystem::path& reportPath)
{
    std::filesystem::path lock = reportPath;
    lock += ".lock";
    return lock;
}

int WriteErrorReportEntryTo(const std::filesystem::path& path, const std::tm& localTime, const char* scannerName,
                            int hardwareType, int kind, const char* firmware, const void* data, int count,
                            const char* text)
{
    if (path.empty()) return kErrorPathNotFound;
    // Formatting needs nothing from the old report, so it is done before the lock is taken and
    // other processes wait less.
    const std::string entry =
        BuildErrorReportEntry(localTime, scannerName, hardwareType, kind, firmware, data, count, text);

    // Held until the function returns. Reading, comparing and replacing must form one step, or an
    // entry written by another process in between would be lost.
    ReportLock lock(ErrorReportLockPath(path));
    std::string old;
    if (!ReadOldReport(path, old)) return 1;

    // A repeat of the newest entry (in all but its time) is not written again.
    // Both lengths bound the comparison: an old report shorter than the entry differs.
    bool repeat = false;
    if (entry.size() > kErrorReportCompareFrom && old.size() >= entry.size())
        repeat = old.compare(kErrorReportCompareFrom, entry.size() - kErrorReportCompareFrom, entry,
                             kErrorReportCompareFrom) == 0;

    std::string report;
    report.reserve(entry.size() + kSeparatorLength + 1 + old.size());
    if (!repeat) {
        report += entry;
        report.append(kSeparatorLength, '-');
        report += '\n';
    }
    const std::size_t keepEnd = LastSeparatorEnd(old);
    if (keepEnd != std::string::npos) report.append(old, 0, keepEnd + 1);
    // A freshly written first entry ends in a dash and a newline. Its first repeat therefore
    // rewrites the report without that newline; the next repeat finds the dash as the last byte
    // and leaves the file alone.
    if (repeat && keepEnd + 1 == old.size()) return 0;  // nothing changes
    return ReplaceReport(path, report);
}

int WriteErrorReportEntry(const char* scannerName, int hardwareType, int kind, const char* firmware, const void* data,
                          int count, const char* text)
{
    std::filesystem::path path;
    try {
        path = GetLibraryErrorLogPath();
    } catch (const std::exception&) {
        // A folder that cannot be determined becomes an error code, so logging an error does not
        // throw this exception at the caller.
        return kErrorPathNotFound;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills a local structure; plain localtime would share one buffer among all threads.
    localtime_r(&now, &local);
    return WriteErrorReportEntryTo(path, local, scannerName, hardwareType, kind, firmware, data, count, text);
}

void SetErrorReportScannerAccess(const ErrorReportScannerAccess& access)
{
    std::lock_guard<std::mutex> lock(g_accessLock);
    g_access = access;
}

// Works with whatever the scanner still answers: a failed inquiry leaves name and firmware empty,
// and the entry is written all the same. The result of writing is dropped, as reporting must not
// add a failure of its own.
void ReportScannerError(int handle, int hardwareType, int kind, const void* data, int count, const char* text)
{
    const ErrorReportScannerAccess access = Access();
    std::string name;
    std::string firmware;
    std::array<unsigned char, 255> inquiry{};
    if (access.inquiry != nullptr && access.inquiry(handle, inquiry.data(), static_cast<int>(inquiry.size())) == 0) {
        // Product identification of the standard SCSI inquiry data: 16 bytes from byte 16. It
        // stays the name when page 0xC7 cannot be read.
        name = FixedText(reinterpret_cast<const char*>(inquiry.data() + 16), 16);
        std::array<unsigned char, 255> page{};
        if (access.inquiryPage != nullptr &&
            access.inquiryPage(handle, page.data(), static_cast<int>(page.size()), 0xC7) == 0) {
            name = FixedText(reinterpret_cast<const char*>(page.data() + 150), 32);
            firmware = FixedText(reinterpret_cast<const char*>(page.data() + 4), 8);
            // Drops leading zeros: "00000123" becomes "123". A field of zeros alone has no other
            // character to find and becomes empty.
            firmware.erase(0, firmware.find_first_not_of('0') == std::string::npos ? firmware.size()
                                                                                   : firmware.find_first_not_of('0'));
        }
    }
    WriteErrorReportEntry(name.c_str(), hardwareType, kind, firmware.c_str(), data, count, text);
}

int LogQlnError(int handle, const char* text)
{
    CTraceFunction trace("LogQlnError() ");
    const ErrorReportScannerAccess access = Access();
    // These three functions are indispensable here. The inquiry functions and setLastAsc may be
    // missing and are tested where they are used.
    if (access.getHardwareType == nullptr || access.getLastAsc == nullptr || access.receiveDiagnostic == nullptr) {
        trace.Return(0);
        return 0;
    }
    const int hardwareType = access.getHardwareType(handle);
    // Must be read before the first diagnostics request, which replaces it; this value is put back
    // at the end.
    const int sense = access.getLastAsc(handle);
    // The connection is gone, so no request is sent over it. The sense code is still unchanged at
    // this point and needs no restoring.
    if (sense == kConnectionAborted && hardwareType == kHardwareTypeIp) {
        if (g_iTraceLevel.load(std::memory_order_relaxed) >= 1) {
            if (CTraceStream* stream = GetTraceStream())
                stream->Write("Ethernet connection has returned WSAECONNABORTED\n");
        }
        trace.Return(0);
        return 0;
    }

    // Asks for the four header bytes first, because they tell how long the whole list is.
    std::array<unsigned char, 4> head{};
    const int headResult = access.receiveDiagnostic(handle, head.data(), static_cast<int>(head.size()));
    if (headResult != 0 && headResult != kCheckCondition) {
        // Read again because the failed request may have left a newer sense code than the one
        // saved above. Without a code or a text for it nothing is reported.
        const int senseNow = access.getLastAsc(handle);
        if (senseNow != 0) {
            std::array<char, 1024> message{};
            scanGetErrorMessageImpl(senseNow, message.data(), static_cast<int>(message.size()));
            if (message[0] != '\0')
                ReportScannerError(handle, hardwareType, kReportSenseMessage, message.data(), senseNow, nullptr);
        }
    } else if (headResult == 0 && static_cast<uint32_t>(sense) == kDeviceNotFunctioning &&
               hardwareType == kHardwareTypeUsb) {
        // Here the request succeeded although the sense value says the device failed, so the
        // system's message is reported instead of the list.
        const std::string message = SystemErrorMessage(kDeviceNotFunctioning);
        if (!message.empty()) {
            std::array<unsigned char, kDiagnosticsEntrySize> item{};
            // Bytes 0 and 1 stay zero as the code, and the text starts at byte 2. This message has
            // 51 characters and fits the 62; a longer one would be cut.
            std::memcpy(item.data() + 2, message.data(), std::min(message.size(), kDiagnosticsTextSize));
            ReportScannerError(handle, hardwareType, kReportSystemMessage, item.data(), 1, nullptr);
        }
    } else {
        const int first = (head[0] << 8) | head[1];
        const int listLength = (head[2] << 8) | head[3];
        // The length must be whole 64-byte items: 0x00 0x80 means 128 bytes, so two items and a
        // second request of 132 bytes with the header. An empty list is worth an entry only when
        // the caller supplied a text.
        if (first == 0 && listLength % static_cast<int>(kDiagnosticsEntrySize) == 0 &&
            (listLength > 0 || text != nullptr)) {
            std::vector<unsigned char> list(static_cast<std::size_t>(listLength) + 4);
            const int listResult = access.receiveDiagnostic(handle, list.data(), static_cast<int>(list.size()));
            // The second answer must repeat the header. If it differs, the list changed between
            // the requests and the length computed from the first no longer describes it.
            if ((listResult == 0 || listResult == kCheckCondition) && std::memcmp(list.data(), head.data(), 4) == 0) {
                ReportScannerError(handle, hardwareType, kReportDiagnostics, list.data() + 4,
                                   listLength / static_cast<int>(kDiagnosticsEntrySize), text);
            }
        }
    }
    // The diagnostics requests overwrite the scanner's last sense code.
    if (access.setLastAsc != nullptr) access.setLastAsc(handle, sense);
    trace.Return(0);
    return 0;
}

}  // namespace qln::lowlevel
