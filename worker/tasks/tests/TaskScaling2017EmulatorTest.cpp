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
#include <filesystem>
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
    void TearDown() override
    {
        // The task's own account of what it found, for a run that failed.
        if (HasFailure())
            for (const std::string& line : LogLines())
                if (line.find("DPI=") != std::string::npos || line.find("amera") != std::string::npos ||
                    line.find("Vertical") != std::string::npos || line.find("Ticks") != std::string::npos)
                    std::cerr << line.substr(0, 300) << "\n";
        ProgramRunTest::TearDown();
    }

    // The lines of the run's log files.
    std::vector<std::string> LogLines() const
    {
        TheLog().Flush();
        std::vector<std::string> lines;
        std::error_code ec;
        for (const auto& f : std::filesystem::recursive_directory_iterator(m_root.sub(""), ec)) {
            if (!f.is_regular_file()) continue;
            std::ifstream in(f.path());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        return lines;
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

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
// validation at 300, 600 and 1200 dpi, on narrow scanners (the 1200 dpi scans
// stay small) whose cameras' lenses magnify differently. The magnifications
// are chosen so that every DPI mode's page start and stop cover the cameras'
// pitches to the pixel (a third of a percent of 600 pixels is two, four
// ninths of a percent of 450 pixels is two), so that the pages' only width
// errors are the lenses'.
struct NarrowStation {
    int cameras = 2;
    double cameraInch = 2.0;
    std::vector<double> xScaleErrorPercent;
    optics::SheetKind firstSheet = optics::SheetKind::Scaling2017;
    // The sheet's printed part and the task's sheet width.
    double printedInch = 2.2;
};

class Scaling2017ResolutionsEndToEnd : public Scaling2017HostRun {
protected:
    explicit Scaling2017ResolutionsEndToEnd(NarrowStation station) : m_station(std::move(station)) {}

    void Configure(qlnemu::ScannerSettings& s) override
    {
        s.optics.cameras = m_station.cameras;
        s.optics.cameraInch = m_station.cameraInch;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = m_station.firstSheet;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
        s.optics.cameraXScalePercent = m_station.xScaleErrorPercent;
        // Joins without error: no seeded offsets or lens distortion, the
        // magnifications are the cameras' only X errors.
        s.optics.stitchErrors.assign(static_cast<std::size_t>(m_station.cameras - 1), 0.0);
        s.optics.scaling2017SheetInch = m_station.printedInch + kPrintedMarginInch;
        m_config = qlnemu::OpticsConfigOf(s);
    }

    std::string ProgramSection(int partitions) const
    {
        return "[Scaling2017]\nLogLevel=1\nSheet=none\nCalibrateFullX=1\nCalibrateY=1\nValidateCameraX=1\nValidateFullX=1\n"
               "ValidateY=1\nValidateSkew=1\nSheetWidthInInches=" +
               std::to_string(m_station.printedInch) +
               "\nIgnoredEdgeInInches=0.5\nReferenceLengthInInches=18.5\nPartitions=" + std::to_string(partitions) +
               "\nCalibrationDpi=600\nValidationDpis=300,600,1200\n"
               "CalibrationMaxInchPerSecond=0\nValidationMaxInchPerSecond=0\nRewindMaxInchPerSecond=0\n"
               "LimitHorizontalFullPercentage=0.05\nLimitHorizontalCameraPercentage=0.3\n"
               "LimitVerticalPercentage=0.05\nLimitSkewDegreesPerMeter=0.1\n";
    }

    // The sheet x (inch) that page x (inch) shows: the page is the cameras'
    // page ranges side by side, each camera's pixels as wide as its lens
    // makes them.
    double SheetXOfPage(double pageInch) const
    {
        const auto model = m_emulator->OpticalModel(0);
        constexpr int kDpi = 600;
        double column = pageInch * kDpi;
        for (int c = 0; c < m_config.cameras; ++c) {
            const auto [start, stop] = model->PageStartStop(c, kDpi);
            const double count = stop - start + 1;
            if (column < count || c + 1 == m_config.cameras)
                return model->SheetX(c, start - model->Layout(c, kDpi).light.first + column, kDpi);
            column -= count;
        }
        return pageInch;
    }

    // The sheet inches from the first to the last tick of a sheet's ruler
    // that lie whole in a partition's window (`from` to `to` on the page):
    // the ticks the task measures its full width over.
    std::pair<double, double> TickSpan(optics::SheetKind kind, double fromPage, double toPage) const
    {
        const double from = SheetXOfPage(fromPage), to = SheetXOfPage(toPage);
        optics::SheetOptions options;
        options.scaling2017SheetInch = m_station.printedInch + kPrintedMarginInch;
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

    // One step's partition at a resolution.
    struct Measured {
        std::string prefix;           // "Validate__1200dpi_part1_"
        char firstWithData, lastWithData;
        std::vector<int> used;        // the cameras measured
        std::pair<double, double> ticks;  // their span on the sheet, inch
    };

    // Every value of a step's partition against its truth: the cameras'
    // magnifications on a page of the given width scale and the feed error
    // (cancelled in the validation).
    void ExpectTheTruth(const std::string& result, const Measured& m, double pageScale, double feedPercent,
                        bool checked) const
    {
        SCOPED_TRACE(m.prefix);
        auto number = [&](const std::string& name) {
            const std::string v = SectionValue(result, m.prefix + name);
            if (checked) EXPECT_EQ(v.substr(v.size() < 3 ? 0 : v.size() - 3), "\tOK") << m.prefix << name << " " << v;
            return v == "<missing>" ? 1e6 : std::stod(v);
        };
        EXPECT_NEAR(number(std::string("VerticalPercentage_") + m.firstWithData), feedPercent, kLineTolerance);
        EXPECT_NEAR(number(std::string("VerticalPercentage_") + m.lastWithData), feedPercent, kLineTolerance);
        EXPECT_NEAR(number("SkewDegreesPerMeter"), 0.0, 0.05);
        EXPECT_NEAR(number("HorizontalFullPercentage"),
                    optics::Scaling2017HorizontalPercentOver(m_config, m.ticks.first, m.ticks.second, pageScale),
                    kFullTolerance);
        for (int c : m.used) {
            const double e = static_cast<std::size_t>(c) < m_config.xScaleErrorPercent.size()
                                 ? m_config.xScaleErrorPercent[static_cast<std::size_t>(c)]
                                 : 0.0;
            EXPECT_NEAR(number(std::string("HorizontalCameraPercentage_") + static_cast<char>('A' + c)),
                        optics::Scaling2017Truth::HorizontalPercent(e, pageScale), kTickTolerance)
                << "camera " << c;
        }
    }

    // The calibration's values at 600 dpi against the cameras as they are,
    // the X and Y scalings against the truth, and the validation's values
    // at every resolution on the page the X scaling written scales.
    void ExpectTheRun(const std::string& result, const std::vector<Measured>& partitions) const
    {
        double truthX = 0;
        for (const Measured& m : partitions)
            truthX += optics::Scaling2017HorizontalPercentOver(m_config, m.ticks.first, m.ticks.second) /
                      static_cast<double>(partitions.size());
        const double x = std::stod(SectionValue(result, "ScalingPercentageX"));
        EXPECT_NEAR(x, truthX, kFullTolerance);
        EXPECT_NEAR(std::stod(SectionValue(result, "ScalingPercentageY")), -kFeedErrorPercent, kLineTolerance);
        // Thousandths of a percent, truncated toward zero.
        const double pageScale = 1.0 + static_cast<int>(x * 1000.0 + 0.5) / 100000.0;
        for (Measured m : partitions) {
            const std::string part = m.prefix;
            m.prefix = "Calibrate__600dpi_" + part;
            ExpectTheTruth(result, m, 1.0, kFeedErrorPercent, false);
            for (const char* dpi : {"_300", "_600", "1200"}) {
                m.prefix = std::string("Validate__") + dpi + "dpi_" + part;
                ExpectTheTruth(result, m, pageScale, 0.0, true);
            }
        }
    }

    // The noise of the line and the tick finding in percent: 12 lines give
    // the vertical values; the full width spans four or five ticks, a camera
    // of an inch two or three (0.03 % of a centimetre at 300 dpi is 0.035
    // pixel).
    static constexpr double kLineTolerance = 0.02;
    static constexpr double kFullTolerance = 0.01;
    static constexpr double kTickTolerance = 0.03;
    // The printed part a little wider than the task's sheet width: a
    // magnifying camera moves the page of the cameras after it by a few
    // pixels, and a window at the printed part's edge would miss it.
    static constexpr double kPrintedMarginInch = 0.1;
    NarrowStation m_station;
    optics::OpticsConfig m_config;
};

// Two cameras of 2 inches, camera A a third of a percent wider; the centred
// partition of 2.2 inches measures 1.1 inches in each.
constexpr double kCameraAErrorPercent = 1.0 / 3.0;

class Scaling2017OnePartitionEndToEnd : public Scaling2017ResolutionsEndToEnd {
protected:
    Scaling2017OnePartitionEndToEnd()
        : Scaling2017ResolutionsEndToEnd({2, 2.0, {kCameraAErrorPercent, 0.0}, optics::SheetKind::Scaling2017, 2.2})
    {
    }
};

TEST_F(Scaling2017OnePartitionEndToEnd, CalibratedAt600ValidatedAt300600And1200)
{
    const auto outcome = RunWithHost("TaskScaling2017=1\n", ProgramSection(1));
    EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
    // The sheet asked for once: for the validation it is in already.
    EXPECT_EQ(m_asked, (std::vector<int32_t>{qln::worker::kSheetScaling}));
    const std::string result = Section(outcome.resultIni, "Scaling2017");
    ASSERT_FALSE(result.empty()) << outcome.resultIni;
    const double left = (m_config.cameras * m_config.cameraInch - m_station.printedInch) / 2;
    const auto ticks = TickSpan(optics::SheetKind::Scaling2017, left, left + m_station.printedInch);
    // About half of the ticks' span in each camera.
    EXPECT_NEAR(optics::Scaling2017HorizontalPercentOver(m_config, ticks.first, ticks.second), -kCameraAErrorPercent / 2,
                0.03);
    ExpectTheRun(result, {{"part0_", 'A', 'B', {0, 1}, ticks}});
    // Each scan of the steps announced in the task's log.
    for (const char* line : {"DPI=600\tPartition=0", "DPI=300\tPartition=0", "DPI=1200\tPartition=0",
                             "Cameras with data A to B", "Using camera A to B"})
        EXPECT_TRUE(Logged(line)) << line;
    if (HasFailure()) std::cerr << result;
}

// Three cameras of 1.5 inches, A and C four ninths of a percent wider, B as
// it is; the left sheet's partition (0.5 to 2.5 inches) uses camera A and
// sees B, the right sheet's (2 to 4 inches) uses camera C and sees B, so that
// each partition's full width mixes the magnifications.
constexpr double kOuterCameraErrorPercent = 4.0 / 9.0;

class Scaling2017TwoPartitionsEndToEnd : public Scaling2017ResolutionsEndToEnd {
protected:
    Scaling2017TwoPartitionsEndToEnd()
        : Scaling2017ResolutionsEndToEnd({3, 1.5, {kOuterCameraErrorPercent, 0.0, kOuterCameraErrorPercent},
                                          optics::SheetKind::Scaling2017Left, 2.5})
    {
    }
};

TEST_F(Scaling2017TwoPartitionsEndToEnd, CalibratedAt600ValidatedAt300600And1200)
{
    const auto outcome = RunWithHost("TaskScaling2017=1\n", ProgramSection(2));
    EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
    // A type 7 scanner: the calibration's partitions left then right, the
    // validation's in reverse; the right sheet stays in for its first scan.
    EXPECT_EQ(m_asked, (std::vector<int32_t>{qln::worker::kSheetScalingLeft, qln::worker::kSheetScalingRight,
                                             qln::worker::kSheetScalingLeft}));
    const std::string result = Section(outcome.resultIni, "Scaling2017");
    ASSERT_FALSE(result.empty()) << outcome.resultIni;
    const double width = m_config.cameras * m_config.cameraInch;
    ExpectTheRun(result, {{"part0_", 'A', 'B', {0}, TickSpan(optics::SheetKind::Scaling2017Left, 0.5, 2.5)},
                          {"part1_", 'B', 'C', {2}, TickSpan(optics::SheetKind::Scaling2017Right, width - 2.5, width - 0.5)}});
    if (HasFailure()) std::cerr << result;
}

}  // namespace
