// The A2 first-line calibration on synthetic pictures and the scripted
// stand-in library: the first line, the column edges and their fit, the
// offset written into buffer 15, and the Braille difference pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "CisRig.h"
#include "cis/A2CalibrateFirstLine.h"
#include "errors/ErrorTables.h"

namespace cistest {
namespace {

constexpr int kDpi = 1200;
constexpr int kWidth = 300;

// A white colour picture with a three-row dark line whose top edge lies at
// row top + slope x column; with darkRows, a dark background above the paper.
void DrawLine(CPicture& pic, int lines, double top, double slope, int outlierColumn = -1, int outlierRow = 0,
              int darkRows = 0) {
    ASSERT_TRUE(pic.CreateFilled(kDpi, kWidth, lines, PIC_RGB, 230, 230, 230));
    for (int x = 0; x < kWidth; ++x) {
        const int c = x == outlierColumn ? outlierRow : static_cast<int>(std::lround(top + slope * x));
        for (int y = c; y <= c + 2; ++y) pic.SetPixel(x, y, 20, 20, 20);
        for (int y = 0; y < darkRows; ++y) pic.SetPixel(x, y, 15, 15, 15);
    }
}

class A2Test : public CisTest {
protected:
    void SetUp() override {
        CisTest::SetUp();
        Page(0xC1, 151) = 0x04;
        m_s.ClearInquiryPages();
        m_cal.m_pScanner = &m_s;
        m_cal.m_dScanOffset = -1.2;
    }
    std::vector<Bytes> Writes(int id) const {
        std::vector<Bytes> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == id) out.push_back(c.data);
        return out;
    }
    static int32_t BE32(const Bytes& b) {
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }

    CA2CalibrateFirstLine m_cal;
};

TEST_F(A2Test, TheFirstLineAtRow600Of1200DpiGivesMinus01675InchAndWrites201) {
    DrawLine(m_cal.m_Pic, 1000, 600, 0);
    EXPECT_EQ(m_cal.Evaluate(), 0);
    // The edge where the threshold (between the 10 % levels, not halfway)
    // crosses the values between the pixel centres: within a tenth of a row.
    EXPECT_NEAR(m_cal.m_dFirstLine, 600.0, 0.1);
    EXPECT_NEAR(m_cal.m_dCalculatedOffset, -0.1675, 0.1 / kDpi);
    EXPECT_NEAR(m_cal.m_dSlope, 0.0, 1e-9);
    EXPECT_NEAR(m_cal.m_dIntercept, 600.0, 0.1);
    EXPECT_TRUE(m_cal.IsOffsetInRange());
    EXPECT_EQ(m_cal.ScanLine(), 0);
    ASSERT_EQ(Writes(15).size(), 1u);
    EXPECT_EQ(BE32(Writes(15)[0]), 201);
}

TEST_F(A2Test, TheOffsetLimitIsHalfAnInchInclusive) {
    struct Case {
        const char* name;
        double offset;
        int result;
        int written;
    } cases[] = {
        {"0.5", 0.5, 0, -600},
        {"-0.5", -0.5, 0, 600},
        {"0.5001", 0.5001, static_cast<int>(0x8437044Au), 0},
        {"-0.5001", -0.5001, static_cast<int>(0x8437044Au), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_scanner.commands.clear();
        m_cal.m_iResult = 0;
        m_cal.m_dCalculatedOffset = k.offset;
        EXPECT_EQ(m_cal.ScanLine(), k.result);
        if (k.result == 0) {
            ASSERT_EQ(Writes(15).size(), 1u);
            EXPECT_EQ(BE32(Writes(15)[0]), k.written);
        } else {
            EXPECT_TRUE(Writes(15).empty());
        }
    }
}

TEST_F(A2Test, AColumnTooFarFromTheFirstLineTakesItsNeighboursEdgeAndIsLeftOutOfTheSpread) {
    struct Case {
        const char* name;
        int outlierRow;
        double spreadMm;
    } cases[] = {
        {"31 rows off", 631, 0.0},
        {"30 rows off", 630, 30.0 / kDpi * 25.4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DrawLine(m_cal.m_Pic, 1000, 600, 0, 120, k.outlierRow);
        ASSERT_EQ(m_cal.Evaluate(), 0);
        EXPECT_NEAR(m_cal.m_pColumnEdges[120], k.outlierRow == 631 ? 600.0 : 630.0, 0.1);
        EXPECT_NEAR(m_cal.m_dEdgeSpread, k.spreadMm, 1e-3);
    }
}

// Above the sheet's leading edge the background is dark: where the column
// strip reaches up there, the search begins below it, as the first line's does.
TEST_F(A2Test, ADarkBackgroundAboveTheSheetIsNotTakenForTheLine) {
    const double slope = 4.0 / kWidth;
    DrawLine(m_cal.m_Pic, 1000, 100, slope, -1, 0, 40);
    ASSERT_EQ(m_cal.Evaluate(), 0);
    EXPECT_GT(m_cal.m_dFirstLine, 99.0);
    EXPECT_LT(m_cal.m_dFirstLine, 105.0);
    EXPECT_NEAR(m_cal.m_pColumnEdges[0], 100.0, 0.1);
    EXPECT_NEAR(m_cal.m_pColumnEdges[kWidth - 2], 104.0, 0.1);
    EXPECT_NEAR(m_cal.m_dSlope * kWidth, 4.0, 0.5);
    EXPECT_NEAR(m_cal.m_dEdgeSpread, 4.0 / kDpi * 25.4, 1e-3);
}

TEST_F(A2Test, TheFitGivesTheTiltOfTheLine) {
    // Two rows over the width: the line means still show the line.
    const double slope = 2.0 / kWidth;
    DrawLine(m_cal.m_Pic, 1000, 590, slope);
    ASSERT_EQ(m_cal.Evaluate(), 0);
    // Within half a pixel over the width.
    EXPECT_NEAR(m_cal.m_dSlope * kWidth, 2.0, 0.5);
    EXPECT_NEAR(m_cal.m_dIntercept, 590.0, 0.5);
}

TEST_F(A2Test, WithoutTheFirstLineFeatureNothingIsResetOrWritten) {
    Page(0xC1, 151) = 0;
    m_s.ClearInquiryPages();
    const std::string prefix = m_root.sub("sim");
    DrawLine(m_cal.m_Pic, 1000, 600, 0);
    ASSERT_EQ(m_cal.m_Pic.WriteTiff((prefix + "_A2FirstLineCalibration.tif").c_str()), 0);
    m_cal.m_bSimulate = true;
    m_cal.m_strSimulationPrefix = prefix;
    EXPECT_EQ(m_cal.Calibrate(), 0);
    EXPECT_EQ(m_cal.ScanLine(), 0);
    EXPECT_TRUE(Writes(15).empty());
}

TEST_F(A2Test, ACalibrationResetsTheOffsetFirstAndAnEarlierFailureDoesNotStay) {
    const std::string prefix = m_root.sub("sim");
    DrawLine(m_cal.m_Pic, 1000, 600, 0);
    ASSERT_EQ(m_cal.m_Pic.WriteTiff((prefix + "_A2FirstLineCalibration.tif").c_str()), 0);
    m_cal.m_bSimulate = true;
    m_cal.m_strSimulationPrefix = prefix;
    m_cal.m_iResult = static_cast<int>(ToQlnResult(1098));
    EXPECT_EQ(m_cal.Calibrate(), 0);
    ASSERT_FALSE(Writes(15).empty());
    EXPECT_EQ(BE32(Writes(15)[0]), 0);
    EXPECT_NEAR(m_cal.m_dFirstLine, 600.0, 0.1);
}

TEST_F(A2Test, NoPictureGivesItsErrorAndTheEdgeAdjustmentIsRestored) {
    m_scanner.buffers[8] = {0, 5, 0, 6, 0, 7, 0, 8};
    m_cal.m_bSimulate = true;
    m_cal.m_strSimulationPrefix = m_root.sub("missing");
    EXPECT_EQ(m_cal.Calibrate(), static_cast<int>(0x84370449u));
    const auto edges = Writes(8);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0], Bytes(8, 0));
    EXPECT_EQ(edges[1], (Bytes{0, 5, 0, 6, 0, 7, 0, 8}));
}

TEST_F(A2Test, APictureOfNoWidthOrNoLinesIsRefusedWithoutReadingIt) {
    struct Case {
        const char* name;
        int width, lines;
    } cases[] = {{"no lines", kWidth, 0}, {"no width", 0, 100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_cal.m_iResult = 0;
        m_cal.m_Pic.Free();
        m_cal.m_Pic.m_iWidth = k.width;
        m_cal.m_Pic.m_iHeight = k.lines;
        m_cal.m_Pic.m_iResolution = kDpi;
        EXPECT_EQ(m_cal.Evaluate(), static_cast<int>(0x84370449u));
    }
}

TEST_F(A2Test, AfterAnAbortTheNextStepReturnsItsStoredResultAtOnce) {
    m_cal.m_iResult = 1234;
    m_cal.SetAbort(true);
    DrawLine(m_cal.m_Pic, 1000, 600, 0);
    EXPECT_EQ(m_cal.ScanFirstLine(), 1234);
    EXPECT_EQ(m_cal.Evaluate(), 1234);
    EXPECT_EQ(m_cal.m_dFirstLine, 0.0);
    EXPECT_TRUE(m_scanner.Of("scan").empty());
}

TEST_F(A2Test, TheThreadEntryRunsTheCalibrationAndClearsTheRunningFlag) {
    m_cal.m_bSimulate = true;
    m_cal.m_strSimulationPrefix = m_root.sub("missing");
    A2FirstLineThreadParameter record;
    record.running = true;
    record.object = &m_cal;
    std::thread worker(A2CalibrateFirstLineThread, &record);
    worker.join();
    EXPECT_FALSE(record.running);
    EXPECT_EQ(record.result, static_cast<int>(0x84370449u));
}

TEST_F(A2Test, BrailleDifferencesAreSecondMinusFirstPlus127) {
    const std::string folder = CA2CalibrateFirstLine::BrailleFolder();
    std::filesystem::create_directories(folder);
    CPicture a, b;
    ASSERT_TRUE(a.CreateFilled(300, 4, 2, PIC_RGB, 255, 255, 255));
    ASSERT_TRUE(b.CreateFilled(300, 4, 2, PIC_RGB, 255, 255, 255));
    a.SetPixel(1, 1, 100, 50, 0);
    b.SetPixel(1, 1, 90, 80, 200);
    ASSERT_EQ(a.WriteBitmapFile(folder + "_Braille_T1.bmp"), 1);
    ASSERT_EQ(b.WriteBitmapFile(folder + "_Braille_T2.bmp"), 1);
    m_cal.m_bSaveBmp = true;
    m_cal.DiffPictures("_Braille_T1.bmp", "_Braille_T2.bmp", "_Braille_Diff_T.bmp");
    CPicture d;
    ASSERT_TRUE(d.ReadBitmapFile(folder + "_Braille_Diff_T.bmp"));
    uint8_t r = 0, g = 0, bl = 0;
    ASSERT_TRUE(d.GetPixel(1, 1, r, g, bl));
    EXPECT_EQ(r, 117);
    EXPECT_EQ(g, 157);
    EXPECT_EQ(bl, 255);
    ASSERT_TRUE(d.GetPixel(0, 0, r, g, bl));
    EXPECT_EQ(r, 127);
    for (const char* f : {"_Braille_T1.bmp", "_Braille_T2.bmp", "_Braille_Diff_T.bmp"})
        std::filesystem::remove(folder + f);
}

}  // namespace
}  // namespace cistest
