// End to end: the gray test's thread entry through the scanner wrapper on
// the emulator's optical model, whose calibration sheet carries the three
// gray areas and whose cameras differ in gray at their ends by known
// factors. The values the test stores (type 7, buffer 60 of every DPI mode)
// or measures and logs (a CCD scanner) agree with the truth's camera-end
// grays, and the scanner's colour matrices and adjustment are as before the
// test. On the type 7 scanner two whole runs of three DPI modes
// and two colour passes each (with and without the end response) take about
// 25 s under the sanitizers: the cameras of an uncalibrated station differ in
// their colours too, and only the second run tells the end response apart.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "binding/ScanFwd.h"
#include "calport/CalportRecords.h"
#include "colourstitchlens/GrayTest.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "primetune/GrayTestThread.h"

namespace {

namespace optics = qlnemu::optics;

// Camera end factors of the gray response: (first light pixel, last).
const std::vector<std::pair<double, double>> kEndGain = {{1.0, 0.92}, {1.06, 0.97}, {0.95, 1.0}};

class GrayTestEmulator : public scannertest::EmulatorFixture {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << (std::getenv("QLN_GRAYTEST_DUMP_LOG") ? LogText() : LogText().substr(0, 20000));
        scannertest::EmulatorFixture::TearDown();
    }
    void Open(const char* preset, bool wires, bool threeTones, bool ends)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            if (wires) {
                // A wire on the glass a tenth of an inch left of every join,
                // which shows 0.2 inches of the sheet twice: camera A's part
                // of the page ends 30 pixels after the wire, camera B's starts
                // 30 pixels before it.
                for (int j = 1; j < 3; ++j)
                    s.optics.glassDust.push_back({j * 4.0 - 0.1, optics::kStitchWireInch, optics::kStitchWireTransmission});
                s.optics.stitchErrors = {60, 60};
                s.optics.verticalOffsets = {0, 0};
                s.optics.joinDpi = 300;
            }
            // A scanner of three cameras of 4 inches (the preset reads them).
            s.optics.cameras = 3;
            s.optics.cameraInch = 4.0;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheet = optics::SheetKind::Calibration;
            s.optics.grayTestAreas = true;
            s.optics.factoryProfiles = true;
            // The model's own wire lies at the join itself, where camera A's
            // part of the page ends: the glass wires above take its place.
            s.optics.stitchWires = false;
            if (ends)
                s.optics.endGain = kEndGain;
            // Gray tone match values (page 0xC1 byte 87 bit 1), of three
            // gray tones (byte 94) when asked.
            s.inquiryBytes.push_back({0xC1, 87, {0x02}});
            if (threeTones)
                s.inquiryBytes.push_back({0xC1, 94, {3}});
            m_config = qlnemu::OpticsConfigOf(s);
        });
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        if (ends)
            m_ends = m_config;
    }
    struct Matrices {
        double m[2][9];
    };
    Matrices ReadMatrices()
    {
        Matrices out{};
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(m_s.ColorMatrix().Get(static_cast<ColorMatrixType>(t), out.m[t], false), 0);
        return out;
    }
    void Run(CGrayTest& test)
    {
        test.m_pScanner = &m_s;
        ScannerThreadParameter parameter;
        parameter.handle = m_s.GetHandle();
        parameter.scanner = &m_s;
        parameter.object = &test;
        CScanner::MarkThreadRunning(parameter);
        std::thread worker(GrayTestThread, &parameter);
        worker.join();
        EXPECT_FALSE(CScanner::IsThreadRunning(parameter));
    }
    // A value of a buffer 60 record of n cameras, in levels.
    static double Stored(const std::vector<uint8_t>& b, int n, int g, int c, int j, int s)
    {
        const size_t at = 2 * (((static_cast<size_t>(g) * 4 + c) * n + j) * 2 + s);
        return (b[at] << 8 | b[at + 1]) / 256.0;
    }
    bool LogHas(const std::string& line)
    {
        const std::string text = LogText();
        return text.find("\n" + line + "\n") != std::string::npos;
    }

    optics::OpticsConfig m_config;
    optics::OpticsConfig m_ends;
};

// The cameras of the uncalibrated station differ in their colours as well:
// the end response is what a station with it shows against one without, at
// the measuring windows (a sixth of an inch beyond half the overlap from each
// camera's end).
TEST_F(GrayTestEmulator, Type7StoresEveryModesValuesAndRestoresTheScanner)
{
    Open("cis-modes", false, true, true);
    ASSERT_TRUE(m_s.IsType7Or8());
    ASSERT_EQ(m_s.GetDpiModeCount(), 3);
    const Matrices before = ReadMatrices();
    bool adjusted = false, stitched = false;
    ASSERT_EQ(m_s.GetAdjustedAndStitched(&adjusted, &stitched), 0);

    CGrayTest test;
    Run(test);
    ASSERT_EQ(test.m_iError, QLN_GRAY_TEST_NO_ERROR);
    ASSERT_EQ(test.m_iModeCount, 3);
    const Matrices after = ReadMatrices();
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 9; ++i)
            EXPECT_DOUBLE_EQ(after.m[t][i], before.m[t][i]);
    bool adjustedAfter = false, stitchedAfter = false;
    ASSERT_EQ(m_s.GetAdjustedAndStitched(&adjustedAfter, &stitchedAfter), 0);
    EXPECT_EQ(adjustedAfter, adjusted);
    EXPECT_EQ(stitchedAfter, stitched);
    EXPECT_TRUE(LogHas("Gray Test Log Error::"));
    EXPECT_TRUE(LogHas("QLN_GRAY_TEST_NO_ERROR"));
    EXPECT_TRUE(LogHas("Mode Index = 2"));
    EXPECT_TRUE(LogHas("Gray Area 3"));
    EXPECT_TRUE(LogHas("Store Result in scanner for UseMode 2 ( Res = 1200 )"));

    // Buffer 60 of every mode holds what the test measured in that mode.
    const int n = m_s.GetCameraCount();
    std::vector<std::vector<uint8_t>> stored(3);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const int dpi = m_s.GetDpiOfMode(mode);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        stored[static_cast<size_t>(mode)].assign(static_cast<size_t>(n) * 48, 0);
        ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), stored[static_cast<size_t>(mode)].data(), 1, 60, 0, n * 48), 0);
        test.m_iModeIndex = mode;
        for (int g = 0; g < 3; ++g)
            for (int c = 0; c < 4; ++c)
                for (int j = 0; j < n; ++j)
                    for (int s = 0; s < 2; ++s)
                        ASSERT_NEAR(Stored(stored[static_cast<size_t>(mode)], n, g, c, j, s),
                                    test.GetGrayToneValue(dpi, g, c, j, s), 0.5 / 256)
                            << g << c << j << s;
    }

    // The same scanner without the end response.
    Open("cis-modes", false, true, false);
    CGrayTest reference;
    Run(reference);
    ASSERT_EQ(reference.m_iError, QLN_GRAY_TEST_NO_ERROR);
    const double inset = m_ends.overlapInch / 2 + 1.0 / 6;
    for (int mode = 0; mode < 3; ++mode)
        for (int g = 0; g < 3; ++g)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k + 1 < n; ++k) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " gray " << g + 1 << " colour " << c
                                                    << " stitch area " << k);
                    const std::vector<uint8_t>& v = stored[static_cast<size_t>(mode)];
                    const double left = Stored(v, n, g, c, k, 1), right = Stored(v, n, g, c, k + 1, 0);
                    reference.m_iModeIndex = mode;
                    const double refLeft = reference.GetGrayToneValue(0, g, c, k, 1);
                    const double refRight = reference.GetGrayToneValue(0, g, c, k + 1, 0);
                    ASSERT_GT(refLeft, 20.0);
                    ASSERT_GT(refRight, 20.0);
                    const double truth = optics::GrayTestCameraEndGray(m_ends, k, 1, g, inset) /
                                         optics::GrayTestCameraEndGray(m_ends, k + 1, 0, g, inset);
                    EXPECT_NEAR((left / right) / (refLeft / refRight), truth, 0.006);
                    // Each side against its own reference: the camera end's factor.
                    EXPECT_NEAR(left / refLeft, optics::GrayTestCameraEndGray(m_ends, k, 1, g, inset) /
                                                    optics::kGrayTestAreaShare[g], 0.01);
                }
}


// A CCD scanner (type 3) with a stitch wire at every join: the values it
// measures of its camera ends, against the same scanner without the end
// response, are the truth's at the measuring windows (26 pixels left of the
// wire in camera A's part, 24 right of it in camera B's); the fixed form of
// the log shows them, and the colour matrices are restored.
TEST_F(GrayTestEmulator, CcdMeasuresAndLogsTheCameraEndsOfTheTruth)
{
    Open("ccd", true, false, true);
    ASSERT_FALSE(m_s.IsType7Or8());
    const Matrices before = ReadMatrices();
    CGrayTest test;
    Run(test);
    ASSERT_EQ(test.m_iError, QLN_GRAY_TEST_NO_ERROR);
    const Matrices after = ReadMatrices();
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 9; ++i)
            EXPECT_DOUBLE_EQ(after.m[t][i], before.m[t][i]);
    EXPECT_TRUE(LogHas("Support_GrayToneMatch"));
    EXPECT_TRUE(LogHas("Save Gray Matching Values"));
    const int n = m_s.GetCameraCount();
    const bool colour = m_s.IsColorScanner();
    ASSERT_EQ(n, 3);
    // The camera ends in the fixed form of the log, gray areas 1 and 2.
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < n; ++j)
            for (int s = 0; s < 2; ++s) {
                char line[64];
                std::snprintf(line, sizeof line, "Camera %c %s gray    %6.2f", 'A' + j, s ? "right" : "left ",
                              test.GetGrayToneValue(0, g, 3, j, s));
                EXPECT_TRUE(LogHas(line)) << line;
            }

    Open("ccd", true, false, false);
    CGrayTest reference;
    Run(reference);
    ASSERT_EQ(reference.m_iError, QLN_GRAY_TEST_NO_ERROR);
    // The wire lies a tenth of an inch left of the join, the overlap half
    // its width on either side of it.
    const double half = m_ends.overlapInch / 2;
    const double insetLeft = half + 0.1 + 26 / 300.0, insetRight = half - 0.1 + 24 / 300.0;
    for (int g = 0; g < 3; ++g)
        for (int k = 0; k + 1 < n; ++k)
            for (int c = colour ? 0 : 3; c < 4; ++c) {
                SCOPED_TRACE(testing::Message() << "gray " << g + 1 << " stitch area " << k << " colour " << c);
                auto at = [c](const AreaColorValues& v) {
                    return c == 0 ? v.red : c == 1 ? v.green : c == 2 ? v.blue : v.gray;
                };
                const double l = at(test.m_pModeResults[0].At(0, 2 + g, k));
                const double r = at(test.m_pModeResults[0].At(1, 2 + g, k));
                const double lr = at(reference.m_pModeResults[0].At(0, 2 + g, k));
                const double rr = at(reference.m_pModeResults[0].At(1, 2 + g, k));
                ASSERT_GT(lr, 20.0);
                ASSERT_GT(rr, 20.0);
                const double truthLeft = optics::GrayTestCameraEndGray(m_ends, k, 1, g, insetLeft);
                const double truthRight = optics::GrayTestCameraEndGray(m_ends, k + 1, 0, g, insetRight);
                EXPECT_NEAR((l / r) / (lr / rr), truthLeft / truthRight, 0.006);
                EXPECT_NEAR(l / lr, truthLeft / optics::kGrayTestAreaShare[g], 0.01);
                EXPECT_NEAR(r / rr, truthRight / optics::kGrayTestAreaShare[g], 0.01);
            }
}

}  // namespace
