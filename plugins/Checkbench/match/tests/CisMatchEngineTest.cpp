// The CIS match analysis on scans the tests draw: the line rows and the
// deviations of cameras with and without a colour gain, the sheets that
// leave cameras out, a second test measuring afresh, and bad pictures; the
// emulator's ramp sheet against the saved sheet.
#include <gtest/gtest.h>

#include "MatchTestRoot.h"

#include <cmath>
#include <string>
#include <vector>

#include "CisMatchPictures.h"
#include "checkbench/match/CisMatchTest.h"
#include "emulator/cis_match_sheet.h"

namespace {

using namespace cismatchtest;
using qln::checkbench::CCIS_Match_Test;
using qln::checkbench::kCisMatchPatches;

constexpr int kDpi = 200;
constexpr int kLines = 20 * kDpi;
constexpr int kPixels = 240;

struct Case {
    const char* name;
    Sheet sheet;
    std::vector<CameraLook> cameras;
    std::vector<bool> found;
};

class CisMatchAnalysis : public ::testing::TestWithParam<Case> {};

TEST_P(CisMatchAnalysis, FindsTheLinesAndGivesEachCameraItsDeviation)
{
    const Case& c = GetParam();
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, c.sheet, c.cameras, kPixels, kLines, kDpi);
    test.ClearSums();
    test.Analyse(static_cast<int>(c.cameras.size()));

    // Every camera of a case sees the same rows, whatever its gain.
    const int first = FirstLine(c.sheet, c.cameras[0], kDpi);
    const int last = LastLine(c.sheet, c.cameras[0], kLines, kDpi);
    std::vector<int> foundCameras;
    for (size_t k = 0; k < c.cameras.size(); ++k) {
        EXPECT_EQ(test.m_bFound[k] != 0, c.found[k]) << "camera " << k;
        if (!c.found[k]) continue;
        foundCameras.push_back(static_cast<int>(k));
        EXPECT_EQ(test.m_iFirstLine[k], first);
        EXPECT_EQ(test.m_iLastLine[k], last);
    }
    double largest = 0;
    const int step = (last - first) / 18;
    const int half = kDpi / 10;
    for (int ch = 0; ch < 3; ++ch)
        for (int p = 0; p < kCisMatchPatches; ++p) {
            const int centre = first + (2 * p + 1) * step;
            double average = 0;
            for (int k : foundCameras)
                average += BandMean(c.sheet, c.cameras[static_cast<size_t>(k)], ch, centre - half, centre + half, kDpi);
            if (foundCameras.empty()) continue;
            average /= static_cast<double>(foundCameras.size());
            for (int k : foundCameras) {
                const double mean = BandMean(c.sheet, c.cameras[static_cast<size_t>(k)], ch, centre - half, centre + half, kDpi);
                EXPECT_NEAR(test.m_dPatchMean[k][ch][p], mean, 1e-9);
                EXPECT_NEAR(test.m_dDeviation[k][ch][p], mean - average, 1e-9) << "camera " << k << " ch " << ch << " patch " << p;
                largest = std::max(largest, std::abs(mean - average));
                // Every column of the camera holds the band's mean.
                EXPECT_NEAR(test.m_Profile[ch][p][static_cast<size_t>(k * kPixels + kPixels / 2)], mean, 1e-9);
            }
            EXPECT_EQ(test.m_iCount[ch][p], static_cast<int>(foundCameras.size()) * kPixels);
        }
    EXPECT_NEAR(test.m_dMaxDeviation, largest, 1e-9);
    if (foundCameras.empty()) EXPECT_EQ(test.m_dMaxDeviation, 0.0);
}

const CameraLook kPlain{};
const CameraLook kRedLow{{0.9, 1.0, 1.0}, true};
const CameraLook kBlueHigh{{1.0, 1.0, 1.05}, true};
const CameraLook kNoSecondBar{{1.0, 1.0, 1.0}, false};

INSTANTIATE_TEST_SUITE_P(
    Sheets, CisMatchAnalysis,
    ::testing::Values(Case{"identical", Sheet{}, {kPlain, kPlain, kPlain}, {true, true, true}},
                      Case{"gains", Sheet{}, {kPlain, kRedLow, kBlueHigh}, {true, true, true}},
                      Case{"sheet_fed_1_2_inches_late", Sheet{2.1, 20.2, 0.1, 1.2}, {kPlain, kPlain}, {false, false}},
                      Case{"last_line_16_inches_below", Sheet{0.9, 16.9, 0.1}, {kPlain, kPlain}, {false, false}},
                      Case{"last_line_17_inches_below", Sheet{0.9, 18.3, 0.1}, {kPlain, kPlain}, {false, false}},
                      Case{"one_camera_without_last_line", Sheet{}, {kPlain, kNoSecondBar, kRedLow}, {true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CisMatchEngine, TheFirstLineIsTheBarWithTheDarkStartOfTheBlueRamp)
{
    // Rows 180-199 are the bar, 200-399 the ramp (0, 0, i) while i / 3 < 25;
    // the last line is the second bar alone (the light ramp ends white).
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{}, {kPlain}, kPixels, kLines, kDpi);
    test.Analyse(1);
    EXPECT_EQ(test.m_iFirstLine[0], (180 + 399) / 2);
    EXPECT_EQ(test.m_iLastLine[0], (3800 + 3819) / 2);
}

TEST(CisMatchEngine, IdenticalCamerasDeviateByNothing)
{
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{}, {kPlain, kPlain, kPlain}, kPixels, kLines, kDpi);
    test.Analyse(3);
    EXPECT_NEAR(test.m_dMaxDeviation, 0.0, 1e-9);
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 3; ++ch)
            for (int p = 0; p < kCisMatchPatches; ++p) EXPECT_NEAR(test.m_dDeviation[k][ch][p], 0.0, 1e-9);
}

TEST(CisMatchEngine, ASecondTestMeasuresAfresh)
{
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{}, {kPlain, kRedLow}, kPixels, kLines, kDpi);
    test.ClearSums();
    test.Analyse(2);
    const int count = test.m_iCount[0][0];
    // Patch 5 lies on the light ramp, whose red the gain lowers.
    const double deviation = test.m_dDeviation[1][0][5];
    ASSERT_LT(deviation, -1.0);
    // The next sheet shows identical cameras: nothing of the first is left.
    MakeScan(test.m_Picture, Sheet{}, {kPlain, kPlain}, kPixels, kLines, kDpi);
    test.ClearSums();
    test.Analyse(2);
    EXPECT_EQ(test.m_iCount[0][0], count);
    EXPECT_NEAR(test.m_dDeviation[1][0][5], 0.0, 1e-9);
    EXPECT_NEAR(test.m_dMaxDeviation, 0.0, 1e-9);
}

TEST(CisMatchEngine, PicturesOfAHundredLinesOrFewerAreNotAnalysed)
{
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{0.1, 0.3, 0.1}, {kPlain}, kPixels, 100, kDpi);
    test.Analyse(1);
    EXPECT_EQ(test.m_bFound[0], 0);
    EXPECT_EQ(test.m_iFirstLine[0], -1);
    EXPECT_TRUE(test.m_Profile[0][0].empty());
}

TEST(CisMatchEngine, AScanShorterThanTwoInchesFindsTheFirstLineButNoLastOne)
{
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{}, {kPlain, kPlain}, kPixels, 300, kDpi);
    test.Analyse(2);
    for (int k = 0; k < 2; ++k) {
        // The search is cut to the 300 lines there are.
        EXPECT_EQ(test.m_iFirstLine[k], DarkRowsMean(Sheet{}, kPlain, 0, 300, kDpi));
        EXPECT_EQ(test.m_iLastLine[k], -1);
        EXPECT_EQ(test.m_bFound[k], 0);
    }
}

TEST(CisMatchEngine, CamerasOfNoPixelsOrNarrowerThanTheProbeStayInsideThePicture)
{
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{}, {kPlain, kPlain, kPlain}, kPixels, kLines, kDpi);
    // Camera B has no pixels; camera C, at the picture's end, is 40 pixels wide
    // (its 100-pixel probe would reach beyond the picture) and a camera D is
    // named beyond the width.
    test.m_Picture.SetCameraPixels(0, kPixels);
    test.m_Picture.SetCameraPixels(1, 0);
    test.m_Picture.SetCameraPixels(2, 40);
    test.m_Picture.SetCameraPixels(3, 4000);
    test.Analyse(4);
    EXPECT_EQ(test.m_bFound[0], 1);
    EXPECT_EQ(test.m_bFound[1], 0);
    EXPECT_EQ(test.m_iFirstLine[1], -1);
    // The narrow camera's probe starts before it: its rows still read inside.
    EXPECT_EQ(test.m_bFound[2], 1);
    EXPECT_EQ(test.m_bFound[3], 1);  // cut to the columns the picture has
    EXPECT_NEAR(test.m_dMaxDeviation, 0.0, 1e-9);
}

TEST(CisMatchEngine, ProbesAreCutToThePicture)
{
    // One camera of 30 pixels: its probe would start 35 pixels before the picture.
    CCIS_Match_Test test;
    MakeScan(test.m_Picture, Sheet{}, {kPlain}, 30, kLines, kDpi);
    test.Analyse(1);
    EXPECT_EQ(test.m_bFound[0], 1);
    EXPECT_EQ(test.m_iFirstLine[0], FirstLine(Sheet{}, kPlain, kDpi));
    EXPECT_EQ(test.m_iLastLine[0], LastLine(Sheet{}, kPlain, kLines, kDpi));
}

TEST(CisMatchEngine, OtherPictureKindsAreNotAnalysed)
{
    CCIS_Match_Test test;
    ASSERT_TRUE(test.m_Picture.AllocBlank(500, 4000, kDpi, PIC_GRAY));
    test.m_Picture.m_iHeight = 4000;
    test.m_Picture.m_iReceived = 500 * 4000;
    test.m_Picture.SetCameraPixels(0, 500);
    test.Analyse(1);
    EXPECT_EQ(test.m_bFound[0], 0);
    // A colour picture with fewer bytes received than its lines need.
    MakeScan(test.m_Picture, Sheet{}, {kPlain}, kPixels, kLines, kDpi);
    test.m_Picture.m_iReceived = 1000;
    test.Analyse(1);
    EXPECT_EQ(test.m_bFound[0], 0);
}

}  // namespace

namespace {

// The emulator's ramp sheet is the saved sheet's print fed across: its
// reflectance along the feed is the saved sheet's bytes / 255 along x.
TEST(CisMatchEmulatorSheet, PrintsTheSavedSheetFedAcross)
{
    namespace optics = qlnemu::optics;
    EXPECT_EQ(optics::SheetKindByName("cis-match"), optics::SheetKind::CisMatch);
    EXPECT_STREQ(optics::SheetKindName(optics::SheetKind::CisMatch), "cis-match");
    CPicture sheet;
    ASSERT_TRUE(qln::checkbench::DrawCisMatchSheet(sheet, 100));
    const double s = 9.0 / 255.0;
    for (const double inch : {0.5, 0.95, 1 + 0.5 * s, 1 + 77.5 * s, 1 + 254.5 * s, 9.99, 10 + 3.5 * s,
                              10 + 200.5 * s, 18.99, 19.05, 19.5}) {
        uint8_t r = 0, g = 0, b = 0;
        ASSERT_TRUE(sheet.GetPixel(static_cast<int>(inch * 100), 2000, r, g, b));
        const optics::Rgb print = optics::CisMatchReflectance(inch);
        EXPECT_NEAR(print.r * 255, r, 1e-9) << inch;
        EXPECT_NEAR(print.g * 255, g, 1e-9) << inch;
        EXPECT_NEAR(print.b * 255, b, 1e-9) << inch;
    }
    const auto made = optics::CSheet::Make(optics::SheetKind::CisMatch, 24.0, optics::SheetOptions{});
    EXPECT_EQ(made->LengthInch(), optics::kCisMatchSheetLengthInch);
}

}  // namespace
