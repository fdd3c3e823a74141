// A synthetic stage that puts a fixed amount of arithmetic on every line, to
// load processors in throughput tests of the pipeline.
#pragma once

#include <cstdint>
#include <vector>

#include "pipeline/base/utilities.h"
#include "pipeline/calc/calculation.h"

// Sends all four line variants, 8 or 16 bits, plain or SSE2, into one private routine, so the mode
// picked at initialisation does not select different arithmetic here. The base class calls the
// set-up overrides first and then hands over lines. The pixel count, line count and running float
// can be read back through const accessors.
class CCalcPerf : public CCalculation {
public:
    CCalcPerf(CLog* log, int nrPixels);
    std::string StateLabel() override { return "CCalcPerf:"; }
    void LogState() override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    // Notifications are dropped, so none of them alters this stage's state.
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    // The line arrives as untyped bytes and DoCalc's arguments carry no sample width.
    bool ProcessNormal_8(unsigned char* data, bool& produce) override { return DoCalc(data, produce); }
    bool ProcessNormal_16(unsigned char* data, bool& produce) override { return DoCalc(data, produce); }
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override { return DoCalc(data, produce); }
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override { return DoCalc(data, produce); }

    int NrPixels() const { return m_NrPixels; }
    // The counter is inherited, not kept by this class.
    int32_t LineCount() const { return m_LineCount; }
    float Accumulator() const { return m_accumulator; }

private:
    bool DoCalc(unsigned char* line, bool& produce);

    std::vector<int32_t> m_NrActiveImagePixelsPerCam;
    int m_NrPixels;
    float m_accumulator = 0.f;
};
