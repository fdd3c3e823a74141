// Every paper wait of the contact sensor scanners' light calibrations ends
// the calibration with its own result: a cancel with the user's cancel, a
// scanner that is gone with the library's lost connection, before another
// scan, window or buffer write. Each calibration is run once to count its
// waits, then once for each wait with the stop placed at that wait.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LightRig.h"
#include "PaperWaitStops.h"
#include "cis/CisBinLightCurrentCalibration.h"
#include "cis/LightCurrentCalibration.h"
#include "cis/LightLevelCalibration.h"
#include "errors/ErrorTables.h"

namespace cislighttest {
namespace {

using qlntest::PaperWaitStop;

constexpr int kStatusKey = 0x80 << 16;

struct WaitStep {
    const char* name;
    std::function<int(CScanner&)> run;
    bool restoresOnCancel = false;  // a cancel writes the values it found back
    int windowResult = 0;           // the SET WINDOW's answer (a failure ends a loop at its first step)
};

class CisPaperWaitStopTest : public LightRig {
protected:
    void SetUp() override
    {
        LightRig::SetUp();
        // Generation 7 refeeds the paper with the refeed command and its waits.
        SetBE32(0xC0, 60, 7);
        // 100 dpi over two inches: 380 pixels a line, two cameras' bytes.
        m_scanner.lastRead[kPixelCountKey] = {0, Bytes{0x02, 0x58, 0x02, 0x1C}};
        SetRanges({{0, 200}, {0, 180}});
        SetImageLine(MakeLine(190, 2, [](int, int k, int p) { return 60 + 10 * k + p % 3; }));
    }

    qlntest::PaperWaitOutcome RunWith(const WaitStep& step, int n, PaperWaitStop how)
    {
        m_scanner.lastRead[kStatusKey] = {0, Status(4, 48)};
        m_scanner.reads.erase(kStatusKey);
        m_scanner.lastAsc = 0;
        m_scanner.setWindowResult = step.windowResult;
        m_s.ClearInquiryPages();
        return qlntest::RunWithPaperWaitStop(m_scanner, m_s, n, how, [&] { return step.run(m_s); },
                                             step.restoresOnCancel);
    }
};

const WaitStep kSteps[] = {
    {"LightCurrentBlack",
     [](CScanner& s) {
         CLightCurrentCalibration cal(&s, 0.9);
         cal.m_bUseContinuousScan = true;
         return cal.FindBlackLevel();
     }},
    {"LightCurrentWhite",
     [](CScanner& s) {
         CLightCurrentCalibration cal(&s, 0.9);
         cal.m_bUseContinuousScan = true;
         cal.m_bBlackOk = true;
         cal.m_bFinished = false;
         return cal.FindWhiteLevel();
     },
     false, -1001},
    {"LightLevel",
     [](CScanner& s) {
         CLightLevelCalibration cal(&s);
         return cal.Run();
     }},
    {"CisBinLightCurrent",
     [](CScanner& s) {
         CCisBinLightCurrentCalibration cal(&s);
         cal.m_bUseContinuousScan = true;
         return cal.Run();
     }},
};

TEST_F(CisPaperWaitStopTest, EveryPaperWaitEndsTheCalibrationWithTheCancelOrTheLostConnection)
{
    for (const WaitStep& step : kSteps)
        qlntest::ExpectEveryPaperWaitStops(
            step.name, [&](int n, PaperWaitStop how) { return RunWith(step, n, how); },
            static_cast<int>(ToQlnResult(120)));
}

}  // namespace
}  // namespace cislighttest
