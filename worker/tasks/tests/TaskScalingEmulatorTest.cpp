// The older scaling task end to end over the scanner library and the network
// scanner emulator: a CIS station of two cameras whose transport stretches
// the scaling sheet by a feed error. The task calibrates X and Y at the
// listed resolution and validates the corrected pass: the Y calibration
// cancels the feed error and the report's verdicts are OK.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRunFixture.h"
#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "environment/Ini.h"
#include "measure/ScalingTest2010.h"
#include "tasks/TaskScaling.h"

namespace {

namespace optics = qlnemu::optics;
using qln::worker::CTaskScaling;
using qln::worker::ScalingParamRecord;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.25;

class TaskScalingEmulator : public scannertest::EmulatorFixture {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 30000);
        scannertest::EmulatorFixture::TearDown();
    }
};

TEST_F(TaskScalingEmulator, CalibrationThenValidationMeetsTheTruth)
{
    OpenStation([&](qlnemu::ScannerSettings& s) {
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
    });
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    // Calibration values from an earlier run, which the calibration replaces.
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(300, CScaling::Calibration), 0);

    const std::string path = m_root.sub("result.ini");
    CIni ini;
    ini.Load(path);
    CTaskScaling task(&m_s);
    task.m_ptrResultStore = &ini;
    task.m_strSection = "Scaling";
    task.m_bCalibrateX = task.m_bCalibrateY = task.m_bValidate = true;
    task.m_pOptions = std::make_unique<ScalingParamRecord>();
    task.m_pOptions->CheckDPIMode = {300};
    EXPECT_EQ(task.DoTaskUnsafe(), 0);
    task.SaveResultSpecial();

    // The feed error cancelled within the noise of the line finding.
    double y = 0;
    ASSERT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);
    C2010ScalingTest& m = *task.m_pCurrent;
    ASSERT_TRUE(m.GetResult(true)->m_bDone);
    double deviation = 0, length = 0;
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(m.CheckYScale(true, side, deviation, length));
        EXPECT_NEAR(deviation, 0.0, 0.02) << side;
    }
    EXPECT_TRUE(m.CheckTotalX(true, deviation, length));
    EXPECT_LT(std::fabs(deviation), 0.05);
    auto value = [&](const std::string& key) { return ini.GetString("Scaling", "300DPI_" + key, "<missing>"); };
    EXPECT_EQ(value("X_Total_Axis_Deviation_EHA   "), "\tOK");
    EXPECT_EQ(value("X_Camera_Deviation           "), "\tOK");
    const std::string y1 = value("Corrected_Y1_Axis_Deviation_%           ");
    EXPECT_EQ(y1.substr(y1.size() < 3 ? 0 : y1.size() - 3), "\tOK") << y1;
    EXPECT_EQ(value("Y_Roller_Length"), "<missing>");
}

// A calibration program and then a validation program through the worker's
// runner, as production runs them: TaskScaling calibrates X and Y at 600 dpi
// (and checks its corrected scan), TaskValidateScaling checks the corrected
// scans at 300, 600 and 1200 dpi. The measurement counts 15 ruler lines a
// camera, so the scanner is one camera of 6 inches (the narrowest that holds
// them, its 24-inch scans at 1200 dpi still 207 Mpixels) on a scanner with
// the lens correction, whose correction table 1 carries the X scaling into
// the corrected scans. The camera's lens shows the sheet a ninth of a percent
// wider (one pixel of 900 at 300 dpi, so that every mode's page start and
// stop cover its pitch to the pixel) and the transport stretches the sheet by
// the feed error.
constexpr double kCameraAErrorPercent = 1.0 / 9.0;

class ScalingProgramsEndToEnd : public qln::worker::testing::ProgramRunTest {
protected:
    ScalingProgramsEndToEnd() : ProgramRunTest("ScalingEndToEnd") {}
    void Configure(qlnemu::ScannerSettings& s) override
    {
        s.optics.cameras = 1;
        s.optics.cameraInch = 6.0;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
        s.optics.cameraXScalePercent = {kCameraAErrorPercent};
        // No seeded offsets or lens distortion.
        s.optics.stitchErrors = {};
        s.optics.verticalOffsets = {0.0};
        // Page 0xC1 byte 86 bit 0: the lens correction (EHA/ALE), whose
        // correction table 1 carries the X scaling into the corrected scan.
        s.inquiryBytes.push_back({0xC1, 86, {0x01}});
    }

    // A program run by the worker's runner while a host thread answers its
    // sheet questions by putting the scaling sheet in.
    qln::worker::testing::RunOutcome RunWithHost(const std::string& tasks, const std::string& sections)
    {
        using namespace qln::worker;
        namespace run_test = qln::worker::testing;
        const std::string programPath = m_root.sub("Program.ini");
        run_test::WriteFile(programPath, "[Setup]\nApplicationName=ScalingEndToEnd\nProductionLineNo=-01\nLogPath=" +
                                            m_root.sub("Log/") + "\nErrorFlow=Stop\nSaveScansOnError=0\n[Tasks]\n" +
                                            tasks + "\n[InitializeScanner]\nNoNeedForWarmScanner=1\n" + sections);
        CFidelloWorkerSharedResource shared;
        shared.m_setup.SetProgramFile(programPath);
        EXPECT_EQ(shared.m_setup.Read(), 0u);
        EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
        // The fixture's own connection gives the scanner to the runs.
        if (!m_fixtureClosed) {
            m_s.ReleaseScanner(true);
            m_s.CloseScanner(false);
            m_fixtureClosed = true;
        }
        CFidelloWorker run(&shared);
        run.m_logPath = TheLog().GetFilename();
        run.m_logFolderBase = m_root.sub("Log");
        const int id = NetworkScannerId(run.m_scanner);
        EXPECT_GE(id, 100);
        EXPECT_EQ(run.m_scanner.OpenScanner(id, false), 0);
        EXPECT_EQ(run.m_scanner.ReserveScanner(true), 0);
        std::atomic<bool> done{false};
        std::thread host([&] {
            int asked = 0;
            while (!done) {
                bool pending = false;
                int32_t kind = 0;
                shared.GetQuestion(pending, kind);
                if (pending) {
                    m_asked.push_back(kind);
                    // A question asked again and again: the sheet never came.
                    if (++asked > 4) shared.SetCancel(true);
                    m_emulator->SetSheet(0, optics::SheetKind::Scaling);
                    m_emulator->SetSheetInserted(0, true);
                    shared.SetQuestion(false, kind);
                }
                // The host's poll: a short pause keeps it off the cores.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        RunTaskList(run);
        done = true;
        host.join();
        run_test::RunOutcome outcome;
        outcome.errors = shared.GetErrors();
        outcome.resultIni = run_test::ReadFile(run.m_resultIni.Path());
        if (CScanner::IsScannerReserved()) run.m_scanner.ReleaseScanner(true);
        run.m_scanner.CloseScanner(false);
        return outcome;
    }

    std::vector<int32_t> m_asked;
    bool m_fixtureClosed = false;

    // The program's [CalibrateScaling] section: the switches, the resolution
    // list and both limit records (the X limits narrower than the cameras'
    // own difference, which the X scaling does not correct).
    static std::string ProgramSection(const char* switches, const char* resolutions)
    {
        std::string limits =
            "Y1Y2_DegreesPerMeter=0.071047\nYAxisLimit_Pct=0.05\nXLength_Max_Pct=0.05\nXLength_Min_Pct=-0.05\n"
            "SingleCameraLimit_Max_Pct=0.15\nSingleCameraLimit_Min_Pct=-0.15\nSingleCameraWorstDiff_Pct=1.2\n";
        std::string extended;
        for (std::size_t at = 0; at < limits.size();) {
            const std::size_t end = limits.find('\n', at);
            extended += "Extended_" + limits.substr(at, end + 1 - at);
            at = end + 1;
        }
        return std::string("[CalibrateScaling]\nLogLevel=1\n") + switches + "Resolution=-1\nCheckDPIMode=" + resolutions +
               "\n" + limits + extended;
    }
};

// The value of a "key = value" line of a result section; "<missing>" when none.
std::string SectionValue(const std::string& section, const std::string& key)
{
    const std::size_t at = section.find("\r\n" + key + " ");
    if (at == std::string::npos) return "<missing>";
    const std::size_t eq = section.find("= ", at);
    return section.substr(eq + 2, section.find("\r\n", eq) - eq - 2);
}

TEST_F(ScalingProgramsEndToEnd, CalibratedAt600ValidatedAt300600And1200)
{
    const auto calibration =
        RunWithHost("TaskScaling=1\n", ProgramSection("CalibrateX=1\nCalibrateY=1\nValidate=1\n", "600"));
    EXPECT_EQ(calibration.errors, (std::vector<QlnResult>{0})) << calibration.resultIni;
    const std::string calibrated = Section(calibration.resultIni, "Scaling");
    auto number = [](const std::string& section, const std::string& key) {
        const std::string v = SectionValue(section, key);
        return v == "<missing>" ? 1e6 : std::stod(v);
    };
    // The uncorrected scan shows the camera's magnification and the feed
    // error; the scalings written cancel them (thousandths of a percent).
    EXPECT_NEAR(number(calibrated, "600DPI_Uncorrected_X_Total_Axis_Deviation_%"), -kCameraAErrorPercent, 0.01);
    EXPECT_NEAR(number(calibrated, "600DPI_Uncorrected_X_Camera_A_Deviation_%"), -kCameraAErrorPercent, 0.01);
    EXPECT_NEAR(number(calibrated, "600DPI_Uncorrected_Y1_Axis_Deviation_%"), kFeedErrorPercent, 0.02);
    EXPECT_NEAR(number(calibrated, "600DPI_Uncorrected_Y2_Axis_Deviation_%"), kFeedErrorPercent, 0.02);
    EXPECT_NEAR(number(calibrated, "600DPI_Hor._Adjst._Fact."), -kCameraAErrorPercent, 0.01);
    EXPECT_NEAR(number(calibrated, "600DPI_Vert._Adjst._Fact."), -kFeedErrorPercent, 0.02);
    for (const char* key : {"600DPI_Corrected_X_Total_Axis_Deviation_%", "600DPI_Corrected_X_Camera_A_Deviation_%",
                            "600DPI_Corrected_Y1_Axis_Deviation_%", "600DPI_Corrected_Y2_Axis_Deviation_%"}) {
        EXPECT_NEAR(number(calibrated, key), 0.0, 0.02) << key;
        const std::string v = SectionValue(calibrated, key);
        EXPECT_EQ(v.substr(v.size() < 3 ? 0 : v.size() - 3), "\tOK") << key << " " << v;
    }
    EXPECT_EQ(SectionValue(calibrated, "600DPI_X_Total_Axis_Deviation_EHA"), "\tOK");

    // The validation program leaves the scalings as they are and finds the
    // corrected scans within the limits at every resolution (total X within
    // 0.05 %, the Y sides within 0.05 %); it writes no pass lines.
    const auto validation =
        RunWithHost("TaskValidateScaling=1\n", ProgramSection("CalibrateX=1\nCalibrateY=1\nValidate=0\n", "300,600,1200"));
    EXPECT_EQ(validation.errors, (std::vector<QlnResult>{0})) << validation.resultIni;
    const std::string validated = Section(validation.resultIni, "Scaling");
    for (const char* dpi : {"300DPI_", "600DPI_", "1200DPI_"}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(SectionValue(validated, std::string(dpi) + "Hor._Adjst._Fact."),
                  SectionValue(calibrated, "600DPI_Hor._Adjst._Fact."));
        EXPECT_EQ(SectionValue(validated, std::string(dpi) + "Vert._Adjst._Fact."),
                  SectionValue(calibrated, "600DPI_Vert._Adjst._Fact."));
        EXPECT_EQ(SectionValue(validated, std::string(dpi) + "X_Total_Axis_Deviation_EHA"), "\tOK");
        EXPECT_EQ(SectionValue(validated, std::string(dpi) + "X_Camera_Deviation"), "\tOK");
        EXPECT_EQ(SectionValue(validated, std::string(dpi) + "Y_Roller_Length"), "<missing>");
        EXPECT_EQ(SectionValue(validated, std::string(dpi) + "Corrected_Y1_Axis_Deviation_%"), "<missing>");
    }
    EXPECT_EQ(m_asked.size(), 2u);  // the scaling sheet, once for each program
    if (HasFailure()) std::cerr << calibrated << validated;
}

}  // namespace
