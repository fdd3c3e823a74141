// The camera alignment tool control against the network scanner emulator's
// K-plate station: the run record steps the K-plate analysis over a
// continuous scan block by block, the result update feeds the record's
// averages, and the control redraws after each block in the tab view and
// in the K-plate view.
#include <gtest/gtest.h>

#include <QPalette>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <fstream>
#include <iostream>
#include <iterator>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "controls/SymbolPainter.h"
#include "emulator/kplate_preset.h"
#include "emulator/osa_sheet.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/controls/KestroControl.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;
using qln::controls::COLORREF;
using qln::controls::CSymbolPainter;
using qln::controls::Rgb;

// Fixture for a control running against an emulated station. Open isn't a SetUp override, because
// each test passes its own emulator settings, so a test has to call it before it touches m_s or
// m_emulator. TearDown then undoes the process-wide changes that Open made.
class KestroEmulator : public qlntest::EmulatorStationTest {
protected:
    // The callback runs after the preset and the settle count, so what a test sets there wins over
    // both. Open and the settings lambda return void because the ASSERT macros can only be used in
    // functions without a return value.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        StartStation("QLNEMU-KST", "KST000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-17", s));
            s.kplates.settleBlocks = 3;
            if (more)
                more(s);
        });
        HookLibrary("tool.log");
        // Notifications are swallowed for the length of the test. The call hands back the handler
        // it replaces, which is kept so that TearDown can reinstall it.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(600), 0);
        // The camera failure flag and the cut cache are reached without an object, so they outlive
        // a test. Clearing them here and again in TearDown keeps one test's state out of the next,
        // whatever order the tests run in.
        CCamera::ResetGlobalCameraFailed();
        ResetCutCache();
    }
    void TearDown() override
    {
        // Only a failed test prints the tool's log, and at most its last 20000 characters: a log
        // of 25000 starts at offset 5000, a shorter one is printed whole.
        if (HasFailure()) {
            std::ifstream in(m_root.sub("tool.log"));
            // The braces on the end iterator keep this a variable definition; with round brackets
            // in both places it would be parsed as a function declaration. A log that can't be
            // opened gives an empty text.
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        CCamera::ResetGlobalCameraFailed();
        ResetCutCache();
        qlntest::EmulatorStationTest::TearDown();
    }
    // Reads one pixel of the cached picture and rebuilds it as a COLORREF, dropping the alpha
    // byte, so it can be compared with the painters' colours. The caller keeps x and y inside the
    // picture.
    COLORREF At(int x, int y) const
    {
        const QRgb p = control.CachedImage()->pixel(x, y);
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    }
    // Looks for one pixel of exactly this colour in a square around the point, 17 by 17 pixels for
    // the default r of 8. Positions off the picture are skipped, so a point near the border is
    // allowed.
    bool Near(int x, int y, COLORREF colour, int r = 8) const
    {
        const QImage* image = control.CachedImage();
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < image->width() && py < image->height() && At(px, py) == colour)
                    return true;
            }
        return false;
    }

    CScanner m_s;
    plat::NotifyHandler m_previousHandler = nullptr;
    // Members are built in the order they are declared. This initialiser calls App() before the
    // control below is constructed, as a Qt widget needs the application object first; the comma
    // expression merely yields the true that is stored.
    bool app = (controlstest::App(), true);
    controlstest::Recording recording;
    CKestroControl control;
};

TEST_F(KestroEmulator, TwentyBlocksInTheTabViewAndTheKPlateView)
{
    Open();
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    ASSERT_EQ(scan.ReadNext(), 0);
    C3X analysis;
    CameraToolRunRecord record;
    record.analysis = &analysis;
    record.scan = &scan;
    // The tool's result update: width, centre and tilt of every camera the
    // analysis measured.
    record.updateResults = [](CameraToolRunRecord& r) {
        // The clamp bounds the loop to eight cameras, and a negative count would give no pass at
        // all.
        const int n = std::clamp(r.scan->m_Pic.GetCameraCount(), 0, 8);
        r.averages.cameraCount = n;
        for (int c = 0; c < n; ++c) {
            // Each call adds one sample per camera, and that sample is itself the mean the
            // analysis holds at that moment.
            r.averages.E[c].Add(r.analysis->m_rdWidth[c].GetMean());
            r.averages.C[c].Add(r.analysis->m_rdCenter[c].GetMean());
            r.averages.D[c].Add(r.analysis->m_rdTilt[c].GetMean());
        }
    };
    control.resize(1276, 700);
    control.InitControl();
    control.m_pState = &record;
    // Both modes share one scan, one analysis and one control. The loop doesn't reopen the scan,
    // so mode 3 goes on with later blocks; ResetForRun comes after the mode is set and before the
    // first step.
    for (int mode : {0, 3}) {
        record.mode = mode;
        record.ResetForRun();
        for (int block = 0; block < 20; ++block) {
            record.KestroScan_TimerStep();
            // Clearing before each redraw leaves only the last paint's texts after the loop. The
            // K-dist strings below are built from the final means, so an older paint's text must
            // not be able to satisfy them.
            recording.texts.Clear();
            ASSERT_TRUE(control.Redraw());
        }
        // The profile shows the light areas of the K-plates and the white
        // field: the colour curves reach its upper half.
        const CDrawLPF& p = *control.m_pProfile;
        int bright = 0;
        // Samples every seventh column but every row of the upper half, so a curve crossing a
        // sampled column isn't stepped over. The frame's own pixels are left out. Pure green has
        // the same value in RGB and BGR order.
        for (int x = p.m_iLeft + 1; x < p.m_iLeft + p.m_iCx - 1; x += 7)
            for (int y = p.m_iTop + 1; y < p.m_iTop + p.m_iCy / 2; ++y)
                bright += At(x, y) == 0x00FF00u;
        EXPECT_GT(bright, 0) << mode;
        if (mode == 0) {
            // The camera tabs' symbols agree with the record's Light Path check.
            const TabViewLayout l = LayoutTabView(control.GetWidth(), control.GetHeight());
            const int n = control.m_pCameraTabs->m_iCount;
            for (int c = 0; c < n; ++c) {
                // The symbol's place depends on the width of its label, so the rectangle from the
                // actual paint is used and not a fixed number.
                const KPoint s =
                    CameraSymbolPos(l, c, n, control.m_pCameraTabs->m_LabelRects[static_cast<size_t>(c)].Width());
                // The expected colour follows the record's own verdict, so a camera that fails the
                // check still passes here as long as its tab shows the matching symbol.
                const COLORREF want = CSymbolPainter::DefaultColour(record.IsLightPathOk(c) ? 1 : 2);
                EXPECT_TRUE(Near(s.x, s.y, want)) << c;
            }
        } else {
            char want[64];
            // The number is padded to six characters: a mean of 1.234 becomes two blanks and 1.23,
            // after the two blanks already in the format. The recorded text has to match character
            // for character.
            std::snprintf(want, sizeof want, "K-dist (A)  %6.2f Pix", analysis.m_maEndLineDiff[0].GetMean());
            EXPECT_NE(recording.texts.Find(want), nullptr) << want;
            std::snprintf(want, sizeof want, "K-dist (E)  %6.2f Pix", analysis.m_maEndLineDiff[1].GetMean());
            EXPECT_NE(recording.texts.Find(want), nullptr) << want;
            // Camera A against the model's truth: the first two lines inside
            // the left K-plate's area, their distance less the nominal 0.86 mm.
            const auto model = m_emulator->KPlateModel(0);
            ASSERT_NE(model, nullptr);
            {
                const CMovingAverage& kdist = analysis.m_maEndLineDiff[0];
                // Without a sample the mean would say nothing, so the count is checked before the
                // value.
                EXPECT_GT(kdist.GetCount(), 0);
                const auto truth = model->Side(0, 600);
                std::vector<double> centres;
                for (const auto& line : truth.lines)
                    if (line.centre >= truth.areaStart && line.centre <= truth.areaStop)
                        centres.push_back(line.centre);
                // Sorting makes the first two entries the two lowest positions, whatever order the
                // model lists its lines in.
                std::sort(centres.begin(), centres.end());
                ASSERT_GE(centres.size(), 2u);
                // The nominal distance is 600 * 0.86 / 25.4 = 20.315 pixels, so true centres 21
                // pixels apart should read about 0.685. The 600 has to match the resolution
                // written in Open.
                EXPECT_NEAR(kdist.GetMean(), centres[1] - centres[0] - 600 * 0.86 / 25.4, 0.3);
            }
            {
                // Camera E: the first two lines inside the right K-plate's
                // area (the two nearer the image), read in the last camera.
                const CMovingAverage& kdist = analysis.m_maEndLineDiff[1];
                EXPECT_GT(kdist.GetCount(), 0);
                const auto truth = model->Side(1, 600);
                std::vector<double> centres;
                for (const auto& line : truth.lines)
                    if (line.centre >= truth.areaStart && line.centre <= truth.areaStop)
                        centres.push_back(line.centre);
                std::sort(centres.begin(), centres.end());
                ASSERT_GE(centres.size(), 2u);
                EXPECT_NEAR(kdist.GetMean(), centres[1] - centres[0] - 600 * 0.86 / 25.4, 0.3);
                // A true difference within 0.3 of zero would let an untouched reading of 0.0 pass
                // the check above; this line rules that out.
                EXPECT_NE(kdist.GetMean(), 0.0);
            }
        }
    }
    EXPECT_EQ(scan.StopScan(), 0);
}


// The stitch-and-align view over the emulator's stitch-and-alignment sheet,
// whose camera heights are known: after each analysed read the view writes
// the object's pair distances and K readings, which agree with the sheet's
// truth, and while collecting each pair's statistics gain one value a paint.
TEST_F(KestroEmulator, StitchAlignViewShowsTheSheetsCameraDistances)
{
    // Four heights describe four cameras, and the three stitch errors set below fit the three
    // joins between them.
    const std::vector<double> heightsMm{0.0, 0.5, -0.3, 1.2};
    Open([&](qlnemu::ScannerSettings& s) {
        s.kplates.osaSheet = true;
        s.kplates.osaHeightsMm = heightsMm;
        s.kplates.osaStitchErrors = {2, -3, 1};
    });
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    CameraToolRunRecord record;
    record.scan = &scan;
    record.stitchAndAlign = std::make_unique<COscilloscopeStitchAndAlignment>();
    COscilloscopeStitchAndAlignment& osa = *record.stitchAndAlign;
    // Switched on before the first paint, because the count check below expects exactly one value
    // after block 0.
    osa.m_bCollectPairStatistics = true;
    record.mode = 2;
    control.resize(1276, 700);
    control.InitControl();
    control.m_pState = &record;
    const auto model = m_emulator->KPlateModel(0);
    ASSERT_NE(model, nullptr);
    const qlnemu::kplates::KPlateConfig& cfg = model->Config();
    constexpr int kBlocks = 3;
    for (int block = 0; block < kBlocks; ++block) {
        // The analysis steps are called directly here, without the record's timer step. The error
        // number is checked after the read and again after the last step, so a failed block ends
        // the test before its distances are compared.
        osa.DoScan(scan);
        ASSERT_EQ(osa.m_ErrorNo, 0);
        osa.FindCameraEndLines(scan);
        osa.DetectKPlates(scan);
        osa.MatchColourLines(scan);
        osa.AnalyzeLines(scan);
        osa.CalculateDistances(scan);
        ASSERT_EQ(osa.m_ErrorNo, 0);
        recording.texts.Clear();
        ASSERT_TRUE(control.Redraw());
        ASSERT_NE(osa.m_ptrLayout, nullptr);
        ASSERT_EQ(osa.m_ptrLayout->m_iCameraCount, 4);
        // Pairs start at index 1. Index 0 of the sheet's truth belongs to the K reading, which is
        // compared after this loop.
        for (int c = 1; c < 4; ++c) {
            EXPECT_NEAR(osa.m_dCameraDistance[c], qlnemu::kplates::OsaCameraDistance(cfg, c, 600), 0.2) << c;
            char want[32];
            std::snprintf(want, sizeof want, "%6.2f pix", osa.m_dCameraDistance[c]);
            EXPECT_NE(recording.texts.Find(want), nullptr) << want;
            // Pixels become millimetres at 600 dpi: 12 pixels give 12 * 25.4 / 600 = 0.508, shown
            // as 0.51.
            std::snprintf(want, sizeof want, "%6.2f mm", osa.m_dCameraDistance[c] * 25.4 / 600);
            EXPECT_NE(recording.texts.Find(want), nullptr) << want;
            EXPECT_EQ(osa.m_PairStatistics[c].GetCount(), block + 1) << c;
        }
        char k[64];
        std::snprintf(k, sizeof k, "K(A) %6.2f pix %6.2f pix %8.4f pix", osa.m_dKPlateDiff[0],
                      osa.m_CameraAverage[8].GetMean(), osa.m_KPlateStatistics.GetStdDev());
        EXPECT_NE(recording.texts.Find(k), nullptr) << k;
        EXPECT_NEAR(osa.m_dKPlateDiff[0], qlnemu::kplates::OsaCameraDistance(cfg, 0, 600), 0.2);
    }
    for (int c = 1; c < 4; ++c)
        EXPECT_NEAR(osa.m_PairStatistics[c].GetMean(), qlnemu::kplates::OsaCameraDistance(cfg, c, 600), 0.2) << c;
    EXPECT_EQ(scan.StopScan(), 0);
    // The counters belong to the class, not to the object, so they are reset once more for the
    // tests that follow.
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
}

}  // namespace
