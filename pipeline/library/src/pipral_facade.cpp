/*
 * Forwards the scanner library's calls to one pipeline manager, or through Chain() to the
 * manager's processor chain, and turns errors into result codes. Most operations run as a lambda
 * inside Guard or GuardValue, which catch whatever is raised, log it and give the operation's own
 * failure answer. The manager exists from the constructor on, but the chain only after Init, so
 * calls that need the chain are refused before that. The scan counter lives here and is shared
 * with the manager by address, while the log callback, the thread starter, the whole-cycle switch
 * and the settings file belong to the process.
 */
#include "pipeline/pipral_facade.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pipeline/base/log.h"
#include "pipeline/library/client_log.h"
#include "pipeline/processing/sws.h"
#include "pipeline/processing/work_thread.h"
#include "pipeline/split/splitter.h"
#include "pipeline/split/super_sws.h"
#include "pipeline/stages/writer.h"

namespace pipral {

namespace {

std::string Flag(bool on) { return on ? "1" : "0"; }

// A negative size counts as 0 here; cast directly to the unsigned type it would wrap to an
// enormous number in the log.
std::string MegaBytes(int bytes) {
    std::ostringstream s;
    s << GetMB(static_cast<uint64_t>(bytes < 0 ? 0 : bytes));
    return s.str();
}

// Callers rely on this not returning: they use the checked value right after it without an else
// branch. The line is passed in so that the log names the place of the check and not this helper.
[[noreturn]] void Raise(int line, const std::string& message) { g_PipralLog.Error(line, __FILE__, message); }

// Doubles as the validity check of SetupForScan: null means the type is unknown and the scan is
// refused. A new odd/even type therefore needs a case here before it can be scanned with.
const char* OddEvenName(int type) {
    switch (type) {
    case eOE_Undefined:
        return "OddEvenPixelsType: eOE_Undefined";
    case eOE_None:
        return "OddEvenPixelsType: eOE_None";
    case eOE_PerCamera:
        return "OddEvenPixelsType: eOE_PerCamera";
    case eOE_PerSegment:
        return "OddEvenPixelsType: eOE_PerSegment";
    default:
        return nullptr;
    }
}

// An enum parameter can carry a number outside its named values. Type and side are used as array
// indexes further on, so both ends of both ranges are checked first.
void CheckPaddingIndex(int type, int side) {
    if (type < ePadding0 || type > ePadding1 || side < eLeft || side > eRight)
        Raise(__LINE__, "Unknown ePaddingType or eSide value");
}

// A static inside a function is built on first use, so the text exists however early a guarded
// operation runs.
std::string& InjectedFault() {
    static std::string operation;
    return operation;
}

// Called inside the try block of both guards, so an injected fault takes the same path through
// report, log line and failure result as a real error. The name must match the operation's text
// exactly.
void FailWhenInjected(const char* operation) {
    if (!InjectedFault().empty() && InjectedFault() == operation)
        throw std::runtime_error(std::string("injected fault in ") + operation);
}

}  // namespace

namespace internal {
// The fault stays in force for every later call of that operation, on any pipeline of the process,
// until this is called again with another name, null or an empty text.
void InjectFacadeFaultForTesting(const char* operation) { InjectedFault() = operation ? operation : ""; }
}  // namespace internal

// ---------------------------------------------------------------- guards

template <typename F>
int CPipral::Guard(int number, const char* operation, F&& work) {
    // A value that the work returns passes through unchanged, even when it is a failure code; only
    // an exception is replaced by the result for `number`. The operation text serves both the
    // fault injection and the log line, so it should stay equal to the method's name.
    try {
        FailWhenInjected(operation);
        return work();
    } catch (...) {
        // This runs inside the handler, while the caught exception is still the current one.
        Eval_Exception(kCppExceptionCode);
        PipralLogLine(1, std::string("Caught ERROR in CPipral::") + operation);
        return PipralErrorResult(number);
    }
}

// The counterpart of Guard for operations that answer with a pointer, a mode or a count. T is
// named explicitly where the failure value would deduce the wrong type: a plain nullptr would give
// nullptr_t instead of tBuffer*, and a plain 0 would give int instead of uint8_t.
template <typename T, typename F>
T CPipral::GuardValue(T onError, const char* operation, F&& work) {
    try {
        FailWhenInjected(operation);
        return work();
    } catch (...) {
        Eval_Exception(kCppExceptionCode);
        PipralLogLine(1, std::string("Caught ERROR in CPipral::") + operation);
        return onError;
    }
}

std::string CPipral::ModeName() const { return ConvertMemoryModeToString(m_pSWS_Manager->GetMemoryMode()); }

void CPipral::CallLine(const char* operation) const {
    // The level is tested first so that the text, including the question to the manager for its
    // mode, is not put together when nothing would be logged.
    if (PipralLogs(1))
        PipralLogLine(1, "---CPipral( " + ModeName() + " )::" + operation + "---");
}

CSWS& CPipral::Chain() const {
    // The pointer is fetched anew on each call and not kept. Raising here, inside a guarded
    // operation, makes a call before Init answer with that operation's own error. SetGammaBuffer,
    // GetInputParameters and GetOutputParameters ask GetVAD themselves instead, and treat a
    // missing chain as nothing to do.
    CSWS* chain = m_pSWS_Manager->GetVAD();
    if (!chain)
        Raise(__LINE__, "No processor chain: Init was not called");
    return *chain;
}

// ---------------------------------------------------------------- life

CPipral::CPipral(PipralLogCallback log, int hScanner, int id, IScannerDataCol* scannerData, CLineMask* lineMask,
                 ::eMemoryMode memoryMode, int sharedMemorySize, CConfMgr* confMgr, bool applyFirstMode) {
    PipralLogLine(1, "---NEW SOFTWARE SCANNER INSTANCE--- (hScanner : " + std::to_string(hScanner) + ")");
    // Installed before the manager is made, so the client's callback is already in place while the
    // manager is being constructed.
    SetPipralLogCallback(log, hScanner);
    // This text can date from the loading of the library, when no client callback existed yet, so
    // it is handed over here. It is not cleared, so each new pipeline that brings a callback
    // reports it again.
    if (log && !PipralPathErrorText().empty())
        log(hScanner, PipralPathErrorText().c_str());
    // An id of 3 names the pipeline "VAD3".
    const std::string name = "VAD" + std::to_string(id);
    PipralLogLine(1, "SharedMemorySizeToAllocate: " + MegaBytes(sharedMemorySize) + " (MB)");
    // A negative size from the client must not become a huge unsigned request.
    const uint64_t size = sharedMemorySize < 0 ? 0 : static_cast<uint64_t>(sharedMemorySize);
    m_pSWS_Manager =
        std::make_unique<CSWS_Manager>(size, name.c_str(), scannerData, lineMask, memoryMode, confMgr, applyFirstMode);
    PipralLogLine(1, "Pipral MemoryMode: " + std::to_string(static_cast<int>(memoryMode)) +
                         "  Shared memory size: " + MegaBytes(sharedMemorySize) + " (MB)");
}

CPipral::~CPipral() {
    // Init gave the manager the address of m_NrScans, so the manager has to go first. Left to the
    // automatic order, members are destroyed in reverse order of declaration and the counter would
    // end before the manager.
    m_pSWS_Manager.reset();
    PipralLogLine(1, "---DELETED SOFTWARE SCANNER INSTANCE---");
    m_NrScans = 0;
    CloseLogSettings();
}

int CPipral::Init(bool input16Bit, bool calc16Bit, eCalcMode calcMode, bool output16Bit, int /*unused*/) {
    return Guard(eErrInit, "Init", [&] {
        CallLine("Init");
        // The manager gets the address of the counter, not its value, so it can see the count that
        // SetupForScan raises later. This is one reason why a CPipral cannot be copied.
        m_pSWS_Manager->Init(input16Bit, calc16Bit, calcMode, output16Bit, &m_NrScans);
        PipralLogLine(2, "Calling OpenLogSettings");
        // Comes after the manager's Init. Whether the settings file opens does not matter for the
        // result: a switched-off or failed log still lets Init answer 0, while an exception raised
        // here would make Init fail.
        OpenLogSettings();
        return 0;
    });
}

void CPipral::SetLightCycleSupport(uint8_t severalCycles, uint8_t nrCycles) {
    m_pSWS_Manager->SetLightCycleSupport(severalCycles, nrCycles);
}

// Only the thread-start entry of the callbacks is used. The starter is set on the class and not on
// a pipeline, so the last call counts for the whole process.
void CPipral::SetCallBacks(tCallbacks callbacks) { CWorkThread::SetHostThreadStarter(callbacks.startThread); }

// The number comes from a static function of the writer stage, so it does not belong to this
// pipeline, and two pipelines draw on the same source.
int CPipral::GetNextUniqueFileNumber() { return CCalcWriter::FileNumber(); }

void CPipral::scanTestDump() {
    // Only a split pipeline has a buffer overview; a single chain's is empty.
    if (CSuperSWScanner* super = m_pSWS_Manager->GetSuperVAD())
        super->LogBufferState();
}

// ---------------------------------------------------------------- scan preparation and control

int CPipral::SetWindowBuffer(unsigned char* buffer, int length) {
    return Guard(eErrSetWindowBuffer, "SetWindowBuffer", [&] {
        CallLine("SetWindowBuffer");
        // The manager's own result goes to the caller as it is; the number of this operation is
        // used only when something is raised.
        return m_pSWS_Manager->SetWindowBuffer(buffer, length);
    });
}

int CPipral::SetGammaBuffer(unsigned char* table, int length, ePrecision precision) {
    return Guard(eErrSetGammaBuffer, "SetGammaBuffer", [&] {
        // A call with neither table nor length writes no banner but is still forwarded. The number
        // in the banner is the count of setups so far, so the first scan shows 0, because
        // SetupForScan raises the counter later. Without a chain the table is not stored and the
        // answer is still 0.
        if (table || length) {
            PipralLogLine(1, "***************************************************  NEW SCAN (" +
                                 std::to_string(m_NrScans) +
                                 ") *****************************************************");
            CallLine("SetGammaBuffer");
        }
        // The table belongs to the chain's gamma stages; a stage that refuses
        // it throws, and the guard answers with this operation's code.
        if (CSWS* chain = m_pSWS_Manager->GetVAD())
            chain->SetGammaBuffer(table, length, static_cast<int>(precision));
        return 0;
    });
}

int CPipral::SetBWPointBuffer(unsigned char* buffer, int length) {
    return Guard(eErrSetBWPointBuffer, "SetBWPointBuffer", [&] {
        CallLine("SetBWPointBuffer");
        m_pSWS_Manager->SetBWPointBuffer(buffer, length);
        return 0;
    });
}

int CPipral::SetupForScan(int lineLimitSelector, eOddEvenPixels oddEven) {
    return Guard(eErrSetupForScan, "SetupForScan", [&] {
        CallLine("SetupForScan");
        // An odd/even type outside the four known ones is refused at every log
        // level, before the manager lays out the scan with it.
        const char* typeLine = OddEvenName(oddEven);
        // Null from OddEvenName means an unknown type. Raising here leaves both the manager and
        // the scan counter untouched.
        if (!typeLine)
            Raise(__LINE__, "Undefined OddEvenPixelsType");
        const int result = m_pSWS_Manager->SetupForScan(lineLimitSelector, oddEven);
        PipralLogLine(3, typeLine);
        // Reached only when the manager raised nothing, so a setup that throws is not counted. A
        // setup that returns a nonzero result without throwing is counted.
        ++m_NrScans;
        return result;
    });
}

int CPipral::QuickSetupForScan() {
    return Guard(eErrQuickSetupForScan, "QuickSetupForScan", [&] {
        CallLine("QuickSetupForScan");
        // This path leaves m_NrScans alone: after one SetupForScan the banner shows 1, and it
        // still shows 1 for each quick setup that follows.
        PipralLogLine(1, "***************************************************  NEW SCAN (QUICK) (" +
                             std::to_string(m_NrScans) +
                             ") *****************************************************");
        return m_pSWS_Manager->QuickSetupForScan();
    });
}

int CPipral::SetOddEvenPixels(eOddEvenPixels type, unsigned char* list, int length) {
    return Guard(eErrSetOddEvenPixels, "SetOddEvenPixels", [&] {
        CallLine("SetOddEvenPixels");
        return m_pSWS_Manager->SetOddEvenPixels(type, list, length);
    });
}

int CPipral::CalcControlRAMBuffer(int nrCam, int* pOffset, int* pLength, unsigned char* buffer, int bufferLength,
                                  bool upsampled, bool lostPixels, bool cameraPairs, eOddEvenPixels oddEven,
                                  int oddEvenGap, int bytesPerSample, unsigned char* oddEvenBits) {
    return Guard(eErrCalcControlRAMBuffer, "CalcControlRAMBuffer", [&] {
        CallLine("CalcControlRAMBuffer");
        // Checked before the manager sees the values, because its first call settles how many
        // cameras later calls may ask for.
        if (nrCam <= 0 || !pOffset || !pLength || !buffer || bufferLength <= 0)
            Raise(__LINE__, "Invalid arguments for CalcControlRAMBuffer");
        // The manager makes its per-camera arrays on the first call and
        // refuses a later call with more cameras.
        m_pSWS_Manager->CalcControlRAMBuffer(nrCam, pOffset, pLength, buffer, bufferLength, upsampled, lostPixels,
                                             cameraPairs, oddEven, oddEvenGap, bytesPerSample, oddEvenBits);
        return 0;
    });
}

int CPipral::GetExpectedBytesPerLine(int& bytes) {
    return Guard(eErrGetExpectedBytesPerLine, "GetExpectedBytesPerLine", [&] {
        // Fetched first, so that a call before Init is refused and `bytes` keeps its old value.
        CSWS& chain = Chain();
        CLineMask* mask = m_pSWS_Manager->GetLineMaskRef();
        // The selected pixels of each camera: those the control memory asks
        // the scanner for, and by which the first stage cuts the raw lines.
        int pixels = 0;
        // Adds up over all cameras, since one scan line holds the pixels of every camera side by
        // side.
        for (int cam = 0; cam < m_pSWS_Manager->GetNrCameras(); ++cam)
            pixels += mask->GetNrActivePixels(cam);
        // Only the padding entry with type 0 and side 0 counts for this size; what is set for the
        // other types and sides has no influence on it.
        const int alignment = chain.GetPaddingAlignment(0, 0);
        const int minimum = chain.GetMinimumPadding(0, 0);
        const CImPar& par = m_pSWS_Manager->ScanParameters();
        const int colors = par.colorsPerPixel;
        const int bytesPerColor = par.factor8Bit;
        // The padding is worked out in pixels first and then turned into bytes. If the padded line
        // has 7500 pixels, with 3 colors of 2 bytes each, the result is 2 * 7500 * 3 = 45000
        // bytes.
        bytes = bytesPerColor * AdjustForPaddingPerLine(alignment, minimum, pixels, colors, bytesPerColor) * colors;
        PipralLogLine(3, "GetExpectedBytesPerLine (for ILI): " + std::to_string(bytes));
        return 0;
    });
}

int CPipral::GetCurrentScanParameters(CImPar& out) {
    return Guard(eErrGetCurrentScanParameters, "GetCurrentScanParameters", [&] {
        m_pSWS_Manager->GetCurrentScanParameters(out);
        return 0;
    });
}

int CPipral::GetInputParameters(CImPar& out) {
    return Guard(eErrGetInputParameters, "GetInputParameters", [&] {
        // Without a chain `out` is left as the caller passed it and the answer is still 0, so the
        // caller should give it defined contents beforehand. GetOutputParameters behaves the same
        // way.
        if (CSWS* chain = m_pSWS_Manager->GetVAD())
            chain->GetInputParameters(out);
        return 0;
    });
}

int CPipral::GetOutputParameters(CImPar& out) {
    return Guard(eErrGetOutputParameters, "GetOutputParameters", [&] {
        if (CSWS* chain = m_pSWS_Manager->GetVAD())
            chain->GetOutputParameters(out);
        return 0;
    });
}

eScanMode CPipral::GetScanMode() {
    return GuardValue(static_cast<eScanMode>(-1), "GetScanMode", [&] {
        CallLine("GetScanMode");
        // The mode is derived from the colors per pixel of the current scan parameters: 1 is gray,
        // 3 is color. Another count is raised as an error, which the guard turns into -1.
        switch (m_pSWS_Manager->ScanParameters().colorsPerPixel) {
        case 1:
            return eGray;
        case 3:
            return eColor;
        default:
            Raise(__LINE__, "Unknown eColorsPerPixel value");
        }
    });
}

int* CPipral::GetBytesPerCamera(eEnds ends, int& count) {
    return GuardValue<int*>(nullptr, "GetBytesPerCamera", [&] {
        CallLine("GetBytesPerCamera");
        // A null pointer is the only sign of an error in this call, so it has to be tested before
        // `count` is used.
        return m_pSWS_Manager->GetBytesPerCamera(ends, &count);
    });
}

int CPipral::Start(uint8_t scanModeByte, bool wholeCycle) {
    return Guard(eErrStart, "Start", [&] {
        CallLine("Start");
        // The row is written before the pipeline starts and inside the same guard: an error while
        // the row is put together ends Start with its error result, and the manager is not
        // started.
        if (ScanSettingsLogIsOpen())
            LogScanSettings(scanModeByte);
        // Set anew at each Start, so that true from an earlier scan does not stay behind: 0xFC
        // gives true whatever wholeCycle says, while 0x00 gives true only with wholeCycle. The
        // switch is static, thus shared by the splitters of the process, and has to be set before
        // the manager starts.
        CCalcSplitter::SetWholeCycle(scanModeByte == 0xFC || scanModeByte == 0xFD || wholeCycle);
        m_pSWS_Manager->Start();
        return 0;
    });
}

int CPipral::Stop() {
    return Guard(eErrStop, "Stop", [&] {
        CallLine("Stop");
        m_pSWS_Manager->Stop();
        return 0;
    });
}

int CPipral::IsIdle(bool& idle) {
    return Guard(eErrIsIdle, "IsIdle", [&] {
        CallLine("IsIdle");
        // A result of 0 only says that the question was answered; the state itself is in `idle`,
        // which has no fresh value after an error.
        idle = m_pSWS_Manager->IsIdle();
        return 0;
    });
}

void CPipral::NotificationOfStopRequest(bool stopRequested) {
    // This operation writes log lines and nothing else; the actual stop goes through Stop.
    if (!PipralLogs(1))
        return;
    CallLine("NotificationOfStopRequest");
    PipralLogLine(1, stopRequested ? "    Stop getting data, there was a stop request"
                                   : "    Stop getting data, scan is ready");
}

int CPipral::ResetBufferSystem() {
    return Guard(eErrResetBufferSystem, "ResetBufferSystem", [&] {
        Chain().ResetBuffers();
        return 0;
    });
}

int CPipral::Bypass(bool on) {
    return Guard(eErrBypass, "Bypass", [&] {
        Chain().SetBypassAll(on);
        return 0;
    });
}

int CPipral::DoPerformanceTest(bool parallel, int count) {
    return Guard(eErrDoPerformanceTest, "DoPerformanceTest", [&] {
        // A count of zero or less runs no test and answers 0. The first test that raises an error
        // ends the loop, and the remaining ones are not run.
        for (int i = 0; i < count; ++i)
            m_pSWS_Manager->DoPerformanceTest(parallel);
        return 0;
    });
}

int CPipral::GetProcessedInfo(tProcessedInfo* first, tProcessedInfo* last) {
    return Guard(eErrGetProcessedInfo, "GetProcessedInfo", [&] {
        // Both records are required; a caller who wants only one still has to supply the other.
        if (!first || !last)
            Raise(__LINE__, "Invalid arguments for GetProcessedInfo");
        Chain().GetScanStatistics(first, last);
        return 0;
    });
}

int CPipral::GetNrLinesLostInConversion(int& lines) {
    return Guard(eErrGetNrLinesLostInConversion, "GetNrLinesLostInConversion", [&] {
        lines = m_pSWS_Manager->GetNrLinesLostInConversion();
        PipralLogLine(3, "m_NrLinesAdded: " + std::to_string(lines));
        return 0;
    });
}

int CPipral::IsConverting(bool converting) {
    return Guard(eErrIsConverting, "IsConverting", [&] {
        // The line is put together here because CallLine has no place for an argument's value.
        PipralLogLine(1, "---CPipral( " + ModeName() + " )::IsConverting(" + Flag(converting) + ")");
        m_pSWS_Manager->IsConverting(converting);
        PipralLogLine(3, "IsConverting: " + Flag(converting) + " (" +
                             std::to_string(static_cast<int>(m_pSWS_Manager->GetMemoryMode())) + ")");
        return 0;
    });
}

uint8_t CPipral::GetExposuresPerLine() {
    // The failure answer is 0, so a caller must test for it before dividing by the number of
    // exposures.
    return GuardValue<uint8_t>(0, "GetExposuresPerLine", [&] {
        PipralLogLine(1, "---CPipral( " + ModeName() + " )::GetExposuresPerLine()");
        return m_pSWS_Manager->GetExposuresPerLine();
    });
}

// ---------------------------------------------------------------- buffers

tBuffer* CPipral::AllocateWriteBuffer() {
    // The write side goes to the manager and the read side to the chain through Chain(). A read
    // call before Init is therefore refused here, with null as the answer.
    return GuardValue<tBuffer*>(nullptr, "AllocateWriteBuffer", [&] { return m_pSWS_Manager->AllocateWriteBuffer(); });
}

void CPipral::SubmitWriteBuffer() {
    // The guard needs a value to return, but it is dropped: the caller cannot see a failed submit,
    // which shows only in the log. The same holds for SubmitReadBuffer.
    GuardValue(0, "SubmitWriteBuffer", [&] {
        m_pSWS_Manager->SubmitWriteBuffer();
        return 0;
    });
}

tBuffer* CPipral::AllocateReadBuffer(uint16_t reader) {
    return GuardValue<tBuffer*>(nullptr, "AllocateReadBuffer", [&] { return Chain().AllocateReadBuffer(reader); });
}

tBuffer* CPipral::AllocateWriteBufferWithin(uint32_t timeoutMs) {
    // Null stands for a timeout as well as for an error. Only an error leaves a "Caught ERROR"
    // line, so a caller that loops on null needs its own condition to stop.
    return GuardValue<tBuffer*>(nullptr, "AllocateWriteBufferWithin",
                                [&] { return m_pSWS_Manager->AllocateWriteBufferWithin(timeoutMs); });
}

tBuffer* CPipral::AllocateReadBufferWithin(uint16_t reader, uint32_t timeoutMs) {
    return GuardValue<tBuffer*>(nullptr, "AllocateReadBufferWithin",
                                [&] { return Chain().AllocateReadBufferWithin(reader, timeoutMs); });
}

void CPipral::ReadLinesWithin(uint16_t reader, uint32_t timeoutMs, unsigned char* dest, int capacity, int lineBytes,
                              tReadLines& result) {
    // Cleared before the guarded part, so that an error raised before any reading, such as a
    // missing chain, leaves an empty result and not that of the previous call.
    result = tReadLines{};
    GuardValue(0, "ReadLinesWithin",
               [&] { return Chain().ReadLinesWithin(reader, timeoutMs, dest, capacity, lineBytes, result); });
}

void CPipral::SubmitReadBuffer(int bytesRead, uint16_t reader) {
    GuardValue(0, "SubmitReadBuffer", [&] {
        Chain().SubmitReadBuffer(bytesRead, reader);
        return 0;
    });
}

// ---------------------------------------------------------------- references

IScannerDataCol* CPipral::GetScannerRef() {
    // The type is named because nullptr alone does not tell the guard which pointer to return.
    return GuardValue<IScannerDataCol*>(nullptr, "GetScannerRef", [&] {
        CallLine("GetScannerRef");
        return m_pSWS_Manager->GetScannerRef();
    });
}

CLineMask* CPipral::GetLineMaskRef() {
    return GuardValue<CLineMask*>(nullptr, "GetLineMaskRef", [&] {
        CallLine("GetLineMaskRef");
        return m_pSWS_Manager->GetLineMaskRef();
    });
}

// ---------------------------------------------------------------- settings

int CPipral::SetBufferSize(int bytes) {
    return Guard(eErrSetBufferSize, "SetBufferSize", [&] {
        CallLine("SetBufferSize");
        m_pSWS_Manager->SetBufferSize(bytes);
        PipralLogLine(3, "SetBufferSize, m_BufferSize : " + std::to_string(bytes));
        return 0;
    });
}

int CPipral::GetBufferSize(int& bytes) {
    return Guard(eErrGetBufferSize, "GetBufferSize", [&] {
        CallLine("GetBufferSize");
        bytes = m_pSWS_Manager->GetBufferSize();
        return 0;
    });
}

int CPipral::Notify(eNotification item) {
    return Guard(eErrNotify, "Notify", [&] {
        CallLine("Notify");
        m_pSWS_Manager->Notify(item);
        return 0;
    });
}

int CPipral::StitchedImageRequested(bool on) {
    return Guard(eErrStitchedImageRequested, "StitchedImageRequested", [&] {
        PipralLogLine(1, "---CPipral( " + ModeName() + " )::StitchedImageRequested : " + Flag(on));
        m_pSWS_Manager->StitchedImageRequested(on);
        return 0;
    });
}

int CPipral::GetStitchedImageRequested(bool& on) {
    return Guard(eErrGetStitchedImageRequested, "GetStitchedImageRequested", [&] {
        on = m_pSWS_Manager->GetStitchedImageRequested();
        return 0;
    });
}

int CPipral::AllRealPixelsRequested(bool on) {
    return Guard(eErrAllRealPixelsRequested, "AllRealPixelsRequested", [&] {
        PipralLogLine(1, "---CPipral( " + ModeName() + " )::AllRealPixelsRequested : " + Flag(on));
        m_pSWS_Manager->AllRealPixelsRequested(on);
        return 0;
    });
}

int CPipral::SetShowNonImagePixels(bool on) {
    return Guard(eErrSetShowNonImagePixels, "SetShowNonImagePixels", [&] {
        m_pSWS_Manager->SetShowNonImagePixels(on);
        PipralLogLine(3, "  SetShowNonImagePixels: " + Flag(on));
        return 0;
    });
}

int CPipral::GetShowNonImagePixels(bool& on) {
    return Guard(eErrGetShowNonImagePixels, "GetShowNonImagePixels", [&] {
        on = m_pSWS_Manager->GetShowNonImagePixels();
        return 0;
    });
}

int CPipral::SetPermanent(const eEnableCalc list[kNrCalcs]) {
    return Guard(eErrSetPermanent, "SetPermanent", [&] {
        // An array parameter is really a pointer, so null is the only thing that can be checked.
        // The length is up to the caller: the list must have kNrCalcs entries here and in
        // GetPermanent, SetVolatile and AddCalculations.
        if (!list)
            Raise(__LINE__, "No list for SetPermanent");
        m_pSWS_Manager->SetPermanent(list);
        return 0;
    });
}

int CPipral::GetPermanent(eEnableCalc list[kNrCalcs]) {
    return Guard(eErrGetPermanent, "GetPermanent", [&] {
        if (!list)
            Raise(__LINE__, "No list for GetPermanent");
        m_pSWS_Manager->GetPermanent(list);
        return 0;
    });
}

int CPipral::SetVolatile(const eEnableCalc list[kNrCalcs]) {
    return Guard(eErrSetVolatile, "SetVolatile", [&] {
        if (!list)
            Raise(__LINE__, "No list for SetVolatile");
        m_pSWS_Manager->SetVolatile(list);
        return 0;
    });
}

int CPipral::AddCalculations(const bool list[kNrCalcs]) {
    return Guard(eErrAddCalculations, "AddCalculations", [&] {
        // This list holds plain flags, unlike the eEnableCalc entries of SetPermanent and
        // SetVolatile, so the lists cannot be exchanged.
        if (!list)
            Raise(__LINE__, "No list for AddCalculations");
        m_pSWS_Manager->AddCalculations(list);
        return 0;
    });
}

int CPipral::SetUseMode(int opticalResolution) {
    return Guard(eErrSetUseMode, "SetUseMode", [&] {
        m_pSWS_Manager->SetUseMode(opticalResolution);
        return 0;
    });
}

int CPipral::GetUseMode(int& opticalResolution) {
    return Guard(eErrGetUseMode, "GetUseMode", [&] {
        opticalResolution = m_pSWS_Manager->GetUseMode();  // logs "  GetUseMode: "
        return 0;
    });
}

int CPipral::ApplyMode(int resolution, bool& applied) {
    return Guard(eErrApplyMode, "ApplyMode", [&] {
        // There are two kinds of failure. When the manager does not apply the mode, `applied` is
        // false and the result belongs to error 1030. When it raises an error, the result belongs
        // to 1031 and `applied` keeps its old value.
        applied = m_pSWS_Manager->ApplyMode(resolution);
        return applied ? 0 : PipralErrorResult(eErrApplyModeNotApplied);
    });
}

int CPipral::ApplyModeByIndex(int index, bool& applied) {
    return Guard(eErrApplyModeByIndex, "ApplyModeByIndex", [&] {
        // Same split as in ApplyMode: 1032 for an index that was not applied, 1033 for an error
        // raised on the way.
        applied = m_pSWS_Manager->ApplyModeByIndex(index);
        return applied ? 0 : PipralErrorResult(eErrApplyModeByIndexNotApplied);
    });
}

int CPipral::RememberMode() {
    return Guard(eErrRememberMode, "RememberMode", [&] {
        m_pSWS_Manager->RememberMode();
        return 0;
    });
}

int CPipral::ReSetMode() {
    return Guard(eErrReSetMode, "ReSetMode", [&] {
        m_pSWS_Manager->ReSetMode();
        return 0;
    });
}

int CPipral::SetPaddingAlignment(ePaddingType type, eSide side, int bytes) {
    return Guard(eErrSetPaddingAlignment, "SetPaddingAlignment", [&] {
        // Comes before the log line and the chain, so a wrong type or side changes nothing.
        CheckPaddingIndex(type, side);
        PipralLogLine(3, "SetPaddingAlignment: " + std::to_string(bytes) + " (bytes)");
        Chain().SetPaddingAlignment(type, side, bytes);
        // When the caller supplied the scanner data, the line mask carries its own copy of the
        // alignment, which is kept equal to the chain's. The chain is set first: if it raises an
        // error, the mask keeps its old value too.
        if (m_pSWS_Manager->ScannerDataGiven())
            m_pSWS_Manager->GetLineMaskRef()->m_PaddingAlignment[type][side] = bytes;
        return 0;
    });
}

int CPipral::GetPaddingAlignment(ePaddingType type, eSide side, int& bytes) {
    return Guard(eErrGetPaddingAlignment, "GetPaddingAlignment", [&] {
        CheckPaddingIndex(type, side);
        bytes = Chain().GetPaddingAlignment(type, side);
        return 0;
    });
}

int CPipral::SetMinimumPadding(ePaddingType type, eSide side, int bytes) {
    // Setter and getter share one error number, so their results look alike and only the name in
    // the log line tells which of them failed. There is no line mask copy to update here, unlike
    // in SetPaddingAlignment.
    return Guard(eErrMinimumPadding, "SetMinimumPadding", [&] {
        CheckPaddingIndex(type, side);
        PipralLogLine(3, "SetMinimumPadding: " + std::to_string(bytes) + " (bytes)");
        Chain().SetMinimumPadding(type, side, bytes);
        return 0;
    });
}

int CPipral::GetMinimumPadding(ePaddingType type, eSide side, int& bytes) {
    return Guard(eErrMinimumPadding, "GetMinimumPadding", [&] {
        CheckPaddingIndex(type, side);
        bytes = Chain().GetMinimumPadding(type, side);
        return 0;
    });
}

int CPipral::SetMaxScanBufferLength(uint8_t length) {
    return Guard(eErrSetMaxScanBufferLength, "SetMaxScanBufferLength", [&] {
        m_pSWS_Manager->SetMaxScanBufferLength(length);
        PipralLogLine(3, "SetMaxScanBufferLength: " + std::to_string(length));
        return 0;
    });
}

int CPipral::GetMaxScanBufferLength(uint8_t& length) {
    return Guard(eErrGetMaxScanBufferLength, "GetMaxScanBufferLength", [&] {
        length = m_pSWS_Manager->GetMaxScanBufferLength();
        return 0;
    });
}

int CPipral::SetScanPhysicalWidthAndDpiAllowed(bool allowed) {
    return Guard(eErrSetScanPhysicalWidthAndDpiAllowed, "SetScanPhysicalWidthAndDpiAllowed", [&] {
        PipralLogLine(2, "SetScanPhysicalWidthAndDpiAllowed: " + Flag(allowed));
        m_pSWS_Manager->SetScanPhysicalWidthAndDpiAllowed(allowed);
        return 0;
    });
}

int CPipral::IsScanPhysicalWidthAndDpiAllowed(bool& allowed) {
    return Guard(eErrIsScanPhysicalWidthAndDpiAllowed, "IsScanPhysicalWidthAndDpiAllowed", [&] {
        allowed = m_pSWS_Manager->IsScanPhysicalWidthAndDpiAllowed();
        return 0;
    });
}

void CPipral::SetHighQualityMode(bool on) {
    PipralLogLine(1, "---CPipral( " + ModeName() + " )::SetHighQualityMode--- : " + Flag(on) + ", NOT YET SUPPORTED");
}

bool CPipral::GetHighQualityMode() {
    PipralLogLine(1, "---CPipral( " + ModeName() + " )::GetHighQualityMode---, NOT YET SUPPORTED");
    return false;
}

int CPipral::WriteBitModeToUse(tBitMode mode) {
    // The manager writes the outcome's log line.
    return Guard(eErrWriteBitModeToUse, "WriteBitModeToUse", [&] {
        // A mode that the manager refuses gives the result of error 1066, while an error raised
        // inside gives that of 1067.
        return m_pSWS_Manager->WriteBitModeToUse(mode) ? 0 : PipralErrorResult(eErrBitModeNotAvailable);
    });
}

int CPipral::ReadBitModeToUse(tBitMode* mode) {
    return Guard(eErrReadBitModeToUse, "ReadBitModeToUse", [&] {
        // A null pointer is answered like a mode without an entry, with the result of error 1048.
        // Nothing is raised, so no exception report is written; 1049 is left for real exceptions.
        if (!mode || !m_pSWS_Manager->ReadBitModeToUse(mode))
            return PipralErrorResult(eErrNoBitModeToUse);
        return 0;
    });
}

int CPipral::AddBitModeAvailable(tBitMode mode) {
    return Guard(eErrAddBitModeAvailable, "AddBitModeAvailable", [&] {
        m_pSWS_Manager->AddBitModeAvailable(mode);
        return 0;
    });
}

int CPipral::SetSetWindowSizes(int minimum, int maximum) {
    return Guard(eErrSetSetWindowSizes, "SetSetWindowSizes", [&] {
        m_pSWS_Manager->SetSetWindowSizes(minimum, maximum);
        PipralLogLine(3, "m_MinSetWindowSize: " + std::to_string(minimum) +
                             ", m_MaxSetWindowSize: " + std::to_string(maximum));
        return 0;
    });
}

int CPipral::GetSetWindowSizes(int& minimum, int& maximum) {
    return Guard(eErrGetSetWindowSizes, "GetSetWindowSizes", [&] {
        m_pSWS_Manager->GetSetWindowSizes(minimum, maximum);
        return 0;
    });
}

int CPipral::SetSpeedRequirement(eScanMode mode, int dpi, int speed1200) {
    return Guard(eErrSetSpeedRequirement, "SetSpeedRequirement", [&] {
        // Every mode other than eGray counts as color. The factor 1.5 appears only in the log text
        // below; dpi and speed are handed on as given.
        m_pSWS_Manager->AddSpeedRequirement(dpi, speed1200, mode != eGray);
        PipralLogLine(3,
                      std::string("SetSpeedRequirement (for this scanner we scan with dpi-y * 1.5 and downscale "
                                  "again in SW-scanner in y-direction with / 1.5): ") +
                          (mode != eGray ? "ColorTone" : "GrayTone") + ", dpi: " + std::to_string(dpi) +
                          ", Speed_1200: " + std::to_string(speed1200));
        return 0;
    });
}

int CPipral::SetFilePath48BitTiff(const wchar_t* path) {
    return Guard(eErrSetFilePath48BitTiff, "SetFilePath48BitTiff", [&] {
        // Null becomes an empty text, so the manager gets a valid string in either case. The ICC
        // path below is treated the same way.
        m_pSWS_Manager->SetFilePath48BitTiff(path ? path : L"");
        return 0;
    });
}

int CPipral::SetFilePath48BitTiff_ICC(const wchar_t* path) {
    return Guard(eErrSetFilePath48BitTiff_ICC, "SetFilePath48BitTiff_ICC", [&] {
        m_pSWS_Manager->SetFilePath48BitTiff_ICC(path ? path : L"");
        return 0;
    });
}

const wchar_t* CPipral::GetFilePath48BitTiff() { return m_pSWS_Manager->GetFilePath48BitTiff(); }

int CPipral::SetFilePath48BitTiff_UseBifTiff(bool bigTiff) {
    return Guard(eErrSetFilePath48BitTiff_UseBifTiff, "SetFilePath48BitTiff_UseBifTiff", [&] {
        m_pSWS_Manager->SetFilePath48BitTiff_UseBigTiff(bigTiff);
        if (bigTiff)
            PipralLogLine(3, "m_FilePath48BitTiff_UseBigTiff: true");
        return 0;
    });
}

int CPipral::GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has) {
    return Guard(eErrGetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline,
                 "GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline", [&] {
                     has = m_pSWS_Manager->GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline();
                     return 0;
                 });
}

void CPipral::SetFixedBlackValues(const float* values, int count) {
    GuardValue(0, "SetFixedBlackValues", [&] {
        PipralLogLine(1, "SetFixedBlackValues (in BCO)");
        // A count of 0 is allowed, even with a null pointer, and passes an empty list on. A count
        // of 3 with a null pointer is refused, as is a negative count, because the copy below
        // reads from values to values + count. There is no result, so a refusal shows only in the
        // log.
        if (count < 0 || (count > 0 && !values))
            Raise(__LINE__, "Invalid list for SetFixedBlackValues");
        // The values belong to the chain's black correction stages.
        Chain().SetBlackCorrectionValues(std::vector<float>(values, values + count));
        return 0;
    });
}

int CPipral::ScanBrailleBottomTurnOfTop() {
    return Guard(eErrScanBrailleBottomTurnOfTop, "ScanBrailleBottomTurnOfTop", [&] {
        PipralLogLine(3, "ScanBrailleBottomTurnOfTop requested");
        m_pSWS_Manager->ScanBrailleBottomTurnOfTop();
        return 0;
    });
}

int CPipral::ScanBrailleTopTurnOfBottom() {
    return Guard(eErrScanBrailleTopTurnOfBottom, "ScanBrailleTopTurnOfBottom", [&] {
        PipralLogLine(3, "ScanBrailleTopTurnOfBottom requested");
        m_pSWS_Manager->ScanBrailleTopTurnOfBottom();
        return 0;
    });
}

int CPipral::SetLiveStitchMode(tLiveStitchMode mode) {
    return Guard(eErrSetLiveStitchMode, "SetLiveStitchMode", [&] {
        PipralLogLine(3, "SetLiveStitchMode requested");
        m_pSWS_Manager->SetLiveStitchMode(mode);
        return 0;
    });
}

int CPipral::SetUseLiveAlignmentV2(bool version2) {
    return Guard(eErrSetUseLiveAlignmentV2, "SetUseLiveAlignmentV2", [&] {
        PipralLogLine(1, "---CPipral( " + ModeName() + " )::SetUseLiveAlignmentV2(" + Flag(version2) + ")");
        // A refusal by the manager and an error raised inside give the same result; only the
        // latter also leaves a "Caught ERROR" line.
        return m_pSWS_Manager->SetUseLiveAlignmentV2(version2) ? 0 : PipralErrorResult(eErrSetUseLiveAlignmentV2);
    });
}

// ---------------------------------------------------------------- client log lines

void CPipral::Log(int level, bool toClient, const char* text) {
    // A std::string must not be built from a null pointer, so null becomes an empty text here and
    // in the overloads below.
    const std::string t = text ? text : "";
    WriteClientLog(level, toClient, t, t);
}

// Level 2 is the level of all the overloads that take no level.
void CPipral::Log(bool toClient, const char* text) { Log(2, toClient, text); }

void CPipral::Log(bool toClient, const char* text1, const char* text2) {
    // The separating blank is added even when a part is missing: "a" and null give "a " with a
    // trailing blank.
    const std::string t = std::string(text1 ? text1 : "") + " " + (text2 ? text2 : "");
    WriteClientLog(2, toClient, t, t);
}

void CPipral::Log(bool toClient, const char* text1, const char* text2, const char* text3) {
    const std::string t =
        std::string(text1 ? text1 : "") + " " + (text2 ? text2 : "") + " " + (text3 ? text3 : "");
    WriteClientLog(2, toClient, t, t);
}

void CPipral::Log(bool toClient, const char* text, int value) {
    const std::string t = text ? text : "";
    WriteClientLog(2, toClient, t + " " + std::to_string(value), t + " : " + std::to_string(value));
}

void CPipral::Log(bool toClient, const char* text, long value) {
    const std::string t = text ? text : "";
    WriteClientLog(2, toClient, t + " " + std::to_string(value), t + " : " + std::to_string(value));
}

void CPipral::Log(bool toClient, const char* text, char value) {
    // The value is written as a character and not as a number: 65 appears as "A" where the
    // character set is ASCII.
    const std::string t = std::string(text ? text : "") + " " + std::string(1, value);
    WriteClientLog(2, toClient, t, t);
}

void CPipral::Log(bool toClient, const char* text, double value) {
    std::ostringstream s;
    // The stream's default format keeps six significant digits, so 3.14159265 is written as
    // 3.14159.
    s << (text ? text : "") << " " << value;
    WriteClientLog(2, toClient, s.str(), s.str());
}

void CPipral::Log(bool toClient, const char* text, bool value) {
    // A pointer converts to bool implicitly. It is the overload with two texts that keeps a string
    // literal from ending up here and being logged as 1.
    const std::string t = std::string(text ? text : "") + " " + Flag(value);
    WriteClientLog(2, toClient, t, t);
}

void CPipral::LogWithLocation(bool toClient, const std::string& text, const tSourceLocation& location) {
    // The result looks like "a.cpp(12:5) `f` - text". The default argument is evaluated where the
    // call stands, so the position is the caller's; a wrapper has to pass its own caller's
    // location on, or each line will name the wrapper.
    const std::string filled = std::string(location.file_name()) + "(" + std::to_string(location.line()) + ":" +
                               std::to_string(location.column()) + ") `" + location.function_name() + "` - " + text;
    WriteClientLog(2, toClient, filled, filled);
}

void CPipral::ExternalLog(const char* text) {
    // Goes to the main log only, without the client prefix and without the callback.
    PipralLogLine(2, std::string("--------------------- External log: ") + (text ? text : "") +
                         "   ---------------------");
}

void CPipral::LogText(const char* text) {
    const std::string t = text ? text : "";
    // Puts the remark between the rows of the settings file, where it is dropped if that file is
    // closed, and also into the main log at level 1, so it is not tied to the settings file.
    WriteScanSettingsLine("--- " + t + " ---");
    PipralLogLine(1, "--- External log: " + t + " ---");
}

bool CPipral::HasLogging() const { return g_LogLevel > 0; }

void CPipral::OpenLogSettings() {
    int cameras = 0;
    IScannerDataCol* data = m_pSWS_Manager->GetScannerRef();
    // The count is tested before entry 0 is fetched, and the entry before it is used. When one of
    // them is missing, the camera count stays 0 and the captions get no ppc columns.
    if (data && data->GetNrScannerData() > 0 && data->GetScannerData(0))
        cameras = data->GetScannerData(0)->GetNrCam();
    OpenScanSettingsLog(cameras);
}

void CPipral::CloseLogSettings() { CloseScanSettingsLog(); }

void CPipral::LogScanSettings(uint8_t scanModeByte) {
    // The captions begin with an empty first column, and this fixed word fills it, so the values
    // that the manager appends start at the second column. A change to the order of the captions
    // in client_log.cpp must be matched by what the manager appends.
    std::string row = "scanScan, ";
    m_pSWS_Manager->AppendScanSettings(row, scanModeByte);
    WriteScanSettingsLine(row);
}

}  // namespace pipral
