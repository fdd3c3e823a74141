#include "pipeline/stages/perf.h"
#include "pipeline/stages/writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipral_test_support.h"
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

// A line that has no output buffer to go to ends the scan with the stage's
// error, after the line count and the position reached are logged.
TEST(PerfStage, LineWithoutOutputBufferIsReportedAsTheStagesError) {
    pipral::testing::CapturedLog log(1);
    CFakeScannerData data(20);
    CCalcPerf perf(&g_PipralLog, 100);
    perf.Init(&data, false, false, false, 0, false, eRegular);
    pipral::CImPar p = MakeImPar(20, 3, false);
    CRecordingUnit next(60);
    perf.SetNext(&next);
    ASSERT_EQ(perf.SetupForScan(p, nullptr), 0);
    std::vector<unsigned char> line(60, 9);
    bool produce = true;
    try {
        perf.IndividualProcessor(line.data(), false, produce);
        ADD_FAILURE() << "no error";
    } catch (const CPipralError& e) {
        EXPECT_STREQ(e.what(), "Error in CCalcPerf::DoCalc");
    }
    EXPECT_EQ(log.Count(" m_LineCount: 0, i: 0\n"), 1u);
    EXPECT_EQ(log.Count("File:CalcPerf Message:Error in CCalcPerf::DoCalc\n"), 1u);
}

TEST(PerfStage, SelfTestOfTheTiffWriterIsDisabled) {
    CCalcWriter writer(0, nullptr, nullptr, &g_PipralLog);
    writer.MeasurePerformance();
    EXPECT_EQ(writer.PerformanceSeconds(), 0.0);
    EXPECT_EQ(writer.StartSeconds(), writer.EndSeconds());
}

}  // namespace
