// Colour calibration per resolution on pictures of the optical model's IT8
// chart read from files (the load path), beside the scripted stand-in
// library: the attempts and their files, the reference file, the matrices
// written and the verification's verdict.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "IT8ReferenceFile.h"
#include "IT8TestCharts.h"
#include "MeasureRig.h"
#include "colourstitchlens/ColourSpaces.h"
#include "measure/ColorCalibration.h"
#include "measure/ResultLookups.h"

namespace {

namespace optics = qlnemu::optics;
using measuretest::ScriptedScannerTest;

constexpr int kDpi = 300;
const it8test::Window kWindow{0.5, 1.0, 7.4, 5.2};
constexpr double kWhite = 255.0;

// Each test writes pictures into load/, and Run takes them from there in place of a scan; its
// results land in out/ColorCalibration/. A chart must be written before its reference file,
// because WriteReference reads the layout of the sheet WriteChart leaves in m_sheet.
class ColorCalibrationChartTest : public ScriptedScannerTest {
protected:
    void SetUp() override
    {
        ScriptedScannerTest::SetUp();
        Page(0xC1, 8) = 1;  // a colour scanner without the CIS flag
        // Drops inquiry pages the scanner object may already hold, so that the byte changed above
        // is read.
        m_s.ClearInquiryPages();
        m_s.m_bPaperHandlingOff = true;
        m_out = m_root.sub("out/");
        m_load = m_root.sub("load/");
        std::filesystem::create_directories(m_out + "IT8");
        std::filesystem::create_directories(m_load);
        m_cc.SetScanner(&m_s);
        m_cc.m_bUseSubFolder = true;
        m_cc.m_strLoadPath = m_load;
    }

    // The chart, its channels mixed by `mix` (0: each its own colour),
    // written as the attempt's picture; the reference file of its print.
    void WriteChart(const std::string& name, double mix)
    {
        optics::IT8ChartPlacement p = it8test::Centred(kWindow);
        // Every row sums to 1, so neutral greys keep their level and only colours shift. A mix of
        // 0.1 gives 0.8 on the diagonal and 0.1 beside it; 0.4 gives 0.2 and 0.4, so each channel
        // then follows the other two more than its own colour.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                p.crossTalk[static_cast<size_t>(i)][static_cast<size_t>(k)] = i == k ? 1.0 - 2 * mix : mix;
        m_sheet = it8test::ChartSheet(p);
        CPicture pic;
        ASSERT_TRUE(it8test::RenderInto(pic, *m_sheet, kWindow, kDpi));
        ASSERT_EQ(pic.WriteTiff((m_load + name).c_str()), 0u);
    }
    // No chart is rendered into this picture, so an attempt that loads it fails its recognition
    // and the next rescan's file is tried.
    void WriteBlank(const std::string& name)
    {
        CPicture pic;
        ASSERT_TRUE(it8test::MakePicture(pic, 600, 400, kDpi, PIC_RGB));
        ASSERT_EQ(pic.WriteTiff((m_load + name).c_str()), 0u);
    }
    void WriteReference(const std::string& path)
    {
        ASSERT_TRUE(m_sheet);
        it8reference::WriteReferenceFile(
            path, it8reference::ReferenceText(*m_sheet->IT8Layout(), kWhite, [](int, const double rgb[3], double lab[3]) {
                // The Lab values come from the patches' RGB with the white and colour space named
                // here; other values would shift the reference against the rendered chart and
                // raise the error even without a mix.
                RgbToLab(rgb, lab, kWhite, kColourSpaceSrgb, false);
            }));
    }
    std::string LogText() const
    {
        std::string t;
        for (const auto& l : LogLines())
            t += l + "\n";
        return t.substr(0, 6000);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_out + "ColorCalibration/" + name); }
    // Counts lines that begin with the prefix: rfind with position 0 can match only at the start
    // of a line.
    int LoggedCount(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : LogLines())
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // The matrix of buffer 7 for a type, as the scanner keeps it (x 256).
    std::array<int, 9> Stored(int type) const
    {
        // Coefficients stay 0 when buffer 7 was never written or is too short, so a missing matrix
        // fails the comparison instead of reading past the end.
        std::array<int, 9> m{};
        const auto it = m_scanner.buffers.find(7);
        for (size_t i = 0; i < 9 && it != m_scanner.buffers.end(); ++i) {
            // A matrix takes 18 bytes, nine big-endian 16-bit values: type 1, coefficient 4 lies
            // at 18 + 8 = 26. The cast to int16_t restores the sign, so 0xFFDB becomes -37, or
            // -0.1445 after division by 256.
            const size_t at = static_cast<size_t>(type) * 18 + 2 * i;
            if (at + 1 < it->second.size())
                m[i] = static_cast<int16_t>(it->second[at] << 8 | it->second[at + 1]);
        }
        return m;
    }

    std::string m_out, m_load;
    std::shared_ptr<const optics::CSheet> m_sheet;
    CSW2_ColorCalibration m_cc;
};

TEST_F(ColorCalibrationChartTest, AChartRecognisedAtTheThirdAttemptIsCalibrated)
{
    // The first attempt has no suffix, later ones add _rescan1, _rescan2; the chart is thus first
    // met at the third.
    WriteBlank("0dpi.tif");
    WriteBlank("0dpi_rescan1.tif");
    WriteChart("0dpi_rescan2.tif", 0.1);
    WriteReference(m_out + "IT8/chart.it8");
    m_cc.m_bSaveScans = true;
    ASSERT_EQ(m_cc.Run(m_out.c_str(), "chart.it8"), 0) << LogText();
    for (const char* name : {"0dpi.tif", "0dpi_rescan1.tif", "0dpi_rescan2.tif", "0dpi_Marked.tif",
                             "0dpi_Error_sRGB.txt", "0dpi_rescan1_Error_sRGB.txt", "0dpi_rescan2_sRGB.txt",
                             "0dpi_rescan2_Raw.txt"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("0dpi_rescan2_Error_sRGB.txt"));
    // The same matrix as type 0 and 1, the inverse of the 10 % mix
    // (0.7 I + 0.1 J): 1.2857 on the diagonal, -0.1429 beside it, within the
    // 1/256 steps of the stored coefficients and the fit's own error.
    const auto ntsc = Stored(0), srgb = Stored(1);
    EXPECT_EQ(ntsc, srgb);
    // Indices 0, 4 and 8 are the diagonal. As 0.7 + 3 * 0.1 = 1, the inverse is (I - 0.1 J) / 0.7,
    // hence 0.9 / 0.7 and -0.1 / 0.7.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(srgb[i] / 256.0, i % 4 == 0 ? 0.9 / 0.7 : -0.1 / 0.7, 0.03) << i;
    EXPECT_EQ(LoggedCount("Set sRGB matrix DPI:"), 1);
    const auto lines = LogLines();
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("Set sRGB matrix DPI:", 0) == 0; });
    ASSERT_NE(at, lines.end());
    // The heading and three rows must be there before at[1] to at[3] are read.
    ASSERT_GE(lines.end() - at, 4);
    for (int row = 0; row < 3; ++row) {
        const double* m = m_cc.m_pMcc->m_dCscMatrix[row];
        char text[64];
        std::snprintf(text, sizeof text, "%8.4f %8.4f %8.4f", m[0], m[1], m[2]);
        EXPECT_EQ(at[1 + row], text);
    }
}

TEST_F(ColorCalibrationChartTest, TheReferenceFile)
{
    WriteChart("0dpi.tif", 0.0);
    WriteReference(m_out + "IT8/chart.it8");
    // Only this folder holds long.it8, so success with that name shows that the folder was used.
    WriteReference(m_root.sub("program/IT8/") + "long.it8");
    struct Case {
        const char* name;
        std::string it8Folder;
        const char* reference;
        uint32_t expected;
        bool evaluated;  // the matrix calibration ran
    };
    // "../IT8/chart.it8" would lead from out/IT8/ back to the existing file, so its 522 comes from
    // the form of the name and not from a missing file.
    const Case cases[] = {
        {"a short IT8 folder is not used", "/short/", "chart.it8", 0, true},
        {"a long IT8 folder is used", m_root.sub("program/IT8/"), "long.it8", 0, true},
        {"a missing file", "", "none.it8", static_cast<uint32_t>(ErrorNumberToResult(522)), true},
        {"a name with a slash", "", "../IT8/chart.it8", static_cast<uint32_t>(ErrorNumberToResult(522)), false},
        {"dot dot", "", "..", static_cast<uint32_t>(ErrorNumberToResult(522)), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A log per case keeps the lines of earlier runs out of the checks below.
        m_log = m_root.sub("reference" + std::to_string(++n) + ".log");
        SetLogFile(m_log);
        CSW2_ColorCalibration cc;
        cc.SetScanner(&m_s);
        cc.m_bUseSubFolder = true;
        cc.m_strLoadPath = m_load;
        std::snprintf(cc.m_szIT8Folder, sizeof cc.m_szIT8Folder, "%s", c.it8Folder.c_str());
        EXPECT_EQ(static_cast<uint32_t>(cc.Run(m_out.c_str(), c.reference)), c.expected);
        EXPECT_EQ(Logged("Calculate_dE::COLOR_CALIBRATION_ERROR_IT8DATA_IT8_FILE_NOT_FOUND"), c.expected != 0);
        EXPECT_EQ(Logged("Calculate_dE"), c.evaluated) << "a name that is not plain opens nothing";
    }
}

TEST_F(ColorCalibrationChartTest, AMatrixStillUnityAfterTheResolutionGives1032)
{
    // With a 10 % mix a fitted matrix would differ from unity, so 1032 can be put down to the
    // switched-off adjustment.
    WriteChart("0dpi.tif", 0.1);
    WriteReference(m_out + "IT8/chart.it8");
    m_cc.m_bAdjustMatrix = false;  // the matrix calibration keeps its unity matrix
    EXPECT_EQ(static_cast<uint32_t>(m_cc.Run(m_out.c_str(), "chart.it8")),
              static_cast<uint32_t>(ErrorNumberToResult(1032)));
}

TEST_F(ColorCalibrationChartTest, Verification)
{
    // This chart only supplies the layout for the reference; the loop overwrites the picture, and
    // both mixes are judged against the same reference file.
    WriteChart("0dpi.tif", 0.0);
    WriteReference(m_out + "IT8/chart.it8");
    struct Case {
        double mix;
        bool passes;
    };
    for (const Case& c : {Case{0.0, true}, Case{0.4, false}}) {
        SCOPED_TRACE(c.mix);
        WriteChart("0dpi.tif", c.mix);
        m_log = m_root.sub("verify" + std::to_string(c.mix) + ".log");
        SetLogFile(m_log);
        CSW2_ColorCalibration cc;
        cc.SetScanner(&m_s);
        cc.m_bUseSubFolder = true;
        cc.m_bCalibrate = false;
        cc.m_strLoadPath = m_load;
        const int got = cc.Run(m_out.c_str(), "chart.it8");
        // Has to stop the test on failure, since m_vALE[0] is read next; one resolution gives one
        // entry.
        ASSERT_EQ(cc.m_vALE.size(), 1u);
        std::cout << "verification ALE with a mix of " << c.mix << ": " << cc.m_vALE[0] << "\n";
        EXPECT_EQ(cc.m_bPassed, c.passes);
        EXPECT_EQ(static_cast<uint32_t>(got), c.passes ? 0u : static_cast<uint32_t>(ErrorNumberToResult(530)));
        EXPECT_EQ(LoggedCount("ERROR:: MAX_ALE Exceeded."), c.passes ? 0 : 1);
        EXPECT_EQ(LoggedCount("ERROR:: sRGB_ALE."), c.passes ? 0 : 1);
        EXPECT_TRUE(std::filesystem::exists(m_out + "ColorCalibration/0dpi_Verify_sRGB.txt"));
    }
}

// The limit is inclusive: 20.0 passes and 20.01 does not.
TEST(ColorCalibrationLimitTest, AnAverageErrorOfExactly20Passes)
{
    EXPECT_TRUE(CSW2_ColorCalibration::WithinALELimit(20.0));
    EXPECT_TRUE(CSW2_ColorCalibration::WithinALELimit(0.0));
    EXPECT_FALSE(CSW2_ColorCalibration::WithinALELimit(20.01));
}

}  // namespace
