// The stitch-and-alignment analysis against the emulator's
// stitch-and-alignment sheet, whose camera heights and joins are known: the
// sheet's drawing read back line by line, and one read of a K-plate station
// analysed as a test step does it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "errors/ErrorTables.h"
#include "emulator/kplate_preset.h"
#include "emulator/osa_sheet.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace camaligntest {
namespace {

using namespace qlnemu::kplates;

// One height per camera in mm, for five cameras; the sign varies so that an error of direction
// shows. A configuration or preset with another number of cameras needs a list of its own.
const std::vector<double> kHeightsMm{0.0, 0.5, -0.3, 1.2, -0.7};
// One value per join between neighbouring cameras, so four for five cameras. Camera index j and j
// + 1 meet at join j.
const std::vector<double> kStitchErrors{2, -3, 1, 0};

KPlateConfig SheetConfig()
{
    KPlateConfig c;
    c.cameras = 5;
    c.cameraInch = 9.0;
    c.osaSheet = true;
    c.osaHeightsMm = kHeightsMm;
    c.osaStitchErrors = kStitchErrors;
    return c;
}

// The centres of the dark lines of one colour of a rendered RGB line within
// [from, to], found as the analysis finds them.
std::vector<double> FoundLines(const std::vector<uint8_t>& rgb, int channel, int from, int to)
{
    // The line holds three interleaved bytes per pixel, so the pixel count is a third of the size,
    // and channel 0 to 2 picks one byte of each triple.
    const int w = static_cast<int>(rgb.size() / 3);
    CPicture row;
    EXPECT_TRUE(row.AllocBlank(w, 1, 600, PIC_GRAY));
    for (int i = 0; i < w; ++i)
        row.m_Buffer[i] = rgb[static_cast<size_t>(3 * i + channel)];
    row.m_iHeight = 1;
    row.m_iReceived = w;
    // The threshold follows the darkest and lightest pixel of this range alone: with lo 40 and hi
    // 250 it is 40 + 210 / 3 = 110. Widening the range over a black area would lower it for every
    // line found.
    int lo = 255, hi = 0;
    for (int i = from; i <= to; ++i) {
        lo = std::min<int>(lo, row.m_Buffer[i]);
        hi = std::max<int>(hi, row.m_Buffer[i]);
    }
    std::vector<double> out;
    for (int pos = from; pos <= to;) {
        double centre = 0;
        if (!row.FindCenterOfVerticalLine(0, pos, to, static_cast<uint8_t>(lo + (hi - lo) / 3), 0, 0, 0, centre))
            break;
        out.push_back(centre);
        // The search resumes just behind the line it has found. Taking at least pos + 1 makes the
        // loop end even if the reported line end does not lie beyond the present position.
        pos = std::max(static_cast<int>(row.m_dLineEnd) + 1, pos + 1);
    }
    return out;
}

// Two independent checks for both ends of every camera. First the rendered pixels are searched and
// compared with the model's line centres; then wire offsets computed from the known height go into
// ChooseWireHeights, which must return that height. A failure in the first part points at the
// drawing or the line search, one in the second at the wire model.
TEST(OsaSheet, EveryCameraEndShowsTheWiresItsHeightPutsThereAndTheWireModelReadsThemBack)
{
    const CKPlateModel model(SheetConfig());
    const int dpi = 600;
    std::vector<uint8_t> line(static_cast<size_t>(model.LinePixels(dpi)) * 3);
    model.RenderLine(dpi, true, 10, line);
    // At 600 dpi mmPx is 23.62 pixels and half is 118.11 pixels, which is 5 mm.
    const double mmPx = dpi / 25.4, half = dpi / 2.54 / 2;
    COscilloscopeStitchAndAlignment osa;
    for (int c = 0; c < 5; ++c) {
        const CameraTruth t = model.Camera(c, dpi);
        // Camera positions count from the camera's own first pixel; base turns them into positions
        // in the whole line, and is subtracted again from what is found.
        const int base = c * t.pixels;
        // Both ends: 24 mm after the black area (camera A: after its K-plate) and before the end.
        const int leftFrom = c == 0 ? t.windowStart : t.blackStart + t.blackWidth + 2;
        // Camera A's pattern begins after the left K-plate's white.
        const int patternFrom = c == 0 ? model.Side(0, dpi).lines[2].end + 30 : leftFrom;
        // The last camera's range stops a fifth of an inch before its window ends, 120 pixels at
        // 600 dpi; the others run to their last pixel.
        const int rightTo = c == 4 ? t.windowStop - dpi / 5 : t.pixels - 1;
        for (const auto& [from, to] : {std::pair{leftFrom, leftFrom + 567}, std::pair{rightTo - 568, rightTo}}) {
            // Four pixels at each end are left out of the comparison, since a line cut by the edge
            // has a shifted centre. The same limits go to the model and to the filter below, so
            // both lists cover the same stretch.
            const int truthFrom = std::max(from, patternFrom) + 4;
            const OsaLines truth = OsaLinesOf(model, c, dpi, truthFrom, to - 4, kHeightsMm[static_cast<size_t>(c)]);
            for (int k = 0; k < 3; ++k) {
                std::vector<double> found = FoundLines(line, k, base + from, base + to);
                const auto& expect = truth.centres[static_cast<size_t>(k)];
                // Lines cut by the window's ends aside, the same lines at the same places.
                std::vector<double> inside;
                for (double x : found)
                    if (x - base >= truthFrom && x - base <= to - 4)
                        inside.push_back(x - base);
                // The counts must agree before the loop below uses one index for both lists.
                ASSERT_EQ(inside.size(), expect.size()) << c << " " << k << " " << from << ": " << ::testing::PrintToString(inside) << " / " << ::testing::PrintToString(expect);
                for (size_t i = 0; i < expect.size(); ++i)
                    EXPECT_NEAR(inside[i], expect[i], 0.05) << c << " " << k << " " << i;
            }
            // Each interval between two grid lines: the wire model gives the
            // camera's height, a quarter period lower in a V interval.
            for (size_t g = 0; g + 1 < truth.grid.size(); ++g) {
                double v[3];
                for (int k = 0; k < 3; ++k) {
                    // The wire's position is built in pixels from the grid line that opens the
                    // interval, then turned back into an offset from it. As half / 5 equals mmPx,
                    // v is in millimetres.
                    const double wire = truth.grid[g] + OsaWireMm(truth.gridStartsU[g], k,
                                                                  kHeightsMm[static_cast<size_t>(c)]) * mmPx;
                    v[k] = (wire - truth.grid[g]) / (half / 5);
                }
                CStitchLineSet set;
                ASSERT_GE(osa.ChooseWireHeights(v[0], v[1], v[2], nullptr, nullptr, set), 0);
                // The expected height is nominal plus the camera's own, less 2.05 mm in a V
                // interval. For the camera at 1.2 mm that is nominal + 1.2 in a U interval and
                // nominal - 0.85 in a V interval. Channel 0 lies one colour step above this and
                // channel 2 one below.
                const double h = kOsaNominalHeightMm + kHeightsMm[static_cast<size_t>(c)] -
                                 (truth.gridStartsU[g] ? 0.0 : 2.05);
                EXPECT_NEAR(set.m_dWireHeight[0], h + kOsaColourStepMm, 1e-9) << c << " " << g;
                EXPECT_NEAR(set.m_dWireHeight[1], h, 1e-9) << c << " " << g;
                EXPECT_NEAR(set.m_dWireHeight[2], h - kOsaColourStepMm, 1e-9) << c << " " << g;
            }
        }
    }
}

TEST(OsaSheet, EveryHeightOfItsRangeKeepsTheWiresClearOfTheGrid)
{
    const double mmPx = 600 / 25.4;
    // The small allowance keeps the highest height in the loop although repeated adding of 0.01
    // does not land on it exactly.
    for (double h = kOsaLowestHeightMm; h <= kOsaHighestHeightMm + 1e-9; h += 0.01)
        for (bool u : {true, false})
            for (int k = 0; k < 3; ++k) {
                const double v = OsaWireMm(u, k, h);
                // Two lines' half widths and two pixels of paper between them at 600 dpi.
                EXPECT_GE(v * mmPx, kOsaLineWidthMm * mmPx + 2.0) << h;
                // The same clearance towards the next grid line, which lies 5 mm further on.
                EXPECT_LE(v * mmPx, 5.0 * mmPx - kOsaLineWidthMm * mmPx - 2.0) << h;
            }
}

// Starts an emulated station that shows the sheet and holds the scanner the analysis works on. A
// test calls Open first, since the other helpers need m_model, then StoreKPlateRanges, and sets
// the scan window before it reads or runs the alignment.
class OsaEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, int dpi, const std::vector<double>& heightsMm = kHeightsMm,
              const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        StartStation("QLNEMU-OSA", "OSA000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.osaSheet = true;
            s.kplates.osaHeightsMm = heightsMm;
            s.kplates.osaStitchErrors = kStitchErrors;
            // Motors four times as fast as the station's own: 1 pixel a
            // second at 600 dpi, 0.05 pixel per move of 50.
            s.optics.motorInchPerSecond = 4.0 / 2400.0;
            s.optics.motorStepInch = 4.0 / 2400.0 / 1000.0;
            // Runs last, so a test can replace any setting made above, the motor speed included.
            if (more)
                more(s);
        });
        HookLibrary("osa.log");
        // Notifications are swallowed while a test runs; the handler found here is kept and put
        // back by TearDown.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        // The counters belong to the class and not to one object, so they are reset here and again
        // in TearDown to keep one test's counts out of the next.
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
    }

    void TearDown() override
    {
        // Only the last 20000 characters of the log are printed, and only on failure. They are
        // read before the base class tears the station down.
        if (HasFailure()) {
            std::ifstream in(m_root.sub("osa.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
        qlntest::EmulatorStationTest::TearDown();
    }

    // The K-plate ranges as the K-plate step stores them (the right one in
    // the last camera's positions).
    void StoreKPlateRanges()
    {
        const int n = m_model->Config().cameras;
        const SideTruth left = m_model->Side(0, 600), right = m_model->Side(1, 600);
        // The right K-plate's range is moved back by the widths of all cameras before the last:
        // four widths with five cameras.
        const int off = (n - 1) * m_model->Camera(0, 600).pixels;
        ASSERT_EQ(m_s.WriteStartStop(false, left.areaStart, left.areaStop), 0);
        ASSERT_EQ(m_s.WriteStartStop(true, right.areaStart - off, right.areaStop - off), 0);
    }

    // A camera's distance now, with what its motor moved it (pixels).
    double TrueDistance(int camera)
    {
        // The motor's travel comes in inches and enters as a height change in mm with its sign
        // turned: a travel of 0.002 inch counts as -0.0508 mm. A camera at its goal gives 0.
        return OsaCameraDistance(m_model->Config(), camera, 600, -m_emulator->CameraTravelInch(0, camera) * 25.4);
    }

    // The owner's loop: test steps every stepMs until every camera is done,
    // an error stays or 600000 ms have passed; then every motor is stopped
    // when the run did not complete.
    struct Outcome {
        bool done = false;
        int error = 0;
        uint32_t elapsed = 0;
    };
    Outcome RunOwner(COscilloscopeStitchAndAlignment& osa, CContScan& scan, uint32_t stepMs)
    {
        const int n = m_model->Config().cameras;
        // DoTest is asked to align every camera of the station, and the run counts as done only
        // when each of them reports it.
        for (int i = 0; i < n; ++i)
            osa.m_bAlignCamera[i] = true;
        Outcome o;
        const uint32_t start = plat::TickCount();
        while (plat::TickCount() - start < 600000) {
            osa.DoTest(scan);
            o.error = osa.m_ErrorNo;
            o.done = true;
            for (int i = 0; i < n; ++i)
                o.done = o.done && osa.m_CameraState[i] == OSA_CA_STATUS_DONE;
            if (o.error != 0 || o.done)
                break;
            // Time passes by moving the test clock, not by sleeping, so ten minutes of station
            // time cost little real time. stepMs sets how often DoTest gets a turn.
            m_clock.clock().Advance(stepMs);
        }
        o.elapsed = plat::TickCount() - start;
        // An error leaves the loop as well as the time limit does, so motors still running after
        // either are stopped here.
        if (!o.done)
            m_s.StopAllCameraMotors();
        return o;
    }

    // Turns distances in pixels at 600 dpi into the heights the sheet is configured with: 1.5
    // pixels become 0.0635 mm.
    static std::vector<double> Mm(const std::vector<double>& px)
    {
        std::vector<double> out;
        for (double p : px)
            out.push_back(p * 25.4 / 600);
        return out;
    }

    CScanner m_s;
    std::shared_ptr<const CKPlateModel> m_model;
    plat::NotifyHandler m_previousHandler = nullptr;
};

TEST_F(OsaEmulator, OneReadGivesEveryCamerasDistanceAndEveryJoinsStitchDifference)
{
    Open("kplate-28", 600);
    ASSERT_EQ(m_s.GetCameraCount(), 5);
    StoreKPlateRanges();
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    COscilloscopeStitchAndAlignment osa;
    osa.m_iLogLevel = 2;
    osa.DoScan(scan);
    ASSERT_EQ(osa.m_ErrorNo, 0);
    ASSERT_GT(scan.m_Pic.m_iReceived, 0);
    // These steps build on one another's results and keep this order: each works on the one scan
    // read above. The error number is looked at after the last of them.
    osa.FindCameraEndLines(scan);
    osa.DetectKPlates(scan);
    osa.MatchColourLines(scan);
    osa.AnalyzeLines(scan);
    osa.CalculateDistances(scan);
    ASSERT_EQ(osa.m_ErrorNo, 0);
    const KPlateConfig& cfg = m_model->Config();
    // The left K-plate is seen by the first camera and the right one by the last, so their
    // differences must match those two cameras' distances.
    EXPECT_NEAR(osa.m_dKPlateDiff[0], OsaCameraDistance(cfg, 0, 600), 0.2);
    EXPECT_NEAR(osa.m_dKPlateDiff[1], OsaCameraDistance(cfg, 4, 600), 0.2);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(osa.m_dCameraDistance[c], OsaCameraDistance(cfg, c, 600), 0.2) << c;
    for (int j = 0; j < 4; ++j) {
        // A difference counts only with its valid flag set, so the flag is checked for each join
        // too.
        EXPECT_TRUE(osa.m_bStitchDiffValid[j]) << j;
        EXPECT_NEAR(osa.m_dStitchDiff[j], OsaStitchError(cfg, j, 600), 0.5) << j;
    }
}

// The timed programme at the station's own motor speed (its 200 ms runs
// move 0.05 pixel); the stepped one with motors four times as fast.
struct MotorRun {
    const char* preset;
    std::vector<double> distancesPx;
    // In units of 1/2400 inch per second: 1.0 gives 0.25 pixel a second at 600 dpi, hence 0.05
    // pixel in 200 ms, and 4.0 gives one pixel a second.
    double speed;
};

class OsaMotorRun : public OsaEmulator, public ::testing::WithParamInterface<MotorRun> {};

TEST_P(OsaMotorRun, EveryCameraEndsDoneAtItsKPlateGoal)
{
    const MotorRun& run = GetParam();
    // Replaces the speed Open has set. The step is a thousandth of the distance covered in a
    // second, so both speeds make 1000 steps a second.
    Open(run.preset, 600, Mm(run.distancesPx), [&](qlnemu::ScannerSettings& s) {
        s.optics.motorInchPerSecond = run.speed / 2400.0;
        s.optics.motorStepInch = run.speed / 2400.0 / 1000.0;
    });
    StoreKPlateRanges();
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    COscilloscopeStitchAndAlignment osa;
    const Outcome o = RunOwner(osa, scan, 100);
    EXPECT_EQ(o.error, 0);
    EXPECT_TRUE(o.done);
    // Half of the time RunOwner allows, so a run that only just escapes the time limit fails.
    EXPECT_LT(o.elapsed, 300000u);
    for (int c = 0; c < m_model->Config().cameras; ++c)
        EXPECT_NEAR(TrueDistance(c), 0.0, 0.1) << c;
}

// Each entry needs one distance per camera of its preset. The names go by position: swapping the
// entries would swap their names, and a third entry would repeat the second name, which GoogleTest
// refuses.
INSTANTIATE_TEST_SUITE_P(Presets, OsaMotorRun,
                         ::testing::Values(MotorRun{"kplate-17", {1.5, -0.8, 2.5, 0.4}, 1.0},
                                           MotorRun{"kplate-28", {1.5, -0.8, 2.5, 0.4, -1.2}, 4.0}),
                         [](const auto& info) { return info.index == 0 ? "Timed17" : "Stepped28"; });

// The third camera's motor is reversed and starts 2.5 pixels off, the largest distance of the
// four. The run must end with the error and mark that camera as ended, not done.
TEST_F(OsaEmulator, AMotorThatTurnsTheWrongWayFailsTheRun)
{
    Open("kplate-17", 600, Mm({1.5, -0.8, 2.5, 0.4}),
         [](qlnemu::ScannerSettings& s) { s.kplates.osaReversedMotors = {2}; });
    StoreKPlateRanges();
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    COscilloscopeStitchAndAlignment osa;
    const Outcome o = RunOwner(osa, scan, 100);
    EXPECT_EQ(static_cast<uint32_t>(o.error), ToQlnResult(1038));
    EXPECT_TRUE(osa.m_bWrongDirection[2]);
    EXPECT_EQ(osa.m_CameraState[2], OSA_CA_STATUS_ENDED);
    // RunOwner stops the motors after an incomplete run, so this holds for the state after that
    // stop.
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[2].running, 0);
}

TEST_F(OsaEmulator, WithAMotorThatDoesNotMoveTheOwnersTimeOutEndsTheRunAndStopsEveryMotor)
{
    Open("kplate-17", 600, Mm({1.5, -0.8, 2.5, 0.4}),
         [](qlnemu::ScannerSettings& s) { s.optics.stuckMotors = {1}; });
    StoreKPlateRanges();
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    COscilloscopeStitchAndAlignment osa;
    // With steps of 1000 ms the limit is reached after at most 600 turns of the loop.
    const Outcome o = RunOwner(osa, scan, 1000);
    // Running out of time is the owner's finding: the analysis itself reports no error, so done
    // and elapsed are what tell this end from a good one.
    EXPECT_EQ(o.error, 0);
    EXPECT_FALSE(o.done);
    EXPECT_GE(o.elapsed, 600000u);
    EXPECT_NE(osa.m_CameraState[1], OSA_CA_STATUS_DONE);
    // The stuck camera keeps its starting distance, hence the very narrow tolerance.
    EXPECT_NEAR(TrueDistance(1), -0.8, 1e-9);
    for (const auto& m : m_emulator->GetStationState(0).cameraMotors)
        EXPECT_EQ(m.running, 0);
}

}  // namespace
}  // namespace camaligntest
