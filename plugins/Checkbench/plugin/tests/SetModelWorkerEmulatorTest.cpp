// The worker's set-model proxy task end to end against the emulator: the
// runner thread loads libCheckbench.so from the program's folder and runs
// "63. Set Model", whose models are the program file's own sections (the
// worker sets it as the global ini); this Qt host presses a model's button
// and, once the switch has ended, Exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// Runs a model switch from a worker program and checks the task's errors together with the state
// of the emulated device afterwards. Start brings up a station with a chosen hardware variant and
// a table of model codes, Run writes the program, runs its tasks and plays the operator, and
// VariantNow asks the device which variant it reports. Start has to come first, because Run reads
// the program for the started station's id. The cancel state, the program folder and the global
// ini belong to the process rather than to the fixture, so TearDown resets them.
class SetModelWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        // The run has set this process-wide pointer; it is cleared so that the next test does not
        // start with this program's sections.
        CCaption::SetGlobalIniFilePointer(nullptr);
        m_station.Stop();
        CCancel::Reset();
    }
    void Start(char variant)
    {
        // A fatal failure leaves only the function it occurs in, so the tests wrap their call of
        // Start in the same macro.
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", "QLNEMU-CBMODEL", "CBM000000001",
                                                [variant](qlnemu::ScannerSettings& s) {
                                                    s.hardwareVariant = variant;
                                                    // A code maps to a family and a variant. The family
                                                    // stays the station's own, so only the variant
                                                    // changes: CODE-BETA turns an 'A' station into a
                                                    // 'B'.
                                                    s.modelChanges["CODE-ALPHA"] = {s.familyCode, 'A'};
                                                    s.modelChanges["CODE-BETA"] = {s.familyCode, 'B'};
                                                }));
    }
    // Runs the program; the host presses the button and Exit after the switch.
    std::vector<QlnResult> Run(const std::string& models, const char* button, bool& pressed)
    {
        (void)primetunetest::UseProgramFolder(m_root);
        const std::string program = m_root.sub("SetModel.ini");
        // The stream is a temporary: the file is flushed and closed at the end of this statement,
        // before the program is read back.
        std::ofstream(program, std::ios::binary)
            << "[Setup]\r\nApplicationName=SetModelRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Continue\r\nSaveScansOnError=0\r\n"
            << "[Tasks]\r\nTaskSetModel=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[SetModel]\r\nSheet=none\r\nEstimatedTime=15\r\n" << models;
        CFidelloWorkerSharedResource shared;
        primetunetest::ReadWorkerProgram(shared, m_station.id, program, m_root.sub("logs"));
        pressed = false;
        bool switched = false;
        std::vector<QlnResult> errors = primetunetest::RunTasksHosted(shared, 24000, [&] {
            // The station's clock is manual and moves on only through such calls, here by 5 per
            // poll.
            m_station.clock.Advance(5);
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible() || modal->objectName() != "10507") return;
            auto* model = modal->findChild<QPushButton*>(button);
            auto* exit = modal->findChild<QPushButton*>("2");
            if (!pressed) {
                // Returns with pressed still false, so the next poll tries the button again.
                if (!model->isEnabled()) return;
                // Set before the click is queued: polls go on during the switch and would
                // otherwise queue a second click.
                pressed = true;
                // The switch waits in its own loop; the click returns when it has ended.
                QTimer::singleShot(0, model, [model, &switched] {
                    model->click();
                    switched = true;
                });
                return;
            }
            if (switched && exit->isEnabled()) exit->click();
        }, [&](QWidget& modal) {
            // Ends a dialog that is still open, so that the runner is not left waiting on it.
            if (auto* d = qobject_cast<QDialog*>(&modal)) d->done(0);
        });
        return errors;
    }
    char VariantNow()
    {
        CScanner scanner;
        // '?' equals neither expected variant, so a failed open shows up as a failed comparison.
        if (scanner.OpenScanner(m_station.id, false) != 0) return '?';
        const char variant = static_cast<char>(scanner.InquiryPages().GetUInt8(PageC0, 32, 'A'));
        scanner.CloseScanner(false);
        return variant;
    }

    // Declared before the station, so it is destroyed after the station that was started on it.
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(SetModelWorkerEmulator, ASwitchFromModelAToModelBEndsTheTaskWithoutError)
{
    ASSERT_NO_FATAL_FAILURE(Start('A'));
    bool pressed = false;
    const std::vector<QlnResult> errors =
        Run("[CallProgram_Model_A]\r\nModelCode=CODE-ALPHA\r\nScannerName=Alpha\r\nResultingHardWareVariant=A\r\n"
            "[CallProgram_Model_B]\r\nModelCode=CODE-BETA\r\nScannerName=Beta\r\nResultingHardWareVariant=B\r\n",
            "8043", pressed);
    ASSERT_TRUE(pressed);
    // A run without error gives one entry of 0, not an empty list.
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
    const std::vector<uint8_t> code = m_station.emulator->BufferContents(0, 144);
    // The whole content is compared, so padding after the nine characters would fail too.
    EXPECT_EQ(std::string(code.begin(), code.end()), "CODE-BETA");
    EXPECT_EQ(m_station.emulator->GetStationState(0).coldReboots, 1u);
    EXPECT_EQ(VariantNow(), 'B');
}

TEST_F(SetModelWorkerEmulator, TheReverseWithAWrongExpectedVariantEndsTheTaskWithModelAsError)
{
    // The device starts as 'B' and CODE-ALPHA makes it 'A', but the program expects 'Z'; that
    // mismatch gives 1117.
    ASSERT_NO_FATAL_FAILURE(Start('B'));
    bool pressed = false;
    const std::vector<QlnResult> errors =
        Run("[CallProgram_Model_A]\r\nModelCode=CODE-ALPHA\r\nScannerName=Alpha\r\nResultingHardWareVariant=Z\r\n"
            "[CallProgram_Model_B]\r\nModelCode=CODE-BETA\r\nScannerName=Beta\r\nResultingHardWareVariant=B\r\n",
            "8042", pressed);
    ASSERT_TRUE(pressed);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), ToQlnResult(1117));
    // The switch itself took place: the error reports the unexpected variant and does not bring
    // 'B' back.
    EXPECT_EQ(VariantNow(), 'A');
}

}  // namespace
}  // namespace qln::worker
