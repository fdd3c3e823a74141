// CPipral: the pipeline of one opened scanner as the scanner library drives
// it. It owns one pipeline manager (CSWS_Manager) and forwards each call to
// the manager or to the manager's processor chain; what it adds is the call
// log line, the result codes, the guard around the operations, the scan
// counter and the process-wide callbacks.
//
// Results: 0 on success, a manager result (9730 from SetWindowBuffer) or the
// library result code of the operation's error number (PipralErrorResult).
// Guarded operations catch every error raised inside, write the exception
// report and "Caught ERROR in CPipral::<name>", and answer with their own
// result; their work up to the error is not undone. Unguarded operations
// (constructor, SetLightCycleSupport, SetCallBacks, scanTestDump, the client
// log operations, NotificationOfStopRequest, SetHighQualityMode,
// GetHighQualityMode, GetFilePath48BitTiff) pass errors on.
//
// Calling order: constructor, Init, the model's settings; per scan
// SetWindowBuffer, the per-scan settings, SetupForScan, CalcControlRAMBuffer,
// Start, then write buffers in on one thread and read buffers out on another
// until the last buffer; IsIdle before the next command; Stop and delete.
// Everything but the four buffer calls comes from one thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "models/conf_mgr.h"
#include "pipeline/base/host.h"
#include "pipeline/base/utilities.h"
#include "pipeline/buffers/buffer.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/manager/sws_manager.h"
#include "pipeline/pipral.h"

namespace pipral {
#if defined(__cpp_lib_source_location)
using tSourceLocation = std::source_location;
#else
// Compilers whose library has no std::source_location yet (clang 14 with
// libstdc++ 12) get the same four values from the builtins.
struct tSourceLocation {
    static constexpr tSourceLocation current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             unsigned line = __builtin_LINE(), unsigned column = __builtin_COLUMN()) {
        return tSourceLocation{file, function, line, column};
    }
    constexpr const char* file_name() const { return m_file; }
    constexpr const char* function_name() const { return m_function; }
    constexpr unsigned line() const { return m_line; }
    constexpr unsigned column() const { return m_column; }
    const char* m_file;
    const char* m_function;
    unsigned m_line;
    unsigned m_column;
};
#endif
}  // namespace pipral

// Precision of a gamma table as the host sends it.
enum ePrecision : int { ePrecision8Bit = 0, ePrecision12Bit = 1, ePrecision16Bit = 2 };

namespace pipral {

// Error numbers of the facade (library error table, module of the scanner
// library). Where an operation has one number, it answers an error with it.
enum ePipralError : int {
    eErrInit = 1004,
    eErrGetExpectedBytesPerLine = 1005,
    eErrGetCurrentScanParameters = 1006,
    eErrGetInputParameters = 1007,
    eErrGetOutputParameters = 1008,
    eErrStart = 1009,
    eErrStop = 1010,
    eErrIsIdle = 1011,
    eErrSetGammaBuffer = 1012,
    eErrSetBWPointBuffer = 1013,
    eErrSetWindowBuffer = 1014,
    eErrSetupForScan = 1015,
    eErrQuickSetupForScan = 1016,
    eErrSetOddEvenPixels = 1017,
    eErrCalcControlRAMBuffer = 1018,
    eErrSetBufferSize = 1019,
    eErrGetBufferSize = 1020,
    eErrNotify = 1021,
    eErrStitchedImageRequested = 1022,
    eErrGetStitchedImageRequested = 1023,
    eErrAllRealPixelsRequested = 1024,
    eErrSetPermanent = 1025,
    eErrGetPermanent = 1026,
    eErrSetVolatile = 1027,
    eErrSetUseMode = 1028,
    eErrGetUseMode = 1029,
    eErrApplyModeNotApplied = 1030,
    eErrApplyMode = 1031,
    eErrApplyModeByIndexNotApplied = 1032,
    eErrApplyModeByIndex = 1033,
    eErrRememberMode = 1034,
    eErrReSetMode = 1035,
    eErrAddCalculations = 1036,
    eErrSetShowNonImagePixels = 1037,
    eErrGetShowNonImagePixels = 1038,
    eErrSetPaddingAlignment = 1039,
    eErrGetPaddingAlignment = 1040,
    eErrMinimumPadding = 1041,  // SetMinimumPadding and GetMinimumPadding
    eErrSetMaxScanBufferLength = 1043,
    eErrGetMaxScanBufferLength = 1044,
    eErrSetScanPhysicalWidthAndDpiAllowed = 1045,
    eErrIsScanPhysicalWidthAndDpiAllowed = 1046,
    eErrBypass = 1047,
    eErrNoBitModeToUse = 1048,
    eErrReadBitModeToUse = 1049,
    eErrAddBitModeAvailable = 1050,
    eErrSetSetWindowSizes = 1051,
    eErrGetSetWindowSizes = 1052,
    eErrSetSpeedRequirement = 1053,
    eErrSetFilePath48BitTiff = 1054,
    eErrSetFilePath48BitTiff_ICC = 1055,
    eErrSetFilePath48BitTiff_UseBifTiff = 1056,
    eErrGetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline = 1057,
    eErrScanBrailleBottomTurnOfTop = 1058,
    eErrScanBrailleTopTurnOfBottom = 1059,
    eErrSetLiveStitchMode = 1060,
    eErrIsConverting = 1061,
    eErrDoPerformanceTest = 1062,
    eErrGetProcessedInfo = 1063,
    eErrGetNrLinesLostInConversion = 1064,
    eErrResetBufferSystem = 1065,
    eErrBitModeNotAvailable = 1066,
    eErrWriteBitModeToUse = 1067,
    eErrSetUseLiveAlignmentV2 = 1083,
};

class CPipral {
public:
    // log: the client's log callback (process-wide: the pipeline constructed
    // last serves all); scannerData, lineMask: null to let the pipeline create
    // and own them; confMgr: the model configuration, kept by the caller and
    // deleted after the pipeline. Not guarded.
    CPipral(PipralLogCallback log, int hScanner, int id, IScannerDataCol* scannerData, CLineMask* lineMask,
            ::eMemoryMode memoryMode, int sharedMemorySize, CConfMgr* confMgr, bool applyFirstMode);
    ~CPipral();
    CPipral(const CPipral&) = delete;
    CPipral& operator=(const CPipral&) = delete;

    // ---- life ----
    int Init(bool input16Bit, bool calc16Bit, eCalcMode calcMode, bool output16Bit, int unused);
    void SetLightCycleSupport(uint8_t severalCycles, uint8_t nrCycles);
    // The host's thread start for every pipeline thread of the process.
    static void SetCallBacks(tCallbacks callbacks);
    int GetNrScans() const { return m_NrScans; }
    int GetNextUniqueFileNumber();
    void scanTestDump();

    // ---- scan preparation and control ----
    // The buffer is the caller's; it is rewritten in place with the adapted window.
    int SetWindowBuffer(unsigned char* buffer, int length);
    int SetGammaBuffer(unsigned char* table, int length, ePrecision precision);
    int SetBWPointBuffer(unsigned char* buffer, int length);
    int SetupForScan(int lineLimitSelector, eOddEvenPixels oddEven);
    int QuickSetupForScan();
    int SetOddEvenPixels(eOddEvenPixels type, unsigned char* list, int length);
    int CalcControlRAMBuffer(int nrCam, int* pOffset, int* pLength, unsigned char* buffer, int bufferLength,
                             bool upsampled, bool lostPixels, bool cameraPairs, eOddEvenPixels oddEven,
                             int oddEvenGap, int bytesPerSample, unsigned char* oddEvenBits);
    int GetExpectedBytesPerLine(int& bytes);
    int GetCurrentScanParameters(CImPar& out);
    int GetInputParameters(CImPar& out);
    int GetOutputParameters(CImPar& out);
    eScanMode GetScanMode();  // -1 after an error
    int* GetBytesPerCamera(eEnds ends, int& count);
    // scanModeByte: the READ data type of the scan; 0xFC and 0xFD, or
    // wholeCycle, make the splitter deal whole light cycles.
    int Start(uint8_t scanModeByte, bool wholeCycle);
    int Stop();
    int IsIdle(bool& idle);
    void NotificationOfStopRequest(bool stopRequested);
    int ResetBufferSystem();
    int Bypass(bool on);
    int DoPerformanceTest(bool parallel, int count);
    int GetProcessedInfo(tProcessedInfo* first, tProcessedInfo* last);
    int GetNrLinesLostInConversion(int& lines);
    int IsConverting(bool converting);
    uint8_t GetExposuresPerLine();

    // ---- buffers (the pipeline's pools; see the calling order) ----
    tBuffer* AllocateWriteBuffer();
    void SubmitWriteBuffer();
    tBuffer* AllocateReadBuffer(uint16_t reader);
    void SubmitReadBuffer(int bytesRead, uint16_t reader);
    // Bounded forms: null when no buffer came within timeoutMs (the platform
    // clock), so a caller can look at a stop request between waits.
    tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs);
    tBuffer* AllocateReadBufferWithin(uint16_t reader, uint32_t timeoutMs);
    // The reader's read of whole lines into its own memory (CSWS::ReadLinesWithin);
    // nothing read (result.got false) on an error.
    void ReadLinesWithin(uint16_t reader, uint32_t timeoutMs, unsigned char* dest, int capacity, int lineBytes,
                         tReadLines& result);

    // ---- references (owned by the pipeline unless the constructor got them) ----
    IScannerDataCol* GetScannerRef();
    CLineMask* GetLineMaskRef();

    // ---- settings ----
    int SetBufferSize(int bytes);
    int GetBufferSize(int& bytes);
    int Notify(eNotification item);
    int StitchedImageRequested(bool on);
    int GetStitchedImageRequested(bool& on);
    int AllRealPixelsRequested(bool on);
    int SetShowNonImagePixels(bool on);
    int GetShowNonImagePixels(bool& on);
    int SetPermanent(const eEnableCalc list[kNrCalcs]);
    int GetPermanent(eEnableCalc list[kNrCalcs]);
    int SetVolatile(const eEnableCalc list[kNrCalcs]);
    int AddCalculations(const bool list[kNrCalcs]);
    int SetUseMode(int opticalResolution);
    int GetUseMode(int& opticalResolution);
    int ApplyMode(int resolution, bool& applied);
    int ApplyModeByIndex(int index, bool& applied);
    int RememberMode();
    int ReSetMode();
    int SetPaddingAlignment(ePaddingType type, eSide side, int bytes);
    int GetPaddingAlignment(ePaddingType type, eSide side, int& bytes);
    int SetMinimumPadding(ePaddingType type, eSide side, int bytes);
    int GetMinimumPadding(ePaddingType type, eSide side, int& bytes);
    int SetMaxScanBufferLength(uint8_t length);
    int GetMaxScanBufferLength(uint8_t& length);
    int SetScanPhysicalWidthAndDpiAllowed(bool allowed);
    int IsScanPhysicalWidthAndDpiAllowed(bool& allowed);
    void SetHighQualityMode(bool on);
    bool GetHighQualityMode();
    int WriteBitModeToUse(tBitMode mode);
    // mode->ScanMode in, mode->NrBits out.
    int ReadBitModeToUse(tBitMode* mode);
    int AddBitModeAvailable(tBitMode mode);
    int SetSetWindowSizes(int minimum, int maximum);
    int GetSetWindowSizes(int& minimum, int& maximum);
    int SetSpeedRequirement(eScanMode mode, int dpi, int speed1200);
    int SetFilePath48BitTiff(const wchar_t* path);
    int SetFilePath48BitTiff_ICC(const wchar_t* path);
    const wchar_t* GetFilePath48BitTiff();
    int SetFilePath48BitTiff_UseBifTiff(bool bigTiff);
    int GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has);
    void SetFixedBlackValues(const float* values, int count);
    int ScanBrailleBottomTurnOfTop();
    int ScanBrailleTopTurnOfBottom();
    int SetLiveStitchMode(tLiveStitchMode mode);
    int SetUseLiveAlignmentV2(bool version2);

    // ---- client log lines and the scan-settings log (not guarded) ----
    void Log(int level, bool toClient, const char* text);
    void Log(bool toClient, const char* text);
    void Log(bool toClient, const char* text1, const char* text2);
    void Log(bool toClient, const char* text1, const char* text2, const char* text3);
    void Log(bool toClient, const char* text, int value);
    void Log(bool toClient, const char* text, long value);
    void Log(bool toClient, const char* text, char value);
    void Log(bool toClient, const char* text, double value);
    void Log(bool toClient, const char* text, bool value);
    void LogWithLocation(bool toClient, const std::string& text,
                         const tSourceLocation& location = tSourceLocation::current());
    void ExternalLog(const char* text);
    void LogText(const char* text);
    bool HasLogging() const;
    void OpenLogSettings();
    void CloseLogSettings();
    void LogScanSettings(uint8_t scanModeByte);

    // The manager, for the scanner library's own tests and tools.
    CSWS_Manager& Manager() { return *m_pSWS_Manager; }

private:
    void CallLine(const char* operation) const;
    std::string ModeName() const;
    CSWS& Chain() const;
    template <typename F>
    int Guard(int number, const char* operation, F&& work);
    template <typename T, typename F>
    T GuardValue(T onError, const char* operation, F&& work);

    std::unique_ptr<CSWS_Manager> m_pSWS_Manager;
    int m_NrScans = 0;
};

namespace internal {
// Tests: the guarded operation of that name fails as if its work had raised
// an error (null or empty: none).
void InjectFacadeFaultForTesting(const char* operation);
}  // namespace internal

}  // namespace pipral
