// The dump program's run against the emulated test-station scanner on
// loopback: the states of the timer, the worker threads, the packed file in
// the save path, the ends by itself, and the 593 family's differences.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CamproofProgramRun.h"
#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "environment/SuiteTempFolder.h"
#include "rawtap/RawtapRun.h"
#ifdef QLN_CALIBRATE_REFERENCE_DIR
#include <QApplication>
#include <QPushButton>

#include "ReferenceImage.h"
#include "rawtap/RawtapDialogs.h"
#endif

namespace qln::rawtap {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The packed file read by its header alone: every listed file's size, and the
// data pointer equal to the header's length.
struct Packed {
    bool ok = false;
    std::map<std::string, std::string> files;
};

Packed Unpack(const std::string& data) {
    Packed p;
    if (data.rfind("[Rawtap]\n", 0) != 0) return p;
    const std::size_t at = data.find("DataPointer=");
    if (at == std::string::npos) return p;
    const long pointer = std::atol(data.c_str() + at + 12);
    if (pointer <= 0 || static_cast<std::size_t>(pointer) > data.size()) return p;
    const std::string header = data.substr(0, static_cast<std::size_t>(pointer));
    std::size_t line = header.find('\n', at) + 1;
    std::size_t offset = static_cast<std::size_t>(pointer);
    while (line < header.size()) {
        const std::size_t end = header.find('\n', line);
        if (end == std::string::npos) return p;
        const std::string text = header.substr(line, end - line);
        const std::size_t eq = text.rfind('=');
        if (eq == std::string::npos) return p;
        const std::size_t size = static_cast<std::size_t>(std::atol(text.c_str() + eq + 1));
        if (offset + size > data.size()) return p;
        p.files[text.substr(0, eq)] = data.substr(offset, size);
        offset += size;
        line = end + 1;
    }
    p.ok = offset == data.size();
    return p;
}

class RecordingView : public IRawtapView {
public:
    void SetTopLine(const std::string& text) override { top.push_back(text); }
    void SetSecondLine(const std::string& text) override { second.push_back(text); }
    void SetResultText(const std::string& text) override { result = text; }
    void EnableExit() override { exitEnabled = true; }
    void StopTimer() override { timer = false; }
    void StartTimer() override { timer = true; }
    bool Confirm(const std::string& text) override {
        confirmations.push_back(text);
        return answer;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void EndDialog(bool confirmed) override {
        ended = true;
        endedConfirmed = confirmed;
    }
    std::vector<std::string> top, second, confirmations, messages;
    std::string result;
    bool exitEnabled = false, timer = false, answer = true, ended = false, endedConfirmed = false;
};

bool g_factory = false;
bool Factory() { return g_factory; }

class RawtapRunTest : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override {
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-RAWTAP", "ABC12345"));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("rawtap.log"));
        m_id = NetworkScannerId(m_s);
        ASSERT_GE(m_id, 100);
        m_out = m_root.sub("out");
        fs::create_directories(m_out);
        g_factory = false;
        CRawtapRun::SetFactoryCheckForTesting(&Factory);
    }
    void TearDown() override {
        CRawtapRun::SetFactoryCheckForTesting(nullptr);
        EmulatorStationTest::TearDown();
        CCancel::Reset();
    }
    // Ticks as the one-second timer would, without waiting a second.
    static void RunUntil(CRawtapRun& run, RecordingView& view, int endState) {
        for (int i = 0; i < 20000 && !view.ended && view.timer; ++i) {
            run.Tick();
            if (run.State() >= endState) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<std::string> PackedFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_out))
            if (e.path().extension() == ".con") names.push_back(e.path().string());
        return names;
    }
    static std::string ErrorTextFile() { return qlntest::LibraryTestRoot::root() + "/common/Quillon/Rawtap.txt"; }
    static std::string ProgramLogFile() { return qlntest::LibraryTestRoot::root() + "/common/Quillon/Rawtap.log"; }
    int m_id = 0;
    std::string m_out;
};

// As the scanning application starts it: the number in quotes, /EXPORT,
// /SAVEPATH and a quoted folder. The scanner is opened by its number, the
// dump packed into the folder, no result text shown, and the dialog ends.
TEST_F(RawtapRunTest, ExportRunPacksIntoTheSavePathAndEnds) {
    RecordingView view;
    {
        CRawtapRun run(view);
        run.ReadCommandLine("\"" + std::to_string(m_id) + "\" /EXPORT /SAVEPATH \"" + m_out + "\"");
        EXPECT_EQ(run.Line().scannerNumber, m_id);
        run.InitDialog(0);
        ASSERT_EQ(view.top.at(0), "Looking for Scanner 0.00");
        EXPECT_FALSE(run.MayClose() == false) << "not busy before the first tick";
        run.Tick();
        EXPECT_EQ(run.State(), CRawtapRun::kOpening);
        EXPECT_FALSE(run.MayClose()) << "Escape and the close box do nothing while a thread runs";
        RunUntil(run, view, CRawtapRun::kDone);
        ASSERT_TRUE(view.ended);
        EXPECT_TRUE(view.endedConfirmed);
        EXPECT_TRUE(run.Packed());
        EXPECT_EQ(run.ExitCode(), kExitPacked);
        EXPECT_TRUE(view.result.empty()) << "an export run shows no result text";
        EXPECT_FALSE(view.exitEnabled);
        EXPECT_EQ(view.second.back(), "Done.");
        EXPECT_TRUE(view.confirmations.empty());
        EXPECT_TRUE(view.messages.empty());
        ASSERT_EQ(PackedFiles().size(), 1u);
        EXPECT_EQ(run.PackedFilePath(), PackedFiles()[0]);
        EXPECT_EQ(run.ResultMessage(), std::string("File has been placed in Directory:\n\n") + PackedFiles()[0] +
                                           "\n\n(Click here to spawn Explorer.)\n");

        const Packed packed = Unpack(ReadFile(PackedFiles()[0]));
        ASSERT_TRUE(packed.ok);
        EXPECT_EQ(packed.files.count("Statistics.txt"), 1u);
        int captures = 0;
        for (const auto& [name, data] : packed.files)
            if (name.rfind("Oscil_", 0) == 0) ++captures;
        EXPECT_GE(captures, 2);
        EXPECT_EQ(captures % 2, 0) << "two captures per mode";
        // The normal layout keeps the error text in the common data folder.
        const std::string errorText = ReadFile(ErrorTextFile());
        EXPECT_EQ(errorText.rfind(" \n Rawtap: Error Text   ", 0), 0u) << errorText;
        EXPECT_NE(errorText.find(" Rawtap: Error Text END\n"), std::string::npos) << errorText;
    }
    EXPECT_FALSE(m_s.IsScannerOpened());
}

// On a factory station without /NOGUI and /EXPORT the start is confirmed;
// No ends the dialog as cancelled and no scanner is opened.
TEST_F(RawtapRunTest, FactoryStationAsksAndNoEndsWithoutOpening) {
    g_factory = true;
    RecordingView view;
    view.answer = false;
    CRawtapRun run(view);
    run.ReadCommandLine("");
    run.InitDialog(0);
    run.Tick();
    ASSERT_EQ(view.confirmations.size(), 1u);
    EXPECT_EQ(view.confirmations[0], "Please confirm start of Rawtap.");
    EXPECT_TRUE(view.ended);
    EXPECT_FALSE(view.endedConfirmed);
    EXPECT_EQ(run.State(), CRawtapRun::kStart);
    EXPECT_FALSE(run.Busy());
}

// Neither OEM type 2 nor an unattended run asks, even on a factory station.
TEST_F(RawtapRunTest, NoConfirmationForOemTwoNoGuiOrExport) {
    g_factory = true;
    struct Case { std::string line; int oem; };
    for (const Case& c : {Case{"", 2}, Case{"/NOGUI", 0}, Case{"3 /EXPORT", 0}}) {
        RecordingView view;
        CRawtapRun run(view);
        run.ReadCommandLine(c.line);
        run.InitDialog(c.oem);
        run.Tick();
        EXPECT_TRUE(view.confirmations.empty()) << c.line << " oem " << c.oem;
        EXPECT_EQ(run.State(), CRawtapRun::kOpening);
        RunUntil(run, view, CRawtapRun::kDone);
    }
}

// A save path that is a file: the packing fails, the run still ends by
// itself, the exit code says the file was not written.
TEST_F(RawtapRunTest, SavePathThatIsAFileIsNotPackedAndSaysSo) {
    const std::string file = m_root.sub("plain-file");
    std::ofstream(file) << "x";
    RecordingView view;
    CRawtapRun run(view);
    run.ReadCommandLine(std::to_string(m_id) + " /EXPORT /SAVEPATH " + file);
    run.InitDialog(0);
    RunUntil(run, view, CRawtapRun::kDone);
    ASSERT_TRUE(view.ended);
    EXPECT_FALSE(run.Packed());
    EXPECT_EQ(run.ExitCode(), kExitNotPacked);
    EXPECT_EQ(ReadFile(file), "x");
    const std::string log = ReadFile(ProgramLogFile());
    EXPECT_NE(log.find("ERROR::File save failed"), std::string::npos) << log;
}

// The 593 family: "593 7" opens the first scanner found, runs the close step
// because the handle differs from 7, shows the packed file's name alone and
// waits for Exit; /NOGUI means nothing there.
TEST_F(RawtapRunTest, Family593OpensTheFirstScannerClosesAndWaitsForExit) {
    for (const char* line : {"593 7", "593 /NOGUI"}) {
        RecordingView view;
        CRawtapRun run(view, CRawtapRun::Family::F593);
        const std::string_view full(line);
        ASSERT_TRUE(IsFamily593Line(full));
        run.ReadCommandLine(Family593Line(full));
        EXPECT_FALSE(run.Line().noGui);
        run.InitDialog(0);
        bool closing = false;
        for (int i = 0; i < 20000 && view.timer; ++i) {
            run.Tick();
            closing = closing || run.State() == CRawtapRun::kClosing;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(run.Parameter().scannerNumber, 0) << line;
        EXPECT_EQ(run.State(), CRawtapRun::kDone) << line;
        EXPECT_TRUE(closing) << line;
        EXPECT_FALSE(view.ended) << "never ends by itself: " << line;
        EXPECT_TRUE(view.exitEnabled);
        EXPECT_TRUE(run.Packed());
        EXPECT_EQ(view.result.rfind("Rawtap_", 0), 0u) << view.result;
        EXPECT_EQ(view.result.find('/'), std::string::npos) << "the name alone";
    }
}

// The line reaches the writer: "/SAVEPATH" alone sets its save-path flag with
// an empty folder, a folder is handed over, and the 593 family's line keeps
// only its number.
TEST_F(RawtapRunTest, CommandLineReachesTheWriter) {
    RecordingView view;
    {
        CRawtapRun run(view);
        run.ReadCommandLine("/SAVEPATH");
        EXPECT_TRUE(run.Writer().m_bPathOutSet);
        EXPECT_TRUE(run.Writer().m_strPathOut.empty());
        EXPECT_TRUE(run.Writer().m_bReadFixedPathFile);
    }
    {
        CRawtapRun run(view);
        run.ReadCommandLine("\"5\" /EXPORT /SAVEPATH \"/srv/pack here\"");
        EXPECT_EQ(run.Writer().m_strPathOut, "/srv/pack here");
    }
    {
        CRawtapRun run(view, CRawtapRun::Family::F593);
        run.ReadCommandLine("7 /NOGUI /EXPORT /SAVEPATH /srv/x");
        EXPECT_EQ(run.Line().scannerNumber, 7);
        EXPECT_FALSE(run.Line().noGui);
        EXPECT_FALSE(run.Line().exportRun);
        EXPECT_FALSE(run.Writer().m_bPathOutSet);
        EXPECT_TRUE(run.Writer().m_bReadFixedPathFile);
    }
}

// Capture reads that bring nothing: one cold reboot, the captures ended, and
// the statistics and the packing still done; the run ends as usual.
TEST_F(RawtapRunTest, EmptyCapturesRebootOnceAndTheDumpIsStillPacked) {
    qlnemu::Faults faults;
    faults.imageReadSense = 0x3B09;
    m_emulator->SetFaults(0, faults);
    const uint32_t reboots = m_emulator->GetStationState(0).coldReboots;
    RecordingView view;
    CRawtapRun run(view);
    run.ReadCommandLine(std::to_string(m_id) + " /EXPORT /SAVEPATH " + m_out);
    run.InitDialog(0);
    RunUntil(run, view, CRawtapRun::kDone);
    ASSERT_TRUE(view.ended);
    EXPECT_EQ(run.Writer().m_iRebootState, worker::CScannerDumpWriter::kFailedAfterReboot);
    EXPECT_EQ(m_emulator->GetStationState(0).coldReboots, reboots + 1);
    EXPECT_TRUE(run.Packed());
    ASSERT_EQ(PackedFiles().size(), 1u);
    const Packed packed = Unpack(ReadFile(PackedFiles()[0]));
    ASSERT_TRUE(packed.ok);
    EXPECT_EQ(packed.files.count("Statistics.txt"), 1u);
    const std::string errorText = ReadFile(ErrorTextFile());
    std::size_t lines = 0;
    for (std::size_t at = errorText.find("*** Reboot scanner"); at != std::string::npos;
         at = errorText.find("*** Reboot scanner", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << errorText;
    EXPECT_NE(errorText.find(" Rawtap: Error Text END\n"), std::string::npos);
}

// The scanner vanishes once the dump has begun: what can no longer be read
// is reported in the error text, the close step's failures with it, and what
// was gathered is still packed.
TEST_F(RawtapRunTest, AScannerThatVanishesDuringTheCapturesStillGivesThePackedDump) {
    RecordingView view;
    CRawtapRun run(view);
    run.ReadCommandLine(std::to_string(m_id) + " /EXPORT /SAVEPATH " + m_out);
    run.InitDialog(0);
    RunUntil(run, view, CRawtapRun::kDumping);
    ASSERT_EQ(run.State(), CRawtapRun::kDumping);
    m_emulator->Stop();
    RunUntil(run, view, CRawtapRun::kDone);
    ASSERT_TRUE(view.ended);
    EXPECT_TRUE(run.Packed());
    ASSERT_EQ(PackedFiles().size(), 1u);
    const Packed packed = Unpack(ReadFile(PackedFiles()[0]));
    EXPECT_TRUE(packed.ok);
    const std::string errorText = ReadFile(ErrorTextFile());
    // Leaving test mode failed: said, not passed over.
    EXPECT_NE(errorText.find("ExitTest\n"), std::string::npos) << errorText;
    EXPECT_NE(errorText.find("ExitTestMode\n"), std::string::npos) << errorText;
    EXPECT_NE(errorText.find(" Rawtap: Error Text END\n"), std::string::npos) << errorText;
}

#ifdef RAWTAP_PROGRAM
// The binding unloads the scanner library at the end; what it still held
// would read as leaks in the child's leak check, so the child keeps it mapped.
const std::string kKeepScannerLibrary = "LD_PRELOAD=" QLN_SCANNER_LIBRARY;
#ifdef RAWTAP_MANUAL_CLOCK
// A run that is not stopped from outside waits through its adjustments'
// status polls on a clock that passes when slept.
const std::string kKeepLibraryNoSleeps = kKeepScannerLibrary + " " RAWTAP_MANUAL_CLOCK;
#else
const std::string kKeepLibraryNoSleeps = kKeepScannerLibrary;
#endif

// Started as the scanning application starts it: the number and the folder
// in quotes. It ends by itself with 0 and the packed file lies in the folder.
TEST_F(RawtapRunTest, ProgramExportRunEndsByItselfWithThePackedFile) {
    camprooftest::Program program(RAWTAP_PROGRAM, qlntest::LibraryTestRoot::root(),
                                  {"\"" + std::to_string(m_id) + "\"", "/EXPORT", "/SAVEPATH", "\"" + m_out + "\""},
                                  "rawtap.out", {kKeepLibraryNoSleeps});
    ASSERT_EQ(program.Wait(), 0) << ReadFile(m_root.sub("rawtap.out"));
    ASSERT_EQ(PackedFiles().size(), 1u);
    const Packed packed = Unpack(ReadFile(PackedFiles()[0]));
    ASSERT_TRUE(packed.ok);
    ASSERT_EQ(packed.files.count("Statistics.txt"), 1u);
    EXPECT_NE(packed.files.at("Statistics.txt").find("SerialNumber : ABC12345\n"), std::string::npos);
}

// Without a display and with /NOGUI: no window, the file in the suite's
// temporary folder's "Rawtap/", and the program ends by itself.
TEST_F(RawtapRunTest, ProgramNoGuiWithoutDisplayPacksIntoTheTemporaryFolder) {
    // Earlier runs of this process packed there too.
    std::error_code removed;
    fs::remove_all(environment::GetSuiteTempFolder() + "Rawtap", removed);
    camprooftest::Program program(RAWTAP_PROGRAM, qlntest::LibraryTestRoot::root(), {"/NOGUI"}, "rawtap.out",
                                  {kKeepLibraryNoSleeps});
    ASSERT_EQ(program.Wait(), 0) << ReadFile(m_root.sub("rawtap.out"));
    const std::string temp = environment::GetSuiteTempFolder();
    ASSERT_FALSE(temp.empty());
    int packed = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp + "/Rawtap", ec))
        if (e.path().extension() == ".con") ++packed;
    EXPECT_EQ(packed, 1);
}

// A save folder the packed file cannot be written into: full, or on a
// read-only file system (root writes through mere permission bits, so the
// folder is mounted read-only in a mount namespace of the run's own). The
// packing fails, is logged, the program still ends by itself with 1 and the
// folder is left as it was.
struct UnwritableCase {
    const char* name;
    const char* mount;  // "%s" is the save folder
};

class RawtapUnwritableTest : public RawtapRunTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(RawtapUnwritableTest, ProgramExportRunEndsWithOneAndTheFailureLogged) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    std::ofstream(m_out + "/kept.txt") << "kept";
    std::string mount = GetParam().mount;
    for (std::size_t at; (at = mount.find("%s")) != std::string::npos;)
        mount.replace(at, 2, "'" + m_out + "'");
    // An earlier run's lines are not this run's.
    std::error_code ec;
    fs::remove(ProgramLogFile(), ec);
    camprooftest::Program program("/usr/bin/unshare", qlntest::LibraryTestRoot::root(),
                                  {"-m", "--", "/bin/sh", "-c", mount + " && exec env \"$0\" \"$@\"",
                                   // The preload is the program's alone: the namespace's own tools run without it.
                                   kKeepLibraryNoSleeps, RAWTAP_PROGRAM, "\"" + std::to_string(m_id) + "\"",
                                   "/EXPORT", "/SAVEPATH", "\"" + m_out + "\""},
                                  "rawtap.out");
    ASSERT_EQ(program.Wait(), kExitNotPacked) << ReadFile(qlntest::LibraryTestRoot::root() + "/rawtap.out");
    const std::string log = ReadFile(ProgramLogFile());
    EXPECT_NE(log.find("ERROR::File save failed"), std::string::npos) << log;
    // The namespace went with the program: the folder below it is untouched.
    EXPECT_TRUE(PackedFiles().empty());
    EXPECT_EQ(ReadFile(m_out + "/kept.txt"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RawtapUnwritableTest,
    ::testing::Values(UnwritableCase{"FullFileSystem", "mount -t tmpfs -o size=4k tmpfs %s"},
                      UnwritableCase{"ReadOnlyFolder", "mount --bind %s %s && mount -o remount,bind,ro %s"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef QLNHALT_PROGRAM
// A dump running with /NOGUI is ended by the program stopper through the
// process record it keeps in the runtime folder, and the record goes with it.
TEST_F(RawtapRunTest, ProgramNoGuiIsEndedByTheStopper) {
    const std::string root = qlntest::LibraryTestRoot::root();
    camprooftest::Program program(RAWTAP_PROGRAM, root, {"/NOGUI"}, "rawtap.out", {kKeepScannerLibrary});
    const fs::path run = fs::path(root) / "run";
    const auto recorded = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(run, ec))
            if (e.path().filename().string().rfind("Qln_Rawtap.", 0) == 0) return true;
        return false;
    };
    for (int waited = 0; waited < 30000 && !recorded(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(recorded()) << ReadFile(m_root.sub("rawtap.out"));
    const std::string halt = "QLN_ROOT=" + root + " " QLNHALT_PROGRAM " Rawtap";
    EXPECT_EQ(std::system(halt.c_str()), 0);
    EXPECT_EQ(program.Wait(), 128 + SIGTERM) << ReadFile(m_root.sub("rawtap.out"));
    EXPECT_FALSE(recorded());
}
#endif
#endif

#ifdef QLN_CALIBRATE_REFERENCE_DIR
// The two dialogs at the end of a real run, as the person sees them: the
// main one with where the file lies and Exit enabled, the 593 one with the
// file's name alone. The texts' changing parts (the seconds, the date in
// the file's name, the test's folder) are fixed before the picture, so the
// layout of those texts is what is compared.
QApplication& App() {
    static int argc = 1;
    static char name[] = "rawtap_run_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

struct AfterRunCase {
    const char* name;
    CRawtapRun::Family family;
};

class RawtapAfterRunPicture : public RawtapRunTest, public ::testing::WithParamInterface<AfterRunCase> {};

TEST_P(RawtapAfterRunPicture, LooksLikeItsReference) {
    App();
    const AfterRunCase& c = GetParam();
    std::unique_ptr<RawtapDialog> dialog;
    if (c.family == CRawtapRun::Family::F593)
        dialog = std::make_unique<C593_RawtapDlg>(/*canAsk=*/false);
    else
        dialog = std::make_unique<CRawtapDlg>(/*canAsk=*/false);
    // What the user started it with: a scanner and a folder (not /EXPORT,
    // which ends by itself and shows nothing); the 593 dialog takes the first.
    dialog->Run().ReadCommandLine(c.family == CRawtapRun::Family::F593
                                      ? std::string("7")
                                      : std::to_string(m_id) + " /SAVEPATH " + m_out);
    dialog->Start();
    ASSERT_TRUE(dialog->isVisible());
    // Ticks as the one-second timer would, without waiting a second.
    for (int i = 0; i < 20000 && dialog->Run().State() < CRawtapRun::kDone && !dialog->Ended(); ++i) {
        dialog->Run().Tick();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(dialog->Run().State(), CRawtapRun::kDone);
    EXPECT_FALSE(dialog->Ended()) << "it waits for Exit";
    EXPECT_TRUE(dialog->ExitButton()->isEnabled());
    ASSERT_TRUE(dialog->Run().Packed());

    const auto labels = dialog->findChildren<QLabel*>();
    const std::regex seconds("[0-9]+\\.[0-9][0-9]$");
    const std::regex date("_[0-9]{1,2}-[0-9]{1,2}-[0-9]{4} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.con");
    for (QLabel* label : labels) {
        std::string text = label->text().toStdString();
        for (std::size_t at = text.find(m_out); at != std::string::npos; at = text.find(m_out))
            text.replace(at, m_out.size(), "/srv/dumps");
        text = std::regex_replace(text, date, "_5-3-2025 09-07-02.con");
        text = std::regex_replace(text, seconds, "0.42");
        label->setText(QString::fromStdString(text));
    }
    ExpectLooksLikeReference(*dialog, c.name);
    dialog->EndDialog(true);
    dialog->Run().JoinThread();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, RawtapAfterRunPicture,
                         ::testing::Values(AfterRunCase{"rawtap-main-done", CRawtapRun::Family::Main},
                                           AfterRunCase{"rawtap-593-done", CRawtapRun::Family::F593}),
                         [](const auto& info) {
                             return info.param.family == CRawtapRun::Family::Main ? "Main" : "Family593";
                         });
#endif

}  // namespace
}  // namespace qln::rawtap
