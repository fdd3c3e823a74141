// The stitch adjust job on the emulator's stitching station with its joins:
// its two bodies run on a std::thread as the 593 stitching dialog runs them
// (parameter prepared, thread started, the running flag polled every 200 ms
// while the events are pumped), the log lines against the station's truth,
// the stitch values the station keeps, the line report of a factory station
// and the bad inputs of the line trace.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "EmulatorStationTest.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "controls/BasicTestControl.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "platform/clock.h"
#include "stitch/StitchAdjustJob.h"

namespace stitch_adjust_job_test {

namespace optics = qlnemu::optics;

QApplication& App() {
    static int argc = 1;
    static char name[] = "stitch_dialogs_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    return *app;
}

constexpr double kWindowTop = optics::kStitchLineTopInch - 0.6;
constexpr double kWindowHeight = 1.05;

class StitchAdjustJobStation : public qlntest::OpticsStationTest {
protected:
    void SetUp() override {
        App();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = (std::filesystem::temp_directory_path() /
                    (std::string("stitch_job_") + info->name() + "_" + std::to_string(::getpid())))
                       .string() +
                   "/";
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetProgramFolderForTesting(m_folder);
    }
    void TearDown() override {
        if (HasFailure()) {
            const std::string log = Log();
            std::cerr << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        }
        SetProgramFolderForTesting("");
        OpticsStationTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    void Open(const std::vector<double>& vertical, const std::vector<double>& stitch) {
        OpenOpticsStation("stitchjob", "SJ4", "stitchjob.log", "ccd-motors", [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = optics::SheetKind::Stitching;
            s.optics.noise = false;
            s.optics.stitchErrors = stitch;
            s.optics.verticalOffsets = vertical;
            s.optics.joinDpi = 300;
        }, true);
        ResetAutoStitchSharedValues();
        m_engine.AttachScanner(m_s.GetHandle());
        m_engine.m_Scanner.m_bUse_CIS_LightOff = false;
        m_engine.m_bUseFixedWindowY = true;
        m_engine.m_dFixedWindowY = kWindowTop;
        m_engine.m_dFixedWindowHeight = kWindowHeight;
        m_job.m_pScanner = &m_engine.m_Scanner;
        m_job.m_pAutoStitch = &m_engine;
    }
    // As the 593 stitching dialog runs a body: the parameter prepared, the
    // thread started and its flag polled every 200 ms with the events pumped.
    void RunOnThread(unsigned (*body)(void*)) {
        ScannerThreadParameter& p = m_job.m_ThreadParameter;
        p.result = 0;
        p.handle = m_engine.m_Scanner.GetHandle();
        p.scanner = &m_engine.m_Scanner;
        p.object = &m_job;
        std::atomic_ref<int32_t>(p.running).store(1, std::memory_order_release);
        std::thread worker(body, &p);
        int polls = 0;
        while (std::atomic_ref<int32_t>(p.running).load(std::memory_order_acquire) != 0) {
            plat::SleepMs(200);
            qln::controls::PumpMessages();
            ++polls;
        }
        worker.join();
        EXPECT_EQ(p.result, 0);
        m_polls = polls;
    }
    std::string Log() const {
        std::ifstream in(m_root.sub("stitchjob.log"));
        std::string text{std::istreambuf_iterator<char>(in), {}};
        std::erase(text, '\r');
        return text;
    }
    // The lines after the last `head` line of the log, up to `count`.
    std::vector<std::string> LinesAfter(const std::string& head, size_t count) const {
        std::istringstream in(Log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::vector<std::string> out;
        for (size_t i = lines.size(); i-- > 0;)
            if (lines[i] == head) {
                for (size_t k = i + 1; k < lines.size() && out.size() < count; ++k)
                    out.push_back(lines[k]);
                break;
            }
        return out;
    }
    size_t StitchWrites() { return m_emulator->GetStationState(0).stitchRecords.size(); }
    std::string ReportInDataFolder() const {
        return (qln::environment::GetProgramDataFolder() / stitch::CStitchAdjustJob::kReportName).string();
    }
    // The fixed-path settings beside the program: in use, scanner folder CH1.
    std::string UseFixedPath() {
        const std::string base = m_folder + "data/";
        std::ofstream(m_folder + kFixedPathFileName, std::ios::binary)
            << "Use Fixed Path=ON\r\nFixed Path=" << base << "\r\nLast Chassis No=CH1\r\n";
        return base + "CH1/";
    }

    CAutoStitch m_engine;
    stitch::CStitchAdjustJob m_job;
    std::string m_folder;
    int m_polls = 0;
};

TEST_F(StitchAdjustJobStation, TheAlignmentLogsEveryCameraWithTheStationsOffsets) {
    const std::vector<double> vertical{3.0, -2.0, 1.0};
    Open(vertical, {0.0, 0.0, 0.0});
    std::filesystem::remove(ReportInDataFolder());
    const size_t writes = StitchWrites();
    RunOnThread(&stitch::CStitchAdjustJob::AlignmentThread);
    EXPECT_GE(m_polls, 1);
    const std::vector<std::string> lines = LinesAfter("Alignment", 5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "DPI = 300");
    EXPECT_EQ(lines[1], "A   0.00");
    for (int camera = 1; camera < 4; ++camera) {
        SCOPED_TRACE(camera);
        const std::string& line = lines[size_t(camera) + 1];
        ASSERT_EQ(line[0], 'A' + camera);
        EXPECT_NEAR(std::stod(line.substr(1)), vertical[size_t(camera) - 1], 0.5);
    }
    // The line followed across every column of the picture.
    ASSERT_EQ(m_job.LineCount(), m_engine.m_Pic.m_iWidth);
    int found = 0;
    for (int j = 0; j < m_job.LineCount(); ++j)
        if (m_job.LineRows()[j] > 0.0)
            ++found;
    EXPECT_GT(found, m_job.LineCount() * 9 / 10);
    // The alignment writes no stitch values, and without the factory ini no report.
    EXPECT_EQ(StitchWrites(), writes);
    EXPECT_FALSE(std::filesystem::exists(ReportInDataFolder()));
}

TEST_F(StitchAdjustJobStation, TheStitchingBringsEveryJoinWithinAPixelAndLogsItsDiagonals) {
    Open({0.0, 0.0, 0.0}, {3.0, -2.0, 1.0});
    ASSERT_NEAR(m_emulator->JoinStitchErrorPixels(0, 0), 3.0, 1e-9);
    const size_t writes = StitchWrites();
    RunOnThread(&stitch::CStitchAdjustJob::StitchingThread);
    EXPECT_GT(StitchWrites(), writes);
    // The station's buffer 1 holds the mended values: every join within a pixel by its truth.
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_LE(std::fabs(m_emulator->JoinStitchErrorPixels(0, pair)), 1.0) << pair;
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_FALSE(records.empty());
    const std::vector<uint8_t>& values = records.rbegin()->second;
    EXPECT_EQ(static_cast<int8_t>(values[0]), 3);
    EXPECT_EQ(static_cast<int8_t>(values[1]), -2);
    EXPECT_EQ(static_cast<int8_t>(values[2]), 1);
    const std::vector<std::string> lines = LinesAfter("Stitching", 4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "DPI = 300");
    const char* pairs[3] = {"AB ", "BC ", "CD "};
    for (int pair = 0; pair < 3; ++pair) {
        SCOPED_TRACE(pair);
        const std::string& line = lines[size_t(pair) + 1];
        ASSERT_EQ(line.substr(0, 3), pairs[pair]);
        EXPECT_NE(line.find("<>100.0"), 0u);
        EXPECT_LE(std::fabs(std::stod(line.substr(3))), 1.0) << line;
    }
}

TEST_F(StitchAdjustJobStation, ADiagonalNotMeasuredIsLoggedAsBeyondAHundred) {
    Open({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    m_engine.m_dStitch[0] = 12.5;
    m_engine.m_dStitch[1] = -1000.0;
    m_engine.m_dStitch[2] = 100.0;
    m_job.LogStitching();
    const std::vector<std::string> lines = LinesAfter("Stitching", 4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "AB  12.50");
    EXPECT_EQ(lines[2], "BC <>100.0");
    EXPECT_EQ(lines[3], "CD <>100.0");
}

TEST_F(StitchAdjustJobStation, AJammedSheetEndsTheStitchingBeforeAnyWrite) {
    Open({0.0, 0.0, 0.0}, {3.0, -2.0, 1.0});
    const size_t writes = StitchWrites();
    // Scanned, then the sheet jams (paper status 20) before the measurement.
    m_job.m_ThreadParameter.handle = m_engine.m_Scanner.GetHandle();
    ASSERT_TRUE(m_job.PrepareAndScan());
    m_emulator->SetPaper(0, 20, 0);
    EXPECT_FALSE(m_job.MeasureStitching());
    EXPECT_EQ(m_engine.m_iAutoStitchError, 5);
    EXPECT_EQ(StitchWrites(), writes);
    EXPECT_NE(Log().find("CStitchAdjustJob: the scanner is not ready, reason = 5"), std::string::npos);
    EXPECT_EQ(m_job.LineCount(), 0);
}

TEST_F(StitchAdjustJobStation, AFactoryStationGetsTheLineReport) {
    std::ofstream(m_folder + "Fct_Kaldor6.ini") << "[Miscellaneous]\r\n";
    const std::string folder = UseFixedPath();
    Open({2.0, -1.0, 0.0}, {0.0, 0.0, 0.0});
    RunOnThread(&stitch::CStitchAdjustJob::AlignmentThread);
    std::ifstream in(folder + "CAST.xls", std::ios::binary);
    ASSERT_TRUE(in.good()) << folder;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const int w = m_engine.m_Pic.m_iWidth;
    // Name, serial, date, empty, length, 8 cameras, empty, 4 align, empty, 3 areas, 2 empty, w columns.
    ASSERT_EQ(lines.size(), size_t(1 + 1 + 1 + 1 + 1 + 8 + 1 + 4 + 1 + 3 + 2) + size_t(w));
    char* name = m_engine.m_Scanner.GetScannerNameCopy();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(lines[0], name);
    delete[] name;
    EXPECT_EQ(lines[1].substr(0, 4), "S/N ");
    EXPECT_EQ(lines[2].substr(0, 6), "Date: ");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Length " + std::to_string(w));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(lines[5 + size_t(c)].substr(0, 12), std::string("Pix Camera ") + char('A' + c));
    EXPECT_EQ(lines[5], "Pix Camera A " + std::to_string(m_engine.m_Pic.PixCameras(0)));
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "Align Camera A   0.00");
    EXPECT_EQ(lines[15].substr(0, 14), "Align Camera B");
    EXPECT_NEAR(std::stod(lines[15].substr(14)), 2.0, 0.5);
    EXPECT_EQ(lines[19].substr(0, 13), "StitchArea AB");
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], "");
    EXPECT_EQ(lines[24].substr(0, 2), "0\t");
    EXPECT_EQ(lines.back().substr(0, lines.back().find('\t')), std::to_string(w - 1));
}

TEST_F(StitchAdjustJobStation, AReportFolderThatCannotBeMadeSkipsTheReportWithALogLine) {
    Open({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    RunOnThread(&stitch::CStitchAdjustJob::AlignmentThread);
    std::ofstream(m_folder + "file") << "x";
    EXPECT_FALSE(m_job.WriteLineReport(m_folder + "file/below"));
    EXPECT_NE(Log().find("CStitchAdjustJob: the line report could not be written"), std::string::npos);
    EXPECT_TRUE(m_job.WriteLineReport(m_folder + "made/here"));
    EXPECT_TRUE(std::filesystem::exists(m_folder + "made/here/CAST.xls"));
}

TEST_F(StitchAdjustJobStation, TheLineTraceStaysInsideThePicture) {
    Open({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    RunOnThread(&stitch::CStitchAdjustJob::AlignmentThread);
    const int w = m_engine.m_Pic.m_iWidth;
    ASSERT_GT(w, 0);
    // Line rows at the picture's edges and -1 readings (not found): the
    // search windows are cut to the picture, nothing is found outside it.
    struct Case {
        double left, right;
    };
    for (const Case c : {Case{-1.0, -1.0}, Case{0.0, 0.0}, Case{double(m_engine.m_Pic.m_iHeight - 1), 5.0},
                         Case{1e12, -1e12}}) {
        m_engine.m_dEdgeLineRowLeft = c.left;
        m_engine.m_dEdgeLineRowRight = c.right;
        for (double& row : m_engine.m_dHorizontalLineRight)
            row = c.left;
        m_job.TraceLineProfile();
        ASSERT_EQ(m_job.LineCount(), w);
        for (int j = 0; j < w; ++j)
            ASSERT_TRUE(m_job.LineRows()[j] >= 0.0 && m_job.LineRows()[j] < m_engine.m_Pic.m_iHeight) << j;
    }
    // A picture of width 0: no arrays, no report lines.
    m_engine.m_Pic.m_iWidth = 0;
    m_job.TraceLineProfile();
    EXPECT_EQ(m_job.LineCount(), 0);
    EXPECT_EQ(m_job.LineRows(), nullptr);
    EXPECT_EQ(m_job.LineDeviations(), nullptr);
    EXPECT_TRUE(m_job.WriteLineReport(m_folder + "empty"));
    std::ifstream in(m_folder + "empty/CAST.xls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), size_t(1 + 1 + 1 + 1 + 1 + 8 + 1 + 4 + 1 + 3 + 2));
}

// End to end as the 593 stitching dialog will run them: the alignment, then
// the stitching, each on its thread; the station's buffer 1 holds the joins'
// mended values afterwards.
TEST_F(StitchAdjustJobStation, BothBodiesOnTheirThreadsLeaveTheMendedValuesInBufferOne) {
    Open({1.0, -1.0, 0.5}, {2.0, 1.0, -1.0});
    ASSERT_GT(std::fabs(m_emulator->JoinStitchErrorPixels(0, 0)), 1.5);
    RunOnThread(&stitch::CStitchAdjustJob::AlignmentThread);
    ASSERT_EQ(LinesAfter("Alignment", 5).size(), 5u);
    RunOnThread(&stitch::CStitchAdjustJob::StitchingThread);
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_FALSE(records.empty());
    const std::vector<uint8_t>& values = records.rbegin()->second;
    ASSERT_GE(values.size(), 3u);
    // The cameras' vertical offsets move where the diagonals cross, so the
    // values are the station's to judge: its joins, after the values it
    // holds, within a pixel by its truth.
    EXPECT_NE(static_cast<int8_t>(values[0]), 0);
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_LE(std::fabs(m_emulator->JoinStitchErrorPixels(0, pair)), 1.0) << pair;
    // The stitching traced the line again.
    EXPECT_EQ(m_job.LineCount(), m_engine.m_Pic.m_iWidth);
}

TEST_F(StitchAdjustJobStation, MoreCamerasThanTheReportHasLinesForAreRefused) {
    Open({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    RunOnThread(&stitch::CStitchAdjustJob::AlignmentThread);
    ASSERT_GT(m_job.LineCount(), 0);
    m_engine.m_Scanner.InquiryPages().SetUInt8(PageC1, 19, 9);
    m_job.TraceLineProfile();
    EXPECT_EQ(m_job.LineCount(), 0);
    EXPECT_FALSE(m_job.WriteLineReport(m_folder + "nine"));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "nine/CAST.xls"));
    EXPECT_NE(Log().find("CStitchAdjustJob: more cameras than the line report has lines for = 9"), std::string::npos);
}

}  // namespace stitch_adjust_job_test
