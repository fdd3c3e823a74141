// The entries that run a scan: the window, the scan itself, SEND (with the
// stop hand-over and the reservation key) and the reads of image and other
// data, with what the library adds to their answers (pipeline status and
// errors, buffer tags) and the scan accounting.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "platform/clock.h"
#include "platform/profile_ini.h"

#if __has_include("accounting/accounting.h")
#include "accounting/accounting.h"
#define QLN_SCAN_WITH_ACCOUNTING 1
#else
#define QLN_SCAN_WITH_ACCOUNTING 0
#endif
#if __has_include("errors/ErrorTables.h")
#include "errors/ErrorTables.h"
#define QLN_SCAN_WITH_ERROR_TABLES 1
#else
#define QLN_SCAN_WITH_ERROR_TABLES 0
#endif
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper.h"
#endif

std::atomic<int> g_iSetWindowNesting{0};
std::atomic<bool> g_bAccountingPending{false};
std::atomic<int> g_iBufferTagCounter{0};

namespace qln::lowlevel::api {
namespace {

constexpr int kOk = 0;
constexpr int kCheckCondition = 2;
constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kNoScanner = -117;
constexpr int kNotOpen = -151;
constexpr int kReservationConflict = 34;

constexpr int kEndOfMedium = 0x3B09;
constexpr int kBeginningOfMedium = 0x3B0A;

constexpr uint8_t kImageData = 0x00;
constexpr uint8_t kStatusData = 0x80;
constexpr uint8_t kErrorListData = 0x92;
constexpr uint8_t kLineWidthData = 0xFF;
constexpr uint8_t kReservationKeyData = 0x85;
constexpr uint8_t kSpeedData = 0x8B;
constexpr uint16_t kSpeedQualifier = 13;

constexpr size_t kBufferTagSize = 24;
constexpr int kReservationKeySize = 6;

// The static black levels are polled while the scanner fills them; a scanner
// that never does must not hold the API lock for ever.
constexpr int kBlackLevelReads = 50;
constexpr uint32_t kBlackLevelPollMs = 100;
// Camera counts beyond this are not a real scanner's; the record size is
// bounded by it.
constexpr uint32_t kMaxCameras = 64;

// [LOG] SRB_TAGS_BUFFERS, read at each scanScan while tracing is on.
std::atomic<bool> g_bTagBuffers{false};

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool IsPipelineScanner(int n) { return n >= 0 && n < kPipelineRecords && g_ScannerInfo[n].pSWScanner; }

// A buffer that the caller says holds bytes must be there.
bool BadBuffer(const void* buffer, int length) { return length < 0 || (length > 0 && !buffer); }

uint32_t MyPid() { return g_dwMyProcessId.load(); }

bool UnitHeldByOther(int apiHandle) {
    CReservationStorage* storage = g_pReservationStorage;
    return storage && storage->IsUnitReservedByOther(apiHandle, MyPid(), false);
}

bool UnitHeldByMe(int apiHandle) {
    CReservationStorage* storage = g_pReservationStorage;
    return storage && MyPid() != 0 && storage->GetUnitOwner(apiHandle) == MyPid();
}

void PipeLog(int n, bool error, const std::string& text) {
    if (IsPipelineScanner(n))
        g_ScannerInfo[n].pSWScanner->Log(error, text.c_str());
    else
        PipelineLog(error, text.c_str());
}

void LogError(int n) {
    if (Neighbours().logQlnError)
        Neighbours().logQlnError(n);
}

bool IsStop(uint8_t dataType, uint16_t qualifier) {
    return dataType == kStatusData && (qualifier == 1 || qualifier == 2);
}

// SEND past the flash-file layer: commands that only the firmware can answer
// must not be served from a flash file.
int SendToFirmware(int n, uint8_t* data, int length, uint8_t dataType, uint16_t qualifier) {
#if QLN_API_WITH_WRAPPER
    if (auto* wrapper = dynamic_cast<CScannerWrapper*>(g_pScanner))
        return wrapper->CScannerWrapper::scanSend(n, data, length, dataType, qualifier);
#endif
    return g_pScanner->scanSend(n, data, length, dataType, qualifier);
}

// ---- scan accounting ----

void AccountSetWindow(int apiHandle, const uint8_t* window, int length) {
#if QLN_SCAN_WITH_ACCOUNTING
    AccountingSetWindow(apiHandle, window, static_cast<size_t>(length));
#else
    (void)apiHandle, (void)window, (void)length;
#endif
}

void AccountArm(int apiHandle, bool armed) {
#if QLN_SCAN_WITH_ACCOUNTING
    ArmAccountRecord(apiHandle, armed);
#else
    (void)apiHandle, (void)armed;
#endif
}

void AccountLines(int apiHandle, const uint8_t* data, int length) {
#if QLN_SCAN_WITH_ACCOUNTING
    AccountingCountLines(apiHandle, data, static_cast<size_t>(length));
#else
    (void)apiHandle, (void)data, (void)length;
#endif
}

uint64_t AccountMegabytes(int apiHandle) {
#if QLN_SCAN_WITH_ACCOUNTING
    return AccountingScannedMegabytes(apiHandle);
#else
    (void)apiHandle;
    return 0;
#endif
}

void AccountWrite(int apiHandle, int success, int speed) {
#if QLN_SCAN_WITH_ACCOUNTING
    AccountingWriteRecord(apiHandle, success, speed);
#else
    (void)apiHandle, (void)success, (void)speed;
#endif
}

void AccountBytesPerLine(int apiHandle, uint32_t bytesPerLine) {
#if QLN_SCAN_WITH_ACCOUNTING
    if (AccountRecord* r = GetAccountRecord(apiHandle))
        r->bytesPerLine = bytesPerLine;
#else
    (void)apiHandle, (void)bytesPerLine;
#endif
}

// ---- read post-processing ----

// Status byte 6 of a pipeline scanner says what the pipeline does of pixel
// gain and offset and of stitching.
int AdjustPipelineStatus(int n, uint8_t* data, int received) {
    if (g_ScannerInfo[n].errorSlots[0] > 0)
        data[0] = 5;
    if (received < 7)
        return kOk;
    IPipelineScanRoutes* routes = PipelineScanRoutes();
    if (!routes)
        return kInternalError;
    int pgo = 0;
    int rc = routes->GetPermanentPixelGainOffset(n, pgo);
    if (rc != kOk) {
        TraceLine(1, " Error getting enabling pixel gain/offset in Pipral");
        return rc;
    }
    uint8_t& flags = data[6];
    if (pgo == 1) {
        flags |= 0x36;
    } else if (pgo == 3) {
        flags = static_cast<uint8_t>((flags & ~0x20) | 0x16);
    } else {
        TraceLine(1, "Unexpected value in Pipral, EnableList[ePGO]: ", pgo);
        return kInternalError;
    }
    bool stitched = false;
    rc = routes->GetStitchedImageRequested(n, stitched);
    if (rc != kOk) {
        TraceLine(1, " Error getting enabling stitching in Pipral");
        return rc;
    }
    if (stitched)
        flags |= 0x56;
    else
        flags = static_cast<uint8_t>((flags & ~0x40) | 0x16);
    return kOk;
}

// Appends the pipeline's own errors to the scanner's error list (big-endian
// length L in bytes 0-3, then entries of code, size and text) as far as the
// buffer holds them.
void AppendPipelineErrors(int n, uint8_t* data, int length, int* received) {
    const ScannerPipelineRecord& rec = g_ScannerInfo[n];
    if (rec.errorSlots[0] <= 0 || length < 4)
        return;
    for (int slot = 0; slot < 3; ++slot) {
        const int code = rec.errorSlots[slot];
        if (code <= 0)
            continue;
        const char* text = nullptr;
#if QLN_SCAN_WITH_ERROR_TABLES
        if (const QlnErrorEntry* row = qln::errors::FindErrorEntry(ScannerErrorTable(), code & 0xFFFF))
            text = row->text;
#endif
        if (!text) {
            char line[500];
            std::snprintf(line, sizeof line, "Error code: %d not found in scannerErrors", code);
            PipeLog(n, true, line);
            continue;
        }
        const uint64_t size = std::strlen(text) + 1;
        const uint64_t used = Be32(data);
        if (size > 0xFFFF || used + size + 8 > static_cast<uint64_t>(length))
            continue;
        uint8_t* entry = data + 4 + used;
        entry[0] = static_cast<uint8_t>(code >> 8);
        entry[1] = static_cast<uint8_t>(code);
        entry[2] = static_cast<uint8_t>(size >> 8);
        entry[3] = static_cast<uint8_t>(size);
        std::memcpy(entry + 4, text, size);
        const uint64_t total = used + size + 4;
        PutBe32(data, static_cast<uint32_t>(total));
        if (received && *received < static_cast<int>(total + 4))
            *received = static_cast<int>(total + 4);
    }
}

// Image data: the tag, the lines for the accounting, and at the end of the
// medium the booking of the scan.
void AfterImageRead(int n, int apiHandle, uint8_t* data, int received, int result) {
    TagBuffer(data, received);
    if (received > 0)
        AccountLines(apiHandle, data, received);
    if (result != kCheckCondition || !g_pScanner)
        return;
    const int sense = g_pScanner->scanGetLastAsc(n);
    if (sense != kEndOfMedium && sense != kBeginningOfMedium)
        return;
    TraceLine(2, "Update Accounting");
    CReservationStorage* storage = g_pReservationStorage;
    int speed = storage ? std::abs(int{storage->GetUnitScanSpeed(apiHandle)}) : 0;
    if (speed != 0 && AccountMegabytes(apiHandle) > static_cast<uint64_t>(std::max(0, GetLibrarySettings().minScanSizeMb))) {
        uint8_t answer[4] = {};
        int got = 0;
        if (g_pScanner->scanRead(n, answer, 4, kSpeedData, kSpeedQualifier, &got) == kOk && got == 4 &&
            answer[3] != 0) {
            speed = answer[3];
            storage->SetUnitScanSpeed(apiHandle, static_cast<int16_t>(speed));
        }
    }
    AccountWrite(apiHandle, 1, speed);
    g_bAccountingPending = false;
    // The client still has to see the end of the medium.
    g_pScanner->scanSetLastAsc(n, sense);
}

// ---- scan start of a pipeline scanner ----

std::string BlackLevelsLine(const uint8_t* r) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "ReadBlackLevels length%u nCams%u nColors%u AdjNumber%u ScnNumber%u dpimode%u colormode%u "
                  "target%u time%u lines%u status%u",
                  Be16(r), r[2], r[3], Be32(r + 4), Be32(r + 8), r[12], r[13], Be32(r + 14), Be32(r + 18), r[22],
                  r[23]);
    return line;
}

// Writes the scanner's static black correction (or the empty one) to buffer
// 0xEB before the scan's data flow; kOk or kInternalError.
int WriteStaticBlackCorrection(int n, int apiHandle, IPipelineScanRoutes& routes) {
    const ScannerPipelineRecord& rec = g_ScannerInfo[n];
    std::vector<uint8_t> data = {0x00, 0x21};
    if (routes.StaticBlackCorrectionSetting() == 1) {
        const uint32_t cameras = std::min(rec.iCameraCount, kMaxCameras);
        const int length = static_cast<int>((cameras + 2) * 12);
        std::vector<uint8_t> levels(static_cast<size_t>(length));
        for (int attempt = 1;; ++attempt) {
            int got = 0;
            if (ScanRead(apiHandle, levels.data(), length, kStatusData, 0xE1, &got) != kOk || got < 24)
                return kInternalError;
            PipeLog(n, false, BlackLevelsLine(levels.data()));
            if (Be16(levels.data()) != 0 && levels[23] == 0)
                break;
            if (attempt >= kBlackLevelReads) {
                PipeLog(n, true, "ReadBlackLevels: the scanner did not complete the black levels");
                return kInternalError;
            }
            plat::SleepMs(kBlackLevelPollMs);
        }
        const size_t values = size_t{levels[2]} * levels[3];
        if (24 + values * 4 > levels.size())
            return kInternalError;
        for (size_t i = 0; i < values; ++i) {
            const float v = static_cast<float>(static_cast<int32_t>(Be32(levels.data() + 24 + i * 4))) / 256.0f;
            uint8_t bytes[4];
            std::memcpy(bytes, &v, sizeof bytes);  // little-endian host
            data.insert(data.end(), bytes, bytes + 4);
        }
    }
    return INTERNAL_scanWriteBuffer(n, data.data(), 1, 0xEB, 0, static_cast<int>(data.size())) == kOk ? kOk
                                                                                                     : kInternalError;
}

}  // namespace

// The buffer tag of an image read: with tracing and [LOG] SRB_TAGS_BUFFERS on,
// every read with data counts, and one longer than the tag starts with it.
void TagBuffer(uint8_t* data, int received) {
    if (g_iTraceLevel.load() < 1 || !g_bTagBuffers.load() || received <= 0)
        return;
    const int counter = ++g_iBufferTagCounter;
    if (received <= static_cast<int>(kBufferTagSize))
        return;
    static constexpr uint8_t kTag[kBufferTagSize] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0,
                                                     0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
    std::memcpy(data, kTag, kBufferTagSize);
    data[10] = static_cast<uint8_t>(counter);
}


IPipelineScanRoutes* PipelineScanRoutes() { return dynamic_cast<IPipelineScanRoutes*>(PipelineDriver()); }

bool ScanAccountingLinked() { return QLN_SCAN_WITH_ACCOUNTING != 0; }

void ResetScanEntryStateForTests() {
    g_iSetWindowNesting = 0;
    g_bAccountingPending = false;
    g_iBufferTagCounter = 0;
    g_bTagBuffers = false;
}

int ScanSetWindow(int hScanner, void* window, int length) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanSetWindow");
    const int n = LocalOf(hScanner);
    if (n < 0 || BadBuffer(window, length))
        return kParameterError;
    const int apiHandle = ApiHandleOf(hScanner);
    auto* data = static_cast<uint8_t*>(window);
    ++g_iSetWindowNesting;
    struct Nesting {
        ~Nesting() { --g_iSetWindowNesting; }
    } nesting;

    const bool pipeline = IsPipelineScanner(n);
    IPipelineScanRoutes* routes = pipeline ? PipelineScanRoutes() : nullptr;
    if (pipeline && routes) {
        routes->WaitForPipelineStopped(n, nullptr);
        if (g_iSetWindowNesting.load() == 1) {
            const int rc = routes->AdjustAnalogOffsetBeforeWindow(n, data, length);
            if (rc != kOk)
                return rc;
        }
    }

    CApiLockAccess lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    bool already = false;
    CReservationStorage* storage = g_pReservationStorage;
    const uint32_t owner = storage ? storage->ReserveUnit(apiHandle, false, &already) : MyPid();
    if (owner != MyPid())
        return kReservationConflict;
    CEntryLines lines("scanSetWindow() ");
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    int rc = kOk;
    if (pipeline) {
        if (!routes) {
            TraceLine(1, " scanSetWindow: no pipeline driver for the pipeline scanner ", n);
            return lines.Result(kInternalError);
        }
        // The internal reserve does its work (RESERVE UNIT, the special
        // flash) only for a reservation that it makes itself: the one made
        // above for this call is handed to it.
        if (!already) {
            if (storage)
                storage->ReleaseUnitIfOwned(apiHandle, MyPid(), true);
            if (INTERNAL_scanReserveUnit(apiHandle, 0) != kOk)
                return lines.Result(kInternalError);
        }
        rc = routes->SetWindow(n, data, length);
        g_bAnalogOffsetAdjusted = false;
    } else {
        rc = g_pScanner->scanSetWindow(n, data, length);
    }
    if (rc != kOk)
        LogError(n);
    // The accounting record lives in the shared block; it is changed under
    // the API lock like every other accounting step.
    AccountSetWindow(apiHandle, data, length);
    g_bAccountingPending = true;
    LogScanReturnCode(n, rc, "scanSetWindow()");
    return lines.Result(rc);
}

int ScanScan(int hScanner, void* windowList, int length) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanScan");
    const int n = LocalOf(hScanner);
    if (n < 0 || BadBuffer(windowList, length))
        return kParameterError;
    auto* list = static_cast<uint8_t*>(windowList);
    if (length == 1 || length == 2)
        TraceLine(3, "  --  Buffer value : 0x", Hex(list[0]));
    else
        TraceLine(3, "  -- Unexpected buffer length in scanScan");
    const int apiHandle = ApiHandleOf(hScanner);
    const bool pipeline = IsPipelineScanner(n);
    IPipelineScanRoutes* routes = pipeline ? PipelineScanRoutes() : nullptr;
    int rc = kOk;
    if (pipeline && routes)
        rc = routes->WaitForPipelineStopped(n, nullptr);

    CApiLockAccess lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (!UnitHeldByMe(apiHandle))
        return kReservationConflict;
    CEntryLines lines("scanScan() ");
    if (g_iTraceLevel.load() >= 1)
        g_bTagBuffers = strcasecmp(plat::ini::GetString("LOG", "SRB_TAGS_BUFFERS", "OFF", LibraryIniPath()).c_str(),
                                   "ON") == 0;
    if (g_pScanner) {
        int windowValue = 0;
        if (length == 1)
            windowValue = list[0];
        else if (length == 2)
            windowValue = list[0] | (list[1] << 8);
        if (CReservationStorage* storage = g_pReservationStorage) {
            const int16_t speed = storage->GetUnitScanSpeed(apiHandle);
            if (speed > 0)
                storage->SetUnitScanSpeed(apiHandle, static_cast<int16_t>(-speed));
        }
        if (pipeline) {
            if (!routes) {
                TraceLine(1, " scanScan: no pipeline driver for the pipeline scanner ", n);
                rc = kInternalError;
            }
            if (rc == kOk)
                rc = routes->WaitForScannerStatusBeforeScan(n, "scanScan");
            if (rc == kOk)
                rc = routes->Scan(n, list, length);
            if (rc == kOk && (g_ScannerInfo[n].bC6Byte90 & 0x02) &&
                WriteStaticBlackCorrection(n, apiHandle, *routes) != kOk)
                return lines.Result(kInternalError);
        } else {
            rc = g_pScanner->scanScan(n, list, length);
        }
        // Only a scan that started, of the first window, is booked.
        AccountArm(apiHandle, rc == kOk && windowValue == 0);
    }
    if (g_iTraceLevel.load() >= 2 && g_bTagBuffers.load())
        g_iBufferTagCounter = 0;
    LogScanReturnCode(n, rc, "scanScan()");
    return lines.Result(rc);
}

int ScanSend(int hScanner, void* buffer, int length, int dataType, int qualifier) {
    return ScanSend2(hScanner, buffer, length, dataType, qualifier, 0);
}

int ScanSend2(int hScanner, void* buffer, int length, int dataType, int qualifier, int cycleInst) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanSend");
    const int n = LocalOf(hScanner);
    const auto type = static_cast<uint8_t>(dataType);
    const auto qual = static_cast<uint16_t>(qualifier);
    // The gamma of a pipeline scanner without a table: the length alone says
    // neutral (not 0) or the table again (0); no data is read.
    const bool gammaSwitch = n >= 0 && !buffer && length >= 0 && type == 0x03 && qual == 0 && IsPipelineScanner(n);
    if (n < 0 || (BadBuffer(buffer, length) && !gammaSwitch))
        return kParameterError;
    TraceLine(3, "  --  DataType : 0x", Hex(type));
    TraceLine(3, "  --  DataTypeQualifier : 0x", Hex(qual));
    const int apiHandle = ApiHandleOf(hScanner);
    auto* data = static_cast<uint8_t*>(buffer);
    const bool stop = IsStop(type, qual);
    int rc = kOk;

    // The stop reaches the pipeline first, so that its data retriever ends
    // before the firmware stops sending.
    // The stop of another process's scan is refused below: it stops nothing.
    if (stop && IsPipelineScanner(n) && !UnitHeldByOther(apiHandle)) {
        if (IPipelineScanRoutes* routes = PipelineScanRoutes())
            rc = routes->HandOverStop(n, qual);
    }

    CApiLockAccess lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (UnitHeldByOther(apiHandle)) {
        if (!(type == 0xF0 && qual == 0x10))
            return kReservationConflict;
    } else if (stop && !UnitHeldByMe(apiHandle) && !g_bScanOpenLib2.load()) {
        return kReservationConflict;
    }
    CEntryLines lines("scanSend() ");
    int passOn = 1;
    if (IsPipelineScanner(n)) {
        IPipelineScanRoutes* routes = PipelineScanRoutes();
        const int sent = routes ? routes->Send(n, data, length, type, qual, passOn, lock, cycleInst) : kInternalError;
        lock.Lock();
        if (sent != kOk)
            rc = sent;
    }
    if (rc == kOk && passOn) {
        if (!g_pScanner) {
            rc = kNoScanner;
        } else if (type == kReservationKeyData && (qual == 7 || qual == 8)) {
            // The scanner takes this machine's key, last byte first, whatever
            // the caller passed.
            const uint8_t* key = GetReservationKey();
            uint8_t reversed[kReservationKeySize] = {};
            for (int i = 0; key && i < kReservationKeySize; ++i)
                reversed[i] = key[kReservationKeySize - 1 - i];
            rc = SendToFirmware(n, reversed, kReservationKeySize, type, qual);
        } else {
            rc = SendToFirmware(n, data, length, type, qual);
        }
    }
    if (stop)
        INTERNAL_scanReleaseUnit(apiHandle, true, MyPid());
    LogScanReturnCode(n, rc, "scanSend()");
    return lines.Result(rc);
}

int ScanRead(int hScanner, void* buffer, int length, int dataType, int qualifier, int* received) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanRead");
    const int n = LocalOf(hScanner);
    if (n < 0 || BadBuffer(buffer, length))
        return kParameterError;
    const auto type = static_cast<uint8_t>(dataType);
    const auto qual = static_cast<uint16_t>(qualifier);
    TraceLine(3, "  --  DataType : 0x", Hex(type));
    TraceLine(3, "  --  DataTypeQualifier : 0x", Hex(qual));
    const int apiHandle = ApiHandleOf(hScanner);
    auto* data = static_cast<uint8_t*>(buffer);

    CApiLockAccess lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (((type == kImageData && qual < 4) || type == 0xFE) && UnitHeldByOther(apiHandle))
        return kReservationConflict;
    CEntryLines lines("scanRead() ");
    int got = 0;
    int rc = kOk;
    int passOn = 1;
    const bool pipeline = IsPipelineScanner(n);
    if (pipeline) {
        IPipelineScanRoutes* routes = PipelineScanRoutes();
        rc = routes ? routes->Read(n, data, length, type, qual, &got, passOn, lock) : kInternalError;
        lock.Lock();
        if (rc != kOk)
            passOn = 0;
    }
    if (passOn) {
        if (g_pScanner)
            rc = g_pScanner->scanRead(n, data, length, type, qual, &got);
        else
            rc = kNoScanner;
    }
    got = std::clamp(got, 0, length);
    if (pipeline && rc == kOk && qual == 0) {
        if (type == kStatusData && got > 0)
            rc = AdjustPipelineStatus(n, data, got);
        else if (type == kErrorListData)
            AppendPipelineErrors(n, data, length, &got);
    }
    if (type == kImageData && qual == 0)
        AfterImageRead(n, apiHandle, data, got, rc);
    if (type == kLineWidthData && qual == 2) {
        uint32_t sum = 0;
        for (int i = 0; i < std::min(got / 2, 8); ++i)
            sum += Be16(data + 2 * i);
        AccountBytesPerLine(apiHandle, sum);
    }
    if (received)
        *received = got;
    LogScanReturnCode(n, rc, "scanRead()");
    return lines.Result(rc);
}

int ScanReadImageData(int hScanner, void* buffer, int length, int dataType, int qualifier, int* received) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanReadImageData");
    const int n = LocalOf(hScanner);
    if (n < 0 || BadBuffer(buffer, length))
        return kParameterError;
    TraceLine(3, "  --  DataType : 0x", Hex(static_cast<uint8_t>(dataType)));
    TraceLine(3, "  --  DataTypeQualifier : 0x", Hex(static_cast<uint16_t>(qualifier)));
    const int apiHandle = ApiHandleOf(hScanner);
    CApiLockAccess lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (UnitHeldByOther(apiHandle))
        return kReservationConflict;
    CEntryLines lines("scanReadImageData() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    int got = 0;
    const int rc = g_pScanner->scanReadImageData(n, static_cast<uint8_t*>(buffer), length, &got,
                                                 static_cast<uint8_t>(dataType), static_cast<uint16_t>(qualifier));
    if (received)
        *received = std::clamp(got, 0, length);
    return lines.Result(rc);
}

int ScanReadImageAndMetaData(int hScanner, int cycleNr, void* image, int imageLength, int* imageReceived,
                             void* metadata, int metadataLength, int* metadataReceived) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanReadImageAndMetaData");
    const auto cycle = static_cast<uint8_t>(cycleNr);
    TraceLine(3, "  --  cycleNr : ", int{cycle});
    const int n = LocalOf(hScanner);
    if (n < 0 || BadBuffer(image, imageLength) || BadBuffer(metadata, metadataLength))
        return kParameterError;
    const int apiHandle = ApiHandleOf(hScanner);
    CApiLockAccess lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (cycle < 4 && UnitHeldByOther(apiHandle))
        return kReservationConflict;
    CEntryLines lines("scanReadImageAndMetaData() ");
    int rc = kOk;
    if (IsPipelineScanner(n)) {
        IPipelineScanRoutes* routes = PipelineScanRoutes();
        int images = 0;
        int metas = 0;
        rc = routes ? routes->ReadImageAndMetaData(n, cycle, static_cast<uint8_t*>(image), imageLength, &images,
                                                   static_cast<uint8_t*>(metadata), metadataLength, &metas, lock)
                    : kInternalError;
        lock.Lock();
        images = std::clamp(images, 0, imageLength);
        if (imageReceived)
            *imageReceived = images;
        if (metadataReceived)
            *metadataReceived = std::clamp(metas, 0, metadataLength);
        if (cycle == 0)
            AfterImageRead(n, apiHandle, static_cast<uint8_t*>(image), images, rc);
    }
    LogScanReturnCode(n, rc, "scanReadImageAndMetaData()");
    return lines.Result(rc);
}

}  // namespace qln::lowlevel::api
