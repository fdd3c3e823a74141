// The CIS focus measurement on the emulator's A2 station (cis-level, three
// CIS) with the check sheet's focus grating under the carriage: the scanner
// set-up of generations 9 and 10, a carriage that never gets ready, and the
// position adjustment dialog while a test turns CIS B's left screw, against
// the optical model's grating contrast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <functional>

#include "operator/OperatorPrompt.h"
#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "fidello/TaskParamRecords.h"
#include "qln_notify_recorder.h"
#include "scanner/ContScan.h"
#include "sidetrim/cis/A2CISMeasurement.h"
#include "sidetrim/cis/A2CISPositionAdjustmentDialog.h"

namespace {

using namespace sidetrim;
constexpr double kSharp = 0.0008;
constexpr double kBlurred = 0.004;

class CisFocusStation : public qlntest::OpticsStationTest {
protected:
    void Open(int generation, uint32_t paperSetUpMs = 4000,
              const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        OpenOpticsStation("QLNEMU-A2CIS", "A2C000000001", "cisfocus.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = static_cast<uint32_t>(generation);
                              s.paperSetUpMs = paperSetUpMs;
                              s.optics.cameras = 3;
                              s.cameraCount = 3;
                              s.optics.sheet = qlnemu::optics::SheetKind::Check;
                              // The odd cameras trail by 0.1 mm (page 0xC4 bytes 58-59),
                              // so that all three see the one-inch grating at once.
                              s.inquiryBytes.push_back({0xC4, 58, {0x00, 0x0A}});
                              s.dpiModeResolutions = {600};
                              s.optics.blurInch.assign(
                                  3, {{{kSharp, kSharp}, {kSharp, kSharp}, {kSharp, kSharp}}});
                              s.optics.blurInch[1] = {{{kBlurred, kSharp}, {kBlurred, kSharp}, {kBlurred, kSharp}}};
                              if (adjust)
                                  adjust(s);
                          },
                          false);
        m_settings.MoveCarriageToPosition = 4.5;
        m_settings.ScanResolution = 600;
        m_results.Reset();
        m_m.m_pSettings = &m_settings;
        m_m.m_pResults = &m_results;
        m_m.m_pResult = &m_result;
        m_m.SetScanner(&m_s);
    }
    int Commands(uint8_t opcode, int byte2 = -1, int qualifier = -1) const
    {
        int n = 0;
        for (const auto& e : m_emulator->CommandLog()) {
            if (e.kind != qlnemu::LogKind::Command || e.cdb[0] != opcode)
                continue;
            if (byte2 >= 0 && e.cdb[2] != byte2)
                continue;
            if (qualifier >= 0 && (e.cdb[4] << 8 | e.cdb[5]) != qualifier)
                continue;
            ++n;
        }
        return n;
    }

    qln::worker::A2CISPositionParamRecord m_settings;
    CResults_A2CISPositionAdjustment m_results;
    int m_result = 0;
    CA2CISMeasurement m_m;
};

constexpr uint8_t kSend = 0x2A;
constexpr uint8_t kObjectPosition = 0x31;
constexpr uint8_t kScan = 0x1B;

TEST_F(CisFocusStation, SetUpOfAnOlderScannerTakesTheCarriageAndStartsTheLine)
{
    Open(9);
    ASSERT_EQ(m_m.SetUpScanner(), 0);
    EXPECT_GE(Commands(kSend, 137, 3), 1);
    EXPECT_EQ(m_m.m_pScan->m_iStatusMask, 0xE101);
    EXPECT_GE(Commands(kSend, 255, 0), 1);
    EXPECT_GE(Commands(kSend, 250, 2), 1);  // the levels
    EXPECT_GE(Commands(kScan), 1);
    // 36: the line streams.
    EXPECT_EQ(m_s.GetPaperStatusByte(), 36);
    int status = 0, position = 0;
    ASSERT_TRUE(m_s.GetPaperStatusAndPosition(status, position));
    EXPECT_EQ(position, static_cast<int>(4.5 * 1200));
    ASSERT_EQ(m_m.ReadNext(), 0);
    EXPECT_EQ(m_m.m_pScan->m_Pic.m_iResolution, 600);
    EXPECT_EQ(m_m.m_pScan->m_Pic.GetBytesPerPixel(), 3);
}

TEST_F(CisFocusStation, SetUpOfANewScannerLoadsThePaper)
{
    Open(10);
    ASSERT_EQ(m_m.SetUpScanner(), 0);
    EXPECT_EQ(Commands(kSend, 137, 3), 0);
    EXPECT_EQ(m_m.m_pScan->m_iStatusMask, 0);
    EXPECT_GE(Commands(kObjectPosition), 1);
}

TEST_F(CisFocusStation, ACarriageThatNeverGetsReadyEndsAfter90Seconds)
{
    Open(9, qlnemu::ScannerSettings::kCarriageStaysLoading);
    plat::testing::NotifyRecorder shown;
    // The error text reaches the operator as the error box of the prompt
    // (or, without the error text library, as a notice).
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt usePrompt(prompt);
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_m.SetUpScanner(), kErrorTimeOutOnRequest);
    const uint64_t took = m_clock.clock().NowMs() - start;
    EXPECT_GE(took, 90000u);
    EXPECT_LT(took, 3u * 90000u);
    EXPECT_EQ(m_result, kErrorTimeOutOnRequest);
    EXPECT_FALSE(shown.shown().empty() && prompt.Asked().empty());
}

TEST_F(CisFocusStation, TheStopFlagEndsTheCarriageWait)
{
    Open(9, qlnemu::ScannerSettings::kCarriageStaysLoading);
    plat::testing::NotifyRecorder shown;
    m_m.m_bStop = true;
    EXPECT_EQ(m_m.SetUpScanner(), 120);
    EXPECT_EQ(Commands(kSend, 137, 3), 1);
}

TEST_F(CisFocusStation, TurningCisBsLeftScrewRaisesItsViewWithTheTruth)
{
    Open(9);
    controlstest::App();
    CA2CISPositionAdjustmentDialog dialog(m_m);
    for (int e = 0; e < 6; ++e)
        dialog.EdgeView(e).resize(300, 120);
    dialog.OnInitDialog();
    // The station's camera lines begin with the white and black patches
    // before the light pixels: CIS B's left view looks from its first light
    // pixel on (the views take the offset as given).
    const auto layout = m_model->Layout(1, 600);
    dialog.EdgeView(2).m_State.offset = layout.light.first;
    std::vector<int> before, after;
    dialog.m_fnAfterLine = [&](int n) {
        const int now = dialog.EdgeView(2).m_State.now[1];
        (n <= 10 ? before : after).push_back(now);
        if (n == 10)
            ASSERT_TRUE(m_emulator->SetCameraBlur(0, 1, 0, kSharp));
        if (n == 30)
            dialog.OnExit();
    };
    dialog.OnTimer(CA2CISPositionAdjustmentDialog::kStartTimer);
    ASSERT_EQ(dialog.SetUpResult(), 0);
    // The middle of the stretch, 20 pixels into CIS B's light and 150 wide.
    const double at = (20.0 + 75.0) / (layout.light.second - layout.light.first + 1);
    const double truthBefore = m_model->GratingContrast(1, 1, at, 600);
    const double truthAfter = m_emulator->OpticalModel(0)->GratingContrast(1, 1, at, 600);
    auto mean = [](const std::vector<int>& v) {
        double sum = 0;
        for (int x : v)
            sum += x;
        return sum / static_cast<double>(v.size());
    };
    ASSERT_EQ(after.size(), 20u);
    const double blurred = mean(before), sharp = mean(after);
    std::printf("CIS B left: now %.1f -> %.1f (max %d); truth %.3f -> %.3f\n", blurred, sharp,
                dialog.EdgeView(2).m_State.nowMax[1], truthBefore, truthAfter);
    ASSERT_GT(blurred, 0);
    for (int now : after)
        EXPECT_GT(now, *std::max_element(before.begin(), before.end()));
    // The view's contrast follows the truth's (the levels' transfer bends it a little).
    EXPECT_NEAR(blurred / sharp, truthBefore / truthAfter, 0.15);
    // The maximum keeps the best line.
    EXPECT_EQ(dialog.EdgeView(2).m_State.nowMax[1], *std::max_element(after.begin(), after.end()));
    ASSERT_EQ(m_results.m_vecFocusValue.size(), 18u);
    ASSERT_EQ(m_results.m_vecUpperLimit.size(), 18u);
    EXPECT_EQ(m_results.m_vecFocusValue[3 * 2 + 1], after.back());
    EXPECT_EQ(m_results.m_vecUpperLimit[3 * 2 + 1], *std::max_element(after.begin(), after.end()));
    EXPECT_EQ(m_results.m_iUnitCount, 3);
    // No such camera, end or blur.
    EXPECT_FALSE(m_emulator->SetCameraBlur(0, 3, 0, kSharp));
    EXPECT_FALSE(m_emulator->SetCameraBlur(0, 1, 2, kSharp));
    EXPECT_FALSE(m_emulator->SetCameraBlur(0, 1, 0, -0.001));
    EXPECT_FALSE(m_emulator->SetCameraBlur(0, 1, 0, 0.2));
    EXPECT_FALSE(m_emulator->SetCameraBlur(5, 1, 0, kSharp));
}

TEST_F(CisFocusStation, GreenCisViewsFailOnlyTheCisWithABlurredStretch)
{
    // The check sheet's stripes are 6 pixels a cycle at 300 dpi: the views
    // need a cycle every 10 pixels (at 600 dpi they find no pattern).
    Open(9, 4000, [](qlnemu::ScannerSettings& s) {
        s.dpiModeResolutions = {300, 600};
        // The page as wide as the three cameras: a third of it is one CIS.
        s.widthUnits = 3 * 8 * 1200;
        // A sensor's lenses round the stripes' edges (the walk follows a
        // rounded pattern; a square one a pixel grid apart stalls it).
        constexpr double kLens = 0.002;
        s.optics.blurInch.assign(3, {{{kLens, kLens}, {kLens, kLens}, {kLens, kLens}}});
        s.optics.blurDipInch = {{}, {0.004, 0.5, 0.1}, {}};
    });
    m_settings.ScanResolution = 300;
    // The page window: the station's camera lines begin with the white and
    // black calibration patches, on whose noise the views' walk would lock.
    m_m.m_pScan->m_bCustomWindowId = true;
    m_m.m_pScan->m_WindowId = 0;
    controlstest::App();
    CA2CISPositionAdjustmentDialog dialog(m_m);
    dialog.OnInitDialog();
    bool found[3] = {};
    dialog.m_fnAfterLine = [&](int n) {
        if (n == 1)
            dialog.OnColourBox(2, true);
        if (n == 25) {
            for (int c = 0; c < 3; ++c)
                found[c] = dialog.CisView(c).m_Last.found;
            dialog.OnExit();
        }
    };
    dialog.OnTimer(CA2CISPositionAdjustmentDialog::kStartTimer);
    ASSERT_EQ(dialog.SetUpResult(), 0);
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(found[c]) << c;
    EXPECT_TRUE(dialog.CisView(0).m_State.pass[0]);
    EXPECT_FALSE(dialog.CisView(1).m_State.pass[1]);
    EXPECT_TRUE(dialog.CisView(2).m_State.pass[2]);
    // The faults lie in the dip's stretch, around the middle of CIS B's contrasts.
    const auto& b = dialog.CisView(1).m_Last;
    const auto faults = std::count(b.contrastFault.begin(), b.contrastFault.end(), true);
    EXPECT_GT(faults, 0);
    const auto first = std::find(b.contrastFault.begin(), b.contrastFault.end(), true) - b.contrastFault.begin();
    const double where = static_cast<double>(first) / static_cast<double>(b.contrasts.size());
    std::printf("CIS B: %zu contrasts, %ld faults from %.2f; truth %.3f in the dip, %.3f beside it\n",
                b.contrasts.size(), static_cast<long>(faults), where,
                m_model->GratingContrast(1, 1, 0.5, 300), m_model->GratingContrast(1, 1, 0.2, 300));
    EXPECT_GT(where, 0.35);
    EXPECT_LT(where, 0.55);
    // About the dip's tenth of the CIS, where the truth's contrast is far below the limit.
    const double share = static_cast<double>(faults) / static_cast<double>(b.contrasts.size());
    EXPECT_GT(share, 0.05);
    EXPECT_LT(share, 0.15);
    EXPECT_LT(m_model->GratingContrast(1, 1, 0.5, 300), 0.85 * m_model->GratingContrast(1, 1, 0.2, 300));
}

}  // namespace
