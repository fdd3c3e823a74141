// "66. Measure Wavelength" from a calibration program: the worker's runner
// thread runs the proxy task CTaskMeasureWavelength, which loads
// libCheckbench.so ("Checkbench.dll") beside the program and hands the item
// its settings record (the program's MeasureWavelength section) and its
// results record. The dialog comes up on this Qt host's thread.
//
// The worker installs no caption texts for its tasks, so the item runs
// without a global caption: the dialog reads no settings of its own, keeps
// the host's record, and has no log root, so Continue ends with "Log Path
// missing in [SETUP]" and nothing is measured or written. The run checks
// exactly that; the measured run with its records is the service's
// (WavelengthServiceTest.cpp).
#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "Sharedstate/RunFlags.h"
#include "StationRun.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

class WavelengthWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        std::string why;
        ASSERT_TRUE(m_station.ConfigureSpectrometer(why)) << why;
        m_station.WriteHostIni(WAVELENGTH_STUB_DB_PROGRAM);
        ASSERT_NO_FATAL_FAILURE(m_emulated.Start(m_root, "cis-current", "QLNEMU-CBWLWORK", "CBW000000066",
                                                 [](qlnemu::ScannerSettings& s) {
                                                     s.cameraCount = 2;
                                                     s.cisModule = wavelengthrun::spectral::CisModuleLeds{};
                                                 }));
        m_emulator = m_emulated.emulator.get();
    }
    void TearDown() override
    {
        m_emulator = nullptr;
        m_emulated.Stop();
        CCancel::Reset();
    }

    // The calibration program with the one task, run by a worker's runner
    // thread while this thread, the Qt host, lets the operator work; the
    // runner's errors.
    std::vector<QlnResult> RunProgram(wavelengthrun::Operator& person)
    {
        (void)primetunetest::UseProgramFolder(m_root);
        const std::string program = m_root.sub("MeasureWavelength.ini");
        std::ofstream(program, std::ios::binary)
            << "[Setup]\r\nApplicationName=MeasureWavelengthRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
            << "[Tasks]\r\nTaskMeasureWavelength=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[MeasureWavelength]\r\nSheet=none\r\nEstimatedTime=15\r\n"
            << wavelengthrun::Station::WavelengthKeys();
        std::vector<QlnResult> errors;
        CFidelloWorkerSharedResource shared;
        InitializeSharedResource(&shared);
        shared.m_scannerIndex = m_emulated.id;
        shared.m_releaseScanner = true;
        shared.m_broadcast = false;
        shared.m_setup.SetProgramFile(program);
        EXPECT_EQ(shared.m_setup.Read(), 0u);
        shared.m_setup.SetLogPath(m_root.sub("runlogs"));
        EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);

        std::atomic<bool> done{false};
        std::thread runner([&] {
            errors = RunnerThreadMain(shared);
            done = true;
        });
        for (int i = 0; i < 12000 && !done && !person.Finished(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A run that never reached its end: the windows still open are
        // closed so that the runner can end and the test reports what it saw.
        for (int i = 0; i < 2000 && !done; ++i) {
            if (!person.Finished())
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    std::cerr << "closing " << modal->windowTitle().toStdString() << " ("
                              << modal->objectName().toStdString() << ")\n";
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                }
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        runner.join();
        SetProgramFolderForTesting("");
        return errors;
    }

    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_emulated;
    qlnemu::CScannerEmulator* m_emulator = nullptr;
    wavelengthrun::Station m_station{m_root.sub("station"), m_emulator};
};

TEST_F(WavelengthWorker, TheProxyRunsTheItemWhichWithoutACaptionMissesItsLogPathAndWritesNothing)
{
    wavelengthrun::Operator person({"WL00003"});
    const std::vector<QlnResult> errors = RunProgram(person);
    ASSERT_TRUE(person.Finished());
    // No caption: the dialog's own title, no settings of its own.
    EXPECT_EQ(person.DialogTitle(), "Measure Wavelength");
    ASSERT_EQ(person.Boxes().size(), 1u);
    EXPECT_NE(person.Boxes()[0].find("|Log Path missing in [SETUP]"), std::string::npos) << person.Boxes()[0];
    // The module without output paths is not measured: the item's code
    // stays 0 and the task ends without an error.
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
    EXPECT_EQ(m_station.CountOf("SWDscan") + m_station.CountOf("SWDscanLV"), 0);
    EXPECT_FALSE(fs::exists(m_station.LogRoot()));
    EXPECT_TRUE(m_station.DbLines().empty());
}

}  // namespace
}  // namespace qln::worker
