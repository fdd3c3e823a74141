// End to end: the star test run's operations against the emulated station's
// star test sheet through the real scanner library, three sweeps at three
// speed settings, each with a transport wobble of its own (the emulator's
// truth gives the segment values the analysis must find); the file the run
// writes opened by Scopel6 as a user starts it and by the viewer's
// application object as the command line hands it, and a row of a sweep
// opening the picture view of its raw picture. Then the run's single
// operations: the correction table, failed scans, the resolution, the
// horizontal lines left of the wide line, scans that stop short, the
// adjustment an unadjusted scanner asks for and the read timing by type.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "ViewerApp.h"
#include "ViewerProgramRun.h"
#include "ViewerTestSupport.h"
#include "emulator/slanted_lines.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "viewer/StarTest.h"
#include "viewer/dialogs/PictureViewDlg.h"
#include "viewer/dialogs/StarTestDlg.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace startestemulatortest {

constexpr int kDpi = 250;  // the analysis needs about 250 dpi

struct Speed {
    int speedByte;
    double inchPerSecond;
    double columns;  // the sideways wobble's amplitude, pixels
    double sidePeriod;
};
// The third one's truth lies above segment 0's limit of 2.0.
constexpr Speed kSpeeds[] = {{2, 4.0, 0.35, 40}, {4, 6.0, 0.5, 36}, {6, 8.0, 0.75, 44}};

class StarTestEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        OpenOpticsStation("QLNEMU-STAR", "STR000000214", "star.log", "cis-current",
                          [](qlnemu::ScannerSettings& s) {
                              s.optics.sheet = qlnemu::optics::SheetKind::StarTest;
                              s.optics.noise = false;
                              // Two modes: the run scans in the highest.
                              s.dpiModes = 0x03;
                              s.dpiModeResolutions = {kDpi / 2, kDpi};
                              for (const Speed& v : kSpeeds) {
                                  qlnemu::optics::CarriageWobbleEntry e;
                                  e.speed = v.speedByte;
                                  e.wobble.amplitudeColumns = v.columns;
                                  e.wobble.sidePeriodLines = v.sidePeriod;
                                  s.optics.carriageWobbleTable.push_back(e);
                                  s.optics.readSpeeds.push_back({v.speedByte, v.inchPerSecond});
                              }
                          },
                          true);
        m_dir = m_root.sub("run");
        fs::create_directories(m_dir);
    }
    std::string m_dir;
};

TEST_F(StarTestEmulator, ThreeSpeedsFindTheTruthAndTheViewerShowsTheRun)
{
    CStarTest t;
    int32_t result = 0;
    StarTestOptions options;
    options.folder = m_dir + "/";
    options.copyFiles = true;
    t.m_pResult = &result;
    t.m_pOptions = &options;
    // Data type 138 starts at 0 and is given back after every sweep.
    uint8_t before[4] = {9, 9, 9, 9};
    ASSERT_EQ(m_s.ReadDataType138(before), 0);
    EXPECT_EQ(before[0] | before[1] | before[2] | before[3], 0);
    std::vector<int> codes;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        StarTestSweep& s = t.Sweep(i);
        s.ScanSpeed = kSpeeds[i].speedByte;
        s.ScanWidth = 3.0;
        ASSERT_EQ(m_s.WriteDpiMode(kDpi / 2), 0);
        ASSERT_EQ(t.AcquireSweep(&m_s, i), 0);
        EXPECT_EQ(m_s.GetResolution(), kDpi);
        // The sweep's picture and timing file, in the run's temporary folder
        // and copied into its folder.
        EXPECT_EQ(fs::path(s.rawPicturePath).filename(), "StarTest_Raw_0" + std::to_string(i) + ".tif");
        EXPECT_TRUE(fs::is_regular_file(fs::path(m_dir) / fs::path(s.rawPicturePath).filename()));
        EXPECT_TRUE(fs::is_regular_file(fs::path(m_dir) / fs::path(s.timingPath).filename()));
        uint8_t after[4] = {9, 9, 9, 9};
        ASSERT_EQ(m_s.ReadDataType138(after), 0);
        EXPECT_EQ(after[0] | after[1] | after[2] | after[3], 0);
        EXPECT_EQ(s.Resolution, kDpi);
        codes.push_back(t.AnalyseAndCheck());
        ASSERT_FALSE(t.m_bError);
        ASSERT_GE(s.segmentCount, 5);
        // The truth of the lines the segments cover (the last one may end
        // inside a line: left out).
        qlnemu::optics::CarriageWobble w;
        w.amplitudeColumns = kSpeeds[i].columns;
        w.sidePeriodLines = kSpeeds[i].sidePeriod;
        const auto truth = qlnemu::optics::StarTestTruthOf(w, static_cast<uint64_t>(s.Length));
        std::vector<int> ends;
        for (int r = s.XVib_Start; r <= s.XVib_End; ++r)
            if (s.xLost[static_cast<size_t>(r)])
                ends.push_back(r);
        int from = s.XVib_Start;
        for (size_t k = 0; k + 1 < ends.size() && k + 1 < static_cast<size_t>(s.segmentCount); ++k) {
            const double expected = truth.SegmentValue(static_cast<size_t>(from), static_cast<size_t>(ends[k]));
            EXPECT_NEAR(s.segments[k].value, expected, 0.1 * expected) << k;
            from = ends[k];
        }
        // The read timing (a scanner of type 7 records it).
        ASSERT_GT(s.timing.m_Index, 2);
    }
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[2], static_cast<int>(ToQlnResult(kStarLimitExceeded)));
    EXPECT_EQ(result, kStarLimitExceeded);
    // Faster paper: fewer milliseconds per byte.
    auto msPerByte = [&](int i) {
        const ScanSpeedLog& l = t.Sweep(i).timing;
        const auto& a = l.m_Entries[1];
        const auto& b = l.m_Entries[static_cast<size_t>(l.m_Index - 1)];
        int64_t bytes = 0;
        for (int k = 2; k < l.m_Index; ++k)
            bytes += l.m_Entries[static_cast<size_t>(k)].bytes;
        return static_cast<double>(static_cast<int64_t>(b.tick) - a.tick) / static_cast<double>(bytes);
    };
    for (int i = 0; i < 3; ++i) {
        const double expected = 1000.0 / (kSpeeds[i].inchPerSecond * kDpi * 3.0 * kDpi);
        EXPECT_NEAR(msPerByte(i), expected, 0.05 * expected) << i;
    }

    // Keeping the pictures, as the run's owner does at its end: the fixed
    // path is the user's home, which holds the user's own files; the three
    // sweeps' pictures and timing files of the run's temporary folder are
    // copied below it, nothing of the user's is touched, and the result
    // line goes beside them.
    {
        const std::string program = m_root.sub("prog") + "/";
        const fs::path home = m_root.sub("home");
        fs::create_directories(program);
        fs::create_directories(home / "StarTest");
        SetProgramFolderForTesting(program);
        std::ofstream(program + "Fct_Kaldor6.ini") << "[" << m_s.GetScannerName() << "]\r\nF24_SavePicFiles=TRUE\r\n";
        std::ofstream(program + "Kaldor6_FixPath.txt")
            << "Use Fixed Path=ON\r\nFixed Path=" << home.string() << "\r\nLast Chassis No=\r\n";
        std::ofstream(home / "notes.txt") << "mine";
        std::ofstream(home / "StarTest" / "plan.tif") << "mine";
        const std::string kept = t.KeepPictures(m_s.GetScannerName());
        SetProgramFolderForTesting("");
        ASSERT_EQ(fs::path(kept), home / "StarTest");
        const auto bytes = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const StarTestSweep& s = t.Sweep(i);
            EXPECT_EQ(fs::path(s.rawPicturePath).parent_path(), fs::path(t.TempFolder()).parent_path());
            const fs::path picture = home / "StarTest" / fs::path(s.rawPicturePath).filename();
            ASSERT_TRUE(fs::exists(picture));
            EXPECT_EQ(bytes(picture), bytes(s.rawPicturePath));
            EXPECT_EQ(bytes(home / "StarTest" / fs::path(s.timingPath).filename()), bytes(s.timingPath));
        }
        EXPECT_EQ(bytes(home / "notes.txt"), "mine");
        EXPECT_EQ(bytes(home / "StarTest" / "plan.tif"), "mine");
        ASSERT_TRUE(t.LogResult(kept));
        std::ifstream log(home / "StarTest" / "A2MotorVibrationTest.txt");
        std::string line;
        ASSERT_TRUE(std::getline(log, line));
        EXPECT_EQ(line.rfind("Date ", 0), 0u) << line;
    }

    const std::string path = m_dir + "/star.F24";
    ASSERT_TRUE(t.WriteStarTestFile(path));
    CStarTest direct;
    ASSERT_TRUE(direct.ReadStarTestFile(path));
    // The file's report: the scanner the run scanned with.
    ASSERT_TRUE(direct.m_FileReport.m_scanner.has_value());
    EXPECT_EQ(*direct.m_FileReport.m_scanner, m_s.GetScannerName());

    // Scopel6 started on the file as a user starts it: its log tells the
    // sweeps it shows, with the segments and application factors the file
    // gives (those of the run within the positions' rounding).
    {
        // Its own root (the library's stays this process's).
        const std::string root = m_root.sub("viewer");
        fs::create_directories(root);
        viewerprogram::Program program(root, {path});
        std::vector<std::string> expected = {"CStarTest_Dialog: " + path + " (3 sweeps)"};
        for (int i = 0; i < 3; ++i) {
            const StarTestSweep& s = direct.Sweep(i);
            EXPECT_NEAR(s.applicationFactor, t.Sweep(i).applicationFactor, 0.01 * t.Sweep(i).applicationFactor);
            char line[160];
            std::snprintf(line, sizeof line,
                          "CStarTest_Dialog: sweep %d: %d segments, application factor %5.2f, segment %d", i,
                          s.segmentCount, s.applicationFactor, s.worstSegment);
            expected.emplace_back(line);
        }
        ASSERT_TRUE(viewerprogram::WaitFor([&] {
            const fs::path log = viewerprogram::LogFile(root);
            return !log.empty() && viewerprogram::Read(log).find(expected.back()) != std::string::npos;
        })) << program.Output();
        const std::string log = viewerprogram::Read(viewerprogram::LogFile(root));
        EXPECT_NE(log.find("BOOL CStarTest_Dialog::OnInitDialog()"), std::string::npos);
        for (const std::string& line : expected)
            EXPECT_NE(log.find(line), std::string::npos) << line;
        EXPECT_TRUE(program.Running());
        EXPECT_EQ(program.Close(), 0) << program.Output();
    }

    // The application object handed the file as the command line hands it.
    viewertest::App();
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerApp app(registry);
    bool checked = false, shown = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CStarTest_Dialog*>(top);
            if (!dialog || !dialog->isVisible() || dialog->TimerPending() || dialog->StarTest()->m_SweepCount == 0)
                continue;
            poll.stop();
            CStarTest& shownTest = *dialog->StarTest();
            EXPECT_EQ(shownTest.m_SweepCount, 3);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(shownTest.Sweep(i).segmentCount, t.Sweep(i).segmentCount);
                // The file's values exactly; the run's within the rounding of
                // the positions the file stores.
                for (int k = 0; k < t.Sweep(i).segmentCount; ++k) {
                    const double value = shownTest.Sweep(i).segments[static_cast<size_t>(k)].value;
                    EXPECT_EQ(value, direct.Sweep(i).segments[static_cast<size_t>(k)].value) << i << " " << k;
                    EXPECT_NEAR(value, t.Sweep(i).segments[static_cast<size_t>(k)].value,
                                0.01 * t.Sweep(i).segments[static_cast<size_t>(k)].value)
                        << i << " " << k;
                }
                EXPECT_EQ(shownTest.Sweep(i).scanned, 1);
            }
            // A row of the second sweep: its raw picture, analysed, marked.
            shownTest.m_Selected = 1;
            dialog->m_pictureViewHook = [&](CPictureView_Dialog&) { shown = true; };
            const int row = t.Sweep(1).XVib_Start + 100;
            EXPECT_TRUE(dialog->OnPlotRow(row));
            EXPECT_EQ(shownTest.m_Loaded, 1);
            EXPECT_EQ(shownTest.m_Picture.m_iHeight, t.Sweep(1).Length);
            EXPECT_NEAR(shownTest.Sweep(1).xLinePos[static_cast<size_t>(row)],
                        t.Sweep(1).xLinePos[static_cast<size_t>(row)], 0.01);
            CPicture marked;
            ASSERT_TRUE(shownTest.MarkTracks(marked));
            uint8_t r, g, b;
            marked.GetPixel(static_cast<int>(std::lround(shownTest.Sweep(1).xLinePos[static_cast<size_t>(row)])), row,
                            r, g, b);
            EXPECT_EQ(b, 255) << static_cast<int>(r) << " " << static_cast<int>(g);
            checked = true;
            dialog->Button(2)->click();
            return;
        }
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    guard.start(30000);
    (void)app.InitInstance({path});
    EXPECT_TRUE(checked);
    EXPECT_TRUE(shown);
}

// A scanner whose every scan of a sweep stops short of 23 inches (its page
// ends after 1000 lines, 4 inches): the sweep is scanned again, three times
// in all, then fails with 1116 ("A2 Star Test. Test Failed."); data type 138
// is given back every time.
class StarTestShortScans : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        OpenOpticsStation("QLNEMU-STAS", "STS000000214", "short.log", "cis-current",
                          [](qlnemu::ScannerSettings& s) {
                              s.optics.sheet = qlnemu::optics::SheetKind::StarTest;
                              s.optics.noise = false;
                              s.dpiModeResolutions = {kDpi};
                              s.endOfPageAfterLines = 1000;
                          },
                          true);
    }
};

TEST_F(StarTestShortScans, ASweepThatAlwaysStopsShortFailsAfterThreeScans)
{
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.ScanSpeed = 2;
    s.ScanWidth = 3.0;
    ASSERT_EQ(m_s.SendDataType138(77), 0);
    EXPECT_EQ(t.AcquireSweep(&m_s, 0), static_cast<int>(ToQlnResult(kStarTestFailed)));
    EXPECT_EQ(s.scanned, 0);
    uint8_t after[4] = {};
    ASSERT_EQ(m_s.ReadDataType138(after), 0);
    EXPECT_EQ(after[0] | (after[1] << 8) | (after[2] << 16) | (after[3] << 24), 77);
    std::ifstream in(m_root.sub("short.log"));
    int shortScans = 0;
    for (std::string line; std::getline(in, line);)
        shortScans += line.find("ERROR: remove scan which is not long enough.") != std::string::npos ? 1 : 0;
    EXPECT_EQ(shortScans, CStarTest::kAcquireAttempts);
}

// A station of the star test sheet whose commands a test reads back.
class StarTestStation : public qlntest::OpticsStationTest {
protected:
    void OpenStarStation(const std::string& host, const std::string& serial, const std::string& log,
                         const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        OpenOpticsStation(host, serial, log, "cis-current",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.sheet = qlnemu::optics::SheetKind::StarTest;
                              s.optics.noise = false;
                              s.dpiModeResolutions = {kDpi};
                              if (adjust)
                                  adjust(s);
                          },
                          true);
    }
    std::vector<qlnemu::CommandLogEntry> Commands(uint8_t opcode, int byte2 = -1) const
    {
        std::vector<qlnemu::CommandLogEntry> out;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode && (byte2 < 0 || e.cdb[2] == byte2))
                out.push_back(e);
        return out;
    }
    int Logged(const std::string& log, const std::string& text) const
    {
        std::ifstream in(m_root.sub(log));
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

// A scanner whose status asks for an adjustment: the run adjusts and
// stitches (one adjust-and-stitch command) before it scans the sweep; a
// scanner that reports itself adjusted is not; the paper is loaded again
// after the scan.
class StarTestAdjust : public StarTestStation {
protected:
    void SetUp() override { OpenStarStation("QLNEMU-STAA", "STA000000214", "adjust.log"); }
};

TEST_F(StarTestAdjust, AnUnadjustedScannerIsAdjustedBeforeTheSweep)
{
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    status.adjusted = false;
    m_emulator->SetStationStatus(0, status);
    ASSERT_TRUE(m_s.EvaluateStatusFlags());
    CStarTest t;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        StarTestSweep& s = t.Sweep(i);
        s.ScanSpeed = 2;
        s.ScanWidth = 1.0;
        if (i == 1) {
            status.adjusted = true;
            m_emulator->SetStationStatus(0, status);
            ASSERT_FALSE(m_s.EvaluateStatusFlags());
        }
        m_emulator->ClearCommandLog();
        ASSERT_EQ(t.AcquireSweep(&m_s, i), 0);
        EXPECT_EQ(s.scanned, 1);
        EXPECT_FALSE(t.m_bBusy);
        const auto adjusts = Commands(0x2A, 0xFF);
        const auto scans = Commands(0x1B);
        ASSERT_FALSE(scans.empty());
        if (i == 0) {
            ASSERT_EQ(adjusts.size(), 1u);
            EXPECT_LT(adjusts[0].sequence, scans[0].sequence);
        } else {
            EXPECT_TRUE(adjusts.empty());
        }
        // The paper loaded again after the scan.
        const auto loads = Commands(0x31);
        ASSERT_FALSE(loads.empty());
        EXPECT_GT(loads.back().sequence, scans.back().sequence);
    }
}

// Correction table 0 is selected before the sweep's scan, whichever table
// the scanner had selected.
TEST_F(StarTestAdjust, CorrectionTableZeroIsSelectedBeforeTheScan)
{
    m_s.SelectCorrectionTable(1);
    bool selected = false;
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    ASSERT_TRUE(selected);
    m_emulator->ClearCommandLog();
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.ScanSpeed = 2;
    s.ScanWidth = 1.0;
    ASSERT_EQ(t.AcquireSweep(&m_s, 0), 0);
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    EXPECT_FALSE(selected);
    // SEND of data type 131 with qualifier 0 (the table), before the scan.
    std::vector<qlnemu::CommandLogEntry> tables;
    for (const auto& e : Commands(0x2A, 131))
        if (e.cdb[4] == 0 && e.cdb[5] == 0)
            tables.push_back(e);
    const auto scans = Commands(0x1B);
    ASSERT_FALSE(tables.empty());
    ASSERT_FALSE(scans.empty());
    EXPECT_LT(tables.front().sequence, scans.front().sequence);
}

// A scan that fails: the operator is shown its result (one box per failed
// scan), the sheet is loaded again and the sweep scanned again, three scans
// at most; data type 138 is given back every time. A scan command refused
// once leaves the sweep acquired by the second scan; image reads that fail
// part of the way through every scan fail the sweep with the scan's result.
struct ScanFailure {
    const char* name;
    int senseOpcode;            // the scan command refused (-1: none)
    int senseCount;
    uint16_t imageReadSense;    // every image read after the bytes below fails
    uint64_t imageReadAfter;
    int failedScans;
    bool acquired;
};

class StarTestScanFailure : public StarTestStation, public ::testing::WithParamInterface<ScanFailure> {
protected:
    void SetUp() override { OpenStarStation("QLNEMU-STAF", "STF000000214", "failure.log"); }
};

TEST_P(StarTestScanFailure, IsShownTheSheetLoadedAgainAndTheSweepScannedAgain)
{
    const ScanFailure c = GetParam();
    const std::string program = m_root.sub("prog") + "/";
    fs::create_directories(program);
    SetProgramFolderForTesting(program);
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    ASSERT_EQ(m_s.SendDataType138(77), 0);
    qlnemu::Faults faults;
    faults.senseOpcode = c.senseOpcode;
    faults.senseAsc = 0x44;
    faults.senseCount = c.senseCount;
    faults.imageReadSense = c.imageReadSense;
    faults.imageReadSenseAfterBytes = c.imageReadAfter;
    m_emulator->SetFaults(0, faults);
    m_emulator->ClearCommandLog();
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.ScanSpeed = 2;
    s.ScanWidth = 1.0;
    const int code = t.AcquireSweep(&m_s, 0);
    m_emulator->SetFaults(0, qlnemu::Faults{});
    SetProgramFolderForTesting("");
    if (c.acquired) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(s.scanned, 1);
        EXPECT_GE(t.m_Picture.m_iHeight, 23 * kDpi);
    } else {
        EXPECT_NE(code, 0);
        EXPECT_NE(code, static_cast<int>(ToQlnResult(kStarTestFailed)));  // the scan's own result
        EXPECT_EQ(s.scanned, 0);
    }
    EXPECT_EQ(static_cast<int>(prompt.Asked().size()), c.failedScans);
    EXPECT_EQ(Logged("failure.log", "Scan::Scan result"), c.failedScans);
    // Every failed scan is followed by a paper load before the next scan.
    const auto scans = Commands(0x1B);
    const auto loads = Commands(0x31);
    ASSERT_EQ(static_cast<int>(scans.size()), c.failedScans + (c.acquired ? 1 : 0));
    for (size_t k = 0; k < static_cast<size_t>(c.failedScans); ++k) {
        SCOPED_TRACE(k);
        const uint64_t next = k + 1 < scans.size() ? scans[k + 1].sequence : UINT64_MAX;
        EXPECT_TRUE(std::any_of(loads.begin(), loads.end(), [&](const qlnemu::CommandLogEntry& e) {
            return e.sequence > scans[k].sequence && e.sequence < next;
        }));
    }
    uint8_t after[4] = {};
    ASSERT_EQ(m_s.ReadDataType138(after), 0);
    EXPECT_EQ(after[0] | (after[1] << 8) | (after[2] << 16) | (after[3] << 24), 77);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StarTestScanFailure,
    ::testing::Values(ScanFailure{"RefusedOnce", 0x1B, 1, 0, 0, 1, true},
                      ScanFailure{"ReadsFailPartWay", -1, -1, 0x4400, 200ull * kDpi, CStarTest::kAcquireAttempts,
                                  false}),
    [](const ::testing::TestParamInfo<ScanFailure>& i) { return std::string(i.param.name); });

// The resolution of a sweep: the scanner's highest mode is written, and the
// halve option scans at half of it (the analysis then searches the Y track
// as it does at half the resolution); the sweep is analysed either way.
struct ResolutionCase {
    const char* name;
    std::vector<int> modes;
    bool halve;
    int resolution;
};

class StarTestResolution : public StarTestStation, public ::testing::WithParamInterface<ResolutionCase> {
protected:
    void SetUp() override
    {
        const std::vector<int> modes = GetParam().modes;
        OpenStarStation("QLNEMU-STAR2", "STR200000214", "resolution.log", [&](qlnemu::ScannerSettings& s) {
            s.dpiModes = 0x03;
            s.dpiModeResolutions.assign(modes.begin(), modes.end());
        });
    }
};

TEST_P(StarTestResolution, IsTheHighestModeHalvedWhenAsked)
{
    const ResolutionCase c = GetParam();
    // The lowest mode selected before: the run writes the highest.
    ASSERT_EQ(m_s.WriteDpiMode(c.modes.front()), 0);
    CStarTest t;
    StarTestOptions options;
    options.halveResolution = c.halve;
    t.m_pOptions = &options;
    StarTestSweep& s = t.Sweep(0);
    s.ScanSpeed = 2;
    s.ScanWidth = 3.0;
    ASSERT_EQ(t.AcquireSweep(&m_s, 0), 0);
    EXPECT_EQ(s.Resolution, c.resolution);
    EXPECT_EQ(t.m_Picture.m_iResolution, c.resolution);
    EXPECT_GE(t.m_Picture.m_iHeight, 23 * c.resolution);
    EXPECT_EQ(t.m_bHalveResolution, c.halve);
    (void)t.AnalyseAndCheck();
    EXPECT_FALSE(t.m_bError);
    EXPECT_GE(s.segmentCount, 5);
    EXPECT_GT(s.YVib_End - s.YVib_Start, 10 * c.resolution);
}

INSTANTIATE_TEST_SUITE_P(Cases, StarTestResolution,
                         ::testing::Values(ResolutionCase{"Highest", {kDpi / 2, kDpi}, false, kDpi},
                                           ResolutionCase{"HalfOfTheHighest", {kDpi, 2 * kDpi}, true, kDpi}),
                         [](const ::testing::TestParamInfo<ResolutionCase>& i) { return std::string(i.param.name); });

// The horizontal lines left of the wide line, measured in a sweep scanned
// with a feed wobble: one line every millimetre from the top of the sheet to
// its end, each where the emulator's truth puts it (its even-transport row a
// whole number of millimetres from the first one's), each next column the
// middle of the line above.
class StarTestHorizontalLinesRun : public StarTestStation {
protected:
    static constexpr double kRows = 1.5, kPeriod = 200;
    void SetUp() override
    {
        OpenStarStation("QLNEMU-STAH", "STH000000214", "lines.log", [](qlnemu::ScannerSettings& s) {
            qlnemu::optics::CarriageWobbleEntry e;
            e.speed = 2;
            e.wobble.amplitudeRows = kRows;
            e.wobble.periodLines = kPeriod;
            e.wobble.amplitudeColumns = 0.5;
            e.wobble.sidePeriodLines = 40;
            s.optics.carriageWobbleTable.push_back(e);
        });
    }
};

TEST_F(StarTestHorizontalLinesRun, FindsEveryLineWhereTheTruthPutsIt)
{
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.ScanSpeed = 2;
    s.ScanWidth = 3.0;
    ASSERT_EQ(t.AcquireSweep(&m_s, 0), 0);
    (void)t.AnalyseAndCheck();
    ASSERT_FALSE(t.m_bError);
    ASSERT_GE(s.WideLine_Start, 0);
    t.m_Current = 0;
    const std::vector<StarTestHorizontalLine> lines = t.MeasureHorizontalLines();
    const double pitch = qlnemu::optics::kStarTestRungPitchInch * kDpi;
    // From the top to the end of the picture (the last line may lie in the
    // rows the picture ends in).
    const double span = t.m_Picture.m_iHeight - s.WideLine_Start;
    ASSERT_GE(static_cast<double>(lines.size()), span / pitch - 2);
    ASSERT_LE(static_cast<int64_t>(lines.size()), static_cast<int64_t>(s.Length) * 26 / kDpi + 2);
    qlnemu::optics::CarriageWobble w;
    w.amplitudeRows = kRows;
    w.periodLines = kPeriod;
    const auto truth = qlnemu::optics::StarTestTruthOf(w, static_cast<uint64_t>(s.Length));
    // Every line a millimetre of the even transport below the one before
    // (the rows measured scatter by a few tenths: the mean offset is the
    // reference).
    double mean = 0;
    for (size_t k = 0; k < lines.size(); ++k)
        mean += truth.EvenRow(lines[k].row) - static_cast<double>(k) * pitch;
    mean /= static_cast<double>(lines.size());
    double seen = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_NEAR(truth.EvenRow(lines[k].row) - static_cast<double>(k) * pitch, mean, 0.25) << lines[k].row;
        seen = std::max(seen, std::fabs(lines[k].row - static_cast<double>(k) * pitch - lines[0].row));
        // (The wide line's centres end 10 rows above the picture's end.)
        const double wide = s.wideLineCentre[static_cast<size_t>(std::min<double>(lines[k].row, s.WideLine_End))];
        const double middle = k == 0 ? wide - kDpi / 5
                                     : wide - (qlnemu::optics::kStarTestRungFarInch +
                                               qlnemu::optics::kStarTestRungNearInch) / 2 * kDpi;
        EXPECT_NEAR(lines[k].column, middle, 2.0);
    }
    // The feed wobble moved the lines by more than the tolerance.
    EXPECT_GT(seen, 1.0);
}

// The read timing: recorded for a scanner of type 7, not for types 3, 8
// and 9 (their sweeps carry no timing list).
class StarTestTiming : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        const int type = GetParam();
        OpenOpticsStation("QLNEMU-STAT", "STT000000214", "timing.log", "cis-current",
                          [type](qlnemu::ScannerSettings& s) {
                              s.optics.sheet = qlnemu::optics::SheetKind::StarTest;
                              s.optics.noise = false;
                              s.dpiModeResolutions = {kDpi};
                              s.scannerType = static_cast<std::uint32_t>(type);
                          },
                          true);
    }
};

TEST_P(StarTestTiming, OnlyTypesOtherThanThreeEightAndNineRecordTheReadTiming)
{
    const int type = GetParam();
    ASSERT_EQ(m_s.GetScannerType(), type);
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.ScanSpeed = 2;
    s.ScanWidth = 3.0;
    ASSERT_EQ(t.AcquireSweep(&m_s, 0), 0);
    EXPECT_EQ(s.scanned, 1);
    EXPECT_EQ(t.m_Scan.m_bTiming, type != 3 && type != 8 && type != 9);
    if (t.m_Scan.m_bTiming) {
        // Every image read recorded: their bytes are the picture's.
        const ScanSpeedLog& log = t.m_Scan.m_ScanSpeed;
        ASSERT_GE(log.m_Index, 1);
        int64_t bytes = 0;
        for (int k = 0; k < log.m_Index; ++k)
            bytes += log.m_Entries[static_cast<size_t>(k)].bytes;
        EXPECT_EQ(bytes, int64_t{t.m_Picture.m_iHeight} * t.m_Picture.m_iWidth * t.m_Picture.GetBytesPerPixel());
    } else
        EXPECT_EQ(t.m_Scan.m_ScanSpeed.m_Index, -1);  // empty
}

INSTANTIATE_TEST_SUITE_P(Types, StarTestTiming, ::testing::Values(7, 8));

}  // namespace startestemulatortest
