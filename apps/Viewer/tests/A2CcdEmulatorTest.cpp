// The scan-line positioning and mirror carriage viewers started as a user
// starts them, on result files the light path measurement wrote from a scan
// of the emulated A2 station's light path sheet (generation 10, 400 dpi):
// the blue positions and the spread the viewer shows (its log says them)
// are the measurement's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "EmulatorStationTest.h"
#include "ViewerProgramRun.h"
#include "camera/SidetrimCCD.h"
#include "emulator/a2_light_path.h"
#include "fidello/TaskParamRecords.h"
#include "qln_test_root.h"

namespace {

using qlnemu::optics::kA2Front;
using qlnemu::optics::kA2Rear;

// Each test measures with CSidetrimCCD on an emulated station, has it write a result file, and
// then lets the viewer program open that file in a process of its own. Open must come first: it
// starts the station and points the measurement object at the fixture's settings, results and
// folders. ShownLine runs the program and returns one line of its log, which is compared with a
// line built from the offsets still in memory. So the check covers the way through the file, from
// the writer to the reader and its verdict.
class A2CcdViewerEmulator : public qlntest::OpticsStationTest {
protected:
    void Open(double sheetInch, double rearBlue, double rearTilt, double frontTilt)
    {
        OpenOpticsStation("QLNEMU-A2VW", "A2V000000001", "lightpath.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = 10;
                              s.optics.cameras = 1;
                              s.cameraCount = 1;
                              s.widthUnits = 8 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                              s.optics.blurInch.assign(1, {{{0.002, 0.002}, {0.002, 0.002}, {0.002, 0.002}}});
                              s.dpiModeResolutions = {400};
                              auto& spec = s.optics.a2LightPath;
                              spec.newScanner = true;
                              spec.dpi = 400;
                              spec.lengthInch = sheetInch;
                              spec.blueOffsetPx[kA2Rear] = rearBlue;
                              spec.tiltPxPerInch[kA2Rear] = rearTilt;
                              spec.tiltPxPerInch[kA2Front] = frontTilt;
                          },
                          false);
        // The measurement object works through pointers into this fixture. Its results, code and
        // settings are declared before it, so they are destroyed after it.
        m_sidetrim.m_pScanner = &m_s;
        m_sidetrim.m_ptrResults = &m_results;
        m_sidetrim.m_ptrResultCode = &m_resultCode;
        m_sidetrim.m_ptrLightPathSettings = &m_settings;
        m_sidetrim.m_sDataFolder = m_root.sub("data") + "/";
        m_sidetrim.m_sLightPathFolder = m_root.sub("lightpath") + "/";
        std::filesystem::create_directories(m_sidetrim.m_sDataFolder);
        std::filesystem::create_directories(m_sidetrim.m_sLightPathFolder);
    }
    // Scopel6 on the file; the log line that starts with `prefix`.
    std::string ShownLine(const std::string& path, const std::string& prefix)
    {
        // A fresh root for each run keeps the lines of an earlier run out of the log that is
        // searched.
        plat::testing::TempRoot root;
        viewerprogram::Program program(root.path(), {path});
        std::string line;
        // The log appears some time after the start, so a missing file or line means ask again,
        // not failure.
        const bool found = viewerprogram::WaitFor([&] {
            const auto log = viewerprogram::LogFile(root.path());
            if (log.empty())
                return false;
            const std::string text = viewerprogram::Read(log);
            const size_t at = text.find(prefix);
            if (at == std::string::npos)
                return false;
            line = text.substr(at, text.find('\n', at) - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        });
        // These checks don't stop the function, so the program is closed even when the line was
        // not found. The empty string returned then fails the caller's comparison too.
        EXPECT_TRUE(found) << program.Output();
        // The viewer has to stay open after showing the file; one that ended by itself fails here
        // even if it logged the line.
        EXPECT_TRUE(program.Running()) << program.Output();
        EXPECT_EQ(program.Close(), 0) << program.Output();
        // Read again after the close, so that lines logged up to the end are covered too.
        const std::string log = viewerprogram::Read(viewerprogram::LogFile(root.path()));
        EXPECT_EQ(log.find("no viewer for"), std::string::npos) << log;
        return line;
    }

    qln::worker::A2LightPathParamRecord m_settings;
    A2LightPathResults m_results;
    int32_t m_resultCode = 0;
    CSidetrimCCD m_sidetrim;
};

TEST_F(A2CcdViewerEmulator, ScanLinePositioningFileShowsTheMeasuredBluePositions)
{
    // The two offsets lie on either side of the limit: the pass cases of A2CcdResultDlgsTest.cpp
    // accept a blue position of 10 and refuse 10.5.
    const struct {
        double rearBlue;
        const char* verdict;
    } cases[] = {{6.0, "within limits"}, {12.0, "not within limits"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rearBlue);
        Open(14.0, c.rearBlue, 0.1, 0.1);
        m_sidetrim.m_ContScan.m_bCustomWindowId = true;
        m_sidetrim.m_ContScan.m_WindowId = 0xE0;
        CSidetrimCCDJob job;
        ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::Prepare, &m_sidetrim));
        // The job's result is read after Join, when the prepare step has ended; measuring goes on
        // only if it is 0.
        job.Join();
        ASSERT_EQ(job.m_iResult, 0);
        for (int block = 0; block < 3; ++block)
            ASSERT_EQ(m_sidetrim.MeasureOnce(), 0);
        const std::string path = m_root.sub("ScanLine.t32");
        const char* headers[] = {"Scanner = QLNEMU-A2VW"};
        m_sidetrim.WriteScanLinePositioningFile(path.c_str(), 1, headers);
        char expected[160];
        // First index 2 is blue, and set 0 is the left side, set 1 the right. The numbers are the
        // measured ones, not the 6 or 12 set on the sheet, so the measurement's own tolerance
        // plays no part.
        std::snprintf(expected, sizeof expected, "CAdjustCenterCCD_Dialog: blue left %.2f right %.2f, %s",
                      m_sidetrim.m_OffsetSet[0].m_dOffset[2][0], m_sidetrim.m_OffsetSet[1].m_dOffset[2][0], c.verdict);
        EXPECT_EQ(m_sidetrim.IsWithinLimits() == 1, std::string(c.verdict) == "within limits");
        EXPECT_EQ(ShownLine(path, "CAdjustCenterCCD_Dialog: blue"), expected);
        // The next case opens a station again, so this one has to end first.
        StopStation();
        // The measurement object serves both cases; without the reset the second would start with
        // the offsets of the first.
        m_sidetrim.m_OffsetSet[0] = {};
        m_sidetrim.m_OffsetSet[1] = {};
    }
}

TEST_F(A2CcdViewerEmulator, MirrorCarriageFileShowsTheMeasuredSpread)
{
    // Tilts of 3 and 2 pixels per inch over 2 inches give a drift of about 6 pixels rear and 4
    // front, both below the limit of 10.
    Open(2.0, 4.0, 3.0, 2.0);
    CSidetrimCCDJob job;
    ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::MirrorCarriage, &m_sidetrim));
    job.Join();
    const int rows = m_sidetrim.m_FrontStrip.m_iHeight;
    // With fewer than 400 rows the plot draws no paths.
    ASSERT_GE(rows, 400);
    const std::string path = m_root.sub("Carriage.t33");
    m_sidetrim.WriteCarriageAdjustmentFile(path.c_str(), 0, nullptr);
    // The spread over the rows the plot's columns show (600 pixels wide:
    // 480 columns), of the values as the file holds them.
    const int span = 480;
    // Rows per column, at least 1. With 800 rows f is 1.67, and column 4 shows row 6; with 400
    // rows f stays 1 and the loop ends at the last row, before column 480.
    const double f = std::max(1.0, static_cast<double>(rows) / span);
    double spread[2];
    for (int set = 0; set < 2; ++set) {
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < span && static_cast<int>(i * f) < rows; ++i) {
            // Rounding comes before the subtraction because the file holds two decimals. Values of
            // 1.004 and 3.006 differ by 2.00 when printed unrounded, but by 2.01 as 1.00 and 3.01.
            const double v = std::round(m_sidetrim.m_OffsetSet[set].m_dOffset[2][static_cast<size_t>(i * f)] * 100) / 100;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        spread[set] = hi - lo;
    }
    // Without a real drift, two spreads of zero would agree and prove nothing.
    EXPECT_GT(spread[0], 1.0);
    char expected[200];
    // The verdict needs both sides within 10 pixels, the limit itself included.
    std::snprintf(expected, sizeof expected,
                  "CVerticalCameraVerification_Dialog: rows %d, blue spread rear %.2f front %.2f, %s", rows, spread[0],
                  spread[1], spread[0] <= 10.0 && spread[1] <= 10.0 ? "passed" : "failed");
    EXPECT_EQ(ShownLine(path, "CVerticalCameraVerification_Dialog: rows"), expected);
    StopStation();
}

}  // namespace
