// The A2 light path measurement end to end against the emulator's cis-level
// station (an A2 scanner) with the A2 light path sheet, generations 9 and 10
// at 400 and 600 dpi: the set-up of the live scan and its measurement, the
// light path scan through the worker job with its TIFF files, the tilts,
// the centre offset and the bows against the sheet's truth, and the same
// results from the stored strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include "EmulatorStationTest.h"
#include "camera/SidetrimCCD.h"
#include "emulator/a2_light_path.h"
#include "fidello/TaskParamRecords.h"
#include "qln_notify_recorder.h"

namespace {

using qlnemu::optics::A2LightPathTruth;
using qlnemu::optics::kA2Front;
using qlnemu::optics::kA2Rear;
constexpr int kB = 2;
constexpr double kBlurInch = 0.002;  // 0.05 mm: an edge's spread, one sigma

struct Station {
    int generation;
    int dpi;
};

class SidetrimOnTheStation : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<Station> {
protected:
    // The station with a light path sheet of the given length laid out for
    // the parameter's resolution; `adjust` changes the sheet's spec.
    void Open(double sheetInch, const std::function<void(qlnemu::optics::A2LightPathSpec&)>& adjust = {})
    {
        const Station p = GetParam();
        OpenOpticsStation("QLNEMU-A2LP", "A2P000000001", "lightpath.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = static_cast<uint32_t>(p.generation);
                              // One camera, 8 inches: both K-plates, a line cheap to render.
                              s.optics.cameras = 1;
                              s.cameraCount = 1;
                              s.widthUnits = 8 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                              // The contact sensor's lenses spread a printed edge over
                              // two to three pixels.
                              s.optics.blurInch.assign(
                                  1, {{{kBlurInch, kBlurInch}, {kBlurInch, kBlurInch}, {kBlurInch, kBlurInch}}});
                              s.dpiModeResolutions = {static_cast<uint16_t>(p.dpi)};
                              auto& spec = s.optics.a2LightPath;
                              spec.newScanner = p.generation >= 10;
                              spec.dpi = p.dpi;
                              spec.lengthInch = sheetInch;
                              if (adjust)
                                  adjust(spec);
                              m_spec = spec;
                          },
                          false);
        ASSERT_EQ(m_s.GetGeneration(), p.generation);
        ASSERT_EQ(m_s.GetResolution(), p.dpi);
        m_truth = std::make_unique<A2LightPathTruth>(
            m_spec, qlnemu::optics::PageColumnCount(*m_model, p.dpi), m_s.GetCisStop(0) + 10);
        m_sidetrim.m_pScanner = &m_s;
        m_sidetrim.m_ptrResults = &m_results;
        m_sidetrim.m_ptrResultCode = &m_resultCode;
        m_sidetrim.m_ptrLightPathSettings = &m_settings;
        m_sidetrim.m_sDataFolder = m_root.sub("data") + "/";
        m_sidetrim.m_sLightPathFolder = m_root.sub("lightpath") + "/";
        std::filesystem::create_directories(m_sidetrim.m_sDataFolder);
        std::filesystem::create_directories(m_sidetrim.m_sLightPathFolder);
        CSidetrimCCD::ResetKPlateRangeLogForTesting();
    }
    void CheckLightPathScan(const double* tilts);
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("lightpath.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        }
        qlntest::OpticsStationTest::TearDown();
    }
    bool IsNew() const { return GetParam().generation >= 10; }
    // The offset set a strip feeds.
    int SetOf(int side) const { return IsNew() ? (side == kA2Rear ? 0 : 1) : (side == kA2Front ? 0 : 1); }
    int Commands(uint8_t opcode, int byte2 = -1, int qualifier = -1) const
    {
        int n = 0;
        for (const auto& e : m_emulator->CommandLog()) {
            if (e.kind != qlnemu::LogKind::Command || e.cdb[0] != opcode)
                continue;
            if (byte2 >= 0 && e.cdb[2] != byte2)
                continue;
            if (qualifier >= 0 && (e.cdb[4] << 8 | e.cdb[5]) != qualifier)
                continue;
            ++n;
        }
        return n;
    }

    qlnemu::optics::A2LightPathSpec m_spec;
    std::unique_ptr<A2LightPathTruth> m_truth;
    qln::worker::A2LightPathParamRecord m_settings;
    A2LightPathResults m_results;
    int32_t m_resultCode = 0;
    CSidetrimCCD m_sidetrim;
};

TEST_P(SidetrimOnTheStation, PreparedLiveScanMeasuresTheBlueOffsets)
{
    struct Case {
        const char* name;
        double rearBlue;
        bool within;
    } cases[] = {{"within", 6.0, true}, {"rear beyond the limits", 12.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(14.0, [&](qlnemu::optics::A2LightPathSpec& spec) {
            spec.blueOffsetPx[kA2Rear] = c.rearBlue;
            spec.tiltPxPerInch[kA2Front] = spec.tiltPxPerInch[kA2Rear] = 0.1;
        });
        // The live scan through the light path window: this station's camera
        // mode shows its CIS sensor's own patches where the front strip lies.
        m_sidetrim.m_ContScan.m_bCustomWindowId = true;
        m_sidetrim.m_ContScan.m_WindowId = IsNew() ? 0xE0 : 0xE1;
        CSidetrimCCDJob job;
        ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::Prepare, &m_sidetrim));
        job.Join();
        ASSERT_FALSE(job.IsRunning());
        ASSERT_EQ(job.m_iResult, 0);
        // The sheet at 12 inches, the older scanners' paper set-up sent.
        EXPECT_GE(Commands(0x31), 1);
        EXPECT_EQ(Commands(0x2A, 137, 3) >= 1, !IsNew());
        EXPECT_EQ(m_emulator->GetStationState(0).position, 12 * 1200);
        for (int block = 0; block < 3; ++block)
            ASSERT_EQ(m_sidetrim.MeasureOnce(), 0);
        // The live scan looks at the sheet's row at 12 inches.
        const double row = 12.0;
        for (int side : {kA2Front, kA2Rear}) {
            const auto& blue = m_sidetrim.m_OffsetSet[SetOf(side)].m_dOffset[kB];
            ASSERT_FALSE(blue.empty());
            EXPECT_NEAR(blue[0], m_truth->OffsetPx(side, kB, row), 0.2) << "side " << side;
        }
        EXPECT_EQ(m_sidetrim.IsWithinLimits(), c.within ? 1 : 0);
        StopStation();
    }
}

// Lines recorded into the centre data file at one place of the sheet come
// back in place of the live lines after the sheet has moved on.
TEST_P(SidetrimOnTheStation, ReplayedLinesReplaceTheLiveOnes)
{
    Open(14.0, [](qlnemu::optics::A2LightPathSpec& spec) {
        spec.tiltPxPerInch[kA2Front] = spec.tiltPxPerInch[kA2Rear] = 0.5;
    });
    m_sidetrim.m_ContScan.m_bCustomWindowId = true;
    m_sidetrim.m_ContScan.m_WindowId = IsNew() ? 0xE0 : 0xE1;
    ASSERT_EQ(m_sidetrim.PrepareScanner(), 0);
    m_sidetrim.m_bRecordRequested = 1;
    for (int block = 0; block < 5; ++block)
        ASSERT_EQ(m_sidetrim.MeasureOnce(), 0);
    m_sidetrim.CloseRecordFile();
    m_sidetrim.m_bRecordRequested = 0;
    ASSERT_EQ(m_sidetrim.m_iRecordsWritten, 5);
    const auto blueOf = [&](int side) { return m_sidetrim.m_OffsetSet[SetOf(side)].m_dOffset[kB][0]; };
    // The sheet at 4 inches, a new live scan: its own row.
    m_sidetrim.MoveSheetTo(4.0);
    ASSERT_EQ(m_sidetrim.m_ContScan.SetScanWindow(3), 0);
    ASSERT_EQ(m_sidetrim.MeasureOnce(), 0);
    for (int side : {kA2Front, kA2Rear})
        EXPECT_NEAR(blueOf(side), m_truth->OffsetPx(side, kB, 4.0), 0.2) << "live, side " << side;
    // Replayed: line 0 of each block is the recorded one from 12 inches, and
    // past the file's five records the last one stays.
    m_sidetrim.m_bReplayRequested = 1;
    for (int block = 0; block < 7; ++block) {
        ASSERT_EQ(m_sidetrim.MeasureOnce(), 0);
        for (int side : {kA2Front, kA2Rear})
            EXPECT_NEAR(blueOf(side), m_truth->OffsetPx(side, kB, 12.0), 0.2) << "replayed, side " << side;
    }
    EXPECT_EQ(m_sidetrim.m_bReplayOpen, 1);
    EXPECT_EQ(m_sidetrim.m_iReplayIndex, 7);
    m_sidetrim.ClosePlaybackFile();
}

// The light path scan through the worker job on a sheet of the given tilts
// (none: the sheet's own).
void SidetrimOnTheStation::CheckLightPathScan(const double* tilts)
{
    Open(1.5, [tilts](qlnemu::optics::A2LightPathSpec& spec) {
        if (tilts) {
            spec.tiltPxPerInch[kA2Front] = tilts[kA2Front];
            spec.tiltPxPerInch[kA2Rear] = tilts[kA2Rear];
        }
    });
    plat::testing::NotifyRecorder shown;
    CSidetrimCCDJob job;
    ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::ScanAndEvaluate, &m_sidetrim));
    job.Join();
    ASSERT_FALSE(job.IsRunning());
    EXPECT_TRUE(shown.shown().empty()) << shown.shown().front().text;
    EXPECT_EQ(m_resultCode, CSidetrimCCD::kPresetError);
    const int dpi = GetParam().dpi;
    // The window from 0.5 inch to the sheet's end, where the medium ends:
    // an inch, less the lines in which some pixel would see past its end.
    const int lines = m_sidetrim.m_FrontStrip.m_iHeight;
    EXPECT_GE(lines, dpi - 3);
    EXPECT_LE(lines, dpi);
    EXPECT_EQ(m_sidetrim.m_RearStrip.m_iHeight, lines);
    const std::string folder = m_sidetrim.m_sLightPathFolder;
    for (const char* name : {"_A2LightPath_Raw_Front.tif", "_A2LightPath_Raw_Rear.tif", "_A2LightPath_Front.tif",
                             "_A2LightPath_Rear.tif"}) {
        CPicture back;
        ASSERT_EQ(back.ReadTiff((folder + name).c_str()), 0) << name;
        EXPECT_EQ(back.m_iWidth, dpi) << name;
        EXPECT_EQ(back.m_iHeight, lines) << name;
    }
    const double top = 0.5, middle = top + (lines / 2) / static_cast<double>(dpi);
    if (!IsNew()) {
        // Older scanners: the offsets of every line.
        for (int side : {kA2Front, kA2Rear})
            for (int y : {0, lines / 2, lines - 1}) {
                const auto i = static_cast<size_t>(y);
                const double row = top + y / static_cast<double>(dpi);
                EXPECT_NEAR(m_sidetrim.m_OffsetSet[SetOf(side)].m_dOffset[kB][i], m_truth->OffsetPx(side, kB, row), 0.2)
                    << "side " << side << " line " << y;
            }
        // Load mode: the stored strips give the same offsets.
        const auto scanned = m_sidetrim.m_OffsetSet[0].m_dOffset[kB];
        m_sidetrim.m_bLoadMode = 1;
        const int before = Commands(0x1B);
        m_sidetrim.ScanAndEvaluate();
        EXPECT_EQ(Commands(0x1B), before) << "no scan in load mode";
        ASSERT_EQ(m_sidetrim.m_FrontStrip.m_iHeight, lines);
        for (int y : {0, lines / 2, lines - 1})
            EXPECT_NEAR(m_sidetrim.m_OffsetSet[0].m_dOffset[kB][static_cast<size_t>(y)], scanned[static_cast<size_t>(y)],
                        0.02)
                << "line " << y;
        return;
    }
    const double span = lines / static_cast<double>(dpi);
    EXPECT_NEAR(m_results.FrontTilt, m_spec.tiltPxPerInch[kA2Front] * span, 0.1);
    EXPECT_NEAR(m_results.RearTilt, m_spec.tiltPxPerInch[kA2Rear] * span, 0.1);
    EXPECT_NEAR(m_sidetrim.m_dCentreOffset, m_truth->CentreOffsetPx(middle), 0.5);
    const double last = top + (lines - 1) / static_cast<double>(dpi);
    // The blue line's edge moves outwards with the bow (rear: to the left).
    EXPECT_NEAR(m_sidetrim.m_dBow[0], -(m_truth->BowPx(kA2Rear, middle) - m_truth->BowPx(kA2Rear, top)), 0.2);
    EXPECT_NEAR(m_sidetrim.m_dBow[1], m_truth->BowPx(kA2Front, middle) - m_truth->BowPx(kA2Front, top), 0.2);
    EXPECT_NEAR(m_sidetrim.m_dBow[2], -(m_truth->BowPx(kA2Rear, last) - m_truth->BowPx(kA2Rear, top)), 0.2);
    EXPECT_NEAR(m_sidetrim.m_dBow[3], m_truth->BowPx(kA2Front, last) - m_truth->BowPx(kA2Front, top), 0.2);

    // Load mode: the stored strips give the same results.
    const A2LightPathResults scanned = m_results;
    const double centre = m_sidetrim.m_dCentreOffset;
    m_results = {};
    m_sidetrim.m_bLoadMode = 1;
    const int before = Commands(0x1B);
    m_sidetrim.ScanAndEvaluate();
    EXPECT_EQ(Commands(0x1B), before) << "no scan in load mode";
    EXPECT_NEAR(m_results.FrontTilt, scanned.FrontTilt, 0.02);
    EXPECT_NEAR(m_results.RearTilt, scanned.RearTilt, 0.02);
    EXPECT_NEAR(m_sidetrim.m_dCentreOffset, centre, 0.02);
}

TEST_P(SidetrimOnTheStation, LightPathScanGivesTheTiltsTheCentreAndTheBows) { CheckLightPathScan(nullptr); }

// A light path as tilted as a scanner's usually is: the lines move by less
// than a pixel over the strip, so their places within a pixel hardly change.
TEST_P(SidetrimOnTheStation, LightPathScanGivesASmallTilt)
{
    const double tilts[2] = {0.6, -0.6};
    CheckLightPathScan(tilts);
}

// The mirror carriage measurement through the worker job: its verdict on
// the station's tilt against the limit around it (the tilt over the scanned
// inch is the truth's).
TEST_P(SidetrimOnTheStation, MirrorCarriageJobJudgesTheTiltsAgainstTheLimit)
{
    const double tilts[2] = {0.8, -0.6};
    struct Case {
        double limit;
        bool within;
    } cases[] = {{1.5, true}, {0.4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Open(1.5, [&](qlnemu::optics::A2LightPathSpec& spec) {
            spec.tiltPxPerInch[kA2Front] = tilts[kA2Front];
            spec.tiltPxPerInch[kA2Rear] = tilts[kA2Rear];
        });
        m_sidetrim.m_dUnused = c.limit;
        m_resultCode = 7;
        CSidetrimCCDJob job;
        ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::MirrorCarriage, &m_sidetrim));
        job.Join();
        const int lines = m_sidetrim.m_RearStrip.m_iHeight;
        ASSERT_GT(lines, 100);
        const double span = lines / static_cast<double>(GetParam().dpi);
        // Each strip's fit against the truth's tilt (older scanners' rear
        // offsets count the other way).
        const double front = m_sidetrim.m_dTiltFit[5], rear = m_sidetrim.m_dTiltFit[4];
        EXPECT_NEAR(std::fabs(front), std::fabs(tilts[kA2Front]) * span, 0.15);
        EXPECT_NEAR(std::fabs(rear), std::fabs(tilts[kA2Rear]) * span, 0.15);
        const int32_t expected = c.within ? 0 : CSidetrimCCD::kNotWithinLimits;
        EXPECT_EQ(job.m_iResult, expected);
        EXPECT_EQ(m_resultCode, expected);
        EXPECT_FALSE(m_sidetrim.m_bBusy);
        StopStation();
    }
}

TEST_P(SidetrimOnTheStation, ScanErrorIsShownOnceAndTheLinesReadAreKept)
{
    Open(1.5);
    // The first image READ brings data, every later one fails.
    qlnemu::Faults faults;
    faults.imageReadSense = 0x4400;
    faults.imageReadSenseAfterBytes = 1;
    m_emulator->SetFaults(0, faults);
    plat::testing::NotifyRecorder shown;
    m_sidetrim.ScanAndEvaluate();
    const auto boxes = shown.shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("ErrorNo = ", 0), 0u) << boxes[0].text;
    // The lines of the first block are in the strips and their files.
    const int dpi = GetParam().dpi;
    const int lines = m_sidetrim.m_FrontStrip.m_iHeight;
    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, dpi);
    for (const char* name : {"_A2LightPath_Raw_Front.tif", "_A2LightPath_Raw_Rear.tif"}) {
        CPicture back;
        ASSERT_EQ(back.ReadTiff((m_sidetrim.m_sLightPathFolder + name).c_str()), 0) << name;
        EXPECT_EQ(back.m_iHeight, lines) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, SidetrimOnTheStation,
                         ::testing::Values(Station{9, 400}, Station{9, 600}, Station{10, 400}, Station{10, 600}),
                         [](const auto& info) {
                             return "Gen" + std::to_string(info.param.generation) + "At" +
                                    std::to_string(info.param.dpi);
                         });

}  // namespace
