// The X zones, scan-width marks, scan width, end scales and K-plates, level
// flattening and focus contrast against the emulator's camera adjustment
// target, whose layout is known: one run per preset.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "EmulatorStationTest.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/C3XZones.h"
#include "emulator/camera_target.h"
#include "emulator/kplate_preset.h"
#include "fidello/TaskParamRecords.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace camaligntest {
namespace {

using qlnemu::kplates::CameraTargetLayout;
using qlnemu::kplates::CKPlateModel;

constexpr int kDpi = 600;
constexpr double kInsetMm = 0.5;  // camera C's left bar
constexpr int kInsetCamera = 2;
constexpr int kReferenceCamera = 1;

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = line.find(';', at)) != std::string::npos; at = next + 1) {
        std::string f = line.substr(at, next - at);
        while (!f.empty() && f.front() == ' ')
            f.erase(f.begin());
        out.push_back(f);
    }
    return out;
}

class CameraTargetEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset)
    {
        StartStation("QLNEMU-CAT", "CAT000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.settleBlocks = 0;
            auto& t = s.kplates.target;
            t.enabled = true;
            // The method without mark lines measures from the bar's own
            // edge, which must border on a dark pixel: the mark moves with
            // the bar there; the lines method counts the mark's lines up to
            // the bar: the bar moves alone.
            (s.familyCode == 28 ? t.markInsetMm : t.barInsetMm)[kInsetCamera] = kInsetMm;
            m_defocused = static_cast<int>(s.cameraCount) - 1;
            for (auto& colour : t.blurMm[static_cast<size_t>(m_defocused)])
                colour = {0.09, 0.1};
            // Red and blue levels vary across every camera; green stays flat.
            for (size_t c = 0; c < t.gain.size(); ++c) {
                t.gain[c][0] = {0.95, 1.04};
                t.gain[c][2] = {1.05, 0.96};
            }
            t.scaleDarkCells = {5, 3};
            t.kplatePlaneShift[0] = {2, 0, 4};
            t.kplatePlaneShift[1] = {-2, 0, -4};
            m_target = t;
        });
        HookLibrary("target.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(kDpi), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("target.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        qlntest::EmulatorStationTest::TearDown();
    }

    CameraTargetLayout Layout(int c) const
    {
        const int n = m_model->Config().cameras;
        return qlnemu::kplates::TargetLayoutOf(m_target, c, n, m_model->Camera(c, kDpi).pixels / (kDpi / 25.4));
    }
    // A camera position in millimetres as a line position: pixel i covers [i, i + 1).
    double Px(int c, double mm) const { return c * m_model->Camera(c, kDpi).pixels + mm * kDpi / 25.4; }

    // Everything the analysis measures on one block, checked against the target.
    void MeasureAndCheck(bool floating)
    {
        CContScan scan(&m_s);
        ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
        ASSERT_EQ(scan.ReadNext(), 0);
        ASSERT_EQ(scan.m_Pic.m_iWidth, m_model->LinePixels(kDpi));
        const CPicture& pic = scan.m_Pic;
        const int n = m_s.GetCameraCount();

        qln::worker::CameraAdjustmentParamRecord settings;
        const std::string folder = m_root.sub("csv") + "/";
        ::mkdir(folder.c_str(), 0755);
        settings.OutputFolder = folder;
        settings.LogToCsvFile = true;
        settings.UseFloatingOap = floating ? 1 : 0;
        C3X x;
        x.m_ptrSettingsCameraAdjustment = &settings;
        x.ApplyModelSettings(m_s.GetScannerFamily());
        ASSERT_EQ(x.m_bUseFloatingOap, floating);
        C3X_Layout layout;
        InitCameraLayout(layout, m_s);
        // Until a K-plate range is written the station answers every read of
        // one with its left range: the right one as the K-plate step stores it.
        const qlnemu::kplates::SideTruth right = m_model->Side(1, kDpi);
        const int lastBase = (n - 1) * m_model->Camera(0, kDpi).pixels;
        layout.m_iKPlateStart[1] = right.areaStart - lastBase;
        layout.m_iKPlateStop[1] = right.areaStop - lastBase;
        x.m_ptrLayout = std::make_unique<C3X_Layout>(layout);
        x.ReSet();

        // X zones: inside the drawn zones, the standard search's start
        // within 2 pixels of the drawn start.
        int first[8] = {}, last[8] = {};
        for (int c = 0; c < n; ++c) {
            SCOPED_TRACE(c);
            first[c] = pic.SumCameraPixels(c - 1) + 1 + layout.m_iBlackStop[c];
            last[c] = pic.SumCameraPixels(c) - 1;
            const int third = (last[c] - first[c]) / 3;
            const int b1 = first[c] + third, b2 = b1 + third;
            if (c == 0)
                first[c] = m_model->Side(0, kDpi).areaStop;
            if (c == n - 1)
                last[c] = m_model->Side(1, kDpi).areaStart;
            const int bounds[4] = {first[c], b1, b2, last[c]};
            const CameraTargetLayout t = Layout(c);
            for (int side = 0; side < 3; ++side) {
                SCOPED_TRACE(side);
                EXPECT_EQ(x.Find_Rough_X(scan, c, side, bounds[side], bounds[side + 1]), 0);
                const double zf = Px(c, t.zones[static_cast<size_t>(side)].first);
                const double ze = Px(c, t.zones[static_cast<size_t>(side)].end);
                EXPECT_GE(x.m_iRoughStart[c][side], zf - 2);
                EXPECT_LE(x.m_iRoughStop[c][side], ze + 2);
                EXPECT_LT(x.m_iRoughStart[c][side], x.m_iRoughStop[c][side]);
                // The first pixel wholly on the zone; the defocused camera's
                // wider edge moves the first full-level window further in.
                if (!floating && c != m_defocused)
                    EXPECT_NEAR(x.m_iRoughStart[c][side], std::ceil(zf), 2.0);
            }
            x.m_X.m_dLineStart[c][1][X3_MIDDEL][0] = Px(c, t.zones[1].first);
            x.m_X.m_dGroup_Center[c][X3_MIDDEL] = Px(c, (t.zones[1].first + t.zones[1].end) / 2) - 0.5;
        }

        // Scan-width marks: the left ones of every camera but A, the right
        // ones of every camera but the last (the end scales lie there).
        for (int c = 0; c < n; ++c) {
            SCOPED_TRACE(c);
            const CameraTargetLayout t = Layout(c);
            if (c > 0) {
                EXPECT_EQ(x.Find_SWU(scan, c, 0, first[c], x.m_iRoughStart[c][0]), 0);
                EXPECT_NEAR(x.m_dSWU[c][0], Px(c, t.swuMm[0]) - 0.5, 0.3);
            }
            if (c < n - 1) {
                EXPECT_EQ(x.Find_SWU(scan, c, 2, x.m_iRoughStop[c][2], last[c]), 0);
                EXPECT_NEAR(x.m_dSWU[c][2], Px(c, t.swuMm[2]) - 0.5, 0.3);
            }
        }

        // Scan width: camera C's bar lies 0.5 mm further in, so its
        // deviation is 0.5 mm above that of camera B (both middle cameras).
        for (int c = 0; c < n; ++c)
            x.FindClassicScanWidth(scan, c);
        for (int c = 1; c < n - 1; ++c)
            EXPECT_TRUE(x.m_bWidthValid[c]) << c;
        const double step = kInsetMm * kDpi / 25.4;
        EXPECT_NEAR(x.m_rdWidth[kInsetCamera].GetMean() - x.m_rdWidth[kReferenceCamera].GetMean(), step, 1.0);

        x.m_pCameraWidthLog.reset();
        std::ifstream in(folder + "CameraWidth.csv");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            if (!l.empty())
                lines.push_back(l);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "sep=;");
        const auto header = Fields(lines[1]);
        const auto row = Fields(lines[2]);
        const size_t columns = (header.size() - 1 - static_cast<size_t>(n));
        ASSERT_EQ(columns, floating ? 14u : 33u);
        ASSERT_EQ(row.size(), 1 + static_cast<size_t>(n) * (1 + columns));
        // The last column of each camera's block is its width deviation.
        const auto deviation = [&](int c) { return std::stod(row[static_cast<size_t>(c + 1) * (1 + columns)]); };
        EXPECT_NEAR(deviation(kInsetCamera) - deviation(kReferenceCamera), step, 1.0);
        EXPECT_NEAR(deviation(kReferenceCamera), x.m_rdWidth[kReferenceCamera].GetMean(), 0.006);

        // Focus: the defocused camera's mark side shows the lowest contrast.
        for (int k = 0; k < 3; ++k) {
            int contrast[8] = {};
            for (int c = 1; c < n; ++c) {
                int peak = -1, valley = -1;
                x.MeasurePeakValley(scan, c, k, 0, first[c], x.m_iRoughStart[c][0], peak, valley);
                contrast[c] = peak - valley;
                x.m_iContrast[c][k][0] = contrast[c];
            }
            for (int c = 1; c < n - 1; ++c)
                EXPECT_LT(contrast[m_defocused], contrast[c] - 10) << k << " " << c;
        }
        // Gaps: the faint pattern between the zones, found in every camera.
        x.m_ContrastLine[1].assign(static_cast<size_t>(pic.m_iWidth), 0);
        for (int c = 0; c < n; ++c) {
            x.MeasureGaps(scan, c, 1);
            EXPECT_GT(x.m_iGapMax[c][1], 5) << c;
            EXPECT_LE(x.m_iGapMax[c][1], 25) << c;
            EXPECT_LE(x.m_iGapMin[c][1], x.m_iGapMax[c][1]) << c;
        }

        // Levels: the colour lines' zone levels vary across each camera
        // and come out near 230 after the flattening.
        x.m_bNormalizeLevels = true;
        x.NormalizeLevels(scan);
        for (int c = 0; c < n; ++c)
            for (int k = 0; k < 3; ++k)
                for (int side = 0; side < 3; ++side) {
                    const uint8_t* line = scan.GetColorBuffer(k);
                    const double level =
                        TypicalLevel(line, pic.m_iWidth, x.m_iRoughStart[c][side], x.m_iRoughStop[c][side]);
                    EXPECT_NEAR(level, 230.0, 5.0) << c << " " << k << " " << side;
                }

        if (floating) {
            // The end scales and the K-plate planes.
            x.m_X.m_dGroup_Center[4][X3_MIDDEL] =
                Px(4, (Layout(4).zones[1].first + Layout(4).zones[1].end) / 2) - 0.5;
            x.AnalyzeEndKPlates(scan);
            EXPECT_NEAR(x.m_dScaleReading[0], m_target.scaleDarkCells[0], 0.1);
            EXPECT_NEAR(x.m_dScaleReading[1], m_target.scaleDarkCells[1], 0.1);
            // Red and blue lines 2 and 4 pixels further out at both ends:
            // half their distance.
            EXPECT_NEAR(x.m_dEndLineDiff[0], 1.0, 0.3);
            EXPECT_NEAR(x.m_dEndLineDiff[1], 1.0, 0.3);
        }
        scan.StopScan();
    }

    std::shared_ptr<const CKPlateModel> m_model;
    qlnemu::kplates::CameraTargetConfig m_target;
    int m_defocused = 0;
    plat::NotifyHandler m_previousHandler = nullptr;
};

TEST_F(CameraTargetEmulator, FloatingOapFamilyMeasuresTheTarget)
{
    Open("kplate-28");
    MeasureAndCheck(true);
}

TEST_F(CameraTargetEmulator, StandardFamilyMeasuresTheTarget)
{
    Open("kplate-17");
    MeasureAndCheck(false);
}

}  // namespace
}  // namespace camaligntest
