// The worker's A2 proxy tasks end to end against the emulator: the runner
// thread loads libSidetrim.so from the program's folder and runs the task's
// item with its settings and results records while this thread, the Qt
// host, steps the dialog as the technician would. "A2LightPathAdjustment"
// on the light path station (one "&Do Test", then "E&xit") writes the light
// path record's tilts; "A2CISPositionAdjustment" on the three-CIS station
// runs the position dialog (Wizard false; its "E&xit" records the six edge
// views into the CIS record's lists) or the focus wizard (Wizard true; the
// technician's cancel is the task's 120 "User cancelled." and a cancelled
// run).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "emulator/optical_model.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "sidetrim_worker_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    // The plug-in stays mapped after the task unloads it, so that the leak
    // check can name what it left.
    static void* const keepPlugin = ::dlopen((plat::ProgramFolder() + "/libSidetrim.so").c_str(), RTLD_NOW);
    (void)keepPlugin;
    return *app;
}

std::string ResultText(const std::string& folder)
{
    std::string all;
    if (!fs::exists(folder))
        return all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".ini") {
            std::ifstream in(entry.path());
            all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    return all;
}

struct TaskRun {
    std::vector<QlnResult> errors;
    bool closed = false;
    std::string results;
};

// One task `task` with `section` as its settings, run by a worker's runner
// thread on the station while this thread calls `step` with the modal
// dialog every few milliseconds; `step` returns true once it has closed it.
TaskRun RunTask(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station, const std::string& task,
                const std::string& section, const std::function<bool(QDialog&)>& step)
{
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub("A2Adjust.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=A2AdjustRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTask" << task << "=1\r\n"
        << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
        << "[" << task << "]\r\nSheet=none\r\nEstimatedTime=10\r\nIgnoreWarnings=1\r\n"
        << section;
    TaskRun out;
    CFidelloWorkerSharedResource shared;
    primetunetest::ReadWorkerProgram(shared, station.id, program, root.sub("logs"));

    out.errors = primetunetest::RunTasksHosted(shared, 24000, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr && !out.closed)
            out.closed = step(*modal);
    });
    SetProgramFolderForTesting("");
    out.results = ResultText(root.sub("logs"));
    if (!out.closed || ::testing::Test::HasFailure())
        primetunetest::PrintRunFiles(root.root(), {".log", ".ini"});
    return out;
}

QPushButton* Button(QDialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }

TEST(SidetrimWorkerEmulator, TheLightPathTaskRunsItsItemAndWritesTheMeasuredTilts)
{
    App();
    CCancel::Reset();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    constexpr double kBlur = 0.002;
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "cis-level", "QLNEMU-A2LPW", "A2W000000001", [](qlnemu::ScannerSettings& s) {
        s.generation = 10;
        s.optics.cameras = 1;
        s.cameraCount = 1;
        s.widthUnits = 8 * 1200;
        s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
        s.optics.blurInch.assign(1, {{{kBlur, kBlur}, {kBlur, kBlur}, {kBlur, kBlur}}});
        s.dpiModeResolutions = {400};
        auto& spec = s.optics.a2LightPath;
        spec.newScanner = true;
        spec.dpi = 400;
        spec.lengthInch = 12.75;
        spec.tiltPxPerInch[qlnemu::optics::kA2Front] = 0.3;
        spec.tiltPxPerInch[qlnemu::optics::kA2Rear] = -0.2;
    }));
    // "&Do Test" is pressed once the live loop runs (the dialog ignores it
    // while its set-up thread runs); "E&xit" once the mirror carriage
    // measurement has set the slider to its lines and the live loop runs again.
    int polls = 0, pressed = 0, lines = 0;
    const TaskRun run = RunTask(
        root, station, "A2LightPathAdjustment",
        "Scanline_Tilt_Limit=5\r\nScanline_Deviation_Limit=10\r\nKPlateRangePixels=22\r\n"
        "MirrorCarriage_Tilt_Limit=10\r\nSWU=1\r\nSWU_Deviation_Limit=1\r\nSWU_Centering_Limit=1\r\n",
        [&](QDialog& d) {
            if (d.objectName() != "912")
                return false;
            ++polls;
            if (pressed == 0) {
                if (!Button(d, 10015)->isEnabled())
                    return false;
                pressed = polls;
                Button(d, 10000)->click();
                return false;
            }
            auto* slider = d.findChild<QSlider*>("10016");
            if (lines == 0 && slider != nullptr && slider->isEnabled() && slider->maximum() > 0)
                lines = slider->maximum() + 1;
            if (lines == 0 || polls < pressed + 40 || !Button(d, 2)->isEnabled())
                return false;
            Button(d, 2)->click();
            return true;
        });
    station.Stop();
    CCancel::Reset();
    ASSERT_TRUE(run.closed);
    ASSERT_EQ(run.errors.size(), 1u);
    // Both tilts within the limit of 10 pixels: the run passed.
    EXPECT_EQ(run.errors[0], 0u) << run.results;
    // The item wrote the scan line's tilt and deviation (the measurement's
    // blue difference and mean) and the mirror carriage's front and rear tilts
    // into the task's record, whose lines read them by layout.
    for (const char* key : {"[A2LightPathAdjustment]", "Scanline_Tilt = ", "Scanline_Deviation = "})
        EXPECT_NE(run.results.find(key), std::string::npos) << key << "\n" << run.results;
    // The tilts against the station's truth over the measured length.
    ASSERT_GT(lines, 400);
    const double span = lines / 400.0;
    const struct {
        const char* key;
        double truth;
    } tilts[] = {{"MirrorCarriage_Tilt_Front = ", 0.3 * span}, {"MirrorCarriage_Tilt_Rear = ", -0.2 * span}};
    for (const auto& t : tilts) {
        const size_t at = run.results.find(t.key);
        ASSERT_NE(at, std::string::npos) << t.key << "\n" << run.results;
        const double value = std::strtod(run.results.c_str() + at + std::strlen(t.key), nullptr);
        EXPECT_NEAR(value, t.truth, 0.1) << t.key;
        EXPECT_NE(run.results.find("\t(<>10.00) OK", at), std::string::npos) << t.key;
    }
}

class SidetrimCisWorkerEmulator : public ::testing::TestWithParam<bool> {};

TEST_P(SidetrimCisWorkerEmulator, TheCisTaskRunsTheItemItsWizardSettingNames)
{
    const bool wizard = GetParam();
    App();
    CCancel::Reset();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    constexpr double kSharp = 0.0008;
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "cis-level", "QLNEMU-A2CW", "A2C000000009", [](qlnemu::ScannerSettings& s) {
        s.generation = 10;
        s.paperSetUpMs = 4000;
        s.optics.cameras = 3;
        s.cameraCount = 3;
        s.optics.sheet = qlnemu::optics::SheetKind::Check;
        s.inquiryBytes.push_back({0xC4, 58, {0x00, 0x0A}});
        s.dpiModeResolutions = {600};
        s.optics.blurInch.assign(3, {{{kSharp, kSharp}, {kSharp, kSharp}, {kSharp, kSharp}}});
    }));
    int polls = 0;
    const char* const dialog = wizard ? "10006" : "10005";
    const TaskRun run = RunTask(root, station, "A2CISPositionAdjustment",
                                std::string("MoveCarriageToPosition=4.5\r\nScanResolution=600\r\nWizard=") +
                                    (wizard ? "1" : "0") + "\r\n",
                                [&](QDialog& d) {
                                    if (d.objectName() != dialog || ++polls < 60)
                                        return false;
                                    if (wizard) {
                                        d.reject();  // Esc
                                    } else {
                                        if (!Button(d, 2)->isEnabled())
                                            return false;
                                        Button(d, 2)->click();
                                    }
                                    return true;
                                });
    station.Stop();
    CCancel::Reset();
    ASSERT_TRUE(run.closed);
    EXPECT_NE(run.results.find("[A2CISPositionAdjustment]"), std::string::npos) << run.results;
    if (wizard) {
        // The technician's cancel is the task's result, and the run is a
        // cancelled one.
        char code[32];
        std::snprintf(code, sizeof code, "QlnResult     = 0x%08X", static_cast<unsigned>(ToQlnResult(120)));
        for (const char* line : {static_cast<const char*>(code), "User cancelled.", "Cancelled = 1"})
            EXPECT_NE(run.results.find(line), std::string::npos) << line << "\n" << run.results;
    } else {
        EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
        // The six edge views recorded into the CIS record's lists: every
        // CIS, both ends, every colour has its value.
        for (const char* key : {"FocusValue_CIS_A_Left_Red", "FocusValue_CIS_B_Right_Green", "FocusValue_CIS_C_Left_Blue"})
            EXPECT_NE(run.results.find(key), std::string::npos) << key << "\n" << run.results;
        EXPECT_EQ(run.results.find("ERROR: No values!!"), std::string::npos) << run.results;
    }
}

INSTANTIATE_TEST_SUITE_P(Wizard, SidetrimCisWorkerEmulator, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Wizard") : std::string("Position"); });

}  // namespace
}  // namespace qln::worker
