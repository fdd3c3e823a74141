// The item on an emulated CCD station with the measuring worker scanning:
// the wizard closed at its first page, Run returns 0 and the station's
// command log ends with the stop (SEND 128/1), buffer 58 written and
// stored (SEND 253/16) and the paper refed (SEND 128/3).
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <chrono>
#include <thread>

#include "ClosingChecks.h"
#include "EmulatorStationTest.h"
#include "ItemRig.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;

void Yield(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0))); }

class ItemEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        wizardtest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Yield);
        OpenOpticsStation("QLNEMU-LGI", "LGI000000001", "item.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = 3;
                              s.optics.widthInch = 36;
                              s.optics.opticalDpi = 300;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              // The refeed is the scanner's own command.
                              s.generation = 7;
                              s.optics.sheet = qlnemu::optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                          },
                          true);
    }
    void TearDown() override
    {
        SetControleMakerForTesting({});
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
};

TEST_F(ItemEmulator, ClosedAtTheFirstPageTheScannerIsStoppedClearedAndRefed)
{
    CTestControle* control = nullptr;
    SetControleMakerForTesting([&](QWidget* parent) {
        auto c = std::make_unique<CTestControle>(parent);
        c->startThread = true;
        control = c.get();
        return c;
    });
    uint64_t closedAt = 0;
    const uint32_t refeedsBefore = m_emulator->GetStationState(0).refeeds;
    Poller poll([&] {
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        if (d && control && control->m_ptrCameraAdjustment_Thread &&
            control->m_ptrCameraAdjustment_Thread->m_iLinesReceived.load() > 0) {
            closedAt = LastCommand(*m_emulator);
            d->reject();
            return true;
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    ASSERT_NE(closedAt, 0u);

    ExpectStoppedClearedAndRefed(*m_emulator, closedAt, refeedsBefore);
}

// The item with the complete control: the guided wizard from its first
// page, Next through the introduction to the pattern page, which sees the
// optical adjustment pattern on the scanner (an extended-thickness document),
// Next to the analysis of every camera, which goes on by itself, then X.
TEST_F(ItemEmulator, TheGuidedWizardGoesFromTheIntroductionToTheAnalysisAndLeaves)
{
    SetControleMakerForTesting({});
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    status.extendedThickness = true;
    m_emulator->SetStationStatus(0, status);
    std::vector<int> shown;
    int phase = 0;
    std::chrono::steady_clock::time_point since;
    Poller poll([&] {
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        auto* c = d ? d->Controle() : nullptr;
        if (!c || !c->m_ptrCameraAdjustment_Thread || c->m_ptrCameraAdjustment_Thread->m_iLinesReceived.load() == 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (phase == 0) {
            c->m_iWizardMode = 0;
            c->m_Step = CAC_WIZARD_STEP_SCREEN_01;
            c->EnterStep(true);
            shown.push_back(c->m_Step);
            phase = 1;
            return false;
        }
        // A press on a page whose step has not run yet waits for it: the
        // pages are taken as the ticks see them.
        if (shown.back() != c->m_Step)
            shown.push_back(c->m_Step);
        if (phase == 1 && c->m_btnNext.m_bVisible) {
            // The technician presses Next when the page shows it (the
            // analysis runs within the press and goes on by itself).
            const int before = c->m_Step;
            QTest::keyClick(d, Qt::Key_N);
            if (before == CAC_WIZARD_STEP_SCREEN_VALIDATE_00 && shown.back() != CAC_WIZARD_STEP_SCREEN_VALIDATE_01)
                shown.push_back(CAC_WIZARD_STEP_SCREEN_VALIDATE_01);
            if (shown.back() != c->m_Step)
                shown.push_back(c->m_Step);
            if (before == CAC_WIZARD_STEP_SCREEN_VALIDATE_00) {
                phase = 2;
                since = now;
            }
        } else if (phase == 2 && c->m_Step != CAC_WIZARD_STEP_SCREEN_VALIDATE_01) {
            if (shown.back() != c->m_Step)
                shown.push_back(c->m_Step);
            phase = 3;
            QTest::keyClick(d, Qt::Key_X);
            return true;
        } else if (phase == 2 && now - since > std::chrono::seconds(60)) {
            ADD_FAILURE() << "the analysis never went on";
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    ASSERT_EQ(phase, 3);
    ASSERT_GE(shown.size(), 9u) << ::testing::PrintToString(shown);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 11, 12}));
    // The analysis sends the technician to the camera status or the
    // stitch-wire page.
    EXPECT_TRUE(shown[8] == CAC_WIZARD_STEP_SCREEN_VALIDATE_02 || shown[8] == CAC_WIZARD_STEP_SCREEN_VALIDATE_03)
        << shown[8];
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

}  // namespace
