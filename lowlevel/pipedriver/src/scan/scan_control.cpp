#include "lowlevel/pipedriver/scan_control.h"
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
namespace {

constexpr int kMaxUnlockPasses = 60;
constexpr int kSameDataRepeats = 1000;
constexpr int kScanStopStart = 0x3A89;
constexpr int kStopFromPass = 40;
// A drain started while one runs (the stop a drain sends can run the stop
// handling, and so a drain, again) returns at once: the first one goes on.
constexpr int kMaxUnlockDepth = 0;
// How long a retriever keeps asking for a free write buffer while the
// reader side does not take any.
constexpr uint64_t kWriteBufferPatienceMs = 60000;

std::array<ScanState, api::kPipelineRecords> g_scan;
ScanModeSource g_source;

bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }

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

enum class Use { kRead, kRetriever };

std::array<int, api::kPipelineRecords>& CountOf(PipelineUsers& u, Use use) {
    return use == Use::kRead ? u.reads : u.retrievers;
}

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

// A client read's stay in its scanner's pipeline without the API lock:
// entered under the lock, left before the lock is taken again.
class CPipelineRead {
public:
    explicit CPipelineRead(int n) : m_n(n) {
        PipelineUsers& u = Users();
        std::lock_guard<std::mutex> guard(u.mutex);
        ++u.reads[static_cast<size_t>(n)];
        m_closes = u.closes[static_cast<size_t>(n)];
        m_scans = u.scans[static_cast<size_t>(n)];
    }
    ~CPipelineRead() { Leave(); }
    CPipelineRead(const CPipelineRead&) = delete;
    CPipelineRead& operator=(const CPipelineRead&) = delete;
    void Leave() {
        if (m_left)
            return;
        m_left = true;
        LeaveUse(m_n, Use::kRead);
    }
    // The scanner was closed or reset since the read began.
    bool ScannerClosed() const {
        PipelineUsers& u = Users();
        std::lock_guard<std::mutex> guard(u.mutex);
        return u.closes[static_cast<size_t>(m_n)] != m_closes;
    }
    // Another scan started since the read began.
    bool ScanChanged() const {
        PipelineUsers& u = Users();
        std::lock_guard<std::mutex> guard(u.mutex);
        return u.scans[static_cast<size_t>(m_n)] != m_scans;
    }

private:
    int m_n;
    uint64_t m_closes = 0;
    uint64_t m_scans = 0;
    bool m_left = false;
};

// The scanner side through the library's scanner object, each call under
// the API lock (taken per call, so client calls interleave); an image read
// holds it only for its checks, not while the bytes arrive.
bool RetrieverScannerCurrent(int n);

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

IScannerScanIo& IoOf(int n) {
    static LibraryScanIo library;
    return g_scan[n].io ? *g_scan[n].io : library;
}

// In a retriever thread: its scanner and the pipeline it feeds, fixed when
// it started, so that it never looks up a record a close may be changing.
thread_local int t_retrieverRecord = -1;
thread_local IScanPipeline* t_retrieverPipe = nullptr;
// The record's close count when the retriever started: a close (and a new
// open) of its scanner meanwhile moves it.
thread_local uint64_t t_retrieverCloses = 0;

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

// The scanner stopped and restarted the scan on its own (0x3A89): by the
// model's stop/start action the scan ends (end of data, or the bandwidth
// warning as the sense code) or the scanner is told to resume. True when the
// scan goes on and the buffer counts as ordinary data; otherwise the
// buffer's status value and asc are set for the end of the scan.
bool HandleStopStart(int n, IScanPipeline& pipe, IScannerScanIo& io, tBuffer& buffer, int& asc) {
    ScanState& s = g_scan[n];
    if (!s.bAllRealPixels)
        Log(n, false, "Scan Stop/Start occurred, sending resume to scanner");
    const int rewind = pipe.GetExposuresPerLine() * 30;
    buffer.NrLineDelayLinesRewind = rewind;
    Log(n, false, "pBuffer->NrLineDelayLinesRewind " + std::to_string(rewind));
    plat::SleepMs(100);
    // A scanner closed meanwhile is neither told to resume nor asked: the
    // scan ends as a closed scanner's.
    if (RetrieverScannerClosed(n)) {
        buffer.ReturnVal = kScanClosed;
        return false;
    }
    std::shared_ptr<CConfMgr> mgr;
    {
        api::CApiLockAccess lock(api::ApiLock());
        mgr = api::g_ScannerInfo[n].pConfMgr;
    }
    const int action = mgr ? static_cast<int>(mgr->GetStopStartAction()) : -1;
    int scanRc = kScanCheckCondition;
    if (action == 0) {
        Log(n, false, "early stop scan happened, stop, no warning");
        RetrieverStoreSense(n, io, kEndOfData);
    } else if (action == 1) {
        Log(n, false, "early stop scan happened, stop, with warning");
        RetrieverStoreSense(n, io, static_cast<int>(diag::MakeLibraryResult(diag::kErrorBandwidthStop)));
    } else {
        Log(n, false, "early stop scan happened, resume, no warning");
        const uint8_t resume[1] = {1};
        scanRc = io.Scan(n, resume, 1);
        if (scanRc == kScanOk) {
            if (RetrieverStoreSense(n, io, 0))
                return true;
            buffer.ReturnVal = kScanClosed;  // closed during the resume
            return false;
        }
        if (scanRc != kScanCheckCondition) {
            buffer.ReturnVal = scanRc;
            return false;
        }
    }
    // Nor is a scanner closed during the resume or the stop asked for its
    // sense code.
    if (RetrieverAskSense(n, io, asc) == kScanClosed) {
        buffer.ReturnVal = kScanClosed;
        return false;
    }
    if (s.bAllRealPixels && ((asc >> 8) & 0xFF) == 0x3A)
        return true;
    buffer.ReturnVal = kScanCheckCondition;
    return false;
}

// The combined retriever: raw lines from the scanner into the pipeline.
void GetDataFromScannerToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    s.bLastBufferRead = false;
    s.iNrReads = 0;
    int result = kScanOk;
    int asc = 0;
    bool lastSubmitted = false;
    s.bLastSubmitted = false;
    const uint64_t started = plat::TickCount64();
    // The diagnostic logs of the scan; the raw-data log closes itself on every way out.
    pipral::CImPar input;
    diag::RawDataLog rawLog;
    diag::CPerformanceLog performance;
    const bool logging = pipe.HasLogging();
    try {
        {
            api::CApiLockAccess lock(api::ApiLock());
            pipe.GetInputParameters(input);
        }
        diag::OpenRawDataLog(pipe.GetNextUniqueFileNumber(), rawLog, input);
        if (logging)
            performance.Begin("DataRetrieval");
        int emptyCount = 0;
        uint64_t emptySince = 0;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            int got = 0;
            const int capacity = buffer->lBufferSize;
            int rc = RetrieverReadImage(n, io, buffer->pData, capacity, &got);
            // A count outside the buffer is a fault of the transfer: it ends the scan.
            if (rc == kScanOk && (got < 0 || got > capacity)) {
                Log(n, true, "Error: the scanner reported " + std::to_string(got) + " bytes for a buffer of " +
                                 std::to_string(capacity));
                rc = kScanInternalError;
            }
            if (rc != kScanOk)
                got = 0;
            if (logging) {
                std::string text;
                if (performance.Update(static_cast<uint64_t>(got), text))
                    Log(n, false, text);
            }
            diag::WriteRawDataLog(rawLog, buffer->pData, static_cast<size_t>(got), input);
            buffer->lNrUsed = got;
            buffer->ReturnVal = rc;
            buffer->ErrVal = 0;
            if (got == 0 && rc == kScanOk) {
                const uint64_t now = plat::TickCount64();
                if (emptyCount++ == 0) {
                    emptySince = now;
                } else if (now - emptySince > kEmptyDataTimeoutMs) {
                    const std::string text =
                        "Error: We have received empty buffers during too long time and timeout; nr of "
                        "consecutive empty buffers " + std::to_string(emptyCount);
                    Log(n, true, text);
                    result = kEmptyDataTimeout;
                    buffer->ReturnVal = kEmptyDataTimeout;
                    buffer->bLastBuffer = true;
                    // The firmware's trace is read from the scanner: not
                    // from one closed since the READ.
                    if (RetrieverScannerClosed(n)) {
                        result = kScanClosed;
                        buffer->ReturnVal = kScanClosed;
                    } else {
                        io.ReadHyperTerminalAndLog(n, text.c_str(), kEmptyDataTimeout);
                    }
                }
            } else if (got > 0) {
                emptyCount = 0;
            }
            bool resumed = false;
            if (result == kScanOk && rc == kScanCheckCondition) {
                // A scanner closed since the READ is not asked: the buffer
                // ends the scan as a closed scanner's.
                rc = RetrieverAskSense(n, io, asc);
                buffer->ReturnVal = rc;
            }
            if (result == kScanOk && rc == kScanCheckCondition) {
                if (asc == 0) {
                    Log(n, false, "WARNING: LastAsc changed from 0 to ERROR_READ_PAST_END");
                    asc = kEndOfData;
                    if (!RetrieverStoreSense(n, io, kEndOfData)) {
                        rc = kScanClosed;  // closed while it was asked
                        buffer->ReturnVal = rc;
                    }
                }
                if (asc == kScanStopStart)
                    resumed = HandleStopStart(n, pipe, io, *buffer, asc);
            }
            if (resumed) {
                buffer->ReturnVal = kScanOk;
                buffer->ErrVal = 0;
                asc = 0;
            } else if (result == kScanOk && rc == kScanCheckCondition) {
                buffer->ErrVal = asc;
                switch (asc) {
                case 0x3B09: Log(n, false, "ERROR_READ_PAST_END"); break;
                case 0x2C00: Log(n, false, "ERROR_COMMAND_SEQ"); break;
                case 0x2C02: Log(n, false, "ERROR_COMMAND_SEQ_TABLE_SCANNER"); break;
                case 0x3B0A: Log(n, false, "ERROR_READ_PAST_BEGINNING"); break;
                default: Log(n, false, "Error: " + HexText(asc)); break;
                }
                buffer->bLastBuffer = true;
                result = buffer->ReturnVal;
                if (result == kScanOk)
                    result = rc;
            } else if (result == kScanOk && rc != kScanOk) {
                buffer->bLastBuffer = true;
                result = rc;
            }
            lastSubmitted = buffer->bLastBuffer;
            pipe.SubmitWriteBuffer();
            if (lastSubmitted)
                s.bLastSubmitted = true;
        }
        if (!lastSubmitted) {
            // Stopped (or no buffer to be had): one more buffer ends the
            // pipeline's scan, with the scanner's sense code or end of data.
            if (SubmitStopped(n, pipe, io, result, true))
                result = kScanClosed;
            Log(n, false, s.bRetrieverRunning.load()
                              ? "Stop GetDataFromScannerToSWScanner(), because the scan is simply ready"
                              : "Stop GetDataFromScannerToSWScanner(), because there was a stop requested");
        } else {
            Log(n, false, "Stop GetDataFromScannerToSWScanner(), because the scan is simply ready");
        }
        diag::CloseRawDataLog(rawLog);
        Log(n, false, "Time it took for retrieving all data : " +
                          std::to_string(static_cast<double>(plat::TickCount64() - started) / 1000.0));
    } catch (...) {
        result = RetrieverError(39);
        if (!lastSubmitted)
            SubmitLast(n, pipe, result, 0);
    }
    s.iRetrieverResult = result;
    Log(n, false, "GetDataFromScannerToSWScanner STOPPED ...");
    FinishRetriever(n);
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

// Raw scan: the scanner's data into the client's raw buffers.
void GetDataFromScannerToRaw(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    s.bLastBufferRead = true;
    s.iNrReads = 0;
    int result = kScanOk;
    int asc = 0;
    long lines = 0;
    long total = 0;
    const uint64_t t0 = plat::TickCount64();
    Log(n, false, "Start GetDataFromScannerToRaw(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int capacity = 0;
            uint8_t* raw = EmptyRawBuffer(n, size, capacity);
            if (!raw) {
                result = kScanInternalError;
                break;
            }
            int got = 0;
            result = RetrieverReadImage(n, io, raw, capacity, &got);
            if (result == kScanOk && (got < 0 || got > capacity)) {
                Log(n, true, "Error: the scanner reported " + std::to_string(got) + " bytes for a buffer of " +
                                 std::to_string(capacity));
                result = kScanInternalError;
            }
            if (result != kScanOk)
                got = 0;
            if (result == kScanCheckCondition)
                result = RetrieverAskSense(n, io, asc);
            if (s.raw.SubmitFilledRawBuffer)
                s.raw.SubmitFilledRawBuffer(raw, got);
            Log(n, false, "NrBytes: " + std::to_string(got));
            lines += LinesIn(s, got);
            total += got;
        }
        LogEnd(n, "GetDataFromScannerToRaw");
    } catch (...) {
        result = RetrieverError(40);
    }
    const long expected = EndRawScan(n, s, pipe, result, lines);
    Log(n, false, "  Nr lines in raw scan: " + std::to_string(lines));
    Log(n, false, "  Nr bytes in raw scan: " + std::to_string(total));
    const double seconds = static_cast<double>(plat::TickCount64() - t0) / 1000.0;
    if (seconds > 0)
        Log(n, false, "     raw scan performance in MB/s: " +
                          std::to_string(static_cast<double>(total) / 1024.0 / 1024.0 / seconds));
    else
        Log(n, false, "     raw scan performance could not be measured");
    Log(n, false, "    ->Expected nr lines in convert scan (we are in raw scan): " +
                      std::to_string(std::max(expected, 0L)));
    Log(n, false, "      ->return val: " + std::to_string(result));
    Log(n, false, "      ->error val: " + std::to_string(asc));
    Log(n, false, "GetDataFromScannerToRaw STOPPED ...");
    FinishRetriever(n);
}

// Replay into the pipeline: whole lines of the raw file into the write buffers.
void GetDataFromFileToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    std::unique_ptr<IRawScanData> file = std::move(s.iFromFile);
    TraceLine(2, " Start GetDataFromFileToSWScanner() ");
    s.bLastSubmitted = false;
    int result = kScanOk;
    int asc = 0;
    bool lastSubmitted = false;
    try {
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            int bytes = 0;
            int sense = 0;
            const int rc = file ? file->ReadLines(buffer->pData, buffer->lBufferSize, s.iExpectedBytesPerLine,
                                                  bytes, sense)
                                : kScanInternalError;
            buffer->lNrUsed = rc == kScanOk ? bytes : 0;
            buffer->ReturnVal = kScanOk;
            buffer->ErrVal = 0;
            Log(n, false, "NrRead: " + std::to_string(buffer->lNrUsed));
            if (rc == kScanCheckCondition) {
                // The end of the file ends the scan as end of data.
                result = kScanCheckCondition;
                asc = sense;
                buffer->ErrVal = sense;
                buffer->bLastBuffer = true;
            } else if (rc != kScanOk) {
                Log(n, true, "Error: the raw file cannot be read");
                result = rc;
                buffer->ReturnVal = rc;
                buffer->bLastBuffer = true;
            }
            lastSubmitted = buffer->bLastBuffer;
            pipe.SubmitWriteBuffer();
            if (lastSubmitted)
                s.bLastSubmitted = true;
        }
        if (!lastSubmitted && SubmitStopped(n, pipe, io, result, false))
            result = kScanClosed;
        LogEnd(n, "GetDataFromFileToSWScanner");
    } catch (...) {
        result = RetrieverError(43);
        if (!s.bLastSubmitted.load())
            SubmitLast(n, pipe, result, 0);
    }
    if (file)
        file->Close();
    s.iRetrieverResult = result;
    Log(n, false, "GetDataFromFileToSWScanner STOPPED ...");
    FinishRetriever(n);
}

// Recording: the scanner's raw data into the raw file.
void GetDataFromScannerToFile(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    std::unique_ptr<IRawScanData> file = std::move(s.iToFile);
    const std::function<void(int)> done = s.ScanToFileDone;
    s.bLastBufferRead = true;
    Log(n, false, "Start GetDataFromScannerToFile(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    int result = kScanOk;
    int asc = 0;
    long lines = 0;
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 1)));
        if (!file)
            result = kScanInternalError;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int got = 0;
            result = RetrieverReadImage(n, io, work.data(), size, &got);
            if (result == kScanOk && (got < 0 || got > size))
                result = kScanInternalError;
            if (result != kScanOk)
                got = 0;
            if (result == kScanCheckCondition)
                result = RetrieverAskSense(n, io, asc);
            const int written = got > 0 && file->Write(work.data(), got) == kScanOk ? got : 0;
            Log(n, false, "NrRead: " + std::to_string(got));
            Log(n, false, "NrWritten: " + std::to_string(written));
            if (written != got) {
                // Data that cannot be kept end the scan rather than vanish.
                Log(n, true, "Error: the raw file cannot be written");
                result = kScanInternalError;
                // A scanner closed since the read gets no stop: the number
                // may already belong to a scanner opened again.
                if (RetrieverScannerClosed(n))
                    result = kScanClosed;
                else if (io.SendStop(n) != kScanOk)
                    Log(n, true, "scanStop fail!!");
            }
            lines += LinesIn(s, written);
        }
        LogEnd(n, "GetDataFromScannerToFile");
    } catch (...) {
        result = RetrieverError(41);
    }
    // The recording becomes the named file only when it is complete.
    if (file && !file->Close() && EndedWell(result, asc)) {
        Log(n, true, "Error: the raw file cannot be completed");
        result = kScanInternalError;
    }
    s.iRetrieverResult = result;
    if (done)
        done(result);
    s.bLastBufferRead = true;
    Log(n, false, "  Nr lines in raw scan: " + std::to_string(lines));
    Log(n, false, "    ->Expected nr lines in convert scan: " +
                      std::to_string(std::max(lines - pipe.LinesLostInConversion(n), 0L)));
    Log(n, false, "      ->return val: " + std::to_string(result));
    Log(n, false, "      ->error val: " + std::to_string(asc));
    Log(n, false, "GetDataFromScannerToFile STOPPED ...");
    FinishRetriever(n);
}

// A raw file into the client's raw buffers, as a raw scan would give them.
void GetDataFromFileToRaw(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    std::unique_ptr<IRawScanData> file = std::move(s.iFromFile);
    Log(n, false, "Start GetDataFromFileToRaw(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    int result = kScanOk;
    int asc = 0;
    long lines = 0;
    long total = 0;
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        if (!file)
            result = kScanInternalError;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int capacity = 0;
            uint8_t* raw = EmptyRawBuffer(n, size, capacity);
            if (!raw) {
                result = kScanInternalError;
                break;
            }
            int bytes = 0;
            int sense = 0;
            result = file->ReadLines(raw, capacity, s.iExpectedBytesPerLine, bytes, sense);
            if (result != kScanOk)
                bytes = 0;
            if (result == kScanCheckCondition)
                asc = sense;
            Log(n, false, "NrRead: " + std::to_string(bytes));
            if (s.raw.SubmitFilledRawBuffer)
                s.raw.SubmitFilledRawBuffer(raw, bytes);
            lines += LinesIn(s, bytes);
            total += bytes;
        }
        LogEnd(n, "GetDataFromFileToRaw");
    } catch (...) {
        result = RetrieverError(44);
    }
    const long expected = EndRawScan(n, s, pipe, result, lines);
    Log(n, false, "  Nr lines in simulate raw scan: " + std::to_string(lines));
    Log(n, false, "  Nr bytes in simulate raw scan: " + std::to_string(total));
    Log(n, false, "    ->Expected nr lines in simulate convert scan: " + std::to_string(std::max(expected, 0L)));
    Log(n, false, "      ->return val: " + std::to_string(result));
    Log(n, false, "      ->error val: " + std::to_string(asc));
    if (file)
        file->Close();
    Log(n, false, "GetDataFromFileToRaw STOPPED ...");
    FinishRetriever(n);
}

// One raw file into another, whole lines at a time.
void GetDataFromFileToFile(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    std::unique_ptr<IRawScanData> from = std::move(s.iFromFile);
    std::unique_ptr<IRawScanData> to = std::move(s.iToFile);
    const std::function<void(int)> done = s.ScanToFileDone;
    s.bLastBufferRead = true;
    TraceLine(2, " Start GetDataFromFileToFile() ");
    int result = kScanOk;
    int asc = 0;
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 1)));
        if (!from || !to)
            result = kScanInternalError;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int bytes = 0;
            int sense = 0;
            result = from->ReadLines(work.data(), size, s.iExpectedBytesPerLine, bytes, sense);
            if (result != kScanOk)
                bytes = 0;
            if (result == kScanCheckCondition)
                asc = sense;
            Log(n, false, "NrRead: " + std::to_string(bytes));
            if (bytes > 0 && to->Write(work.data(), bytes) != kScanOk) {
                Log(n, true, "Error: the raw file cannot be written");
                result = kScanInternalError;
            }
        }
        LogEnd(n, "GetDataFromFileToFile");
    } catch (...) {
        result = RetrieverError(45);
    }
    if (from)
        from->Close();
    if (to && !to->Close() && EndedWell(result, asc)) {
        Log(n, true, "Error: the raw file cannot be completed");
        result = kScanInternalError;
    }
    s.iRetrieverResult = result;
    // The client who asked for the recording learns how it ended.
    if (done)
        done(result);
    Log(n, false, "GetDataFromFileToFile STOPPED ...");
    FinishRetriever(n);
}

// Conversion: raw buffers the client kept go through the pipeline.
void GetDataFromRawToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    Log(n, false, "Start GetDataFromRawToSWScanner(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    s.bLastSubmitted = false;
    int result = kScanOk;
    long lines = 0;
    try {
        while (result == kScanOk && s.bRetrieverRunning.load()) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            uint8_t* raw = nullptr;
            int bytes = 0;
            if (s.convert.GetFilledRawBuffer)
                s.convert.GetFilledRawBuffer(&raw, &bytes);
            const int capacity = buffer->lBufferSize;
            if (!raw || bytes < 0 || bytes > capacity) {
                // The buffer already taken ends the pipeline's scan, so that
                // the client's reads see the end.
                Log(n, false, raw ? "GetFilledRawBuffer gave more bytes than a buffer holds"
                                  : "GetFilledRawBuffer gave NULL buffer");
                if (raw && s.convert.ReleaseRawBuffer)
                    s.convert.ReleaseRawBuffer(raw);
                result = kScanInternalError;
                buffer->lNrUsed = 0;
                buffer->bLastBuffer = true;
                buffer->ReturnVal = kScanInternalError;
                buffer->ErrVal = 0;
                pipe.SubmitWriteBuffer();
                s.bLastSubmitted = true;
                break;
            }
            if (bytes > 0)
                std::memcpy(buffer->pData, raw, static_cast<size_t>(bytes));
            buffer->lNrUsed = bytes;
            if (s.convert.ReleaseRawBuffer)
                s.convert.ReleaseRawBuffer(raw);
            if (bytes == 0) {
                buffer->bLastBuffer = true;
                buffer->ReturnVal = kScanCheckCondition;
                buffer->ErrVal = kEndOfData;
                result = kScanCheckCondition;
                if (!RetrieverStoreSense(n, io, kEndOfData)) {
                    buffer->ReturnVal = result = kScanClosed;
                    buffer->ErrVal = 0;
                }
            }
            pipe.IsConverting(true);
            pipe.SubmitWriteBuffer();
            if (bytes == 0)
                s.bLastSubmitted = true;
            if (s.iExpectedBytesPerLine > 0)
                lines += bytes / s.iExpectedBytesPerLine;
        }
        if (!s.bLastSubmitted.load() && SubmitStopped(n, pipe, io, result, true))
            result = kScanClosed;
    } catch (...) {
        result = RetrieverError(42);
        if (!s.bLastSubmitted.load())
            SubmitLast(n, pipe, result, 0);
    }
    s.iRetrieverResult = result;
    if (s.convert.ConvertDone)
        s.convert.ConvertDone(result, static_cast<int>(lines - pipe.LinesLostInConversion(n)));
    Log(n, false, "GetDataFromRawToSWScanner STOPPED ...");
    FinishRetriever(n);
}

// The same-data test source: one block of raw lines (from the TIFF file in
// the pipeline folder, else zeros) fed to the pipeline 1000 times.
void SendSameDataManyTimesToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    Log(n, false, "Start of SendSameDataManyTimesToSWScanner");
    TraceLine(2, " Start SendSameDataManyTimesToSWScanner() ");
    s.bLastBufferRead = false;
    s.iNrReads = 0;
    s.bLastSubmitted = false;
    const uint64_t t0 = plat::TickCount64();
    int result = kScanOk;
    bool lastSubmitted = false;
    try {
        const int bytesPerLine = s.iExpectedBytesPerLine;
        std::vector<uint8_t> block;
        const std::filesystem::path folder = GetPipelineIniPath().parent_path();
        FillSameDataBlock(folder.empty() ? std::string() : SameDataFilePath(folder.string()), bytesPerLine, block);
        const int length = static_cast<int>(block.size());
        Log(n, false, "INFO: ImPars.bytesPerLine        : " + std::to_string(bytesPerLine));
        Log(n, false, "      NR_LINES                   : " + std::to_string(kSameDataLines));
        Log(n, false, "      ByteLen                    : " + std::to_string(length));
        for (int i = 0; i <= kSameDataRepeats && s.bRetrieverRunning.load(); ++i) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            buffer->Nr = i;
            if (i < kSameDataRepeats) {
                buffer->ReturnVal = kScanOk;
                buffer->ErrVal = 0;
                buffer->bLastBuffer = false;
                if (buffer->lBufferSize >= length) {
                    std::memcpy(buffer->pData, block.data(), block.size());
                    buffer->lNrUsed = length;
                } else {
                    // Nothing was copied, so nothing is handed on.
                    Log(n, false, "Too many bytes " + std::to_string(length));
                    buffer->lNrUsed = 0;
                }
            } else {
                buffer->ReturnVal = kScanCheckCondition;
                buffer->ErrVal = kEndOfData;
                buffer->lNrUsed = 0;
                buffer->bLastBuffer = true;
                lastSubmitted = true;
            }
            pipe.SubmitWriteBuffer();
            if (lastSubmitted)
                s.bLastSubmitted = true;
        }
        Log(n, false, "Time it took for retrieving all data : " +
                          std::to_string(static_cast<double>(plat::TickCount64() - t0) / 1000.0));
        if (!lastSubmitted && SubmitStopped(n, pipe, io, kScanOk, true))
            result = kScanClosed;
        LogEnd(n, "SendSameDataManyTimesToSWScanner");
    } catch (...) {
        result = RetrieverError(46);
        if (!s.bLastSubmitted.load())
            SubmitLast(n, pipe, result, 0);
    }
    s.iRetrieverResult = result;
    Log(n, false, "SendSameDataManyTimesToSWScanner STOPPED ...");
    FinishRetriever(n);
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

// The pipeline ini's [EXTRAS] SENDSAMEDATAMANYTIMES asks for the same-data source.
bool SendSameDataManyTimes() {
    IPipralLibrary* lib = PipralLibrary();
    return lib && lib->IniValue("EXTRAS", "SENDSAMEDATAMANYTIMES", 0) == 1;
}

void SetAll(eEnableCalc list[kNrCalcs], eEnableCalc value) { std::fill(list, list + kNrCalcs, value); }

}  // namespace

ScanState& ScanStateOf(int n) { return g_scan[Valid(n) ? n : 0]; }

void JoinRetriever(int n) {
    if (!Valid(n))
        return;
    std::lock_guard<std::mutex> guard(g_scan[n].threadMutex);
    if (g_scan[n].thread.joinable())
        g_scan[n].thread.join();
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

void BuildScanModeCalcList(int code, const ScanModeFacts& f, eEnableCalc list[kNrCalcs]) {
    switch (code) {
    case 0x00:
    case 0xF8:
        SetAll(list, eKS);
        for (eCalc c : {eSSTC, eLGO, eLGO2, ePGO, eST, eLA_v1, eLA_v2, eGM1, eGM2, eCM})
            list[c] = eCP;
        if (code == 0x00 && !f.lightCycleScan)
            list[eLS] = eFD;
        break;
    case 0xE0:
        SetAll(list, eFD);
        list[eC2G] = eKS;
        list[eLGO] = list[eLGO2] = list[ePGO] = eCP;
        list[eCD] = list[eCD2] = f.measuringBlack ? eFD : eFE;
        if (f.always16Bits1200 || f.basicPatchesWithLineGain)
            list[eGAM] = eFE;
        list[eSSTC] = f.areaToFix ? eFE : eCP;
        break;
    case 0xFC:
    case 0xFD:
        SetAll(list, eFD);
        list[eLGO] = list[eLGO2] = list[ePGO] = eCP;
        list[eC2G] = eKS;
        list[eSSTC] = f.areaToFix ? eFE : eCP;
        list[eGAM] = eFE;
        break;
    default:
        // 0xFE, and a code with a second byte: everything left out.
        SetAll(list, eFD);
        break;
    }
    if (f.simType18)
        list[eLGO] = list[eLGO2] = eKS;
}

namespace {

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

}  // namespace

ScanModeFacts ScanModeFactsOf(int n) {
    ScanModeFacts f;
    CPipral* pipral = RecordPipeline(n);
    if (!pipral)
        return f;
    pipral::CImPar par;
    if (pipral->GetCurrentScanParameters(par) == kScanOk)
        f.lightCycleScan = par.lightCycleMode != 0;
    pipral::IScannerData* set = RecordDataSet(n);
    const int resolution = set ? set->GetAppliedMode() : par.dpi_x;
    f.measuringBlack = AnalogOffsetAdjustRunning(n);
    if (CConfMgr* mgr = api::g_ScannerInfo[n].pConfMgr.get()) {
        std::vector<pipral::tPixelRange> ranges;
        f.areaToFix = mgr->GetAreaToFix(resolution, &ranges);
        f.always16Bits1200 = mgr->Get1200dpiIsAlways16bits();
        f.simType18 = mgr->SIM_GetSimType() == 18;
    }
    if (set && set->BasicPatchesCalibrated()) {
        IPipralLibrary* lib = PipralLibrary();
        f.basicPatchesWithLineGain = (lib ? lib->IniValue("PROCESSOR", "LINEGAINOFFSET", 1) : 1) != 0;
    }
    return f;
}

int SetSettingsForScanMode(int n, int code) {
    return SetSettingsForScanMode(n, code, Valid(n) ? ScanModeFactsOf(n) : ScanModeFacts{});
}

int SetSettingsForScanMode(int n, int code, const ScanModeFacts& facts) {
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    if (code != 0x00 && code != 0xF8 && code != 0xE0 && code != 0xFC && code != 0xFD && code != 0xFE)
        TraceLine(1, "Unhandled scanScan scanMode value: 0x", HexText(code));
    eEnableCalc list[kNrCalcs];
    BuildScanModeCalcList(code, facts, list);
    const int rc = pipe->SetVolatile(list);
    if (rc != kScanOk)
        pipe->Log(true, " Error SetSettingsForScanMode in Pipral");
    return rc;
}

int IScanPipeline::GetScanPrepFacts(int n, ScanPrepFacts& f) {
    f = {};
    CPipral* pipral = RecordPipeline(n);
    pipral::IScannerData* set = RecordDataSet(n);
    if (!pipral || !set)
        return kScanOk;
    pipral::CImPar par;
    if (pipral->GetCurrentScanParameters(par) != kScanOk) {
        // A pipeline without scan parameters takes no part in the preparation.
        Log(false, "PrepareForScan: no current scan parameters, only the pipeline's set-up");
        return kScanOk;
    }
    const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    f.known = true;
    f.modeSupport = static_cast<int>(set->GetModeSupport());
    f.colourMode = par.colorsPerPixel == 3 ? 3 : 1;
    f.resolution = set->GetAppliedMode();
    if (f.resolution <= 0)
        f.resolution = par.dpi_x;
    f.nrModes = set->GetNrModes();
    f.nrCameras = set->GetNrCam();
    f.totalPixels = set->GetSumOfTotalPixels();
    const pipral::eScanMode scanMode = f.colourMode == 3 ? pipral::eColor : pipral::eGray;
    if (rec.pLineMask)
        f.pipelineOffsets = static_cast<pipral::CLineMask*>(rec.pLineMask)->GetSumOfPipeLineOffsets(scanMode);
    const int samples = par.width * std::max(par.colorsPerPixel, 1);
    f.bytesPerSample = (samples > 0 && par.bytesPerLine >= 2 * samples) ? 2 : 1;
    if (CConfMgr* mgr = rec.pConfMgr.get()) {
        f.pixelMgtInFW = mgr->PixelMgtIsDoneInFW();
        f.camerasPerBoard = mgr->GetNrCameraPerBoard();
        f.upsampledControlRam = mgr->HasUpsampledControlRAM();
        f.fixedControlRam = dynamic_cast<pipral::CConfMgr_Vorbel*>(mgr) != nullptr;
        int extra = 0;
        f.oddEvenType = static_cast<int>(mgr->OddEvenPixelRearrangeNeeded(f.resolution, scanMode, &extra));
        f.oddEvenExtra = extra;
    }
    return kScanOk;
}

int IScanPipeline::SetupForScanWithOddEven(int n, int setupValue, int oddEvenType) {
    if (oddEvenType == 0)
        return SetupForScan(setupValue);
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->SetupForScan(setupValue, oddEvenType) : kScanInternalError;
}

int IScanPipeline::QuickSetupForScan(int n) {
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->QuickSetupForScan() : kScanInternalError;
}

int IScanPipeline::LinesLostInConversion(int n) {
    CPipral* pipral = RecordPipeline(n);
    int lines = 0;
    return pipral && pipral->GetNrLinesLostInConversion(lines) == kScanOk ? lines : 0;
}

int IScanPipeline::CheckGrayColorMatch(int n, int code) {
    if (!RecordPipeline(n))
        return kScanOk;
    return pipedriver::CheckGrayColorMatch(n, static_cast<uint8_t>(code));
}

int IScanPipeline::CalcControlRAMBuffer(int n, int count, int* offsets, int* lengths, uint8_t* buffer,
                                        int bufferLength, bool upsampled, bool normalScan, bool cameraPairs,
                                        int oddEvenType, int oddEvenExtra, int bytesPerSample, uint8_t* oddEvenBits) {
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->CalcControlRAMBuffer(count, offsets, lengths, buffer, bufferLength, upsampled, normalScan,
                                                 cameraPairs, oddEvenType, oddEvenExtra, bytesPerSample, oddEvenBits)
                  : kScanInternalError;
}

int IScanPipeline::SetOddEvenPixels(int n, int type, uint8_t* list, int length) {
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->SetOddEvenPixels(type, list, length) : kScanInternalError;
}

int ControlRamLength(const ScanPrepFacts& f) {
    const int cameras = std::max(f.nrCameras, 0);
    if (f.fixedControlRam)
        return 1537 * cameras;
    int length = (std::max(f.totalPixels, 0) + std::max(f.pipelineOffsets, 0) + 7) / 8;
    if (f.upsampledControlRam)
        length *= 2;
    length += 2 * cameras;
    if (f.oddEvenType == 1 || f.oddEvenType == 2)
        length += 3 * cameras * std::max(f.oddEvenExtra, 0);
    return length;
}

namespace {

// The control memory work buffers, shared by all scanners (under the API
// lock); they only grow.
struct ControlRamBuffers {
    std::vector<uint8_t> all;    // what the pipeline computes for all cameras
    std::vector<uint8_t> board;  // the block of one camera board
    std::vector<uint8_t> oddEven;
    void Grow(size_t length) {
        if (all.size() >= length)
            return;
        all.assign(length, 0);
        board.assign(length + 1, 0);
        oddEven.assign(length, 0);
    }
};
ControlRamBuffers g_controlRam;

constexpr int kMaxCameras = 8;
constexpr int kCameraModeTries = 100;
constexpr uint32_t kCameraModeRetryMs = 200;

}  // namespace

int SetCameraModeInFW(int n, int resolution) {
    if (!Valid(n))
        return kScanInternalError;
    IScannerScanIo& io = IoOf(n);
    if (io.WaitReady(n, "SetCameraModeInFW") != kScanOk) {
        TraceLine(1, " Scanner status not ready when trying to set binding mode");
        Log(n, true, "Scanner status not ready when trying to set binding mode");
        return kScanInternalError;
    }
    const uint8_t mode[2] = {static_cast<uint8_t>((resolution >> 8) & 0xFF), static_cast<uint8_t>(resolution & 0xFF)};
    int rc = kScanInternalError;
    for (int attempt = 0; attempt < kCameraModeTries; ++attempt) {
        if (attempt > 0)
            plat::SleepMs(kCameraModeRetryMs);
        rc = io.WriteBuffer(n, mode, 2, 0xA2);
        if (rc == kScanOk) {
            Log(n, false, (attempt == 0 ? "FW set to camera mode: " : "We finally succeeded: FW set to camera mode: ") +
                              std::to_string(resolution));
            return rc;
        }
        TraceLine(1, " Error setting camera mode");
        Log(n, true, "Error setting camera mode:" + std::to_string((mode[0] << 8) | mode[1]));
        if (rc == kScanCheckCondition)
            Log(n, true, "  Last Asc" + std::to_string(io.GetLastAsc(n)));
    }
    return rc;
}

int SetControlRAMInFW(int n, const uint8_t* block, int length) {
    if (!Valid(n) || !block || length <= 0)
        return kScanInternalError;
    IScannerScanIo& io = IoOf(n);
    int rc = io.WaitReady(n, "SetControlRAMInFW");
    if (rc != kScanOk)
        return rc;
    rc = io.WriteBuffer(n, block, length, 0x95);
    if (rc != kScanOk) {
        TraceLine(1, " Error setting Control RAM buffer");
        Log(n, true, " setting control ram");
    }
    return rc;
}

namespace {

// Computes the control memory through the pipeline and writes it board by
// board; the odd/even table of a per-camera type goes to the pipeline.
int SendControlRam(int n, IScanPipeline& pipe, const ScanPrepFacts& f, bool normalScan) {
    const int cameras = f.nrCameras;
    if (cameras <= 0)
        return kScanOk;
    if (cameras > kMaxCameras) {
        Log(n, true, "Error: more cameras than the control memory handles");
        return kScanInternalError;
    }
    const int length = ControlRamLength(f);
    if (length <= 0)
        return kScanInternalError;
    g_controlRam.Grow(static_cast<size_t>(length));
    const int bufferLength = static_cast<int>(g_controlRam.all.size());
    const int perBoard = f.camerasPerBoard;
    Log(n, false, "NrCameraPerBoard: " + std::to_string(perBoard));
    std::fill(g_controlRam.oddEven.begin(), g_controlRam.oddEven.end(), 0);
    int offsets[kMaxCameras] = {};
    int lengths[kMaxCameras] = {};
    int rc = pipe.CalcControlRAMBuffer(n, kMaxCameras, offsets, lengths, g_controlRam.all.data(), bufferLength,
                                       f.upsampledControlRam, normalScan, perBoard == 2, f.oddEvenType,
                                       f.oddEvenExtra, f.bytesPerSample, g_controlRam.oddEven.data());
    if (rc != kScanOk) {
        TraceLine(1, " Error in CalcControlRAMBuffer in Pipral");
        return rc;
    }
    int sent = 1;
    for (int i = 0; i < cameras && rc == kScanOk; ++i) {
        int entry = i;
        int board = i;
        if (perBoard == 2) {
            if (i % 2 != 0)
                continue;
            // A board's combined block sits under its second camera.
            entry = i + 1;
            board = i / 2;
        } else if (perBoard != 1) {
            Log(n, true, "Unhandled number of cameras per camera board");
            return kScanInternalError;
        }
        if (entry >= kMaxCameras)
            return kScanInternalError;
        const int offset = offsets[entry];
        const int blockLength = lengths[entry];
        // Counts from the pipeline must lie inside buffer A.
        if (offset < 0 || blockLength < 0 || offset > bufferLength || blockLength > bufferLength - offset) {
            Log(n, true, "Error: control memory block outside its buffer");
            return kScanInternalError;
        }
        std::fill(g_controlRam.board.begin(), g_controlRam.board.end(), 0);
        g_controlRam.board[0] = static_cast<uint8_t>(board);
        std::copy_n(g_controlRam.all.begin() + offset, blockLength, g_controlRam.board.begin() + 1);
        rc = SetControlRAMInFW(n, g_controlRam.board.data(), blockLength + 1);
        if (rc != kScanOk)
            TraceLine(1, " Error in SetControlRAMInFW");
        sent += blockLength + 1;
    }
    Log(n, false, "Length allocated in SetControlRAMInFW: " + std::to_string(bufferLength));
    Log(n, false, "Length sent in SetControlRAMInFW: " + std::to_string(sent));
    if (rc == kScanOk && f.oddEvenType == 1)
        rc = pipe.SetOddEvenPixels(n, 1, g_controlRam.oddEven.data(), bufferLength);
    return rc;
}

}  // namespace

int PrepareForScan(int n, int& code, bool normalScan, bool allCycles) {
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    ScanPrepFacts f;
    int rc = pipe->GetScanPrepFacts(n, f);
    IScannerScanIo& io = IoOf(n);
    if (rc == kScanOk && f.known && f.pixelMgtInFW) {
        pipe->Log(false, "PrepareForScan: g_ScannerInfo[hScanner].pConfMgr->PixelMgtIsDoneInFW()");
        // The area layout is only logged when it cannot be read.
        if (io.ReadAreaLayout(n) != kScanOk)
            TraceLine(1, " Error in GetAreaLayout");
    }
    const bool specialCode = code == 0xF8 || code == 0xFC || code == 0xFD;
    const int setup = specialCode ? 1 : 2 * (allCycles ? 1 : 0) - 1;
    if (rc == kScanOk && f.known) {
        if (!specialCode && f.modeSupport == 0 && f.colourMode == 3) {
            pipe->Log(true, "Error: Color scan requested, but scanner is a gray tone only scanner.");
            return kGrayOnlyColourRequested;
        }
        if (f.modeSupport == 3 && code == 0xFC) {
            code = 0xFD;
            pipe->Log(false, "Changing oscilloscope mode request from gray to RGB (0xFD)");
        }
        const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
        if (rec.bLightCycleSupport) {
            int laserCycle = 0;
            if (code != 0xF8) {
                const auto entry =
                    std::find_if(rec.lightCycleModes.begin(), rec.lightCycleModes.end(),
                                 [&](const api::LightCycleMode& m) { return m.mode == rec.iLightCycleMode; });
                if (entry == rec.lightCycleModes.end()) {
                    TraceLine(1, " Unsupported cyclemode!!");
                    return static_cast<int>(diag::MakeLibraryResult(38));
                }
                // The entry's second byte is not the laser cycle; the data sets
                // need the cycle kind (1, 3 or -1) that the list gives the mode.
                laserCycle = entry->type;
            }
            if (pipral::IScannerDataCol* col = RecordDataCol(n)) {
                for (int i = 0; i < col->GetNrScannerData(); ++i) {
                    if (pipral::IScannerData* set = col->GetScannerData(i)) {
                        set->SetLaserCycle(laserCycle, static_cast<uint8_t>(rec.iLightCycleMode),
                                           static_cast<uint8_t>(rec.iLampPosition));
                        set->SetAllCycles(code == 0xF8);
                    }
                }
            }
        }
    }
    if (rc == kScanOk) {
        rc = pipe->SetupForScanWithOddEven(n, setup, f.known ? f.oddEvenType : 0);
        if (rc != kScanOk)
            TraceLine(1, " Error in SetupForScan in Pipral");
    }
    if (rc == kScanOk && f.known)
        rc = pipe->CheckGrayColorMatch(n, code);
    if (rc == kScanOk && f.known && f.nrModes > 1)
        rc = SetCameraModeInFW(n, f.resolution);
    if (rc == kScanOk && f.known)
        rc = SendControlRam(n, *pipe, f, normalScan);
    int bytes = 0;
    const int bytesRc = pipe->GetExpectedBytesPerLine(bytes);
    if (rc == kScanOk)
        rc = bytesRc;
    if (rc == kScanOk) {
        g_scan[n].iExpectedBytesPerLine = bytes;
        rc = io.SetExpectedBytesPerLine(n, bytes);
        if (rc == kScanOk)
            return kScanOk;
    }
    TraceLine(1, " Error in PrepareForScan");
    pipe->Log(true, ("Error: PrepareForScan failed, error " + std::to_string(rc)).c_str());
    return rc;
}

namespace {

// Models whose first exposure after a calibration scan is not usable ask the
// firmware for one more dummy exposure before the SCAN.
void RequestDummyExposureBeforeScan(int n, int code) {
    CConfMgr* mgr = api::g_ScannerInfo[n].pConfMgr.get();
    if (!mgr)
        return;
    if (code == 0xE0 && dynamic_cast<pipral::CConfMgr_Nusset42*>(mgr)) {
        RequestExtraDummyExposure(n);
        return;
    }
    if (code != 0xE0 && code != 0xFC && code != 0xFD)
        return;
    if (!dynamic_cast<pipral::CConfMgr_Cavrel_SUL3*>(mgr))  // the Wemble is one too
        return;
    pipral::IScannerData* set = RecordDataSet(n);
    if (!set || set->GetAppliedMode() != 1200)
        return;
    const uint8_t one = 1;
    const int rc = IoOf(n).DirectSend(n, &one, 1, 0xFD, 0x33);
    Log(n, false, "Just before scanScan (Cvr3): request for an extra dummy exposure, return value " +
                      std::to_string(rc));
    }

// SCAN to the scanner with the code the firmware knows, the data retriever
// of the scan mode and the pipeline's start.
int StartScanAndRetriever(int n, const uint8_t* list, int length, int code, bool allCycles) {
    IScanPipeline* pipe = PipeOf(n);
    ScanState& s = g_scan[n];
    IScannerScanIo& io = IoOf(n);
    int rc = kScanOk;
    // SCAN, with the code the firmware knows.
    std::vector<uint8_t> sent(list, list + length);
    if (code == 0xE0) {
        if (length < 6)
            sent.assign(1, 0x00);
        else
            sent[0] = sent[1] = 0;
        Log(n, false, "scanScan : 0xE0 -> 0x00");
    } else if (code == 0xFC || code == 0xFD) {
        if (length < 6)
            sent.assign(1, static_cast<uint8_t>(code));
        else
            sent[0] = static_cast<uint8_t>(code);
    }
    // A replay of a raw file (combined or raw mode) reads the file only: the
    // scanner must not start moving paper for it.
    const bool fromFile = g_source.take ? g_source.readsFile && g_source.readsFile(n)
                                        : s.iFromFile != nullptr && (s.iScanMode == 0 || s.iScanMode == 1);
    s.bReplayFromFile = fromFile;
    bool mediaIgnored = false;
    if (fromFile) {
        Log(n, false, "scanScan : data from a raw file, no SCAN sent to the scanner");
        rc = kScanOk;
    } else {
        RequestDummyExposureBeforeScan(n, code);
        rc = io.Scan(n, sent.data(), static_cast<int>(sent.size()));
    }
    if (rc == kScanCheckCondition && ((io.GetLastAsc(n) >> 8) & 0xFF) == 0x3A &&
        (list[0] == 0xFC || list[0] == 0xFD || list[0] == 0xFE)) {
        Log(n, false, "Ignoring all 0x3A return values (media related)");
        mediaIgnored = true;
        rc = kScanOk;
    } else if (rc != kScanOk) {
        Log(n, true, rc == kScanCheckCondition ? "Error: scanScan failed, asc " + HexText(io.GetLastAsc(n))
                                               : "Error: scanScan failed, ret " + std::to_string(rc));
        return rc;
    }

    bool failed = false;
    if (IsRetrieverRunning(n)) {
        TraceLine(1, "Data retriever thread still running !!!");
        failed = true;
    } else {
        NoteScanStart(n);
        s.bLastBufferRead = false;
        s.iNrReads = 0;
        s.iReadLineBytes = 0;
        bool started = false;
        if (g_source.take)
            g_source.take(n, s);
        const bool sim = s.iSimulated != 0 || api::g_ScannerInfo[n].iSimulated != 0;
        const bool from = s.iFromFile != nullptr;
        const bool to = s.iToFile != nullptr;
        // A raw file the chosen retriever does not use is let go now (a
        // recording that never started leaves no file behind).
        if (!(from && (s.iScanMode == 0 || s.iScanMode == 1)))
            s.iFromFile.reset();
        if (!(to && s.iScanMode == 1 && (from || !sim)))
            s.iToFile.reset();
        if (s.iScanMode == 0 && from) {
            Log(n, false, "Starting GetDataFromFileToSWScanner");
            started = StartRetriever(n, GetDataFromFileToSWScanner, "2K.CombFile");
        } else if (s.iScanMode == 0 && !sim && SendSameDataManyTimes()) {
            Log(n, false, "Starting SendSameDataManyTimesToSWScanner");
            started = StartRetriever(n, SendSameDataManyTimesToSWScanner, "2K.CombSame");
        } else if (s.iScanMode == 0) {
            Log(n, false, sim ? "Starting GetDataFromScannerToSWScanner (simulation mode)"
                              : "Starting GetDataFromScannerToSWScanner");
            started = StartRetriever(n, GetDataFromScannerToSWScanner, sim ? "2K.CombSim" : "2K.CombScan");
        } else if (s.iScanMode == 1 && !from && !to && !sim) {
            Log(n, false, "Starting GetDataFromScannerToRaw");
            started = StartRetriever(n, GetDataFromScannerToRaw, "2K.Scan2Raw");
        } else if (s.iScanMode == 1 && to && !from && !sim) {
            Log(n, false, "Starting GetDataFromScannerToFile");
            started = StartRetriever(n, GetDataFromScannerToFile, "2K.Scan2File");
        } else if (s.iScanMode == 1 && from && !to) {
            Log(n, false, "Starting GetDataFromFileToRaw");
            started = StartRetriever(n, GetDataFromFileToRaw, "2K.File2Raw");
        } else if (s.iScanMode == 1 && from && to) {
            Log(n, false, "Starting GetDataFromFileToFile");
            started = StartRetriever(n, GetDataFromFileToFile, "2K.File2File");
        } else if (s.iScanMode == 2) {
            Log(n, false, "Starting GetDataFromRawToSWScanner");
            started = StartRetriever(n, GetDataFromRawToSWScanner, "2K.Convert");
        } else {
            Log(n, false, s.iScanMode == 1 ? "No scanner available" : "Undefined requested scan mode");
        }
        if (started) {
            Log(n, false, "Data retriever thread start succeeded");
        } else {
            Log(n, true, "Error: Data retriever thread start failed");
            // Without a retriever nobody would feed the pipeline: the
            // reader would wait for ever.
            failed = true;
            s.bLastBufferRead = true;
        }
    }
    if (failed) {
        TraceLine(1, " Error starting data retriever thread");
        Log(n, true, " starting data retriever thread or thread was still running");
        return kScanInternalError;
    }
    rc = s.iScanMode == 0 || s.iScanMode == 2 ? pipe->Start(list[0], allCycles) : kScanOk;
    return mediaIgnored ? kScanCheckCondition : rc;
}

}  // namespace

int Pipral_scanScan(int n, const uint8_t* list, int length) {
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    ScanState& s = g_scan[n];
    IScannerScanIo& io = IoOf(n);
    try {
        uint8_t maxLength = 0;
        int rc = pipe->GetMaxScanBufferLength(maxLength);
        if (rc != kScanOk)
            return rc;
        if (s.bBatchMode.load()) {
            // The next scan of a batch: the previous scan's set-up, the
            // client's list as it is (scan code 0).
            static const uint8_t kPlainScan[1] = {0x00};
            rc = pipe->QuickSetupForScan(n);
            if (rc == kScanOk)
                rc = pipe->ResetBufferSystem();
            if (rc != kScanOk)
                return rc;
            if (!list || length <= 0) {
                list = kPlainScan;
                length = 1;
            }
            return StartScanAndRetriever(n, list, length, 0x00, false);
        }
        pipe->Bypass(false);
        if (!list || (length != 1 && length != 2 && length != 6 && length != 7) || length > maxLength) {
            TraceLine(1, "Unexpected buffer length in scanScan");
            io.SetLastAsc(n, kBadScanList);
            return kScanCheckCondition;
        }
        int code = length == 1 ? list[0] : (list[0] | (list[1] << 8));
        Log(n, false, "scanScan : 0x" + HexText(code));
        const bool allCycles = code == 0xF8;
        switch (list[0]) {
        case 0x00:
        case 0xF8:
            s.bAllRealPixels = false;
            rc = pipe->AllRealPixelsRequested(false);
            if (rc != kScanOk) {
                Log(n, true, " Error disabling AllRealPixelsRequested in Pipral");
                return rc;
            }
            rc = SetSettingsForScanMode(n, code);
            if (rc == kScanOk)
                rc = PrepareForScan(n, code, true, allCycles);
            break;
        case 0xFC:
        case 0xFD:
        case 0xE0:
            s.bAllRealPixels = list[0] != 0xE0;
            rc = pipe->AllRealPixelsRequested(true);
            if (rc != kScanOk) {
                Log(n, true, " Error enabling AllRealPixelsRequested in Pipral");
                return rc;
            }
            rc = SetSettingsForScanMode(n, code);
            if (rc == kScanOk)
                rc = PrepareForScan(n, code, false, false);
            break;
        case 0xFE:
            s.bAllRealPixels = false;
            rc = pipe->Bypass(true);
            break;
        default:
            Log(n, false, "Unhandled scanScan buffer value: 0x" + HexText(list[0]));
            rc = kScanInternalError;
            break;
        }
        if (rc == kScanOk)
            rc = pipe->ResetBufferSystem();
        if (rc != kScanOk)
            return rc;

        return StartScanAndRetriever(n, list, length, code, allCycles);
    } catch (...) {
        Log(n, true, "Error in Pipral_scanScan");
        TraceLine(1, " Caught ERROR in Pipral_scanScan");
        return kScanInternalError;
    }
}

namespace {
// The block the client gets, to the image-buffer log (called under the API lock).
void LogImageBlock(int n, IScanPipeline& pipe, int cycle, const uint8_t* data, int count) {
    ::CPipral* log = RecordPipeline(n);
    if (!log)
        return;
    pipral::CImPar output;
    if (pipe.GetOutputParameters(output) != kScanOk)
        return;
    diag::ImageBlockInfo info;
    info.scanNumber = pipe.GetNrScans();
    info.nrCycleInstances = g_scan[n].iNrCycleInstances;
    info.cycle = cycle;
    diag::LogImageBuffer(*log, info, output, data, static_cast<size_t>(count));
}
}  // namespace

int Pipral_scanReadImageAndMetaData(int n, int cycleNr, uint8_t* data, int requested, int* returned,
                                    uint8_t* metadata, int metadataLength, int* metadataReturned,
                                    api::CApiLockAccess* lock) {
    if (returned)
        *returned = 0;
    if (metadataReturned)
        *metadataReturned = 0;
    // A caller without the API lock: the checks and the hand-over to the
    // client take it all the same, or a close could free the pipeline under
    // them.
    std::optional<api::CApiLockAccess> own;
    if (!lock)
        lock = &own.emplace(api::ApiLock());
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    ScanState& s = g_scan[n];
    if (cycleNr < 0 || cycleNr >= s.iNrCycleInstances) {
        TraceLine(1, "Unhandled item In Pipral_scanReadImageAndMetaData: ");
        return kScanOk;
    }
    if (s.bLastBufferRead.load()) {
        IoOf(n).SetLastAsc(n, kEndOfData);
        if (s.iNrReads % 1000 == 0)
            Log(n, false, "Data are already read. NrReads " + std::to_string(s.iNrReads.load()));
        ++s.iNrReads;
        return kScanCheckCondition;
    }
    bool expected = false;
    if (!s.bReading.compare_exchange_strong(expected, true)) {
        Log(n, false, "Try later, another is reading");
        return kScanOk;
    }
    struct ReadingMark {
        ScanState& s;
        ~ReadingMark() { s.bReading = false; }
    } mark{s};
    try {
        const bool endedWithoutLast = !s.threadRunning.load() && !s.bLastSubmitted.load();
        if (s.iReadLineBytes <= 0)
            pipe->GetOutputBytesPerLine(s.iReadLineBytes);
        // The wait, the copy into the client's memory and the hand-back run
        // without the API lock; a close meanwhile waits for them and frees
        // the pipeline, so it is not touched again once the scanner is gone.
        CPipelineRead inside(n);
        if (lock)
            lock->Unlock();
        tReadLines read;
        pipe->ReadLines(static_cast<uint16_t>(cycleNr), kBufferWaitMs, data, requested, s.iReadLineBytes, read);
        inside.Leave();
        if (lock)
            lock->Lock();
        if (inside.ScannerClosed()) {
            TraceLine(1, " Scanner ", n, " was closed while its image data were read");
            return kScanClosed;
        }
        if (inside.ScanChanged()) {
            // The lines belonged to the scan before; the client asks again.
            return kScanOk;
        }
        if (!read.got) {
            // Nothing yet: the client asks again, unless the retriever had
            // already ended without a last buffer before this wait, when
            // nothing will ever come.
            if (endedWithoutLast) {
                Log(n, true, "Error: the data retriever ended without a last buffer");
                s.bLastBufferRead = true;
                return kScanInternalError;
            }
            return kScanOk;
        }
        const bool last = read.last;
        if (last)
            Log(n, false, "Last buffer is read by client application - start");
        const int count = read.bytes;
        if (data && count > 0)
            LogImageBlock(n, *pipe, cycleNr, data, count);
        if (returned)
            *returned = count;
        if (metadata && metadataLength > 0) {
            const int m = std::min<int>(metadataLength, sizeof(read.lineInfo));
            std::memcpy(metadata, read.lineInfo, static_cast<size_t>(m));
            if (metadataReturned)
                *metadataReturned = m;
        }
        ++s.iNrReads;
        int result = kScanOk;
        if (read.whole) {
            result = read.returnVal;
            if (result != kScanOk)
                IoOf(n).SetLastAsc(n, read.errVal);
            if (last) {
                s.bLastBufferRead = true;
                Log(n, false, "Last buffer is read by client application - finished. NrReads: " +
                                  std::to_string(s.iNrReads.load()));
                s.iNrReads = 0;
                pipe->IsConverting(false);
            }
        }
        return result;
    } catch (...) {
        if (lock)
            lock->Lock();
        Log(n, true, "Error in Pipral_scanReadImageAndMetaData");
        TraceLine(1, " Caught ERROR in Pipral_scanReadImageAndMetaData");
        return kScanInternalError;
    }
}

int TryUnlock(int n, api::CApiLockAccess* lock) {
    std::optional<api::CApiLockAccess> own;
    if (!lock)
        lock = &own.emplace(api::ApiLock());
    if (!Valid(n) || !PipeOf(n))
        return kScanOk;
    ScanState& s = g_scan[n];
    if (s.bLastBufferRead.load()) {
        Log(n, false, "Not trying to unlock, because last buffer is already read");
        return kScanOk;
    }
    if (s.unlockDepth.load() > kMaxUnlockDepth) {
        Log(n, false, "Not trying to unlock, already unlocking");
        return kScanOk;
    }
    ++s.unlockDepth;
    struct Depth {
        ScanState& s;
        ~Depth() { --s.unlockDepth; }
    } depth{s};
    Log(n, false, "Start TryUnlock");
    IScanPipeline& pipe = *PipeOf(n);
    int size = 0;
    pipe.GetBufferSize(size);
    std::vector<uint8_t> sink(static_cast<size_t>(std::max(size, 1)));
    uint32_t expectedSet = 0;
    for (int i = 0; i < s.iNrCycles && i < 32; ++i)
        if (!(s.iCycleSkipMask & (1u << i)))
            expectedSet |= 1u << i;
    int result = kScanOk;
    int passes = 0;
    int noData = 0;
    while (passes < kMaxUnlockPasses && !s.bLastBufferRead.load() && result == kScanOk) {
        ++passes;
        for (int i = 0; i < s.iNrCycles && i < 32; ++i) {
            if (!(expectedSet & (1u << i)))
                continue;
            int got = 0;
            result = Pipral_scanReadImageAndMetaData(n, i, sink.data(), size, &got, nullptr, 0, nullptr, lock);
            if (result == kScanClosed)
                return result;  // the scan state is no longer this drain's
            if (s.bLastBufferRead.load()) {
                expectedSet &= ~(1u << i);
                if (expectedSet)
                    s.bLastBufferRead = false;
            }
            if (got > 0) {
                Log(n, false, "There is still data coming from the software scanner");
            } else if (result == kScanOk) {
                ++noData;
                const uint64_t closes = ClosesOf(n);
                if (lock)
                    lock->Unlock();
                plat::SleepMs(100);
                if (lock)
                    lock->Lock();
                if (ClosesOf(n) != closes) {
                    TraceLine(1, " Scanner ", n, " was closed while its scan was drained");
                    return kScanClosed;
                }
            }
        }
        if (passes > kStopFromPass) {
            s.bRetrieverRunning = false;
            if (!s.bReplayFromFile.load()) {
                Log(n, false, "Sending stop scan to scanner, ret " + std::to_string(result));
                result = IoOf(n).SendStop(n);
            }
        }
    }
    s.bLastBufferRead = true;
    Log(n, false, "  cnt:" + std::to_string(passes));
    Log(n, false, "  cnt_no_data:" + std::to_string(noData));
    Log(n, false, "Last buffer is read by TryUnlock");
    Log(n, false, "Ready TryUnlock");
    return result;
}

int StopScan(int n, api::CApiLockAccess* lock) {
    if (!Valid(n))
        return kScanInternalError;
    ScanState& s = g_scan[n];
    if (s.bRetrieverRunning.exchange(false))
        Log(n, false, "Possible stop event received (scanSend 0x80, 0x01 or 0x02), hScanner " + std::to_string(n));
    if (s.bLastBufferRead.load()) {
        Log(n, false, "Not trying to unlock, last buffer already read");
        return kScanOk;
    }
    if (!s.bReplayFromFile.load() && IoOf(n).SendStop(n) != kScanOk)
        Log(n, true, "scanStop fail!!");
    return TryUnlock(n, lock);
}

}  // namespace qln::lowlevel::pipedriver
