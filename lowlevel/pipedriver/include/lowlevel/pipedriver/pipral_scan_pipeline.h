// The scan operations of a pipeline made by the pipeline library: wraps the
// library's CPipral interface as the scan code's IScanPipeline, so a scan
// of a real pipeline scanner feeds and reads that pipeline's pools with the
// same bounded waits as everywhere else in the scan path.
#pragma once
#include "lowlevel/pipedriver/scan_control.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {

class CPipralScanPipeline final : public IScanPipeline {
public:
    explicit CPipralScanPipeline(::CPipral& pipeline) : m_pipeline(pipeline) {}

    ::CPipral& Pipeline() const { return m_pipeline; }

    int GetMaxScanBufferLength(uint8_t& length) override;
    int Bypass(bool on) override;
    int AllRealPixelsRequested(bool on) override;
    int SetVolatile(const eEnableCalc list[kNrCalcs]) override;
    int SetupForScan(int setupValue) override;
    int GetExpectedBytesPerLine(int& bytes) override;
    int GetOutputBytesPerLine(int& bytes) override;
    int ResetBufferSystem() override;
    int Start(uint8_t scanModeByte, bool wholeCycle) override;
    int GetBufferSize(int& bytes) override;
    int IsConverting(bool converting) override;
    uint8_t GetExposuresPerLine() override;
    int GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has) override {
        return m_pipeline.GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(has);
    }
    tBuffer* AllocateWriteBuffer(uint32_t timeoutMs) override;
    void SubmitWriteBuffer() override;
    tBuffer* AllocateReadBuffer(uint16_t cycle, uint32_t timeoutMs) override;
    void SubmitReadBuffer(int bytesRead, uint16_t cycle) override;
    void ReadLines(uint16_t cycle, uint32_t timeoutMs, uint8_t* dest, int capacity, int lineBytes,
                   tReadLines& result) override;
    void Log(bool error, const char* text) override;
    int GetInputParameters(pipral::CImPar& out) override { return m_pipeline.GetInputParameters(out); }
    int GetOutputParameters(pipral::CImPar& out) override { return m_pipeline.GetOutputParameters(out); }
    bool HasLogging() override { return m_pipeline.HasLogging(); }
    int GetNextUniqueFileNumber() override { return m_pipeline.GetNextUniqueFileNumber(); }
    int GetNrScans() override { return m_pipeline.GetNrScans(); }

private:
    ::CPipral& m_pipeline;
};

// The scan operations of scanner n's pipeline (its record's pSWScanner);
// null when the scanner has none. The wrapper lives as long as the pipeline
// stays the record's.
IScanPipeline* PipralScanPipelineOf(int n, ::CPipral* pipeline);

}  // namespace qln::lowlevel::pipedriver
