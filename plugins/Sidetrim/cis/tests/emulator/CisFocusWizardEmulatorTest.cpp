// The CIS focus wizard on the emulator's A2 station (cis-level, three CIS,
// the check sheet's grating under the carriage) with a scripted technician
// who turns each screw by changing the blur of its CIS end between lines:
// sharp for the maximum, back until the focus holds 80 % of it, then sharp
// again; then the recheck pass over all six screws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "../wizard/WizardFixture.h"
#include "scanner/ContScan.h"
#include "sidetrim/cis/A2CISFocusAdjustmentWizard.h"
#include "sidetrim/cis/A2CISMeasurement.h"

namespace wizardstation {

using namespace sidetrim;
using Wizard = CA2CISFocusAdjustmentWizard;
// A sensor's lenses round the stripes' edges at their sharpest (the views'
// walk follows a rounded pattern); a turned-out screw blurs its end more.
constexpr double kSharp = 0.002;
constexpr double kTurnedOut = 0.004;
constexpr double kMostBlur = 0.012;

class CisFocusWizardStation : public qlntest::OpticsStationTest {
protected:
    void Open()
    {
        OpenOpticsStation("QLNEMU-A2CISW", "A2C000000002", "ciswizard.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = 9;
                              s.paperSetUpMs = 4000;
                              s.optics.cameras = 3;
                              s.cameraCount = 3;
                              s.optics.sheet = qlnemu::optics::SheetKind::Check;
                              s.inquiryBytes.push_back({0xC4, 58, {0x00, 0x0A}});
                              // The check sheet's stripes are 6 pixels a cycle at 300 dpi,
                              // which the CIS views need.
                              s.dpiModeResolutions = {300, 600};
                              // The page as wide as the three cameras: a third of it is one CIS.
                              s.widthUnits = 3 * 8 * 1200;
                              s.optics.blurInch.assign(3, {{{kTurnedOut, kTurnedOut},
                                                            {kTurnedOut, kTurnedOut},
                                                            {kTurnedOut, kTurnedOut}}});
                          },
                          false);
        m_settings = wizardtest::DefaultSettings();
        m_settings.MoveCarriageToPosition = 4.5;
        m_settings.ScanResolution = 300;
        m_results.Reset();
        m_m.m_pSettings = &m_settings;
        m_m.m_pResults = &m_results;
        m_m.m_pResult = &m_result;
        m_m.SetScanner(&m_s);
        // The page window: the camera lines begin with the calibration patches.
        m_m.m_pScan->m_bCustomWindowId = true;
        m_m.m_pScan->m_WindowId = 0;
    }

    qln::worker::A2CISPositionParamRecord m_settings;
    CResults_A2CISPositionAdjustment m_results;
    int m_result = 0;
    CA2CISMeasurement m_m;
};

TEST_F(CisFocusWizardStation, TheTechnicianAdjustsAllSixScrewsAndTheRecheckPasses)
{
    Open();
    controlstest::App();
    Wizard wizard(m_m);
    wizard.EdgeView().resize(300, 150);
    wizard.CisView().resize(400, 150);
    ASSERT_TRUE(wizard.OnInitDialog());

    int lastScrew = 0, lastStep = -1, linesInStep = 0;
    double blur = kSharp, lo = kSharp, hi = kMostBlur;
    int stepTwoLines[7] = {};
    // The optical model's grating contrast in the middle of the screw's
    // stretch, at its sharpest and where step 2 held it.
    double sharpTruth[7] = {}, heldTruth[7] = {};
    auto truth = [&](int screw, int edge) {
        const double offset = screw == 6 ? 7.0 * 300 / 25.4 : 0.0;
        const double along = (20.0 + offset + 75.0) / 2400.0;
        return m_emulator->OpticalModel(0)->GratingContrast(edge / 2, 1, edge % 2 == 0 ? along : 1.0 - along, 300);
    };
    int firstPassLines = 0, recheckLines = 0;
    wizard.m_fnAfterLine = [&](int) {
        m_clock.clock().Advance(100);
        if (wizard.RecheckPass()) {
            ++recheckLines;
            return;
        }
        ++firstPassLines;
        const int screw = wizard.Screw();
        const int edge = Wizard::kScrews[static_cast<size_t>(screw - 1)].edge;
        const int camera = edge / 2, end = edge % 2;
        if (screw != lastScrew || wizard.Step() != lastStep) {
            lastScrew = screw;
            lastStep = wizard.Step();
            linesInStep = 0;
            lo = kSharp;
            hi = kMostBlur;
        }
        ++linesInStep;
        const EdgeState& e = wizard.EdgeView().m_State;
        switch (wizard.Step()) {
        case 1:
            // Turned in to the sharpest focus; "Next Step" once it is seen.
            ASSERT_TRUE(m_emulator->SetCameraBlur(0, camera, end, kSharp));
            if (linesInStep > 4) {
                sharpTruth[screw] = truth(screw, edge);
                wizard.AdvanceStep();
            }
            break;
        case 2: {
            // Back, a little at a time, to the share of the maximum: a halving
            // search on what the view shows.
            ++stepTwoLines[screw];
            if (e.now[1] > 0 && e.nowMax[1] > 0) {
                const double share = e.now[1] * 100.0 / e.nowMax[1];
                if (share > 80.5)
                    lo = blur;
                else if (share < 79.5)
                    hi = blur;
                if (share > 80.5 || share < 79.5)
                    blur = (lo + hi) / 2;
            }
            ASSERT_TRUE(m_emulator->SetCameraBlur(0, camera, end, blur));
            ASSERT_LT(linesInStep, 80) << "screw " << screw << " never held the range";
            break;
        }
        case 3:
            // Clockwise again to the sharp focus; "Next Screw" ("Finish") once
            // the whole CIS shows it.
            if (linesInStep == 1)
                heldTruth[screw] = truth(screw, edge);
            blur = kSharp;
            ASSERT_TRUE(m_emulator->SetCameraBlur(0, camera, end, kSharp));
            if (linesInStep > 22 && wizard.IsEnabled(Wizard::kNextScrew))
                wizard.OnNextScrew();
            break;
        default:
            break;
        }
    };
    wizard.OnTimer(Wizard::kStartTimer);
    ASSERT_TRUE(wizard.RecheckPass());
    ASSERT_TRUE(wizard.TimerPending());
    ASSERT_EQ(m_results.m_vecFocusValue.size(), 18u);
    wizard.OnTimer(Wizard::kStartTimer);

    std::printf("first pass %d lines (step 2: %d %d %d %d %d %d), recheck %d lines\n", firstPassLines, stepTwoLines[1],
                stepTwoLines[2], stepTwoLines[3], stepTwoLines[4], stepTwoLines[5], stepTwoLines[6], recheckLines);
    for (int screw = 1; screw <= 6; ++screw) {
        const size_t g = static_cast<size_t>(3 * (screw - 1) + 1);
        std::printf("screw %d: first %d (min %d, max %d), recheck %d\n", screw, m_results.m_vecFocusValue[g],
                    m_results.m_vecLowerLimit[g], m_results.m_vecUpperLimit[g], m_results.m_vecFocusValue[g + 18]);
        EXPECT_GT(m_results.m_vecFocusValue[g], 0) << screw;
        // The view at the screw's end saw the screw turned out and in.
        EXPECT_LT(m_results.m_vecLowerLimit[g], m_results.m_vecUpperLimit[g] / 2) << screw;
        EXPECT_GE(m_results.m_vecFocusValue[g], m_results.m_vecUpperLimit[g] * 9 / 10) << screw;
        // Where the wizard let step 2 go, the truth's contrast is near 80 %
        // of the sharpest (the levels' transfer bends the view's a little).
        std::printf("screw %d: truth %.3f held of %.3f sharp (%.2f)\n", screw, heldTruth[screw], sharpTruth[screw],
                    heldTruth[screw] / sharpTruth[screw]);
        EXPECT_NEAR(heldTruth[screw] / sharpTruth[screw], 0.8, 0.05) << screw;
    }
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(m_result, 0);
    ASSERT_EQ(m_results.m_vecFocusValue.size(), 36u);
    ASSERT_EQ(m_results.m_vecFailed.size(), 18u);
    EXPECT_EQ(std::count(m_results.m_vecFailed.begin(), m_results.m_vecFailed.end(), true), 0);
    for (int cis = 0; cis < 3; ++cis) {
        EXPECT_TRUE(m_results.m_bApproved[cis]) << cis;
        EXPECT_TRUE(m_results.m_bApprovedAfterRecheck[cis]) << cis;
    }
    EXPECT_EQ(m_results.m_iUnitCount, 3);
    // Every screw held its step 2 for 1.501 s at least (16 lines of 100 ms).
    for (int screw = 1; screw <= 6; ++screw)
        EXPECT_GE(stepTwoLines[screw], 16) << screw;
    EXPECT_FALSE(m_m.m_bScanning);
}

}  // namespace wizardstation
