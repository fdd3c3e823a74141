// End to end: a colour scan at 300 dpi of the emulator's IT8 chart in the
// window the chart finder gives for the scanner's width, upright and turned,
// found and measured against the optical model's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "colourstitchlens/FindIT8.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

namespace {

namespace optics = qlnemu::optics;
constexpr int kDpi = 300;

class IT8ChartScan : public scannertest::EmulatorFixture, public ::testing::WithParamInterface<bool> {
protected:
    void Open(bool turned)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s));
            s.optics.sheet = optics::SheetKind::IT8Chart;
            s.optics.noise = false;  // the truth is the model's noise-free level
            const int width = static_cast<int>(s.cameraCount) * 8;
            GetIT8ScanArea(width, &m_left, &m_top, &m_width, &m_height);
            s.optics.it8 = std::make_shared<optics::IT8ChartPlacement>(
                optics::IT8PlacementInWindow(m_left, m_top, m_width, m_height, turned, turned ? 7 : 4));
        });
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_scan.m_ptrScanner = &m_s;
        m_scan.m_ptrPic = &m_pic;
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        ASSERT_NE(m_model->Sheet()->IT8Layout(), nullptr);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 4000);
        scannertest::EmulatorFixture::TearDown();
    }

    // The noise-free line the scan's window shows at a sheet row, the sheet
    // x every pixel of it sees and how far below the row it looks (its
    // camera's y offset and tilt).
    void TruthLine(double row, std::vector<uint8_t>& line, std::vector<double>& sheetX) const
    {
        std::vector<double> below;
        TruthLine(row, line, sheetX, below);
    }
    void TruthLine(double row, std::vector<uint8_t>& line, std::vector<double>& sheetX, std::vector<double>& below) const
    {
        optics::LineRequest r;
        r.cameraMode = false;
        r.colour = true;
        r.dpiX = r.dpiY = kDpi;
        r.row = row;
        r.windowX = m_left;
        r.windowWidth = m_width;
        line.assign(static_cast<size_t>(m_model->LineBytes(r)), 0);
        m_model->RenderLine(r, m_emulator->OpticalState(0), line);
        const int cameras = m_model->Config().cameras;
        std::vector<double> page, pageBelow;
        for (int c = 0; c < cameras; ++c) {
            const optics::CameraLayout l = m_model->Layout(c, kDpi);
            const auto ss = m_model->PageStartStop(c, kDpi);
            for (int p = std::max(ss.first, 0); p <= ss.second && p < l.pixels; ++p) {
                const double u = p - l.light.first + 0.5;
                page.push_back(m_model->SheetX(c, u, kDpi));
                pageBelow.push_back(m_model->SheetY(c, u, kDpi, 0.0, false));
            }
        }
        const auto first = static_cast<size_t>(std::floor(m_left * kDpi + 1e-9));
        sheetX.clear();
        below.clear();
        for (size_t i = 0; i < line.size() / 3; ++i) {
            sheetX.push_back(first + i < page.size() ? page[first + i] : -1.0);
            below.push_back(first + i < page.size() ? pageBelow[first + i] : 0.0);
        }
    }

    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    CPicture m_pic;
    CScan m_scan;
    std::shared_ptr<const optics::COpticalModel> m_model;
};

TEST_P(IT8ChartScan, IsFoundAndEveryPatchMatchesTheTruth)
{
    const bool turned = GetParam();
    Open(turned);
    ASSERT_EQ(m_scan.Scan(m_left, m_top, m_width, m_height, kDpi, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1), 0);
    ASSERT_EQ(m_pic.m_PicData, PIC_RGB);
    ASSERT_EQ(m_pic.m_iResolution, kDpi);
    ASSERT_EQ(m_pic.m_iWidth, static_cast<int>(std::lround(m_width * kDpi)));
    const int W = m_pic.m_iWidth, H = m_pic.m_iHeight;

    CFindIT8 f;
    f.m_ptrPic = &m_pic;
    ASSERT_TRUE(f.SearchThreshold(nullptr));
    EXPECT_EQ(m_pic.m_bUpsideDown, turned ? 1 : 0);

    const optics::IT8ChartLayout& layout = *m_model->Sheet()->IT8Layout();
    // Corners: x through the page's pixels, y from the window's top, which
    // the wrapper moves down by 1 to 9 1/1200 inch of its own.
    std::vector<uint8_t> line;
    std::vector<double> sheetX, below;
    TruthLine(layout.placement.centreY, line, sheetX, below);
    auto pixelOf = [&](double x) {
        int best = -1;
        for (size_t i = 0; i < sheetX.size(); ++i)
            if (sheetX[i] >= 0 && (best < 0 || std::fabs(sheetX[i] - x) < std::fabs(sheetX[static_cast<size_t>(best)] - x)))
                best = static_cast<int>(i);
        return best;
    };
    const auto corners = layout.Corners();
    for (int k = 0; k < 4; ++k) {
        const auto& c = corners[static_cast<size_t>(k)];
        // Right and bottom sides end a pixel before their outer boundary.
        const int px = pixelOf(c.first - (k >= 2 ? 1.0 / kDpi : 0.0));
        double x = px;
        double y = (c.second - below[static_cast<size_t>(px)] - m_top) * kDpi - (k == 1 || k == 2 ? 1 : 0);
        double shift = -1.0;  // the wrapper's move shows the sheet higher in the picture
        if (turned) {
            // The finder turned the picture back.
            const auto& o = corners[static_cast<size_t>((k + 2) % 4)];
            const int po = pixelOf(o.first - (k < 2 ? 1.0 / kDpi : 0.0));
            x = W - 1 - po;
            y = H - 1 - ((o.second - below[static_cast<size_t>(po)] - m_top) * kDpi - (k == 0 || k == 3 ? 1 : 0));
            shift = 1.0;
        }
        EXPECT_NEAR(f.m_ptBlackCorners[k].x, x, 2.0) << "corner " << k;
        const double moved = (f.m_ptBlackCorners[k].y - y) * shift;
        EXPECT_GE(moved, 1.0 * kDpi / 1200 - 2.0) << "corner " << k << " y " << f.m_ptBlackCorners[k].y << " truth " << y;
        EXPECT_LE(moved, 9.0 * kDpi / 1200 + 2.0) << "corner " << k << " y " << f.m_ptBlackCorners[k].y << " truth " << y;
    }

    // Values: the mean of the noise-free line over the finder's box width at
    // each patch's centre.
    const double half = 0.0625;
    int wrong = 0;
    for (int k = 0; k < kIT8Patches; ++k) {
        const bool gray = k >= kIT8GrayFirst;
        const double u = gray ? (k - kIT8GrayFirst + 0.5) * optics::kIT8Cell : (k % 22 + 1.5) * optics::kIT8Cell;
        const double v = gray ? 15.0 * optics::kIT8Cell : (k / 22 + 1.5) * optics::kIT8Cell;
        const auto at = layout.ToSheet(u, v);
        TruthLine(at.second, line, sheetX);
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (size_t i = 0; i < sheetX.size(); ++i)
            if (sheetX[i] >= at.first - half && sheetX[i] <= at.first + half) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += line[3 * i + static_cast<size_t>(c)];
                ++n;
            }
        ASSERT_GT(n, 10) << k;
        for (int c = 0; c < 3; ++c)
            if (std::fabs(f.m_dMeasuredRGB[k][c] - sum[c] / n) > 2.0 && ++wrong < 10)
                ADD_FAILURE() << "patch " << k << " channel " << c << ": " << f.m_dMeasuredRGB[k][c] << " truth "
                              << sum[c] / n;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Orientations, IT8ChartScan, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Turned") : std::string("Upright"); });

}  // namespace
