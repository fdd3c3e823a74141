// The first and last stages of every processor chain: CCalcMakeLines cuts
// raw scanner buffers into single lines (dropping padding, optionally
// inverting) and CCalcMakeBuffers packs finished lines into the client's
// buffers, ending every scan with one empty last buffer that carries the
// scan's result codes. CSpeedLog reports their running transfer rate.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/calc/calculation.h"

// Pads a line's parameters for one side (alignment a and minimum padding c
// in pixels): the first camera (or the line) grows to the padded width.
// Logs "<label>, m_ImParsInput.bytesPerLine (without/with padding, side n)"
// at level 3. False when the side has no padding to apply.
bool AdjustLineForPadding(pipral::CImPar& in, int a, int c, CLog* log, const std::string& label, int side);

class CSpeedLog {
public:
    // Armed when [EXTRAS] LOG_PERFORMANCE is 1.
    void Start(const std::string& name);
    // The bytes of the first call after Start are not counted. True when
    // `text` holds a speed line to write.
    bool Add(int64_t bytes, std::string& text);
    int State() const { return m_State; }

private:
    std::string m_Name;
    int32_t m_State = 0;
    double m_StartSeconds = 0;
    double m_CurrentSeconds = 0;
    int64_t m_Bytes = 0;
};

// The marker word of a line: four bytes, the first most significant.
int32_t ReadBigEndian32(const unsigned char* bytes, int offset);

class CCalcMakeLines : public CCalculation, public pipral::CPadding {
public:
    explicit CCalcMakeLines(CLog* log);
    ~CCalcMakeLines() override = default;
    using CCalculation::Init;

    std::string StateLabel() override { return "CCalcMakeLines:"; }
    void IndividualSetBitModes() override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void SetScanStartInfo(const unsigned char* record) override;
    bool IndividualProcessor(unsigned char*, bool, bool& produce) override {
        produce = false;
        return false;
    }
    void Notify(int) override {}
    void Process(tBuffer* in) override;

    void SetMaxNrLines(int lines) { m_MaxNrLines = lines; }
    int32_t MaxNrLines() const { return m_MaxNrLines; }
    // The bookkeeping of Process for a raw buffer whose lines went on to the
    // reader uncopied (a chain of only the first and last stage, see
    // CPassThrough): counts, empty-buffer warnings, rewind, timer and log
    // lines. `wholeLines` lines were in the buffer, `removed` of them dropped
    // as leading lines.
    void PassedThrough(const tBuffer& b, int64_t wholeLines, int64_t removed);
    // Leading lines still to drop; `taken` of them were dropped.
    void TakeLinesToRemove(int32_t taken) { m_LinesToRemove -= taken; }
    double ScanStartSeconds() const { return m_NrStartSeconds; }
    int32_t NrBuffersReceived() const { return m_NrBuffersReceived; }
    int32_t FirstWrongSizeBuffer() const { return m_FirstWrongSizeBuffer; }
    int32_t EmptyBufferCount() const { return m_EmptyBufferCount; }
    int32_t LinesToRemove() const { return m_LinesToRemove; }
    bool Inverts() const { return m_bInvert; }

private:
    void AdjustPadding(pipral::eSide side);
    void EmptyBufferWarning();
    // The log line of a scan's last buffer from the scanner.
    void LogLastBuffer(const tBuffer& b);
    // Counts a buffer of `bytes` from the scanner (none for an empty one) and
    // writes the speed log's line when one is due.
    void CountBufferIn(int64_t bytes);
    void StartTimer();
    void StopTimer();
    void ToneAndMatchLines(std::string& text, int line);

    int32_t m_NrRemainingBytes = 0;
    std::vector<unsigned char> m_Remainder;
    bool m_bTimingStarted = false;
    int32_t m_NrBuffersReceived = 0;
    int32_t m_FirstWrongSizeBuffer = -1;
    bool m_bLogLinesPerBuffer = false;
    int32_t m_MaxNrLines = -1;
    int32_t m_EmptyBufferCount = 0;
    int32_t m_ScanCounter = 0;
    bool m_bInvert = false;
    int32_t m_PendingRewind = 0;
    int32_t m_PendingSubMode = -1;
    int32_t m_LinesToRemove = 0;
    CSpeedLog m_SpeedLog;
};

class CCalcMakeBuffers : public CCalculation, public pipral::CPadding {
public:
    explicit CCalcMakeBuffers(CLog* log);
    ~CCalcMakeBuffers() override = default;
    using CCalculation::Init;

    std::string StateLabel() override { return "CCalcMakeBuffers:"; }
    void IndividualSetBitModes() override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    bool IndividualProcessor(unsigned char*, bool, bool& produce) override {
        produce = false;
        return false;
    }
    void Notify(int) override {}
    tBuffer* AllocateWriteBuffer() override;
    void Process(tBuffer* in) override;

    // Largest number of bytes per client buffer; -1 for no limit.
    void SetMaxSize(int bytes) { m_MaxSize = bytes; }
    int MaxSize() const { return m_MaxSize; }
    // The bookkeeping of Process for lines that reached the reader uncopied:
    // counters, speed log, and at the end of the scan the timer and log lines.
    void PassedThrough(int64_t bytes, double scanStartSeconds, bool endOfScan);
    // The lines past the output height are dropped: how many of `lines` are
    // still taken.
    int64_t LinesStillTaken(int64_t lines) const;

private:
    void StopTimer();
    std::string FieldLines(const char* heading, const char* prefix, const tBuffer& b);

    tBuffer* m_pCurrent = nullptr;
    tBuffer m_BufferForAllocate{};
    int32_t m_MaxSize = -1;
    CSpeedLog m_SpeedLog;
};
