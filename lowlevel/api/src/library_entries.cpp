// Library entries: open and close the library, reserve it for one process,
// walk the scanners, and the small questions to the scanner object.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "lowlevel/settings/os_info.h"
#include "platform/access_refused.h"
#include "platform/process.h"
#include "platform/profile_ini.h"
#include "scanner/scanner_results.h"
#include "wrapper/scanner_wrapper.h"

namespace qln::lowlevel::api {
namespace {

constexpr int kOk = 0;
constexpr int kParameterError = -100;
constexpr int kOsError = -113;
constexpr int kInternalError = -115;
constexpr int kNoScanner = -117;
constexpr int kScannerNotClosed = -119;
constexpr int kNotOpen = -151;

CReservationStorage* Storage() { return g_pReservationStorage; }

// The firmware programming program holds the library while it runs.
bool IsFirmwareProgrammer(const std::string& path) {
    if (path.size() <= 11)
        return false;
    const std::string stem = std::filesystem::path(path).stem().string();
    return strcasecmp(stem.c_str(), "qlnprgm") == 0;
}

int FindProgrammer(uint32_t, uint16_t, const char* modulePath, intptr_t userValue) {
    if (modulePath && IsFirmwareProgrammer(modulePath)) {
        *reinterpret_cast<bool*>(userValue) = true;
        return 0;
    }
    return 1;
}

}  // namespace

void RefreshReservations() {
    g_dwMyProcessId = plat::CurrentProcessId();
    CReservationStorage* storage = Storage();
    if (!storage)
        return;
    const uint32_t holder = storage->GetLibOwner();
    if (holder == 0) {
        bool found = false;
        EnumerateProcesses(&FindProgrammer, reinterpret_cast<intptr_t>(&found));
        if (found) {
            ScanReserveLib();
            TraceLine(2, " Lib reserved for qlnprgm with processId:", storage->GetLibOwner());
        }
    } else if (!IsProcessAlive(holder)) {
        storage->ReleaseLibByProcess(holder);
    }
    const uint32_t me = g_dwMyProcessId.load();
    for (int h = kFirstApiHandle; h <= kLastApiHandle; ++h) {
        const uint32_t owner = storage->GetUnitOwner(h);
        if (owner != 0 && owner != me && !IsProcessAlive(owner))
            storage->ReleaseUnitIfOwned(h, owner, false);
    }
}

namespace {

void ReadEthernetSettings() {
    const std::string& ini = LibraryIniPath();
    int timeout = plat::ini::GetInt("IP", "IP_TIMEOUT_SECS", 3, ini);
    if (timeout <= 0)
        timeout = 15;
    else if (timeout > 120)
        timeout = 120;
    g_iIpTimeoutSecs = timeout;
    const std::string dns = plat::ini::GetString("IP", "ENFORCE_DNS", "OFF", ini, 1025);
    TraceLine(2, " ENFORCE_DNS is set to ", dns);
    g_bEnforceDns = strcasecmp(dns.c_str(), "OFF") != 0;
}

// The handle of an entry: the local scanner number, or kParameterError.
int Resolve(int hScanner) { return ScannerHandleTable().ResolveScannerHandle(hScanner); }

// The host address and host name questions differ only in the object's
// operation that answers them.
using HostTextQuestion = int (QlnLowLevelScannerInterface::*)(int, char*, int);
int HostText(const char* apiName, HostTextQuestion question, int hScanner, char* buffer, int size) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled(apiName);
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    auto object = ScannerObject();
    if (!object)
        return kInternalError;
    return ((*object).*question)(n, buffer, buffer ? size : 0);
}

}  // namespace

int ScanOpenLib() {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanOpenLib");
    if (g_iTraceLevel.load() >= 1) {
        char table[2000] = {};
        if (DumpGlobalTable(table, sizeof table) && strnlen(table, sizeof table) > 16)
            if (CTraceStream* t = GetTraceStream())
                t->Write(std::string(table, strnlen(table, sizeof table)));
    }
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines("scanOpenLib()");
    ++g_iLibraryOpenCount;
    if (g_iLibraryOpenCount > 1 && !LibReservedByOther() && g_pScanner)
        return lines.Return(kOk, 2);

    RefreshReservations();
    if (LibReservedByOther()) {
        --g_iLibraryOpenCount;
        return lines.Return(kNotOpen, 2);
    }
    // Our transports are part of the library itself: there is no separate
    // driver file to look for.
    TraceLine(2, " Windows version ", GetWindowsVersion());
    if (!IsWindowsXpOrLater()) {
        --g_iLibraryOpenCount;
        return lines.Return(kOsError, 1);
    }
    ReadEthernetSettings();

    // A library reopened after another process's reservation lapsed starts
    // with a new object; the old one is closed first.
    if (auto old = ScannerObject()) {
        old->scanCloseLib();
        SetScannerObject(nullptr);
    }
    std::shared_ptr<QlnLowLevelScannerInterface> object(CreateScannerObject());
    SetScannerObject(object);
    if (g_iTraceLevel.load() >= 1 && Neighbours().loadCommandTraceSettings)
        Neighbours().loadCommandTraceSettings();

    const int rc = object ? object->scanOpenLib() : kInternalError;
    if (rc != kOk) {
        if (rc != kNoScanner) {
            TraceLine(1, " failed to open library ", rc);
            CloseTraceStream();
            g_iTraceLevel = 0;
        }
        object.reset();
        SetScannerObject(nullptr);
        --g_iLibraryOpenCount;
    } else {
        TraceLine(1, " library opened at ", TraceTime(), " on ", TraceDate());
    }
    if (IPipralLibrary* lib = PipralLibrary())
        lib->OpenPipralLib();
    // A user outside the scanners' group finds no scanner because the
    // devices and the machine's settings refuse him: told once, with the
    // cause, in place of every refused read.
    if (rc != kOk && plat::TakeAccessRefusalToTell())
        std::fprintf(stderr, "%s\n", plat::kAccessRefusedHint);
    LogScanReturnCode(-1, rc, "scanOpenLib()");
    return lines.Return(rc, 2);
}

namespace {
int CloseLib();
}

int ScanCloseLib() {
    const int rc = CloseLib();
    // The threads of the closed scanners and the stopped keep-alive thread
    // are waited for without the API lock, which they take on their way out.
    if (IPipelineDriver* driver = PipelineDriver())
        driver->JoinClosedThreads();
    qln::lowlevel::CScannerWrapper::JoinStoppedKeepAlive();
    return rc;
}

namespace {
int CloseLib() {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanCloseLib");
    g_bScanOpenLib2 = false;
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines("scanCloseLib()");
    if (!g_pScanner)
        return lines.Return(kInternalError, 1);
    const int before = g_iLibraryOpenCount--;
    if (before != 1)
        return lines.Return(kOk, 2);

    ResetAllPipelineRecords();
    int hScanner = 0;
    int isOpen = 0;
    for (int first = 1; ScanGetNextScanner(&hScanner, &isOpen, first) == kOk; first = 0) {
        if (isOpen == 1) {
            ++g_iLibraryOpenCount;
            return lines.Return(kScannerNotClosed, 1);
        }
    }
    const int rc = g_pScanner->scanCloseLib();
    // Deleting the object ends its command thread; this is where the library
    // gives its threads back, not at unload.
    SetScannerObject(nullptr);
    TraceLine(1, " Library closed at ", TraceTime(), " on ", TraceDate());
    g_iScannerOpenCount.fill(0);
    if (Neighbours().resetErrorTexts)
        Neighbours().resetErrorTexts();
    return lines.Return(rc, 2);
}
}  // namespace

int ScanClose() {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanClose");
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanClose() ", 1);
    if (!g_pScanner)
        return kOk;
    int rc = g_pScanner->scanClose();
    if (rc == kOk)
        rc = ScanCloseLib();
    return rc;
}

bool ScanReserveLib() {
    if (!EnsureLibraryStarted())
        return false;
    TraceApiCalled("scanReserveLib");
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines("scanReserveLib() ");
    CReservationStorage* storage = Storage();
    const uint32_t me = g_dwMyProcessId.load();
    if (storage && storage->ReserveLib(me)) {
        TraceLine(2, " Lib now reserved by process: ", me);
        KeepSystemAwake(true);
        return lines.Return(true, 2);
    }
    const uint32_t holder = storage ? storage->GetLibOwner() : 0;
    if (holder != 0)
        TraceLine(2, " Library reserved by another process: ", holder);
    else
        TraceLine(2, " A scanner is reserved by another process.");
    return lines.Return(false, 2);
}

bool ScanReleaseLib() {
    if (!EnsureLibraryStarted())
        return false;
    TraceApiCalled("scanReleaseLib");
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines("scanReleaseLib() ");
    CReservationStorage* storage = Storage();
    const uint32_t me = g_dwMyProcessId.load();
    const uint32_t holder = storage ? storage->GetLibOwner() : 0;
    if (storage && holder == me && me != 0) {
        storage->ReleaseLibByProcess(me);
        KeepSystemAwake(false);
        return lines.Return(true, 2);
    }
    TraceLine(2, " Process not allowed to release lib, ReservedProcessId: ", holder);
    return lines.Return(false, 2);
}

int ScanGetNextScanner(int* hScanner, int* isOpen, int first) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetNextScanner");
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanGetNextScanner() ");
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    int local = 0;
    int open = 0;
    const int rc = g_pScanner->scanGetNextScanner(&local, &open, first);
    if (rc != kNoScanner) {
        if (hScanner)
            *hScanner = ScannerHandleTable().ConvertToApiScannerHandle(local);
        if (isOpen)
            *isOpen = open;
    }
    return lines.Result(rc);
}

int ScanGetNextId(int first, int /*second*/) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetNextId");
    auto object = ScannerObject();
    if (!object)
        return kInternalError;
    return object->scanGetNextId(first);
}

int ScanGetScannerInfo(int hScanner, int* info1, int* info2, int* isOpen) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    TraceApiCalled("scanGetScannerInfo");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    CEntryLines lines("scanGetScannerInfo() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    int a = 0, b = 0, o = 0;
    const int rc = g_pScanner->scanGetScannerInfo(n, &a, &b, &o);
    if (info1)
        *info1 = a;
    if (info2)
        *info2 = b;
    if (isOpen)
        *isOpen = o;
    return lines.Result(rc);
}

int ScanGetScannerId(int hScanner, int* id) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetScannerId");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    auto object = ScannerObject();
    if (!object)
        return kInternalError;
    int local = 0;
    const int rc = object->scanGetScannerId(n, &local);
    if (id)
        *id = local;
    return rc;
}

int ScanRescanScsiBus() {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanRescanScsiBus");
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanRescanScsiBus()", 2, "scanRescanScsiBus() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    return lines.Result(g_pScanner->scanRescanScsiBus());
}

bool HasNoOfStiScannersChanged() {
    if (!EnsureLibraryStarted())
        return false;
    TraceApiCalled("HasNoOfSTIscannersChanged");
    auto object = ScannerObject();
    return object ? object->HasNoOfSTIscannersChanged() : false;
}

bool IsAutoConfigured(int hScanner) {
    if (!EnsureLibraryStarted())
        return false;
    TraceApiCalled("IsAutoConfigured");
    const int n = Resolve(hScanner);
    if (n < 0)
        return false;
    auto object = ScannerObject();
    return object ? object->IsAutoConfigured(n) : false;
}

bool IsScannerUsb3Connected(int hScanner) {
    if (!EnsureLibraryStarted())
        return false;
    TraceApiCalled("IsScannerUsb3Connected");
    const int n = Resolve(hScanner);
    if (n < 0)
        return false;
    auto object = ScannerObject();
    return object ? object->IsScannerUsb3Connected(n) : false;
}

bool GetPcIpAndMask(int hScanner, void* address, void* mask) {
    if (!EnsureLibraryStarted())
        return false;
    TraceApiCalled("GetPcIpAndMask");
    std::lock_guard<CThreadLock> lock(ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0 || !g_pScanner)
        return false;
    uint32_t a = 0, m = 0;
    const bool ok = g_pScanner->GetPcIpAndMask(n, &a, &m);
    if (address)
        std::memcpy(address, &a, sizeof a);
    if (mask)
        std::memcpy(mask, &m, sizeof m);
    return ok;
}

int ScanGetHostIp(int hScanner, char* buffer, int size) {
    return HostText("scanGetHostIp", &QlnLowLevelScannerInterface::scanGetHostIp, hScanner, buffer, size);
}

int ScanGetHostName(int hScanner, char* buffer, int size) {
    return HostText("scanGetHostName", &QlnLowLevelScannerInterface::scanGetHostName, hScanner, buffer, size);
}

void SetVedEruruReservationKey(int hScanner, const void* key) {
    if (!EnsureLibraryStarted())
        return;
    TraceApiCalled("SetVedEruruReservationKey");
    const int n = Resolve(hScanner);
    if (n < 0)
        return;
    if (auto object = ScannerObject())
        object->SetVedEruruReservationKey(static_cast<unsigned>(n), static_cast<const uint8_t*>(key));
}

bool DumpGlobalTable(char* buffer, int size) {
    if (!EnsureLibraryStarted() || !buffer || size <= 0)
        return false;
    CReservationStorage* storage = Storage();
    return storage && storage->DumpTable(buffer, static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size));
}

}  // namespace qln::lowlevel::api
