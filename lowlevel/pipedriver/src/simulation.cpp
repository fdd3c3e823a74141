// Simulated scanners, second pipelines on a scanner and their entries.
#include "lowlevel/pipedriver/simulation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "api/special_flash.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/pipral_loader.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"

namespace qln::lowlevel::pipedriver {

using api::g_ScannerInfo;
using api::ScannerPipelineRecord;

namespace {

constexpr int kOk = 0;
constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kNoScanner = -117;
constexpr int kNotSimulated = 141;
constexpr int kSimulatedLibraryHandle = 101;
constexpr int kCheckCondition = 2;
constexpr int kEndOfImageData = 0x3B09;
constexpr int kWindowLengthEnd = 30;  // a window up to its length field

// Family code each simulated scanner was opened with (for its duplicates).
int g_simulatedFamily[api::kPipelineRecords] = {};

// The record's manager, taken under the API lock and held for the call: the
// image reads of a data retriever come without the lock, while a close may
// be clearing the record.
std::shared_ptr<pipral::CConfMgr> ManagerOf(int n) {
    if (n < 0 || n >= api::kPipelineRecords)
        return nullptr;
    // The lock covers only the copy of the pointer; the copy then keeps the manager alive.
    // scanRead and SetExpectedBytesPerLine call this before they take m_imageLock, so they do not
    // wait for the API lock while holding it.
    api::CApiLockAccess lock(api::ApiLock());
    return g_ScannerInfo[n].pConfMgr;
}

// Entry and return lines of an entry: "<name>()" and "<name>() ".
class Frame {
public:
    // Traces the entry and checks the library's heap. Each way out should go through Return, which
    // checks the heap again and writes the matching line; a plain return would leave the trace
    // without one.
    explicit Frame(const char* name) : m_name(name) {
        TraceApiCalled(name);
        TraceLine(2, " ", TraceDashes(), "Entering ", name, "()");
        CheckHeapNow();
    }
    int Return(int value) {
        CheckHeapNow();
        // Nonzero values are traced at level 1, zero at level 2.
        TraceLine(value == 0 ? 2 : 1, " ", TraceDashes(), "Return value from ", m_name, "()   : ", value);
        return value;
    }

private:
    static void CheckHeapNow() {
        if (IPipralLibrary* lib = PipralLibrary())
            lib->CheckHeap();
    }
    // Only the pointer is kept, so the name must outlive the frame; the entries here pass string
    // literals.
    const char* m_name;
};

int PipralLogCallback(int code, const char* text) {
    TraceLine(1, " Pipral: ", text ? text : "", " (", code, ")");
    return 0;
}

void CheckHeap() {
    if (IPipralLibrary* lib = PipralLibrary())
        lib->CheckHeap();
}

// Local number of the caller's value inside the lock: -1 when unregistered.
int Resolve(int hScanner) {
    const int n = ScannerHandleTable().ResolveScannerHandle(hScanner);
    return (n >= 0 && n < api::kPipelineRecords) ? n : -1;
}

// A read of the duplicate's images may still be inside its pipeline without
// the API lock: the pipeline goes when it has left.
void DeleteDuplicatePipeline(int d, ScannerPipelineRecord& rec) {
    // Undoes a duplicate, also one that failed halfway through opening, so each pointer may still
    // be null. The pipeline is stopped, handed to the retired set and removed from the record
    // before anything is released.
    RetiredPipelines retired;
    retired.records.push_back(d);
    if (rec.pSWScanner) {
        rec.pSWScanner->Stop();
        retired.pipelines.emplace_back(rec.pSWScanner);
        rec.pSWScanner = nullptr;
    }
    // The pipeline was created with a plain pointer to the manager. This extra reference keeps the
    // manager alive for as long as the retired pipeline may use it.
    if (rec.pConfMgr)
        retired.managers.push_back(rec.pConfMgr);
    ReleaseWhenUnused(std::move(retired));
    // What the duplicate shared goes back to its scanner.
    rec.pConfMgr.reset();
    rec.pScannerDataCol = nullptr;
    rec.pLineMask = nullptr;
    rec.bOpened = 0;
    for (int& slot : rec.errorSlots)
        slot = -1;
    rec.iSimulated = 0;
}

// Builds the pipeline of a simulated scanner from the pages its manager gives.
int BuildSimulatedPipeline(int n) {
    ScannerPipelineRecord& rec = g_ScannerInfo[n];
    IPipralLibrary* lib = rec.pConfMgr ? EnsurePipralLibrary() : PipralLibrary();
    if (!rec.pConfMgr)
        return kInternalError;
    // Set before the library is checked, so a scanner without a pipeline counts as open too. When
    // the pipeline cannot be created the flag stays set, and SimulateOpenScanner resets the
    // record.
    rec.bOpened = 1;
    if (!lib) {
        // The scanner still answers its commands from the manager.
        TraceLine(1, " Simulated scanner ", n,
                  " opened without pipeline: the image pipeline library is not part of this library");
        return kOk;
    }
    // The pipeline gets the manager as a plain pointer; the shared pointer in the record has to
    // outlive it.
    rec.pSWScanner = lib->CreatePipral(&PipralLogCallback, n, n, nullptr, nullptr, eMemoryModeDefault,
                                       rec.pConfMgr->GetSharedMemorySize(pipral::eRegular), rec.pConfMgr.get(),
                                       g_bScanOpenLib2.load());
    if (!rec.pSWScanner)
        return kInternalError;
    if (rec.pSWScanner && rec.pConfMgr)
        rec.pSWScanner->Log(false, "Opened (simulation) family:", rec.pConfMgr->GetFamilyName());
    api::InquiryPages pages;
    // Fetches the pages the steps below rely on: 0xC1 for light cycles, 0xC1 and 0xC4 for the
    // configuration, and the whole set for the design data.
    for (int page = 0xC0; page <= 0xC7; ++page)
        INTERNAL_scanInquiryPage(n, pages[page], api::kInquiryPageSize, static_cast<uint8_t>(page));
    const uint8_t* c1 = pages[0xC1];
    rec.bLightCycleSupport = c1[169] != 0;
    // Byte 170 counts only when byte 169 is nonzero: 1 and 3 give three modes, 0 and 3 give one.
    rec.iNrLightCycleModes = rec.bLightCycleSupport ? c1[170] : 1;
    rec.pSWScanner->SetLightCycleSupport(rec.bLightCycleSupport, rec.iNrLightCycleModes);
    // Both pointers belong to this pipeline. OpenDuplicateScanner later copies them from the
    // record into the duplicate's.
    rec.pScannerDataCol = rec.pSWScanner->GetScannerRef();
    rec.pLineMask = rec.pSWScanner->GetLineMaskRef();
    CPipelineDriver& driver = ThePipelineDriver();
    // The simulated open goes on after a step that fails; each failure is
    // traced.
    if (const int rc = driver.ReadScannerDesignData(n, pages); rc != kOk)
        TraceLine(1, " Simulated scanner ", n, ": error reading scanner design data, rc = ", rc);
    if (const int rc = driver.SetCalcInPipral(n); rc != kOk)
        TraceLine(1, " Simulated scanner ", n, ": error in SetCalcInPipral, rc = ", rc);
    if (const int rc = rec.pSWScanner->Init(0, 1, 1, 0, n); rc != kOk)
        TraceLine(1, " Simulated scanner ", n, ": pipeline Init returned ", rc);
    driver.EnsureDataRetrieverState(n);
    if (const int rc = driver.ConfigurePipeline(n, c1, pages[0xC4]); rc != kOk)
        TraceLine(1, " Simulated scanner ", n, ": error configuring the pipeline, rc = ", rc);
    rec.pSWScanner->Notify(3);
    return kOk;
}

}  // namespace

// A search finds no scanner and ends at its first call; simulated scanners are opened by
// SimulateOpenScanner instead.
int CSimulateScanner::scanGetNextScanner(int* index, int*, int) {
    if (index)
        *index = 0;
    return kNoScanner;
}

int CSimulateScanner::scanInquiryPage(int index, uint8_t* data, int length, int page) {
    const std::shared_ptr<pipral::CConfMgr> mgr = ManagerOf(index);
    if (!mgr || !data || length <= 0)
        return kInternalError;
    // The manager takes the length as one byte. Without the cut to 255 a request for 256 would
    // wrap to 0.
    mgr->SIM_InquiryPage(data, static_cast<unsigned char>(std::min(length, 255)), static_cast<unsigned char>(page));
    return kOk;
}

// The callers hold m_imageLock while they use the state. An index out of range gives null, which
// they treat as a scanner without line counting.
CSimulateScanner::ImageState* CSimulateScanner::StateOf(int index) {
    return index >= 0 && index < api::kPipelineRecords ? &m_image[index] : nullptr;
}

// The window's length in lines, as a scanner counts them: the length (in
// 1/1200 inch) at the vertical resolution, rounded up.
int CSimulateScanner::scanSetWindow(int index, uint8_t* window, int length) {
    std::lock_guard<std::mutex> lock(m_imageLock);
    ImageState* state = StateOf(index);
    if (!state)
        return kOk;
    if (!window || length < kWindowLengthEnd) {
        // A window too short to hold a length makes the line count unknown, and -1 turns off the
        // end-of-data counting in scanRead.
        state->windowLines = -1;
        return kOk;
    }
    // Both fields are big-endian: resolution in bytes 12 and 13, length in bytes 26 to 29. 64-bit
    // arithmetic keeps the product of a 32-bit length and a 16-bit resolution from overflowing.
    const uint64_t dpiY = (uint64_t{window[12]} << 8) | window[13];
    const uint64_t units = (uint64_t{window[26]} << 24) | (uint64_t{window[27]} << 16) |
                           (uint64_t{window[28]} << 8) | window[29];
    // 13200 units at 300 dpi give 3300 lines. A single unit gives (300 + 1199) / 1200 = 1, so a
    // started line counts in full.
    state->windowLines = static_cast<int64_t>((units * dpiY + 1199) / 1200);
    return kOk;
}

int CSimulateScanner::scanScan(int index, uint8_t*, int) {
    m_lastAsc = 0;
    std::lock_guard<std::mutex> lock(m_imageLock);
    // Each scan starts again from the window's full count, so the same window can be scanned
    // repeatedly without being sent anew.
    if (ImageState* state = StateOf(index))
        state->linesLeft = state->windowLines;
    return kOk;
}

// Image data ends as a scanner's does: after the window's lines the READ
// reports the end of the data (check condition, sense 0x3B09).
int CSimulateScanner::scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) {
    const std::shared_ptr<pipral::CConfMgr> mgr = ManagerOf(index);
    if (!mgr || !data || length < 0)
        return kInternalError;
    // Only type 0 with qualifier 0 is image data; other reads go to the manager without touching
    // the line count.
    const bool image = dataType == 0 && qualifier == 0;
    std::unique_lock<std::mutex> lock(m_imageLock);
    ImageState* state = image ? StateOf(index) : nullptr;
    // Counting needs a known window length and a positive number of bytes per line from
    // SetExpectedBytesPerLine, which also keeps the division below from dividing by zero.
    const bool counted = state && state->linesLeft >= 0 && state->bytesPerLine > 0;
    if (counted) {
        if (state->linesLeft == 0) {
            lock.unlock();
            if (received)
                *received = 0;
            m_lastAsc = kEndOfImageData;
            return kCheckCondition;
        }
        // Cuts the request to what the window still holds: with 10 lines of 2550 bytes left, a
        // request for 65536 becomes 25500.
        length = static_cast<int>(std::min<int64_t>(length, state->linesLeft * state->bytesPerLine));
    }
    int returned = 0;
    // The image lock stays held here, so two reads cannot both be served from the same remaining
    // lines.
    mgr->SIM_ScanRead(data, length, static_cast<unsigned char>(dataType), static_cast<unsigned short>(qualifier),
                      &returned);
    // With 10 lines left, 5100 bytes at 2550 a line leave 8. The count stops at 0, since a
    // negative value would mean unknown.
    if (counted)
        state->linesLeft = std::max<int64_t>(state->linesLeft - returned / state->bytesPerLine, 0);
    if (received)
        *received = returned;
    return kOk;
}

int CSimulateScanner::scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    const std::shared_ptr<pipral::CConfMgr> mgr = ManagerOf(index);
    if (!mgr || !data || length < 0 || offset < 0)
        return kInternalError;
    // Offset and length become unsigned here, which is why negative values are refused above.
    mgr->SIM_ScanReadBuffer(data, static_cast<unsigned char>(mode), static_cast<unsigned char>(bufferId),
                            static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
    return kOk;
}

int CSimulateScanner::SetExpectedBytesPerLine(int index, int bytesPerLine) {
    const std::shared_ptr<pipral::CConfMgr> mgr = ManagerOf(index);
    if (!mgr)
        return kInternalError;
    mgr->SIM_SetExpectedBytesPerLine(index, bytesPerLine);
    std::lock_guard<std::mutex> lock(m_imageLock);
    if (ImageState* state = StateOf(index))
        state->bytesPerLine = std::max(bytesPerLine, 0);
    return kOk;
}

// Gives the record a manager for the simulated type. A record that already has one keeps it. On
// failure iSimulated stays set, and the caller resets the record.
int OpenSimulatedConfiguration(int n, int type) {
    if (n < 0 || n >= api::kPipelineRecords)
        return kParameterError;
    ScannerPipelineRecord& rec = g_ScannerInfo[n];
    rec.iSimulated = type;
    int result = kOk;
    if (!rec.pConfMgr) {
        bool handled = false;
        std::unique_ptr<pipral::CConfMgr> mgr;
        try {
            mgr = pipral::CreateConfMgrForSimulation(type, &handled);
        } catch (...) {
            // An exception is not an unknown type, so it must not end as kNotSimulated. The result
            // stays kOk with a null manager, which SimulateOpenScanner turns into kInternalError.
            handled = true;
            TraceLine(1, " Configuration manager of simulated type ", type, " could not be made");
        }
        if (!handled) {
            TraceLine(1, "Unhandled scanner to simulate: ", type);
            result = kNotSimulated;
        }
        rec.pConfMgr = std::move(mgr);
    }
    if (rec.pSWScanner && rec.pConfMgr)
        rec.pSWScanner->Log(false, "Opened (simulation) family:", rec.pConfMgr->GetFamilyName());
    return result;
}

// Opens a second pipeline on an open scanner, sharing its manager and data collection. Mode 0
// selects eLight and mode 1 eZero. From the point where the record is filled, a failed creation or
// an exception is undone by DeleteDuplicatePipeline.
int OpenDuplicateScanner(int hScanner, int* duplicate, int mode) {
    Frame lines("OpenDuplicateScanner");
    if (mode != 0 && mode != 1)
        return lines.Return(kInternalError);
    const eMemoryMode memoryMode = mode == 0 ? eLight : eZero;
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    const int k = Resolve(hScanner);
    if (k < 0)
        return lines.Return(kParameterError);
    // Duplicate numbers are k + 32 and k + 64: only the library's own scanners
    // (local numbers below 32) can have them.
    if (k >= kBaseRecords) {
        TraceLine(1, " No duplicate of scanner ", k, ": only scanners below ", kBaseRecords, " can have one");
        return lines.Return(kParameterError);
    }
    ScannerPipelineRecord& base = g_ScannerInfo[k];
    IPipralLibrary* lib = PipralLibrary();
    if (!base.pSWScanner || !base.bOpened || !base.pConfMgr || !lib)
        return lines.Return(kInternalError);
    // As k is below 32, the OR equals an addition: scanner 5 gets 37, or 69 when 37 is taken. A
    // third duplicate is refused.
    int d = k | 32;
    if (g_ScannerInfo[d].bOpened) {
        d = k | 64;
        if (g_ScannerInfo[d].bOpened)
            return lines.Return(kInternalError);
    }
    ScannerPipelineRecord& rec = g_ScannerInfo[d];
    // Keeps the distance between the caller's handle and the local number: handle 101 for scanner
    // 1 gives 133 for duplicate 33.
    const int handle = d + (hScanner - k);
    rec.bOpened = 1;
    rec.pConfMgr = base.pConfMgr;
    rec.pScannerDataCol = base.pScannerDataCol;
    rec.pLineMask = base.pLineMask;
    rec.iSFInterface = base.iSFInterface;
    rec.iSFVersion = base.iSFVersion;
    rec.bC1Byte123Flag = base.bC1Byte123Flag;
    rec.iSimulated = base.iSimulated;
    int result = kOk;
    try {
        // The base's data collection and line mask are passed in, so the new pipeline works on the
        // same data sets as its scanner.
        rec.pSWScanner = lib->CreatePipral(&PipralLogCallback, d, handle, base.pScannerDataCol, base.pLineMask,
                                           memoryMode, rec.pConfMgr->GetSharedMemorySize(
                                                           static_cast<pipral::eMemoryMode>(memoryMode)),
                                           rec.pConfMgr.get(), g_bScanOpenLib2.load());
        if (!rec.pSWScanner) {
            DeleteDuplicatePipeline(d, rec);
            return lines.Return(kInternalError);
        }
        CPipral& pipe = *rec.pSWScanner;
        rec.bLightCycleSupport = base.bLightCycleSupport;
        rec.iNrLightCycleModes = base.iNrLightCycleModes;
        rec.lightCycleModes = base.lightCycleModes;
        pipe.SetLightCycleSupport(base.bLightCycleSupport, base.iNrLightCycleModes);
        std::copy(std::begin(base.errorSlots), std::end(base.errorSlots), std::begin(rec.errorSlots));
        ThePipelineDriver().EnsureDataRetrieverState(d);
        pipe.SetScanPhysicalWidthAndDpiAllowed(g_bScanOpenLib2.load());
        if (const int rc = ThePipelineDriver().SetCalcInPipral(d); rc != kOk)
            TraceLine(1, " Error in SetCalcInPipral");
        rec.pLineMask = pipe.GetLineMaskRef();
        CPipral& from = *base.pSWScanner;
        pipe.SetBufferSize(from.GetBufferSize());
        // This code becomes the return value, but the steps after it still run: a nonzero result
        // can come with an open duplicate and a valid handle.
        result = pipe.Init(0, 1, 1, 0, d);
        for (int side : {0, 1}) {
            pipe.SetPaddingAlignment(0, side, from.GetPaddingAlignment(0, side));
            pipe.SetMinimumPadding(0, side, from.GetMinimumPadding(0, side));
        }
        int first = 0, second = 0;
        from.GetSetWindowSizes(first, second);
        pipe.SetSetWindowSizes(first, second);
        pipe.Notify(3);
    } catch (...) {
        DeleteDuplicatePipeline(d, rec);
        return lines.Return(kInternalError);
    }
    CheckHeap();
    if (duplicate)
        *duplicate = handle;
    // Closing a duplicate does not remove its table entry here, so a number that is opened again
    // may already be registered.
    if (ScannerHandleTable().ResolveScannerHandle(handle) != d)
        ScannerHandleTable().AddEntry(handle, d);
    if (CReservationStorage* storage = g_pReservationStorage) {
        char name[64];
        std::snprintf(name, sizeof name, "Duplicate of #%d mode %d", hScanner, static_cast<int>(memoryMode));
        storage->SetScannerName(handle, name);
    }
    return lines.Return(result);
}

// Waits for the pipeline to stop, then tears the duplicate down. The wait comes before this
// function takes the API lock, so the record is checked only afterwards, when it can no longer
// change. The result of the wait is returned even though the teardown goes ahead.
int CloseDuplicateScanner(int duplicate) {
    Frame lines("CloseDuplicateScanner");
    const int d = Resolve(duplicate);
    if (d < 0)
        return lines.Return(kParameterError);
    int result = kOk;
    if (api::IPipelineScanRoutes* routes = api::PipelineScanRoutes())
        result = routes->WaitForPipelineStopped(d, nullptr);
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    ScannerPipelineRecord& rec = g_ScannerInfo[d];
    // Numbers below kBaseRecords are scanners in their own right and are refused here.
    if (d < kBaseRecords || !rec.bOpened || !rec.pSWScanner)
        return lines.Return(kInternalError);
    if (api::ISpecialFlashService* sf = api::SpecialFlashService())
        sf->SetSpecialFlashTimeStamp(d, api::kAllFlashAreas, nullptr);
    ThePipelineDriver().DeleteDataRetrieverState(d);
    DeleteDuplicatePipeline(d, rec);
    return lines.Return(result);
}

}  // namespace qln::lowlevel::pipedriver

namespace qln::lowlevel::pipedriver {

// Resets the open counts, records and family codes, and registers the library handle for local
// number 1. No scanner object is made yet; the first SimulateOpenScanner does that when none is
// set.
int SimulateOpenLib() {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("simulateOpenLib");
    TraceLine(2, " ", TraceDashes(), "Entering ", "simulateOpenLib()");
    api::RefreshReservations();
    g_iScannerOpenCount.fill(0);
    api::InitPipelineRecords();
    std::fill(std::begin(g_simulatedFamily), std::end(g_simulatedFamily), 0);
    ScannerHandleTable().AddEntry(kSimulatedLibraryHandle, 1, true);
    TraceLine(2, " ", TraceDashes(), "Return value from ", "simulateOpenLib()", "   : ", kOk);
    return kOk;
}

int SimulateOpenLib2(const char*) { return SimulateOpenLib(); }

int SimulateCloseLib() {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("simulateCloseLib");
    TraceLine(2, " ", TraceDashes(), "Entering ", "simulateCloseLib()");
    api::ResetAllPipelineRecords();
    g_iScannerOpenCount.fill(0);
    TraceLine(2, " ", TraceDashes(), "Return value from ", "simulateCloseLib()", "   : ", kOk);
    return kOk;
}

// Finds a free number, gives it a manager and builds its pipeline. A failure after the number is
// chosen resets the record, so the number can be used again, and each failure under the lock sets
// the caller's handle to -1.
int SimulateOpenScanner(int* hScanner, int family) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    Frame lines("simulateOpenScanner");
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    if (!g_pScanner) {
        api::SetScannerObject(api::WrapScannerObject(std::make_unique<CSimulateScanner>()));
        ++g_iLibraryOpenCount;
    }
    // Number 0 is never handed out. The search ends at kBaseRecords because the numbers from there
    // on are left for duplicates.
    int n = 1;
    while (n < kBaseRecords && g_ScannerInfo[n].bOpened)
        ++n;
    if (n >= kBaseRecords) {
        if (hScanner)
            *hScanner = -1;
        return lines.Return(kNoScanner);
    }
    const int configured = OpenSimulatedConfiguration(n, family);
    if (configured != kOk || !g_ScannerInfo[n].pConfMgr) {
        // A type without a manager gets no pipeline: nothing is left open.
        ThePipelineDriver().ResetPipelineRecord(n);
        if (hScanner)
            *hScanner = -1;
        return lines.Return(configured != kOk ? configured : kInternalError);
    }
    // Kept apart from the record for SimulateOpenDuplicateScanner, which copies it to a duplicate;
    // cleared again when the build fails.
    g_simulatedFamily[n] = family;
    const int rc = BuildSimulatedPipeline(n);
    if (rc != kOk) {
        ThePipelineDriver().ResetPipelineRecord(n);
        g_simulatedFamily[n] = 0;
        if (hScanner)
            *hScanner = -1;
        return lines.Return(rc);
    }
    g_iScannerOpenCount[static_cast<size_t>(n)] = 1;
    if (hScanner)
        *hScanner = ScannerHandleTable().ConvertToApiScannerHandle(n);
    return lines.Return(kOk);
}

int SimulateCloseScanner(int hScanner) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    Frame lines("simulateCloseScanner");
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0)
        return lines.Return(kParameterError);
    ThePipelineDriver().ResetPipelineRecord(n);
    ThePipelineDriver().DeleteDataRetrieverState(n);
    g_simulatedFamily[n] = 0;
    // Resolve can also return the larger numbers of duplicates, so the open count is touched only
    // for local scanners.
    if (n < api::kLocalScanners)
        g_iScannerOpenCount[static_cast<size_t>(n)] = 0;
    if (g_pScanner) {
        if (g_iLibraryOpenCount-- == 1)
            api::SetScannerObject(nullptr);
    }
    return lines.Return(kOk);
}

// Opens the duplicate and then marks it with the family code its scanner was opened with.
// OpenDuplicateScanner takes the API lock again on the same thread, so that lock has to be
// re-entrant.
int SimulateOpenDuplicateScanner(int hScanner, int* duplicate, int mode) {
    Frame lines("simulateOpenDuplicateScanner");
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    const int result = OpenDuplicateScanner(hScanner, duplicate, mode);
    const int k = Resolve(hScanner);
    // Without a pointer for the new handle the duplicate cannot be found again here, and it keeps
    // the iSimulated value copied from its scanner.
    if (result == kOk && k >= 0 && duplicate) {
        const int d = Resolve(*duplicate);
        if (d >= 0)
            g_ScannerInfo[d].iSimulated = g_simulatedFamily[k];
    }
    return lines.Return(result);
}

int SimulateCloseDuplicateScanner(int duplicate) {
    Frame lines("simulateCloseDuplicateScanner");
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    // Resolved before the close, because the number is still needed afterwards to clear
    // iSimulated. The result of the close itself is dropped, so an unregistered handle is the only
    // error the caller sees.
    const int d = Resolve(duplicate);
    if (d < 0)
        return lines.Return(kParameterError);
    (void)CloseDuplicateScanner(duplicate);
    g_ScannerInfo[d].iSimulated = 0;
    return lines.Return(kOk);
}

}  // namespace qln::lowlevel::pipedriver
