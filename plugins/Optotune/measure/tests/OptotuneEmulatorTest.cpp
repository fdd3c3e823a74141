// The camera alignment tool's records against the network scanner
// emulator's K-plate station: the run record stepping over a continuous
// scan with the K-plate analysis, and the line pattern analysis on the
// stitch-and-alignment sheet drawn across the whole of every camera, whose
// camera heights the truth knows.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/C3X.h"
#include "emulator/kplate_preset.h"
#include "emulator/osa_sheet.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/LinePatternAnalysis.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace optotunetest {
namespace {

using qln::optotune::CameraToolRunRecord;
using qln::optotune::LinePatternAnalysis;

// Drives the run record and the line pattern analysis with pictures from an emulated K-plate
// station instead of drawn lines. Each test calls Open first, which starts the station and opens
// m_s on it, then sets the scan window, reads, analyses and stops the scan. TearDown puts back the
// notice handler and clears the camera state again. The heights below all differ: the closest
// pair, 0.0 and -0.3, lies 0.3 mm apart against a tolerance of 0.2 mm, so exact results given to
// the wrong camera fail.
const std::vector<double> kHeightsMm{0.0, 0.5, -0.3, 1.2, -0.7};

class ToolEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, int dpi, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        StartStation("QLNEMU-KST", "KST000000001", [&](qlnemu::ScannerSettings& s) {
            // The preset goes in first and `more` last, so that a test's own settings win over
            // both the preset and the three settle blocks.
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.settleBlocks = 3;
            if (more)
                more(s);
        });
        HookLibrary("tool.log");
        // Notices are swallowed while the test runs; the handler set before is kept so that
        // TearDown can put it back.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        // The failed-camera state belongs to the class, not to m_s, so it is cleared here and
        // again in TearDown to keep one test's failures out of the next.
        CCamera::ResetGlobalCameraFailed();
        ResetCutCache();
    }
    void TearDown() override
    {
        // Only a failed test prints its log, and at most the last 20000 characters: a text of
        // 25000 starts at offset 5000, a shorter one at 0.
        if (HasFailure()) {
            std::ifstream in(m_root.sub("tool.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        CCamera::ResetGlobalCameraFailed();
        ResetCutCache();
        qlntest::EmulatorStationTest::TearDown();
    }

    CScanner m_s;
    std::shared_ptr<const qlnemu::kplates::CKPlateModel> m_model;
    plat::NotifyHandler m_previousHandler = nullptr;
};

TEST_F(ToolEmulator, AModeZeroRunRecordStepsTenPassesOverTheKPlateAnalysis)
{
    Open("kplate-17", 600);
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    ASSERT_EQ(scan.ReadNext(), 0);
    C3X analysis;
    CameraToolRunRecord record;
    record.mode = 0;
    record.analysis = &analysis;
    record.scan = &scan;
    int updates = 0;
    record.updateResults = [&](CameraToolRunRecord& r) {
        ++updates;
        // Each pass analysed a new picture: camera A's K-plate was found.
        EXPECT_GT(r.analysis->m_KPlate.m_iStop_Camera_A, 0) << updates;
        // Setting the stop back to -1 makes the next pass prove itself: a value left over from an
        // earlier pass would otherwise satisfy the check above.
        r.analysis->m_KPlate.m_iStop_Camera_A = -1;
        r.averages.E[0].Add(0.1);
    };
    record.ResetForRun();
    for (int pass = 0; pass < 10; ++pass)
        record.KestroScan_TimerStep();
    EXPECT_EQ(updates, 10);
    EXPECT_TRUE(record.IsWidthOk(0));
    EXPECT_EQ(scan.StopScan(), 0);
}

TEST_F(ToolEmulator, TheLinePatternAcrossEveryCameraGivesTheEndValuesOfItsHeight)
{
    Open("kplate-28", 600, [](qlnemu::ScannerSettings& s) {
        s.kplates.osaSheet = true;
        s.kplates.osaWholeCamera = true;
        s.kplates.osaHeightsMm = kHeightsMm;
    });
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    LinePatternAnalysis lpa;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(scan.ReadNext(), 0);
        ASSERT_EQ(lpa.Analyse(scan), 0);
    }
    ASSERT_NE(lpa.Layout(), nullptr);
    // The count must be exactly five before the loop, which indexes the camera records up to 4.
    ASSERT_EQ(lpa.CameraCount(), 5);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        const LinePatternAnalysis::Camera& cam = lpa.CameraRecord(c);
        EXPECT_GT(cam.matchCount, 12);
        // The wire model of the green wires: the nominal height plus the
        // camera's, at both ends.
        const double truth = qlnemu::kplates::kOsaNominalHeightMm + qlnemu::kplates::OsaHeightMm(m_model->Config(), c);
        EXPECT_NEAR(cam.firstValue, truth, 0.2);
        EXPECT_NEAR(cam.lastValue, truth, 0.2);
    }
    EXPECT_EQ(scan.StopScan(), 0);
}

}  // namespace
}  // namespace optotunetest
