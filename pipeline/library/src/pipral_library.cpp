/*
 * Creates scan pipelines for callers that know only abstract interfaces, and carries their calls
 * over to the facade's stricter types. InstallPipralLibrary registers a single factory object,
 * whose CreatePipral builds one adapter per pipeline. Each adapter owns its facade by value and
 * adds no state or locking of its own. A call arrives as plain integers and pointers, is narrowed,
 * padded or cast here, and goes on to the facade. Answers come back as the facade's own code, or
 * through a local that is preset so the caller gets a defined value. FacadeOf leads from the
 * abstract pointer back to the facade.
 */
#include "pipeline/library/pipral_library.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "pipeline/base/host.h"
#include "pipeline/base/ini.h"
#include "pipeline/library/client_log.h"
#include "pipeline/pipral_facade.h"

namespace pipral {

namespace {

// The pipeline as the scanner library's driver holds it (its abstract
// ::CPipral seam, C-style arguments), each call mapped onto the facade
// pipral::CPipral. Both sides keep the class name their callers know; this
// adapter is the one place where the two meet.
class CDriverSeamOnFacade final : public ::CPipral {
public:
    // The size arrives unsigned but the facade takes an int, so it is capped before the cast:
    // 3000000000 becomes 2147483647 instead of turning negative.
    CDriverSeamOnFacade(PipralLogCallback log, int hScanner, int id, IScannerDataCol* data, CLineMask* mask,
                        ::eMemoryMode memoryMode, uint32_t sharedMemorySize, CConfMgr* confMgr, bool applyFirstMode)
        : m_facade(log, hScanner, id, data, mask, memoryMode,
                   static_cast<int>(std::min<uint32_t>(sharedMemorySize, INT32_MAX)), confMgr, applyFirstMode) {}

    // The reference is valid only as long as this adapter lives, because the facade is a member of
    // it.
    pipral::CPipral& Facade() { return m_facade; }

    // The three 16-bit switches are C-style integers: 0 is off and anything else, such as 2 or -1,
    // is on.
    int Init(int input16Bit, int calc16Bit, int calcMode, int output16Bit, int scanner) override {
        return m_facade.Init(input16Bit != 0, calc16Bit != 0, static_cast<eCalcMode>(calcMode), output16Bit != 0,
                             scanner);
    }
    // The cast to an enum checks nothing at run time, here and in the other methods that take an
    // enum as int. Callers must pass numbers that match the facade's enumerators.
    void Notify(int code) override { m_facade.Notify(static_cast<eNotification>(code)); }
    void Log(bool toClient, const char* text) override { m_facade.Log(toClient, text); }
    void Log(bool toClient, const char* text, int value) override { m_facade.Log(toClient, text, value); }
    void Log(bool toClient, const char* text, const char* value) override { m_facade.Log(toClient, text, value); }
    void Log(bool toClient, const char* text, bool value) override { m_facade.Log(toClient, text, value); }
    void SetLightCycleSupport(bool several, int count) override {
        // The count is limited before it is narrowed to one byte, so 300 arrives as 255 and -1 as
        // 0; a bare cast would have made 300 into 44.
        m_facade.SetLightCycleSupport(several ? 1 : 0, static_cast<uint8_t>(std::clamp(count, 0, 255)));
    }
    void SetScanPhysicalWidthAndDpiAllowed(bool allowed) override {
        m_facade.SetScanPhysicalWidthAndDpiAllowed(allowed);
    }
    void* GetScannerRef() override { return m_facade.GetScannerRef(); }
    void* GetLineMaskRef() override { return m_facade.GetLineMaskRef(); }
    void Stop() override { m_facade.Stop(); }
    void AddBitModeAvailable(int type, int bits) override { m_facade.AddBitModeAvailable({type, bits}); }
    void WriteBitModeToUse(int type, int bits) override { m_facade.WriteBitModeToUse({type, bits}); }
    int AddCalculations(const bool* add, int count) override {
        // A count of 0 with a valid pointer passes this test and asks the facade for a list with
        // every switch off.
        if (!add || count < 0)
            return PipralErrorResult(eErrAddCalculations);
        // The facade is handed a full list of kNrCalcs switches, so a shorter list from the caller
        // is padded with false and entries beyond kNrCalcs are dropped.
        bool list[kNrCalcs] = {};
        std::copy_n(add, std::min(count, kNrCalcs), list);
        return m_facade.AddCalculations(list);
    }
    int SetBufferSize(int bytes) override { return m_facade.SetBufferSize(bytes); }
    // The caller gets only the flag, not the facade's result code. Presetting it to false means a
    // call that leaves the flag untouched reads as not applied.
    bool ApplyModeByIndex(int index) override {
        bool applied = false;
        m_facade.ApplyModeByIndex(index, applied);
        return applied;
    }
    bool IsScanPhysicalWidthAndDpiAllowed() override {
        bool allowed = false;
        m_facade.IsScanPhysicalWidthAndDpiAllowed(allowed);
        return allowed;
    }
    int SetMaxScanBufferLength(int length) override {
        // Tested before the cast to one byte, because 256 would otherwise wrap to 0 and be taken
        // as a real length. Both 0 and 255 are passed on.
        if (length < 0 || length > 255)
            return PipralErrorResult(eErrSetMaxScanBufferLength);
        return m_facade.SetMaxScanBufferLength(static_cast<uint8_t>(length));
    }
    int SetPaddingAlignment(int type, int side, int bytes) override {
        return m_facade.SetPaddingAlignment(static_cast<ePaddingType>(type), static_cast<eSide>(side), bytes);
    }
    int SetMinimumPadding(int type, int side, int bytes) override {
        return m_facade.SetMinimumPadding(static_cast<ePaddingType>(type), static_cast<eSide>(side), bytes);
    }
    int SetSetWindowSizes(int minimum, int maximum) override { return m_facade.SetSetWindowSizes(minimum, maximum); }
    int SetSpeedRequirement(int scanMode, int dpi, int speed) override {
        return m_facade.SetSpeedRequirement(static_cast<eScanMode>(scanMode), dpi, speed);
    }
    int SetUseMode(int resolution) override { return m_facade.SetUseMode(resolution); }
    bool IsIdle() override {
        // Preset to true, unlike the other flags: if the facade does not write an answer, the
        // pipeline counts as idle.
        bool idle = true;
        m_facade.IsIdle(idle);
        return idle;
    }
    int GetBufferSize() override {
        int bytes = 0;
        m_facade.GetBufferSize(bytes);
        return bytes;
    }
    int GetPaddingAlignment(int type, int side) override {
        int bytes = 0;
        m_facade.GetPaddingAlignment(static_cast<ePaddingType>(type), static_cast<eSide>(side), bytes);
        return bytes;
    }
    int GetMinimumPadding(int type, int side) override {
        int bytes = 0;
        m_facade.GetMinimumPadding(static_cast<ePaddingType>(type), static_cast<eSide>(side), bytes);
        return bytes;
    }
    void GetSetWindowSizes(int& minimum, int& maximum) override {
        // Both outputs are cleared first, so whatever the caller's variables held before cannot be
        // mistaken for a result.
        minimum = maximum = 0;
        m_facade.GetSetWindowSizes(minimum, maximum);
    }
    int GetOutputParameters(pipral::CImPar& out) override { return m_facade.GetOutputParameters(out); }
    int GetInputParameters(pipral::CImPar& out) override { return m_facade.GetInputParameters(out); }
    bool HasLogging() override { return m_facade.HasLogging(); }
    int GetNextUniqueFileNumber() override { return m_facade.GetNextUniqueFileNumber(); }
    int GetNrScans() override { return m_facade.GetNrScans(); }
    int SetWindowBuffer(unsigned char* buffer, int length) override { return m_facade.SetWindowBuffer(buffer, length); }
    int SetGammaBuffer(const unsigned char* table, int length, int precision) override {
        // The const is cast away only to fit the facade's parameter type. The table may be truly
        // constant data, so nothing behind this call may write through the pointer.
        return m_facade.SetGammaBuffer(const_cast<unsigned char*>(table), length,
                                       static_cast<ePrecision>(precision));
    }
    int SetBWPointBuffer(const unsigned char* buffer, int length) override {
        return m_facade.SetBWPointBuffer(const_cast<unsigned char*>(buffer), length);
    }
    int StitchedImageRequested(bool on) override { return m_facade.StitchedImageRequested(on); }
    int SetShowNonImagePixels(bool on) override { return m_facade.SetShowNonImagePixels(on); }
    void SetHighQualityMode(bool on) override { m_facade.SetHighQualityMode(on); }
    int SetLiveStitchMode(int mode) override { return m_facade.SetLiveStitchMode(static_cast<tLiveStitchMode>(mode)); }
    int DoPerformanceTest(bool parallel, int count) override { return m_facade.DoPerformanceTest(parallel, count); }
    int SetPermanent(const int* list, int count) override {
        // one switch per stage; stages the caller leaves out keep theirs
        eEnableCalc all[kNrCalcs];
        // Every stage starts at eLV, and the second loop then overwrites the ones the caller
        // names. With a count of 2, stages 0 and 1 come from the list and the rest stay eLV;
        // entries from kNrCalcs on are ignored.
        for (int i = 0; i < kNrCalcs; ++i) all[i] = eLV;
        for (int i = 0; i < count && i < kNrCalcs; ++i) all[i] = static_cast<eEnableCalc>(list[i]);
        return m_facade.SetPermanent(all);
    }
    void scanTestDump() override { m_facade.scanTestDump(); }
    int GetStitchedImageRequested(bool& on) override { return m_facade.GetStitchedImageRequested(on); }
    bool GetHighQualityMode() override { return m_facade.GetHighQualityMode(); }
    // On success count is the full number of values, even if fewer fitted. A caller can therefore
    // pass a null values pointer to learn the size first, then call again with enough room. An
    // ends of 0 picks the input end, any other number the output end.
    int GetBytesPerCamera(int ends, int* values, int capacity, int& count) override {
        count = 0;
        const int* got = m_facade.GetBytesPerCamera(ends == 0 ? eInputEnd : eOutputEnd, count);
        if (!got) {
            // The facade received count by reference and may have changed it, so it is cleared
            // again before the failure is reported.
            count = 0;
            return -115;
        }
        // Copies no more than the caller has room for: with 6 values and a capacity of 4, four are
        // copied and count stays 6. A negative capacity is raised to 0 first, since std::clamp
        // needs its upper bound not to lie below its lower one.
        if (values)
            std::copy_n(got, std::clamp(count, 0, std::max(capacity, 0)), values);
        return 0;
    }
    int GetPermanent(int* list, int count) override {
        eEnableCalc all[kNrCalcs];
        const int rc = m_facade.GetPermanent(all);
        // A null list is allowed and skips the copying, so the call can be made for its result
        // code alone. Elements of the list past kNrCalcs are left as they were.
        for (int i = 0; list && i < count && i < kNrCalcs; ++i) list[i] = static_cast<int>(all[i]);
        return rc;
    }
    int GetShowNonImagePixels(bool& on) override { return m_facade.GetShowNonImagePixels(on); }
    int GetUseMode(int& resolution) override { return m_facade.GetUseMode(resolution); }
    int RememberMode() override { return m_facade.RememberMode(); }
    int ReSetMode() override { return m_facade.ReSetMode(); }
    int GetCurrentScanParameters(pipral::CImPar& out) override { return m_facade.GetCurrentScanParameters(out); }
    int SetupForScan(int setupValue, int oddEvenType) override {
        return m_facade.SetupForScan(setupValue, static_cast<eOddEvenPixels>(oddEvenType));
    }
    int CalcControlRAMBuffer(int count, int* offsets, int* lengths, unsigned char* buffer, int bufferLength,
                             bool upsampled, bool normalScan, bool cameraPairs, int oddEvenType, int oddEvenExtra,
                             int bytesPerSample, unsigned char* oddEvenBits) override {
        return m_facade.CalcControlRAMBuffer(count, offsets, lengths, buffer, bufferLength, upsampled, normalScan,
                                             cameraPairs, static_cast<eOddEvenPixels>(oddEvenType), oddEvenExtra,
                                             bytesPerSample, oddEvenBits);
    }
    int SetOddEvenPixels(int type, unsigned char* list, int length) override {
        return m_facade.SetOddEvenPixels(static_cast<eOddEvenPixels>(type), list, length);
    }

    // The scan's operations.
    int GetMaxScanBufferLength(uint8_t& length) override { return m_facade.GetMaxScanBufferLength(length); }
    int Bypass(bool on) override { return m_facade.Bypass(on); }
    int AllRealPixelsRequested(bool on) override { return m_facade.AllRealPixelsRequested(on); }
    int SetVolatile(const int* list, int count) override {
        // A null list is refused even when count is 0, whereas a valid list with count 0 sends eLV
        // for every stage.
        if (!list || count < 0)
            return PipralErrorResult(eErrSetVolatile);
        eEnableCalc all[kNrCalcs];
        for (int i = 0; i < kNrCalcs; ++i) all[i] = eLV;
        for (int i = 0; i < count && i < kNrCalcs; ++i) all[i] = static_cast<eEnableCalc>(list[i]);
        return m_facade.SetVolatile(all);
    }
    // This overload has no odd-even argument and fixes it to eOE_None; use the two-argument form
    // to choose another type.
    int SetupForScan(int lineLimitSelector) override { return m_facade.SetupForScan(lineLimitSelector, eOE_None); }
    int QuickSetupForScan() override { return m_facade.QuickSetupForScan(); }
    int GetNrLinesLostInConversion(int& lines) override { return m_facade.GetNrLinesLostInConversion(lines); }
    int GetExpectedBytesPerLine(int& bytes) override { return m_facade.GetExpectedBytesPerLine(bytes); }
    int ResetBufferSystem() override { return m_facade.ResetBufferSystem(); }
    int StartScan(uint8_t scanModeByte, bool wholeCycle) override { return m_facade.Start(scanModeByte, wholeCycle); }
    int IsConverting(bool converting) override { return m_facade.IsConverting(converting); }
    uint8_t GetExposuresPerLine() override { return m_facade.GetExposuresPerLine(); }
    int GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has) override {
        return m_facade.GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(has);
    }
    tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs) override {
        return m_facade.AllocateWriteBufferWithin(timeoutMs);
    }
    void SubmitWriteBuffer() override { m_facade.SubmitWriteBuffer(); }
    tBuffer* AllocateReadBufferWithin(uint16_t reader, uint32_t timeoutMs) override {
        return m_facade.AllocateReadBufferWithin(reader, timeoutMs);
    }
    void SubmitReadBuffer(int bytesRead, uint16_t reader) override { m_facade.SubmitReadBuffer(bytesRead, reader); }
    // The return value is true whatever the read brings, so it says nothing about lines having
    // arrived. The outcome is in result.
    bool ReadLinesWithin(uint16_t reader, uint32_t timeoutMs, unsigned char* dest, int capacity, int lineBytes,
                         tReadLines& result) override {
        m_facade.ReadLinesWithin(reader, timeoutMs, dest, capacity, lineBytes, result);
        return true;
    }
    void LogText(const char* text) override { m_facade.LogText(text); }
    void ExternalLog(const char* text) override { m_facade.ExternalLog(text); }
    int ReadBitModeToUse(int type, int& bits) override {
        // The struct goes in with the type to look up and comes back with the bits. They are
        // copied out whatever the result code, giving 0 if the facade leaves them alone.
        tBitMode mode{type, 0};
        const int rc = m_facade.ReadBitModeToUse(&mode);
        bits = mode.NrBits;
        return rc;
    }
    // The wide string is a temporary that lives until the end of this statement. Its pointer is
    // good during the call only, so code that wants to keep the path has to copy the text.
    int SetFilePath48BitTiff(const char* path) override { return m_facade.SetFilePath48BitTiff(Wide(path).c_str()); }
    int GetFilePath48BitTiff(char* path, int size) override {
        if (!path || size <= 0)
            return -115;
        const wchar_t* wide = m_facade.GetFilePath48BitTiff();
        std::string text;
        // With no path set the text stays empty, and the caller receives an empty string and 0
        // rather than an error.
        if (wide) {
            std::mbstate_t state{};
            // MB_LEN_MAX is the most bytes one character can take in any supported locale, which
            // makes this large enough for each conversion.
            char one[MB_LEN_MAX];
            for (const wchar_t* w = wide; *w; ++w) {
                const size_t n = std::wcrtomb(one, *w, &state);
                // A character the current locale cannot express ends the conversion. What was
                // converted before it is still returned, with 0 as the result.
                if (n == static_cast<size_t>(-1))
                    break;
                text.append(one, n);
            }
        }
        // One byte is kept back for the terminator, so the result is always terminated: a size of
        // 5 turns "scan.tif" into "scan", and a size of 1 gives an empty string.
        const size_t kept = std::min(text.size(), static_cast<size_t>(size - 1));
        std::copy_n(text.data(), kept, path);
        path[kept] = 0;
        return 0;
    }
    int SetFilePath48BitTiff_ICC(const char* path) override {
        return m_facade.SetFilePath48BitTiff_ICC(Wide(path).c_str());
    }
    int SetFilePath48BitTiff_UseBifTiff(bool bigTiff) override { return m_facade.SetFilePath48BitTiff_UseBifTiff(bigTiff); }
    int SetFixedBlackValues(const float* values, int count) override {
        // Nothing from this call is turned into a result code, so the 0 below does not confirm
        // that the values were accepted.
        m_facade.SetFixedBlackValues(values, count);
        return 0;
    }
    int ScanBrailleBottomTurnOfTop() override { return m_facade.ScanBrailleBottomTurnOfTop(); }
    int ScanBrailleTopTurnOfBottom() override { return m_facade.ScanBrailleTopTurnOfBottom(); }
    int SetUseLiveAlignmentV2(bool version2) override { return m_facade.SetUseLiveAlignmentV2(version2); }

private:
    // A multibyte text (the thread's encoding) as a wide one; stops at the
    // first byte that is no character.
    static std::wstring Wide(const char* text) {
        std::wstring out;
        // A null path becomes an empty wide string, so the setters always hand the facade a valid
        // pointer.
        if (!text)
            return out;
        // A zeroed state means the start of a text. It is carried from one character to the next,
        // as encodings with shift states require.
        std::mbstate_t state{};
        const char* at = text;
        const char* end = text + std::strlen(text);
        while (at < end) {
            wchar_t w = 0;
            const size_t n = std::mbrtowc(&w, at, static_cast<size_t>(end - at), &state);
            // The two error values, for an invalid and for an incomplete character, are huge as
            // size_t. They must be caught before n is added to the position, or it would leap out
            // of the text.
            if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
                break;
            out.push_back(w);
            // Advances by bytes, not characters: in UTF-8 an accented letter of two bytes adds one
            // wide character and moves on by 2.
            at += n;
        }
        return out;
    }

    pipral::CPipral m_facade;
};

// Holds no data, so the one shared instance serves all pipelines; what belongs to a single scan
// lives in the adapters it creates.
class CPipralLibrary final : public IPipralLibrary {
public:
    // The leading :: is essential: without it the name would find this member, which would call
    // itself without end. Eval_Exception below depends on the same.
    void OpenPipralLib() override { ::OpenPipralLib(); }
    ::CPipral* CreatePipral(PipralLogCallback log, int localScanner, int apiHandle, void* scannerData,
                            void* lineMask, ::eMemoryMode memoryMode, uint32_t sharedMemorySize, CConfMgr* confMgr,
                            bool applyFirstMode) override {
        // The caller owns the new object. The void pointers must have been made from exactly
        // IScannerDataCol* and CLineMask*, because a cast back from void* cannot adjust the
        // address of some other class in the hierarchy.
        return new CDriverSeamOnFacade(log, localScanner, apiHandle, static_cast<IScannerDataCol*>(scannerData),
                                       static_cast<CLineMask*>(lineMask), memoryMode, sharedMemorySize, confMgr,
                                       applyFirstMode);
    }
    void SetCallBacks(tCallbacks callbacks) override { pipral::CPipral::SetCallBacks(callbacks); }
    void GetHostInfo(int& calcMode, int& nrProcessors) override {
        // An int reference cannot bind to the enum the host query fills in, so a local stands
        // between them. It starts as eCalcNormal, which the caller gets if the query does not set
        // a mode.
        eCalcMode mode = eCalcNormal;
        ::GetHostInfo(mode, nrProcessors);
        calcMode = mode;
    }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return ReadPipralIniFile("EXTRAS", "FORCE_VAD_FAMILY", 0, false); }
    int IniValue(const char* section, const char* key, int defaultValue) override {
        return ReadPipralIniFile(section, key, defaultValue, false);
    }
    void Log(bool toClient, const char* text) override {
        // A null text is logged as an empty one, since building a std::string from a null pointer
        // is undefined. The same text serves for both message arguments.
        const std::string t = text ? text : "";
        WriteClientLog(2, toClient, t, t);
    }
    int Eval_Exception(int code) override { return ::Eval_Exception(code); }
};

}  // namespace

IPipralLibrary& ThePipralLibrary() {
    // Built on the first call, which the language makes safe against concurrent callers, and kept
    // until the program ends. Callers may hold the reference but must not delete the object.
    static CPipralLibrary library;
    return library;
}

// Calling this again is harmless to the instance, because the same address is passed each time.
void InstallPipralLibrary() { SetPipralLibrary(&ThePipralLibrary()); }

// Gives null for a null pointer and for any ::CPipral that is not the adapter above, so callers
// must test the result. Ownership does not move: the pointer dies with the pipeline it came from.
pipral::CPipral* FacadeOf(::CPipral* pipeline) {
    auto* client = dynamic_cast<CDriverSeamOnFacade*>(pipeline);
    return client ? &client->Facade() : nullptr;
}

}  // namespace pipral
