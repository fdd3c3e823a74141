// What the scanner library needs of the image pipeline library: the host
// callback block, the configuration manager of a scanner model and the
// pipeline facade, and the library-level functions.
//
// Header only. The pipeline library installs its implementation with
// SetPipralLibrary() when it is loaded (its pipelines are pipral::CPipral of
// "pipeline/pipral_facade.h" behind the CPipral interface below); until then PipralLibrary() is null
// and a scanner that needs a software pipeline cannot be opened.
#pragma once
#include <cstdint>

// Host callbacks of the pipeline and of the scanner library's own threads.
// Laid out as the host passes it: five callback pointers, two texts and seven
// 32-bit values (88 bytes with 64-bit pointers). The scanner library's public
// header carries the same definition for its C clients.
#ifndef QLN_TCALLBACKS_DEFINED
#define QLN_TCALLBACKS_DEFINED
typedef struct tCallbacks {
    // Runs body(bodyArgument) on a thread of the host; may return before the
    // body ends.
    void (*startThread)(const char* name, int priority, int reserved, void (*body)(void*), void* bodyArgument);
    void* callback2;
    void* callback3;
    void* callback4;
    void* callback5;
    const char* text1;  // at most 199 characters are kept
    const char* text2;
    int32_t value[7];
} tCallbacks;
#endif

// Memory mode of a pipeline: how large the stages' own buffers are made.
// eRegular (0) is the default layout.
enum eMemoryMode : int { eMemoryModeDefault = 0, eRegular = 0, eLight = 1, eZero = 2 };

// Configuration manager: one class per scanner model, chosen by the family
// code (pipeline/models). Only a pointer passes through this seam; whoever
// calls its operations includes "models/conf_mgr.h".
namespace pipral {
class CConfMgr;
class CImPar;
}
using CConfMgr = pipral::CConfMgr;
struct tBuffer;
struct tReadLines;

// The pipeline of one scanner.
class CPipral {
public:
    virtual ~CPipral() = default;
    virtual int Init(int bitModes, int one, int calcMode, int confMgrValue, int localScanner) = 0;
    virtual void Notify(int code) = 0;
    virtual void Log(bool error, const char* text) = 0;
    virtual void Log(bool error, const char* text, int value) = 0;
    virtual void Log(bool error, const char* text, const char* value) = 0;
    virtual void Log(bool error, const char* text, bool value) = 0;
    virtual void SetLightCycleSupport(bool supported, int numberOfModes) = 0;
    virtual void SetScanPhysicalWidthAndDpiAllowed(bool allowed) = 0;
    virtual void* GetScannerRef() = 0;
    virtual void* GetLineMaskRef() = 0;
    virtual void Stop() = 0;

    // Set-up of the pipeline by the scanner library's driver. A pipeline
    // that does not take a step refuses it (result -115 or false).
    // Bit mode: type 2 gray, 5 colour, with its bits per pixel.
    virtual void AddBitModeAvailable(int /*type*/, int /*bits*/) {}
    virtual void WriteBitModeToUse(int /*type*/, int /*bits*/) {}
    // The calculations to run, one flag per calculation number.
    virtual int AddCalculations(const bool* /*add*/, int /*count*/) { return -115; }
    virtual int SetBufferSize(int /*bytes*/) { return -115; }
    virtual bool ApplyModeByIndex(int /*index*/) { return false; }
    virtual bool IsScanPhysicalWidthAndDpiAllowed() { return false; }
    virtual int SetMaxScanBufferLength(int /*length*/) { return -115; }
    virtual int SetPaddingAlignment(int /*type*/, int /*side*/, int /*alignment*/) { return -115; }
    virtual int SetMinimumPadding(int /*type*/, int /*side*/, int /*pixels*/) { return -115; }
    virtual int SetSetWindowSizes(int /*first*/, int /*second*/) { return -115; }
    virtual int SetSpeedRequirement(int /*scanMode*/, int /*resolution*/, int /*speed*/) { return -115; }
    // Resolution the scanner is used at (binning).
    virtual int SetUseMode(int /*resolution*/) { return 0; }
    // True when no stage of the pipeline has work left.
    virtual bool IsIdle() { return true; }
    // What a second pipeline on the same scanner takes over from the first.
    virtual int GetBufferSize() { return 0; }
    virtual int GetPaddingAlignment(int /*type*/, int /*side*/) { return 0; }
    virtual int GetMinimumPadding(int /*type*/, int /*side*/) { return 0; }
    virtual void GetSetWindowSizes(int& first, int& second) { first = second = 0; }

    // The image parameters of the pipeline's output (colours per pixel, pixels
    // and bytes per line ...); 0 or the pipeline's error.
    virtual int GetOutputParameters(pipral::CImPar& /*out*/) { return -115; }
    // The image parameters of the pipeline's input (the raw lines); 0 or the
    // pipeline's error.
    virtual int GetInputParameters(pipral::CImPar& /*out*/) { return -115; }
    // The pipeline writes its own log (a log level above 0).
    virtual bool HasLogging() { return false; }
    // The next number of the pipeline's numbered files ("<n>_..."), or -1.
    virtual int GetNextUniqueFileNumber() { return -1; }
    // Scans started since the pipeline was initialised.
    virtual int GetNrScans() { return 0; }

    // ---- what the scanner library's set window, sends, writes and test dump
    // hand to the pipeline (defaults: refused / nothing) ----
    // Takes the client's SET WINDOW list and rewrites it in place into the
    // firmware's window; 9730 when the window is refused.
    virtual int SetWindowBuffer(unsigned char* /*buffer*/, int /*length*/) { return -115; }
    virtual int SetGammaBuffer(const unsigned char* /*table*/, int /*length*/, int /*precision*/) { return -115; }
    virtual int SetBWPointBuffer(const unsigned char* /*buffer*/, int /*length*/) { return -115; }
    virtual int StitchedImageRequested(bool /*on*/) { return -115; }
    virtual int SetShowNonImagePixels(bool /*on*/) { return -115; }
    virtual void SetHighQualityMode(bool /*on*/) {}
    virtual int SetLiveStitchMode(int /*mode*/) { return -115; }
    virtual int DoPerformanceTest(bool /*parallel*/, int /*count*/) { return -115; }
    // The permanent switch of every stage (values of eEnableCalc, one per
    // stage in chain order).
    virtual int SetPermanent(const int* /*list*/, int /*count*/) { return -115; }
    virtual void scanTestDump() {}

    // ---- what the scanner library's scan, read and drain ask of the
    // pipeline (defaults: refused -115 / no buffer / nothing) ----
    virtual int GetMaxScanBufferLength(uint8_t& length) { length = 0; return -115; }
    virtual int Bypass(bool /*on*/) { return -115; }
    virtual int AllRealPixelsRequested(bool /*on*/) { return -115; }
    // One eEnableCalc value per stage in chain order.
    virtual int SetVolatile(const int* /*list*/, int /*count*/) { return -115; }
    // lineLimitSelector: 1 a calibration or whole-cycle scan, -1 a normal
    // scan, other values as the chain takes them.
    virtual int SetupForScan(int /*lineLimitSelector*/) { return -115; }
    // The next scan of a batch with the previous scan's set-up.
    virtual int QuickSetupForScan() { return -115; }
    // Lines the pipeline drops when it converts raw data (its line delays).
    virtual int GetNrLinesLostInConversion(int& lines) { lines = 0; return -115; }
    virtual int GetExpectedBytesPerLine(int& bytes) { bytes = 0; return -115; }
    virtual int ResetBufferSystem() { return -115; }
    virtual int StartScan(uint8_t /*scanModeByte*/, bool /*wholeCycle*/) { return -115; }
    virtual int IsConverting(bool /*converting*/) { return -115; }
    virtual uint8_t GetExposuresPerLine() { return 0; }
    // Whether a calculation of the chain needs the exposures per scan line
    // the scanner reports (in the write buffers' UsedExposuresPerLine).
    virtual int GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has) {
        has = false;
        return -115;
    }
    // Null when no buffer came within timeoutMs (or the pipeline has none).
    virtual tBuffer* AllocateWriteBufferWithin(uint32_t /*timeoutMs*/) { return nullptr; }
    virtual void SubmitWriteBuffer() {}
    virtual tBuffer* AllocateReadBufferWithin(uint16_t /*reader*/, uint32_t /*timeoutMs*/) { return nullptr; }
    virtual void SubmitReadBuffer(int /*bytesRead*/, uint16_t /*reader*/) {}
    // The reader's read of whole lines into its own memory
    // (pipeline/buffers/buffer.h, ReadLinesThrough): one read buffer within
    // timeoutMs, at most `capacity` bytes, whole lines of `lineBytes` when it
    // holds more; what it read is handed back. False when the pipeline does
    // not offer it (the caller takes and hands back the buffer itself).
    virtual bool ReadLinesWithin(uint16_t /*reader*/, uint32_t /*timeoutMs*/, unsigned char* /*dest*/,
                                 int /*capacity*/, int /*lineBytes*/, tReadLines& /*result*/) {
        return false;
    }

    // ---- scan preparation by the scanner library's driver (defaults:
    // refused) ----
    // The scan parameters of the last window.
    virtual int GetCurrentScanParameters(pipral::CImPar& /*out*/) { return -115; }
    // Set-up for a scan with the odd/even pixel type (eOddEvenPixels).
    virtual int SetupForScan(int /*setupValue*/, int /*oddEvenType*/) { return -115; }
    // The control memory of all cameras into buffer; offsets and lengths of
    // each camera's block (count entries), the odd/even table into oddEvenBits.
    virtual int CalcControlRAMBuffer(int /*count*/, int* /*offsets*/, int* /*lengths*/, unsigned char* /*buffer*/,
                                     int /*bufferLength*/, bool /*upsampled*/, bool /*normalScan*/,
                                     bool /*cameraPairs*/, int /*oddEvenType*/, int /*oddEvenExtra*/,
                                     int /*bytesPerSample*/, unsigned char* /*oddEvenBits*/) {
        return -115;
    }
    virtual int SetOddEvenPixels(int /*type*/, unsigned char* /*list*/, int /*length*/) { return -115; }
    // ---- a client's text in the pipeline's logs (defaults: nothing written) ----
    // The text as a line of the pipeline's own log.
    virtual void LogText(const char* /*text*/) {}
    // The text as a line of the pipeline's external (client) log.
    virtual void ExternalLog(const char* /*text*/) {}
    // ---- what the scanner library's reads and calibration transfers ask
    // of the pipeline (defaults: refused -115 / off) ----
    virtual int GetStitchedImageRequested(bool& on) { on = false; return -115; }
    virtual bool GetHighQualityMode() { return false; }
    // Pixels per camera at the pipeline's input (ends 0) or output (1): at
    // most `capacity` values, the number of cameras into `count`.
    virtual int GetBytesPerCamera(int /*ends*/, int* /*values*/, int /*capacity*/, int& count) {
        count = 0;
        return -115;
    }
    // The permanent switch of every stage (count entries of eEnableCalc).
    virtual int GetPermanent(int* /*list*/, int /*count*/) { return -115; }
    virtual int GetShowNonImagePixels(bool& on) { on = false; return -115; }
    virtual int GetUseMode(int& resolution) { resolution = 0; return -115; }
    // Keeps the applied mode, and puts it back.
    virtual int RememberMode() { return -115; }
    virtual int ReSetMode() { return -115; }
    // ---- the parameter lists of the buffer commands (defaults: not available) ----
    virtual int ReadBitModeToUse(int /*type*/, int& bits) { bits = 0; return -115; }
    // Paths in the thread's multibyte encoding; the read one is cut to `size` - 1 characters.
    virtual int SetFilePath48BitTiff(const char* /*path*/) { return -115; }
    virtual int GetFilePath48BitTiff(char* path, int size) {
        if (path && size > 0)
            path[0] = 0;
        return -115;
    }
    virtual int SetFilePath48BitTiff_ICC(const char* /*path*/) { return -115; }
    virtual int SetFilePath48BitTiff_UseBifTiff(bool /*bigTiff*/) { return -115; }
    virtual int SetFixedBlackValues(const float* /*values*/, int /*count*/) { return -115; }
    virtual int ScanBrailleBottomTurnOfTop() { return -115; }
    virtual int ScanBrailleTopTurnOfBottom() { return -115; }
    virtual int SetUseLiveAlignmentV2(bool /*version2*/) { return -115; }
};

using PipralLogCallback = int (*)(int code, const char* text);

// Library-level functions of the pipeline library.
class IPipralLibrary {
public:
    virtual ~IPipralLibrary() = default;
    virtual void OpenPipralLib() = 0;
    virtual CPipral* CreatePipral(PipralLogCallback log, int localScanner, int apiHandle, void* scannerData,
                                  void* lineMask, eMemoryMode memoryMode, uint32_t sharedMemorySize,
                                  CConfMgr* confMgr, bool openedByTestSuite) = 0;
    virtual void SetCallBacks(tCallbacks callbacks) = 0;
    virtual void GetHostInfo(int& calcMode, int& value) = 0;
    virtual void CheckHeap() = 0;
    // [EXTRAS] FORCE_VAD_FAMILY of the pipeline's ini file (0: not forced).
    virtual int ForcedVadFamily() = 0;
    // A number of the pipeline's ini file ([SCANNER] DISABLE_PROCESSING,
    // [EXTRAS] SIMULATE_ATAC ...); the default when it is not there.
    virtual int IniValue(const char* /*section*/, const char* /*key*/, int defaultValue) { return defaultValue; }
    // Process-wide pipeline log line (no pipeline object needed).
    virtual void Log(bool error, const char* text) = 0;
    // The pipeline's exception report for an exception that a guard of the
    // scanner library caught around pipeline calls: its log line and the
    // client's log callback; answers the result code of error 1068. A stand-in
    // library without the report writes nothing and answers 0.
    virtual int Eval_Exception(int /*code*/) { return 0; }
};

// The code the exception report gives an exception thrown by the program.
inline constexpr int kCppExceptionCode = static_cast<int>(0xE06D7363u);

namespace pipral_detail {
inline IPipralLibrary* g_library = nullptr;
}

// The installed pipeline library, or null.
inline IPipralLibrary* PipralLibrary() { return pipral_detail::g_library; }
inline void SetPipralLibrary(IPipralLibrary* library) { pipral_detail::g_library = library; }
