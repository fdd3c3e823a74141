// The scan state of every scanner, the users of a record's pipeline, the
// scanner side of the library and what every data retriever does.
#include "lowlevel/pipedriver/scan_control.h"
#include "scan_internal.h"
#include "lowlevel/pipedriver/pipral_scan_pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "core/trace_stream.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "diaglogs/image_buffer_log.h"
#include "diaglogs/library_result.h"
#include "diaglogs/performance_log.h"
#include "diaglogs/raw_data_log.h"
#include "models/conf_mgr.h"
#include "platform/clock.h"
#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/analog_offset_hooks.h"
#include "lowlevel/pipedriver/output_checks.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/tiff_scan_data.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr_models.h"
#include "pipeline/pipral.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel::pipedriver {
using namespace scan_internal;

namespace scan_internal {

std::array<ScanState, api::kPipelineRecords> g_scan;
ScanModeSource g_source;

}  // namespace scan_internal

namespace {

// Who uses a record's pipeline without the API lock: client reads (a close
// waits for them) and retriever threads (a close does not: they take the API
// lock for each scanner call); and how often the record was closed and a scan
// started on it, so that a user coming back under the lock can tell.
struct PipelineUsers {
    std::mutex mutex;
    std::condition_variable left;
    std::array<int, api::kPipelineRecords> reads{};
    std::array<int, api::kPipelineRecords> retrievers{};
    std::array<uint64_t, api::kPipelineRecords> closes{};
    std::array<uint64_t, api::kPipelineRecords> scans{};
    // Closed records' pipelines that were still in use.
    std::vector<RetiredPipelines> parked;
};

// Never destroyed: retriever threads leave it while the process ends.
PipelineUsers& Users() {
    static PipelineUsers& users = *new PipelineUsers;
    return users;
}

bool UnusedLocked(const PipelineUsers& u, const RetiredPipelines& retired) {
    for (int n : retired.records)
        if (u.reads[static_cast<size_t>(n)] != 0 || u.retrievers[static_cast<size_t>(n)] != 0)
            return false;
    return true;
}

void Free(RetiredPipelines& retired) {
    for (auto& pipeline : retired.pipelines)
        pipeline.reset();
    retired.pipelines.clear();
    retired.managers.clear();
}

std::array<int, api::kPipelineRecords>& CountOf(PipelineUsers& u, Use use) {
    return use == Use::kRead ? u.reads : u.retrievers;
}

// The scanner side through the library's scanner object, each call under
// the API lock (taken per call, so client calls interleave); an image read
// holds it only for its checks, not while the bytes arrive.

class LibraryScanIo final : public IScannerScanIo {
public:
    // A retriever's read checks, with the read's own checks under the API
    // lock, that its scanner was not closed meanwhile.
    int ReadImage(int n, uint8_t* buffer, int length, int* received) override {
        return INTERNAL_scanReadImage(n, buffer, length, received, &RetrieverScannerCurrent);
    }
    int Scan(int n, const uint8_t* list, int length) override {
        std::vector<uint8_t> copy(list, list + length);
        api::CApiLockAccess lock(api::ApiLock());
        auto object = api::ScannerObject();
        return object ? object->scanScan(n, copy.data(), length) : kScanInternalError;
    }
    int SendStop(int n) override { return INTERNAL_scanSend(n, nullptr, 0, 0x80, 1); }
    int SendStopWith(int n, uint16_t qualifier) override { return INTERNAL_scanSend(n, nullptr, 0, 0x80, qualifier); }
    int Read(int n, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int* received) override {
        *received = 0;
        api::CApiLockAccess lock(api::ApiLock());
        auto object = api::ScannerObject();
        return object ? object->scanRead(n, buffer, length, dataType, qualifier, received) : kScanInternalError;
    }
    int GetLastAsc(int n) override {
        api::CApiLockAccess lock(api::ApiLock());
        auto object = api::ScannerObject();
        return object ? object->scanGetLastAsc(n) : 0;
    }
    void SetLastAsc(int n, int asc) override { SetLastAscForHandle(n, asc); }
    int SetExpectedBytesPerLine(int n, int bytes) override { return INTERNAL_SetExpectedBytesPerLine(n, bytes); }
    int WaitReady(int n, const char* caller) override { return WaitForScannerStatus(n, caller); }
    int WriteBuffer(int n, const uint8_t* data, int length, uint8_t id) override {
        std::vector<uint8_t> copy(data, data + length);
        return INTERNAL_scanWriteBuffer(n, copy.data(), 1, id, 0, length);
    }
    void ReadHyperTerminalAndLog(int n, const char* text, int value) override {
        ReadFirmwareTraceIntoLog(n, text, value);
    }
    int ReadAreaLayout(int n) override {
        api::ICommandPipeline* commands = api::CommandPipeline();
        return commands ? commands->GetAreaLayout(n) : kScanOk;
    }
    int DirectReadBuffer(int n, uint8_t* data, int length, uint8_t id) override {
        api::CApiLockAccess lock(api::ApiLock());
        auto object = api::ScannerObject();
        return object ? object->scanReadBuffer(n, data, 1, id, 0, length) : kScanInternalError;
    }
    int DirectWriteBuffer(int n, const uint8_t* data, int length, uint8_t id) override {
        std::vector<uint8_t> copy(data, data + length);
        api::CApiLockAccess lock(api::ApiLock());
        auto object = api::ScannerObject();
        return object ? object->scanWriteBuffer(n, copy.data(), 1, id, 0, length) : kScanInternalError;
    }
    int DirectSend(int n, const uint8_t* data, int length, uint8_t dataType, uint16_t qualifier) override {
        std::vector<uint8_t> copy(data, data + length);
        api::CApiLockAccess lock(api::ApiLock());
        auto object = api::ScannerObject();
        return object ? object->scanSend(n, copy.data(), length, dataType, qualifier) : kScanInternalError;
    }
};

// In a retriever thread: its scanner and the pipeline it feeds, fixed when
// it started, so that it never looks up a record a close may be changing.
thread_local int t_retrieverRecord = -1;
thread_local IScanPipeline* t_retrieverPipe = nullptr;
// The record's close count when the retriever started: a close (and a new
// open) of its scanner meanwhile moves it.
thread_local uint64_t t_retrieverCloses = 0;

}  // namespace

namespace scan_internal {

void EnterUse(int n, Use use) {
    PipelineUsers& u = Users();
    std::lock_guard<std::mutex> guard(u.mutex);
    ++CountOf(u, use)[static_cast<size_t>(n)];
}

// The last user of a closed record's pipeline frees it (without the API
// lock: nothing else can reach it any more).
void LeaveUse(int n, Use use) {
    PipelineUsers& u = Users();
    std::vector<RetiredPipelines> unused;
    {
        std::lock_guard<std::mutex> guard(u.mutex);
        --CountOf(u, use)[static_cast<size_t>(n)];
        for (auto it = u.parked.begin(); it != u.parked.end();) {
            if (UnusedLocked(u, *it)) {
                unused.push_back(std::move(*it));
                it = u.parked.erase(it);
            } else {
                ++it;
            }
        }
    }
    u.left.notify_all();
    for (RetiredPipelines& retired : unused) {
        TraceLine(1, " Pipeline of a closed scanner freed after its last user left");
        Free(retired);
    }
}

void NoteScanStart(int n) {
    PipelineUsers& u = Users();
    std::lock_guard<std::mutex> guard(u.mutex);
    ++u.scans[static_cast<size_t>(n)];
}

CPipelineRead::CPipelineRead(int n) : m_n(n) {
    PipelineUsers& u = Users();
    std::lock_guard<std::mutex> guard(u.mutex);
    ++u.reads[static_cast<size_t>(n)];
    m_closes = u.closes[static_cast<size_t>(n)];
    m_scans = u.scans[static_cast<size_t>(n)];
}

void CPipelineRead::Leave() {
    if (m_left)
        return;
    m_left = true;
    LeaveUse(m_n, Use::kRead);
}

bool CPipelineRead::ScannerClosed() const {
    PipelineUsers& u = Users();
    std::lock_guard<std::mutex> guard(u.mutex);
    return u.closes[static_cast<size_t>(m_n)] != m_closes;
}

bool CPipelineRead::ScanChanged() const {
    PipelineUsers& u = Users();
    std::lock_guard<std::mutex> guard(u.mutex);
    return u.scans[static_cast<size_t>(m_n)] != m_scans;
}

IScannerScanIo& IoOf(int n) {
    static LibraryScanIo library;
    return g_scan[n].io ? *g_scan[n].io : library;
}

// Called with the API lock held. False in a retriever thread whose scanner
// was closed since it started (the number may already belong to a scanner
// opened again).
bool RetrieverScannerCurrent(int n) { return t_retrieverRecord != n || ClosesOf(n) == t_retrieverCloses; }

// A retriever checks this before each command to its scanner; it stops
// without one when its scanner was closed.
bool RetrieverScannerClosed(int n) {
    if (t_retrieverRecord != n)
        return false;
    api::CApiLockAccess lock(api::ApiLock());
    if (RetrieverScannerCurrent(n))
        return false;
    TraceLine(1, " Scanner ", n, " was closed while its data retriever ran");
    return true;
}

// The retriever's READ of image data: kScanClosed, with nothing read, once
// its scanner was closed.
int RetrieverReadImage(int n, IScannerScanIo& io, uint8_t* buffer, int length, int* received) {
    *received = 0;
    if (RetrieverScannerClosed(n))
        return kScanClosed;
    return io.ReadImage(n, buffer, length, received);
}

// The retriever's question for the sense code after a READ ended with a
// check condition: kScanClosed, with nothing asked, once its scanner was
// closed; the check condition otherwise.
int RetrieverAskSense(int n, IScannerScanIo& io, int& asc) {
    if (RetrieverScannerClosed(n))
        return kScanClosed;
    asc = io.GetLastAsc(n);
    return kScanCheckCondition;
}

// The retriever's store of its scanner's sense code: nothing is stored once
// its scanner was closed (the number may already belong to a scanner opened
// again, whose record must not get this scan's code). Check and store are one
// taking of the API lock, so a close cannot come between them. False when
// the scanner was closed: the scan ends as a closed scanner's.
bool RetrieverStoreSense(int n, IScannerScanIo& io, int asc) {
    api::CApiLockAccess lock(api::ApiLock());
    if (!RetrieverScannerCurrent(n))
        return false;
    io.SetLastAsc(n, asc);
    return true;
}

IScanPipeline* PipeOf(int n) {
    if (t_retrieverPipe && t_retrieverRecord == n)
        return t_retrieverPipe;
    if (g_scan[n].pipe)
        return g_scan[n].pipe;
    ::CPipral* pipeline = api::g_ScannerInfo[n].pSWScanner;
    if (auto* own = dynamic_cast<IScanPipeline*>(pipeline))
        return own;
    return PipralScanPipelineOf(n, pipeline);
}

void Log(int n, bool error, const std::string& text) {
    if (IScanPipeline* pipe = PipeOf(n))
        pipe->Log(error, text.c_str());
    else
        api::PipelineLog(error, text.c_str());
}

std::string HexText(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// A write buffer within the retriever's patience; null when the scan is
// stopped meanwhile (and ignoreStop is false) or nobody frees a buffer.
tBuffer* AllocateWrite(int n, IScanPipeline& pipe, bool ignoreStop) {
    const uint64_t start = plat::TickCount64();
    for (;;) {
        if (tBuffer* buffer = pipe.AllocateWriteBuffer(kBufferWaitMs))
            return buffer;
        if (!ignoreStop && !g_scan[n].bRetrieverRunning.load())
            return nullptr;
        // The pipeline of a closed scanner was stopped: no reader frees a
        // buffer any more, and its close waits for this retriever.
        if (t_retrieverRecord == n && ClosesOf(n) != t_retrieverCloses)
            return nullptr;
        if (plat::TickCount64() - start >= kWriteBufferPatienceMs) {
            Log(n, true, "Error: no free pipeline write buffer, giving up");
            return nullptr;
        }
    }
}

void SubmitLast(int n, IScanPipeline& pipe, int returnVal, int errVal) {
    tBuffer* last = AllocateWrite(n, pipe, true);
    if (!last)
        return;
    last->bLastBuffer = true;
    last->lNrUsed = 0;
    last->ReturnVal = returnVal;
    last->ErrVal = errVal;
    pipe.SubmitWriteBuffer();
    g_scan[n].bLastSubmitted = true;
}

// The last buffer of a retriever into the pipeline that was stopped (or got
// no write buffer): its result with the scanner's sense code; with
// `endOfDataWhenClear` both 0 become end of data, which is also kept as the
// scanner's sense code. A scanner closed meanwhile is not asked (the number
// may already belong to a scanner opened again): the buffer ends the scan as
// a closed scanner's, and the return value says so.
bool SubmitStopped(int n, IScanPipeline& pipe, IScannerScanIo& io, int result, bool endOfDataWhenClear) {
    if (RetrieverScannerClosed(n)) {
        SubmitLast(n, pipe, kScanClosed, 0);
        return true;
    }
    int err = io.GetLastAsc(n);
    int ret = result;
    if (endOfDataWhenClear && ret == kScanOk && err == 0) {
        ret = kScanCheckCondition;
        err = kEndOfData;
        if (!RetrieverStoreSense(n, io, kEndOfData)) {
            SubmitLast(n, pipe, kScanClosed, 0);
            return true;
        }
    }
    SubmitLast(n, pipe, ret, err);
    return false;
}

// The result of a retriever that caught an exception: the library's error
// number as a result code (never 0, which would read as success).
int RetrieverError(int number) {
    const int code = static_cast<int>(diag::MakeLibraryResult(number));
    return code != 0 ? code : kScanInternalError;
}

void FinishRetriever(int n) {
    ScanState& s = g_scan[n];
    s.bRetrieverRunning = false;
    s.bRetrieverActive = false;
    s.bAllRealPixels = false;
    s.threadRunning = false;
}

// The end of a retriever into the client's raw buffers: the scan's last
// buffer is read, its result kept and the client told how many lines the
// conversion will give; those lines.
long EndRawScan(int n, ScanState& s, IScanPipeline& pipe, int result, long lines) {
    s.bLastBufferRead = true;
    s.iRetrieverResult = result;
    const long expected = lines - pipe.LinesLostInConversion(n);
    if (s.raw.RawScanDone)
        s.raw.RawScanDone(result, static_cast<int>(expected));
    return expected;
}

// Lines in a number of bytes of raw data.
long LinesIn(const ScanState& s, long bytes) {
    return s.iExpectedBytesPerLine > 0 ? bytes / s.iExpectedBytesPerLine : 0;
}

// An empty raw buffer of the client and how many bytes may go into it (the
// pipeline's buffer size, or less when the client says its buffer is
// smaller); null when the client gave none.
uint8_t* EmptyRawBuffer(int n, int bufferSize, int& capacity) {
    ScanState& s = g_scan[n];
    uint8_t* raw = nullptr;
    int size = -1;
    if (s.raw.GetEmptyRawBuffer)
        s.raw.GetEmptyRawBuffer(&raw, &size);
    if (!raw) {
        Log(n, false, "GetEmptyRawBuffer gave NULL buffer");
        return nullptr;
    }
    capacity = size >= 0 ? std::min(size, bufferSize) : bufferSize;
    if (capacity <= 0) {
        // Nothing could ever be read into it: the scan would never end.
        Log(n, true, "Error: GetEmptyRawBuffer gave a buffer of " + std::to_string(capacity) + " bytes");
        return nullptr;
    }
    return raw;
}

// The end texts of a retriever: the scan ended by itself, or was stopped.
void LogEnd(int n, const char* name) {
    const std::string text = std::string("Stop ") + name +
                             (g_scan[n].bRetrieverRunning.load() ? "(), because the scan is simply ready"
                                                                 : "(), because there was a stop requested");
    Log(n, false, text);
    TraceLine(2, " ", text);
}

// A scan that ended with the end of the data, or without any trouble.
bool EndedWell(int result, int asc) {
    return result == kScanOk || (result == kScanCheckCondition && asc == kEndOfData);
}

// Starts a retriever thread; false when it could not be started.
bool StartRetriever(int n, void (*body)(int), const char* name) {
    ScanState& s = g_scan[n];
    std::lock_guard<std::mutex> guard(s.threadMutex);
    if (s.thread.joinable())
        s.thread.join();
    s.bRetrieverRunning = true;
    s.bRetrieverActive = true;
    s.threadRunning = true;
    // The retriever uses the pipeline for the whole scan: a close meanwhile
    // leaves the freeing to it. It gets a scan view of its own of a pipeline
    // object that is not one itself (the shared one is replaced when the
    // scanner is opened again).
    std::unique_ptr<IScanPipeline> view;
    IScanPipeline* pipe = g_scan[n].pipe;
    if (!pipe) {
        ::CPipral* pipeline = api::g_ScannerInfo[n].pSWScanner;
        pipe = dynamic_cast<IScanPipeline*>(pipeline);
        if (!pipe && pipeline) {
            view = std::make_unique<CPipralScanPipeline>(*pipeline);
            pipe = view.get();
        }
    }
    EnterUse(n, Use::kRetriever);
    const uint64_t closes = ClosesOf(n);
    s.threadCloses = closes;
    try {
        s.thread = std::thread([n, body, name, pipe, closes, view = std::move(view)] {
            struct Leave {
                int n;
                ~Leave() {
                    t_retrieverPipe = nullptr;
                    t_retrieverRecord = -1;
                    LeaveUse(n, Use::kRetriever);
                }
            } leave{n};
            t_retrieverRecord = n;
            t_retrieverPipe = pipe;
            t_retrieverCloses = closes;
            pthread_setname_np(pthread_self(), name);
            body(n);
        });
    } catch (...) {
        LeaveUse(n, Use::kRetriever);
        FinishRetriever(n);
        return false;
    }
    return true;
}

CPipral* RecordPipeline(int n) { return Valid(n) ? api::g_ScannerInfo[n].pSWScanner : nullptr; }

pipral::IScannerDataCol* RecordDataCol(int n) {
    CPipral* pipral = RecordPipeline(n);
    if (!pipral)
        return nullptr;
    const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    void* ref = rec.pScannerDataCol ? rec.pScannerDataCol : pipral->GetScannerRef();
    return static_cast<pipral::IScannerDataCol*>(ref);
}

pipral::IScannerData* RecordDataSet(int n) {
    pipral::IScannerDataCol* col = RecordDataCol(n);
    return (col && col->GetNrScannerData() > 0) ? col->GetScannerData(0) : nullptr;
}

}  // namespace scan_internal

ScanState& ScanStateOf(int n) { return g_scan[Valid(n) ? n : 0]; }

void JoinRetriever(int n) {
    if (!Valid(n))
        return;
    std::lock_guard<std::mutex> guard(g_scan[n].threadMutex);
    if (g_scan[n].thread.joinable())
        g_scan[n].thread.join();
}

void JoinRetrieversOfClosedScanners() {
    if (api::ApiLock().HeldByThisThread())
        return;
    for (int n = 0; n < api::kPipelineRecords; ++n) {
        ScanState& s = g_scan[static_cast<size_t>(n)];
        std::lock_guard<std::mutex> guard(s.threadMutex);
        if (s.thread.joinable() && s.threadCloses != ClosesOf(n))
            s.thread.join();
    }
}

void ResetScanState(int n) {
    if (!Valid(n))
        return;
    ScanState& s = g_scan[n];
    s.bRetrieverRunning = false;
    JoinRetriever(n);
    s.bLastBufferRead = true;
    s.bReading = false;
    s.iNrReads = 0;
    s.unlockDepth = 0;
    s.iScanMode = 0;
    s.bBatchMode = false;
    s.iSimulated = 0;
    s.bAllRealPixels = false;
    s.iNrCycles = 1;
    s.iCycleSkipMask = 0;
    s.iNrCycleInstances = 1;
    s.iExpectedBytesPerLine = 0;
    s.bReplayFromFile = false;
    s.raw = {};
    s.convert = {};
    s.iFromFile.reset();
    s.iToFile.reset();
    s.ScanToFileDone = nullptr;
    s.bLastSubmitted = true;
    s.pipe = nullptr;
    s.io = nullptr;
}

void SetScanModeSource(const ScanModeSource& source) { g_source = source; }

int ClientScanMode(int n) { return Valid(n) && g_source.mode ? g_source.mode(n) : 0; }

bool ScanReplaysFromFile(int n) { return Valid(n) && g_scan[n].bReplayFromFile.load(); }

void ResetScanModeOf(int n) {
    if (!Valid(n))
        return;
    g_scan[n].bBatchMode = false;
    if (g_source.reset)
        g_source.reset(n);
}

uint64_t ClosesOf(int n) {
    if (!Valid(n))
        return 0;
    PipelineUsers& u = Users();
    std::lock_guard<std::mutex> guard(u.mutex);
    return u.closes[static_cast<size_t>(n)];
}

bool ReleaseWhenUnused(RetiredPipelines retired) {
    std::erase_if(retired.records, [](int n) { return !Valid(n); });
    PipelineUsers& u = Users();
    std::unique_lock<std::mutex> guard(u.mutex);
    for (int n : retired.records) {
        ++u.closes[static_cast<size_t>(n)];
        g_scan[n].bRetrieverRunning = false;
    }
    auto readsInside = [&] {
        return std::any_of(retired.records.begin(), retired.records.end(),
                           [&](int n) { return u.reads[static_cast<size_t>(n)] != 0; });
    };
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.NowMs();
    while (readsInside()) {
        const uint64_t waited = clock.NowMs() - start;
        if (waited >= kReadersLeaveMs)
            break;
        const uint64_t slice = std::min<uint64_t>(kReadersLeaveMs - waited, 10);
        if (clock.IsManual()) {
            guard.unlock();
            clock.SleepMs(static_cast<uint32_t>(slice));
            guard.lock();
        } else {
            u.left.wait_for(guard, std::chrono::milliseconds(slice));
        }
    }
    if (UnusedLocked(u, retired)) {
        guard.unlock();
        Free(retired);
        return true;
    }
    TraceLine(1, " Pipeline of a closed scanner still in use: its last user frees it");
    u.parked.push_back(std::move(retired));
    return false;
}

void BindScan(int n, IScanPipeline* pipe, IScannerScanIo* io) {
    if (!Valid(n))
        return;
    g_scan[n].pipe = pipe;
    g_scan[n].io = io;
}

bool IsRetrieverRunning(int n) { return Valid(n) && g_scan[n].threadRunning.load(); }

IScannerScanIo& ScanIoOf(int n) { return IoOf(Valid(n) ? n : 0); }

}  // namespace qln::lowlevel::pipedriver
