// The worker's TaskMeasureCalibrationSheet end to end against the emulator's
// golden thread sheet with SkipBasicCalib: the runner thread loads
// libPrimetune.so from the program's folder and runs its measure item, whose
// dialog comes up on this Qt host's thread; the host presses "Scan Golden
// Thread target..." and then "OK", and the result file holds the corrected
// black the dialog showed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <dlfcn.h>
#include <opencv2/objdetect.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "ScannerTestFiles.h"
#include "SheetPictures.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/golden_thread_sheet.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "PTW00035";
constexpr char kHostName[] = "QLNEMU-PTWORKER";
// At the 300 dpi of the golden thread scan, one module is 300 / 60 = 5 pixels wide.
constexpr double kModuleInch = 1.0 / 60.0;

// The application is made once and never deleted, so later tests in the process share it.
// QApplication keeps references to argc and argv, which is why they are static. The platform
// variable must be set before construction; the 0 leaves a value from the environment in place.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "primetune_worker_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Looks a control up by its object name, which is the decimal control id. The result is null when
// there is no such child or when it isn't a T, so a caller polling an unknown dialog has to check
// it.
template <typename T>
T* Child(QWidget* w, int id)
{
    return w->findChild<T*>(QString::number(id));
}

// Every file below a folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    std::error_code ec;
    // Errors go to ec instead of being thrown: a folder that can't be opened gives an empty map,
    // and a failed step ends the walk with the files found so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) files[it->path().string()] = {it->file_size(ec), it->last_write_time(ec)};
    return files;
}

// The added slash keeps siblings apart: /r/logs2/a is not below /r/logs. weakly_canonical also
// accepts paths whose last parts don't exist.
bool Below(const std::string& path, const std::string& folder)
{
    return fs::weakly_canonical(path).string().rfind(fs::weakly_canonical(folder).string() + "/", 0) == 0;
}

class MeasureWorkerEmulator : public ::testing::Test {
protected:
    void Start(const std::string& preset, double widthInch)
    {
        App();
        CCancel::Reset();
        cv::Mat code;
        cv::QRCodeEncoder::create()->encode(sheettest::QrText(sheettest::ThirtyTriples({2500, 50, -120})), code);
        auto sheet = std::make_shared<qlnemu::optics::GoldenThreadSheet>();
        sheet->moduleInch = kModuleInch;
        // The 12-inch window is centred across the scanner and the symbol starts one inch into it:
        // for 32 inches, (32 - 12) / 2 + 1 = 11 inches from the left.
        const double symbolLeft = (widthInch - 12.0) / 2.0 + 1.0;
        // The encoded picture includes a border of 4 modules, so its corner lies 4 / 60 inch left
        // of and above the symbol's.
        sheet->codeLeftInch = symbolLeft - 4 * kModuleInch;
        sheet->codeTopInch = 1.0 - 4 * kModuleInch;
        for (int r = 0; r < code.rows; ++r) {
            sheet->modules.emplace_back();
            // The encoder draws dark modules as 0, while the sheet marks them with 1.
            for (int c = 0; c < code.cols; ++c) sheet->modules.back().push_back(code.at<uint8_t>(r, c) == 0 ? 1 : 0);
        }
        // Patch 21 is placed from the symbol's corner, not from the border's, and has the colour
        // that the code's 2500, 50, -120 gives in hundredths.
        sheet->squares.push_back({symbolLeft + qlnemu::optics::kPatch21RightInch,
                                  1.0 + qlnemu::optics::kPatch21DownInch, qlnemu::optics::kPatch21SideInch,
                                  {25.0, 0.5, -1.2}});

        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, preset, kHostName, kSerial, [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::GoldenThread;
            s.optics.goldenThread = sheet;
        }));
        m_bin = primetunetest::UseProgramFolder(m_root);
    }

    void TearDown() override
    {
        // Also runs after a failed ASSERT in the test body, so the program folder set by Start
        // doesn't carry over to the next test.
        SetProgramFolderForTesting("");
        m_station.Stop();
        CCancel::Reset();
    }

    void WriteProgram()
    {
        m_program = m_root.sub("MeasureSheet.ini");
        // Binary mode writes the explicit CRLF line ends unchanged.
        std::ofstream program(m_program, std::ios::binary | std::ios::trunc);
        program << "[Setup]\r\nApplicationName=MeasureSheetRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
                   "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
                << "[Tasks]\r\nTaskMeasureCalibrationSheet=1\r\n"
                << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
                << "[MeasureCalibrationSheet]\r\nSheet=none\r\nEstimatedTime=10\r\nSkipBasicCalib=1\r\n";
    }

    // Takes the first .ini the walk meets, so it counts on the run leaving just one below logs.
    // The task program is an .ini too, but lies outside that folder.
    std::string ResultFile() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("logs")))
            if (entry.is_regular_file() && entry.path().extension() == ".ini") return entry.path().string();
        return {};
    }

    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
    // Refers into m_station, which therefore has to be declared before it.
    int& m_id = m_station.id;
    std::string m_bin;
    std::string m_program;
};

TEST_F(MeasureWorkerEmulator, TheWorkerWritesTheCorrectedBlackTheDialogShowed)
{
    ASSERT_NO_FATAL_FAILURE(Start("ccd", 32.0));
    WriteProgram();
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    shared.m_scannerIndex = m_id;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(m_program);
    ASSERT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(m_root.sub("logs"));
    ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);
    // Taken after the program file is written, so that file counts as already there and not as
    // output of the run.
    const auto before = Snapshot(m_root.root());

    // The host: the dialog, the measurement, then "OK". The dialog runs its
    // own event loop on this thread: a timer drives it from inside.
    std::string shownValue;
    // The two flags carry the progress between calls of the callback below, which does at most one
    // click per call.
    bool pressedScan = false;
    bool pressedOk = false;
    std::vector<QlnResult> errors = primetunetest::RunTasksHosted(shared, 24000, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || pressedOk) return;
        auto* scan = Child<QAbstractButton>(modal, 1107);
        auto* close = Child<QAbstractButton>(modal, 2);
        // A modal widget without both buttons is not the measure dialog; it is left alone and the
        // next call looks again.
        if (scan == nullptr || close == nullptr) return;
        if (!pressedScan) {
            if (scan->text() != "Scan Golden Thread target..." || !scan->isEnabled()) return;
            scan->click();
            pressedScan = true;
        } else if (close->text() == "OK") {
            // The close button reads "OK" only once a measurement has succeeded. The value is read
            // before the click, while the dialog is still up, and pressedOk is set first so that a
            // call arriving during the click returns at once.
            shownValue = Child<QLineEdit>(modal, 1108)->text().toStdString();
            pressedOk = true;
            close->click();
        }
    });
    // Printed ahead of the ASSERT, which leaves the test.
    if (!pressedOk) {
        primetunetest::PrintRunFiles(m_root.root(), {".log", ".ini"});
    }
    ASSERT_TRUE(pressedOk);
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
    // With an empty value the search below would match the bare key and prove nothing.
    ASSERT_FALSE(shownValue.empty());
    const std::string file = ResultFile();
    ASSERT_FALSE(file.empty());
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("modifiedBlacklLabValue = " + shownValue), std::string::npos) << text;
    // The run writes only in its log folders (its result folder is below
    // them) and the suite's data folder; nothing is removed. The runtime
    // folder holds the scanner library's named kernel objects, not files of
    // the run.
    const auto after = Snapshot(m_root.root());
    const std::string data = qln::environment::GetProgramDataFolder().string();
    for (const auto& [path, state] : after) {
        // A file with the same size and time as before is skipped; new and changed ones must lie
        // in an allowed folder.
        const auto was = before.find(path);
        if (was != before.end() && was->second == state) continue;
        EXPECT_TRUE(Below(path, m_root.sub("logs")) || Below(path, data) || Below(path, m_root.root() + "/run/kobj"))
            << path;
    }
    for (const auto& [path, state] : before) EXPECT_EQ(after.count(path), 1u) << path << " removed";
}

}  // namespace
}  // namespace qln::worker
