// Scanning through the pipeline: the scan start (Pipral_scanScan), the data
// retriever thread that feeds raw lines from the scanner into the pipeline,
// the client's image reads served from the pipeline's read buffers and the
// drain of an early-stopped scan (TryUnlock).
//
// Two seams keep this independent of how the pipeline library and the
// scanner are reached: IScanPipeline (the scan operations of a pipeline; a
// pipeline object offers it by also implementing it, found with dynamic_cast
// from the record's pSWScanner, or a test binds one) and IScannerScanIo (the
// scanner side: READ image data, SCAN, the stop and the sense codes).
//
// Every wait here is bounded: buffer waits take a time-out, the retriever
// and the reader give up on it, and every way out of a retriever that feeds
// the pipeline submits a last buffer with a result, so a reader never waits
// for ever. Times come from the platform clock (a ManualClock in tests).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/base/utilities.h"
#include "pipeline/buffers/buffer.h"

class CPipral;
namespace pipral {
class CImPar;
class CConfMgr;
}  // namespace pipral

namespace qln::lowlevel::api {
class CApiLockAccess;
}

namespace qln::lowlevel::pipedriver {

inline constexpr int kScanOk = 0;
inline constexpr int kScanCheckCondition = 2;
inline constexpr int kScanInternalError = -115;
inline constexpr int kGrayOnlyColourRequested = 9730;
inline constexpr int kEndOfData = 0x3B09;
inline constexpr int kEmptyDataTimeout = 0xE005;
inline constexpr int kBadScanList = 0x1A00;
// The API's "I/O on a closed scanner": the scanner was closed (or reset)
// while a read or a wait had let go of the API lock.
inline constexpr int kScanClosed = -151;
inline constexpr uint64_t kEmptyDataTimeoutMs = 30000;
// Stop/starts of the scanner that the combined retriever answers with a
// resume while no data come in between; the next one, or one more than
// kEmptyDataTimeoutMs after the first, ends the scan with the bandwidth
// warning.
inline constexpr int kMaxResumesWithoutData = 10;
// Longest single wait for a pipeline buffer; the callers loop on it.
inline constexpr uint32_t kBufferWaitMs = 1000;

// What the scan preparation needs of the scanner's data set 0, its
// configuration manager and the pipeline's current scan parameters.
struct ScanPrepFacts {
    bool known = false;          // false: only the pipeline's own set-up runs
    int modeSupport = 1;         // 0 gray only, 3 colour only
    int colourMode = 0;          // 3: the scan parameters ask for colour
    int resolution = 0;          // applied mode's, else the scan parameters'
    int nrModes = 1;
    int nrCameras = 0;
    int camerasPerBoard = 1;
    int oddEvenType = 0;         // 0 none, 1 per camera, 2 ...
    int oddEvenExtra = 0;
    bool pixelMgtInFW = false;   // the area layout is read from the firmware
    int totalPixels = 0;         // all cameras
    int pipelineOffsets = 0;     // the line mask's sum for the scan mode
    bool upsampledControlRam = false;
    bool fixedControlRam = false;  // 1537 bytes per camera
    int bytesPerSample = 1;
};
// Length of the control memory work buffers for a scan.
int ControlRamLength(const ScanPrepFacts& facts);

class IScanPipeline {
public:
    virtual ~IScanPipeline() = default;
    virtual int GetMaxScanBufferLength(uint8_t& length) = 0;
    virtual int Bypass(bool on) = 0;
    virtual int AllRealPixelsRequested(bool on) = 0;
    virtual int SetVolatile(const eEnableCalc list[kNrCalcs]) = 0;
    virtual int SetupForScan(int setupValue) = 0;
    virtual int GetExpectedBytesPerLine(int& bytes) = 0;
    virtual int GetOutputBytesPerLine(int& bytes) = 0;
    virtual int ResetBufferSystem() = 0;
    virtual int Start(uint8_t scanModeByte, bool wholeCycle) = 0;
    virtual int GetBufferSize(int& bytes) = 0;
    virtual int IsConverting(bool converting) = 0;
    virtual uint8_t GetExposuresPerLine() = 0;
    // Whether a calculation needs the exposures per scan line the scanner
    // reports (default: none does).
    virtual int GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has) {
        has = false;
        return kScanOk;
    }
    // Null when no buffer came within timeoutMs.
    virtual tBuffer* AllocateWriteBuffer(uint32_t timeoutMs) = 0;
    virtual void SubmitWriteBuffer() = 0;
    virtual tBuffer* AllocateReadBuffer(uint16_t cycle, uint32_t timeoutMs) = 0;
    virtual void SubmitReadBuffer(int bytesRead, uint16_t cycle) = 0;
    // A read of whole lines into the reader's memory (ReadLinesThrough of
    // pipeline/buffers/buffer.h): the read buffer within timeoutMs, copied,
    // and handed back. A pipeline that can copy its lines straight from
    // where the scanner's data landed overrides it.
    virtual void ReadLines(uint16_t cycle, uint32_t timeoutMs, uint8_t* dest, int capacity, int lineBytes,
                           tReadLines& result) {
        ReadLinesThrough([&] { return AllocateReadBuffer(cycle, timeoutMs); },
                         [&](int bytes) { SubmitReadBuffer(bytes, cycle); }, dest, capacity, lineBytes, result);
    }
    virtual void Log(bool error, const char* text) = 0;
    // What the diagnostic logs of a scan need (defaults: no logs).
    virtual int GetInputParameters(pipral::CImPar& /*out*/) { return kScanInternalError; }
    virtual int GetOutputParameters(pipral::CImPar& /*out*/) { return kScanInternalError; }
    virtual bool HasLogging() { return false; }
    virtual int GetNextUniqueFileNumber() { return -1; }
    virtual int GetNrScans() { return 0; }

    // ---- scan preparation; the defaults go to the pipeline object and
    // the data sets of the scanner's record (nothing known without them) ----
    // Fills the facts; a pipeline that leaves `known` false gets only its
    // own set-up and the expected bytes per line.
    virtual int GetScanPrepFacts(int n, ScanPrepFacts& facts);
    virtual int SetupForScanWithOddEven(int n, int setupValue, int oddEvenType);
    // Window and scan code agree on gray or colour.
    virtual int CheckGrayColorMatch(int n, int code);
    virtual int CalcControlRAMBuffer(int n, int count, int* offsets, int* lengths, uint8_t* buffer,
                                     int bufferLength, bool upsampled, bool normalScan, bool cameraPairs,
                                     int oddEvenType, int oddEvenExtra, int bytesPerSample, uint8_t* oddEvenBits);
    virtual int SetOddEvenPixels(int n, int type, uint8_t* list, int length);
    // The next scan of a batch with the previous scan's set-up.
    virtual int QuickSetupForScan(int n);
    // Lines the pipeline drops when it converts raw data (0 when not known).
    virtual int LinesLostInConversion(int n);
};

class IScannerScanIo {
public:
    virtual ~IScannerScanIo() = default;
    // READ image data (data type 0, qualifier 0).
    virtual int ReadImage(int n, uint8_t* buffer, int length, int* received) = 0;
    virtual int Scan(int n, const uint8_t* list, int length) = 0;
    // SEND 0x80/1 without data.
    virtual int SendStop(int n) = 0;
    // SEND 0x80 with the client's qualifier (1 or 2) without data.
    virtual int SendStopWith(int n, uint16_t qualifier) { return qualifier == 1 ? SendStop(n) : kScanInternalError; }
    // READ of another data type than image data (0, 0).
    virtual int Read(int /*n*/, uint8_t* /*buffer*/, int /*length*/, uint8_t /*dataType*/, uint16_t /*qualifier*/,
                     int* received) {
        *received = 0;
        return kScanInternalError;
    }
    virtual int GetLastAsc(int n) = 0;
    virtual void SetLastAsc(int n, int asc) = 0;
    // Tells the transport how many bytes a raw line has.
    virtual int SetExpectedBytesPerLine(int n, int bytes) = 0;
    // Waits until the scanner reports ready (0) or gives its failure.
    virtual int WaitReady(int /*n*/, const char* /*caller*/) { return kScanOk; }
    // WRITE BUFFER (mode 1, offset 0).
    virtual int WriteBuffer(int /*n*/, const uint8_t* /*data*/, int /*length*/, uint8_t /*id*/) {
        return kScanInternalError;
    }
    // The firmware's trace into the pipeline log after a failure of the scan.
    virtual void ReadHyperTerminalAndLog(int /*n*/, const char* /*text*/, int /*value*/) {}
    // Reads the area layout of the data set's cameras and modes.
    virtual int ReadAreaLayout(int /*n*/) { return kScanOk; }
    // READ BUFFER, WRITE BUFFER (mode 1, offset 0) and SEND straight to the
    // scanner object, past the library's own pipeline handling.
    virtual int DirectReadBuffer(int /*n*/, uint8_t* /*data*/, int /*length*/, uint8_t /*id*/) {
        return kScanInternalError;
    }
    virtual int DirectWriteBuffer(int /*n*/, const uint8_t* /*data*/, int /*length*/, uint8_t /*id*/) {
        return kScanInternalError;
    }
    virtual int DirectSend(int /*n*/, const uint8_t* /*data*/, int /*length*/, uint8_t /*dataType*/,
                           uint16_t /*qualifier*/) {
        return kScanInternalError;
    }
};

// Client callbacks of a raw scan (scanner or file to the client's raw buffers).
struct RawScanCallbacks {
    // Gives an empty buffer; `size` comes in as -1 and the client may set it
    // to the buffer's capacity (then no more than that is written into it).
    std::function<void(uint8_t** buffer, int* size)> GetEmptyRawBuffer;
    std::function<void(uint8_t* buffer, int bytes)> SubmitFilledRawBuffer;
    // lines: the lines moved minus the pipeline's lines lost in conversion
    // (below 0 when it loses more than there were).
    std::function<void(int result, int lines)> RawScanDone;
};

// Client callbacks of a conversion (the client's raw buffers into the pipeline).
struct ConvertCallbacks {
    std::function<void(uint8_t** buffer, int* bytes)> GetFilledRawBuffer;
    std::function<void(uint8_t* buffer)> ReleaseRawBuffer;
    std::function<void(int result, int lines)> ConvertDone;
};

// A raw scan file as the data retrievers use it: the replay they read whole
// lines from, or the recording they append to.
class IRawScanData {
public:
    virtual ~IRawScanData() = default;
    // The next whole lines, up to capacity / bytesPerLine of them: 0 with the
    // bytes read (fewer at the end of the file), 2 with sense 0x3B09 when
    // nothing was left, -115 when nothing can be read.
    virtual int ReadLines(uint8_t* buffer, int capacity, int bytesPerLine, int& bytes, int& sense) = 0;
    // Appends raw bytes: 0, or -115 when they could not all be written.
    virtual int Write(const uint8_t* data, int bytes) = 0;
    // Closes the file (a recording becomes the named file only here); false
    // when it could not be completed.
    virtual bool Close() = 0;
};

struct ScanState;
// Where a scan takes its scan mode from: `take` runs when a retriever is
// about to start and fills the mode, the client's callbacks and the raw
// files of the scan (the files move into the scan); `reset` forgets a
// scanner's mode when it is closed; `readsFile` tells, before anything is
// sent to the scanner, whether the next scan's retriever reads a raw file;
// `mode` gives the scan mode the client chose (0 combined, 1 raw, 2 convert).
// Installed by the raw-file entries.
struct ScanModeSource {
    void (*take)(int n, ScanState& s) = nullptr;
    void (*reset)(int n) = nullptr;
    bool (*readsFile)(int n) = nullptr;
    int (*mode)(int n) = nullptr;
};
void SetScanModeSource(const ScanModeSource& source);
// The scan mode the scanner's client chose; 0 (combined) when none is known.
int ClientScanMode(int n);
constexpr int kClientScanModeConvert = 2;
// Forgets the scanner's scan mode and raw files (at its close).
void ResetScanModeOf(int n);
// The scanner's current scan reads a raw file instead of the scanner.
bool ScanReplaysFromFile(int n);

// The scan state of one scanner (local number).
struct ScanState {
    std::atomic<bool> bRetrieverRunning{false};
    std::atomic<bool> bRetrieverActive{false};
    std::atomic<bool> bLastBufferRead{true};
    std::atomic<bool> bReading{false};
    std::atomic<int> iNrReads{0};
    // Bytes per finished line of the scan being read; 0 until a read asks
    // (touched only by the one reader).
    int iReadLineBytes = 0;
    std::atomic<int> unlockDepth{0};
    int iScanMode = 0;  // 0 combined, 1 raw, 2 convert
    // Batch mode (SEND 0x84/0): a scan takes the previous scan's set-up.
    std::atomic<bool> bBatchMode{false};
    int iSimulated = 0;
    bool bAllRealPixels = false;
    int iNrCycles = 1;
    uint32_t iCycleSkipMask = 0;
    int iNrCycleInstances = 1;
    int iExpectedBytesPerLine = 0;
    // The running scan replays a raw file: the scanner is neither started
    // nor stopped for it.
    std::atomic<bool> bReplayFromFile{false};
    RawScanCallbacks raw;
    ConvertCallbacks convert;
    // The raw files of the scan (owned by the retriever that uses them).
    std::unique_ptr<IRawScanData> iFromFile;
    std::unique_ptr<IRawScanData> iToFile;
    std::function<void(int result)> ScanToFileDone;
    IScanPipeline* pipe = nullptr;  // bound by a test or found from the record
    IScannerScanIo* io = nullptr;   // null: the library's own entries
    // The retriever thread.
    std::mutex threadMutex;
    std::thread thread;
    uint64_t threadCloses = 0;  // the record's close count when the thread started
    std::atomic<bool> threadRunning{false};
    std::atomic<int> iRetrieverResult{0};
    // The retriever handed the pipeline its last buffer (a reader that finds
    // no data once the retriever ended without one gives up).
    std::atomic<bool> bLastSubmitted{true};

    ScanState() = default;
    ScanState(const ScanState&) = delete;
    ScanState& operator=(const ScanState&) = delete;
    ~ScanState() {
        bRetrieverRunning = false;
        if (thread.joinable())
            thread.join();
    }
};

ScanState& ScanStateOf(int n);
// The scanner side of a scanner: the bound one, else the library's entries.
IScannerScanIo& ScanIoOf(int n);
// Joins the retriever (bounded by its own waits) and forgets the bindings.
void ResetScanState(int n);
// Binds a pipeline and a scanner side to a scanner (tests, tools).
void BindScan(int n, IScanPipeline* pipe, IScannerScanIo* io);

// The per-scan calculation list of a scan code.
struct ScanModeFacts {
    bool lightCycleScan = false;         // current scan parameters ask for light cycles
    bool areaToFix = false;              // the manager reports an area for the applied resolution
    bool always16Bits1200 = false;       // the manager's 1200-dpi 16-bit rule
    bool basicPatchesWithLineGain = false;  // basic patches calibrated and LINEGAINOFFSET on
    bool simType18 = false;
    // The measuring scan of the analogue offset adjustment: every camera's
    // black is judged on the raw line that carries the offsets' sequence
    // number, so the cameras are not delayed against each other.
    bool measuringBlack = false;
};
void BuildScanModeCalcList(int code, const ScanModeFacts& facts, eEnableCalc list[kNrCalcs]);
// The facts of the scanner's pipeline object, configuration manager and
// data set 0 (none known without a pipeline object).
ScanModeFacts ScanModeFactsOf(int n);
int SetSettingsForScanMode(int n, int code);
int SetSettingsForScanMode(int n, int code, const ScanModeFacts& facts);
int PrepareForScan(int n, int& code, bool normalScan, bool allCycles);
// WRITE BUFFER 0xA2 with the resolution (up to 100 tries, 200 ms apart).
int SetCameraModeInFW(int n, int resolution);
// WRITE BUFFER 0x95 with one board's block (board byte first).
int SetControlRAMInFW(int n, const uint8_t* block, int length);

int Pipral_scanScan(int n, const uint8_t* list, int length);
// The pipelines of records that are being closed or reset. A client's read
// uses its scanner's pipeline without the API lock while it waits for and
// copies finished lines, and a data retriever uses it for the whole scan, so
// a close must not free a pipeline under them.
// They are freed in the order given (a duplicate's pipeline before the
// pipeline whose scanner data it shares), then the managers.
struct RetiredPipelines {
    std::vector<int> records;
    std::vector<std::shared_ptr<pipral::CConfMgr>> managers;
    std::vector<std::unique_ptr<::CPipral>> pipelines;
};
// Longest wait of a close for the reads inside its pipelines (a read's own
// buffer wait is kBufferWaitMs; its copy follows).
inline constexpr uint64_t kReadersLeaveMs = 5 * kBufferWaitMs;
// Called under the API lock after the pipelines were stopped: every read or
// wait of these records that takes the API lock again from now on finds its
// scanner closed (kScanClosed). Waits (at most kReadersLeaveMs on the
// platform clock) until no read is inside one of the pipelines without the
// lock, then frees them; when a read is still inside, or a retriever still
// runs on one of them, the last of these frees them instead. True when they
// were freed at once.
bool ReleaseWhenUnused(RetiredPipelines retired);

// How often the record was closed or reset: a wait that lets go of the API
// lock compares it when it has the lock again.
uint64_t ClosesOf(int n);

// Reads image data of a cycle; lock may be null (no API lock held).
int Pipral_scanReadImageAndMetaData(int n, int cycleNr, uint8_t* data, int requested, int* returned,
                                    uint8_t* metadata, int metadataLength, int* metadataReturned,
                                    api::CApiLockAccess* lock);
int TryUnlock(int n, api::CApiLockAccess* lock);
// The hand-over of a client's stop (SEND 0x80, qualifier 1 or 2) to the
// pipeline and its data retriever: the running flag (the possible-stop mark)
// cleared, the stop sent to the scanner, and the wait until pipeline and
// retriever have stopped, draining the scan. The library's scanSend entry
// hands it over before it takes the API lock (kEntry: the stop goes to the
// scanner only while the scan's last buffer is not read; the wait takes the
// lock itself); the driver's own send under the lock (kDriver: the stop goes
// to the scanner first, its failure is the answer; the wait lets go of the
// caller's hold while it sleeps). The wait's result.
enum class StopFrom { kEntry, kDriver };
int HandOverStop(int n, uint16_t qualifier, StopFrom from, api::CApiLockAccess* lock);
// The driver's stop: HandOverStop(n, 1, kDriver, lock).
int StopScan(int n, api::CApiLockAccess* lock);
// Waits (bounded) until the pipeline and the data retriever have stopped,
// draining a stopped scan first; 0, -115 when they do not stop, -151 when
// the scanner was closed meanwhile.
int WaitForPipelineAndRetrieverStopped(int n, api::CApiLockAccess* lock);
// The possible-stop mark of a paper move (scanObjectPosition): true when a
// scan's retriever was running (it stops at its next transfer).
bool TakePossibleStop(int n);
// The stop is pending while the retriever has not ended.
bool StopPending(int n);
bool IsRetrieverRunning(int n);
// Waits (bounded by the retriever's own waits) for the retriever to end.
void JoinRetriever(int n);
// Joins every data retriever whose scanner was closed (or reset) since it
// started; such a retriever stops at its next step and, as the last user of
// its retired pipeline, frees it (whose processor threads end with it). Called
// by the closes after they let go of the API lock, which the retrievers take
// on their way out: when the calling thread still holds it, nothing is joined.
void JoinRetrieversOfClosedScanners();

}  // namespace qln::lowlevel::pipedriver
