// The item on an emulated CCD station with the measuring worker scanning:
// the wizard closed at its first page, Run returns 0 and the station's
// command log ends with the stop (SEND 128/1), buffer 58 written and
// stored (SEND 253/16) and the paper refed (SEND 128/3).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fstream>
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

// The scanner lost while the wizard measures: the page shows the library's
// text of the failed read at once, over what was there, on every paint; the
// log has it in the same moment; the measuring stops; X ends the run with
// the failure, not 0.
TEST_F(ItemEmulator, AScannerLostMidRunIsShownLoggedAndIsTheRunsResult)
{
    SetControleMakerForTesting({});
    int phase = 0;
    std::string shownText;
    bool loggedAtOnce = false;
    bool framed = false;
    bool stillFramedAfterRefreshes = false;
    int refreshes = 0;
    int lostResult = 0;
    std::chrono::steady_clock::time_point since;
    auto framedNow = [](QWidget& page) {
        const QImage shot = page.grab().toImage();
        // The red frame of the text's box, left edge, half way down.
        const QColor left = shot.pixelColor(151, 300);
        return left.red() > 200 && left.green() < 60 && left.blue() < 60;
    };
    Poller poll([&] {
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        auto* c = d ? d->Controle() : nullptr;
        if (!c || !c->m_ptrCameraAdjustment_Thread)
            return false;
        if (phase == 0 && c->m_ptrCameraAdjustment_Thread->m_iLinesReceived.load() > 2) {
            m_emulator->Stop();
            since = std::chrono::steady_clock::now();
            phase = 1;
            return false;
        }
        if (phase == 1) {
            if (c->ScannerLostText().empty()) {
                if (std::chrono::steady_clock::now() - since > std::chrono::seconds(60)) {
                    ADD_FAILURE() << "the loss was never told";
                    QTest::keyClick(d, Qt::Key_X);
                    return true;
                }
                return false;
            }
            shownText = c->ScannerLostText();
            lostResult = c->ScannerLostResult();
            TheLog().Flush();
            std::ifstream in(m_root.sub("item.log"));
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            loggedAtOnce = log.find(shownText.substr(0, shownText.find('\n'))) != std::string::npos;
            d->repaint();
            framed = framedNow(*c);
            phase = 2;
            return false;
        }
        if (phase == 2) {
            // The page goes on refreshing; the text stays on top.
            c->update();
            if (++refreshes < 10)
                return false;
            stillFramedAfterRefreshes = framedNow(*c);
            const QImage shot = c->grab().toImage();
            shot.save(QString::fromStdString(m_root.sub("lost.png")));
            phase = 3;
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        return false;
    });
    CLensguide_Test item;
    const QlnResult result = item.Run(m_s.GetHandle());
    ASSERT_EQ(phase, 3);
    EXPECT_FALSE(shownText.empty());
    EXPECT_NE(lostResult, 0);
    EXPECT_EQ(result, static_cast<QlnResult>(lostResult));
    EXPECT_NE(result, 0u);
    EXPECT_TRUE(loggedAtOnce) << shownText;
    EXPECT_TRUE(framed);
    EXPECT_TRUE(stillFramedAfterRefreshes);
}

// The item with the complete control: the guided wizard from its first
// page, reached by the technician's keys and clicks, Next through the introduction to the pattern page, which sees the
// optical adjustment pattern on the scanner (an extended-thickness document),
// Next to the analysis of every camera, which goes on by itself, then X.
TEST_F(ItemEmulator, TheGuidedWizardGoesFromTheIntroductionToTheAnalysisAndLeaves)
{
    SetControleMakerForTesting({});
    std::ofstream(m_root.sub("prog/Lensguide_Debug.ini")) << "\n";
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
        // The technician's road to the first guided page: Ctrl+0 leaves the
        // quick mode, Alt+Space opens the system menu, whose "Debug
        // Settings" (offered with Lensguide_Debug.ini beside the program)
        // choose step 1 in their list; Exit shows that page and Enter runs
        // it.
        if (phase == 0) {
            QTest::keyClick(d, Qt::Key_0, Qt::ControlModifier);
            phase = 10;
            return false;
        }
        if (phase == 10 && c->m_iWizardMode == 0) {
            QTest::keyClick(d, Qt::Key_Space, Qt::AltModifier);
            phase = 11;
            return false;
        }
        if (phase == 11) {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return false;
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->data().toInt() == SC_WIZARD_DEBUG_SETTINGS) {
                    // The click opens the modal dialog: queued, so that the
                    // poll goes on while it is open.
                    const QPoint at = menu->actionGeometry(action).center();
                    QMetaObject::invokeMethod(
                        menu, [menu, at] { QTest::mouseClick(menu, Qt::LeftButton, {}, at); }, Qt::QueuedConnection);
                    phase = 12;
                }
            if (phase != 12)
                ADD_FAILURE() << "no Debug Settings in the system menu";
            return phase != 12;
        }
        if (phase == 12) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal->objectName() != "760" || !modal->isVisible())
                return false;
            auto* steps = modal->findChild<QComboBox*>("18016");
            auto* exit = modal->findChild<QPushButton*>("2");
            if (steps == nullptr || exit == nullptr) {
                ADD_FAILURE() << "the Debug Settings have no step list or Exit";
                return true;
            }
            steps->setFocus();
            QTest::keyClick(steps, Qt::Key_Home);
            QTest::keyClick(steps, Qt::Key_Down);
            EXPECT_EQ(steps->currentIndex(), CAC_WIZARD_STEP_SCREEN_01);
            QTest::mouseClick(exit, Qt::LeftButton);
            phase = 13;
            return false;
        }
        if (phase == 13) {
            if (QApplication::activeModalWidget() != d || c->m_Step != CAC_WIZARD_STEP_SCREEN_01)
                return false;
            QTest::keyClick(d, Qt::Key_Return);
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
