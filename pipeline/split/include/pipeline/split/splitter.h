// The only stage of a split pipeline's first processor: cuts raw scanner
// buffers into whole lines and deals them round robin to the pipes, one pipe
// per scanner-data set of a light cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/im_par.h"
#include "pipeline/calc/calculation.h"

class CSWSBase;
class CTIFWriter;

class CCalcSplitter : public CCalculation, public pipral::CPadding {
public:
    explicit CCalcSplitter(CLog* log);
    ~CCalcSplitter() override;
    std::string StateLabel() override { return "CCalcSplitter:"; }
    void LogState() override;
    void IndividualInit(bool) override {}
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    int SetupForScan(pipral::CImPar& imPar, pipral::CLineMask* lineMask) override;
    void Process(tBuffer* in) override;
    void Notify(int) override {}
    void IndividualSetBitModes() override {}
    bool IndividualProcessor(unsigned char*, bool, bool&) override { return true; }

    void SetOutputs(std::vector<CSWSBase*> pipes) { m_pipes = std::move(pipes); }
    void SetSplitMode(bool split, int nrOutputs, int mask);
    int NrOutputs() const { return m_nrOutputs; }
    int Mask() const { return m_mask; }
    int LineOffset() const { return m_lineOffset; }

    // Process-wide: deal at most one whole cycle of lines per input buffer.
    static void SetWholeCycle(bool on);
    static bool WholeCycle();

    // The dump files of this scan (empty without [PROCESSOR] WRITER_SPLITTER).
    const std::string& InputDumpName() const { return m_inputName; }
    const std::string& OutputDumpName() const { return m_outputName; }

private:
    void OpenDumps();
    void CloseDumps();
    bool Enabled(int pipe) const { return pipe >= 0 && pipe < 31 && (m_mask & (1 << pipe)) == 0; }

    std::vector<CSWSBase*> m_pipes;
    int32_t m_split = 0;
    int32_t m_nrOutputs = 1;
    int32_t m_mask = 0;
    bool m_lastLineNotLast = false;
    int32_t m_lineOffset = 0;
    std::unique_ptr<CTIFWriter> m_inputWriter, m_outputWriter;
    bool m_dump = false;
    std::string m_inputName, m_outputName;
};
