// The worker's CIS match and IT8 match proxy tasks end to end against the
// emulator: the runner thread loads libCheckbench.so from the program's
// folder and runs the item while this Qt host's thread presses "&Do &Test"
// and then Cancel. The scans the items saved are analysed again here and
// compared with the emulator's truth: the ramp sheet seen by cameras of
// known page gains (deviations within 1 level), and the IT8 chart under
// camera A (grey values within 2 levels of the chart's print).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "IT8ReferenceFile.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/match/CisMatchTest.h"
#include "checkbench/match/It8MatchTest.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "emulator/cis_match_sheet.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using namespace qln::checkbench;

constexpr double kCameraInch = 6.0;  // the preset's camera pitch

class MatchWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        m_station.Stop();
        CCancel::Reset();
    }
    // Runs the one task of the program; the host presses Do Test on the
    // dialog `dialogId` once, then Cancel once the test has ended.
    std::vector<QlnResult> Run(const std::string& task, const std::string& section, const char* dialogId, bool& tested)
    {
        (void)primetunetest::UseProgramFolder(m_root);
        const std::string program = m_root.sub("Match.ini");
        std::ofstream(program, std::ios::binary)
            << "[Setup]\r\nApplicationName=MatchRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Continue\r\nSaveScansOnError=0\r\n"
            << "[Tasks]\r\n" << task << "=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[" << section << "]\r\nSheet=none\r\nEstimatedTime=15\r\nLimit=5\r\n";
        CFidelloWorkerSharedResource shared;
        primetunetest::ReadWorkerProgram(shared, m_station.id, program, m_root.sub("logs"));
        std::vector<QlnResult> errors;
        std::atomic<bool> done{false};
        std::thread runner([&] {
            errors = RunnerThreadMain(shared);
            done = true;
        });
        tested = false;
        bool cancelled = false;
        QTimer host;
        host.setInterval(5);
        QObject::connect(&host, &QTimer::timeout, [&] {
            m_station.clock.Advance(5);
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible() || modal->objectName() != dialogId || cancelled) return;
            auto* doTest = modal->findChild<QPushButton*>("1");
            if (!tested) {
                tested = true;
                doTest->click();  // runs the whole test before it returns
                return;
            }
            if (doTest->isEnabled()) {
                modal->findChild<QPushButton*>("2")->click();
                cancelled = true;
            }
        });
        host.start();
        for (int i = 0; i < 60000 && !done; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        host.stop();
        for (int i = 0; i < 2000 && !done; ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(0);
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        runner.join();
        return errors;
    }
    static std::string DataFile(const char* name) { return (qln::environment::GetProgramDataFolder() / name).string(); }

    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(MatchWorkerEmulator, CisMatchMeasuresTheCamerasDeviationsOfTheirPageGains)
{
    // Two stations of the same scanner: first every page gain 1 (each
    // camera's own level of the print), then the gains. The truth of the
    // second: camera c's level is min(255, g_c x its level of the first).
    const std::vector<double> gains = {1.0, 1.03, 1.0, 0.98};
    auto measure = [&](const std::vector<double>& g, const char* host, CCIS_Match_Test& test) {
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", host, "CBM000000001", [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::CisMatch;
            for (double v : g) s.optics.endGain.emplace_back(v, v);
        }));
        bool tested = false;
        const std::vector<QlnResult> errors = Run("TaskCISMatch", "CISMatch", "10503", tested);
        ASSERT_TRUE(tested);
        EXPECT_EQ(errors, std::vector<QlnResult>{0});
        m_station.Stop();
        // The scan the item saved, analysed again.
        ASSERT_EQ(test.m_Picture.ReadTiff(DataFile(kCisMatchScanName).c_str()), 0);
        EXPECT_EQ(test.m_Picture.m_iResolution, 200);
        ASSERT_EQ(test.m_Picture.GetCameraCount(), static_cast<int>(g.size()));
        test.Analyse(test.m_Picture.GetCameraCount());
        for (size_t c = 0; c < g.size(); ++c) ASSERT_EQ(test.m_bFound[c], 1) << c;
    };
    CCIS_Match_Test plain, gained;
    ASSERT_NO_FATAL_FAILURE(measure(std::vector<double>(gains.size(), 1.0), "QLNEMU-CBCIS1", plain));
    ASSERT_NO_FATAL_FAILURE(measure(gains, "QLNEMU-CBCIS2", gained));
    const int cameras = static_cast<int>(gains.size());
    for (int ch = 0; ch < 3; ++ch)
        for (int p = 0; p < kCisMatchPatches; ++p) {
            std::vector<double> level;
            double average = 0;
            for (int c = 0; c < cameras; ++c) {
                level.push_back(std::min(255.0, gains[static_cast<size_t>(c)] * plain.m_dPatchMean[c][ch][p]));
                average += level.back();
            }
            average /= cameras;
            for (int c = 0; c < cameras; ++c)
                EXPECT_NEAR(gained.m_dDeviation[c][ch][p], level[static_cast<size_t>(c)] - average, 1.0)
                    << "camera " << c << " channel " << ch << " patch " << p;
        }
    // Camera B's raised gain shows where the ramp is bright.
    EXPECT_GT(gained.m_dDeviation[1][2][3], 1.0);
}

TEST_F(MatchWorkerEmulator, It8MatchMeasuresCameraAsGreyScale)
{
    auto placement = std::make_shared<qlnemu::optics::IT8ChartPlacement>();
    placement->centreX = kCameraInch / 2;
    placement->centreY = 10.0;
    placement->skewDegrees = -90.0;
    ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", "QLNEMU-CBIT8", "CBI000000001", [&](qlnemu::ScannerSettings& s) {
        s.optics.sheet = qlnemu::optics::SheetKind::IT8Chart;
        s.optics.it8 = placement;
    }));
    const qlnemu::optics::IT8ChartLayout& layout = *m_station.emulator->OpticalModel(0)->Sheet()->IT8Layout();
    // The reference file from the chart's L*a*b* truth.
    it8reference::WriteReferenceFile(
        DataFile(kIt8ReferenceName), it8reference::ReferenceText(layout, 255.0, [&](int k, const double[3], double lab[3]) {
            const auto& l = layout.lab[static_cast<size_t>(k)];
            lab[0] = l.L, lab[1] = l.a, lab[2] = l.b;
        }));
    bool tested = false;
    const std::vector<QlnResult> errors = Run("TaskIT8Match", "IT8Match", "10504", tested);
    ASSERT_TRUE(tested);
    EXPECT_EQ(errors, std::vector<QlnResult>{0});

    CIT8_Match_Test test;
    ASSERT_EQ(test.m_Picture.ReadTiff(DataFile(kIt8ScanName).c_str()), 0);
    EXPECT_EQ(test.m_Picture.m_iResolution, 300);
    test.m_bSaveScan = false;
    test.Analyse();
    ASSERT_EQ(test.m_bFound[0], 1);
    // The truth of a grey patch: camera A's noise-free level of its print
    // over the middle of its light pixels (no correction is stored in the
    // fresh scanner, so the page shows the camera's levels).
    const auto model = m_station.emulator->OpticalModel(0);
    const qlnemu::optics::SensorState state = m_station.emulator->OpticalState(0);
    const qlnemu::optics::CameraLayout cameraA = model->Layout(0, 300);
    auto truthOf = [&](int p, int ch) {
        const auto e = layout.Expected(kIT8GrayFirst + p);
        const qlnemu::optics::Rgb reflectance{e.r / 255.0, e.g / 255.0, e.b / 255.0};
        const int first = cameraA.light.first + (cameraA.light.second - cameraA.light.first) / 6;
        const int last = cameraA.light.second - (cameraA.light.second - cameraA.light.first) / 6;
        double sum = 0;
        for (int x = first; x < last; ++x) sum += model->LevelOnReflectance(state, 0, ch, x, 300, reflectance);
        return std::clamp(sum / (last - first), 0.0, 255.0);
    };
    for (int p = 0; p < kIt8GreyPatches; ++p) {
        const double t[3] = {truthOf(p, 0), truthOf(p, 1), truthOf(p, 2)};
        const auto& lab = layout.lab[static_cast<size_t>(kIT8GrayFirst + p)];
        const double l[3] = {lab.L, lab.a, lab.b};
        double reference[3];
        LabToRgb(l, reference, 280.0, 0, false);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(test.m_dMeasured[0][p][ch], t[ch], 2.0) << "patch " << p << " channel " << ch;
            EXPECT_NEAR(test.m_dReference[p][ch], reference[ch], 1e-3);
        }
    }
    for (int c = 1; c < kMatchCameras; ++c) EXPECT_EQ(test.m_bFound[c], 0);
}

}  // namespace
}  // namespace qln::worker
