// The raw scan file entries and the scan modes of a pipeline scanner.
#include "lowlevel/rawfile/raw_file_entries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/trace_stream.h"
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/sf_serializer.h"
#include "data/scanner_data_col.h"
#include "lowlevel/settings/locks.h"
#include "models/conf_mgr.h"

namespace qln::lowlevel::rawfile {

using api::g_ScannerInfo;

namespace {

constexpr int kOk = 0;
constexpr int kParameterError = -100;
constexpr int kInternalError = -115;

std::array<ScanModeRecord, api::kPipelineRecords> g_modes;

std::mutex g_transferMutex;
CalibrationPass g_transfer;

void CheckHeap() {
    if (IPipralLibrary* lib = PipralLibrary())
        lib->CheckHeap();
}

// Entry and return lines of an entry: "<name>()" and "<name>() ".
class Frame {
public:
    explicit Frame(const char* name) : m_name(name) {
        TraceApiCalled(name);
        TraceLine(2, " ", TraceDashes(), "Entering ", name, "()");
        CheckHeap();
    }
    int Return(int value) {
        CheckHeap();
        TraceLine(value == 0 ? 2 : 1, " ", TraceDashes(), "Return value from ", m_name, "()   : ", value);
        return value;
    }

private:
    const char* m_name;
};

// Local number of the caller's value inside the lock: -1 when unregistered.
int Resolve(int hScanner) {
    const int n = ScannerHandleTable().ResolveScannerHandle(hScanner);
    return (n >= 0 && n < api::kPipelineRecords) ? n : -1;
}

void Log(int n, bool error, const char* text) {
    if (CPipral* p = g_ScannerInfo[n].pSWScanner)
        p->Log(error, text);
}

void LogHeader(int n, const char* title, const CRawScanFile& file) {
    CPipral* p = g_ScannerInfo[n].pSWScanner;
    if (!p)
        return;
    p->Log(false, title);
    for (int field = 0; field < eLoggedFields; ++field)
        p->Log(false, RawHeaderFieldLabel(field), static_cast<int>(file.GetHeader().Get(field)));
    p->Log(false, "  GetCalibDataLength : ", file.GetCalibrationSize());
}

int SimTypeOf(int n) {
    CConfMgr* manager = g_ScannerInfo[n].pConfMgr.get();
    return manager ? static_cast<int>(manager->SIM_GetSimType()) : 0;
}

// The pipeline and the data retriever have stopped (at once without a pipeline).
bool PipelineStopped(int n) {
    if (!g_ScannerInfo[n].pSWScanner)
        return true;
    return pipedriver::CheckForPipralStopped(n) == 0;
}

// The calibration of the scanner's data model (record n).
bool DataModelPass(int n, bool toPipeline, pipral::eDataType area, CalibrationStep step, uint8_t* block, size_t capacity,
                   size_t& cursor, uint32_t sums[8]) {
    if (n < 0 || n >= api::kPipelineRecords)
        return false;
    const api::ScannerPipelineRecord& rec = g_ScannerInfo[n];
    void* ref = rec.pScannerDataCol ? rec.pScannerDataCol : (rec.pSWScanner ? rec.pSWScanner->GetScannerRef() : nullptr);
    auto* col = static_cast<pipral::IScannerDataCol*>(ref);
    if (!col)
        return false;
    pipedriver::SerializerConditions conditions;
    if (CConfMgr* conf = rec.pConfMgr.get())
        conditions = {static_cast<int>(conf->GetLGOType()), conf->PixelMgtIsDoneInFW(), conf->IsTableScanner()};
    return ModelCalibrationPass(*col, conditions, toPipeline, area, step, block, capacity, cursor, sums);
}

// A raw file as the data retrievers use it.
class CRawScanData final : public pipedriver::IRawScanData {
public:
    explicit CRawScanData(std::unique_ptr<CRawScanFile> file) : m_file(std::move(file)) {}
    // A replay's calibration was the replay's only: the scanner's own comes
    // back at its end, whatever its result.
    ~CRawScanData() override { m_file->RestoreCalibration(); }
    int ReadLines(uint8_t* buffer, int capacity, int bytesPerLine, int& bytes, int& sense) override {
        const RawRead r = ReadRawLines(*m_file, buffer, static_cast<size_t>(std::max(capacity, 0)), bytesPerLine);
        bytes = static_cast<int>(r.bytes);
        sense = r.sense;
        return r.result;
    }
    int Write(const uint8_t* data, int bytes) override {
        return bytes < 0 ? kInternalError : WriteRawData(*m_file, data, static_cast<size_t>(bytes));
    }
    bool Close() override {
        const bool closed = m_file->Close();
        m_file->RestoreCalibration();
        return closed;
    }

private:
    std::unique_ptr<CRawScanFile> m_file;
};

std::unique_ptr<pipedriver::IRawScanData> TakeFile(std::unique_ptr<CRawScanFile>& file) {
    if (!file)
        return nullptr;
    return std::make_unique<CRawScanData>(std::move(file));
}

// A scan about to start takes the scanner's mode and callbacks, and the raw
// files move into it (the retriever closes them).
void TakeScanMode(int n, pipedriver::ScanState& s) {
    ScanModeRecord& rec = ScanModeOf(n);
    s.iScanMode = rec.mode;
    s.raw = {};
    s.convert = {};
    if (GetEmptyBufferCallback f = rec.getEmptyBuffer)
        s.raw.GetEmptyRawBuffer = [f](uint8_t** buffer, int* size) {
            void* p = nullptr;
            f(&p, size);
            *buffer = static_cast<uint8_t*>(p);
        };
    if (BufferFilledCallback f = rec.bufferFilled)
        s.raw.SubmitFilledRawBuffer = [f](uint8_t* buffer, int bytes) { f(buffer, bytes); };
    if (ScanEndedCallback f = rec.rawScanEnded)
        s.raw.RawScanDone = [f](int result, int lines) { f(std::max(lines, 0), result, lines >= 0 ? 1 : 0); };
    if (GetFilledBufferCallback f = rec.getFilledBuffer)
        s.convert.GetFilledRawBuffer = [f](uint8_t** buffer, int* bytes) {
            void* p = nullptr;
            f(&p, bytes);
            *buffer = static_cast<uint8_t*>(p);
        };
    if (ReleaseBufferCallback f = rec.releaseBuffer)
        s.convert.ReleaseRawBuffer = [f](uint8_t* buffer) { f(buffer); };
    if (ScanEndedCallback f = rec.convertScanEnded)
        s.convert.ConvertDone = [f](int result, int lines) { f(std::max(lines, 0), result, lines >= 0 ? 1 : 0); };
    s.iFromFile = TakeFile(rec.fromFile);
    s.iToFile = TakeFile(rec.toFile);
    s.ScanToFileDone = nullptr;
    if (ScanToFileDoneCallback f = rec.scanToFileDone)
        s.ScanToFileDone = f;
}

// A prepared replay that goes without a scan gives the scanner its own
// calibration back.
void DropReplay(ScanModeRecord& rec) {
    if (rec.fromFile)
        rec.fromFile->RestoreCalibration();
    rec.fromFile.reset();
}

// The next scan's retriever reads a raw file (combined or raw mode with a
// source file): nothing is sent to the scanner for it.
bool ReadsRawFile(int n) {
    const ScanModeRecord& rec = ScanModeOf(n);
    return rec.fromFile != nullptr && (rec.mode == eScanCombined || rec.mode == eScanRaw);
}

int ClientMode(int n) { return static_cast<int>(ScanModeOf(n).mode); }

// The scans of the library take their mode from here once a client set one.
void InstallScanModeSource() {
    pipedriver::SetScanModeSource({TakeScanMode, ResetScanMode, ReadsRawFile, ClientMode});
}

}  // namespace

// The model's calibration of one area between a scanner data model and a
// block in the special-flash area format: the data model's serialiser (data
// set 0, every section of the newest format, so that a file always holds and
// takes the same sections). The size pass comes first; a pass that would
// leave the block is refused before a byte is moved.
bool ModelCalibrationPass(pipral::IScannerDataCol& col, const pipedriver::SerializerConditions& conditions,
                          bool toPipeline, pipral::eDataType area, CalibrationStep step, uint8_t* block, size_t capacity,
                          size_t& cursor, uint32_t sums[8]) {
    if (cursor > static_cast<size_t>(INT32_MAX) || col.GetNrScannerData() < 1)
        return false;
    pipedriver::CScannerDataSerializer serializer(col, conditions, [] { return sf::kNewestVersion; });
    sf::Checksums checksums{};
    const int start = static_cast<int>(cursor);
    int end = start;
    if (serializer.ReadWriteData(toPipeline, area, true, {}, end, checksums, false, 0) != 0 || end < start)
        return false;
    if (step == CalibrationStep::CheckOnly) {
        if (!toPipeline || !block || static_cast<size_t>(end) > capacity)
            return false;
        int checked = start;
        if (serializer.CheckData(area, std::span<uint8_t>(block, capacity), checked, false, 0) != 0 || checked != end)
            return false;
    } else if (step == CalibrationStep::Move) {
        if (!block || static_cast<size_t>(end) > capacity)
            return false;
        int moved = start;
        if (serializer.ReadWriteData(toPipeline, area, false, std::span<uint8_t>(block, capacity), moved, checksums,
                                     false, 0) != 0 ||
            moved != end)
            return false;
    }
    cursor = static_cast<size_t>(end);
    for (size_t i = 0; i < 8 && i < checksums.size(); ++i)
        sums[i] = static_cast<uint32_t>(checksums[i]);
    return true;
}

ScanModeRecord& ScanModeOf(int localScanner) { return g_modes.at(static_cast<size_t>(localScanner)); }

void ResetScanMode(int localScanner) {
    DropReplay(ScanModeOf(localScanner));
    ScanModeOf(localScanner) = ScanModeRecord{};
}

void SetCalibrationTransfer(CalibrationPass pass) {
    std::lock_guard<std::mutex> lock(g_transferMutex);
    g_transfer = std::move(pass);
}

CalibrationPass CalibrationTransfer() {
    std::lock_guard<std::mutex> lock(g_transferMutex);
    return g_transfer ? g_transfer : CalibrationPass(DataModelPass);
}

CalibrationPass LockedCalibrationPass() {
    CalibrationPass transfer = CalibrationTransfer();
    if (!transfer)
        return {};
    return [transfer](int n, bool toPipeline, pipral::eDataType area, CalibrationStep step, uint8_t* block,
                      size_t capacity, size_t& cursor, uint32_t sums[8]) {
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        if (!lock.Lock())
            return false;
        return transfer(n, toPipeline, area, step, block, capacity, cursor, sums);
    };
}

RawRead ReadRawLines(CRawScanFile& file, void* buffer, size_t capacity, int bytesPerLine) {
    RawRead r;
    if (bytesPerLine <= 0 || !buffer || capacity < static_cast<size_t>(bytesPerLine) || !file.IsOpen() ||
        file.IsWriting()) {
        r.result = kInternalError;
        return r;
    }
    const size_t lineBytes = static_cast<size_t>(bytesPerLine);
    // Only whole lines go on: the bytes of a line that the file ends inside
    // (a cut recording) cannot be processed and are left out.
    r.bytes = file.ReadBytes(buffer, capacity / lineBytes * lineBytes) / lineBytes * lineBytes;
    if (r.bytes == 0) {
        r.result = 2;
        r.sense = kEndOfData;
    }
    return r;
}

int WriteRawData(CRawScanFile& file, const void* data, size_t bytes) {
    if (bytes == 0)
        return kOk;
    return file.WriteBytes(data, bytes) == bytes ? kOk : kInternalError;
}

int EndRecording(std::unique_ptr<CRawScanFile>& file, ScanToFileDoneCallback done, int result) {
    const bool closed = file && file->Close();
    file.reset();
    if (!closed && result == kOk)
        result = kInternalError;
    if (done)
        done(result);
    return result;
}

int WriteRawFileHeaderEntry(int hScanner, void* header, void (*getBuffer)(void**), void (*write)(const void*, int)) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    CheckHeap();
    std::unique_lock<CThreadLock> lock(api::ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    CRawScanFile file;
    Log(n, false, "writeRawFileHeader start: ");
    file.SetCalibrationPass(LockedCalibrationPass(), n);
    bool ok = header != nullptr && getBuffer != nullptr && write != nullptr;
    if (ok) {
        RawScanHeader h;
        std::memcpy(h.bytes, header, sizeof h.bytes);
        h.Set(eSimScanner, SimTypeOf(n));
        std::memcpy(header, h.bytes, sizeof h.bytes);
        file.SetHeader(h);
        lock.unlock();  // the client's functions may take their time
        ok = file.WriteRawFileHeader(
            [getBuffer] {
                void* buffer = nullptr;
                getBuffer(&buffer);
                return static_cast<uint8_t*>(buffer);
            },
            [write](const uint8_t* data, int length) { write(data, length); });
        lock.lock();
    }
    if (!ok) {
        Log(n, true, "Error: writeRawFileHeader end: FAILED");
        return kInternalError;
    }
    LogHeader(n, "writeRawFileHeader end: ", file);
    CheckHeap();
    return kOk;
}

int ReadRawFileHeaderEntry(int hScanner, void* header, int (*read)(void*, int)) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    CheckHeap();
    std::unique_lock<CThreadLock> lock(api::ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0)
        return kParameterError;
    // The calibration must not change under a running scan; the wait runs
    // without the API lock, so the scan can end meanwhile.
    lock.unlock();
    const bool stopped = PipelineStopped(n);
    lock.lock();
    if (Resolve(hScanner) != n)
        return kParameterError;  // closed while we waited
    CRawScanFile file;
    Log(n, false, "readRawFileHeader start: ");
    bool ok = header != nullptr && read != nullptr && stopped;
    file.SetCalibrationPass(LockedCalibrationPass(), n);
    if (ok) {
        lock.unlock();  // the client's functions may take their time
        ok = file.ReadRawFileHeader([read](uint8_t* data, int length) { return read(data, length); });
        lock.lock();
    }
    if (!ok) {
        Log(n, true, "Error: readRawFileHeader end: FAILED");
        return kInternalError;
    }
    std::memcpy(header, file.GetHeader().bytes, kRawHeaderSize);
    LogHeader(n, "readRawFileHeader end: ", file);
    if (CPipral* p = g_ScannerInfo[n].pSWScanner) {
        p->Notify(6);
        p->Notify(3);
    }
    CheckHeap();
    return kOk;
}

int ScanToRawFileEntry(int hScanner, ScanToFileDoneCallback done, const char* path) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    Frame lines("scanToRawFile");
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0)
        return lines.Return(kParameterError);
    InstallScanModeSource();
    ScanModeRecord& rec = ScanModeOf(n);
    rec.scanToFileDone = done;
    rec.toFile = std::make_unique<CRawScanFile>();
    rec.toFile->SetCalibrationPass(LockedCalibrationPass(), n);
    if (!path || !rec.toFile->SetFileName(path) || !rec.toFile->Open(true))
        return lines.Return(kInternalError);
    return lines.Return(kOk);
}

int ScanFromRawFileEntry(int hScanner, const char* path, void* header) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    Frame lines("scanFromRawFile");
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0)
        return lines.Return(kParameterError);
    InstallScanModeSource();
    ScanModeRecord& rec = ScanModeOf(n);
    DropReplay(rec);  // the calibration a replay replaces is the scanner's own
    rec.fromFile = std::make_unique<CRawScanFile>();
    CRawScanFile& file = *rec.fromFile;
    file.SetCalibrationPass(LockedCalibrationPass(), n);
    if (!path || !file.SetFileName(path) || !file.Open(false))
        return lines.Return(kInternalError);
    if (!file.ReadAndApplyCalibration()) {
        Log(n, true, "Error: scanFromRawFile: calibration of the raw file not applied");
        file.Close();  // nothing for the data retriever to read
        return lines.Return(kInternalError);
    }
    if (header)
        std::memcpy(header, file.GetHeader().bytes, kRawHeaderSize);
    return lines.Return(kOk);
}

namespace {

int InitMode(int hScanner, const char* name, const char* logLine, const ScanModeRecord& callbacks) {
    if (!api::EnsureLibraryStarted())
        return kInternalError;
    Frame lines(name);
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    const int n = Resolve(hScanner);
    if (n < 0)
        return lines.Return(kParameterError);
    Log(n, false, logLine);
    InstallScanModeSource();
    ScanModeRecord& rec = ScanModeOf(n);
    rec.mode = callbacks.mode;
    rec.getEmptyBuffer = callbacks.getEmptyBuffer;
    rec.bufferFilled = callbacks.bufferFilled;
    rec.rawScanEnded = callbacks.rawScanEnded;
    rec.getFilledBuffer = callbacks.getFilledBuffer;
    rec.releaseBuffer = callbacks.releaseBuffer;
    rec.convertScanEnded = callbacks.convertScanEnded;
    // A recording that never started is dropped without leaving a file.
    rec.toFile.reset();
    DropReplay(rec);
    return lines.Return(kOk);
}

}  // namespace

int ScanInitCombinedEntry(int hScanner) {
    ScanModeRecord r;
    r.mode = eScanCombined;
    return InitMode(hScanner, "scanInitCombined", "Combined scan requested by client", r);
}

int ScanInitRawEntry(int hScanner, GetEmptyBufferCallback getEmpty, BufferFilledCallback filled,
                     ScanEndedCallback ended) {
    ScanModeRecord r;
    r.mode = eScanRaw;
    r.getEmptyBuffer = getEmpty;
    r.bufferFilled = filled;
    r.rawScanEnded = ended;
    return InitMode(hScanner, "scanInitRaw", "Raw scan requested by client", r);
}

int ScanInitConvertEntry(int hScanner, GetFilledBufferCallback getFilled, ReleaseBufferCallback release,
                         ScanEndedCallback ended) {
    ScanModeRecord r;
    r.mode = eScanConvert;
    r.getFilledBuffer = getFilled;
    r.releaseBuffer = release;
    r.convertScanEnded = ended;
    return InitMode(hScanner, "scanInitConvert", "Conversion scan requested by client", r);
}

}  // namespace qln::lowlevel::rawfile
