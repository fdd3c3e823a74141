// The live stitching stage (kind eLS): feeds every input line into the live
// stitch filter, collects what the filter passes on through a line sink of
// its own and writes the measured seam disagreement of every camera boundary
// into the output buffer's line bookkeeping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/ImageReceiver.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/livestitch/stitch_filter.h"

namespace LiveStitch {

// Where the live stitch values lie in tBuffer::LineInfo: a 32-bit word (0: the
// line carries no measurement, else the number of boundaries written), one
// float per boundary, one bool per boundary (at most 8 cameras).
inline constexpr int kLineInfoWordOffset = 0;
inline constexpr int kMaxBoundaries = 7;
inline constexpr int kLineInfoValueOffset = 4;
inline constexpr int kLineInfoValidOffset = kLineInfoValueOffset + 4 * kMaxBoundaries;
void WriteLiveStitchInfo(tBuffer& buffer, const std::vector<float>& values, const std::vector<bool>& valid);
// Number of boundaries the buffer carries (the word); fills both lists.
int ReadLiveStitchInfo(const tBuffer& buffer, std::vector<float>& values, std::vector<bool>& valid);

}  // namespace LiveStitch

class CLiveStitchCalcFilter : public CCalculation, public CImageReceiver {
public:
    // `exchange`: shared between the pipes (null: one of the stage's own, for a
    // pipeline of one pipe). The three settings are the scanner data's.
    CLiveStitchCalcFilter(int id, LiveStitch::tLiveStitchExchange* exchange, CLog* log, const int& iLaser,
                          const bool& laserOnly, const bool& fastMode);
    ~CLiveStitchCalcFilter() override;

    std::string StateLabel() override { return "CLiveStitchCalcFilter:"; }
    void Process(tBuffer* in) override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override {}
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;

    // The line sink at the end of the filter chain.
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override { return m_sinkLine.empty() ? nullptr : m_sinkLine.data(); }
    QlnResult PutLine() override;
    QlnResult EndImage(bool) override { return 0; }

    LiveStitch::CStitchFilter& ActiveFilter();
    LiveStitch::tLiveStitchExchange& Exchange() { return *m_exchange; }
    int Id() const { return m_id; }

private:
    int m_id;
    LiveStitch::tLiveStitchExchange m_ownExchange;
    LiveStitch::tLiveStitchExchange* m_exchange;
    const int& m_iLaser;
    const bool& m_laserOnly;
    const bool& m_fastMode;
    LiveStitch::CStitchFilter m_filter;
    LiveStitch::CStitchFilterF8 m_fastFilter;
    LiveStitch::CBitdepthToggler m_toggler;
    std::vector<uint8_t> m_sinkLine;
    int32_t m_sinkLineLength = 0;
    bool m_linePending = false;
    tBuffer* m_pCurrent = nullptr;
    std::vector<int32_t> m_leftRandom, m_rightRandom, m_active;
    int32_t m_totalActive = 0;
    int m_linesFed = 0;
    bool m_flushing = false;
};

class CCalcLiveStitching : public CLiveStitchCalcFilter {
public:
    using CLiveStitchCalcFilter::CLiveStitchCalcFilter;
    std::string StateLabel() override { return "CalcLiveStitching:"; }
};

// Registers the live stitching stage with the chain's creation rules. The
// chain's run record, when given, is the pipeline's tLiveStitchExchange.
void RegisterLiveStitchStage();
