// End to end: a colour scan at 300 dpi of the emulator's IT8 chart whose
// channels see each other's colours (a known 3 x 3 cross-talk), found by the
// chart finder (and each black-corner locator), rated against the reference
// file its printed label names, read from a scan of the label (the file
// written by the test from the chart's truth into the common it8 folder), and
// corrected by the CSC matrix; the gain and offset from
// the gray patches on a Zo scanner with 16-bit gains, checked by a second scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IT8ReferenceFile.h"
#include "ScannerEmulatorRig.h"
#include "Sharedstate/Logger.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "colourstitchlens/MatrixColorCalibration.h"
#include "colourstitchlens/SheetBarCode.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

namespace {

namespace optics = qlnemu::optics;
constexpr int kDpi = 300;
// The level a reflectance of 1 stands for in the reference file.
constexpr double kReferenceWhite = 230.0;
constexpr double kWhiteScale = 255.0;
// 10 % of each of the other two colours in every channel.
constexpr double kMix[3][3] = {{0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}};

class IT8ColourCalibration : public scannertest::EmulatorFixture {
protected:
    void Open()
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s));
            s.optics.sheet = optics::SheetKind::IT8Chart;
            s.optics.noise = false;
            s.optics.factoryProfiles = true;
            // A Zo scanner with 16-bit gains and software processing support.
            s.optics.gain16 = true;
            s.optics.zo = true;
            s.inquiryBytes.push_back({0xC1, 124, {0x01}});
            const int width = static_cast<int>(s.cameraCount) * 8;
            GetIT8ScanArea(width, &m_left, &m_top, &m_width, &m_height);
            auto placement = optics::IT8PlacementInWindow(m_left, m_top, m_width, m_height, false, 4);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    placement.crossTalk[static_cast<size_t>(i)][static_cast<size_t>(j)] = kMix[i][j];
            s.optics.it8 = std::make_shared<optics::IT8ChartPlacement>(placement);
        });
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        ASSERT_NE(m_model->Sheet()->IT8Layout(), nullptr);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 6000);
        scannertest::EmulatorFixture::TearDown();
    }

    void ScanChart(CPicture& pic)
    {
        CScan scan;
        scan.m_ptrScanner = &m_s;
        scan.m_ptrPic = &pic;
        ASSERT_EQ(scan.Scan(m_left, m_top, m_width, m_height, kDpi, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1), 0);
    }

    // Scans the window and finds the chart in it.
    void ScanAndFind(CPicture& pic, CFindIT8& finder)
    {
        ScanChart(pic);
        finder.m_ptrPic = &pic;
        ASSERT_TRUE(finder.SearchThreshold(nullptr));
    }

    // Each black-corner locator on a scan of its own finds the frame
    // search's corners (the seeks end on the line's outer pixels, the
    // crossings up to 2 pixels inside) and measures every patch as it does.
    void ExpectLocatorsAgreeWith(const CFindIT8& search)
    {
        CPicture left, right;
        CFindIT8 f, lr;
        ScanChart(left);
        f.m_ptrPic = f.m_ptrPic_Raw = &left;
        ASSERT_TRUE(f.FindBlackCornerPoints());
        ScanChart(right);
        lr.m_ptrPic = lr.m_ptrPic_Raw = &right;
        lr.m_ptBlackCorners[0] = f.m_ptBlackCorners[0];
        lr.m_ptBlackCorners[1] = f.m_ptBlackCorners[1];
        ASSERT_TRUE(lr.FindBlackCornerPoints_LeftRight());
        for (const CFindIT8* located : {&f, &lr}) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(located->m_ptBlackCorners[k].x, search.m_ptBlackCorners[k].x, 4) << k;
                EXPECT_NEAR(located->m_ptBlackCorners[k].y, search.m_ptBlackCorners[k].y, 4) << k;
            }
            int wrong = 0;
            for (int k = 0; k < kIT8Patches; ++k)
                for (int c = 0; c < 3; ++c)
                    if (std::fabs(located->m_dMeasuredRGB[k][c] - search.m_dMeasuredRGB[k][c]) > 2.0 && ++wrong < 10)
                        ADD_FAILURE() << "patch " << k << " channel " << c << ": " << located->m_dMeasuredRGB[k][c]
                                      << ", the frame search " << search.m_dMeasuredRGB[k][c];
            EXPECT_EQ(wrong, 0);
        }
    }

    // The chart's reference file: L*a*b* of the printed reflectances at the
    // reference white, as the calibration's own conversion reads them back.
    std::string WriteReference()
    {
        const std::string text = it8reference::ReferenceText(
            *m_model->Sheet()->IT8Layout(), kReferenceWhite, [](int k, const double rgb[3], double lab[3]) {
                it8reference::LabReadBackAs(rgb, lab, kWhiteScale);
                double back[3];
                LabToRgb(lab, back, kWhiteScale, kColourSpaceSrgb, false);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(back[c], rgb[c], 1e-6) << "patch " << k;
            });
        // The file the sheet's label names, in the common it8 folder under
        // the test root; the calibration is handed the bare name and finds
        // it there.
        const std::string name = It8NameOfLabel();
        EXPECT_FALSE(name.empty());
        const char* root = std::getenv("QLN_ROOT");
        EXPECT_TRUE(root && *root);
        const std::string path = std::string(root ? root : "") + "/common/Quillon/Ostrel/it8/" + name;
        it8reference::WriteReferenceFile(path, text);
        EXPECT_FALSE(std::filesystem::exists(name)) << "the bare name must not open as it stands";
        return name;
    }

    // The reference file name the sheet's label states, read from a scan of
    // the sheet's bar code area: the label's extent is that of its dark
    // cells (its first and last two rows are dark), each cell sampled in its
    // middle and judged against the midpoint of the darkest and brightest.
    std::string It8NameOfLabel()
    {
        const optics::SheetArea* area = m_model->Sheet()->Area("BarCode");
        EXPECT_NE(area, nullptr);
        if (!area)
            return {};
        CPicture pic;
        CScan scan;
        scan.m_ptrScanner = &m_s;
        scan.m_ptrPic = &pic;
        EXPECT_EQ(scan.Scan(area->left, area->top, area->width, area->height, kDpi, 3, false, 255, 0, 50, 0, 1.0, 0,
                            0, -1),
                  0);
        int lo = 255, hi = 0;
        for (int y = 0; y < pic.m_iHeight; ++y)
            for (int x = 0; x < pic.m_iWidth; ++x) {
                const int v = pic.GetAverageGray(x, y, 1, 1);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        const int threshold = (lo + hi) / 2;
        int left = pic.m_iWidth, right = -1, top = pic.m_iHeight, bottom = -1;
        for (int y = 0; y < pic.m_iHeight; ++y)
            for (int x = 0; x < pic.m_iWidth; ++x)
                if (pic.GetAverageGray(x, y, 1, 1) < threshold) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_GT(right, left);
        EXPECT_GT(bottom, top);
        const double cw = (right - left + 1) / static_cast<double>(CSheetBarCode::kColumns);
        const double ch = (bottom - top + 1) / static_cast<double>(CSheetBarCode::kRows);
        EXPECT_NEAR(cw, optics::kLabelCellInch * kDpi, 1.0);
        CSheetBarCode code;
        code.m_iThreshold = threshold;
        for (int r = 0; r < CSheetBarCode::kRows; ++r)
            for (int c = 0; c < CSheetBarCode::kColumns; ++c)
                code.m_iCell[r][c] = pic.GetAverageGray(left + static_cast<int>((c + 0.5) * cw) - 1,
                                                        top + static_cast<int>((r + 0.5) * ch) - 1, 3, 3);
        EXPECT_TRUE(code.DecodeSheetBarCode());
        EXPECT_TRUE(code.m_bIt8Ok);
        EXPECT_EQ(code.m_strIt8RefFile, m_model->Sheet()->Label().it8Name);
        return code.m_strIt8RefFile;
    }

    // The "AVG" figure the last statistics logged.
    double LastAverage()
    {
        TheLog().Flush();
        const std::string text = LogText();
        const size_t at = text.rfind("\nAVG ");
        return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + 5, nullptr);
    }

    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    std::shared_ptr<const optics::COpticalModel> m_model;
};

TEST_F(IT8ColourCalibration, MatrixUndoesTheCrossTalkAndTheGrayScaleReachesItsTargets)
{
    Open();
    CPicture pic;
    CFindIT8 finder;
    ScanAndFind(pic, finder);
    ExpectLocatorsAgreeWith(finder);
    const std::string reference = WriteReference();

    // The scan rated as it stands.
    CMatrixColorCalibration before;
    before.Scanner() = &m_s;
    before.m_dWhiteScale = kWhiteScale;
    before.m_bCalcMatrix = false;
    ASSERT_TRUE(before.Calculate_ColorAccuracy(&finder, reference.c_str(), 1, kDpi));
    const double meanBefore = LastAverage();

    CMatrixColorCalibration mcc;
    mcc.Scanner() = &m_s;
    mcc.m_dWhiteScale = kWhiteScale;
    mcc.m_bAdjustGainOffset = true;
    ASSERT_TRUE(mcc.Calculate_ColorAccuracy(&finder, reference.c_str(), 1, kDpi));
    const double meanAfter = LastAverage();
    EXPECT_LT(meanAfter, meanBefore);
    std::cerr << "mean CIEDE2000 before " << meanBefore << " after " << meanAfter << "\n";

    // The inverse of the mix: 9/7 on the diagonal, -1/7 elsewhere; what is
    // left is the rounding of the scan to whole levels.
    constexpr double kCscTolerance = 0.01;
    double worst = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double truth = i == j ? 9.0 / 7 : -1.0 / 7;
            worst = std::max(worst, std::fabs(mcc.m_dCscMatrix[i][j] - truth));
            EXPECT_NEAR(mcc.m_dCscMatrix[i][j], truth, kCscTolerance) << i << j;
        }
    std::cerr << "largest CSC coefficient error " << worst << "\n";

    // Buffer 58 was written with 16-bit gains; a second scan shows the white
    // patch and the black patch at their targets.
    EXPECT_TRUE(mcc.m_b16BitGain);
    EXPECT_EQ(mcc.m_iLineLength, m_model->PixelCount(0, kDpi));
    CPicture second;
    CFindIT8 again;
    ScanAndFind(second, again);
    const ColorPatch* white = nullptr;
    const ColorPatch* black = nullptr;
    int blackIndex = -1;
    for (int i = 0; i < mcc.m_iDataCount; ++i) {
        if (std::string(mcc.m_pScanData[static_cast<size_t>(i)].name) == "GS0")
            white = &mcc.m_pRefData[static_cast<size_t>(i)];
    }
    // The black patch the adjustment took: the darkest usable gray.
    for (int f = kIT8Patches - 1; f >= kIT8Patches - 23 && blackIndex < 0; --f) {
        bool usable = true;
        for (int c = 0; c < 3; ++c)
            usable = usable && finder.m_dMeasuredRGB[f][c] >= 1.0 && finder.m_dMeasuredRGB[f][c] >= finder.m_dStdDevRGB[f][c];
        if (usable)
            blackIndex = f;
    }
    ASSERT_NE(white, nullptr);
    ASSERT_GE(blackIndex, 0);
    black = &mcc.m_pRefData[static_cast<size_t>(blackIndex)];
    const double whiteTarget = (white->R + white->G + white->B) / 3.0;
    const double blackTarget = (black->R + black->G + black->B) / 3.0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(again.m_dMeasuredRGB[kIT8GrayFirst][c], whiteTarget, 1.0) << "GS0 channel " << c;
        EXPECT_NEAR(again.m_dMeasuredRGB[blackIndex][c], blackTarget, 1.0) << "black patch channel " << c;
    }
}

}  // namespace
