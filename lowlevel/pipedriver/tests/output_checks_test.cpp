// The pipeline output checks of the scan and read paths against a pipeline
// whose output parameters the test sets; the scanner error table look-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "api/pipeline_driver.h"
#include "data/im_par.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/output_checks.h"
#include "pipeline/pipral.h"
#if __has_include("errors/ErrorTables.h")
#include "errors/ErrorTables.h"
#endif

namespace qln::lowlevel::pipedriver {
namespace {

class OutputPipral final : public FixedPipral {
public:
    OutputPipral() {
        col.AddScannerData(nullptr, nullptr);
        col.SetNrModes(1);
        col.AddMode(0, 600, 1);
        col.ApplyMode(600);
    }
    // Errors are stored with the prefix "E:". The blank after the colon in the expected text comes
    // from the logged message itself.
    void Log(bool error, const char* text) override { lines.push_back((error ? "E:" : "") + std::string(text)); }
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    // The fields are filled in even when result is an error, so a failing read still delivers
    // values that the checks must not pass on.
    int GetOutputParameters(pipral::CImPar& out) override {
        out.colorsPerPixel = colours;
        out.actualPixelsPerLine = pixels;
        out.bytesPerLine = bytes;
        return result;
    }
    pipral::CScannerDataCol col;
    std::vector<std::string> lines;
    int colours = 1, pixels = 0, bytes = 0, result = 0;
};

class OutputChecks : public ::testing::Test {
protected:
    static constexpr int kScanner = 3;
    void SetUp() override {
        // The global table holds a raw pointer to this fixture's member, so TearDown must clear it
        // before pipe is destroyed.
        api::g_ScannerInfo[kScanner].pSWScanner = &pipe;
        api::g_ScannerInfo[kScanner].pScannerDataCol = nullptr;
    }
    void TearDown() override { api::g_ScannerInfo[kScanner].pSWScanner = nullptr; }
    OutputPipral pipe;
};

TEST_F(OutputChecks, ScanTypeMustFitTheOutputColours) {
    struct Case {
        int colours;
        pipral::eModeSupport support;
        uint8_t scanType;
        int expected;
    };
    // With both modes supported, one colour goes with the gray scan type and three with the colour
    // type; the crossed pairs give -115. A colour-only scanner may deliver one colour for a colour
    // scan, a gray-only one may not. The last row shows four colours passing with 0xE0.
    const Case cases[] = {
        {1, pipral::eGrayAndColor, kGrayScanType, 0},    {3, pipral::eGrayAndColor, kColourScanType, 0},
        {3, pipral::eGrayAndColor, kGrayScanType, -115}, {1, pipral::eGrayAndColor, kColourScanType, -115},
        {1, pipral::eColorOnly, kColourScanType, 0},     {3, pipral::eColorOnly, kGrayScanType, -115},
        {1, pipral::eGrayOnly, kColourScanType, -115},   {4, pipral::eGrayAndColor, 0xE0, 0},
    };
    for (const Case& c : cases) {
        pipe.colours = c.colours;
        pipe.col.SetModeSupport(c.support);
        pipe.lines.clear();
        EXPECT_EQ(CheckGrayColorMatch(kScanner, c.scanType), c.expected)
            << c.colours << " colours, support " << c.support << ", scan type " << int(c.scanType);
        // A refusal logs exactly one line and an accepted pair none, which is why lines is cleared
        // for each case.
        EXPECT_EQ(pipe.lines.size(), c.expected ? 1u : 0u);
        if (c.expected) {
            EXPECT_EQ(pipe.lines[0], "E: scanSetWindow and scanScan do not match (gray/color)");
        }
    }
}

TEST_F(OutputChecks, AFailedOutputReadIsReturnedAndNoPipelineIsRefused) {
    // The pipeline's error code comes back unchanged where the function returns a status; the
    // bytes-per-line function reports the failure as 0.
    pipe.result = 1008;
    EXPECT_EQ(CheckGrayColorMatch(kScanner, kGrayScanType), 1008);
    EXPECT_EQ(GetOutputBytesPerLine(kScanner), 0);
    int32_t pixels = -1;
    // Start values other than 0 prove that a failed read clears the outputs. The pipeline still
    // offers 1 colour here, yet 0 is expected.
    uint8_t colours = 9, sample = 9;
    EXPECT_EQ(GetOutputFormat(kScanner, pixels, colours, sample), 1008);
    EXPECT_EQ(pixels, 0);
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(sample, 0);
    // A record this fixture attaches no pipeline to, a negative number and the record count
    // itself.
    for (int n : {kScanner + 1, -1, api::kPipelineRecords}) {
        EXPECT_EQ(CheckGrayColorMatch(n, kColourScanType), -115) << n;
        EXPECT_EQ(GetOutputBytesPerLine(n), 0) << n;
        EXPECT_EQ(GetOutputFormat(n, pixels, colours, sample), -115) << n;
    }
}

TEST_F(OutputChecks, OutputLineAndFormat) {
    struct Case {
        int colours, pixels, bytes;
        uint8_t sample;
    };
    // Bytes per sample is bytes / (pixels * colours): 6000 / (1000 * 3) = 2. Zero pixels give 0
    // instead of a division by zero, and 3001 bytes, no whole multiple of 3000, give 0 too.
    const Case cases[] = {{3, 1000, 6000, 2}, {1, 1000, 1000, 1}, {3, 0, 0, 0}, {3, 1000, 3001, 0}};
    for (const Case& c : cases) {
        pipe.colours = c.colours;
        pipe.pixels = c.pixels;
        pipe.bytes = c.bytes;
        EXPECT_EQ(GetOutputBytesPerLine(kScanner), c.bytes);
        int32_t pixels = -1;
        uint8_t colours = 0, sample = 9;
        ASSERT_EQ(GetOutputFormat(kScanner, pixels, colours, sample), 0);
        EXPECT_EQ(pixels, c.pixels);
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(sample, c.sample) << c.bytes;
    }
}

TEST(ScannerErrorIndex, FindsTheTablePositionOfACode) {
#if __has_include("errors/ErrorTables.h")
    const auto table = ScannerErrorTable();
    // Rows 0, 1 and the last are used below and must be different rows.
    ASSERT_GT(table.size(), 2u);
    const size_t last = table.size() - 1;
    EXPECT_EQ(FindScannerErrorIndex(table[0].number), 0);
    EXPECT_EQ(FindScannerErrorIndex(static_cast<uint16_t>(table[last].number)), static_cast<int>(last));
    // Only the low 16 bits of the code count.
    EXPECT_EQ(FindScannerErrorIndex(0x70000 | static_cast<uint16_t>(table[1].number)), 1);
    // Searches for the smallest positive number absent from the table. The break skips the
    // increment, so with 1 and 2 present and 3 absent, missing ends as 3.
    int missing = 1;
    for (bool found = true; found; ++missing) {
        found = false;
        for (const auto& row : table)
            found = found || row.number == missing;
        if (!found)
            break;
    }
    EXPECT_EQ(FindScannerErrorIndex(missing), -1);
#else
    // Built without the table header, the look-up is expected to find nothing.
    EXPECT_EQ(FindScannerErrorIndex(16), -1);
#endif
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
