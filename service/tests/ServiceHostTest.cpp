// The host program against the emulated scanner, from a program folder of its
// own: copies of the host program, the libraries, the test plug-in and a model
// folder of the emulated scanner's family. The host prints every callback with
// its thread; the tests read those lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "child_output_lines.h"
#include "emulator/control_channel.h"
#include "emulator/scanner_emulator.h"
#include "errors/ErrorTables.h"
#include "planted_module.h"
#include "platform/clock.h"

namespace {

using namespace servicetest;

constexpr char kSerial[] = "WRP000000001";
constexpr uint64_t kHostEndMs = 180000;

// One printed line: the thread ("main" or "other"), the text and the host's
// time of it.
struct Line {
    std::string thread;
    std::string text;
    long ms = -1;
};

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = list.find('|'); at != std::string::npos; at = list.find('|', start)) {
        parts.push_back(list.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(list.substr(start));
    return parts;
}

enum class Worker { Real, Scripted, None };

class ServiceHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program.Copy(QLN_FIDELLO_HOST, "fidello_host");
        fs::permissions(m_program.path() + "fidello_host", fs::perms::owner_all);
        for (const std::string& library : SplitList(QLN_SERVICE_LIBRARIES))
            if (fs::path(library).filename() != "libFidelloWorker.so")
                m_program.Link(library, fs::path(library).filename().string());
        m_program.Link(QLN_SERVICE_TEST_ITEMS, "libServiceTestItems.so");
        m_program.ModelFile("Fidello.ini",
                            "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n"
                            "[Task_SingleServiceTasks]\r\nTask1 = SectionA\r\nTask1_Name = Worker Test\r\n"
                            "Task1_TaskNumber = 12\r\n[SectionA]\r\n");
        m_program.ModelFile("Setup.ini", "[Tab1]\nName=Service\nTest1=Measure Calibration Sheet\nTest2=Worker Test\n");
        ::setenv("QLN_SERVICE_ITEM_RECORD", m_root.sub("items.txt").c_str(), 1);
        ::setenv("QLN_SCRIPTED_WORKER_RECORD", m_root.sub("worker.txt").c_str(), 1);
    }

    void TearDown() override
    {
        if (m_emulator)
            m_emulator->Stop();
        for (const char* name : {"QLN_SERVICE_ITEM_RECORD", "QLN_SCRIPTED_WORKER_RECORD", "QLN_SCRIPTED_WORKER",
                                 "QLN_SCRIPTED_WORKER_REFUSES", "QLN_SERVICE_LOADED_DIR"})
            ::unsetenv(name);
    }

    void UseWorker(Worker worker, const std::string& script = "")
    {
        fs::remove(m_program.path() + "libFidelloWorker.so");
        if (worker == Worker::Real) {
            for (const std::string& library : SplitList(QLN_SERVICE_LIBRARIES))
                if (fs::path(library).filename() == "libFidelloWorker.so")
                    m_program.Link(library, "libFidelloWorker.so");
        } else if (worker == Worker::Scripted) {
            m_program.Link(QLN_SERVICE_SCRIPTED_WORKER, "libFidelloWorker.so");
            ::setenv("QLN_SCRIPTED_WORKER", script.c_str(), 1);
        }
    }

    void StartEmulator()
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners[0].hostName = "QLNEMU-HOST";
        settings.scanners[0].displayName = "Emulated Host Scanner";
        settings.scanners[0].serial = kSerial;
        settings.scanners[0].familyCode = kFamily;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-HOST", m_emulator->CommandPort(0), kSerial);
    }

    // Runs the host with these options; `onLine` sees every line as it comes.
    int RunHost(std::vector<std::string> options, const std::function<void(const Line&)>& onLine = {},
                uint64_t endMs = kHostEndMs)
    {
        m_lines.clear();
        // The scanner library's state stays mapped for the leak check at the
        // host's exit (the service's binding unloads the library then).
        std::vector<std::string> argv{m_program.path() + "fidello_host", "--scanners-out", m_root.sub("scanners.xml"),
                                      "--layout-out", m_root.sub("layout.xml"), "--keep-loaded",
                                      "libQlnLowLevel64.so"};
        argv.insert(argv.end(), options.begin(), options.end());
        return plat::testing::RunReadingLines(argv, endMs, [this, &onLine](const std::string& text) {
            // "<time> ms <main |other> <text>"
            const size_t ms = text.find(" ms ");
            Line line;
            if (ms != std::string::npos && text.size() >= ms + 10) {
                line.thread = text.substr(ms + 4, 5) == "main " ? "main" : "other";
                line.text = text.substr(ms + 10);
                line.ms = std::atol(text.c_str());
            } else {
                line.text = text;
            }
            m_lines.push_back(line);
            if (onLine)
                onLine(line);
        });
    }

    // The texts in print order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Line& l : m_lines)
            texts.push_back(l.text);
        return texts;
    }
    // Position of the first line with this text from `from` on; -1 when none.
    int Find(const std::string& text, int from = 0) const
    {
        for (size_t i = static_cast<size_t>(from); i < m_lines.size(); ++i)
            if (m_lines[i].text == text)
                return static_cast<int>(i);
        return -1;
    }
    int Count(const std::string& text) const
    {
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const Line& l) { return l.text == text; }));
    }
    std::string WorkerRecord() const { return ReadText(m_root.sub("worker.txt")); }

    // A copy, not a link: the service also looks beside its own file for the
    // worker, and the built one lies beside the built worker.
    void CopyServiceLibrary()
    {
        for (const std::string& library : SplitList(QLN_SERVICE_LIBRARIES))
            if (fs::path(library).filename() == "libFidelloService.so") {
                fs::remove(m_program.path() + "libFidelloService.so");
                m_program.Copy(library, "libFidelloService.so");
            }
    }

    std::string Code(int number) const
    {
        char text[64];
        const QlnResult code = ToQlnResult(number);
        std::snprintf(text, sizeof text, "ErrorOccurred(%d) 0x%08X", static_cast<int>(code), code);
        return text;
    }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::vector<Line> m_lines;
};

TEST_F(ServiceHost, TheRoadOfATestRun)
{
    StartEmulator();
    UseWorker(Worker::Real);
    // Start-up code beside the plug-in: never run by discovery.
    const std::string loaded = m_root.sub("loaded");
    fs::create_directories(loaded);
    ::setenv("QLN_SERVICE_LOADED_DIR", loaded.c_str(), 1);
    m_program.Link(QLN_SERVICE_FAKE_FAULTLEX, "libFaultlex.so");
    m_program.Link(QLN_SERVICE_STARTUP_WRITER, "libStartupWriter.so");

    ASSERT_EQ(RunHost({"--test", "0", "--test", "3"}), 0) << ::testing::PrintToString(Texts());
    const std::string scanners = ReadText(m_root.sub("scanners.xml"));
    const size_t id = scanners.find("<ScannerEntry id='");
    ASSERT_NE(id, std::string::npos) << scanners;
    const std::string index = std::to_string(std::atoi(scanners.c_str() + id + 18));
    EXPECT_NE(scanners.find("<ScannerEntry id='" + index + "' name='Emulated Host Scanner (QLNEMU-HOST)' interface='LAN'/>"),
              std::string::npos);
    const std::string scannersLength = std::to_string(scanners.size() + 1);
    const std::string layout = ReadText(m_root.sub("layout.xml"));
    const std::string layoutLength = std::to_string(layout.size() + 1);
    EXPECT_EQ(layout,
              "<Layout>\n<TabPage name='Service'>\n<TableLayoutPanel>\n<FlowLayoutPanel>\n"
              "<Button id='0' name='Measure Calibration Sheet' number='F35' description='' async='0'/>\n"
              "<Button id='3' name='Worker Test' number='S12' description='' async='1'/>\n"
              "</FlowLayoutPanel>\n</TableLayoutPanel>\n</TabPage>\n</Layout>");

    // The road, in order.
    int at = 0;
    for (const std::string& step :
         {std::string("OpenLibrary = 0"), "GetScanners(NULL, 0) = " + scannersLength,
          "GetScanners(buffer, " + scannersLength + ") = " + scannersLength,
          "GetTabLayout(" + index + ", 0, NULL, 0) = " + layoutLength,
          "GetTabLayout(" + index + ", 0, buffer, " + layoutLength + ") = " + layoutLength,
          "RunTest(" + index + ", 0, 0)", std::string("Progress(0)"), std::string("RunTest returned 0"),
          "RunTest(" + index + ", 0, 3)", std::string("RunTest returned 0"), std::string("Progress(0)"),
          std::string("CloseLibrary returned 0"), std::string("CloseLibrary returned 0"), std::string("done")}) {
        const int found = Find(step, at);
        ASSERT_GE(found, 0) << step << "\n" << ::testing::PrintToString(Texts());
        at = found + 1;
    }
    // The plug-in's end comes on the caller's thread, the worker's on another.
    const int pluginEnd = Find("Progress(0)");
    EXPECT_EQ(m_lines[static_cast<size_t>(pluginEnd)].thread, "main");
    const int workerEnd = Find("Progress(0)", pluginEnd + 1);
    EXPECT_EQ(m_lines[static_cast<size_t>(workerEnd)].thread, "other");
    // The section names no task of its own: the worker's run is the
    // initialisation alone, which ends without an error.
    EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                            [](const Line& l) { return l.text.rfind("ErrorOccurred(", 0) == 0; }),
              0)
        << ::testing::PrintToString(Texts());
    EXPECT_NE(ReadText(m_root.sub("items.txt")).find("Run F35. Measure Calibration Sheet"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(loaded));
}

// The host loads the host service library, and a library it keeps loaded,
// only where nobody but root and the user can have put them: planted in a
// program folder that others may write, they are refused with the reason on
// the standard error, and none of their code runs.
TEST_F(ServiceHost, APlantedServiceLibraryIsRefusedAndNoneOfItsCodeRuns)
{
    plat::testing::CPlantedModule planted(m_root.sub("mark"));
    const std::string open = m_root.sub("open") + "/";
    fs::create_directories(open);
    fs::copy_file(QLN_FIDELLO_HOST, open + "fidello_host");
    fs::permissions(open + "fidello_host", fs::perms::owner_all);
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, open + "libFidelloService.so");
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, open + "libKept.so");
    ::chmod(open.c_str(), 0777);
    std::vector<std::string> lines;
    for (const char* kept : {"libKept.so", "sub/libKept.so"}) {
        lines.clear();
        const int status = plat::testing::RunReadingLines(
            {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", open + "fidello_host", "--keep-loaded", kept}, kHostEndMs,
            [&](const std::string& text) { lines.push_back(text); });
        EXPECT_EQ(status, 2);
        const std::string refusal = ": its folder " + m_root.sub("open") + " is writable by others";
        const std::string keptLine = std::string(kept).find('/') == std::string::npos
                                         ? "fidello_host: " + open + kept + refusal
                                         : std::string("fidello_host: ") + kept +
                                               ": a library is named by an absolute path or a file name of this "
                                               "program's folder";
        EXPECT_NE(std::find(lines.begin(), lines.end(), keptLine), lines.end()) << ::testing::PrintToString(lines);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "fidello_host: " + open + "libFidelloService.so" + refusal),
                  lines.end())
            << ::testing::PrintToString(lines);
    }
    EXPECT_FALSE(planted.Ran());
}

TEST_F(ServiceHost, WithoutAScannerTheListIsEmpty)
{
    UseWorker(Worker::None);
    ASSERT_EQ(RunHost({"--scanner", "-1"}), 0) << ::testing::PrintToString(Texts());
    EXPECT_GE(Find("GetScanners(NULL, 0) = 23"), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(ReadText(m_root.sub("scanners.xml")), "<Scanners>\n</Scanners>");
    EXPECT_GE(Find("GetTabLayout(-1, 0, NULL, 0) = 1"), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(ReadText(m_root.sub("layout.xml")), "");
}

TEST_F(ServiceHost, TheSheetInsertedAndConfirmedLetsTheRunGoOn)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "task first;question 3;sheet;task second");
    const std::string answer = m_root.sub("answer");
    ASSERT_EQ(RunHost({"--test", "3", "--answer-after", answer},
                      [&](const Line& line) {
                          if (line.text == "ChangeSheet(3)") {
                              m_emulator->SetSheetInserted(0, true);
                              WriteText(answer, "");
                          }
                      }),
              0)
        << ::testing::PrintToString(Texts());
    EXPECT_LT(Find("ChangeSheet(3)"), Find("ChangeSheet answered true"));
    EXPECT_EQ(m_lines[static_cast<size_t>(Find("ChangeSheet(3)"))].thread, "other");
    EXPECT_NE(WorkerRecord().find("task first\nsheet in\ntask second\nend\n"), std::string::npos) << WorkerRecord();
    EXPECT_EQ(Count(Code(120)), 0);
    EXPECT_EQ(Count("Progress(0)"), 1);

    // Confirmed without a sheet: the run stops there.
    m_emulator->SetSheetInserted(0, false);
    fs::remove(m_root.sub("worker.txt"));
    ASSERT_EQ(RunHost({"--test", "3"}), 0) << ::testing::PrintToString(Texts());
    EXPECT_NE(WorkerRecord().find("task first\nno sheet\nend\n"), std::string::npos) << WorkerRecord();
    EXPECT_EQ(Count(Code(120)), 1);
    EXPECT_EQ(Count("Progress(0)"), 1);
}

TEST_F(ServiceHost, UnsetQuestionCallbacksCancelTheRun)
{
    StartEmulator();
    const struct {
        const char* script;
        std::vector<std::string> options;
        const char* recorded;
    } cases[] = {
        {"question 3;task second", {"--change-sheet", "unset"}, "question declined"},
        {"text it8.ref;task second", {"--it8", "unset"}, "text unanswered"},
        {"question 3;task second", {"--change-sheet", "no"}, "question declined"},
    };
    for (const auto& c : cases) {
        fs::remove(m_root.sub("worker.txt"));
        UseWorker(Worker::Scripted, c.script);
        std::vector<std::string> options{"--test", "3"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunHost(options), 0) << ::testing::PrintToString(Texts());
        EXPECT_NE(WorkerRecord().find(c.recorded), std::string::npos) << WorkerRecord();
        EXPECT_EQ(WorkerRecord().find("task second"), std::string::npos) << WorkerRecord();
        EXPECT_EQ(Count(Code(120)), 1) << ::testing::PrintToString(Texts());
        EXPECT_EQ(Count("Progress(0)"), 1);
    }
    // Answered: the worker gets the host's text; the host got the binding as its user pointer.
    fs::remove(m_root.sub("worker.txt"));
    UseWorker(Worker::Scripted, "text it8.ref;task second");
    ASSERT_EQ(RunHost({"--test", "3", "--it8", "chart.txt"}), 0);
    EXPECT_NE(WorkerRecord().find("text answer chart.txt\ntask second\n"), std::string::npos) << WorkerRecord();
    const auto question = std::find_if(m_lines.begin(), m_lines.end(),
                                       [](const Line& l) { return l.text.rfind("NeedIt8Ref(", 0) == 0; });
    ASSERT_NE(question, m_lines.end());
    EXPECT_EQ(question->text.find("(nil)"), std::string::npos) << question->text;
    EXPECT_NE(question->text.find("\"it8.ref\""), std::string::npos) << question->text;
}

TEST_F(ServiceHost, CancelFromTheSecondThreadDuringASheetQuestionEndsTheRun)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "task first;question 3;task second");
    ASSERT_EQ(RunHost({"--test", "3", "--cancel-on", "ChangeSheet"}), 0) << ::testing::PrintToString(Texts());
    const int cancel = Find("CancelTest");
    ASSERT_GE(cancel, 0);
    EXPECT_EQ(m_lines[static_cast<size_t>(cancel)].thread, "other");
    EXPECT_LT(Find("ChangeSheet(3)"), cancel);
    EXPECT_LT(Find("CancelTest returned"), Find("ChangeSheet answered true"));
    EXPECT_EQ(WorkerRecord().find("task second"), std::string::npos) << WorkerRecord();
    EXPECT_NE(WorkerRecord().find("cancel\n"), std::string::npos) << WorkerRecord();
    EXPECT_EQ(Count("Progress(0)"), 1);
    EXPECT_EQ(Count(Code(120)), 1);
}

// The operator's part: the sheet question answered through the emulator's
// control socket (a channel in this process that puts the sheet into the
// emulated scanner), by the question's sheet; or withheld.
TEST_F(ServiceHost, TheSheetQuestionPutsTheSheetInThroughTheControlSocketOrIsWithheld)
{
    StartEmulator();
    std::vector<qlnemu::optics::SheetKind> loaded;
    qlnemu::CControlChannel::Handlers handlers;
    handlers.loadSheet = [&](qlnemu::optics::SheetKind kind) {
        loaded.push_back(kind);
        m_emulator->SetSheetInserted(0, kind != qlnemu::optics::SheetKind::None);
        return std::string();
    };
    qlnemu::CControlChannel control(handlers);
    const std::string socket = m_root.sub("control");
    ASSERT_EQ(control.Open(socket), 0);
    const struct {
        int question;
        std::vector<std::string> options;
        std::vector<qlnemu::optics::SheetKind> loaded;
        const char* told;
        bool goesOn;
    } cases[] = {
        {1, {"--sheet-control", socket}, {qlnemu::optics::SheetKind::Calibration},
         "ChangeSheet: the calibration sheet is in (ok)", true},
        {5, {"--sheet-control", socket}, {qlnemu::optics::SheetKind::IT8Chart}, "ChangeSheet: the color sheet is in (ok)",
         true},
        // A sheet the emulator has none of is not asked for.
        {7, {"--sheet-control", socket}, {}, "ChangeSheet: no sheet for question 7", false},
        {1, {"--no-sheet"}, {}, "ChangeSheet: no sheet (the calibration sheet is withheld)", false},
        // Nobody at the socket: the question is declined, nothing hangs.
        {1, {"--sheet-control", m_root.sub("nobody")}, {}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        loaded.clear();
        m_emulator->SetSheetInserted(0, false);
        fs::remove(m_root.sub("worker.txt"));
        UseWorker(Worker::Scripted, "task first;question " + std::to_string(c.question) + ";sheet;task second");
        std::vector<std::string> options{"--test", "3"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunHost(options), 0) << ::testing::PrintToString(Texts());
        EXPECT_EQ(loaded, c.loaded);
        if (c.told != nullptr)
            EXPECT_GE(Find(c.told), 0) << ::testing::PrintToString(Texts());
        EXPECT_GE(Find(c.goesOn ? "ChangeSheet answered true" : "ChangeSheet answered false"), 0)
            << ::testing::PrintToString(Texts());
        EXPECT_EQ(WorkerRecord().find("task second") != std::string::npos, c.goesOn) << WorkerRecord();
        EXPECT_EQ(Count(Code(120)), c.goesOn ? 0 : 1);
        EXPECT_EQ(Count("Progress(0)"), 1);
    }
}

// The progress as plain lines (the output is no terminal), the run found by
// its button's name, the operator's lines on the standard output and the
// calls in the trace; the first SIGINT cancels the run once.
TEST_F(ServiceHost, ProgressLinesTheButtonByNameAndInterruptCancels)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "progress 40;progress 30;progress 30;progress 10;hold;task second");
    const std::string trace = m_root.sub("trace.txt");
    std::vector<std::string> argv{m_program.path() + "fidello_host", "--keep-loaded", "libQlnLowLevel64.so",
                                  "--test-name", "Worker Test", "--progress-bar", "--interrupt-cancels",
                                  "--fail-on-error", "--trace-out", trace};
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    plat::ChildProgram program;
    ASSERT_TRUE(program.Start(argv, fds[1]));
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    std::vector<std::string> lines;
    char buffer[4096];
    while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) {
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        lines.push_back(text);
        // The worker holds after its last progress: the operator presses Ctrl-C.
        if (text == "progress 75 %, about 10 s left")
            ::kill(program.Pid(), SIGINT);
    }
    if (out != nullptr)
        std::fclose(out);
    ASSERT_EQ(program.Wait(kHostEndMs, {}), plat::ChildProgram::WaitEnd::Ended);
    // The cancelled run reported its error: exit status 4.
    EXPECT_EQ(program.ExitStatus(), 4) << ::testing::PrintToString(lines);
    const std::vector<std::string> expected{
        "progress 0 %, about 40 s left",
        "progress 25 %, about 30 s left",
        "progress 75 %, about 10 s left",
        "interrupted: CancelTest (a second Ctrl-C ends the host)",
        Code(120),
        "the run has ended",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_NE(WorkerRecord().find("cancel\n"), std::string::npos) << WorkerRecord();
    EXPECT_EQ(WorkerRecord().find("task second"), std::string::npos) << WorkerRecord();
    const std::string traced = ReadText(trace);
    EXPECT_NE(traced.find("main  RunTest("), std::string::npos) << traced;
    EXPECT_NE(traced.find("CancelTest returned"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Progress(0)"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("Progress(30)"), std::string::npos) << "progress is drawn, not traced: " << traced;

    // A name the layout has no button of ends the host before any run.
    EXPECT_EQ(RunHost({"--test-name", "No Such Test"}), 2);
    EXPECT_GE(Find("no button named 'No Such Test' in the layout"), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Find("RunTest(0, 0, 3)"), -1);
}

// The real worker: the section's task list is a calibration backup that
// needs the calibration sheet, so the initialisation asks for that sheet at
// the start of the run; the backup lands below the station's log folder.
class ServiceHostRealWorker : public ServiceHost {
protected:
    void SetUp() override
    {
        ServiceHost::SetUp();
        m_logs = m_root.sub("logs");
        m_program.ModelFile("Fidello.ini",
                            "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n"
                            "SubFolderCharacters = 0\r\nLogPath = " + m_logs + "\r\n"
                            "[Task_SingleServiceTasks]\r\nTask1 = SectionA\r\nTask1_Name = Worker Test\r\n"
                            "Task1_TaskNumber = 12\r\n[SectionA]\r\nTaskBackupCalibration = 1\r\n"
                            "[BackupCalibration]\r\nLocation = 2\r\nSheet = calibration\r\n");
        UseWorker(Worker::Real);
        StartEmulator();
    }

    bool BackupMade() const
    {
        return fs::exists(fs::path(m_logs) / "CalibrationBackup" / kSerial / "info.dat");
    }

    std::string m_logs;
};

TEST_F(ServiceHostRealWorker, TheSheetInsertedAndConfirmedLetsTheRunGoOn)
{
    const std::string answer = m_root.sub("answer");
    ASSERT_EQ(RunHost({"--test", "3", "--answer-after", answer},
                      [&](const Line& line) {
                          if (line.text.rfind("ChangeSheet(", 0) == 0) {
                              m_emulator->SetSheetInserted(0, true);
                              WriteText(answer, "");
                          }
                      }),
              0)
        << ::testing::PrintToString(Texts());
    // One question, for the calibration sheet, on the worker's thread.
    const int question = Find("ChangeSheet(1)");
    ASSERT_GE(question, 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(m_lines[static_cast<size_t>(question)].thread, "other");
    EXPECT_EQ(Count("ChangeSheet answered true"), 1) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(BackupMade()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                            [](const Line& l) { return l.text.rfind("ErrorOccurred(", 0) == 0; }),
              0)
        << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 1);
}

TEST_F(ServiceHostRealWorker, AnUnsetOrDeclinedSheetQuestionCancelsTheRun)
{
    // The sheet lies in the scanner already: only the answer keeps the
    // backup from running (the worker asks all the same, for the kind).
    m_emulator->SetSheetInserted(0, true);
    const struct {
        const char* changeSheet;
        int asked;  // the host's callback is not called when unset
    } cases[] = {{"unset", 0}, {"no", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changeSheet);
        ASSERT_EQ(RunHost({"--test", "3", "--change-sheet", c.changeSheet}), 0) << ::testing::PrintToString(Texts());
        EXPECT_FALSE(BackupMade()) << ::testing::PrintToString(Texts());
        EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                                [](const Line& l) { return l.text.rfind("ChangeSheet(", 0) == 0; }),
                  c.asked)
            << ::testing::PrintToString(Texts());
        EXPECT_EQ(Count("ChangeSheet(1)"), c.asked);
        EXPECT_EQ(Count("Progress(0)"), 1);
    }
}

// With --fail-on-error a cancelled run is no success of the host: the sheet
// declined or CancelTest from the second thread give exit status 5 and say
// that the scanner was not calibrated (the worker reports a cancel as no error).
TEST_F(ServiceHostRealWorker, WithFailOnErrorACancelledRunIsExitStatusFive)
{
    m_emulator->SetSheetInserted(0, true);
    const std::vector<std::vector<std::string>> cases{{"--change-sheet", "no"}, {"--cancel-on", "ChangeSheet"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.front());
        std::vector<std::string> options{"--test", "3", "--fail-on-error"};
        options.insert(options.end(), c.begin(), c.end());
        EXPECT_EQ(RunHost(options), 5) << ::testing::PrintToString(Texts());
        EXPECT_EQ(Count("the run was cancelled: the scanner was not calibrated"), 1) << ::testing::PrintToString(Texts());
        EXPECT_EQ(Count("Progress(0)"), 1);
    }
}

// The run fails after the initialisation took its backup (the folder of the
// program's own backup is a file), and the restore of the scanner's
// calibration fails too (the scanner refuses every area write): the host hears
// the restore's error, and with --fail-on-error its exit status is 4.
TEST_F(ServiceHostRealWorker, AFailedRestoreIsTheRunsErrorAndTheHostsExitStatus)
{
    m_emulator->SetSheetInserted(0, true);
    fs::create_directories(m_logs);
    WriteText(m_logs + "/CalibrationBackup", "not a folder");
    qlnemu::Faults faults;
    faults.senseOpcode = 0x3B;
    faults.senseBufferId = 0xA1;
    faults.senseAsc = 0x26;
    m_emulator->SetFaults(0, faults);
    EXPECT_EQ(RunHost({"--test", "3", "--fail-on-error"}), 4) << ::testing::PrintToString(Texts());
    m_emulator->SetFaults(0, {});
    EXPECT_EQ(Count(Code(962)), 1) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 1);
}

TEST_F(ServiceHostRealWorker, CancelFromTheSecondThreadDuringTheSheetQuestionEndsTheRun)
{
    // The sheet lies in the scanner and the answer is true: only the cancel
    // keeps the backup from running.
    m_emulator->SetSheetInserted(0, true);
    ASSERT_EQ(RunHost({"--test", "3", "--cancel-on", "ChangeSheet"}), 0) << ::testing::PrintToString(Texts());
    const int cancel = Find("CancelTest");
    ASSERT_GE(cancel, 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(m_lines[static_cast<size_t>(cancel)].thread, "other");
    EXPECT_LT(Find("ChangeSheet(1)"), cancel);
    EXPECT_LT(Find("CancelTest returned"), Find("ChangeSheet answered true"));
    // Answered true, but cancelled: no sheet is asked for again and the
    // backup never runs.
    EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                            [](const Line& l) { return l.text.rfind("ChangeSheet(", 0) == 0; }),
              1)
        << ::testing::PrintToString(Texts());
    EXPECT_FALSE(BackupMade()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 1);
}

// A value-entry task through the service on a station without a display: the
// host hears the task's error, not a cancel, and nothing waits for a window.
class ServiceHostValueEntry : public ServiceHost {
protected:
    void SetUp() override
    {
        ServiceHost::SetUp();
        m_program.ModelFile("Fidello.ini",
                            "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n"
                            "SubFolderCharacters = 0\r\nLogPath = " + m_root.sub("logs") + "\r\n"
                            "[Task_SingleServiceTasks]\r\nTask1 = SectionA\r\nTask1_Name = Worker Test\r\n"
                            "Task1_TaskNumber = 12\r\n[SectionA]\r\nTaskGUIGauge = 1\r\n"
                            "[TaskGUIGauge]\r\nTaskName = Gauge\r\nSheet = none\r\nLine1 = Width\r\n"
                            "OutputMin1 = -1\r\n");
        UseWorker(Worker::Real);
        StartEmulator();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
    }
};

TEST_F(ServiceHostValueEntry, WithoutADisplayTheHostHearsTheTasksErrorNotACancel)
{
    ASSERT_EQ(RunHost({"--test", "3"}), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count(Code(1269)), 1) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count(Code(120)), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 1);
}

// With a display and no QApplication in the host, the value entry's dialog
// gets the libraries' GUI thread; CloseLibrary ends it. (The dialog is
// closed by a cancel, as nobody types into it in another process.)
TEST_F(ServiceHostValueEntry, CloseLibraryEndsTheGuiThreadOfTheDialog)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(RunHost({"--test", "3", "--cancel-on", "Window", "--threads"}), 0) << ::testing::PrintToString(Texts());
    std::vector<std::string> threads;
    for (const Line& l : m_lines)
        if (l.text.rfind("threads ", 0) == 0)
            threads.push_back(l.text.substr(l.text.find(" gui ")));
    EXPECT_EQ(threads, (std::vector<std::string>{" gui 0", " gui 1", " gui 0"})) << ::testing::PrintToString(Texts());
    EXPECT_GE(Find("CancelTest returned"), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count(Code(1269)), 0);
    EXPECT_EQ(Count("Progress(0)"), 1);
    ::unsetenv("QT_QPA_PLATFORM");
}

// A plug-in item runs inside RunTest, on the host's thread: a CancelTest from
// another thread returns at once and reaches the item, whose result (the
// cancel's 120) the host hears and RunTest returns.
TEST_F(ServiceHost, CancelDuringAPluginItemReturnsAtOnceAndTheItemEnds)
{
    StartEmulator();
    // A worker in the program folder makes it the suite's folder.
    UseWorker(Worker::Scripted);
    ::setenv("QLN_SERVICE_ITEM_WAITS_FOR_CANCEL", "1", 1);
    const int status = RunHost({"--test", "0", "--cancel-after-ms", "300"});
    ::unsetenv("QLN_SERVICE_ITEM_WAITS_FOR_CANCEL");
    ASSERT_EQ(status, 0) << ::testing::PrintToString(Texts());
    const int cancel = Find("CancelTest");
    const int returned = Find("CancelTest returned");
    ASSERT_GE(cancel, 0) << ::testing::PrintToString(Texts());
    ASSERT_GT(returned, cancel);
    EXPECT_LT(m_lines[static_cast<size_t>(returned)].ms - m_lines[static_cast<size_t>(cancel)].ms, 1000);
    const int error = Find(Code(120));
    const int runReturned = Find("RunTest returned " + std::to_string(static_cast<int>(ToQlnResult(120))));
    EXPECT_GE(error, 0) << ::testing::PrintToString(Texts());
    EXPECT_GT(runReturned, returned) << ::testing::PrintToString(Texts());
    EXPECT_NE(ReadText(m_root.sub("items.txt")).find("\ncancelled\n"), std::string::npos) << ReadText(m_root.sub("items.txt"));
}

TEST_F(ServiceHost, ASecondRunWhileOneIsInProgressIsRefused)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "task first;hold;task second");
    ASSERT_EQ(RunHost({"--test", "3", "--overlap", "--cancel-on", "RunTestReturned"}), 0)
        << ::testing::PrintToString(Texts());
    const int refused = Find("ErrorOccurred(-1) 0xFFFFFFFF");
    ASSERT_GE(refused, 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(m_lines[static_cast<size_t>(refused)].thread, "main");
    EXPECT_LT(refused, Find("CancelTest"));
    // One run only, and its block unchanged.
    EXPECT_EQ(Count("Progress(0)"), 1);
    const std::string record = WorkerRecord();
    EXPECT_EQ(record.find("start program="), record.rfind("start program=")) << record;
    EXPECT_NE(record.find("section=SectionA"), std::string::npos) << record;
    EXPECT_NE(record.find(" kind=4 reserve=1 keep=1"), std::string::npos) << record;
    EXPECT_EQ(record.find("task second"), std::string::npos) << record;
}

TEST_F(ServiceHost, CloseLibraryDuringARunReturnsAfterItsEnd)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "progress 4;hold;task second");
    ASSERT_EQ(RunHost({"--test", "3", "--close-during-run"}), 0) << ::testing::PrintToString(Texts());
    const int close = Find("CloseLibrary");
    ASSERT_GE(close, 0);
    const int end = Find("Progress(0)", close);
    ASSERT_GT(end, close) << ::testing::PrintToString(Texts());
    EXPECT_LT(end, Find("CloseLibrary returned 0"));
    EXPECT_NE(WorkerRecord().find("cancel\n"), std::string::npos) << WorkerRecord();
    EXPECT_NE(WorkerRecord().find("end\n"), std::string::npos) << WorkerRecord();
    EXPECT_EQ(WorkerRecord().find("task second"), std::string::npos) << WorkerRecord();
    EXPECT_EQ(Count(Code(120)), 1) << ::testing::PrintToString(Texts());
    // The second CloseLibrary does nothing more.
    EXPECT_EQ(Count("CloseLibrary returned 0"), 2);
    EXPECT_EQ(Count("Progress(0)"), 1);
}

TEST_F(ServiceHost, MissingWorkerLibraryAndNullCallbacks)
{
    StartEmulator();
    UseWorker(Worker::None);
    CopyServiceLibrary();
    ASSERT_EQ(RunHost({"--test", "3", "--test", "3", "--test", "0", "--test", "0", "--null-callbacks-before", "4",
                       "--error-text", "843703B0"}),
              0)
        << ::testing::PrintToString(Texts());
    // Without the worker the text comes from the error tables.
    const auto text = std::find_if(m_lines.begin(), m_lines.end(),
                                   [](const Line& l) { return l.text.rfind("error text: ", 0) == 0; });
    ASSERT_NE(text, m_lines.end());
    EXPECT_NE(text->text.find("DLL load failed."), std::string::npos) << text->text;
    EXPECT_EQ(Count(Code(944)), 2) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 3);
    // After the callbacks are null, the run still happens and nothing is called.
    const int nulled = Find("callbacks set to null");
    ASSERT_GE(nulled, 0);
    EXPECT_EQ(Find("Progress(0)", nulled), -1);
    const std::string items = ReadText(m_root.sub("items.txt"));
    EXPECT_EQ(std::count(items.begin(), items.end(), '\n'), 2) << items;
}

// Runs that end inside RunTest tell the host once RunTest is done with the
// service: a host that closes the library as it hears the end frees nothing
// still in use. A refusal inside the worker's Start ends the run there: the
// close then waits for RunTest to return.
TEST_F(ServiceHost, ClosingTheLibraryOnTheEndOfARunThatEndedInsideRunTest)
{
    const struct {
        const char* name;
        Worker worker;
        const char* test;
        std::string error;  // empty: none
        bool refuses;
    } cases[] = {
        {"no test at that index", Worker::Scripted, "99", Code(804), false},
        {"the worker cannot be loaded", Worker::None, "3", Code(944), false},
        {"a plug-in item", Worker::Scripted, "0", "", false},
        {"the worker refuses the start", Worker::Scripted, "3", "ErrorOccurred(-1) 0xFFFFFFFF", true},
    };
    StartEmulator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseWorker(c.worker, "task first");
        CopyServiceLibrary();
        if (c.refuses)
            ::setenv("QLN_SCRIPTED_WORKER_REFUSES", "1", 1);
        else
            ::unsetenv("QLN_SCRIPTED_WORKER_REFUSES");
        ASSERT_EQ(RunHost({"--test", c.test, "--close-on-end", "--wait-limit-ms", "20000"}), 0)
            << ::testing::PrintToString(Texts());
        EXPECT_EQ(Count("Progress(0)"), 1) << ::testing::PrintToString(Texts());
        const int closed = Find("CloseLibrary in Progress(0) returned 0");
        ASSERT_GT(closed, Find("Progress(0)")) << ::testing::PrintToString(Texts());
        EXPECT_EQ(m_lines[static_cast<size_t>(closed)].thread, "main");
        EXPECT_LT(closed, Find("RunTest returned 0"));
        if (!c.error.empty()) {
            EXPECT_LT(Find(c.error), Find("Progress(0)")) << ::testing::PrintToString(Texts());
        }
        EXPECT_EQ(Find("done") + 1, static_cast<int>(m_lines.size()));
    }
    ::unsetenv("QLN_SCRIPTED_WORKER_REFUSES");
}

// The worker's thread cannot unload the worker under itself: CloseLibrary
// there is refused at once, and the host closes the library afterwards.
TEST_F(ServiceHost, ClosingTheLibraryOnTheEndOfAWorkerRunIsRefusedNotHung)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "task first");
    ASSERT_EQ(RunHost({"--test", "3", "--close-on-end", "--wait-limit-ms", "10000"}, {}, 30000), 0)
        << ::testing::PrintToString(Texts());
    const int refused = Find("CloseLibrary in Progress(0) returned -1");
    ASSERT_GE(refused, 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(m_lines[static_cast<size_t>(refused)].thread, "other");
    EXPECT_GT(Find("CloseLibrary returned 0", refused), refused);
    EXPECT_NE(WorkerRecord().find("task first\nend\n"), std::string::npos) << WorkerRecord();
}

TEST_F(ServiceHost, FourThreadsListingAtOnce)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "task first");
    ASSERT_EQ(RunHost({"--listing-threads", "4", "--test", "0"}), 0) << ::testing::PrintToString(Texts());
    EXPECT_GE(Find("listing threads done, 0 failed"), 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 1);
}

// A host that unloads the library during a run, without CloseLibrary: the
// worker's later callbacks still find the library's code.
TEST_F(ServiceHost, UnloadingTheLibraryDuringARunLeavesTheWorkersCallbacksWorking)
{
    StartEmulator();
    UseWorker(Worker::Scripted, "question 3;progress 5;task second");
    const std::string answer = m_root.sub("answer");
    ASSERT_EQ(RunHost({"--test", "3", "--unload-during-run", "--answer-after", answer, "--wait-limit-ms", "20000"},
                      [&](const Line& line) {
                          if (line.text == "library unloaded")
                              WriteText(answer, "");
                      }),
              0)
        << ::testing::PrintToString(Texts());
    const int unloaded = Find("library unloaded");
    ASSERT_GE(unloaded, 0);
    EXPECT_GT(Find("Progress(5)", unloaded), unloaded) << ::testing::PrintToString(Texts());
    EXPECT_GT(Find("Progress(0)", unloaded), unloaded) << ::testing::PrintToString(Texts());
    EXPECT_NE(WorkerRecord().find("task second\nend\n"), std::string::npos) << WorkerRecord();
}

}  // namespace

// A shift of worker runs: five in a row through the service, then
// CloseLibrary. What the scanner library, the worker and the service started
// is gone with CloseLibrary, and the scanner saw its reservation given back
// by each run and taken again before the next.
class ServiceHostShift : public ServiceHost {
protected:
    // The reservation commands and connection ends of the scanner, in order.
    std::vector<std::string> ReservationTrail() const
    {
        constexpr uint8_t kReserveUnit = 0x16;
        constexpr uint8_t kReleaseUnit = 0x17;
        // The scanner library's keep-alive, sent also as a scanner closes.
        constexpr uint8_t kSend = 0x2A;
        constexpr uint8_t kKeepAlive = 0x81;
        // The scanner library reads the scanner's errors after a release.
        constexpr uint8_t kReceiveDiagnostic = 0x1C;
        std::vector<std::string> trail;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
            if (e.kind == qlnemu::LogKind::Connected)
                trail.push_back("connected");
            else if (e.kind == qlnemu::LogKind::Disconnected)
                trail.push_back("disconnected");
            else if (e.kind == qlnemu::LogKind::Command && e.opcode() == kReserveUnit)
                trail.push_back(e.note.empty() ? "RESERVE (held)" : "RESERVE");
            else if (e.kind == qlnemu::LogKind::Command && e.opcode() == kReleaseUnit)
                trail.push_back(e.note.empty() ? "RELEASE (not held)" : "RELEASE");
            else if (e.kind == qlnemu::LogKind::Command && e.opcode() == kSend && e.cdb[2] == kKeepAlive)
                trail.push_back("keep-alive");
            else if (e.kind == qlnemu::LogKind::Command && e.opcode() == kReceiveDiagnostic)
                trail.push_back("diagnostic results");
            else if (e.kind == qlnemu::LogKind::Command)
                trail.push_back("command");
        }
        return trail;
    }

    // Every connection the scanner saw has ended.
    bool AllConnectionsClosed() const
    {
        int open = 0;
        int seen = 0;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
            if (e.kind == qlnemu::LogKind::Connected) {
                ++open;
                ++seen;
            } else if (e.kind == qlnemu::LogKind::Disconnected || e.kind == qlnemu::LogKind::Dropped) {
                --open;
            }
        }
        return seen > 0 && open == 0;
    }

    // The trail with runs of other commands shown as their count.
    static std::string Compact(const std::vector<std::string>& trail)
    {
        std::string text;
        int commands = 0;
        for (size_t i = 0; i <= trail.size(); ++i) {
            if (i < trail.size() && trail[i] == "command") {
                ++commands;
                continue;
            }
            if (commands > 0)
                text += std::to_string(commands) + " commands, ";
            commands = 0;
            if (i < trail.size())
                text += trail[i] + ", ";
        }
        return text;
    }

    static int NumberAfter(const std::string& text, const std::string& prefix)
    {
        return text.rfind(prefix, 0) == 0 ? std::atoi(text.c_str() + prefix.size()) : -1;
    }
};

TEST_F(ServiceHostShift, FiveWorkerRunsLeaveNoThreadAndNoConnectionBehind)
{
    StartEmulator();
    UseWorker(Worker::Real);
    const std::string release = m_root.sub("release");
    bool closedWhileHeld = false;
    std::vector<std::string> trail;
    std::vector<std::string> options{"--count-threads", "--hold-after-close", release};
    for (int run = 0; run < 5; ++run)
        options.insert(options.end(), {"--test", "3"});
    ASSERT_EQ(RunHost(options,
                      [&](const Line& line) {
                          if (line.text.rfind("threads after CloseLibrary = ", 0) == 0) {
                              // The host still runs: its connections end with
                              // CloseLibrary, not with the process. The
                              // emulator logs an end when it reads it.
                              for (int look = 0; look < 500 && !AllConnectionsClosed(); ++look)
                                  plat::SleepMs(10);
                              closedWhileHeld = AllConnectionsClosed();
                              trail = ReservationTrail();
                          }
                          if (line.text == "holding")
                              WriteText(release, "");
                      }),
              0)
        << ::testing::PrintToString(Texts());
    EXPECT_EQ(Count("Progress(0)"), 5) << ::testing::PrintToString(Texts());
    int before = -1;
    int after = -1;
    for (const Line& l : m_lines) {
        before = std::max(before, NumberAfter(l.text, "threads before OpenLibrary = "));
        after = std::max(after, NumberAfter(l.text, "threads after CloseLibrary = "));
    }
    ASSERT_GT(before, 0) << ::testing::PrintToString(Texts());
    EXPECT_EQ(after, before) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(closedWhileHeld) << Compact(trail);
    EXPECT_EQ(trail.back(), "disconnected") << Compact(trail);
}

TEST_F(ServiceHostShift, EachRunAfterAReleasedOneFindsTheScannerReservedAgain)
{
    StartEmulator();
    UseWorker(Worker::Real);
    std::vector<std::string> options;
    for (int run = 0; run < 3; ++run)
        options.insert(options.end(), {"--test", "3"});
    ASSERT_EQ(RunHost(options), 0) << ::testing::PrintToString(Texts());
    ASSERT_EQ(Count("Progress(0)"), 3) << ::testing::PrintToString(Texts());
    const std::vector<std::string> trail = ReservationTrail();
    // Each run gives the scanner back at its end; the next command the
    // scanner gets is the reservation for the next run, never another
    // command while it is free. CloseLibrary releases only a reservation
    // that is held.
    int released = 0;
    bool held = false;
    for (size_t i = 0; i < trail.size(); ++i) {
        const std::string& t = trail[i];
        EXPECT_NE(t, "RELEASE (not held)") << i << " " << Compact(trail);
        if (t == "RESERVE") {
            EXPECT_FALSE(held) << i;
            held = true;
        } else if (t == "RELEASE") {
            EXPECT_TRUE(held) << i;
            held = false;
            ++released;
            // A run's release: the scanner's next command is a reservation,
            // or the connection ends.
            for (size_t j = i + 1; j < trail.size() && trail[j] != "disconnected"; ++j) {
                if (trail[j] == "RESERVE (held)" || trail[j] == "keep-alive" || trail[j] == "diagnostic results")
                    continue;
                EXPECT_EQ(trail[j], "RESERVE") << j << " " << Compact(trail);
                break;
            }
        }
    }
    EXPECT_GE(released, 3) << Compact(trail);
    EXPECT_FALSE(held) << Compact(trail);
}
