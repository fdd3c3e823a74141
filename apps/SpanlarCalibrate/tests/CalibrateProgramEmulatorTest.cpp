// The built calibration program started as a user starts it: "-calibrate:<n>"
// for the emulator's scanner (registered in a private root), on the offscreen
// platform, on a private session bus with dbus-monitor recording the run
// signal, over the built worker library and the model folder's programs
// beside it. The operator's hand is the driver loaded into the program
// (LD_PRELOAD): it presses the full calibration button, puts each sheet in
// through the emulator's control socket when the program asks for it and
// presses OK, and closes the dialog on its result page.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CalibrateEmulatorStation.h"
#include "FasterClock.h"
#include "PrivateSessionBus.h"
#include "binding/ScanFwd.h"
#include "calibrate/CalibrateMessages.h"
#include "calibrate/CalibrateTexts.h"
#include "frontend/scan_binding.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace qln::calibrate;
using namespace calibratetest;

// What the driver saw, by kind: the texts of the lines of one kind.
std::vector<std::string> Seen(const std::string& record, const std::string& kind) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < record.size()) {
        const std::size_t end = std::min(record.find('\n', at), record.size());
        const std::string line = record.substr(at, end - at);
        if (line.compare(0, kind.size() + 1, kind + " ") == 0)
            out.push_back(line.substr(kind.size() + 1));
        else if (line == kind)
            out.emplace_back();
        at = end + 1;
    }
    return out;
}

// The error log entries below the root, whichever folder the product's
// type puts "ErrorLog.txt" in.
std::string ErrorLogs(const fs::path& root) {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && e.path().filename() == "ErrorLog.txt")
            out += ReadText(e.path());
    return out;
}

class CalibrateProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateSessionBus::Available())
            GTEST_SKIP() << "dbus-run-session and dbus-monitor (dbus-daemon, dbus-bin; tools/setup-debian.sh)";
        // The emulator's moves on the pace of the program's run (the driver
        // gives the worker library and Calport there the same clock), from
        // before it starts. Never freed: the emulator's threads read it.
        static qlntest::FasterClock* const clock = new qlntest::FasterClock(qlntest::kRunClockFactor);
        plat::SetClock(clock);
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root));
        // The number the scanning application would hand the program: the
        // station's scanner in the library's list. The library is closed
        // again before the program opens it.
        static void* const scannerLibrary = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
        ASSERT_NE(scannerLibrary, nullptr);
        ASSERT_EQ(ScanFwd_OpenLib2(qln::frontend::kFrontEndCallerId), 0);
        int handle = 0;
        FindTheStationsScanner(handle);
        ScanFwd_CloseLib();
        ASSERT_FALSE(HasFatalFailure());
        m_scanner = handle;
        m_record = m_root.sub("driver.txt");
    }

    void TearDown() override { m_station.Stop(); }

    // Runs the program to its end; `poll` runs while it does.
    void RunProgram(const std::string& sheets, const std::function<void()>& poll = {}) {
        const char* ini = std::getenv("QLN_LOWLEVEL_INI");
        ASSERT_NE(ini, nullptr);
        ASSERT_NO_FATAL_FAILURE(m_bus.Start(QLN_CALIBRATE_PROGRAM, "-calibrate:" + std::to_string(m_scanner),
                                            PrivateSessionBus::End::ByItself, kScannerFreeRescanText,
                                            {"QLN_ROOT=" + qlntest::LibraryTestRoot::root(),
                                             std::string("QLN_LOWLEVEL_INI=") + ini,
                                             "QLN_CALIBRATE_DRIVER_RECORD=" + m_record,
                                             "QLN_CALIBRATE_DRIVER_CONTROL=" + m_station.ControlPath(),
                                             "QLN_CALIBRATE_DRIVER_SHEETS=" + sheets,
                                             "QLN_CALIBRATE_DRIVER_CLOCK_FACTOR=" + std::to_string(qlntest::kRunClockFactor)},
                                            QLN_CALIBRATE_DRIVER));
        m_exitCode = m_bus.Wait(poll);
    }

    // The program's busy at its start and its free with a rescan at its
    // end, each with its process id, and nothing else on the signal.
    void ExpectBusyThenFreeRescan() {
        const auto seen = RunSignals(m_bus.Monitor());
        const std::string pid = m_bus.ProgramPid();
        const std::vector<std::pair<std::string, std::string>> expected{{kScannerBusyText, pid},
                                                                        {kScannerFreeRescanText, pid}};
        EXPECT_EQ(seen, expected) << m_bus.Monitor();
    }

    std::string Diagnosis() const { return ReadText(m_record) + "\n" + m_bus.ProgramOutput(); }

    qlntest::LibraryTestRoot m_root;
    CalibrationStation m_station;
    PrivateSessionBus m_bus;
    int m_scanner = 0;
    std::string m_record;
    int m_exitCode = -1;
};

// The full calibration: the sheets of the model's program go in at the
// three questions, the result page says it passed, the scanner holds the
// calibration the model calls for, and the program says busy and then
// free with a rescan, and ends with 0.
TEST_F(CalibrateProgramRun, TheFullCalibrationCalibratesTheScannerAndEndsWithTheFreeRescanMessage) {
    ASSERT_FALSE(m_station.StoredACalibration());
    ASSERT_NO_FATAL_FAILURE(RunProgram("calibration,stitching,it8"));
    EXPECT_EQ(m_exitCode, 0) << Diagnosis();
    const std::string record = ReadText(m_record);
    EXPECT_EQ(Seen(record, "dialog").size(), 1u) << Diagnosis();
    EXPECT_EQ(Seen(record, "box"), std::vector<std::string>(3, CalibrateText(10814))) << Diagnosis();
    EXPECT_EQ(Seen(record, "sheet"),
              (std::vector<std::string>{"calibration ok", "stitching ok", "it8 ok"}))
        << Diagnosis();
    EXPECT_TRUE(Seen(record, "modal").empty()) << Diagnosis();
    EXPECT_EQ(Seen(record, "result"), std::vector<std::string>{"Calibration successful."}) << Diagnosis();

    EXPECT_TRUE(m_station.StoredACalibration()) << "nothing stored in the special flash";
    ASSERT_NO_FATAL_FAILURE(ExpectTheFullCalibrationOfTheModel(NewestResultText(qlntest::LibraryTestRoot::root()),
                                                               *m_station.Emulator().OpticalModel(0)));
    ExpectBusyThenFreeRescan();
    EXPECT_EQ(ErrorLogs(qlntest::LibraryTestRoot::root()), "");
}

// The scanner goes away halfway through the basic calibration: the result
// page has the worker's text of the failure, the error log an entry of the
// calibration tool, and the program still ends as always.
TEST_F(CalibrateProgramRun, AScannerLostHalfwayEndsOnTheWorkersErrorWithAnErrorLogEntry) {
    m_station.Emulator().ClearCommandLog();
    bool stopped = false;
    ASSERT_NO_FATAL_FAILURE(RunProgram("calibration", [this, &stopped] {
        if (!stopped && m_station.WroteLightCurrents()) {
            stopped = true;
            m_station.Emulator().Stop();
        }
    }));
    ASSERT_TRUE(stopped) << "the calibration never wrote its light currents\n" << Diagnosis();
    EXPECT_EQ(m_exitCode, 0) << Diagnosis();
    const std::string record = ReadText(m_record);
    const std::vector<std::string> result = Seen(record, "result");
    ASSERT_EQ(result.size(), 1u) << Diagnosis();
    EXPECT_NE(result[0], "Calibration successful.");
    EXPECT_FALSE(result[0].empty());
    const std::string log = ErrorLogs(qlntest::LibraryTestRoot::root());
    EXPECT_NE(log.find("Calibration Tool"), std::string::npos) << log;
    // The entry has the text the page showed (its first line at least).
    EXPECT_NE(log.find(result[0].substr(0, result[0].find("\\n"))), std::string::npos) << log << "\n" << result[0];
    EXPECT_FALSE(m_station.StoredACalibration());
    ExpectBusyThenFreeRescan();
}

}  // namespace
