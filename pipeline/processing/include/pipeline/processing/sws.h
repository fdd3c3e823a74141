// The processor chain ("software scanner"): processors with their stages, an
// end pool for the client, the creation of the chain from the add-list, and
// the per-scan linking, start, stop and read path.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer_system.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/calc/pass_through.h"
#include "pipeline/processing/processor.h"
#include "pipeline/processing/stage_rules.h"

class CSharedMemory;

// What the pipeline manager drives: a single chain or a split pipeline.
class CSWSBase {
public:
    virtual ~CSWSBase() = default;
    virtual int AddProcessorsAndCalculations(int nrProcessors, unsigned char addList[32]) = 0;
    virtual void SetBufferSize(int size, int endSize) = 0;
    virtual void Init(IScannerData* data, bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit,
                      const unsigned char* addList, int memoryMode) = 0;
    virtual void ResetCalculationLinks() = 0;
    virtual void SetupCalculations(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, void* unused,
                                   int memoryMode) = 0;
    virtual int SetupForScan(CImPar& imPar, CLineMask* lineMask) = 0;
    virtual void SetMaxNrLines(int n) = 0;
    virtual int QuickSetupForScan() = 0;
    virtual void Start() = 0;
    virtual bool Stop() = 0;
    virtual bool IsIdle() = 0;
    virtual tBuffer* AllocateWriteBuffer() = 0;
    virtual void SubmitWriteBuffer() = 0;
    virtual tBuffer* AllocateReadBuffer(int reader) = 0;
    // reader: the reader index (a split pipeline's pipe), ignored by a chain.
    virtual void SubmitReadBuffer(int bytesRead, int reader) = 0;
    // Bounded forms (null when no buffer came within timeoutMs); a chain
    // without them answers with its blocking form.
    virtual tBuffer* AllocateWriteBufferWithin(uint32_t /*timeoutMs*/) { return AllocateWriteBuffer(); }
    virtual tBuffer* AllocateReadBufferWithin(int reader, uint32_t /*timeoutMs*/) { return AllocateReadBuffer(reader); }
    virtual void EnableCalculations(const unsigned char enable[32]) = 0;
    virtual void SetBypassAll(bool on) = 0;
    virtual void ResetBuffers() = 0;
};

class CSWS : public CUnit, public CSWSBase {
public:
    CSWS(IScannerData* data, uint64_t sharedMemorySize, const char* name, CLog* log, int* scanNumber, int index);
    ~CSWS() override;
    CSWS(const CSWS&) = delete;
    CSWS& operator=(const CSWS&) = delete;

    int AddProcessorsAndCalculations(int nrProcessors, unsigned char addList[32]) override;
    void SetBufferSize(int size, int endSize) override;
    void Init(IScannerData* data, bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit,
              const unsigned char* addList, int memoryMode) override;
    void ResetCalculationLinks() override;
    void SetupCalculations(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, void* unused,
                           int memoryMode) override;
    int SetupForScan(CImPar& imPar, CLineMask* lineMask) override;
    void SetMaxNrLines(int n) override;
    // Every processor's pool and stages, and the end pool, take their own
    // blocks back: done before any of them is sized again or freed.
    void ReturnBlocks() override;
    int QuickSetupForScan() override;
    int SetOddEvenPixels(int type, unsigned char* list, int length) override;
    void LogState() override;
    void Start() override;
    bool Stop() override;
    bool IsIdle() override;
    tBuffer* AllocateWriteBuffer() override;
    void SubmitWriteBuffer() override;
    tBuffer* AllocateReadBuffer(int reader) override;
    void SubmitReadBuffer(int bytesRead, int reader = 0) override;
    void SubmitReadBuffer() override {}
    tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs) override;
    tBuffer* AllocateReadBufferWithin(int reader, uint32_t timeoutMs) override;
    void EnableCalculations(const unsigned char enable[32]) override;
    void SetBypassAll(bool on) override;
    void ResetBuffers() override;
    void SetRunRecord(void* record) { m_pRunRecord = record; }
    // A scan whose chain holds only its first and last stage, passing lines
    // unchanged, runs no processor thread: the writer fills the end pool and
    // the reader takes those buffers as they are (CPassThrough). Decided at
    // every set-up for the scan; off turns every scan back to the copying
    // path (the split pipeline's chains, comparisons in tests).
    void SetPassThroughAllowed(bool allowed) { m_passThroughAllowed = allowed; }
    // The reader's read of whole lines into its own memory (see
    // ReadLinesThrough): the one copy of a scan that passes through, which
    // also leaves out the padding of the raw lines.
    int ReadLinesWithin(int reader, uint32_t timeoutMs, unsigned char* dest, int capacity, int lineBytes,
                        tReadLines& result);
    bool PassesThrough() const { return m_passThrough.load(std::memory_order_relaxed); }
    // When a thread still runs (a scan stopped in its middle): releases every
    // wait of every processor thread and of the end pool, without waiting.
    void RequestStop();
    virtual void SetScanPhysicalWidthAndDpiAllowed(bool allowed);
    virtual void GetOutputParameters(CImPar& out);
    virtual void GetInputParameters(CImPar& out);
    virtual void SetScanStartInfo(const unsigned char* record);
    virtual void Notify(int notification);
    // The new-scan banner (when a table or a length is given), then the host's
    // gamma memory to every gamma stage.
    virtual void SetGammaBuffer(const unsigned char* table, int length, int precision);
    // The blurring choice to every stitching stage.
    virtual void SetBlurring(int blurring);
    // The host's fixed black values to every black correction stage.
    virtual void SetBlackCorrectionValues(const std::vector<float>& values);
    // Every stage's timed self-test: in chain order, or every stage on a
    // thread of its own (parallel). Only while no scan runs.
    virtual void DoPerformanceTest(bool parallel);
    // Sum of the stages' seconds; earliest start and latest end of the
    // stages that have both (0 when none).
    virtual double GetNrPerformanceSeconds(double& earliestStart, double& latestEnd);
    // One "PERF" line per stage with its share of `totalSeconds`.
    virtual void PrintPerformanceTest(double totalSeconds);
    // First stages' and last stages' processed-line records.
    virtual void GetScanStatistics(tProcessedInfo* first, tProcessedInfo* last);
    // Padding values of the padding stages (first, last, splitter): -1
    // without processors; the largest value among the last processor's
    // (alignment) or all processors' (minimum) padding stages, 0 when none.
    virtual int GetPaddingAlignment(int type, int side);
    virtual void SetPaddingAlignment(int type, int side, int value);
    virtual void SetMinimumPadding(int type, int side, int value);
    virtual int GetMinimumPadding(int type, int side);
    // Processor numbers shared with other chains (the pipes of a split
    // pipeline); null: the chain's own counter.
    void SetProcessorCounter(int* counter) { m_pCounter = counter ? counter : &m_ownCounter; }
    void SetErrorSource(const char* file, int lineProcessors, int lineAdded, int lineUnhandled);

    const std::vector<std::unique_ptr<CProcessor>>& Processors() const { return m_processors; }
    CBufferSystem& EndPool() { return m_BufferSystem; }
    const std::string& Name() const { return m_name; }
    int Index() const { return m_index; }

protected:
    CProcessor* NewProcessor(const std::string& name, int id);
    void AddProcessor(std::unique_ptr<CProcessor> p);
    bool AllBypassed() const;
    CUnit* WriteTarget();
    void ChoosePassThrough();
    tBuffer* PassThroughRead(int reader, uint32_t timeoutMs, bool contiguous);
    void PassThroughSubmitRead(int bytesRead);

    // Creation rules.
    CProcessor* NextProcessor(CProcessor* current, int nrProcessors);
    bool AddStage(CProcessor*& current, int nrProcessors, int kind, unsigned char addList[32]);
    bool AddWriter(CProcessor* current, int position, int instance);
    bool Create(CProcessor* p, tStageSettings settings, const std::string& text);
    tStageSettings Settings(int kind) const;
    bool Switch(const char* general, int kind) const;
    void Text(const std::string& t) const;

    IScannerData* m_pScannerData;
    std::string m_name;
    int m_index;
    int* m_pScanNumber;
    std::unique_ptr<CSharedMemory> m_shared;
    std::vector<std::unique_ptr<CProcessor>> m_processors;
    CProcessor* m_pFirstProcessor = nullptr;
    CBufferSystem m_BufferSystem;
    int m_BufferSize = 0;
    int m_EndBufferSize = 0;
    tBuffer m_read{};
    bool m_reading = false;
    bool m_bBypassAll = false;
    bool m_bScanPhysicalWidthAndDpiAllowed = false;
    void* m_pRunRecord = nullptr;
    int m_ownCounter = 0;
    int* m_pCounter = &m_ownCounter;
    bool m_passThroughAllowed = true;
    std::atomic<bool> m_passThrough{false};
    CPassThrough m_pass;
    bool m_passHolding = false;                 // the reader holds an end-pool buffer
    tBuffer* m_passWriting = nullptr;           // the writer's buffer
    std::atomic<bool> m_passLastWritten{false}; // the scan's last buffer is in the end pool
    const char* m_errorFile = "VAD";
    int m_lineProcessors = 231, m_lineAdded = 235, m_lineUnhandled = 422;
};
