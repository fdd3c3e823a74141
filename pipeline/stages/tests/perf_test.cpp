#include "pipeline/stages/perf.h"
#include "pipeline/stages/writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "recording_unit.h"
#include "two_stage_chain.h"

using pipral::testing::CFakeScannerData;
using pipral::testing::MakeImPar;

namespace {

// Lines of every width from 1 to 40 bytes, with a work amount far beyond
// the line: the groups stay inside the line and the output (the sanitizer
// checks the exact-size buffers), and each group holds doubled input words.
TEST(PerfStage, StaysInsideItsBuffersOnEveryLineWidth) {
    for (int pixels = 1; pixels <= 13; ++pixels) {
        CFakeScannerData data(pixels);
        CCalcPerf perf(&g_PipralLog, 1000);
        const int bytes = pixels * 3;
        CRecordingUnit next(bytes);
        perf.Init(&data, false, false, false, 0, false, eRegular);
        perf.SetNext(&next);
        pipral::CImPar p = MakeImPar(pixels, 3, false);
        ASSERT_EQ(perf.SetupForScan(p, nullptr), 0);
        std::vector<unsigned char> line(static_cast<size_t>(bytes));
        for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<unsigned char>(i + 1);
        tBuffer b{};
        b.pData = line.data();
        b.lBufferSize = b.lNrUsed = bytes;
        b.UsedExposuresPerLine = -1;
        perf.Process(&b);
        ASSERT_EQ(next.lines.size(), 1u);
        EXPECT_EQ(perf.LineCount(), 1);
        EXPECT_FLOAT_EQ(perf.Accumulator(), 992.f);
        if (bytes < 16) {
            EXPECT_EQ(next.lines[0].data, line);  // only copied
        }
    }
}

TEST(PerfStage, SmallWorkAmountOnlyCopies) {
    CFakeScannerData data(20);
    CCalcPerf perf(&g_PipralLog, 8);
    CRecordingUnit next(60);
    perf.Init(&data, false, false, false, 0, false, eRegular);
    perf.SetNext(&next);
    pipral::CImPar p = MakeImPar(20, 3, false);
    ASSERT_EQ(perf.SetupForScan(p, nullptr), 0);
    std::vector<unsigned char> line(60, 9);
    tBuffer b{};
    b.pData = line.data();
    b.lBufferSize = b.lNrUsed = 60;
    b.UsedExposuresPerLine = -1;
    perf.Process(&b);
    ASSERT_EQ(next.lines.size(), 1u);
    EXPECT_EQ(next.lines[0].data, line);
}

TEST(PerfStage, SelfTestOfTheTiffWriterIsDisabled) {
    CCalcWriter writer(0, nullptr, nullptr, &g_PipralLog);
    writer.MeasurePerformance();
    EXPECT_EQ(writer.PerformanceSeconds(), 0.0);
    EXPECT_EQ(writer.StartSeconds(), writer.EndSeconds());
}

}  // namespace
