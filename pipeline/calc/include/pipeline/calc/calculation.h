// Base class of every pipeline stage. A stage supplies its hooks (its own
// set-up, per-line processing, bit-depth check, reaction to notifications);
// the base fixes how a stage is set up, receives a line, obtains its output
// buffer from its successor, and passes the line, the end of the scan and
// every error code on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer.h"
#include "data/im_par.h"
#include "data/scanner_data.h"
#include "pipeline/pipral.h"

class CLog;

// Statistics of a stage for the client.
struct tProcessedInfo {
    int64_t bytes = 0;
    double startSeconds = -1.0;
    double endSeconds = -1.0;
    double durationSeconds = 0.0;
    int32_t lines = 0;
    int32_t dpiY = 0;
    int32_t bytesPerLine = 0;
};

class CCalculation : public CUnit {
public:
    explicit CCalculation(CLog* log);
    ~CCalculation() override;

    // --- unit operations (slots in this order) ---
    void LogState() override;
    int SetupForScan(pipral::CImPar& imPar, pipral::CLineMask* lineMask) override;
    int QuickSetupForScan() override;
    int SetOddEvenPixels(int type, unsigned char* list, int length) override;
    void Process(tBuffer* in) override;
    tBuffer* AllocateWriteBuffer() override;
    tBuffer* AllocateReadBuffer(int reader) override;
    // Takes the stage's own block back (see MoveLineOn).
    void ReturnBlocks() override;

    // --- stage operations ---
    virtual void IndividualInit(bool onlyBitModes) = 0;
    virtual int IndividualSetupForScan(pipral::CLineMask* lineMask) = 0;
    virtual int IndividualQuickSetupForScan() = 0;
    virtual void ProcessBuffer(tBuffer* in, bool produce, bool again);
    virtual void Notify(int notification) = 0;
    virtual int GetType();
    virtual void GetProcessedInfo(tProcessedInfo* info);
    virtual void SetScanStartInfo(const unsigned char* record);
    virtual void IndividualSetBitModes() = 0;
    // Processes one line into m_pBufOut; clears `produce` when it wrote
    // nothing; true when it must be called again for the same input, and that
    // next call has `again` true (false on a line's first call).
    virtual bool IndividualProcessor(unsigned char* data, bool again, bool& produce) = 0;
    virtual bool ProcessNormal_8(unsigned char* data, bool& produce);
    virtual bool ProcessNormal_16(unsigned char* data, bool& produce);
    virtual bool ProcessSSE2_8(unsigned char* data, bool& produce);
    virtual bool ProcessSSE2_16(unsigned char* data, bool& produce);
    virtual void SetupParallel(int nrWorkers);
    // Per-scan values the chain hands to every stage; only the stages they
    // concern take them (gamma: the host's gamma memory; stitching: the
    // blurring choice; black correction: the host's fixed black values).
    // A stage that refuses a value throws and keeps what it had.
    virtual void SetGammaBuffer(const unsigned char* /*table*/, int /*size*/, int /*precision*/) {}
    virtual void SetBlurring(int /*blurring*/) {}
    virtual void SetBlackCorrectionValues(const std::vector<float>& /*values*/) {}
    // The timed self-test: feeds a synthetic line of 1 500 000 bytes 5000
    // times through IndividualProcessor and records start, end and seconds.
    void MeasurePerformance();
    virtual void DoPerformanceTest();
    double PerformanceSeconds() const { return m_NrPerformanceSeconds; }
    double StartSeconds() const { return m_NrStartSeconds; }
    double EndSeconds() const { return m_NrEndSeconds; }

    // The stage's label at the start of its log lines ("Unknown calculation"
    // raised for a class without one).
    virtual std::string StateLabel();

    void Init(pipral::IScannerData* scannerData, bool input16Bit, bool calc16Bit, bool output16Bit, int calcMode,
              bool onlyBitModes, int memoryMode);
    void LogRunsParallel();
    // End-of-scan check: a last buffer with ErrVal 0x3B09 after no byte at
    // all gets ReturnVal 57349 and ErrVal 0.
    void CheckNoData(tBuffer* buffer);

    void SetNext(CUnit* next) { m_pNext = next; }
    void SetPrev(CCalculation* prev) { m_pPrev = prev; }
    void SetType(int type) { m_Type = type; }
    void SetByPass(bool on) { m_bByPass = on; }
    bool IsByPassed() const { return m_bByPass; }
    CUnit* Next() const { return m_pNext; }
    // The unit whose buffers reach Process directly (the processor, for its
    // entry stage); null when the input is the previous stage's own buffer.
    void SetInputOwner(CUnit* owner) { m_pInputOwner = owner; }
    void SetRunsParallel(bool on) { m_bRunsParallel = on; }
    const pipral::CImPar& InputParameters() const { return m_ImParsInput; }
    const pipral::CImPar& OutputParameters() const { return m_ImParsOutput; }
    int64_t ByteCount() const { return m_ByteCount; }
    int32_t NrLines() const { return m_NrLines; }
    int32_t CalcMode() const { return m_CalcMode; }
    tBuffer& OwnBuffer() { return m_Buffer; }
    const std::vector<unsigned char>& OddEvenPixels() const { return m_OddEvenPixels; }

protected:
    using tVariant = bool (CCalculation::*)(unsigned char*, bool&);
    // Table index = 2 * calculation mode + (16-bit calculation ? 1 : 0).
    void ChooseVariant(const tVariant table[6]);
    void ChooseUsualVariant();
    bool CallVariant(unsigned char* data, bool& produce) { return (this->*m_pVariant)(data, produce); }
    [[noreturn]] void Fail(int line, const std::string& message, const char* file = "Calculation");
    std::string ShortName();
    void LineInfoLog(const tBuffer* buffer, const char* tag);
    void LogParameterTable();
    // The largest total pixel count over all scan modes of the scanner data
    // (0 without scanner data). The data model answers it as a direct member
    // of CScannerData; another IScannerData gives its current mode's sum.
    int64_t MaxTotalPixels() const;
    // For a stage that changes a line sample by sample where it is: the
    // memory of the buffer that brought the line becomes the output buffer's,
    // the output buffer's becomes the block held here and the input buffer
    // gets the block held before, so that the line is neither read from one
    // block and written to another nor copied. Only where the unit that
    // brought the line and the next unit both lend their buffers' memory and
    // input and output lines have one size. True when the line moved: it is
    // then in m_pBufOut->pData, the data the stage was given; false, and
    // nothing changed, otherwise. With eShorter, for a stage that never
    // writes a byte before it has read every input byte up to it, the output
    // line may also be shorter than the input line; with eLonger, for a
    // stage that works from the end of the line back and never writes a byte
    // before it has read every input byte from it on, it may also be longer,
    // as long as it fits the block.
    enum class eOutLine { eSame, eShorter, eLonger };
    bool MoveLineOn(eOutLine size = eOutLine::eSame);

    CLog* m_pErrorLog;
    int32_t m_Type = 0;
    tBuffer m_Buffer{};
    CUnit* m_pNext = nullptr;
    CUnit* m_pInputOwner = nullptr;  // not owned
    CCalculation* m_pPrev = nullptr;
    pipral::CImPar m_ImParsInput;
    pipral::CImPar m_ImParsOutput;
    bool m_bInput16Bit = false;
    bool m_bCalc16Bit = false;
    bool m_bOutput16Bit = false;
    int32_t m_CalcMode = 0;
    int32_t m_LineCount = 0;
    int32_t m_LineInfoCounter = 0;
    std::string m_Indent;
    tBuffer* m_pBufOut = nullptr;
    tBuffer* m_pBufIn = nullptr;  // the buffer that brought the line, while the hook runs
    tLentBlock m_Spare;
    pipral::IScannerData* m_pScannerData = nullptr;
    std::vector<unsigned char> m_OddEvenPixels;
    double m_NrStartSeconds = -1.0;
    double m_NrEndSeconds = -1.0;
    double m_NrPerformanceSeconds = -1.0;
    int64_t m_ByteCount = 0;
    int32_t m_NrLines = 0;
    int32_t m_SavedExposures = -1;
    int32_t m_MemoryMode = 0;
    bool m_bByPass = false;
    pipral::tFilterPars m_FilterPars{};  // copied from the scanner data at Init
    int32_t m_NrCameras = 0;
    std::vector<int32_t> m_FirstPixel, m_LastPixel, m_FirstByte, m_LastByte;
    bool m_bRunsParallel = false;
    bool m_bLogLineInfo = false;
    bool m_bLogSequenceNumber = false;
    bool m_bLogMatlabData = false;
    bool m_bByPassCalculations = false;
    tVariant m_pVariant = &CCalculation::ProcessNormal_8;
};
