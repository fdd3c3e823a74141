// The three-band scaling task end to end over the scanner library and the
// network scanner emulator: a CIS station of two cameras whose transport
// stretches the three-band sheet by a feed error. The task calibrates X and Y
// and validates the corrected scan: the Y calibration cancels the feed error,
// the X calibration the page's width scale, and every checked value lies
// within its limit. Through the worker's runner the same task measures two
// partitions, the left and the right sheet, each put in by the host when the
// task asks for it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <iostream>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "ProgramRunFixture.h"
#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "emulator/optical_model.h"
#include "environment/Ini.h"
#include "settings/SheetKind.h"
#include "emulator/optics_preset.h"
#include "emulator/scaling2017_sheet.h"
#include "emulator/scaling_sheet.h"
#include "emulator/stitching_sheet.h"
#include "tasks/TaskScaling2017.h"

namespace {

namespace optics = qlnemu::optics;
using qln::worker::CTaskScaling2017;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.25;

class MapStore final : public CResultBase {
public:
    bool SetValue(const std::string&, const std::string& key, const std::string& value) override
    {
        values[key] = value;
        return true;
    }
    bool IsOpen() const override { return true; }
    std::map<std::string, std::string> values;
};

class TaskScaling2017Emulator : public scannertest::EmulatorFixture {
protected:
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("task.log"));
            std::cerr << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}).substr(0, 20000);
            for (const auto& [k, v] : m_store.values) std::cerr << k << " = " << v << "\n";
        }
        scannertest::EmulatorFixture::TearDown();
    }

    // The sheet change as the host answers it: the emulator gets the sheet of
    // the kind asked for.
    static bool Sheet(void* self, int kind)
    {
        auto& t = *static_cast<TaskScaling2017Emulator*>(self);
        t.m_kinds.push_back(kind);
        const optics::SheetKind sheet = kind == CTaskScaling2017::kSheetLeft    ? optics::SheetKind::Scaling2017Left
                                        : kind == CTaskScaling2017::kSheetRight ? optics::SheetKind::Scaling2017Right
                                                                                : optics::SheetKind::Scaling2017;
        t.m_emulator->SetSheet(0, sheet);
        return true;
    }

    MapStore m_store;
    std::vector<int> m_kinds;
};

TEST_F(TaskScaling2017Emulator, CalibrationThenValidationCancelsTheFeedError)
{
    OpenStation([&](qlnemu::ScannerSettings& s) {
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling2017;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
    });
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    // Calibration values of an earlier run, which the calibration replaces.
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(300, CScaling::Calibration), 0);

    CTaskScaling2017 task(&m_s);
    task.m_ptrResultStore = &m_store;
    task.m_strSection = "Scaling2017";
    task.SetLogFile(m_root.sub("task.log"), 1);
    task.m_Sleep = [](int) {};
    task.SetSheetCallback(this, &TaskScaling2017Emulator::Sheet);
    task.m_bCalibrateFullX = task.m_bCalibrateY = true;
    task.m_bValidateCameraX = task.m_bValidateFullX = task.m_bValidateY = task.m_bValidateSkew = true;
    task.m_dSheetWidthInInches = 100.0;
    task.m_dReferenceLengthInInches = optics::kScaling2017DefaultReferenceInch;
    task.m_iPartitions = 1;
    task.m_iCalibrationDpi = 300;
    task.m_ValidationDpis = {300};
    task.m_dLimitVerticalPercentage = 0.05;
    task.m_dLimitHorizontalFullPercentage = 0.05;
    task.m_dLimitHorizontalCameraPercentage = 0.1;
    task.m_dLimitSkewDegreesPerMeter = 0.1;
    EXPECT_EQ(task.DoTaskUnsafe(), 0);
    EXPECT_EQ(task.PostTask(), 0);
    EXPECT_EQ(m_kinds, (std::vector<int>{CTaskScaling2017::kSheetWhole, CTaskScaling2017::kSheetWhole}));

    // The feed error cancelled within the noise of the line finding.
    double y = 0;
    ASSERT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);
    EXPECT_NEAR(task.m_dScalingPercentageY, -kFeedErrorPercent, 0.02);
    // The pages have no width scale of their own: the X correction is the
    // noise of the tick finding, and it is what the scanner keeps.
    EXPECT_NEAR(task.m_dScalingPercentageX, 0.0, 0.01);
    int x = 0;
    ASSERT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(x, CScaling::Calibration), 0);
    EXPECT_EQ(x, static_cast<int>(task.m_dScalingPercentageX * 1000.0 + 0.5));
    // The calibration step measured the feed error on both sides, the
    // validation step finds it cancelled and every checked value passes.
    auto value = [&](const std::string& key) {
        const auto it = m_store.values.find(key);
        return it == m_store.values.end() ? std::string("<missing>") : it->second;
    };
    for (const char* side : {"A", "B"}) {
        SCOPED_TRACE(side);
        EXPECT_NEAR(std::stod(value(std::string("Calibrate__300dpi_part0_VerticalPercentage_") + side)),
                    kFeedErrorPercent, 0.02);
        const std::string checked = value(std::string("Validate___300dpi_part0_VerticalPercentage_") + side);
        EXPECT_NEAR(std::stod(checked), 0.0, 0.02);
        EXPECT_EQ(checked.substr(checked.size() - 3), "\tOK") << checked;
        const std::string camera = value(std::string("Validate___300dpi_part0_HorizontalCameraPercentage_") + side);
        EXPECT_EQ(camera.substr(camera.size() - 3), "\tOK") << camera;
    }
    for (const char* key : {"Validate___300dpi_part0_HorizontalFullPercentage",
                            "Validate___300dpi_part0_SkewDegreesPerMeter"}) {
        const std::string checked = value(key);
        EXPECT_EQ(checked.substr(checked.size() < 3 ? 0 : checked.size() - 3), "\tOK") << key << " " << checked;
    }
}

// The left and the right sheet: a printed part of 10 inches at either end of
// the 16-inch scanner, so that a partition scanned on the other sheet finds
// no ruler where it looks.
constexpr double kPrintedInch = 10.0;

// The task through the worker's runner, the host answering its sheet questions.
class Scaling2017HostRun : public qln::worker::testing::ProgramRunTest {
protected:
    Scaling2017HostRun() : ProgramRunTest("Scaling2017EndToEnd") {}

    // The task list run by the worker's runner while a host thread answers
    // every sheet question by putting that sheet into the emulator.
    qln::worker::testing::RunOutcome RunWithHost(const std::string& tasks, const std::string& sections)
    {
        using namespace qln::worker;
        namespace run_test = qln::worker::testing;
        const std::string programPath = m_root.sub("Program.ini");
        run_test::WriteFile(programPath, "[Setup]\nApplicationName=Scaling2017EndToEnd\nProductionLineNo=-01\nLogPath=" +
                                            m_root.sub("Log/") + "\nErrorFlow=Stop\nSaveScansOnError=0\n[Tasks]\n" +
                                            tasks + "\n[InitializeScanner]\nNoNeedForWarmScanner=1\n" + sections);
        CFidelloWorkerSharedResource shared;
        shared.m_setup.SetProgramFile(programPath);
        EXPECT_EQ(shared.m_setup.Read(), 0u);
        EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
        m_s.ReleaseScanner(true);
        m_s.CloseScanner(false);
        CFidelloWorker run(&shared);
        run.m_logPath = TheLog().GetFilename();
        run.m_logFolderBase = m_root.sub("Log");
        const int id = NetworkScannerId(run.m_scanner);
        EXPECT_GE(id, 100);
        EXPECT_EQ(run.m_scanner.OpenScanner(id, false), 0);
        EXPECT_EQ(run.m_scanner.ReserveScanner(true), 0);
        std::atomic<bool> done{false};
        std::thread host([&] {
            while (!done) {
                bool pending = false;
                int32_t kind = 0;
                shared.GetQuestion(pending, kind);
                if (pending) {
                    {
                        std::lock_guard<std::mutex> lock(m_askedLock);
                        m_asked.push_back(kind);
                        // A question asked again and again: the sheet never came.
                        if (m_asked.size() > 6) shared.SetCancel(true);
                    }
                    m_emulator->SetSheet(0, kind == kSheetScalingLeft    ? optics::SheetKind::Scaling2017Left
                                            : kind == kSheetScalingRight ? optics::SheetKind::Scaling2017Right
                                                                         : optics::SheetKind::Scaling2017);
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

    std::mutex m_askedLock;
    std::vector<int32_t> m_asked;
};

class Scaling2017RunEndToEnd : public Scaling2017HostRun {
protected:
    void Configure(qlnemu::ScannerSettings& s) override
    {
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling2017Left;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
        s.optics.scaling2017SheetInch = kPrintedInch;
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

TEST_F(Scaling2017RunEndToEnd, TwoPartitionsOnTheLeftAndTheRightSheet)
{
    const std::string section =
        "[Scaling2017]\nSheet=none\nCalibrateFullX=1\nCalibrateY=1\nValidateCameraX=1\nValidateFullX=1\n"
        "ValidateY=1\nValidateSkew=1\nSheetWidthInInches=10\nIgnoredEdgeInInches=0.5\n"
        "ReferenceLengthInInches=18.5\nPartitions=2\nCalibrationDpi=300\nValidationDpis=300\n"
        "CalibrationMaxInchPerSecond=0\nValidationMaxInchPerSecond=0\nRewindMaxInchPerSecond=0\n"
        "LimitHorizontalFullPercentage=0.05\nLimitHorizontalCameraPercentage=0.1\nLimitVerticalPercentage=0.05\n"
        "LimitSkewDegreesPerMeter=0.1\n";
    const auto outcome = RunWithHost("TaskScaling2017=1\n", section);
    EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
    // A type 7 scanner: the calibration's partitions left then right, the
    // validation's in reverse; the right sheet stays in for its first scan.
    EXPECT_EQ(m_asked, (std::vector<int32_t>{qln::worker::kSheetScalingLeft, qln::worker::kSheetScalingRight,
                                             qln::worker::kSheetScalingLeft}));
    const std::string result = Section(outcome.resultIni, "Scaling2017");
    ASSERT_FALSE(result.empty()) << outcome.resultIni;
    EXPECT_NEAR(std::stod(SectionValue(result, "ScalingPercentageY")), -kFeedErrorPercent, 0.02) << result;
    EXPECT_NEAR(std::stod(SectionValue(result, "ScalingPercentageX")), 0.0, 0.01) << result;
    for (const char* part : {"part0", "part1"}) {
        for (const char* name : {"VerticalPercentage_A", "VerticalPercentage_B", "SkewDegreesPerMeter",
                                 "HorizontalFullPercentage", "HorizontalCameraPercentage_A",
                                 "HorizontalCameraPercentage_B"}) {
            const std::string key = std::string("Validate___300dpi_") + part + "_" + name;
            const std::string v = SectionValue(result, key);
            EXPECT_EQ(v.substr(v.size() < 3 ? 0 : v.size() - 3), "\tOK") << key << " " << v;
        }
        EXPECT_NEAR(std::stod(SectionValue(result, std::string("Calibrate__300dpi_") + part + "_VerticalPercentage_A")),
                    kFeedErrorPercent, 0.02);
    }
}

// The resolutions of a production run: the calibration at 600 dpi, the
// validation at 300, 600 and 1200 dpi, on a narrow scanner of two 2-inch
// cameras (the 1200 dpi scans stay small) whose lenses magnify differently:
// camera A shows the sheet a third of a percent wider, camera B as it is. The
// cameras' magnifications are chosen so that every DPI mode's page start and
// stop cover the cameras' pitches to the pixel (a third of a percent of 600
// pixels is two), so that the pages' only width errors are the lenses'.
constexpr double kNarrowCameraInch = 2.0;
constexpr double kCameraAErrorPercent = 1.0 / 3.0;

class Scaling2017ResolutionsEndToEnd : public Scaling2017HostRun {
protected:
    void Configure(qlnemu::ScannerSettings& s) override
    {
        s.optics.cameras = 2;
        s.optics.cameraInch = kNarrowCameraInch;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling2017;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
        s.optics.cameraXScalePercent = {kCameraAErrorPercent, 0.0};
        // A join without error: no seeded offsets or lens distortion, the
        // magnifications are the cameras' only X errors.
        s.optics.stitchErrors = {0.0};
        s.optics.scaling2017SheetInch = m_printedInch;
        m_config = qlnemu::OpticsConfigOf(s);
    }

    static std::string ProgramSection(int partitions, double sheetInch)
    {
        return "[Scaling2017]\nSheet=none\nCalibrateFullX=1\nCalibrateY=1\nValidateCameraX=1\nValidateFullX=1\n"
               "ValidateY=1\nValidateSkew=1\nSheetWidthInInches=" +
               std::to_string(sheetInch) +
               "\nIgnoredEdgeInInches=0.5\nReferenceLengthInInches=18.5\nPartitions=" + std::to_string(partitions) +
               "\nCalibrationDpi=600\nValidationDpis=300,600,1200\n"
               "CalibrationMaxInchPerSecond=0\nValidationMaxInchPerSecond=0\nRewindMaxInchPerSecond=0\n"
               "LimitHorizontalFullPercentage=0.05\nLimitHorizontalCameraPercentage=0.25\n"
               "LimitVerticalPercentage=0.05\nLimitSkewDegreesPerMeter=0.1\n";
    }

    // Every value of a step and partition at a resolution against its truth:
    // the cameras' magnifications on a page of the given width scale and the
    // feed error (cancelled in the validation). `used` the cameras measured,
    // `from` and `to` the scanner inches the partition's ticks lie between.
    void ExpectTheTruth(const std::string& result, const std::string& prefix, double pageScale, double feedPercent,
                        const std::vector<int>& used, double from, double to, bool checked)
    {
        SCOPED_TRACE(prefix);
        auto number = [&](const std::string& name) {
            const std::string v = SectionValue(result, prefix + name);
            if (checked) EXPECT_EQ(v.substr(v.size() < 3 ? 0 : v.size() - 3), "\tOK") << prefix << name << " " << v;
            return v == "<missing>" ? 1e6 : std::stod(v);
        };
        EXPECT_NEAR(number("VerticalPercentage_A"), feedPercent, kLineTolerance);
        EXPECT_NEAR(number("VerticalPercentage_B"), feedPercent, kLineTolerance);
        EXPECT_NEAR(number("SkewDegreesPerMeter"), 0.0, 0.05);
        EXPECT_NEAR(number("HorizontalFullPercentage"),
                    optics::Scaling2017HorizontalPercentOver(m_config, from, to, pageScale), kFullTolerance);
        for (int c : used) {
            const double e = static_cast<std::size_t>(c) < m_config.xScaleErrorPercent.size()
                                 ? m_config.xScaleErrorPercent[static_cast<std::size_t>(c)]
                                 : 0.0;
            EXPECT_NEAR(number(std::string("HorizontalCameraPercentage_") + static_cast<char>('A' + c)),
                        optics::Scaling2017Truth::HorizontalPercent(e, pageScale), kTickTolerance)
                << "camera " << c;
        }
    }

    // The sheet inches from the first to the last tick of the sheet's ruler
    // that lie whole between `from` and `to` (a partition's window): the
    // ticks the task measures its full width over.
    std::pair<double, double> TickSpan(optics::SheetKind kind, double from, double to) const
    {
        optics::SheetOptions options;
        options.scaling2017SheetInch = m_printedInch;
        const auto sheet = optics::CSheet::Make(kind, m_config.cameras * m_config.cameraInch, options);
        std::vector<std::pair<double, double>> ticks;
        for (const optics::SheetShape& shape : sheet->Shapes())
            if (shape.what == "ruler mark") {
                if (ticks.empty() || shape.x0 - ticks.back().first > optics::kCentimetreInch / 2)
                    ticks.push_back({shape.x0, shape.x1});
                else
                    ticks.back().second = std::max(ticks.back().second, shape.x1);
            }
        double first = to, last = from;
        for (const auto& [x0, x1] : ticks)
            if (x0 > from && x1 < to) first = std::min(first, x0), last = std::max(last, x0);
        return {first, last};
    }

    // The noise of the line and the tick finding in percent: 12 lines give
    // the vertical values; the full width spans five ticks, a camera of 1.1
    // inches two or three (0.03 % of a centimetre at 300 dpi is 0.035 pixel).
    static constexpr double kLineTolerance = 0.02;
    static constexpr double kFullTolerance = 0.01;
    static constexpr double kTickTolerance = 0.03;
    // The sheet's printed part and the task's sheet width: a partition of
    // 2.2 inches, 1.1 inches (two or three ticks) in each camera.
    double m_printedInch = 2.2;
    optics::OpticsConfig m_config;
};

TEST_F(Scaling2017ResolutionsEndToEnd, OnePartitionCalibratedAt600ValidatedAt300600And1200)
{
    const auto outcome = RunWithHost("TaskScaling2017=1\n", ProgramSection(1, m_printedInch));
    EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
    // The sheet asked for once: for the validation it is in already.
    EXPECT_EQ(m_asked, (std::vector<int32_t>{qln::worker::kSheetScaling}));
    const std::string result = Section(outcome.resultIni, "Scaling2017");
    ASSERT_FALSE(result.empty()) << outcome.resultIni;
    // The centred partition, about half of its ticks' span in each camera.
    const double left = (m_config.cameras * kNarrowCameraInch - m_printedInch) / 2;
    const auto [from, to] = TickSpan(optics::SheetKind::Scaling2017, left, left + m_printedInch);
    const double truthX = optics::Scaling2017HorizontalPercentOver(m_config, from, to);
    EXPECT_NEAR(truthX, -kCameraAErrorPercent / 2, 0.03);
    const double x = std::stod(SectionValue(result, "ScalingPercentageX"));
    EXPECT_NEAR(x, truthX, kFullTolerance) << result;
    EXPECT_NEAR(std::stod(SectionValue(result, "ScalingPercentageY")), -kFeedErrorPercent, kLineTolerance) << result;
    ExpectTheTruth(result, "Calibrate__600dpi_part0_", 1.0, kFeedErrorPercent, {0, 1}, from, to, false);
    // The validation's pages carry the X scaling written (thousandths of a
    // percent, truncated toward zero) and the Y scaling's cancelled feed.
    const double pageScale = 1.0 + static_cast<int>(x * 1000.0 + 0.5) / 100000.0;
    for (const char* dpi : {"_300", "_600", "1200"})
        ExpectTheTruth(result, std::string("Validate__") + dpi + "dpi_part0_", pageScale, 0.0, {0, 1}, from, to, true);
    if (HasFailure()) std::cerr << result;
}

}  // namespace
