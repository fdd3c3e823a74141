// The A2 first-line calibration on synthetic pictures and the scripted
// stand-in library: the first line, the column edges and their fit, the
// offset written into buffer 15, and the Braille difference pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "CisRig.h"
#include "PaperWaitStops.h"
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

    // Every scan (SCAN until the next one) delivers one read of `lines`
    // colour lines of the cameras' width, white with a dark line at row
    // `top`, then ends with end of medium.
    void ScriptScans(int lines, int top) {
        m_scanner.lastAsc = 0x3B09;
        m_scanner.onCommand = [this, lines, top](const Command& c) {
            if (c.op == "setwindow" && c.data.size() > 33) SetCameraPixels(m_pixels, c.data[33] == 5 ? 3 : 1);
            if (c.op == "scan") {
                static int line = 0;
                line = top;
                const Bytes block = Block(lines, cistest::kWidth, true, [](int k, int, int) {
                    return k >= line && k < line + 3 ? 20 : 230;
                });
                m_scanner.reads[kImageKey] = {{0, block}, {2, {}}};
            }
        };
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

// Two cameras that see the line two rows apart: the row mean falls below the
// threshold with the higher camera's line already, but the page's row is the
// columns' mean, and the offset follows it.
TEST_F(A2Test, CamerasAtDifferentHeightsGiveTheMeanRowOfTheColumns) {
    DrawLine(m_cal.m_Pic, 1000, 600, 0);
    for (int x = kWidth / 2; x < kWidth; ++x)
        for (int y = 600; y < 605; ++y) {
            const uint8_t v = y >= 602 ? 20 : 230;
            m_cal.m_Pic.SetPixel(x, y, v, v, v);
        }
    EXPECT_EQ(m_cal.Evaluate(), 0);
    EXPECT_NEAR(m_cal.m_dFirstLine, 601.0, 0.1);
    EXPECT_NEAR(m_cal.m_dCalculatedOffset, 1.2 - 601.0 / kDpi - 0.8675, 0.1 / kDpi);
    EXPECT_NEAR(m_cal.m_dEdgeMax - m_cal.m_dEdgeMin, 2.0, 0.1);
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

// The scan's own result is not looked at: a scan that ends after 99 lines
// gives the short picture's error, and the evaluation still runs on it.
TEST_F(A2Test, A99LinePictureGivesTheShortPictureErrorAndIsStillEvaluated) {
    struct Case {
        const char* name;
        int lines;
        int result;
    } cases[] = {{"99 lines", 99, static_cast<int>(0x84370448u)}, {"100 lines", 100, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptScans(k.lines, 50);
        m_cal.m_dFirstLine = 0;
        EXPECT_EQ(m_cal.Calibrate(), k.result);
        EXPECT_EQ(m_cal.m_Pic.m_iHeight, k.lines);
        EXPECT_EQ(m_cal.m_iLines, k.lines);
        EXPECT_EQ(m_cal.m_Pic.m_iWidth, cistest::kWidth);
        // The line found where it lies (its three rows of a hundred give a
        // threshold near the white, so the edge is within a row).
        EXPECT_NEAR(m_cal.m_dFirstLine, 50.0, 1.0);
        EXPECT_NEAR(m_cal.m_dCalculatedOffset, 1.2 - 50.0 / 300 - 0.8675, 1.0 / 300);
    }
    if (::testing::Test::HasFailure()) {
        for (const std::string& l : LogLines()) std::cerr << l << "\n";
    }
}

// The three Braille scans (both lamp rows, row 1 off, row 2 off) as raw and
// stretched BMP pictures in the data folder, and their three differences.
TEST_F(A2Test, TheBrailleScansWriteTheirPicturesAndDifferencesUnderTheirNames) {
    const std::string folder = CA2CalibrateFirstLine::BrailleFolder();
    std::filesystem::create_directories(folder);
    const char* names[] = {"_Braille_0_Raw.bmp", "_Braille_0.bmp", "_Braille_1_Raw.bmp", "_Braille_1.bmp",
                           "_Braille_2_Raw.bmp", "_Braille_2.bmp", "_Braille_Diff_0_1.bmp",
                           "_Braille_Diff_0_2.bmp", "_Braille_Diff_1_2.bmp"};
    for (const char* n : names) std::filesystem::remove(folder + n);
    ScriptScans(120, 50);
    m_cal.ScanBraillePictures();
    for (const char* n : names) EXPECT_TRUE(std::filesystem::exists(folder + n)) << n;
    EXPECT_FALSE(std::filesystem::exists(folder + "_Braille_0.tif"));
    EXPECT_TRUE(m_cal.m_bSaveBmp);
    EXPECT_FALSE(m_cal.m_bSaveTif);
    // The lamp rows of the three windows: byte 80 bits 5 (row 1 off) and 6 (row 2 off).
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 3u);
    const uint8_t lamps[] = {0x00, 0x20, 0x40};
    // (A window with both rows on may end before byte 80.)
    for (size_t i = 0; i < 3; ++i) {
        const int byte80 = windows[i].data.size() > 80 ? windows[i].data[80] : 0;
        EXPECT_EQ(byte80 & 0x60, lamps[i]) << "scan " << i;
    }
    // The same sheet each time: every difference is 127 throughout.
    CPicture d;
    ASSERT_TRUE(d.ReadBitmapFile(folder + "_Braille_Diff_0_2.bmp"));
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_TRUE(d.GetPixel(3, 60, r, g, b));
    EXPECT_EQ(g, 127);
    for (const char* n : names) std::filesystem::remove(folder + n);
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

// Every paper wait of the Braille scans ends them with its own result: a
// cancel with the user's cancel, a scanner that is gone with the library's
// lost connection, before another scan.
TEST_F(A2Test, EveryPaperWaitOfTheBrailleScansEndsThemWithTheCancelOrTheLostConnection) {
    std::filesystem::create_directories(CA2CalibrateFirstLine::BrailleFolder());
    ScriptScans(120, 50);
    qlntest::ExpectEveryPaperWaitStops(
        "BrailleScans",
        [&](int n, qlntest::PaperWaitStop how) {
            m_scanner.lastRead[cistest::kStatusKey] = {0, cistest::Status(4, 0x30)};
            m_scanner.lastAsc = 0x3B09;
            // The scans switch the calculations on again as they end (buffers 225 and 235).
            return qlntest::RunWithPaperWaitStop(
                m_scanner, m_s, n, how,
                [&] {
                    CA2CalibrateFirstLine cal;
                    cal.m_pScanner = &m_s;
                    cal.m_dScanOffset = -1.2;
                    cal.ScanBraillePictures();
                    return cal.m_iResult;
                },
                false, {225, 235});
        },
        static_cast<int>(ToQlnResult(120)));
}

}  // namespace
}  // namespace cistest
