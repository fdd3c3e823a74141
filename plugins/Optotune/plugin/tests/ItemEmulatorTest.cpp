// The camera adjustment item against the network scanner emulator, in a Qt
// test host, offscreen: on the family-28 K-plate station its run opens the
// main dialog in camera adjust mode, and the dialog, closed with the cameras
// outside their width limit, gives the run 1182; on the type-7 scanner
// (cis-current) its direct run opens the 593 dialog, which scans, corrects
// on the scanner, shows the focus results in factory mode and saves its data
// file, and the paper is refed afterwards.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "A2ScanWidthRig.h"
#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "emulator/kplate_preset.h"
#include "emulator/optics_preset.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/plugin/CCD_Adjustment.h"

namespace {

using namespace qln::optotune;

struct SaveAs : IFileDialogSeam {
    std::string chosen;
    int shown = 0;
    int Show(const FileDialogRequest&, std::string& out) override
    {
        ++shown;
        out = chosen;
        return kDialogOk;
    }
};

// True when the image holds more than one colour.
bool Drawn(const QImage* image)
{
    if (image == nullptr || image->isNull())
        return false;
    const QRgb first = image->pixel(0, 0);
    for (int y = 0; y < image->height(); y += 2)
        for (int x = 0; x < image->width(); x += 2)
            if (image->pixel(x, y) != first)
                return true;
    return false;
}

// Calls `step` with the modal dialog of type T every few milliseconds while
// the run shows it.
template <class T>
void WhileShown(QTimer& poll, std::function<void(T&)> step)
{
    QObject::connect(&poll, &QTimer::timeout, [step] {
        if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible())
            step(*d);
    });
    poll.start(5);
}

class ItemEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        SetFileDialogSeamForTesting(&m_files);
    }
    void TearDown() override
    {
        SetFileDialogSeamForTesting(nullptr);
        qln::op::SetOperatorPrompt(m_previousPrompt);
        m_program.Leave();
        qlntest::EmulatorStationTest::TearDown();
    }
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& configure)
    {
        StartStation("QLNEMU-ITM", "ITM000000001", configure);
        HookLibrary("item.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    SaveAs m_files;
};

TEST_F(ItemEmulator, TheMainDialogClosedWithCamerasOutsideTheirWidthLimitGivesTheRun1182)
{
    Open([](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
        // Page 193 byte 124 bit 0: the main dialog.
        s.kplates.newCameraHandling = true;
        s.kplates.settleBlocks = 0;
        s.kplates.target.enabled = true;
    });
    qln::worker::CameraAdjustmentParamRecord settings;
    settings.IgnoreWarnings = true;
    settings.DisableAutoRequestOapPositioning = 1;
    // Every camera's measured width is outside a limit this narrow.
    settings.CameraWidthDeviationLimit = 1e-6;
    settings.Text = m_root.sub("log") + "/";
    std::filesystem::create_directories(settings.Text);
    CCD_Adjustment item;
    item.SetHostObject(&settings);
    int polls = 0;
    bool cameraAdjust = false;
    QTimer poll;
    WhileShown<COscilloscope_Dialog>(poll, [&](COscilloscope_Dialog& d) {
        if (!d.m_bLoopActive)
            return;
        ++polls;
        if (polls == 1) {
            cameraAdjust = d.m_bCameraAdjustMode;
            d.Check(1103, false);
            d.Check(1108, true);
            d.OnCommand(1108);
        } else if (polls == 20) {
            static_cast<QDialog&>(d).reject();
        }
    });
    const QlnResult result = item.Run(m_s.GetHandle());
    poll.stop();
    EXPECT_TRUE(cameraAdjust);
    EXPECT_GE(polls, 20);
    EXPECT_EQ(result, ToQlnResult(1182));
    // The dialog copied the cameras' widths and centres into the host's record.
    EXPECT_EQ(settings.Results.m_iCameraCount, m_s.GetCameraCount());
}

TEST_F(ItemEmulator, TheDirectRunScansCorrectsShowsTheFocusResultsAndSaves)
{
    std::ofstream(m_programFolder + "/Fct_Kaldor6.ini") << "[Focus]\n";
    Open([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s)); });
    std::filesystem::create_directories(m_root.sub("saved"));
    m_files.chosen = m_root.sub("saved") + "/direct.con";
    CCD_Adjustment item;
    bool corrected = false, viewDrawn = false, resultsDrawn = false, saveAsked = false;
    int polls = 0;
    QTimer poll;
    WhileShown<C593_Oscilloscope_Dialog>(poll, [&](C593_Oscilloscope_Dialog& d) {
        if (!d.m_bScanning)
            return;
        ++polls;
        if (polls == 3 && !corrected) {
            corrected = true;
            d.Check(1001, false);
            d.Check(1003, true);
            d.OnCommand(1003);
            return;
        }
        if (!corrected || !d.m_ContScan.m_bCorrected || !d.m_pView->m_bShowPercentages)
            return;
        viewDrawn = viewDrawn || Drawn(d.m_pView->GetMemDC());
        resultsDrawn = resultsDrawn || Drawn(d.m_pFocusResults->CachedImage());
        if (viewDrawn && resultsDrawn && !saveAsked) {
            saveAsked = true;
            d.OnCommand(1107);
        } else if (saveAsked && !d.m_bSaveRequested) {
            static_cast<QDialog&>(d).reject();
        }
    });
    EXPECT_EQ(item.RunDirect(m_s.GetHandle()), 0u);
    poll.stop();
    EXPECT_TRUE(corrected);
    EXPECT_TRUE(viewDrawn);
    EXPECT_TRUE(resultsDrawn);
    ASSERT_TRUE(saveAsked);
    EXPECT_EQ(m_files.shown, 1);
    EXPECT_TRUE(std::filesystem::exists(m_files.chosen));
}

// The item on the emulator's A2 scanner with the host's two records: the
// A2 dialog's "Scan Width" runs the assistance to its live step, the host's
// result record holds the sheet's deviation and centring, and the run's
// result follows the limits of the host's settings record.
class A2ItemEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
        OpenOpticsStation("QLNEMU-A2ITM", "A2I000000001", "a2item.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              osctest::ConfigureA2ScanWidthStation(s, 10, 12.0);
                              m_spec = s.optics.a2LightPath;
                          },
                          true);
        ASSERT_TRUE(m_s.IsType3Or8Or9());
        CA2OscilloscopeScanLoop::ResetProcessFlagsForTesting();
    }
    void TearDown() override
    {
        m_program.Leave();
        qlntest::OpticsStationTest::TearDown();
    }

    qlnemu::optics::A2LightPathSpec m_spec;
    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
};

TEST_F(A2ItemEmulator, ScanWidthWithinTheLimitsPassesAndOutsideGives1101)
{
    const osctest::A2ScanWidthTruth truth(*m_model, m_spec);
    constexpr double kNominal = 6.5;
    const double deviation = truth.Deviation(kNominal), centring = truth.Centring();
    struct Case {
        double deviationLimit, centringLimit;
        QlnResult expected;
    };
    const double dev = std::fabs(deviation), cen = std::fabs(centring);
    for (const Case& c : {Case{dev + 0.1, cen + 0.1, 0}, Case{dev - 0.1, cen + 0.1, ToQlnResult(1101)}}) {
        SCOPED_TRACE(c.deviationLimit);
        qln::worker::A2LightPathParamRecord settings;
        settings.SWU = kNominal;
        settings.SWU_Deviation_Limit = c.deviationLimit;
        settings.SWU_Centering_Limit = c.centringLimit;
        double results[2] = {-1e9, -1e9};
        CCD_Adjustment item;
        item.SetHostObject(&settings);
        item.SetHostData(results);
        int polls = 0, liveAt = -1;
        QTimer poll;
        WhileShown<CA2_Oscilloscope_Dialog>(poll, [&](CA2_Oscilloscope_Dialog& d) {
            if (!d.m_bLoopActive)
                return;
            ++polls;
            if (polls == 1) {
                d.Check(1103, false);
                d.Check(1104, true);
                d.OnCommand(1104);
            }
            if (d.m_SWU.m_iSwuStep == 8 && liveAt < 0)
                liveAt = polls;
            // A few live pictures, then Exit.
            if ((liveAt >= 0 && polls == liveAt + 5) || polls == 2000)
                d.OnCancel();
        });
        const QlnResult result = item.Run(m_s.GetHandle());
        poll.stop();
        EXPECT_GE(liveAt, 0);
        EXPECT_NEAR(results[0], deviation, 0.05);
        EXPECT_NEAR(results[1], centring, 0.05);
        EXPECT_EQ(result, c.expected);
    }
}

}  // namespace
