// Command entries: one scanner command each (inquiry, test unit ready,
// reserve and release, buffer status, diagnostics, object position, read and
// write buffer, tiled threshold, speed test) and a few questions about a
// scanner. Each wraps one operation of the scanner object in the entry frame:
// API line, handle, API lock, library check, unit check, entry line, the
// object's operation, result report, return line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "api/special_flash.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "platform/clock.h"

#if QLN_API_WITH_ERRORS
#include "errors/library_error_texts.h"
#endif
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper_file.h"
#endif
#if QLN_API_WITH_ACCOUNTING
#include "accounting/accounting.h"
#include "accounting/internal_scanner.h"
#endif

namespace qln::lowlevel::api {
namespace {

// These values reach callers unchanged, so they are part of the API. Zero is success, and
// kCheckCondition is the one other result after which ScanReceiveDiagnostic carries on.
constexpr int kOk = 0;
constexpr int kCheckCondition = 2;
constexpr int kGeneralFailure = 31;  // Windows ERROR_GEN_FAILURE from a buffer transfer
// The HRESULT form of the same Windows error: the low 16 bits, 0x001F, are 31 again.
constexpr int kGeneralFailureSense = static_cast<int>(0x8007001Fu);
constexpr int kReservationConflict = 34;
constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kNoScanner = -117;
constexpr int kNotOpen = -151;
constexpr int kOutOfMemory = -1;
constexpr int kSpeedTestFailed = -1;

constexpr int kMaxAllocationLength = 255;  // one CDB byte
// A diagnostic answer starts with two big-endian 16-bit values, a status and the byte count of
// what follows, and then holds records of 64 bytes.
constexpr int kDiagnosticHeader = 4;
constexpr int kDiagnosticRecord = 64;
// Together with the step below this limits the wait for a pending stop to 5 x 200 ms, one second.
constexpr int kStopHandOverTries = 5;
constexpr uint32_t kStopHandOverStepMs = 200;
// Long enough that index 97, the byte ScanIsCalibrated looks at, is the last one of the answer.
constexpr int kLampStatusLength = 98;

// Guards the pointer below only, not the work done through it. It is separate from the API lock,
// so the pipeline can be looked up with or without that lock held.
std::mutex g_pipelineMutex;
ICommandPipeline* g_pipeline = nullptr;

// Reads two bytes, so the caller must have both: 0x01 0x40 gives 320.
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The entries' value rule: a local number 0..99, or kParameterError.
int Resolve(int hScanner) {
    // Any negative answer of LocalOf becomes kParameterError, so callers need only test for a
    // value below zero before they use the number as an index.
    const int n = LocalOf(hScanner);
    return n >= 0 ? n : kParameterError;
}

// The caller's buffer for a transfer of `length` bytes: refused when the
// length is negative or when there is no buffer for a transfer.
bool BufferUsable(const void* buffer, int length) { return length >= 0 && (length == 0 || buffer); }

uint32_t MyPid() { return g_dwMyProcessId.load(); }

// Unit check "other": another live process holds the unit of the caller's handle.
bool UnitHeldByOther(int hScanner) {
    // Without reservation storage nobody can hold the unit, so the answer is false and the entry
    // goes on.
    CReservationStorage* storage = g_pReservationStorage;
    return storage && storage->IsUnitReservedByOther(ApiHandleOf(hScanner), MyPid(), false);
}

// Unit check "own": true unless this process holds the unit (nobody holding it counts as another).
bool UnitNotHeldByMe(int hScanner) {
    // Missing storage counts as "not mine" here, the opposite of the check above, so
    // ScanReleaseUnit refuses when there is nothing to release from.
    CReservationStorage* storage = g_pReservationStorage;
    return !storage || storage->IsUnitReservedByOther(ApiHandleOf(hScanner), MyPid(), true);
}

// Indexes the table without a range check: n must come from a successful Resolve. A null pointer
// means the scanner has no pipeline.
CPipral* PipelineOf(int n) { return g_ScannerInfo[n].pSWScanner; }

// The pipeline driver's command work for a pipeline scanner, or null.
ICommandPipeline* PipelineFor(int n) { return PipelineOf(n) ? CommandPipeline() : nullptr; }

// Does nothing for a scanner without a pipeline, so callers need not test for one first.
void PipelineLogLine(int n, bool error, const char* text) {
    if (CPipral* p = PipelineOf(n))
        p->Log(error, text);
}

// The hook is optional; while it is not set, nothing is logged.
void LogError(int n) {
    if (Neighbours().logQlnError)
        Neighbours().logQlnError(n);
}

// A return line under a name other than the entry's own.
int ReturnLine(const char* name, int value, int level) {
    // Hands the value back unchanged, so that an entry can trace and return in one statement.
    TraceLine(level, " ", TraceDashes(), "Return value from ", name, "  : ", value);
    return value;
}

// Result 31 of a buffer transfer: the scanner's last sense becomes the
// general-failure value, so that scanGetLastAsc reports it, and the error log
// is written.
void NoteGeneralFailure(int n, int rc) {
    // Other results leave the stored sense alone. The caller still gets 31 itself; only the sense
    // and the error log change here.
    if (rc != kGeneralFailure)
        return;
    if (g_pScanner)
        g_pScanner->scanSetLastAsc(n, kGeneralFailureSense);
    LogError(n);
}

void TraceBufferArguments(int mode, int bufferId, int offset, int length) {
    TraceLine(3, "  --  mode : 0x", Hex(static_cast<unsigned>(mode)));
    TraceLine(3, "  --  bufferId : 0x", Hex(static_cast<unsigned>(bufferId)));
    TraceLine(3, "  --  offset :", offset);
    TraceLine(3, "  --  length :", length);
}

// Common frame of the simple members: handle, lock, library check, optional
// unit check, entry line, object operation (or the closed-library result).
template <class Op>
int SimpleEntry(const char* apiName, const char* lineName, int hScanner, bool unitCheckOther, int withoutObject,
                Op&& op) {
    // Comes first in the entries, ahead of the handle: the handle lookup, the lock and the object
    // all belong to a started library.
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled(apiName);
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    // Taken before the reservation checks and held until the operation has returned, so that
    // neither the reservation seen here nor g_pScanner is used outside the lock by this entry.
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (unitCheckOther && UnitHeldByOther(hScanner))
        return kReservationConflict;
    // Created only after the checks, so a refused call leaves the API line but no entry and return
    // lines.
    CEntryLines lines(lineName);
    // withoutObject is the caller's choice of result for a closed library, passed through the same
    // return line as a real one.
    if (!g_pScanner)
        return lines.Result(withoutObject);
    return lines.Result(op(*g_pScanner, n));
}

#if QLN_API_WITH_ACCOUNTING
// A scan record still pending when the unit is given back is written now, as
// a scan that did not reach its end, with the unit's stored scan speed.
void WritePendingAccountRecord(int apiHandle) {
    // No record, or one already written, means nothing to do. Called with the API lock held, by
    // ScanReleaseUnit.
    AccountRecord* record = GetAccountRecord(apiHandle);
    if (!record || !record->pending)
        return;
    int speed = 0;
    if (CReservationStorage* storage = g_pReservationStorage) {
        const int16_t stored = storage->GetUnitScanSpeed(apiHandle);
        // A negative value marks a scan in progress.
        if (stored < 0) {
            // The stored speed is made positive again, which also ends the in-progress mark: -300
            // is stored back as 300, and 300 goes into the record.
            storage->SetUnitScanSpeed(apiHandle, static_cast<int16_t>(-stored));
            speed = -stored;
        } else {
            speed = stored;
        }
    }
    AccountingWriteRecord(apiHandle, 0, speed);
    // Cleared after the write, so that a second release does not write the same scan again.
    record->pending = 0;
}

// The internal scanner client's way to a scanner: the library's entries,
// by API handle.
class CApiScannerEntries final : public IInternalScannerEntries {
public:
    int OpenScanner(int apiHandle) override { return ScanOpenScanner(apiHandle); }
    int CloseScanner(int apiHandle) override { return ScanCloseScanner(apiHandle); }
    int Read(int apiHandle, uint8_t* data, int length, int dataType, int qualifier, int* received) override {
        // Read and Send go to the INTERNAL_ functions directly, so the buffer is checked here.
        // InquiryPage and WriteBuffer go through entries that make this check themselves.
        if (!BufferUsable(data, length))
            return kParameterError;
        return INTERNAL_scanRead(apiHandle, data, length, static_cast<uint8_t>(dataType),
                                 static_cast<uint16_t>(qualifier), received);
    }
    int InquiryPage(int apiHandle, uint8_t* data, int length, int page) override {
        return ScanInquiryPage(apiHandle, data, length, page);
    }
    int WriteBuffer(int apiHandle, uint8_t* data, int mode, int bufferId, int offset, int length) override {
        // The last argument is the cycle and instance value for the pipeline; internal writes use
        // 0.
        return ScanWriteBuffer2(apiHandle, data, mode, bufferId, offset, length, 0);
    }
    int Send(int apiHandle, uint8_t* data, int length, int dataType, int qualifier) override {
        if (!BufferUsable(data, length))
            return kParameterError;
        return INTERNAL_scanSend(apiHandle, data, length, static_cast<uint8_t>(dataType),
                                 static_cast<uint16_t>(qualifier));
    }
    int GetLastAsc(int apiHandle) override { return ScanGetLastAsc(apiHandle); }
};
#endif

}  // namespace

// The mutex is released before the caller uses the pointer, so a pipeline has to outlive the calls
// that already fetched it. Null means no pipeline driver is set, and callers must test for it.
ICommandPipeline* CommandPipeline() {
    std::lock_guard<std::mutex> lock(g_pipelineMutex);
    return g_pipeline;
}

// Stores the pointer without taking ownership; the former pipeline is not deleted. Null takes the
// pipeline out, after which the entries work on the scanner object alone.
void SetCommandPipeline(ICommandPipeline* pipeline) {
    std::lock_guard<std::mutex> lock(g_pipelineMutex);
    g_pipeline = pipeline;
}

#if QLN_API_WITH_ACCOUNTING
// One object without state of its own, built on first use and shared by all callers; C++ makes
// that first construction thread-safe.
IInternalScannerEntries& ApiScannerEntries() {
    static CApiScannerEntries entries;
    return entries;
}
#endif

int ScanTestUnitReady(int hScanner) {
    // Passes false for the unit check: readiness may be asked while another process holds the
    // unit, though not while one holds the library.
    return SimpleEntry("scanTestUnitReady", "scanTestUnitReady() ", hScanner, false, kInternalError,
                       [](QlnLowLevelScannerInterface& s, int n) { return s.scanTestUnitReady(n); });
}

int ScanInquiry(int hScanner, void* buffer, int length) {
    // Tested before the common frame, so a bad buffer is refused without starting the library or
    // writing an API line.
    if (!BufferUsable(buffer, length))
        return kParameterError;
    // The allocation length is one byte: a larger buffer gets the most there is.
    const int asked = std::min(length, kMaxAllocationLength);
    return SimpleEntry("scanInquiry", "scanInquiry() ", hScanner, false, kInternalError,
                       [&](QlnLowLevelScannerInterface& s, int n) {
                           return s.scanInquiry(n, static_cast<uint8_t*>(buffer), asked);
                       });
}

int ScanInquiryPage(int hScanner, void* buffer, int length, int page) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanInquiryPage");
    // The page is one byte in the command, and the trace shows what is really sent: 0x1C0 becomes
    // 0xC0.
    const uint8_t code = static_cast<uint8_t>(page);
    TraceLine(3, "  --  page : 0x", Hex(code));
    const int n = Resolve(hScanner);
    if (n < 0 || !BufferUsable(buffer, length))
        return kParameterError;
    // A length of 300 asks for 255 bytes; a shorter length is used as it is.
    const int asked = std::min(length, kMaxAllocationLength);
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanInquiryPage() ");
    // Unlike the entries built on SimpleEntry in this group, a closed library is reported as
    // kNoScanner here, as in the read and write buffer entries.
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    auto* data = static_cast<uint8_t*>(buffer);
    int rc = g_pScanner->scanInquiryPage(n, data, asked, code);
    // For a pipeline scanner the pipeline answers into the same buffer after the object, and its
    // result is the one logged and returned.
    if (ICommandPipeline* pipeline = PipelineFor(n))
        rc = pipeline->InquiryPage(n, data, asked, code);
    LogScanReturnCode(n, rc, "scanInquiryPage()");
    return lines.Result(rc);
}

int ScanGetBufferStatus(int hScanner, void* buffer, int length) {
    if (!BufferUsable(buffer, length))
        return kParameterError;
    // Passes true for the unit check, so the status of a unit held by another process is refused
    // with kReservationConflict.
    return SimpleEntry("scanGetBufferStatus", "scanGetBufferStatus() ", hScanner, true, kInternalError,
                       [&](QlnLowLevelScannerInterface& s, int n) {
                           return s.scanGetBufferStatus(n, static_cast<uint8_t*>(buffer), length);
                       });
}

int ScanSetTiledThr(int hScanner, void* table, int length) {
    // The length has to fit 16 bits and is refused rather than cut: 65535 passes, 65536 does not.
    if (!BufferUsable(table, length) || length > 0xFFFF)
        return kParameterError;
    return SimpleEntry("scanSetTiledThr", "scanSetTiledThr() ", hScanner, false, kInternalError,
                       [&](QlnLowLevelScannerInterface& s, int n) {
                           return s.scanSetTiledThr(n, static_cast<uint8_t*>(table), length);
                       });
}

int ScanSendDiagnostic(int hScanner, void* parameters, int length) {
    // Only the low 16 bits of the length count; a negative one would read far
    // beyond the caller's parameters.
    if (length < 0)
        return kParameterError;
    // 0x10004 is sent as 4 bytes, and 0x10000 as none, in which case a null pointer is accepted.
    // The buffer check therefore uses the cut length.
    const int used = length & 0xFFFF;
    if (!BufferUsable(parameters, used))
        return kParameterError;
    return SimpleEntry(
        "scanSendDiagnostic", "scanSendDiagnostic() ", hScanner, true, kInternalError,
        [&](QlnLowLevelScannerInterface& s, int n) {
            auto* p = static_cast<uint8_t*>(parameters);
            CReservationStorage* storage = g_pReservationStorage;
            // More than two bytes are required because p[0] to p[2] are read below; BufferUsable
            // has then also ruled out a null pointer.
            if (storage && used > 2 && p[0] == 0) {
                const uint32_t me = MyPid();
                // A diagnostic session holds the library for its caller while it
                // runs; the closing diagnostic gives that (automatic) hold back.
                if (p[1] == 2 && p[2] == 0 && storage->GetLibOwner() == 0) {
                    // Done only while the library has no owner, so that a reservation somebody
                    // made explicitly is not replaced by the automatic one.
                    storage->SetLibOwner(me, false);
                    TraceLine(2, " Lib reserved for diagnostics by process: ", me);
                }
                // Only this process's own automatic hold is given back; a real reservation stays
                // until its owner releases it. The release takes place before the closing
                // diagnostic is sent, but the API lock is still held, so other threads of this
                // process stay out.
                if (p[1] == 0 && storage->GetLibOwner() == me && !storage->IsLibReservationReal())
                    ScanReleaseLib();
            }
            return s.scanSendDiagnostic(n, p, used);
        });
}

int ScanReceiveDiagnostic(int hScanner, void* buffer, int length) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanReceiveDiagnostic");
    const int n = Resolve(hScanner);
    if (n < 0 || length < 0)
        return kParameterError;
    // Same cut to 16 bits as in ScanSendDiagnostic, made before the buffer is judged.
    const int wanted = length & 0xFFFF;
    if (!BufferUsable(buffer, wanted))
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanReceiveDiagnostic() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    auto* out = static_cast<uint8_t*>(buffer);
    // With fewer than five bytes there is no room for any record, so the scanner's answer goes
    // straight to the caller. This branch also ends the recursion: the header request further down
    // asks for exactly four bytes.
    if (wanted < kDiagnosticHeader + 1) {
        const int rc = g_pScanner->scanReceiveDiagnostic(n, out, wanted);
        return ReturnLine("scanReceiveDiagnostic() returned header only", rc, rc == kOk ? 2 : 1);
    }

    uint8_t header[kDiagnosticHeader] = {};
    // Calls this same entry to fetch the header, with the local number in place of the handle. The
    // API lock is already held by this thread, so it has to allow being taken again by its owner.
    int rc = ScanReceiveDiagnostic(n, header, kDiagnosticHeader);
    // A check condition does not stop the work, since the header is judged by its contents below.
    // Other failures are returned with the caller's buffer untouched.
    if (rc != kOk && rc != kCheckCondition)
        return rc;
    // Header bytes 00 00 00 80 give status 0 and 128 announced bytes, which is two records. A
    // status other than 0, or a count such as 100 that is no multiple of 64, is not treated as an
    // error list.
    const int status = BigEndian16(header);
    const int announced = BigEndian16(header + 2);
    if (status != 0 || announced % kDiagnosticRecord != 0) {
        // Not an error list (a scanner in test mode answers its own data).
        rc = g_pScanner->scanReceiveDiagnostic(n, out, wanted);
        return ReturnLine("scanReceiveDiagnostic() returned all data only since we may be in test mode", rc,
                          rc == kOk ? 2 : 1);
    }

    // For two records this is 2 x 64 + 4 = 132 bytes; with nothing announced only the header is
    // left.
    const int size = announced / kDiagnosticRecord * kDiagnosticRecord + kDiagnosticHeader;
    std::vector<uint8_t> data;
    // An allocation failure becomes a result code, so the exception does not leave the entry.
    try {
        data.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return ReturnLine("scanReceiveDiagnostic   () ", kOutOfMemory, 1);
    }
    // The whole list is read even if the caller wants less, because the sorting needs every
    // record. A caller asking for 68 of 132 bytes then gets the header and the heaviest record.
    rc = g_pScanner->scanReceiveDiagnostic(n, data.data(), size);
    if ((rc == kOk || rc == kCheckCondition) && announced > 0) {
        // The header is judged again because this is a second answer and may differ from the
        // first. The count stays within what was read: if it now says 192 bytes but 132 were
        // fetched, min(192, 128) / 64 gives 2 records.
        const int records = BigEndian16(data.data() + 2);
        if (BigEndian16(data.data()) == 0 && records % kDiagnosticRecord == 0) {
            // The most important errors first: records by descending weight of
            // their error codes; records of equal weight keep their order.
            const int count = std::min(records, size - kDiagnosticHeader) / kDiagnosticRecord;
            struct Entry {
                int weight;
                std::array<uint8_t, kDiagnosticRecord> bytes;
            };
            std::vector<Entry> entries(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                Entry& e = entries[static_cast<size_t>(i)];
                std::memcpy(e.bytes.data(), data.data() + kDiagnosticHeader + i * kDiagnosticRecord, kDiagnosticRecord);
#if QLN_API_WITH_ERRORS
                // The first two bytes of a record hold its error code, which is translated to a
                // library result before it is weighed.
                e.weight = GetErrorSortWeight(DiagnosticsErrorCode2QlnResult(BigEndian16(e.bytes.data())));
#else
                // With equal weights the stable sort below leaves the scanner's order as it is.
                e.weight = 0;
#endif
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
            for (int i = 0; i < count; ++i)
                std::memcpy(data.data() + kDiagnosticHeader + i * kDiagnosticRecord,
                            entries[static_cast<size_t>(i)].bytes.data(), kDiagnosticRecord);
        }
    }
    // Copies no more than the caller asked for and no more than was read. The return value does
    // not tell the size; the caller finds the byte count in the header.
    std::memcpy(out, data.data(), static_cast<size_t>(std::min(wanted, size)));
    return ReturnLine("scanReceiveDiagnostic   () ", rc, rc == kOk ? 2 : 1);
}

int ScanObjectPosition(int hScanner, int function, int position) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanObjectPosition");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    // This part runs before the API lock is taken, so waiting up to a second for a stop does not
    // hold up other threads' entries.
    if (PipelineOf(n)) {
        char text[500];
        std::snprintf(text, sizeof text, "scanObjectPosition(hScanner=%d), function: %d, pos: %d", n, function,
                      position);
        PipelineLogLine(n, false, text);
        ICommandPipeline* pipeline = CommandPipeline();
        // The function number is tested first, so a call with function 5 or above does not take
        // the stop event away from a later call.
        if (pipeline && function < 5 && pipeline->TakePossibleStop(n)) {
            CPipral* p = PipelineOf(n);
            if (p)
                p->Log(false, "Possible stop event received (scanObjectPosition), hScanner", n);
            // Ends as soon as the stop is no longer pending; after the fifth try the command is
            // passed on regardless.
            for (int i = 0; i < kStopHandOverTries && pipeline->StopPending(n); ++i) {
                if (p)
                    p->Log(false, "Waiting with passing on possible stop event, hScanner", n);
                plat::SleepMs(kStopHandOverStepMs);
            }
            if (p)
                p->Log(false, "Now passing on possible stop event, hScanner", n);
        }
    }
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (UnitHeldByOther(hScanner))
        return kReservationConflict;
    CEntryLines lines("scanObjectPosition() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    // Moving the medium ends what an automatic reservation was made for.
    if (function < 5 && function != 2)
        INTERNAL_scanReleaseUnit(ApiHandleOf(hScanner), true, MyPid());
    const int rc = g_pScanner->scanObjectPosition(n, function, position);
    // Written after every movement, whether it succeeded or not.
    LogError(n);
    LogScanReturnCode(n, rc, "scanObjectPosition()");
    return lines.Result(rc);
}

int ScanReserveUnit(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanReserveUnit");
    // Reservations are kept by API handle in every process: a local number or
    // an unregistered handle cannot be reserved.
    if (hScanner < kFirstApiHandle)
        return kParameterError;
    const int n = ScannerHandleTable().ResolveScannerHandle(hScanner);
    // An unregistered handle resolves to itself, hence the comparison with hScanner. The range
    // test protects the per-scanner tables, which are indexed with n.
    if (n < 0 || n >= kLocalScanners || n == hScanner)
        return kParameterError;
    // The level is tested first so that the text is put together only when it will be traced.
    if (g_iTraceLevel.load() >= 3)
        if (CTraceStream* t = GetTraceStream())
            t->Write("scanReserveUnit   - local: " + std::to_string(n) + " global: " + std::to_string(hScanner) +
                     "\n");
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanReserveUnit() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    const int rc = INTERNAL_scanReserveUnit(hScanner, 1);
    // Keeps the computer from going to sleep while the unit is reserved; ScanReleaseUnit lifts
    // this again.
    if (rc == kOk)
        KeepSystemAwake(true);
    LogScanReturnCode(n, rc, "scanReserveUnit()");
    return lines.Result(rc);
}

int ScanReleaseUnit(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanReleaseUnit");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    // Stricter than the check in the other entries: a unit nobody holds is refused too, so a
    // second release in a row returns kReservationConflict.
    if (UnitNotHeldByMe(hScanner))
        return kReservationConflict;
    CEntryLines lines("scanReleaseUnit() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    const int apiHandle = ApiHandleOf(hScanner);
#if QLN_API_WITH_ACCOUNTING
    // Has to come before the release, because the record takes the unit's stored scan speed while
    // this process still holds the unit.
    WritePendingAccountRecord(apiHandle);
#endif
    const int rc = INTERNAL_scanReleaseUnit(apiHandle, false, MyPid());
    if (rc == kOk)
        LogError(n);
    // Lifted whatever the release returned, so a failed release does not keep the computer awake.
    KeepSystemAwake(false);
    LogScanReturnCode(n, rc, "scanReleaseUnit()");
    return lines.Result(rc);
}

int ScanReadBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length, int cycleInst) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanReadBuffer");
    // Mode and buffer id are single bytes in the command. They are cut before the trace and the
    // comparisons, so an id of 0x114 is traced and treated as 0x14.
    const uint8_t m = static_cast<uint8_t>(mode);
    const uint8_t id = static_cast<uint8_t>(bufferId);
    TraceBufferArguments(m, id, offset, length);
    const int n = Resolve(hScanner);
    if (n < 0 || !BufferUsable(buffer, length))
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    // Buffers that belong to a scan in progress are the unit holder's.
    if ((id == 0x14 || id == 0x15 || id == 0x39) && UnitHeldByOther(hScanner))
        return kReservationConflict;
    CEntryLines lines("scanReadBuffer() ");
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    auto* data = static_cast<uint8_t*>(buffer);
    ICommandPipeline* pipeline = PipelineFor(n);
    // The pipeline may serve the request itself and clear passOn. The object is asked only if the
    // pipeline reported success and left passOn set; without a pipeline it is always asked.
    bool passOn = true;
    int rc = kOk;
    if (pipeline)
        rc = pipeline->ReadBuffer(n, data, m, id, offset, length, passOn, cycleInst);
    if (rc == kOk && passOn) {
        // Through the object's operations, so that flash files on disc serve
        // the special-flash buffers.
        rc = g_pScanner->scanReadBuffer(n, data, m, id, offset, length);
        NoteGeneralFailure(n, rc);
    }
    if (pipeline) {
        const char* title = nullptr;
        switch (id) {
        case 0x18: title = "0x18, light levels time/current, store to flash/PMB %d"; break;
        case 0x19: title = "0x19, panchromatic light levels time/current, store to flash/PMB %d"; break;
        case 0x1B: title = "0x1B, LIVE light levels time/current, store to flash/PMB %d"; break;
        case 0x1C: title = "0x1C, LIVE light levels time/current, store to flash/PMB %d"; break;
        default: break;
        }
        if (title) {
            PipelineLogLine(n, false, "Retrieved light level values");
            char text[500];
            // The chosen title is itself the format string, and its %d becomes 1 for offset 1 and
            // 0 for any other offset. A new title must keep exactly one integer placeholder.
            std::snprintf(text, sizeof text, title, offset == 1 ? 1 : 0);
            pipeline->LogLightLevels(n, id, data, length, text);
        } else if (id == 0x38) {
            PipelineLogLine(n, false, "Retrieved analog gain offset values");
            pipeline->LogAnalogGainOffset(n, data, length);
        }
    }
    LogScanReturnCode(n, rc, "scanReadBuffer()");
    return lines.Result(rc);
}

int ScanWriteBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length, int cycleInst) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanWriteBuffer");
    const uint8_t m = static_cast<uint8_t>(mode);
    const uint8_t id = static_cast<uint8_t>(bufferId);
    TraceBufferArguments(m, id, offset, length);
    const int n = Resolve(hScanner);
    if (n < 0 || !BufferUsable(buffer, length))
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    // Applies to every buffer id, while ScanReadBuffer2 asks this for three ids only.
    if (UnitHeldByOther(hScanner))
        return kReservationConflict;
    CEntryLines lines("scanWriteBuffer() ");
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    auto* data = static_cast<uint8_t*>(buffer);
    ICommandPipeline* pipeline = PipelineFor(n);
    // Same agreement with the pipeline as in ScanReadBuffer2: a failure or a cleared passOn keeps
    // the data from the scanner object.
    bool passOn = true;
    int rc = kOk;
    if (pipeline)
        rc = pipeline->WriteBuffer(n, data, m, id, offset, length, passOn, cycleInst);
    if (rc == kOk && passOn) {
        // Straight to the wrapper's own write: the flash-file layer must not
        // divert what the library writes to the scanner itself.
#if QLN_API_WITH_WRAPPER
        if (auto* wrapper = dynamic_cast<CScannerWrapper*>(g_pScanner))
            rc = wrapper->CScannerWrapper::scanWriteBuffer(n, data, m, id, offset, length);
        else
#endif
            rc = g_pScanner->scanWriteBuffer(n, data, m, id, offset, length);
        NoteGeneralFailure(n, rc);
    }
    if (pipeline) {
        // After one of these writes the area layout is read again. An error there replaces the
        // result of the write; success leaves it as it was. Nothing is read if the pipeline kept
        // the write to itself.
        if (m == 1 && (id == 0x01 || id == 0x92)) {
            if (passOn) {
                PipelineLogLine(n, false, id == 0x01 ? "ScanWriteBuffer 0x01" : "ScanWriteBuffer 0x92");
                const int layout = pipeline->GetAreaLayout(n);
                if (layout != kOk) {
                    TraceLine(1, " Error in GetAreaLayout");
                    rc = layout;
                }
            }
        } else if (id == 0x3F) {
            // Erasing the parameter blocks: the pipeline's values go back.
            const int first = length > 0 ? data[0] : -1;
            if (first == 0 || first == 1) {
                if (rc == kOk) {
                    // Only the low byte is the cycle: 0x0102 gives cycle 2.
                    const int cycle = cycleInst & 0xFF;
                    // The second group is rewritten only after the scaling succeeded, and the
                    // first error is the one returned. A first byte of 2 needs no rewriting.
                    rc = pipeline->RewriteScaling(n, cycle);
                    if (rc == kOk)
                        rc = pipeline->RewriteCcdAndKPlateStopStartAndLinearity(n, cycle);
                }
            } else if (first != 2) {
                TraceLine(1, " Error: unknown value in scanWriteBuffer 0x3F: ", first);
                rc = kInternalError;
            }
        }
    }
    LogScanReturnCode(n, rc, "scanWriteBuffer()");
    return lines.Result(rc);
}

int ScanSpeedTest(int hScanner) {
    if (!EnsureLibraryStarted())
        return kSpeedTestFailed;
    TraceApiCalled("scanSpeedTest");
    // Held across reserve, test and release, so no other thread can get in between. Both entries
    // called below take the lock again on this thread.
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines("scanSpeedTest() ");
    // ScanReserveUnit accepts registered API handles only, so a local number fails here, unlike in
    // most other entries.
    if (ScanReserveUnit(hScanner) != kOk)
        return kSpeedTestFailed;
    const int n = Resolve(hScanner);
    int speed = kSpeedTestFailed;
    if (n >= 0 && g_pScanner)
        speed = g_pScanner->scanSpeedTest(n);
    // Reached after a failed test as well, so the reservation is not left behind. Its result does
    // not change the measured speed.
    ScanReleaseUnit(hScanner);
    return speed;
}

int ScanUseLargeBuffers(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanUseLargeBuffers");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    // Created before the reservation check, so here even a refusal gets its return line.
    CEntryLines lines("scanUseLargeBuffers() ");
    if (LibReservedByOther())
        return lines.Result(kNotOpen);
    if (!g_pScanner)
        return lines.Result(kInternalError);
    return lines.Result(g_pScanner->scanUseLargeBuffers(n));
}

int ScanUseSafeUsbTransfer(int hScanner, int flag) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanUseSafeUSBTransfer");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (!g_pScanner)
        return kInternalError;
    // The operation yields no result, so kOk says only that it was handed to the object.
    g_pScanner->scanUseSafeUSBTransfer(n, flag);
    return kOk;
}

int ScanGetScsiInfo(int hScanner, int* info1, int* info2) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    TraceApiCalled("scanGetScsiInfo");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("scanGetScsiInfo() ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    // Local variables let the caller pass null for either value. Both are copied out whatever rc
    // is, and they start at 0.
    int a = 0, b = 0;
    const int rc = g_pScanner->scanGetScsiInfo(n, &a, &b);
    if (info1)
        *info1 = a;
    if (info2)
        *info2 = b;
    return lines.Result(rc);
}

int ScanGetLastAsc(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetLastAsc");
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    // This entry takes no API lock itself and gets the object from ScannerObject() instead of
    // using g_pScanner.
    auto object = ScannerObject();
    if (!object)
        return kInternalError;
    const int sense = object->scanGetLastAsc(n);
    ICommandPipeline* pipeline = CommandPipeline();
    // Bits 8 to 15 of the sense decide: a value with 0x3B there is returned without logging, while
    // the general-failure value 0x8007001F has 0x00 there and is logged. Asking with sense 0 logs
    // nothing.
    if (pipeline && sense != 0 && ((sense >> 8) & 0xFF) != 0x3B && pipeline->HasLogging())
        pipeline->ReadHyperTerminalAndLog(n, "error in scanGetLastAsc", sense);
    return sense;
}

// Returns an unsigned type, so failures cannot be told by negative codes: 0 stands for a bad
// handle, a library that did not start and a missing object alike.
unsigned ScanGetHardwareType(int hScanner) {
    if (!EnsureLibraryStarted())
        return 0;
    TraceApiCalled("scanGetHardwareType");
    const int n = Resolve(hScanner);
    if (n < 0)
        return 0;
    auto object = ScannerObject();
    return object ? static_cast<unsigned>(object->scanGetHardwareType(n)) : 0;
}

// Takes no handle; the answer comes from the scanner object as a whole. The pointer is handed on
// unchecked.
int ScanGetError(unsigned short* sense) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetError");
    auto object = ScannerObject();
    if (!object)
        return kInternalError;
    return object->scanGetError(sense);
}

int ScanGetLineLength(const unsigned char* line, int length, int* value, int type) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetLineLength");
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    // The third argument gives the return line a name that differs from the entry line's by one
    // space.
    CEntryLines lines("scanGetLineLength() ", 2, "scanGetLineLength () ");
    if (!g_pScanner)
        return lines.Result(kInternalError);
    // The object only reads the line.
    return lines.Result(g_pScanner->scanGetLineLength(const_cast<unsigned char*>(line), length, value, type));
}

bool SelectFlashFile(int n, int cycle, int flash, int position) {
#if QLN_API_WITH_WRAPPER
    std::lock_guard<CThreadLock> lock(ApiLock());
    // The cast gives null both for a closed library and for an object without flash-file support,
    // so both end in false. The scanner number has no part in the choice: the selection belongs to
    // the one wrapper object.
    if (auto* wrapper = dynamic_cast<CScannerWrapperFile*>(g_pScanner)) {
        bool ok = false;
        // The call and its ok flag must both report success.
        return wrapper->SetFlashFile(cycle, flash, position, ok) && ok;
    }
#endif
    (void)n;
    (void)cycle;
    (void)flash;
    (void)position;
    return false;
}

bool SelectGlobalFlashFile(int n, bool global) {
#if QLN_API_WITH_WRAPPER
    std::lock_guard<CThreadLock> lock(ApiLock());
    // False can mean that the change failed or that the object has no flash-file layer.
    if (auto* wrapper = dynamic_cast<CScannerWrapperFile*>(g_pScanner))
        return global ? wrapper->SetGlobalFlashFile() : wrapper->UnsetGlobalFlashFile();
#endif
    (void)n;
    (void)global;
    return false;
}

bool FlashFilesOnDiscInUse(int n) {
#if QLN_API_WITH_WRAPPER
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (auto* wrapper = dynamic_cast<CScannerWrapperFile*>(g_pScanner))
        return wrapper->FlashOnDisc();
#endif
    (void)n;
    return false;
}

bool ScanIsCalibrated(int hScanner, int index) {
    if (!EnsureLibraryStarted())
        return false;
    const int n = Resolve(hScanner);
    if (n < 0)
        return false;
    // A scanner without light cycles has nothing to look up per cycle and counts as calibrated.
    if (!g_ScannerInfo[n].bLightCycleSupport)
        return true;
    // Stays 255 if the lamp position cannot be read, and is passed on like that.
    uint8_t position = 255;
    if (ICommandPipeline* pipeline = CommandPipeline()) {
        pipeline->ReadLampPositions(n, position);
    } else {
        uint8_t status[kLampStatusLength] = {};
        int received = 0;
        // A short answer is not used, as the position is in the very last byte. Only its two
        // lowest bits count: 0xFE gives 2.
        if (INTERNAL_scanRead(n, status, kLampStatusLength, 0x80, 0, &received) == kOk &&
            received == kLampStatusLength)
            position = status[97] & 0x03;
    }
#if QLN_API_WITH_WRAPPER
    // The flash-file selection belongs to the entries that hold the API lock.
    std::lock_guard<CThreadLock> lock(ApiLock());
    // The question is answered through SetFlashFile, so asking also touches the wrapper's
    // flash-file selection. Without that wrapper the answer is false.
    if (auto* wrapper = dynamic_cast<CScannerWrapperFile*>(g_pScanner)) {
        bool ok = false;
        return wrapper->SetFlashFile(index, 0, position, ok);
    }
#else
    (void)index;
#endif
    return false;
}

int ScanTestDump(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    // Only pipeline scanners have a dump; for others the entry does nothing and still returns kOk.
    if (ICommandPipeline* pipeline = PipelineFor(n))
        pipeline->TestDump(n);
    return kOk;
}

// Starts the library and writes the API line, nothing more: no parameters are handed over.
// ScanSetScsiParameters works the same way.
int ScanGetScsiParameters() {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanGetScsiParameters");
    return kOk;
}

int ScanSetScsiParameters() {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanSetScsiParameters");
    return kOk;
}

}  // namespace qln::lowlevel::api
