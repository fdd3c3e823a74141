// The split pipeline of light-cycle scans: a splitter chain that receives the
// raw lines and deals them round robin to one pipe (a complete processor
// chain) per scanner-data set. The client writes into the splitter and reads
// each pipe's output by its reader index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pipeline/processing/sws.h"
#include "pipeline/split/splitter.h"

class CSWSPipe : public CSWS {
public:
    CSWSPipe(IScannerData* data, uint64_t sharedMemorySize, const char* name, CLog* log, int* scanNumber, int index,
             int* processorCounter);
};

class CSWSSplitter : public CSWS {
public:
    CSWSSplitter(IScannerData* data, uint64_t sharedMemorySize, const char* name, CLog* log, int* scanNumber);
    // One processor (number 0) holding the splitter stage.
    int AddProcessorsAndCalculations(int nrProcessors, unsigned char addList[32]) override;
    CCalcSplitter* Splitter() const { return m_pSplitter; }

private:
    CCalcSplitter* m_pSplitter = nullptr;  // lives in its processor
};

class CSuperSWScanner : public CSWS {
public:
    static constexpr int MaxChannelsPerPixel = 3;
    static constexpr int MaxBytesPerChannel = 2;
    static constexpr int MaxMinimumPadding = 4;
    static constexpr int MaxPaddingAlignment = 128;

    CSuperSWScanner(const std::vector<IScannerData*>& collection, uint64_t sharedMemorySize, const char* name,
                    CLog* log, int* scanNumber);
    ~CSuperSWScanner() override;

    int AddProcessorsAndCalculations(int nrProcessors, unsigned char addList[32]) override;
    void SetBufferSize(int size, int endSize) override;
    void Init(IScannerData*, bool, bool, int, bool, const unsigned char*, int) override;
    void InitFromCollection(const std::vector<IScannerData*>& collection, bool input16Bit, bool calc16Bit, int calcMode,
                            bool output16Bit, const unsigned char* addList, int memoryMode);
    void ResetCalculationLinks() override;
    void SetupCalculations(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, void* unused,
                           int memoryMode) override;
    // Refused with 9730 (a window the pipeline can not take) when a line
    // exceeds the limits the pipes' buffers were sized for.
    int SetupForScan(CImPar& imPar, CLineMask* lineMask) override;
    void SetMaxNrLines(int n) override;
    int QuickSetupForScan() override;
    void Start() override;
    bool Stop() override;
    bool IsIdle() override;
    tBuffer* AllocateWriteBuffer() override;
    void SubmitWriteBuffer() override;
    tBuffer* AllocateReadBuffer(int reader) override;
    void SubmitReadBuffer(int bytesRead, int reader) override;
    void EnableCalculations(const unsigned char enable[32]) override;
    void SetBypassAll(bool on) override;
    void ResetBuffers() override;
    void SetSplitMode(bool split, int nrOutputs, int mask);
    void SetScanPhysicalWidthAndDpiAllowed(bool allowed) override;
    // From the first active pipe (pipe 0 when every output is masked).
    void GetOutputParameters(CImPar& out) override;
    void GetInputParameters(CImPar& out) override;
    void SetScanStartInfo(const unsigned char* record) override;
    void Notify(int notification) override;
    void SetGammaBuffer(const unsigned char* table, int length, int precision) override;
    // Every pipe, not the splitter.
    void SetBlurring(int blurring) override;
    void SetBlackCorrectionValues(const std::vector<float>& values) override;
    // Pipe 0 only (with a warning line).
    void DoPerformanceTest(bool parallel) override;
    double GetNrPerformanceSeconds(double& earliestStart, double& latestEnd) override;
    void PrintPerformanceTest(double totalSeconds) override;
    void GetScanStatistics(tProcessedInfo*, tProcessedInfo*) override {}
    int GetPaddingAlignment(int type, int side) override { return m_splitter.GetPaddingAlignment(type, side); }
    int GetMinimumPadding(int type, int side) override { return m_splitter.GetMinimumPadding(type, side); }
    void SetPaddingAlignment(int type, int side, int value) override;
    void SetMinimumPadding(int type, int side, int value) override;
    // The end pool and processor pools of splitter and pipes, always written.
    void LogBufferState();

    // Whether a scan with these parameters fits; one log line per exceeded limit.
    bool CheckMaxBytesPerLine(const CImPar& imPar);
    int64_t MaxBytesPerLine() const { return m_maxBytesPerLine; }
    CSWSSplitter& Splitter() { return m_splitter; }
    const std::vector<std::unique_ptr<CSWSPipe>>& Pipes() const { return m_pipes; }
    int NrOutputs() const { return m_nrOutputs; }
    CLog* PipeLog(size_t j) const { return j < m_pipeLogs.size() ? m_pipeLogs[j].get() : nullptr; }
    // The log file of pipe j: the library log's name with "_VAD" and the
    // pipe's digit before its last "_"; empty without a library log file.
    static std::string PipeLogName(const std::string& libraryLog, int j);

private:
    bool Active(size_t i) const {
        return static_cast<int>(i) < m_nrOutputs && (i >= 31 || (m_mask & (1 << i)) == 0);
    }

    CSWSSplitter m_splitter;
    std::vector<std::unique_ptr<CLog>> m_pipeLogs;  // before the pipes: they log into them
    std::vector<std::unique_ptr<CSWSPipe>> m_pipes;
    int m_processorCounter = 0;
    int64_t m_maxBytesPerLine = 0;
    int m_nrOutputs = 1;
    int m_mask = 0;
};
