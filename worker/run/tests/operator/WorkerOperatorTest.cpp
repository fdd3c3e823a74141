// The worker library as outside hosts load it, with a person at its boxes
// and dialogs: a C host without any QApplication (the library shows them on
// a GUI thread of its own, which ends with the library), a Qt host with its
// own application (they run on its thread), and a station without a display
// (the value entry fails with its error; nobody cancels). The calibration
// program runs over the scanner library and the network scanner emulator;
// the test plays the operator on the offscreen platform: it types into the
// dialogs and presses their buttons on the thread the windows live on.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EmulatorStationTest.h"
#include "LoadingHost.h"
#include "errors/ErrorTables.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "OPR12345";
constexpr char kHostName[] = "QLNEMU-OPERATOR";
constexpr char kLimitsQuestion[] =
    "One or more values are not within limits\nPress Yes to close dialog.\nPress No to check values again.";
constexpr char kStepBackQuestion[] = "Would you like to 'Step Back' ?";
constexpr char kCommaRefusal[] = "Value contains comma ','.\nPlease use '.' in 'Width (mm)'.";
// Looks at the windows before the driver gives up (each look a couple of ms).
constexpr int kLooks = 15000;

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// The threads of the process but the scanner library's own ("QL." names),
// which follow the library's opens and closes, not the worker's windows.
size_t ThreadCount()
{
    const std::vector<std::string> names = ThreadNames();
    return static_cast<size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("QL.", 0) != 0; }));
}

// A joined thread can still be listed for a moment after the join returns
// (the kernel clears the thread id before it takes the task off the list), so
// a count that should fall back to `limit` waits for it; one that stays above
// still fails after the wait. Threads of the process that ended meanwhile
// may leave it below.
template <class Count>
size_t SettledCount(Count count, size_t limit)
{
    size_t now = count();
    for (int i = 0; i < 500 && now > limit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = count();
    }
    return now;
}

size_t GuiThreads()
{
    const std::vector<std::string> names = ThreadNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), "qln-gui"));
}

void NoDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ::unsetenv(name);
}

// What the operator saw of one window: the thread it lived on and its text.
struct Seen {
    pid_t thread = 0;
    std::string text;
};

// Runs `look` on the thread of the process's application, again and again,
// until it answers true; false when it never did.
bool LookOnGui(const std::function<bool()>& look)
{
    for (int i = 0; i < kLooks; ++i) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            bool found = false;
            QMetaObject::invokeMethod(app, [&] { found = look(); }, Qt::BlockingQueuedConnection);
            if (found)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

QDialog* FindDialog(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w);
            d != nullptr && qobject_cast<QMessageBox*>(w) == nullptr && d->isVisible() && d->windowTitle() == title)
            return d;
    return nullptr;
}

QMessageBox* FindBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

// The operator's hands.
class Operator {
public:
    // Clears the dialog's number field and types `text` into it.
    Seen Type(const char* title, const char* text)
    {
        Seen seen;
        EXPECT_TRUE(LookOnGui([&] {
            QDialog* dialog = FindDialog(QString::fromLatin1(title));
            if (dialog == nullptr || FindBox() != nullptr)
                return false;
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
                if (!field->isVisible())
                    continue;
                field->clear();
                QTest::keyClicks(field, QString::fromLatin1(text));
                seen.thread = ThreadId();
                seen.text = field->text().toStdString();
                return true;
            }
            return false;
        })) << title;
        return seen;
    }

    // Presses OK (handed to the window's thread; the dialog may ask first).
    void PressOk(const char* title)
    {
        EXPECT_TRUE(LookOnGui([&] {
            QDialog* dialog = FindDialog(QString::fromLatin1(title));
            if (dialog == nullptr)
                return false;
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
            QMetaObject::invokeMethod(ok, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        })) << title;
    }

    // Answers the box that is open with `button`.
    Seen Answer(QMessageBox::StandardButton button)
    {
        Seen seen;
        EXPECT_TRUE(LookOnGui([&] {
            QMessageBox* box = FindBox();
            if (box == nullptr || box->button(button) == nullptr)
                return false;
            seen.thread = ThreadId();
            seen.text = box->text().toStdString();
            QMetaObject::invokeMethod(box->button(button), &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        }));
        return seen;
    }

    // Whether the dialog is open with no box over it (true) or gone (false).
    bool StaysOpen(const char* title)
    {
        bool open = false;
        EXPECT_TRUE(LookOnGui([&] {
            if (FindBox() != nullptr)
                return false;
            open = FindDialog(QString::fromLatin1(title)) != nullptr;
            return true;
        }));
        return open;
    }

    void WaitGone(const char* title)
    {
        EXPECT_TRUE(LookOnGui([&] { return FindDialog(QString::fromLatin1(title)) == nullptr; })) << title;
    }
};

// Everything a person sees in the program, answered as a person would.
std::vector<Seen> PlayTheOperator()
{
    Operator op;
    std::vector<Seen> seen;
    // Each form: the first value draws a box, whose answer goes back to the
    // dialog, where the value is corrected. The first form refuses a comma;
    // the second asks about a value out of its limits, and No goes back.
    struct Form {
        const char* title;
        const char* drawsBox;
        QMessageBox::StandardButton answer;
        const char* box;
        const char* passes;
    };
    for (const Form& form : {Form{"Gauge", "1,5", QMessageBox::Ok, kCommaRefusal, "10.25"},
                             Form{"Caliper", "3", QMessageBox::No, kLimitsQuestion, "1.5"}}) {
        seen.push_back(op.Type(form.title, form.drawsBox));
        op.PressOk(form.title);
        seen.push_back(op.Answer(form.answer));
        EXPECT_EQ(seen.back().text, form.box);
        EXPECT_TRUE(op.StaysOpen(form.title)) << form.title;
        seen.push_back(op.Type(form.title, form.passes));
        op.PressOk(form.title);
        op.WaitGone(form.title);
    }
    // The step back: Yes brings the entry (TestCount 0) back at once, No
    // lets the run end.
    seen.push_back(op.Answer(QMessageBox::Yes));
    EXPECT_EQ(seen.back().text, kStepBackQuestion);
    seen.push_back(op.Answer(QMessageBox::No));
    EXPECT_EQ(seen.back().text, kStepBackQuestion);
    return seen;
}

std::string ReadAll(const fs::path& folder)
{
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.file_size() > (1u << 20))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        text += out.str();
    }
    return text;
}

class WorkerOperator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        NoDisplay();
        StartStation(kHostName, kSerial);
        // The library stays mapped for the leak check at exit.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        m_id = NetworkScannerId(m_s);
        ASSERT_GE(m_id, 100);
        m_emulator->SetPaper(0, QLN_PS_READY, 0);
        m_program = m_root.sub("FullCalib.ini");
    }

    void TearDown() override
    {
        NoDisplay();
        EmulatorStationTest::TearDown();
    }

    // `flow` goes into the section of every entry after the initialisation;
    // none of them needs a sheet.
    void WriteProgram(const std::string& extra = "", const std::string& initialisation = "")
    {
        const std::string flow = "Sheet=none\r\n" + extra;
        std::ofstream(m_program, std::ios::binary)
            << "[Setup]\r\nApplicationName=OperatorRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Stop\r\nSubFolderCharacters=3\r\n"
               "[Tasks]\r\nTaskGUIGauge=1\r\nTaskGUICaliper=1\r\nTaskStepBack=1\r\n"
               "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << initialisation
            << "[TaskGUIGauge]\r\nTaskName=Gauge\r\nLine1=Width\r\nOutputMin1=-1\r\nUnit1=mm\r\nLowerLimit1=9.5\r\nUpperLimit1=10.5\r\n"
            << flow << "[TaskGUICaliper]\r\nVersion=2\r\nTaskName=Caliper\r\nLine1=Height;mm;double;1;2\r\n"
            << flow << "[StepBack]\r\nTestCount=0\r\n"
            << flow;
    }

    // A new log folder for every run.
    std::string LogFolder()
    {
        const std::string folder = m_root.sub("logs" + std::to_string(++m_runs));
        fs::create_directories(folder);
        return folder;
    }

    std::vector<int32_t> Results(LoadingHostRun& run)
    {
        int32_t codes[LOADING_HOST_MAX_RESULTS] = {};
        const int count = LoadingHost_Results(&run, codes, LOADING_HOST_MAX_RESULTS);
        return std::vector<int32_t>(codes, codes + std::min(count, LOADING_HOST_MAX_RESULTS));
    }

    static void WaitForEnd(LoadingHostRun& run)
    {
        while (!LoadingHost_Ended(&run))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The answers of PlayTheOperator, as the run's result file holds them.
    static void ExpectAnswersInResult(const std::string& folder)
    {
        const std::string text = ReadAll(folder);
        EXPECT_NE(text.find("Value00 = 10.25"), std::string::npos) << text;
        EXPECT_NE(text.find("TaskName = Caliper"), std::string::npos) << text;
        EXPECT_NE(text.find("Line01 = 1.500000\t(Height)"), std::string::npos) << text;
    }

    std::string m_program;
    int m_id = 0;
    int m_runs = 0;
};

TEST_F(WorkerOperator, AHostWithoutApplicationGetsTheLibrarysGuiThreadUntilTheLibraryEnds)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    WriteProgram();
    const size_t before = ThreadCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(LoadingHost_Load(QLN_FIDELLOWORKER_LIBRARY), 0);
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        LoadingHostRun run{};
        const std::string logs = LogFolder();
        LoadingHost_Start(&run, m_program.c_str(), logs.c_str(), m_id);
        const std::vector<Seen> seen = PlayTheOperator();
        WaitForEnd(run);
        EXPECT_EQ(Results(run), std::vector<int32_t>{});
        ExpectAnswersInResult(logs);

        // Every window lived on the one GUI thread of the library.
        ASSERT_EQ(GuiThreads(), 1u);
        for (const Seen& s : seen) {
            EXPECT_NE(s.thread, 0);
            EXPECT_EQ(s.thread, seen.front().thread);
            EXPECT_NE(s.thread, ThreadId());
        }
        LoadingHost_Unload();
        EXPECT_EQ(SettledCount(GuiThreads, 0u), 0u);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_LE(SettledCount(ThreadCount, before), before) << ::testing::PrintToString(ThreadNames());
    }
}

TEST_F(WorkerOperator, AQtHostsOwnApplicationShowsTheWindowsOnItsThread)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    WriteProgram();
    int argc = 1;
    char name[] = "qt_host";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(LoadingHost_Load(QLN_FIDELLOWORKER_LIBRARY), 0);
    LoadingHostRun run{};
    const std::string logs = LogFolder();
    LoadingHost_Start(&run, m_program.c_str(), logs.c_str(), m_id);
    std::vector<Seen> seen;
    std::thread person([&] {
        seen = PlayTheOperator();
        WaitForEnd(run);
        QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    person.join();
    EXPECT_EQ(Results(run), std::vector<int32_t>{});
    ExpectAnswersInResult(logs);
    ASSERT_FALSE(seen.empty());
    for (const Seen& s : seen)
        EXPECT_EQ(s.thread, ThreadId());
    EXPECT_EQ(GuiThreads(), 0u);
    LoadingHost_Unload();
    EXPECT_EQ(QCoreApplication::instance(), &app);
}

// Without a display nothing is shown and nothing is made up: the value entry
// fails with its error and says why, the run reports it, nobody cancelled it,
// so the calibration the run backed up is not put back.
TEST_F(WorkerOperator, WithoutADisplayTheValueEntryFailsAndTheRunSaysSo)
{
    // Every entry goes on after a failure: only a cancel would restore.
    WriteProgram("ErrorFlow=Continue\r\n", "DoBackupRestore=1\r\n");
    ASSERT_EQ(LoadingHost_Load(QLN_FIDELLOWORKER_LIBRARY), 0);
    LoadingHostRun run{};
    const std::string logs = LogFolder();
    LoadingHost_Start(&run, m_program.c_str(), logs.c_str(), m_id);
    WaitForEnd(run);
    LoadingHost_Unload();
    const std::vector<int32_t> results = Results(run);
    EXPECT_NE(std::find(results.begin(), results.end(), static_cast<int32_t>(ToQlnResult(1269))), results.end())
        << ::testing::PrintToString(results);
    EXPECT_EQ(std::find(results.begin(), results.end(), static_cast<int32_t>(ToQlnResult(120))), results.end());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(GuiThreads(), 0u);
    const std::string log = ReadAll(logs);
    EXPECT_NE(log.find("CTaskGUI: no display to ask the operator"), std::string::npos) << log;
    EXPECT_NE(log.find("CTaskGUI_v2: no display to ask the operator"), std::string::npos) << log;
    EXPECT_NE(log.find("TaskStepBack: no display to ask the operator"), std::string::npos) << log;
    EXPECT_EQ(log.find("the calibration restore from the run's backup"), std::string::npos) << log;
}

}  // namespace
