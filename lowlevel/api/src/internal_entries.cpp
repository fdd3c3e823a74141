// The library's internal ways to the scanner (special-flash code, pipeline
// driver), each with a reduced entry frame.
#include "api/internal_entries.h"

#include <algorithm>
#include <cstdio>

#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "api/special_flash.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "entry_lines.h"

using namespace qln::lowlevel::api;
using qln::lowlevel::CThreadLock;

namespace {

constexpr int kOk = 0;
constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kNoScanner = -117;
constexpr int kNotOpen = -151;
constexpr int kReservationConflict = 34;
constexpr int kGeneralFailure = 31;
constexpr int kGeneralFailureSense = static_cast<int>(0x8007001Fu);

// The local number of an API handle for the object; -1 when a non-empty map
// does not hold it.
int LocalOfApiHandle(int apiHandle) {
    CScannerHandleTable& table = ScannerHandleTable();
    if (table.IsEmpty())
        return apiHandle < kLocalScanners ? apiHandle : -1;
    return LocalOf(apiHandle);
}

bool UnitReservedByOther(int scanner) {
    CReservationStorage* storage = g_pReservationStorage;
    return storage && storage->IsUnitReservedByOther(ApiHandleOf(scanner), g_dwMyProcessId.load(), false);
}

void LogError(int n) {
    if (Neighbours().logQlnError)
        Neighbours().logQlnError(n);
}

int BufferCall(bool write, int scanner, void* buffer, uint8_t mode, uint8_t bufferId, int offset, int length) {
    const char* api = write ? "INTERNAL_scanWriteBuffer" : "INTERNAL_scanReadBuffer";
    const char* name = write ? "INTERNAL_scanWriteBuffer() " : "INTERNAL_scanReadBuffer() ";
    TraceApiCalled(api);
    const int n = LocalOf(scanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    const bool checked = write || bufferId == 0x14 || bufferId == 0x15 || bufferId == 0x39;
    if (checked && UnitReservedByOther(scanner))
        return kReservationConflict;
    CEntryLines lines(name);
    TraceLine(3, "  --  mode : 0x", Hex(mode));
    TraceLine(3, "  --  bufferId : 0x", Hex(bufferId));
    TraceLine(3, "  --  offset :", offset);
    TraceLine(3, "  --  length :", length);
    if (!g_pScanner)
        return lines.Result(kInternalError);
    auto* data = static_cast<uint8_t*>(buffer);
    const int rc = write ? g_pScanner->scanWriteBuffer(n, data, mode, bufferId, offset, length)
                         : g_pScanner->scanReadBuffer(n, data, mode, bufferId, offset, length);
    if (rc == kGeneralFailure) {
        SetLastAscForHandle(n, kGeneralFailureSense);
        LogError(n);
    }
    return lines.Result(rc);
}

}  // namespace

int INTERNAL_scanInquiryPage(int scanner, void* buffer, int length, uint8_t page) {
    TraceApiCalled("INTERNAL_scanInquiryPage");
    // The object knows local numbers only; an API handle is turned into one.
    const int n = LocalOf(scanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    CEntryLines lines("INTERNAL_scanInquiryPage() ");
    TraceLine(3, "  --  page : 0x", Hex(page));
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    auto* data = static_cast<uint8_t*>(buffer);
    const int rc = g_pScanner->scanInquiryPage(n, data, length, page);
    if (page == 0xC1 && length > 128 && length <= 255 && data) {
        const int forced = PipralLibrary() ? PipralLibrary()->ForcedVadFamily() : 0;
        if (forced > 0)
            data[128] = static_cast<uint8_t>(forced);
    }
    return lines.Result(rc);
}

int INTERNAL_scanRead(int scanner, void* buffer, int length, uint8_t dataType, uint16_t qualifier, int* received) {
    TraceApiCalled("INTERNAL_scanRead");
    const int n = LocalOf(scanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if ((dataType == 0xFE || (dataType == 0 && qualifier == 0)) && UnitReservedByOther(scanner))
        return kReservationConflict;
    CEntryLines lines("INTERNAL_scanRead() ");
    TraceLine(3, "  --  DataType : 0x", Hex(dataType));
    TraceLine(3, "  --  DataTypeQualifier : 0x", Hex(qualifier));
    if (!g_pScanner)
        return lines.Result(kInternalError);
    int got = 0;
    const int rc = g_pScanner->scanRead(n, static_cast<uint8_t*>(buffer), length, dataType, qualifier, &got);
    got = std::clamp(got, 0, std::max(length, 0));
    if (rc == kOk && dataType == 0 && qualifier == 0)
        TagBuffer(static_cast<uint8_t*>(buffer), got);
    if (received)
        *received = got;
    return lines.Result(rc);
}

// The image read of a data retriever. The checks are made under the API lock;
// the transfer runs without it, on a reference to the scanner object that
// keeps it alive (the object orders its commands itself), so the client's
// calls that the pipeline serves meanwhile, and the client's reads above all,
// do not wait for a whole network read, nor the retriever for them.
int INTERNAL_scanReadImage(int scanner, void* buffer, int length, int* received,
                           bool (*stillCurrent)(int localScanner)) {
    TraceApiCalled("INTERNAL_scanReadImage");
    if (received)
        *received = 0;
    const int n = LocalOf(scanner);
    if (n < 0)
        return kParameterError;
    std::shared_ptr<qln::lowlevel::QlnLowLevelScannerInterface> object;
    {
        std::lock_guard<CThreadLock> lock(ApiLock());
        if (LibReservedByOther())
            return kNotOpen;
        if (UnitReservedByOther(scanner))
            return kReservationConflict;
        if (stillCurrent && !stillCurrent(n))
            return kNotOpen;
        object = ScannerObject();
    }
    CEntryLines lines("INTERNAL_scanReadImage() ");
    if (!object)
        return lines.Result(kInternalError);
    int got = 0;
    const int rc = object->scanRead(n, static_cast<uint8_t*>(buffer), length, 0, 0, &got);
    got = std::clamp(got, 0, std::max(length, 0));
    if (rc == kOk)
        TagBuffer(static_cast<uint8_t*>(buffer), got);
    if (received)
        *received = got;
    return lines.Result(rc);
}

int INTERNAL_scanReadBuffer(int scanner, void* buffer, uint8_t mode, uint8_t bufferId, int offset, int length) {
    return BufferCall(false, scanner, buffer, mode, bufferId, offset, length);
}

int INTERNAL_scanWriteBuffer(int scanner, void* buffer, uint8_t mode, uint8_t bufferId, int offset, int length) {
    return BufferCall(true, scanner, buffer, mode, bufferId, offset, length);
}

int INTERNAL_scanSend(int scanner, void* buffer, int length, uint8_t dataType, uint16_t qualifier) {
    TraceApiCalled("INTERNAL_scanSend");
    const int n = LocalOf(scanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (LibReservedByOther())
        return kNotOpen;
    if (UnitReservedByOther(scanner))
        return kReservationConflict;
    CEntryLines lines("INTERNAL_scanSend() ");
    TraceLine(3, "  --  DataType : 0x", Hex(dataType));
    TraceLine(3, "  --  DataTypeQualifier : 0x", Hex(qualifier));
    if (!g_pScanner)
        return lines.Result(kNoScanner);
    return lines.Result(g_pScanner->scanSend(n, static_cast<uint8_t*>(buffer), length, dataType, qualifier));
}

int INTERNAL_SetExpectedBytesPerLine(int scanner, int bytesPerLine) {
    TraceApiCalled("INTERNAL_SetExpectedBytesPerLine");
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines("INTERNAL_SetExpectedBytesPerLine() ");
    const int n = LocalOf(scanner);
    if (g_pScanner && n >= 0 && g_pScanner->SetExpectedBytesPerLine(n, bytesPerLine) != 0)
        TraceLine(1, " Error in INTERNAL_SetExpectedBytesPerLine");
    return lines.Result(kOk);
}

int SetLastAscForHandle(int scanner, int value) {
    const int n = LocalOf(scanner);
    if (n < 0)
        return kParameterError;
    if (!g_pScanner)
        return kInternalError;
    return g_pScanner->scanSetLastAsc(n, value);
}

int INTERNAL_ReserveUnitIfRequired(int apiHandle, bool* reservedNow) {
    CEntryLines lines("INTERNAL_ReserveUnitIfRequired() ");
    bool dummy = false;
    bool& now = reservedNow ? *reservedNow : dummy;
    now = false;
    if (apiHandle < 100) {
        TraceLine(1, " ***Error in INTERNAL_ReserveUnitIfRequired - bad handle: ", apiHandle);
        return lines.Result(kInternalError);
    }
    CReservationStorage* storage = g_pReservationStorage;
    if (!storage)
        return lines.Result(kInternalError);
    const uint32_t me = g_dwMyProcessId.load();
    bool already = false;
    const uint32_t owner = storage->ReserveUnit(apiHandle, false, &already);
    if (owner != me)
        return lines.Result(kReservationConflict);
    if (already)
        return lines.Result(kOk);
    const int n = LocalOfApiHandle(apiHandle);
    if (n < 0 || !g_pScanner)
        return lines.Result(kInternalError);
    now = true;
    int rc = g_pScanner->scanReserveUnit(n);
    if (g_ScannerInfo[n].pSWScanner && rc != kOk) {
        TraceLine(1, " Return code from interface scanReserveUnit: ", rc);
        if (rc == kReservationConflict) {
            now = false;
            rc = storage->ReleaseUnitIfOwned(apiHandle, me, false) ? kReservationConflict : kInternalError;
        }
    }
    return lines.Result(rc);
}

int INTERNAL_scanReserveUnit(int apiHandle, int real) {
    CEntryLines lines("INTERNAL_scanReserveUnit() ");
    if (apiHandle < 100) {
        TraceLine(1, " ***Error in INTERNAL_scanReserveUnit - bad handle: ", apiHandle);
        return lines.Result(kInternalError);
    }
    TraceLine(3, " INTERNAL_scanReserveUnit - gScanner: ", apiHandle);
    const int n = LocalOfApiHandle(apiHandle);
    if (n < 0)
        return lines.Result(kInternalError);
    TraceLine(3, " INTERNAL_scanReserveUnit - hScanner: ", n);
    if (!g_pScanner) {
        TraceLine(3, " INTERNAL_scanReserveUnit - g_pScanner == nullptr");
        return lines.Result(kInternalError);
    }
    CReservationStorage* storage = g_pReservationStorage;
    if (!storage)
        return lines.Result(kInternalError);
    const uint32_t me = g_dwMyProcessId.load();
    bool already = false;
    const uint32_t owner = storage->ReserveUnit(apiHandle, real != 0, &already);
    TraceLine(3, " INTERNAL_scanReserveUnit - bWasReserved: ", already ? 1 : 0, ", dwOwnerPid: ", owner,
              ", g_dwMyProcessId : ", me);
    if (owner != me)
        return lines.Result(kReservationConflict);
    int rc = kOk;
    if (!already) {
        rc = g_pScanner->scanReserveUnit(n);
        TraceLine(3, " INTERNAL_scanReserveUnit - return code from scanReserveUnit: ", rc);
        TraceLine(3, " INTERNAL_scanReserveUnit - g_ScannerInfo[hScanner].pSWScanner: ",
                  static_cast<const void*>(g_ScannerInfo[n].pSWScanner));
        if (g_ScannerInfo[n].pSWScanner) {
            if (rc != kOk)
                TraceLine(1, " Return code from interface scanReserveUnit: ", rc);
            if (rc == kReservationConflict) {
                if (storage->ReleaseUnitIfOwned(apiHandle, me, false))
                    return lines.Result(kReservationConflict);
                TraceLine(3, " INTERNAL_scanReserveUnit - ReleaseUnitIfReserveByProcess failed");
                rc = kInternalError;
            } else if (g_ScannerInfo[n].lightCycleModes.empty()) {
                ISpecialFlashService* sf = SpecialFlashService();
                if (sf && sf->ReadSpecialFlashIfRequired(n, false, false, false)) {
                    rc = kOk;
                } else {
                    g_pScanner->scanReleaseUnit(n);
                    rc = kInternalError;
                }
            }
        }
    }
    LogError(n);
    return lines.Result(rc);
}

int INTERNAL_scanReleaseUnit(int apiHandle, bool automaticOnly, uint32_t pid) {
    CEntryLines lines("INTERNAL_scanReleaseUnit() ");
    // The storage slot is given up only after the scanner has released the
    // unit: while the scanner still holds it for this machine, the slot must
    // keep other processes from reserving, or their fresh reservation would
    // be undone by this late RELEASE UNIT (the scanner knows only the
    // machine's key, not the process).
    CReservationStorage* storage = pid != 0 ? g_pReservationStorage : nullptr;
    if (pid != 0) {
        if (!storage || !storage->CanReleaseUnit(apiHandle, pid, automaticOnly))
            return lines.Result(automaticOnly ? kOk : kInternalError);
    } else {
        TraceLine(1, " No call to ReleaseUnitIfReserveByProcess ");
    }
    const auto giveUpSlot = [&] {
        if (storage)
            storage->ReleaseUnitIfOwned(apiHandle, pid, automaticOnly);
    };
    const int n = LocalOfApiHandle(apiHandle);
    if (n < 0 || !g_pScanner) {
        giveUpSlot();
        return lines.Result(kInternalError);
    }
    int rc = g_pScanner->scanReleaseUnit(n);
    giveUpSlot();
    if (g_ScannerInfo[n].pSWScanner)
        rc = kOk;
    else if (rc != kOk)
        TraceLine(1, " Return code from interface scanReleaseUnit: ", rc);
    return lines.Result(rc);
}
