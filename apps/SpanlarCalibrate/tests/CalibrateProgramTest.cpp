// The calibration program on the offscreen platform: its switches, its busy
// and free messages, the dialog's pages, timer, callbacks and rules, over a
// stand-in worker library that records what the program asks of it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calibrate/CalibrateApp.h"
#include "calibrate/CalibrateDlg.h"
#include "calibrate/CalibrateMessages.h"
#include "calibrate/CalibrateSwitch.h"
#include "calibrate/CalibrateTexts.h"
#include "calibrate/GetIT8ReferenceFileDlg.h"
#include "ReferenceImage.h"
#include "stand_in_worker.h"

namespace {

using namespace qln::calibrate;
namespace fs = std::filesystem;

// Owns the one QApplication of the run. gtest calls TearDown after the last test, so the
// application is deleted while main is still running and not during static destruction. App()
// creates it on first use, so a filtered run of the switch tests alone creates none.
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
// Registered during static initialisation, before the tests run. gtest takes ownership of the
// environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static rather than locals of this call.
    static int argc = 1;
    static char name[] = "calibrate_program_test";
    static char* argv[] = {name, nullptr};
    // The platform has to be set before the constructor, which reads it. The last argument 0 of
    // setenv keeps a QT_QPA_PLATFORM that is already in the environment, so a developer can watch
    // the tests on a real display.
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

// The stand-in stays mapped for the whole run, so its state outlives the
// dialogs that load and free it.
StandInWorkerState& StandIn(const char* path = QLN_STAND_IN_WORKER) {
    // Each call takes one more reference on the library and does not give it back, so the loader's
    // count stays above zero when a dialog frees its own. Loading the same path again gives the
    // same mapping, which is why the test sees the state the dialog's worker writes.
    void* handle = ::dlopen(path, RTLD_NOW);
    auto state = reinterpret_cast<StandInStateFn>(::dlsym(handle, "StandIn_State"));
    return *state();
}

// The expected texts come through the same lookup as the program's, so these comparisons hold
// whatever the catalogue says; tests that check the wording spell it out instead.
std::string Text(int id) { return CalibrateText(id); }

struct RecordedSignal {
    std::string path, interface, member, text;
    uint32_t number;
};

// Takes the place of the session bus in the process. An attempt is recorded before its outcome is
// decided, so `sent` counts what the program tried to broadcast and not what a bus accepted.
class RecordingSignals : public plat::session::ISessionSignals {
public:
    bool Emit(const std::string& path, const std::string& interface, const std::string& member,
              const std::string& text, uint32_t number, std::string& error) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Stored ahead of the busPresent check: WithoutASessionBusTheProgramGoesOn relies on
        // finding two entries although both calls fail.
        sent.push_back({path, interface, member, text, number});
        if (!busPresent) {
            error = "no session bus";
            return false;
        }
        return true;
    }
    // Copies the texts under the lock, in the order of sending. Tests that read `sent` directly
    // take no lock, so they do it at moments when no Emit is running.
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        for (const RecordedSignal& s : sent)
            out.push_back(s.text);
        return out;
    }
    std::vector<RecordedSignal> sent;
    bool busPresent = true;

private:
    std::mutex m_lock;
};

// mkdtemp replaces the six X in place and creates the folder, so the pattern must be a writable
// string. The caller removes the folder; the fixtures do it in TearDown.
fs::path MakeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "calprog-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
}

// The scanner library as a test scripts it: a display name, the status
// record's size and byte 30, the 0xC1 page's family.
struct ScriptedScanner {
    std::string name = "Test scanner";
    int statusResult = 0;
    // Byte 30 is the last byte of a 31 byte record, so 31 is the smallest count that covers it.
    // With 21 the record ends before it.
    int statusReceived = 31;
    unsigned char byte30 = 0x01;
    int inquiryResult = 0;
    int family = 12;
    int inquiryReads = 0;

    // The lambdas hold `this`, not copies of the fields. A test can therefore change a field after
    // the calls were handed over and the next read sees it, and the scanner object must outlive
    // the dialog that uses the calls.
    ScannerCalls Calls() {
        ScannerCalls calls;
        calls.displayName = [this](int, char* buffer, unsigned char size) {
            std::strncpy(buffer, name.c_str(), size - 1);
            return 0;
        };
        calls.read = [this](int, void* buffer, int length, int dataType, int qualifier, int* received) {
            EXPECT_EQ(dataType, 128);
            EXPECT_EQ(qualifier, 0);
            auto* bytes = static_cast<unsigned char*>(buffer);
            // The byte is written even when statusReceived says the record was shorter. In the
            // case {0, 21, 0x00} the buffer holds 0x00, which would withdraw the camera alignment,
            // so the test passes only if the dialog goes by the received count.
            if (length > 30)
                bytes[30] = byte30;
            *received = statusReceived;
            return statusResult;
        };
        calls.inquiryPage = [this](int, void* buffer, int length, int page) {
            // Counted before the result is known, so a failed inquiry counts as well. The tests
            // use this to tell a family that is remembered from one that is read again.
            ++inquiryReads;
            EXPECT_EQ(page, 0xC1);
            EXPECT_EQ(length, 255);
            auto* bytes = static_cast<unsigned char*>(buffer);
            bytes[3] = 200;
            // The family is filled in whatever inquiryResult says; a caller has to look at the
            // result to know that the page is not to be used.
            bytes[128] = static_cast<unsigned char>(family);
            return inquiryResult;
        };
        return calls;
    }
};

// ---------------------------------------------------------------- switches

struct SwitchCase {
    const char* line;
    CalibrateMode mode;
    int32_t scanner;
    bool embedded, wizard, showOnClose;
};

// The fixture has no state; it only carries the parameter. The parser is a plain function of the
// line, so these cases need neither the application object nor a folder.
class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTest, ReadsTheModeAndTheNumber) {
    const SwitchCase& c = GetParam();
    const CalibrateSwitch s = ParseCalibrateSwitch(c.line);
    EXPECT_EQ(s.mode, c.mode) << c.line;
    EXPECT_EQ(s.scanner, c.scanner) << c.line;
    EXPECT_EQ(s.embedded, c.embedded) << c.line;
    EXPECT_EQ(s.wizard, c.wizard) << c.line;
    EXPECT_EQ(s.showOnClose, c.showOnClose) << c.line;
}

// The cases fix the number rules: blanks and one sign may precede the digits, the first other
// character ends the number, and no digits give 0. "- 5" is 0 because the blank follows the sign.
// 2147483648 stops at INT_MAX instead of wrapping, while thirty digits that are nearly all zeros
// still give 9, so the value decides and not the length. The switch word ignores case but must
// start the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, SwitchTest,
    ::testing::Values(SwitchCase{"-calibrate:1", CalibrateMode::Calibrate, 1, false, false, false},
                      SwitchCase{"-CALIBRATE:2", CalibrateMode::Calibrate, 2, false, false, false},
                      SwitchCase{"-Embedded:3", CalibrateMode::Embedded, 3, true, false, false},
                      SwitchCase{"-WIZARD:4", CalibrateMode::Wizard, 4, false, true, true},
                      SwitchCase{"-SpanlarCalibrate:5", CalibrateMode::SpanlarCalibrate, 5, false, false, true},
                      SwitchCase{"-calibrate:   +7", CalibrateMode::Calibrate, 7, false, false, false},
                      SwitchCase{"-calibrate:\t-3", CalibrateMode::Calibrate, -3, false, false, false},
                      SwitchCase{"-calibrate:12abc", CalibrateMode::Calibrate, 12, false, false, false},
                      SwitchCase{"-calibrate:", CalibrateMode::Calibrate, 0, false, false, false},
                      SwitchCase{"-calibrate:x5", CalibrateMode::Calibrate, 0, false, false, false},
                      SwitchCase{"-calibrate:- 5", CalibrateMode::Calibrate, 0, false, false, false},
                      SwitchCase{"-wizard:0", CalibrateMode::Wizard, 0, false, true, true},
                      SwitchCase{"-calibrate:2147483647", CalibrateMode::Calibrate, INT_MAX, false, false, false},
                      SwitchCase{"-calibrate:2147483648", CalibrateMode::Calibrate, INT_MAX, false, false, false},
                      SwitchCase{"-calibrate:-2147483648", CalibrateMode::Calibrate, INT_MIN, false, false, false},
                      SwitchCase{"-calibrate:-99999999999999999999999", CalibrateMode::Calibrate, INT_MIN, false,
                                 false, false},
                      SwitchCase{"-calibrate:000000000000000000000000000009", CalibrateMode::Calibrate, 9, false,
                                 false, false},
                      SwitchCase{" -calibrate:1", CalibrateMode::None, 0, false, false, false},
                      SwitchCase{"-calibrat:1", CalibrateMode::None, 0, false, false, false},
                      SwitchCase{"calibrate:1", CalibrateMode::None, 0, false, false, false},
                      SwitchCase{"", CalibrateMode::None, 0, false, false, false},
                      SwitchCase{"--help", CalibrateMode::None, 0, false, false, false}));

// The parameterised suite is registered as Lines/SwitchTest, so the plain TESTs named SwitchTest
// form a suite of their own and do not use the fixture class. OemTypeTest further down does the
// same.
TEST(SwitchTest, BinaryAndLongLinesEndWithoutAMode) {
    // The length 14 is the 11 characters of the switch plus three bytes that are no digits, so the
    // number is 0.
    std::string binary("-calibrate:\x01\x02\xff", 14);
    EXPECT_EQ(ParseCalibrateSwitch(binary).scanner, 0);
    // The explicit length 13 keeps the leading zero byte; built from a plain C string this would
    // be an empty line, and the case would only repeat the one in the table.
    EXPECT_EQ(ParseCalibrateSwitch(std::string("\0-calibrate:1", 13)).mode, CalibrateMode::None);
    const std::string longLine = "-calibrate:" + std::string(100000, '9');
    // A hundred thousand nines overflow any integer type, so the parser has to stop at the limit
    // while it reads and cannot check the value afterwards.
    EXPECT_EQ(ParseCalibrateSwitch(longLine).scanner, INT_MAX);
    EXPECT_EQ(ParseCalibrateSwitch(std::string(100000, 'x')).mode, CalibrateMode::None);
}

// The program's own name is left out of the joined line. A number given as a separate argument
// still works because the joining blank is skipped in front of the digits: "-calibrate:" and "4"
// become "-calibrate: 4" and then 4.
TEST(SwitchTest, ArgumentsJoinWithOneBlank) {
    const char* argv[] = {"SpanlarCalibrate", "-calibrate:", "4", nullptr};
    EXPECT_EQ(JoinArguments(3, argv), "-calibrate: 4");
    EXPECT_EQ(ParseCalibrateSwitch(JoinArguments(3, argv)).scanner, 4);
    EXPECT_EQ(JoinArguments(1, argv), "");
}

// ---------------------------------------------------------------- messages

TEST(MessagesTest, BusyAndFreeAreTheWorkersTexts) {
    // The program and the worker library each have their own constants for these messages. A
    // listener must not need to know which of them spoke, so the two sets have to stay equal.
    EXPECT_STREQ(kScannerBusyText, qln::worker::kRunStartMessage);
    EXPECT_STREQ(kScannerFreeText, qln::worker::kRunEndMessage);
    // The two closing messages have to differ, or ClosingMessageTest could not tell the modes
    // apart.
    EXPECT_STRNE(kScannerFreeRescanText, kScannerFreeShowText);
}

// ---------------------------------------------------------------- program

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        m_folder = MakeTempFolder();
        // The bus is set for the whole process and not for one run, so TearDown has to take it
        // back before m_bus is destroyed with the fixture.
        SetCalibrateMessageBus(&m_bus);
        m_env.programFolder = m_folder;
        // Each test has its own instance folder, so the starts of one test do not meet those of
        // another. ASecondStartBringsTheFirstForwardAndEndsSilently copies this environment, which
        // puts both of its starts in the same folder.
        m_env.instanceFolder = m_folder / "run";
        fs::create_directories(m_env.instanceFolder);
        m_env.workerLibrary = QLN_STAND_IN_WORKER;
        // With the real scanner library switched off, the scripted calls below answer for the
        // scanner.
        m_env.useScannerLibrary = false;
        m_env.scanner = m_scanner.Calls();
        m_env.oemTypeValue = 0;
        m_env.productName = "Spanlar";
        m_env.errorLogFile = (m_folder / "ErrorLog.txt").string();
        // Collected instead of shown, since a message box would wait for an operator. The bar
        // separates the caption from the text in the comparisons.
        m_env.showInitError = [this](const QString& caption, const QString& text) {
            m_initErrors.push_back((caption + "|" + text).toStdString());
        };
        // The default hand of the operator: note the title and close at once, so Run returns. A
        // test that replaces this hook has to close the dialog itself, or Run stays in the
        // dialog's event loop.
        m_env.onDialog = [this](CCalibrateDlg& dlg) {
            m_dialogs.push_back(dlg.windowTitle().toStdString());
            dlg.accept();
        };
    }
    void TearDown() override {
        SetCalibrateMessageBus(nullptr);
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // Puts a program name in front, as main would receive it, and runs the whole program within
    // the test process. The process id in the messages is therefore the test's own.
    int Run(std::vector<const char*> args) {
        args.insert(args.begin(), "SpanlarCalibrate");
        return RunCalibrateProgram(static_cast<int>(args.size()), args.data(), m_env);
    }

    fs::path m_folder;
    RecordingSignals m_bus;
    ScriptedScanner m_scanner;
    CalibrateEnvironment m_env;
    std::vector<std::string> m_initErrors;
    std::vector<std::string> m_dialogs;
};

struct ClosingCase {
    const char* line;
    const char* closing;
};

class ClosingMessageTest : public ProgramTest, public ::testing::WithParamInterface<ClosingCase> {};

// Runs each mode from the first message to the last. The busy message has to come before the
// dialog and the free message after it, both under the same process id, so a listener can match
// the pair.
TEST_P(ClosingMessageTest, BusyAtStartThenTheModesFreeMessageWithThePid) {
    EXPECT_EQ(Run({GetParam().line}), 0);
    ASSERT_EQ(m_dialogs.size(), 1u);
    EXPECT_EQ(m_dialogs[0], "Calibrate: Test scanner");
    EXPECT_TRUE(m_initErrors.empty());
    ASSERT_EQ(m_bus.sent.size(), 2u);
    EXPECT_EQ(m_bus.sent[0].text, kScannerBusyText);
    EXPECT_EQ(m_bus.sent[1].text, GetParam().closing);
    for (const RecordedSignal& s : m_bus.sent) {
        EXPECT_EQ(s.number, static_cast<uint32_t>(::getpid()));
        EXPECT_EQ(s.path, qln::worker::kRunMessagePath);
        EXPECT_EQ(s.interface, qln::worker::kRunMessageInterface);
        EXPECT_EQ(s.member, qln::worker::kRunMessageMember);
    }
}

// The closing message follows the showOnClose flag of the switch table: the two modes that set it
// end with the show text, the other two with the rescan text.
INSTANTIATE_TEST_SUITE_P(Modes, ClosingMessageTest,
                         ::testing::Values(ClosingCase{"-calibrate:1", kScannerFreeRescanText},
                                           ClosingCase{"-Embedded:2", kScannerFreeRescanText},
                                           ClosingCase{"-wizard:3", kScannerFreeShowText},
                                           ClosingCase{"-SPANLARCALIBRATE:4", kScannerFreeShowText}));

// An unknown line has to end before the busy message. A busy without a free after it would leave
// listeners waiting, and a free alone would answer nothing.
TEST_F(ProgramTest, AnUnknownLineEndsWithoutABroadcast) {
    EXPECT_EQ(Run({"-calibrat:1"}), 0);
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(m_bus.sent.empty());
    EXPECT_TRUE(m_dialogs.empty());
    EXPECT_TRUE(m_initErrors.empty());
}

// Number 0, which is also what a line without digits gives, is refused before any dialog opens.
// The busy message is already out by then, so the failing path has to send the free message of its
// mode too.
TEST_F(ProgramTest, ScannerZeroShowsTheInitialisationTextAndStillSaysFree) {
    EXPECT_EQ(Run({"-WIZARD:0"}), 0);
    EXPECT_TRUE(m_dialogs.empty());
    ASSERT_EQ(m_initErrors.size(), 1u);
    // The text's placeholder is filled with productName, the same value that serves as the caption
    // in front of the bar.
    EXPECT_EQ(m_initErrors[0], "Spanlar|An error occured during initialization.\nPlease reinstall the Spanlar "
                               "software to correct the issue.");
    EXPECT_EQ(m_bus.Texts(), (std::vector<std::string>{kScannerBusyText, kScannerFreeShowText}));
}

TEST_F(ProgramTest, AWorkerWithoutErasePMBShowsTheInitialisationText) {
    m_env.workerLibrary = QLN_STAND_IN_WORKER_NO_ERASE;
    EXPECT_EQ(Run({"-calibrate:1"}), 0);
    EXPECT_TRUE(m_dialogs.empty());
    ASSERT_EQ(m_initErrors.size(), 1u);
    EXPECT_NE(m_initErrors[0].find("An error occured during initialization."), std::string::npos);
    EXPECT_EQ(m_bus.Texts(), (std::vector<std::string>{kScannerBusyText, kScannerFreeRescanText}));
}

TEST_F(ProgramTest, AMissingWorkerShowsTheInitialisationText) {
    // Nothing was put at this path in the fresh folder, so loading the library fails.
    m_env.workerLibrary = (m_folder / "libFidelloWorker.so").string();
    EXPECT_EQ(Run({"-calibrate:1"}), 0);
    EXPECT_EQ(m_initErrors.size(), 1u);
}

TEST_F(ProgramTest, WithoutASessionBusTheProgramGoesOn) {
    m_bus.busPresent = false;
    EXPECT_EQ(Run({"-calibrate:1"}), 0);
    EXPECT_EQ(m_dialogs.size(), 1u);
    // Both attempts are recorded although both fail: a busy message that could not be sent must
    // not keep the program from trying the free one.
    EXPECT_EQ(m_bus.sent.size(), 2u);
}

// The model folders lie beside the worker library (the installed program
// itself lies elsewhere): the block names that folder, and the IT8 reference
// folder is the program's (its folder being writable here).
TEST_F(ProgramTest, TheBlockNamesTheWorkerLibrarysFolder) {
    m_env.onDialog = [this](CCalibrateDlg& dlg) {
        EXPECT_EQ(dlg.Block().program, fs::path(QLN_STAND_IN_WORKER).parent_path().string() + "/");
        EXPECT_NE(dlg.Block().program, m_folder.string() + "/");
        EXPECT_EQ(dlg.It8Folder(), m_folder.string() + "/IT8/");
        dlg.accept();
    };
    EXPECT_EQ(Run({"-calibrate:1"}), 0);
}

// The end of the session closes the start page as its Close does: the free
// message still goes out.
TEST_F(ProgramTest, TheEndOfTheSessionClosesTheDialogWithTheFreeMessage) {
    m_env.onDialog = [this](CCalibrateDlg& dlg) {
        m_dialogs.push_back(dlg.windowTitle().toStdString());
        EndCalibrateProgram();
    };
    EXPECT_EQ(Run({"-calibrate:1"}), 0);
    ASSERT_EQ(m_dialogs.size(), 1u);
    ASSERT_EQ(m_bus.sent.size(), 2u);
    EXPECT_EQ(m_bus.sent[1].text, kScannerFreeRescanText);
    EndCalibrateProgram();  // no dialog: nothing
}

TEST_F(ProgramTest, AScannerNotListedKeepsTheCameraAlignmentOffered) {
    // The calls were handed over in SetUp but read the fields through the captured scanner, so
    // these changes still reach the program.
    m_scanner.name.clear();
    m_scanner.statusResult = -111;
    m_env.onDialog = [this](CCalibrateDlg& dlg) {
        EXPECT_EQ(dlg.DisplayName(), "");
        // A status record that cannot be read does not withdraw the camera alignment; only a
        // readable byte 30 with its lowest bit clear does.
        EXPECT_FALSE(dlg.NoCameraAlignment());
        EXPECT_FALSE(dlg.CameraAlignmentButton()->isHidden());
        m_dialogs.push_back(dlg.windowTitle().toStdString());
        dlg.accept();
    };
    // The number is one above INT_MAX and is held at INT_MAX. It is not 0, so the run gets past
    // the initialisation check and opens the dialog for a scanner that has no name.
    EXPECT_EQ(Run({"-calibrate:2147483648"}), 0);
    ASSERT_EQ(m_dialogs.size(), 1u);
    EXPECT_EQ(m_dialogs[0], "Calibrate: ");
}

TEST_F(ProgramTest, ASecondStartBringsTheFirstForwardAndEndsSilently) {
    int secondRc = -1;
    std::size_t signalsBefore = 0, signalsAfter = 0;
    m_env.onDialog = [&](CCalibrateDlg& dlg) {
        // Another window takes the focus first. Without it the dialog would already be active and
        // the check below would pass even if the second start had handed nothing over.
        QWidget other;
        other.show();
        other.activateWindow();
        QApplication::processEvents();
        // The copy keeps the same instance folder, which is what lets the second start find the
        // first. Its dialog hook is replaced, so a dialog opened by mistake fails the test instead
        // of closing quietly.
        CalibrateEnvironment second = m_env;
        second.onDialog = [&](CCalibrateDlg&) { ADD_FAILURE() << "the second start opened a dialog"; };
        signalsBefore = m_bus.sent.size();
        const char* argv[] = {"SpanlarCalibrate", "-calibrate:1", nullptr};
        secondRc = RunCalibrateProgram(2, argv, second);
        signalsAfter = m_bus.sent.size();
        // The first program runs on this same thread, so its events have to be processed here
        // before it can come forward. qWaitFor does that until the dialog is active or five
        // seconds have passed.
        EXPECT_TRUE(QTest::qWaitFor([&dlg] { return QApplication::activeWindow() == &dlg; }, 5000));
        dlg.accept();
    };
    EXPECT_EQ(Run({"-calibrate:1"}), 0);
    EXPECT_EQ(secondRc, 0);
    EXPECT_EQ(signalsAfter, signalsBefore);
    // One pair only: the busy and the free of the first start. The second start contributed
    // neither.
    EXPECT_EQ(m_bus.Texts(), (std::vector<std::string>{kScannerBusyText, kScannerFreeRescanText}));
}

struct CatalogueCase {
    const char* version;  // null: the program's own
    bool translated;
};
class CatalogueTest : public ProgramTest, public ::testing::WithParamInterface<CatalogueCase> {};

// Places a small catalogue where the program looks for its language and starts it in French. Its
// first line carries the mark and a version, the next one a text number and the text; a foreign
// version must leave the built-in texts in use, since text numbers may mean something else there.
TEST_P(CatalogueTest, OnlyACatalogueOfThisVersionReplacesTheTexts) {
    fs::create_directories(m_folder / "Language");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program reads it.
    std::ofstream(m_folder / "Language" / "SpanlarCalibrateRes.fr.lng")
        << kLanguageCatalogueMagic << "\t" << (GetParam().version ? GetParam().version : kProgramFileVersion)
        << "\n10818\tErreur d'initialisation de %1.\n";
    const char* previous = std::getenv("LC_ALL");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string kept = previous ? previous : "";
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    // Scanner 0 is the shortest way to a visible text: text 10818 is shown without a worker or a
    // dialog.
    const int rc = Run({"-calibrate:0"});
    if (previous)
        ::setenv("LC_ALL", kept.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    // The chosen language belongs to the process, so without this the tests that follow would see
    // French texts. It stands before the assertions because a failing ASSERT leaves the test at
    // once.
    ResetProgramLanguage();
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(m_initErrors.size(), 1u);
    if (GetParam().translated)
        EXPECT_EQ(m_initErrors[0], "Spanlar|Erreur d'initialisation de Spanlar.");
    else
        EXPECT_NE(m_initErrors[0].find("An error occured during initialization."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Versions, CatalogueTest,
                         ::testing::Values(CatalogueCase{nullptr, true}, CatalogueCase{"0.0.0.1", false}));

// The built program as a user starts it: a second start while the first
// runs hands over and ends at once with 0, broadcasting nothing (without a
// session bus a broadcast would leave its log line).
TEST(ProgramProcessTest, ASecondStartEndsAtOnceWithoutABroadcast) {
    const fs::path root = MakeTempFolder();
    fs::create_directories(root / "run");
    // The folder becomes the child's XDG_RUNTIME_DIR, which by the XDG rules only its owner may
    // access.
    fs::permissions(root / "run", fs::perms::owner_all);
    const std::string program = QLN_CALIBRATE_PROGRAM;
    // Starts the built program as a child whose error output goes to a file. The variables are set
    // after the fork, so the test process keeps its own. The bus address names a socket that does
    // not exist, so each attempt to broadcast fails and leaves a line in that file.
    auto spawn = [&](const std::string& out) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("QLN_ROOT", root.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
            FILE* f = std::freopen(out.c_str(), "w", stderr);
            (void)f;
            ::execl(program.c_str(), program.c_str(), "-calibrate:1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const pid_t first = spawn((root / "first.err").string());
    ASSERT_GT(first, 0);
    // The first one is up once its busy message was tried.
    for (int i = 0; i < 600 && read(root / "first.err").find("not sent") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above waits at most 600 times 50 ms, which is 30 seconds. If the first start is not
    // up by then, the message shows what it wrote so far.
    ASSERT_NE(read(root / "first.err").find("{5C1E7A92"), std::string::npos) << read(root / "first.err");
    const pid_t second = spawn((root / "second.err").string());
    int status = -1;
    // Waits without a limit of its own, since the second start is expected to end by itself. From
    // here on its error file is complete and can be searched.
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(root / "second.err").find("not sent"), std::string::npos) << read(root / "second.err");
    // With WNOHANG waitpid returns 0 while the child has not changed state. Had the second start
    // ended the first, its process id would come back instead.
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first instance still runs";
    ::kill(first, SIGTERM);
    ::waitpid(first, &status, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(ProgramProcessTest, VersionAndAnUnknownLineEndWithZero) {
    for (const char* args : {"--version", "-unknown:1"}) {
        // system passes the line to a shell, so the variable in front applies to this one command
        // and the output can be discarded.
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + QLN_CALIBRATE_PROGRAM + " " + args +
                                    " > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << args;
    }
    FILE* pipe = ::popen(QLN_CALIBRATE_PROGRAM " --version", "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    // rfind with position 0 can only match at the very beginning, so this is a test for a prefix;
    // the version behind the bracket is left open.
    EXPECT_EQ(std::string(line).rfind("SpanlarCalibrate (", 0), 0u) << line;
}

// ---------------------------------------------------------------- dialog

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The scanner family is remembered across dialogs, not in one of them. Without this reset
        // a warm-up test would see the family of an earlier test and count no inquiry of its own.
        CCalibrateDlg::ResetScannerFamily();
        // The state lives in the library and is set back here, because its counters would
        // otherwise go on from the previous test.
        m_state = &StandIn();
        *m_state = StandInWorkerState{};
        m_folder = MakeTempFolder();
        m_options.scanner = 1;
        m_options.oemType = 0;
        // The folders end in a slash because file names are simply appended to them, as the IT8
        // destination shows: the program folder, then "IT8/", then the name.
        m_options.calibrationFolder = (m_folder / "Calibration").string() + "/";
        m_options.programFolder = m_folder.string() + "/";
        m_options.it8Folder = m_options.programFolder + "IT8/";
        m_options.errorLogFile = (m_folder / "ErrorLog.txt").string();
        m_options.productVersion = "9.8.7";
    }
    void TearDown() override {
        // The dialog goes first, while the folder and the scripted scanner its calls refer to
        // still exist.
        m_dlg.reset();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // Builds the dialog in the program's order: create, bind the worker, then fill the pages. The
    // status record is evaluated on the way, so a test has to set m_options and the status fields
    // before this call. The dialog is not shown yet.
    CCalibrateDlg& Make() {
        m_dlg = std::make_unique<CCalibrateDlg>(m_options, m_scanner.Calls());
        EXPECT_TRUE(m_dlg->PrepareBlockAndBindWorker(QLN_STAND_IN_WORKER));
        m_dlg->InitDialog();
        return *m_dlg;
    }
    CCalibrateDlg& Running() {
        CCalibrateDlg& dlg = Make();
        dlg.show();
        QTest::mouseClick(dlg.FullCalibrationButton(), Qt::LeftButton);
        EXPECT_EQ(m_state->starts, 1);
        return dlg;
    }
    StartParams& Block() { return *m_state->block; }
    std::string Shown() { return m_dlg->MessageLabel()->text().toStdString(); }

    StandInWorkerState* m_state = nullptr;
    fs::path m_folder;
    CalibrateOptions m_options;
    ScriptedScanner m_scanner;
    std::unique_ptr<CCalibrateDlg> m_dlg;
};

TEST_F(DialogTest, TheBlockIsFilledForTheRun) {
    CCalibrateDlg& dlg = Make();
    EXPECT_EQ(dlg.Block().reserveScanner, 0);
    dlg.show();
    QTest::mouseClick(dlg.CameraAlignmentButton(), Qt::LeftButton);
    ASSERT_EQ(m_state->block, &dlg.Block());
    EXPECT_EQ(m_state->kindAtStart, 1);
    EXPECT_EQ(m_state->reserveAtStart, 1);
    EXPECT_EQ(Block().program, m_options.programFolder);
    EXPECT_EQ(Block().logFolder, m_options.calibrationFolder);
    EXPECT_EQ(Block().section, "");
    EXPECT_EQ(Block().scannerId, 1);
    EXPECT_EQ(Block().user, &dlg);
    EXPECT_EQ(Block().onTaskError, nullptr);
    EXPECT_EQ(Block().keepLogFolder, 0);
    EXPECT_EQ(Block().brandIndex, 0);
    EXPECT_EQ(dlg.PageState(), CCalibrateDlg::kRunningPage);
    EXPECT_TRUE(dlg.TimerActive());
    EXPECT_FALSE(dlg.FullCalibrationButton()->isEnabled());
    // One button serves both purposes: it reads Cancel during a run and Close on the other pages.
    EXPECT_EQ(dlg.CloseButton()->text().toStdString(), "&Cancel");
}

TEST_F(DialogTest, BeforeAnyProgressTheBarIsEmptyAndTheTextStays) {
    CCalibrateDlg& dlg = Running();
    // The timer may fire before the worker has reported anything. The bar then keeps the range 0
    // to 100 at 0, and no remaining time is made up.
    dlg.OnTimer();
    EXPECT_EQ(dlg.ProgressBar()->minimum(), 0);
    EXPECT_EQ(dlg.ProgressBar()->maximum(), 100);
    EXPECT_EQ(dlg.ProgressBar()->value(), 0);
    EXPECT_EQ(Shown(), "Calibrating scanner.");
}

struct RemainingCase {
    int32_t total, remaining;
    const char* line;
};
class RemainingTest : public DialogTest, public ::testing::WithParamInterface<RemainingCase> {};

// The first progress report of a run is taken as its total and the later ones as what is left, so
// the bar stands at total minus remaining: 4000 - 61 = 3939. Minutes are rounded up, so 61 seconds
// are 2 minutes, 60 are 1 and 3601 are 61, and a running calibration does not claim 0 minutes.
TEST_P(RemainingTest, ShowsTheWholeMinutesLeft) {
    CCalibrateDlg& dlg = Running();
    CCalibrateDlg::OnProgressCallback(Block().user, GetParam().total);
    CCalibrateDlg::OnProgressCallback(Block().user, GetParam().remaining);
    dlg.OnTimer();
    EXPECT_EQ(Shown(), std::string("Calibrating scanner.\n\n") + GetParam().line);
    EXPECT_EQ(dlg.ProgressBar()->maximum(), GetParam().total);
    EXPECT_EQ(dlg.ProgressBar()->value(), GetParam().total - GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(Seconds, RemainingTest,
                         ::testing::Values(RemainingCase{4000, 61, "2 Minutes Remaining "},
                                           RemainingCase{4000, 60, "1 Minute Remaining"},
                                           RemainingCase{4000, 1, "1 Minute Remaining"},
                                           RemainingCase{4000, 3600, "60 Minutes Remaining "},
                                           RemainingCase{4000, 3601, "61 Minutes Remaining "}));

// No result is reported here: a remaining time of 0 without an error counts as success. The
// callbacks only store their numbers, and it is the timer that changes the page, so nothing is
// expected before OnTimer.
TEST_F(DialogTest, ARunEndsOnTheResultPageWithSuccess) {
    CCalibrateDlg& dlg = Running();
    CCalibrateDlg::OnProgressCallback(Block().user, 100);
    CCalibrateDlg::OnProgressCallback(Block().user, 0);
    dlg.OnTimer();
    EXPECT_FALSE(dlg.TimerActive());
    EXPECT_EQ(dlg.PageState(), CCalibrateDlg::kResultPage);
    EXPECT_EQ(Shown(), "Calibration successful.");
    EXPECT_FALSE(dlg.ResultIcon()->isHidden());
    EXPECT_TRUE(dlg.ProgressBar()->isHidden());
    EXPECT_TRUE(dlg.FullCalibrationButton()->isEnabled());
    EXPECT_EQ(dlg.CloseButton()->text().toStdString(), "&Close");
    EXPECT_FALSE(dlg.Running());
    EXPECT_FALSE(fs::exists(m_options.errorLogFile));
}

TEST_F(DialogTest, AFailureShowsTheWorkersTextAndGoesToTheErrorLog) {
    CCalibrateDlg& dlg = Running();
    // The constant does not fit a signed 32 bit number, hence the cast; the worker's failures are
    // negative values. An error ends the run by itself, without a progress report of 0.
    CCalibrateDlg::OnResultCallback(Block().user, static_cast<int32_t>(0x84370409u));
    dlg.OnTimer();
    EXPECT_EQ(dlg.PageState(), CCalibrateDlg::kResultPage);
    EXPECT_EQ(Shown(), "Worker error 0x84370409");
    // The text is asked for with a buffer of 1024 first, and since it fits there is no second
    // call.
    EXPECT_EQ(m_state->errorSizes[0], 1024);
    std::ifstream log(m_options.errorLogFile);
    const std::string entry((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(entry.find("Calibration Tool"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Worker error 0x84370409"), std::string::npos) << entry;
    EXPECT_NE(entry.find("9.8.7"), std::string::npos) << entry;
}

TEST_F(DialogTest, AnErrorTextLongerThanTheBufferIsAskedForAgain) {
    m_state->neededSize = 3000;
    CCalibrateDlg& dlg = Running();
    CCalibrateDlg::OnResultCallback(Block().user, -1);
    dlg.OnTimer();
    ASSERT_EQ(m_state->errorCalls, 2);
    EXPECT_EQ(m_state->errorSizes[0], 1024);
    EXPECT_EQ(m_state->errorSizes[1], 3000);
    EXPECT_EQ(dlg.ErrorBufferSize(), 3000u);
    EXPECT_EQ(Shown(), "Worker error 0xFFFFFFFF");
}

// Cancel is a request: the page stays until the worker reports an end. If the run then fails with
// an error other than the cancel code, the operator still has to see it, so the dialog shows the
// result page instead of closing.
TEST_F(DialogTest, CancelAsksTheWorkerAndAnotherResultStillShowsThePage) {
    CCalibrateDlg& dlg = Running();
    QTest::mouseClick(dlg.CloseButton(), Qt::LeftButton);
    EXPECT_EQ(m_state->cancels, 1);
    EXPECT_FALSE(dlg.CloseButton()->isEnabled());
    EXPECT_EQ(Shown(), Text(10833));
    CCalibrateDlg::OnProgressCallback(Block().user, 500);
    dlg.OnTimer();
    EXPECT_EQ(Shown(), Text(10833)) << "the remaining time does not overwrite the cancel text";
    CCalibrateDlg::OnResultCallback(Block().user, static_cast<int32_t>(0x84370409u));
    dlg.OnTimer();
    EXPECT_EQ(dlg.PageState(), CCalibrateDlg::kResultPage);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Shown(), "Worker error 0x84370409");
}

struct ClosingRunCase {
    bool cancel;
    int32_t result;
};
class ClosingRunTest : public DialogTest, public ::testing::WithParamInterface<ClosingRunCase> {};

// The dialog closes without a result page when the worker reports the cancel code, whoever asked
// for it, and also when the run ended well after a cancel request. In neither case is an error
// text fetched.
TEST_P(ClosingRunTest, TheDialogCloses) {
    CCalibrateDlg& dlg = Running();
    if (GetParam().cancel)
        QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(m_state->cancels, GetParam().cancel ? 1 : 0);
    EXPECT_TRUE(dlg.isVisible()) << "Escape in a run only asks for the cancel";
    CCalibrateDlg::OnResultCallback(Block().user, GetParam().result);
    // Needed for the case with result 0: a zero result does not say that the run is over, only a
    // remaining time of 0 does.
    CCalibrateDlg::OnProgressCallback(Block().user, 0);
    dlg.OnTimer();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(m_state->errorCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, ClosingRunTest,
                         ::testing::Values(ClosingRunCase{true, 0},
                                           ClosingRunCase{false, CCalibrateDlg::kUserCancelled},
                                           ClosingRunCase{true, CCalibrateDlg::kUserCancelled}));

TEST_F(DialogTest, TheSheetQuestionRunsOnTheDialogsThreadAndCancelMarksTheRequest) {
    CCalibrateDlg& dlg = Running();
    std::vector<bool> onGuiThread;
    bool answer = true;
    dlg.SetSheetQuestion([&](QWidget* owner, int32_t) {
        EXPECT_EQ(owner, &dlg);
        onGuiThread.push_back(QThread::currentThread() == dlg.thread());
        return answer;
    });
    // Both start as the opposite of what is expected, so a callback that never answered would be
    // noticed.
    bool first = false, second = true;
    std::thread worker([&] {
        // The callback blocks the worker thread until the dialog's thread has answered. `answer`
        // can therefore be changed between the two calls without a lock, as no question is open at
        // that moment.
        first = CCalibrateDlg::OnQuestionCallback(Block().user, 3);
        answer = false;
        second = CCalibrateDlg::OnQuestionCallback(Block().user, 3);
    });
    // The wait has to come before the join. The questions are answered by this thread's event
    // loop, so joining first would leave both threads waiting for each other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return onGuiThread.size() == 2; }, 5000));
    worker.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true}));
    EXPECT_TRUE(dlg.CancelRequested());
    EXPECT_EQ(m_state->cancels, 0) << "the worker cancels the run itself";
}

TEST_F(DialogTest, TheIt8AnswerIsTheDialogsBufferAndUnsafeNamesAreRefused) {
    CCalibrateDlg& dlg = Running();
    std::vector<std::string> asked;
    dlg.SetIt8Question([&](QWidget*, const std::string& wanted, const std::string& destination) {
        asked.push_back(wanted + "|" + destination);
        // Longer than the dialog's buffer on purpose. The worker gets the first 255 characters,
        // which leaves room for the closing zero in 256 bytes.
        return std::optional<std::string>(std::string(300, 'a'));
    });
    const char* answer = nullptr;
    std::thread worker([&] { answer = CCalibrateDlg::OnTextCallback(Block().user, "IT8DATA.IT8"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 5000));
    worker.join();
    ASSERT_NE(answer, nullptr);
    // The pointer leads into the dialog's own buffer, so it is valid only while the dialog exists,
    // and the caller does not free it.
    EXPECT_EQ(std::string(answer), std::string(255, 'a'));
    EXPECT_EQ(asked[0], "IT8DATA.IT8|" + m_options.programFolder + "IT8/IT8DATA.IT8");
    for (const char* bad : {"../x.it8", "a/b.it8", "..", ""})
        EXPECT_EQ(CCalibrateDlg::OnTextCallback(Block().user, bad), nullptr) << bad;
    // Names with a path separator, "..", or no characters at all are refused before anyone is
    // asked, so the count stays at the one question from above. That is also why these calls can
    // be made on the GUI thread without waiting for an answer.
    EXPECT_EQ(asked.size(), 1u);
}

// The worker's reference file question reaches the IT8 dialog on the GUI
// thread; its generic answer and its Cancel.
class It8QuestionTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(It8QuestionTest, TheIt8DialogAnswersTheWorker) {
    const bool useGeneric = GetParam();
    fs::create_directories(m_folder / "IT8");
    // The generic reference file has to exist for the generic answer to name it.
    std::ofstream(m_folder / "IT8" / "IT8DATA.IT8") << "IT8.7/2\n";
    CCalibrateDlg& dlg = Running();
    int seen = 0;
    // Looks for the IT8 dialog among the open windows and tries again every 10 ms until it is
    // visible. The timer keeps firing inside that dialog's own event loop, which is how the click
    // gets in while the question is open. The function refers to itself, so it has to outlive the
    // last timer.
    std::function<void()> answer = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* it8 = qobject_cast<CGetIT8ReferenceFileDlg*>(w); it8 && it8->isVisible()) {
                ++seen;
                EXPECT_EQ(it8->WantedFile(), "R190801.IT8");
                EXPECT_EQ(it8->parentWidget(), &dlg);
                (useGeneric ? it8->GenericButton() : it8->CancelButton())->click();
                return;
            }
        QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(10, answer);
    // A pointer that is neither null nor a real answer, so the expected null in the Cancel case
    // can only come from the callback. It is never followed.
    const char* reply = reinterpret_cast<const char*>(1);
    // Atomic because the worker thread sets it while this thread polls it; it is set after the
    // reply, so the reply is complete once it reads true.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        reply = CCalibrateDlg::OnTextCallback(Block().user, "R190801.IT8");
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(seen, 1);
    if (useGeneric) {
        ASSERT_NE(reply, nullptr);
        EXPECT_STREQ(reply, "IT8DATA.IT8");
        EXPECT_EQ(m_state->cancels, 0);
    } else {
        EXPECT_EQ(reply, nullptr);
        EXPECT_EQ(m_state->cancels, 1) << "the dialog's Cancel asks the run to cancel";
        EXPECT_TRUE(dlg.CancelRequested());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, It8QuestionTest, ::testing::Bool());

struct StatusCase {
    int result, received;
    unsigned char byte30;
    bool wizard;
    bool fullShown, cameraShown;
};
class StatusRecordTest : public DialogTest, public ::testing::WithParamInterface<StatusCase> {};

// Bit 0 of byte 30 decides on the camera alignment: 0xFE has it clear and withdraws the procedure,
// 0x01 offers it. A failed read or a record of 21 bytes counts as offered. The wizard shows
// exactly one of the two, the camera alignment when it is offered; otherwise the full calibration
// is shown in any case.
TEST_P(StatusRecordTest, DecidesTheProceduresOffered) {
    const StatusCase& c = GetParam();
    m_scanner.statusResult = c.result;
    m_scanner.statusReceived = c.received;
    m_scanner.byte30 = c.byte30;
    m_options.wizard = c.wizard;
    CCalibrateDlg& dlg = Make();
    // isHidden is asked because the dialog itself is not shown here, and isVisible would be false
    // for each of its children.
    EXPECT_EQ(!dlg.FullCalibrationButton()->isHidden(), c.fullShown);
    EXPECT_EQ(!dlg.FullCalibrationLabel()->isHidden(), c.fullShown);
    EXPECT_EQ(!dlg.CameraAlignmentButton()->isHidden(), c.cameraShown);
    EXPECT_EQ(!dlg.CameraAlignmentLabel()->isHidden(), c.cameraShown);
}

INSTANTIATE_TEST_SUITE_P(Records, StatusRecordTest,
                         ::testing::Values(StatusCase{0, 31, 0x00, true, true, false},
                                           StatusCase{0, 31, 0xFE, true, true, false},
                                           StatusCase{0, 31, 0x01, true, false, true},
                                           StatusCase{0, 21, 0x00, true, false, true},
                                           StatusCase{-111, 31, 0x00, true, false, true},
                                           StatusCase{0, 31, 0x00, false, true, false},
                                           StatusCase{0, 31, 0x01, false, true, true},
                                           StatusCase{0, 21, 0x00, false, true, true}));

struct OemCase {
    int value;
    bool embedded;
    bool helpShown;
};
class OemTypeTest : public DialogTest, public ::testing::WithParamInterface<OemCase> {};

// The help button is left out for edition 2 and for the embedded form, and the close button then
// takes twice its normal size in both directions. The values -1, 6 and INT_MIN are outside the
// editions and act as 2.
TEST_P(OemTypeTest, DecidesTheHelpButtonAndTheCloseButtonsSize) {
    m_options.oemType = ClampOemType(GetParam().value);
    m_options.embedded = GetParam().embedded;
    CalibrateOptions plainOptions;
    plainOptions.oemType = 0;
    // A plain dialog supplies the normal button size, so the test does not depend on the font or
    // style of the machine. It needs no worker, as it is only laid out and never starts a run.
    CCalibrateDlg plain(plainOptions, m_scanner.Calls());
    plain.InitDialog();
    const QSize normal = plain.CloseButton()->sizeHint();
    CCalibrateDlg& dlg = Make();
    dlg.show();
    EXPECT_EQ(!dlg.HelpButton()->isHidden(), GetParam().helpShown);
    if (GetParam().helpShown) {
        // Only an upper limit, because the layout may give the button somewhat more than its size
        // hint.
        EXPECT_LT(dlg.CloseButton()->width(), normal.width() * 2);
    } else {
        EXPECT_FALSE(dlg.HelpButton()->isEnabled());
        EXPECT_EQ(dlg.CloseButton()->size(), normal * 2);
        EXPECT_GT(dlg.FullCalibrationLabel()->font().pointSizeF(), dlg.font().pointSizeF() * 1.4);
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, OemTypeTest,
                         ::testing::Values(OemCase{2, false, false}, OemCase{-1, false, false},
                                           OemCase{6, false, false}, OemCase{INT_MIN, false, false},
                                           OemCase{0, true, false}, OemCase{0, false, true},
                                           OemCase{5, false, true}));

// A value outside 0 to 5 becomes 2 and not the nearest limit, so -1 does not turn into 0 and 6
// does not turn into 5.
TEST(OemTypeTest, ClampsToTheEditions) {
    EXPECT_EQ(ClampOemType(0), 0);
    EXPECT_EQ(ClampOemType(5), 5);
    EXPECT_EQ(ClampOemType(-1), 2);
    EXPECT_EQ(ClampOemType(6), 2);
}

struct WarmUpCase {
    int family;
    std::vector<int32_t> seconds;
    bool flag;
    const char* text;  // null: the text stays
};
class WarmUpTest : public DialogTest, public ::testing::WithParamInterface<WarmUpCase> {};

// The worker reports the warm-up from its own thread, and the text reaches the label through this
// thread's event loop. Unlike the questions these calls do not wait for the dialog, so the join
// may come first and the pending events are processed after it.
TEST_P(WarmUpTest, ShowsTheFamilysText) {
    m_scanner.family = GetParam().family;
    CCalibrateDlg& dlg = Running();
    std::thread runner([&] {
        for (int32_t s : GetParam().seconds)
            CCalibrateDlg::OnWarmUpCallback(Block().user, s);
    });
    runner.join();
    QApplication::processEvents();
    EXPECT_EQ(dlg.WarmUpTextShown(), GetParam().flag);
    EXPECT_EQ(Shown(), GetParam().text ? GetParam().text : "Calibrating scanner.");
    EXPECT_EQ(m_scanner.inquiryReads, 1) << "the family is read once";
    // While a warm-up text is shown the timer leaves it alone.
    CCalibrateDlg::OnProgressCallback(Block().user, 500);
    // 500 is the first report and thus both total and remaining: 500 / 60 is 8.3, rounded up to 9
    // minutes. While the flag is set the warm-up text stays instead.
    dlg.OnTimer();
    if (GetParam().flag)
        EXPECT_EQ(Shown(), GetParam().text);
    else
        EXPECT_EQ(Shown(), "Calibrating scanner.\n\n9 Minutes Remaining ");
}

// Family 12 counts the seconds down, 29 and 31 show a fixed text. A report of 0 ends the warm-up
// except for family 29, which needs -1. The end clears only the flag: the last text stays on the
// label until the timer replaces it, and a -1 without a warm-up before it changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Families, WarmUpTest,
    ::testing::Values(WarmUpCase{12, {45}, true, "Please wait. Scanner is warming up, 45 seconds left."},
                      WarmUpCase{29, {45}, true, "Please wait..."},
                      WarmUpCase{29, {45, 0}, true, "Please wait..."},
                      WarmUpCase{31, {45, 0}, false, "Please wait..."},
                      WarmUpCase{12, {45, 0}, false, "Please wait. Scanner is warming up, 45 seconds left."},
                      WarmUpCase{12, {-1}, false, nullptr},
                      WarmUpCase{29, {45, -1}, false, "Please wait..."}));

// A failed inquiry must not be remembered as a family. The second report reads the page again, now
// gets 29 and shows that family's text; the counter of 2 covers both attempts.
TEST_F(DialogTest, AFailedInquiryIsReadAgainAtTheNextCall) {
    m_scanner.inquiryResult = -111;
    m_scanner.family = 29;
    CCalibrateDlg& dlg = Running();
    CCalibrateDlg::OnWarmUpCallback(Block().user, 10);
    m_scanner.inquiryResult = 0;
    CCalibrateDlg::OnWarmUpCallback(Block().user, 9);
    QApplication::processEvents();
    EXPECT_EQ(m_scanner.inquiryReads, 2);
    EXPECT_EQ(Shown(), "Please wait...");
    (void)dlg;
}

TEST_F(DialogTest, TheEraseItemIsDisabledWhileARunIsActive) {
    CCalibrateDlg& dlg = Make();
    dlg.show();
    ASSERT_NE(dlg.MenuButton(), nullptr);
    EXPECT_TRUE(dlg.EraseAction()->isEnabled());
    EXPECT_EQ(dlg.EraseAction()->text().toStdString(), "Erase Parameter Blocks...");
    QTest::mouseClick(dlg.FullCalibrationButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.EraseAction()->isEnabled());
    // Called directly, past the disabled menu item, to show that the handler itself refuses during
    // a run. If it did not, the erase dialog would open here and wait for input.
    dlg.OnErase();
    EXPECT_EQ(m_state->erases, 0);
    CCalibrateDlg::OnResultCallback(Block().user, 0);
    CCalibrateDlg::OnProgressCallback(Block().user, 0);
    dlg.OnTimer();
    EXPECT_TRUE(dlg.EraseAction()->isEnabled());
}

TEST_F(DialogTest, TheEraseDialogGetsACopyOfTheBlock) {
    CCalibrateDlg& dlg = Make();
    // Answers the confirmation in place of the operator, so no message box holds up the test.
    dlg.SetEraseConfirm([](QWidget*, const QString&, const QString&) { return true; });
    dlg.show();
    // Queued before OnErase because that call does not return until the erase dialog is closed.
    // The timer fires inside the dialog's event loop, presses Start and closes it.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* erase = qobject_cast<CErasePMBDlg*>(w)) {
                QTest::mouseClick(erase->StartButton(), Qt::LeftButton);
                erase->reject();
            }
    });
    dlg.OnErase();
    EXPECT_EQ(m_state->erases, 1);
    EXPECT_NE(m_state->block, &dlg.Block()) << "the erase dialog's own block";
    EXPECT_EQ(m_state->eraseScanner, 1);
    // The pointer leads into the block of the erase dialog, which is over by now, so it is dropped
    // before anything can follow it.
    m_state->block = nullptr;
}

// The path is set but no file is written. The button stays in its place and is only disabled,
// unlike the embedded form, which hides it; F1 has to respect the same rule and open nothing.
TEST_F(DialogTest, HelpIsDisabledWithoutItsFile) {
    m_options.helpFile = (m_folder / "Help" / "SpanlarHelp.htm").string();
    CCalibrateDlg& dlg = Make();
    EXPECT_FALSE(dlg.HelpButton()->isHidden());
    EXPECT_FALSE(dlg.HelpButton()->isEnabled());
    QTest::keyClick(&dlg, Qt::Key_F1);
    EXPECT_EQ(dlg.HelpWindow(), nullptr);
}

TEST_F(DialogTest, HelpOpensAtTheTopicAndCloseOnlyHidesIt) {
    fs::create_directories(m_folder / "Help");
    m_options.helpFile = (m_folder / "Help" / "SpanlarHelp.htm").string();
    std::ofstream(m_options.helpFile) << "<html><body><a name=\"CALIBRATE\">Calibrate</a></body></html>";
    CCalibrateDlg& dlg = Make();
    dlg.show();
    ASSERT_TRUE(dlg.HelpButton()->isEnabled());
    QTest::keyClick(&dlg, Qt::Key_F1);
    CHelpDlg* help = dlg.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle().toStdString(), "Spanlar - Help");
    // The window opens at the anchor and not at the top of the file, so the fragment has to match
    // the anchor name written above.
    EXPECT_TRUE(help->Source().endsWith("#CALIBRATE")) << help->Source().toStdString();
    EXPECT_TRUE(help->windowFlags() & Qt::WindowStaysOnTopHint);
    help->reject();
    EXPECT_FALSE(help->isVisible());
    QTest::mouseClick(dlg.HelpButton(), Qt::LeftButton);
    // The same window comes back: closing hides it, and the dialog keeps the pointer instead of
    // building a second one.
    EXPECT_EQ(dlg.HelpWindow(), help);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(DialogTest, TheWindowHasNoMinimiseOrMaximiseAndStaysOnTop) {
    CCalibrateDlg& dlg = Make();
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg.FullCalibrationLabel()->text().toStdString(), "Full Calibration");
    EXPECT_EQ(dlg.CameraAlignmentLabel()->text().toStdString(), "Camera Alignment");
    // The cast cuts off the fraction, so the expected size has to be computed the same way; at a
    // scale of 1.5 this gives 96 here and 384 for the button below.
    EXPECT_EQ(dlg.IconSize(), static_cast<int>(64 * dlg.Scale()));
    EXPECT_EQ(dlg.FullCalibrationButton()->iconSize().width(), static_cast<int>(256 * dlg.Scale()));
}

// A callback first has to recognise its user pointer as the dialog. Here it points to an int, so
// treating it as a dialog would read foreign memory. The result of 5 would otherwise end the run,
// yet the timer still finds the running page; the questions answer no and null at once.
TEST_F(DialogTest, CallbacksWithAnotherUserAreIgnored) {
    CCalibrateDlg& dlg = Running();
    int other = 0;
    CCalibrateDlg::OnResultCallback(&other, 5);
    CCalibrateDlg::OnProgressCallback(&other, 5);
    EXPECT_FALSE(CCalibrateDlg::OnQuestionCallback(&other, 1));
    EXPECT_EQ(CCalibrateDlg::OnTextCallback(&other, "IT8DATA.IT8"), nullptr);
    CCalibrateDlg::OnWarmUpCallback(&other, 5);
    dlg.OnTimer();
    EXPECT_EQ(dlg.PageState(), CCalibrateDlg::kRunningPage);
}

// The four pages in the plain and the embedded form against their references.
class ScreenshotTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ScreenshotTest, PagesLookAsTheirReferences) {
    const bool embedded = GetParam();
    const std::string form = embedded ? "embedded" : "plain";
    m_options.embedded = embedded;
    // Offers both procedures, so the start page is compared with its two buttons and labels.
    m_scanner.byte30 = 0x01;
    CCalibrateDlg& dlg = Make();
    dlg.show();
    // Fixes the size to what the layout asks for, so the pictures do not depend on the size the
    // platform gives a new window.
    dlg.resize(dlg.sizeHint());
    ExpectLooksLikeReference(dlg, ("calibrate-start-" + form).c_str());
    QTest::mouseClick(dlg.FullCalibrationButton(), Qt::LeftButton);
    // With 600 as the total and 200 left the bar stands at 400 of 600, and the text says 4
    // minutes, as 200 / 60 is rounded up.
    CCalibrateDlg::OnProgressCallback(Block().user, 600);
    CCalibrateDlg::OnProgressCallback(Block().user, 200);
    dlg.OnTimer();
    ExpectLooksLikeReference(dlg, ("calibrate-running-" + form).c_str());
    CCalibrateDlg::OnProgressCallback(Block().user, 0);
    dlg.OnTimer();
    ExpectLooksLikeReference(dlg, ("calibrate-success-" + form).c_str());
    // The second run starts from the result page of the first, so this also passes through the way
    // back: the earlier success must not end the new run.
    QTest::mouseClick(dlg.FullCalibrationButton(), Qt::LeftButton);
    CCalibrateDlg::OnResultCallback(Block().user, static_cast<int32_t>(0x84370409u));
    dlg.OnTimer();
    ExpectLooksLikeReference(dlg, ("calibrate-failure-" + form).c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, ScreenshotTest, ::testing::Bool());

}  // namespace
