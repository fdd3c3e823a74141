// The calibration dialog's runs over the built worker library and the
// scanner library, the scanner being the network scanner emulator's CIS
// preset on loopback: the full calibration and the camera alignment run the
// model folder's program files (FullCalib.ini, MechCalib.ini) as the
// installed program finds them beside the worker library. The operator's
// part is the emulator's control channel: at each sheet question the next
// sheet of the program goes in and the box's OK is pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CalibrateEmulatorStation.h"
#include "FasterClock.h"
#include "binding/ScanFwd.h"
#include "calibrate/CalibrateDlg.h"
#include "calibrate/CalibrateTexts.h"
#include "calibrate/GetIT8ReferenceFileDlg.h"
#include "calport/CalportClock.h"
#include "frontend/scan_binding.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "run/It8Folder.h"
#include "run/WorkerClock.h"

namespace {

namespace fs = std::filesystem;
using namespace qln::calibrate;
using namespace calibratetest;

// The safety net of a run that hangs, not a measured time.
constexpr auto kRunBound = std::chrono::minutes(5);

class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() {
    static int argc = 1;
    static char name[] = "calibrate_run_emulator_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

class CalibrateRun : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // Both libraries stay mapped to the process's end, so the leak check
        // still finds the code of what they keep.
        static void* const scannerLibrary = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
        static void* const worker = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(scannerLibrary, nullptr);
        ASSERT_NE(worker, nullptr);
        // The run's pauses and waits (the worker's, Calport's, the
        // emulator's) on one faster clock, handed over before the emulator
        // starts. Never freed: the worker's threads read it to the end.
        static qlntest::FasterClock* const clock = new qlntest::FasterClock(qlntest::kRunClockFactor);
        const auto setWorkerClock =
            reinterpret_cast<decltype(&FidelloWorker_SetClock)>(::dlsym(worker, "FidelloWorker_SetClock"));
        ASSERT_NE(setWorkerClock, nullptr);
        setWorkerClock(clock);
        Calport_SetClock(clock);
        plat::SetClock(clock);

        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, m_labelIt8Name));
        m_controlPath = m_station.ControlPath();

        ASSERT_EQ(ScanFwd_OpenLib2(qln::frontend::kFrontEndCallerId), 0);
        ScanFwd_ApplyDataProcessing(1);
        int handle = 0;
        ASSERT_NO_FATAL_FAILURE(FindTheStationsScanner(handle));
        ScanFwd_OpenScanner(handle);
        m_scanner = handle;
        m_libraryOpen = true;
    }

    void TearDown() override {
        m_dlg.reset();
        if (m_libraryOpen)
            ScanFwd_CloseLib();
        m_station.Stop();
    }

    // The dialog as the program makes it: the programs beside the worker
    // library (the build tree's copy of the model folders).
    void MakeDialog(const std::string& programFolder = "") {
        CalibrateOptions options;
        options.scanner = m_scanner;
        options.calibrationFolder = m_root.sub("Calibration") + "/";
        fs::create_directories(options.calibrationFolder);
        options.programFolder =
            programFolder.empty() ? fs::path(QLN_FIDELLOWORKER_LIBRARY).parent_path().string() + "/" : programFolder;
        options.errorLogFile = m_root.sub("ErrorLog.txt");
        m_dlg = std::make_unique<CCalibrateDlg>(options);
        ASSERT_TRUE(m_dlg->PrepareBlockAndBindWorker(QLN_FIDELLOWORKER_LIBRARY));
        m_dlg->InitDialog();
    }

    // Presses the procedure's button and answers every sheet question with
    // the next of `sheets` put in through the control channel and OK; the
    // event loop runs until the result page or the dialog's end.
    void Run(QPushButton* button, std::vector<std::string> sheets) {
        m_asked.clear();
        QTimer operatorHand;
        operatorHand.setInterval(20);
        // The answer runs nested event loops (a box's, the download's): the
        // hand does one thing at a time.
        bool busy = false;
        QObject::connect(&operatorHand, &QTimer::timeout, [this, &sheets, &busy] {
            if (busy) {
                // A box over the answer (a message of the IT8 dialog) is
                // noted and closed, so the test ends on its checks.
                auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (inner && inner->isVisible() && !inner->buttons().isEmpty()) {
                    m_innerBoxes.push_back(inner->text().toStdString());
                    inner->buttons().front()->click();
                }
                return;
            }
            struct Busy {
                bool& flag;
                explicit Busy(bool& f) : flag(f) { flag = true; }
                ~Busy() { flag = false; }
            } hold(busy);
            QWidget* modal = QApplication::activeModalWidget();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (modal && modal->isVisible() && !box && modal != m_dlg.get() && m_onOtherModal) {
                m_onOtherModal(modal);
                return;
            }
            if (!box || !box->isVisible())
                return;
            m_asked.push_back(box->text().toStdString());
            const std::size_t n = m_asked.size();
            const std::string sheet = n <= sheets.size() ? sheets[n - 1] : "none";
            m_sheetAnswers.push_back(Control(m_controlPath, "sheet " + sheet));
            box->button(QMessageBox::Ok)->click();
        });
        operatorHand.start();
        m_dlg->show();
        button->click();
        const auto end = std::chrono::steady_clock::now() + kRunBound;
        while (m_dlg->isVisible() && m_dlg->PageState() != CCalibrateDlg::kResultPage &&
               std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        operatorHand.stop();
        ASSERT_EQ(m_dlg->PageState(), CCalibrateDlg::kResultPage) << "the run did not end";
    }

    std::string ResultText() const { return NewestResultText(m_root.root()); }

    qlntest::LibraryTestRoot m_root;
    CalibrationStation m_station;
    std::string m_controlPath;
    int m_scanner = 0;
    bool m_libraryOpen = false;
    std::unique_ptr<CCalibrateDlg> m_dlg;
    std::string m_labelIt8Name;
    std::function<void(QWidget*)> m_onOtherModal;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_sheetAnswers;
    std::vector<std::string> m_innerBoxes;
};

// The full calibration: the calibration sheet (bar code, basic calibration),
// the stitching sheet and the colour sheet are asked for in this order; the
// result page says so; the scanner's calibration the worker stored matches
// the optical model (each camera's page range with its joins' stitch shares,
// at the calibration's resolution).
TEST_F(CalibrateRun, TheFullCalibrationRunsTheModelsProgramAndCalibratesTheScanner) {
    ASSERT_NO_FATAL_FAILURE(MakeDialog());
    ASSERT_FALSE(m_station.StoredACalibration());
    ASSERT_NO_FATAL_FAILURE(Run(m_dlg->FullCalibrationButton(), {"calibration", "stitching", "it8"}));
    EXPECT_EQ(m_dlg->MessageLabel()->text().toStdString(), "Calibration successful.");
    EXPECT_FALSE(m_dlg->ResultIcon()->pixmap().isNull());
    EXPECT_EQ(m_asked, std::vector<std::string>(3, CalibrateText(10814)));
    EXPECT_EQ(m_sheetAnswers, std::vector<std::string>(3, "ok"));
    // The worker put the program file it chose in the block.
    EXPECT_EQ(m_dlg->Block().program,
              fs::path(QLN_FIDELLOWORKER_LIBRARY).parent_path().string() + "/Vrb44/FullCalib.ini");
    EXPECT_EQ(m_dlg->CloseButton()->text().toStdString(), "&Close");
    EXPECT_TRUE(m_dlg->CloseButton()->isEnabled());

    ASSERT_NO_FATAL_FAILURE(ExpectTheFullCalibrationOfTheModel(ResultText(), *m_station.Emulator().OpticalModel(0)));
    // The scanner committed its calibration to the special flash, and the
    // worker backed it up in the suite's automatic backup folder.
    EXPECT_TRUE(m_station.StoredACalibration()) << "nothing stored in the special flash";
    EXPECT_TRUE(fs::exists(fs::path(m_root.root()) / "common/Qln/AutoBackup" / kSerial / "info.dat"));
}

// The camera alignment (the mechanical calibration's program): only the
// stitching sheet is asked for; every join of the model's cameras gets its
// stitch and alignment values.
TEST_F(CalibrateRun, TheCameraAlignmentRunsTheModelsMechanicalProgram) {
    ASSERT_NO_FATAL_FAILURE(MakeDialog());
    ASSERT_NO_FATAL_FAILURE(Run(m_dlg->CameraAlignmentButton(), {"stitching"}));
    EXPECT_EQ(m_dlg->MessageLabel()->text().toStdString(), "Calibration successful.");
    EXPECT_EQ(m_asked, std::vector<std::string>(1, CalibrateText(10814)));
    EXPECT_EQ(m_dlg->Block().program,
              fs::path(QLN_FIDELLOWORKER_LIBRARY).parent_path().string() + "/Vrb44/MechCalib.ini");
    const std::string result = ResultText();
    ASSERT_FALSE(result.empty());
    for (const char* section : {"InitializeScanner", "CalibrateAlignment", "BackupCalibration"})
        EXPECT_EQ(IniValue(result, section, "QlnResult"), "0") << section << "\n" << result;
    EXPECT_EQ(IniValue(result, "CalibrateBasic", "QlnResult"), "") << "no basic calibration in this program";
    const int cameras = m_station.Emulator().OpticalModel(0)->Config().cameras;
    const std::string dpi = std::to_string(m_station.Emulator().OpticalModel(0)->Config().opticalDpi);
    for (int j = 0; j + 1 < cameras; ++j) {
        const std::string join = std::string(1, static_cast<char>('A' + j)) + static_cast<char>('A' + j + 1);
        EXPECT_FALSE(IniValue(result, "CalibrateAlignment", dpi + "DPI_StitchingCorrection_" + join).empty()) << result;
        EXPECT_FALSE(IniValue(result, "CalibrateAlignment", dpi + "DPI_AlignmentCorrection_" + join).empty()) << result;
    }
}

// A local web folder answering every request with `body`.
class ReferenceServer {
public:
    explicit ReferenceServer(std::string body) : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                ++requests;
                const std::string answer =
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n" + m_body;
                s->write(answer.data(), static_cast<qint64>(answer.size()));
                s->flush();
                s->disconnectFromHost();
            });
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/"; }
    int requests = 0;

private:
    QTcpServer m_server;
    std::string m_body;
};

class CalibrateRunWithoutTheReference : public CalibrateRun {
protected:
    void SetUp() override {
        // The sheet's label names a chart reference that neither the IT8
        // reference folder nor the shipped references hold.
        m_labelIt8Name = "t" + std::to_string(1000000 + ::getpid() % 1000000) + ".it8";
        CalibrateRun::SetUp();
        m_reference = qln::worker::It8ReferenceFolder(plat::ProgramFolder()) + m_labelIt8Name;
        std::error_code ec;
        fs::remove(m_reference, ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(m_reference, ec);
        CalibrateRun::TearDown();
    }
    std::string m_reference;
};

// The colour step's reference is missing: the worker asks for it, the IT8
// reference file dialog comes up with the label's name, "Search online"
// fetches it from the web folder into the IT8 reference folder the worker
// reads, and the colour calibration finds it there. (A program of the bar
// code and the colour step only, in a program folder of the test.)
TEST_F(CalibrateRunWithoutTheReference, TheIt8DialogsDownloadIsTheReferenceTheColourStepReads) {
    const std::string models = fs::path(QLN_FIDELLOWORKER_LIBRARY).parent_path().string() + "/";
    // The emulator's chart reference as a web folder serves it: a reference
    // file's first line names its kind ("IT8...").
    std::string chart = ReadText(models + "IT8/k31466xx.it8");
    ASSERT_NE(chart.find('\n'), std::string::npos);
    chart = "IT8.7/2" + chart.substr(chart.find('\n'));
    std::string program = ReadText(models + "Vrb44/FullCalib.ini");
    const std::string fullList = "[Tasks]\nTaskReadBarCode=1\nTaskCalibrateBasic=1\nTaskCalibrateAlignment=1\n"
                                 "TaskCalibrationColor=1\nTaskBackupCalibration=1\n";
    const std::size_t list = program.find(fullList);
    ASSERT_NE(list, std::string::npos) << program;
    program.replace(list, fullList.size(), "[Tasks]\nTaskReadBarCode=1\nTaskCalibrationColor=1\n");
    const std::string folder = m_root.sub("programs") + "/";
    fs::create_directories(folder + "Vrb44");
    std::ofstream(folder + "Vrb44/FullCalib.ini", std::ios::binary) << program;

    ReferenceServer server(chart);
    std::vector<std::string> wanted;
    m_onOtherModal = [&](QWidget* modal) {
        auto* it8 = qobject_cast<CGetIT8ReferenceFileDlg*>(modal);
        ASSERT_NE(it8, nullptr) << modal->metaObject()->className();
        wanted.push_back(it8->WantedFile() + "|" + it8->Destination());
        it8->SetWebFolders({server.Url(), "", true});
        it8->SearchOnlineButton()->click();
    };
    ASSERT_NO_FATAL_FAILURE(MakeDialog(folder));
    ASSERT_NO_FATAL_FAILURE(Run(m_dlg->FullCalibrationButton(), {"calibration", "it8"}));
    EXPECT_EQ(wanted, std::vector<std::string>{m_labelIt8Name + "|" + m_reference});
    EXPECT_TRUE(m_innerBoxes.empty()) << ::testing::PrintToString(m_innerBoxes);
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(ReadText(m_reference), chart);

    const std::string result = ResultText();
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(IniValue(result, "ReadBarCode", "QlnResult"), "0") << result;
    EXPECT_FALSE(IniValue(result, "CalibrationColor", "QlnResult").empty()) << result;
    std::string log;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(m_root.sub("Calibration"), ec))
        if (e.is_regular_file() && e.path().extension() == ".log")
            log += ReadText(e.path());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("IT8DATA_IT8_FILE_NOT_FOUND"), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find(m_labelIt8Name), std::string::npos);
}

// The scanner goes away halfway through the basic calibration: the result
// page shows the worker's text of the failure (not a cancel: the dialog
// stays), and the error log has its entry of the calibration tool.
TEST_F(CalibrateRun, AScannerLostHalfwayEndsOnTheResultPageWithTheWorkersErrorAndTheErrorLog) {
    ASSERT_NO_FATAL_FAILURE(MakeDialog());
    // The emulator goes away once the basic calibration writes its light
    // currents.
    m_station.Emulator().ClearCommandLog();
    QTimer stopper;
    stopper.setInterval(5);
    bool stopped = false;
    QObject::connect(&stopper, &QTimer::timeout, [this, &stopped] {
        if (!stopped && m_station.WroteLightCurrents()) {
            stopped = true;
            m_station.Emulator().Stop();
        }
    });
    stopper.start();
    ASSERT_NO_FATAL_FAILURE(Run(m_dlg->FullCalibrationButton(), {"calibration"}));
    ASSERT_TRUE(stopped) << "the calibration never wrote its light currents";
    const std::string text = m_dlg->MessageLabel()->text().toStdString();
    EXPECT_NE(text, "Calibration successful.");
    EXPECT_FALSE(text.empty());
    const std::string log = ReadText(m_root.sub("ErrorLog.txt"));
    EXPECT_NE(log.find("Calibration Tool"), std::string::npos) << log;
}

}  // namespace
