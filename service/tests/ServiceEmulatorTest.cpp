// The service object over the scanner library and the network scanner
// emulator, in this process: the scanner list, the layout of the emulated
// scanner's model folder, the run scanner's switches (seen in the emulator's
// command log), plug-in runs, worker runs and the log folder command.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "planted_module.h"
#include "platform/power.h"
#include "service/FidelloService.h"

namespace {

// The exit command with parameter 1 (a warm reboot, leaving test mode), as
// the emulator's log keeps its block.
const std::string kWarmReboot = "diagnostic 0: 00 00 00 01 01";

using namespace servicetest;

// ScannerIds compares this with RegisteredScanner::hardwareType, so a scanner registered over
// another interface is not taken for an emulated one, even with a similar name.
constexpr int kNetworkHardware = 4;
// Indexed by the emulator's scanner position, so StartEmulator can take a count of three at most.
// The lengths matter: the log folder test needs one serial longer than seven characters and one
// shorter.
const char* const kSerials[] = {"WRP000000001", "SHORT", "EMU000000003"};

// What the host callbacks saw, in order.
struct Recorder {
    // Guards both the events and the zero count. A worker run goes on after RunTest has returned,
    // so its callbacks can add events while the test is reading or waiting.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Counts the exact text "Progress(0)" since the last Clear. Other values, such as Progress(5),
    // are only listed.
    int progressZeros = 0;

    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> l(lock);
        events.push_back(e);
        if (e == "Progress(0)")
            ++progressZeros;
        // Each event wakes the waiter, and the predicate in WaitForProgressZeros decides whether
        // the wait is over.
        changed.notify_all();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> l(lock);
        // Returns a copy made under the lock, so a test can hold iterators into it while further
        // events arrive.
        return events;
    }
    // The count runs from the last Clear, so Clear belongs before the RunTest whose end is
    // awaited. Cleared afterwards, an end already reported would be lost and the wait would have
    // nothing to wake it.
    void WaitForProgressZeros(int count)
    {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return progressZeros >= count; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(lock);
        events.clear();
        progressZeros = 0;
    }
};

// Global because the callbacks are plain functions without a context argument. SetUp clears it, so
// no test sees the events of the one before.
Recorder g_recorder;

// Gives eight upper-case digits, the form the expected events are written in. The cast makes a
// negative code print as its bit pattern: -1 becomes 0xFFFFFFFF. Ten characters and the terminator
// fit in the 16 bytes.
std::string Hex(int code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

void OnError(int code) { g_recorder.Add("ErrorOccurred(" + Hex(code) + ")"); }
void OnProgress(int value) { g_recorder.Add("Progress(" + std::to_string(value) + ")"); }

// A login manager that hands out descriptors and counts what is held; when
// refusing, it hands out none.
class CountingInhibitorBus final : public plat::power::ISleepInhibitorBus {
public:
    int Inhibit(const std::string&, const std::string&, const std::string&, const std::string&,
                std::string& error) override
    {
        // Counted before the refusal is decided, so a refused request counts as well.
        ++taken;
        if (refusing) {
            error = "no login manager";
            return -1;
        }
        // A duplicate is a real descriptor of its own: closing it leaves descriptor 0 open.
        return ::dup(0);
    }
    // The number of requests, which does not fall when a descriptor is closed. The tests use it to
    // tell how many calls asked to keep the system awake.
    int taken = 0;
    bool refusing = false;
};

// A sheet question that holds the worker until the test lets it go; then
// answered no, which cancels the run.
struct SheetGate {
    std::mutex lock;
    std::condition_variable changed;
    // Set by the callback, awaited by the test: once true, the run is known to be standing at the
    // question.
    bool asked = false;
    // Set by the test, awaited by the callback. It stays true once set, so a later question would
    // pass straight through until a test resets it.
    bool open = false;
};
SheetGate g_sheetGate;

void OpenTheSheetGate()
{
    std::lock_guard<std::mutex> l(g_sheetGate.lock);
    // Changed under the lock, so the callback cannot check the flag, miss this notification and
    // then sleep on it.
    g_sheetGate.open = true;
    g_sheetGate.changed.notify_all();
}

// A test that ends early still lets the held run go.
struct SheetGateOpener {
    // Runs when the test body is left, also through a failed ASSERT, and so before TearDown
    // destroys the service. Opening the gate a second time changes nothing.
    ~SheetGateOpener() { OpenTheSheetGate(); }
};

// Announces itself first and waits second. The wait gives up the lock, which lets the test see
// `asked` and later set `open`; the one condition variable serves both directions.
bool HoldTheSheetQuestion(int)
{
    std::unique_lock<std::mutex> l(g_sheetGate.lock);
    g_sheetGate.asked = true;
    g_sheetGate.changed.notify_all();
    g_sheetGate.changed.wait(l, [] { return g_sheetGate.open; });
    return false;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    // With an error code, a folder that does not exist gives an empty list instead of an
    // exception. The tests count on that for a folder in which no log was made.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        files.push_back(e.path().string());
    // Directory iteration has no defined order; sorted, two listings can be compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> LinesOf(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "\r")
            lines.push_back(line);
    return lines;
}

// SetUp prepares only folders, model files and the service's static test hooks. A test then links
// the worker library it wants, if any, and calls StartEmulator, which creates the service. Most
// tests go on with Layout, because the worker entries come into the test list when a layout is
// built.
class ServiceEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QLN_SERVICE_ITEM_RECORD", m_root.sub("items.txt").c_str(), 1);
        // The plug-in with the three items at list positions 0 to 2. No worker library is linked
        // here: tests that run the worker entry choose one themselves, and one test depends on its
        // absence.
        m_program.Link(QLN_SERVICE_TEST_ITEMS, "libServiceTestItems.so");
        m_program.ModelFile("Fidello.ini", ModelIni(true));
        // Test1 finds the item by its own name and TestName1 gives the text shown, so "Measure
        // Calibration Sheet" appears as "Measure Sheet". Test2 has no such line and keeps its
        // name. "Align Cameras" is not listed and gets no button.
        m_program.ModelFile("Setup.ini", "[Tab1]\nName=Service\nTest1=Measure Calibration Sheet\nTestName1=Measure Sheet\n"
                                         "Test2=Worker Test\n");
        // These hooks are static, so they can be set before a service exists, and they must be in
        // place before StartEmulator creates one.
        CFidelloService::SetProgramFolderForTesting(m_program.path());
        // Records the folder instead of opening it and reports success with 0. The function
        // captures the fixture, so TearDown has to take it away again.
        CFidelloService::SetFolderOpenerForTesting([this](const std::string& folder) {
            m_opened.push_back(folder);
            return 0;
        });
        CFidelloService::SetSleepInhibitorBusForTesting(&m_bus);
        g_recorder.Clear();
    }

    void TearDown() override
    {
        // The service goes first, while the emulator can still answer whatever it sends on
        // closing. The hooks are cleared after that, since they point into this fixture.
        m_service.reset();
        if (m_emulator)
            m_emulator->Stop();
        CFidelloService::SetProgramFolderForTesting("");
        CFidelloService::SetFolderOpenerForTesting({});
        CFidelloService::SetSleepInhibitorBusForTesting(nullptr);
        ::unsetenv("QLN_SERVICE_ITEM_RECORD");
    }

    std::string ModelIni(bool withLogPath) const
    {
        // The values OpenLogFolder and the worker runs read. Without LogPath, the log folder falls
        // back to one below the user's data folder.
        std::string ini = "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n";
        if (withLogPath)
            ini += "LogPath = " + m_root.sub("logs") + "\r\n";
        // Task1_Name is the name Test2 in Setup.ini refers to. Task number 12 is shown as S12, and
        // the entry follows the three plug-in items, at position 3.
        ini += "[Task_SingleServiceTasks]\r\nTask1 = SectionA\r\nTask1_Name = Worker Test\r\nTask1_TaskNumber = 12\r\n"
               "[SectionA]\r\n";
        return ini;
    }

    // The station with `count` scanners of the model folder's family.
    void StartEmulator(int count = 1, std::vector<uint32_t> scannerTypes = {}, uint8_t family = kFamily)
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            qlnemu::ScannerSettings& s = settings.scanners[static_cast<size_t>(i)];
            // The host name must agree with the scanner files written below, and the digit ending
            // the display name is what ScannerIds uses to put the ids in order.
            s.hostName = "QLNEMU-SVC" + std::to_string(i);
            s.displayName = "Emulated Service Scanner " + std::to_string(i);
            s.serial = kSerials[i];
            s.familyCode = family;
            // Scanners beyond the end of the type list get type 0.
            s.scannerType = static_cast<size_t>(i) < scannerTypes.size() ? scannerTypes[static_cast<size_t>(i)] : 0;
        }
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        // The settings name no port, so the files can be written only after Start, from the port
        // the emulator reports.
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-SVC0", m_emulator->CommandPort(0), kSerials[0]);
        // With several scanners the settings list them all. Sections count from 1 and host names
        // from 0: for a count of 2 the text has Use=1,2, and [Scanner2] leads to QLNEMU-SVC1.
        if (count > 1) {
            std::string use;
            for (int i = 0; i < count; ++i)
                use += (i ? "," : "") + std::to_string(i + 1);
            std::string ini = "[RemoteScanners]\nUse=" + use + "\n";
            for (int i = 0; i < count; ++i)
                ini += "[Scanner" + std::to_string(i + 1) + "]\nIP=127.0.0.1\nHostName=QLNEMU-SVC" + std::to_string(i) +
                       "\nPort=" + std::to_string(m_emulator->CommandPort(static_cast<size_t>(i))) +
                       "\nSerial=" + kSerials[i] + "\n";
            WriteText(m_root.sub("common/Qln/Settings.ini"), ini);
        }
        // The binding unloads the library when the process ends; one more
        // reference keeps it mapped for the leak check at exit.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        // Created last, when the scanner files and the emulator are there to be found. The
        // callbacks are set before any run can report.
        m_service = std::make_unique<CFidelloService>();
        m_service->WorkerBinding().SetErrorOccurred(OnError);
        m_service->WorkerBinding().SetProgress(OnProgress);
        m_ids = ScannerIds(count);
    }

    // The ids of the emulated scanners, in the emulator's order.
    std::vector<int> ScannerIds(int count)
    {
        // Uses a scanner object of its own and closes the library again, so the service under test
        // starts without a scanner opened here.
        CScanner scanner;
        EXPECT_EQ(scanner.RegisterAllScanners(), 0);
        // Zero marks a scanner that was not found; the check after the search turns it into a
        // failure that prints what was registered.
        std::vector<int> ids(static_cast<size_t>(count), 0);
        for (const RegisteredScanner& r : scanner.RegisteredScanners())
            for (int i = 0; i < count; ++i)
                if (r.hardwareType == kNetworkHardware && r.name.find("Service Scanner " + std::to_string(i)) != std::string::npos)
                    ids[static_cast<size_t>(i)] = r.id;
        for (int id : ids)
            EXPECT_GT(id, 0) << ::testing::PrintToString(Names(scanner));
        scanner.CloseLibrary();
        return ids;
    }

    static std::vector<std::string> Names(const CScanner& scanner)
    {
        std::vector<std::string> names;
        for (const RegisteredScanner& r : scanner.RegisteredScanners())
            names.push_back(std::to_string(r.id) + " " + r.name + " " + std::to_string(r.hardwareType));
        return names;
    }

    std::string Layout(int index)
    {
        // A null buffer of size 0 asks for the length, terminator included. The second call must
        // report the same length and fill the text, whose terminator pop_back removes. One Layout
        // is therefore two calls of GetTabLayoutXml.
        const int needed = m_service->GetTabLayoutXml(index, 0, nullptr, 0);
        std::string text(static_cast<size_t>(needed), '#');
        EXPECT_EQ(m_service->GetTabLayoutXml(index, 0, text.data(), needed), needed);
        text.pop_back();
        return text;
    }

    // The notes of the scanner's commands since the log was cleared.
    std::vector<std::string> Notes(size_t scanner)
    {
        // The argument is the emulator's position (0, 1, ...), not the id the service uses.
        // Connections are told by the entry's kind, and commands without a note are left out, so
        // an expected list names only the steps that matter.
        std::vector<std::string> notes;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
            if (e.scanner != scanner)
                continue;
            if (e.kind == qlnemu::LogKind::Disconnected)
                notes.push_back("disconnected");
            else if (e.kind == qlnemu::LogKind::Connected)
                notes.push_back("connected");
            else if (e.kind == qlnemu::LogKind::Command && !e.note.empty())
                notes.push_back(e.note);
        }
        return notes;
    }

    static bool Has(const std::vector<std::string>& notes, const std::string& note)
    {
        return std::find(notes.begin(), notes.end(), note) != notes.end();
    }

    // Reads the file that SetUp names in QLN_SERVICE_ITEM_RECORD, where the plug-in's items leave
    // one line for each call. Runs append to it, so a test that counts lines per run has to remove
    // it in between.
    std::vector<std::string> ItemRecord() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(m_root.sub("items.txt")));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The order of the members matters: m_program is built from m_root, and the bus and the list
    // of opened folders are declared before the service, so they outlive it.
    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    CountingInhibitorBus m_bus;
    std::vector<std::string> m_opened;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CFidelloService> m_service;
    // Ids as the scanner library gives them, at the emulator's positions: m_ids[1] belongs to the
    // scanner whose notes are Notes(1).
    std::vector<int> m_ids;
};

TEST_F(ServiceEmulator, ScannerListByTheLengthProtocol)
{
    StartEmulator();
    const int needed = m_service->GetScannersXml(nullptr, 0);
    // Four characters more than needed, filled with '#', show how far a call writes.
    std::string text(static_cast<size_t>(needed) + 4, '#');
    // Size 0 asks for the length even with a buffer given, and the buffer stays as it was.
    EXPECT_EQ(m_service->GetScannersXml(text.data(), 0), needed);
    EXPECT_EQ(text[0], '#');
    EXPECT_EQ(m_service->GetScannersXml(text.data(), needed), needed);
    // The length includes the terminator: it is the last character written, and the '#' behind it
    // is untouched.
    EXPECT_EQ(text[static_cast<size_t>(needed) - 1], '\0');
    EXPECT_EQ(text[static_cast<size_t>(needed)], '#');
    text.resize(static_cast<size_t>(needed) - 1);
    EXPECT_EQ(text.rfind("<Scanners>\n", 0), 0u) << text;
    EXPECT_NE(text.find("<ScannerEntry id='" + std::to_string(m_ids[0]) +
                        "' name='Emulated Service Scanner 0 (QLNEMU-SVC0)' interface='LAN'/>\n"),
              std::string::npos)
        << text;
    // The closing tag has 11 characters and no line break after it.
    EXPECT_EQ(text.substr(text.size() - 11), "</Scanners>");
}

TEST_F(ServiceEmulator, LayoutIsBuiltOncePerScannerIndex)
{
    StartEmulator();
    // A negative index gives an empty text, of which only the terminator counts, and does not
    // cause a build.
    EXPECT_EQ(m_service->GetTabLayoutXml(-1, 0, nullptr, 0), 1);
    EXPECT_EQ(m_service->LayoutBuildCount(), 0);
    const std::string first = Layout(m_ids[0]);
    EXPECT_EQ(Layout(m_ids[0]), first);
    // Two Layout calls are four calls of GetTabLayoutXml, yet one build: the text is kept for the
    // index.
    EXPECT_EQ(m_service->LayoutBuildCount(), 1);
    // A button's id is the position in the combined list, which RunTest takes as its entry index.
    // That is why the ids are 0 and 3, with the two unlisted plug-in items between them.
    EXPECT_EQ(first,
              "<Layout>\n<TabPage name='Service'>\n<TableLayoutPanel>\n<FlowLayoutPanel>\n"
              "<Button id='0' name='Measure Sheet' number='F35' description='' async='0'/>\n"
              "<Button id='3' name='Worker Test' number='S12' description='' async='1'/>\n"
              "</FlowLayoutPanel>\n</TableLayoutPanel>\n</TabPage>\n</Layout>");
    // The plug-in's items in list order, then the worker entries.
    const TestEntryList& list = m_service->TestList().Combined();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->GetName(), "Measure Calibration Sheet");
    EXPECT_EQ(list[2]->GetName(), "Align Cameras");
    EXPECT_EQ(list[3]->GetName(), "Worker Test");
    EXPECT_TRUE(list[3]->IsAsync());
    // An index that does not open: rebuilt, from no family.
    EXPECT_EQ(Layout(m_ids[0] + 50), "<Layout>\n</Layout>");
    // Only the latest index is kept, so going to another one and coming back costs a build each
    // way.
    EXPECT_EQ(m_service->LayoutBuildCount(), 2);
    EXPECT_EQ(Layout(m_ids[0]), first);
    EXPECT_EQ(m_service->LayoutBuildCount(), 3);
}

TEST_F(ServiceEmulator, AnotherIndexSwitchesTheRunScanner)
{
    StartEmulator(2);
    Layout(m_ids[0]);
    m_emulator->ClearCommandLog();
    m_service->RunTest(m_ids[0], 0, 0);
    // The log was cleared after the layout, so these notes belong to the run's own opening of the
    // scanner.
    const std::vector<std::string> first = Notes(0);
    EXPECT_TRUE(Has(first, "diagnostic 1")) << ::testing::PrintToString(first);
    EXPECT_TRUE(Has(first, "reserved by key") || Has(first, "reserved by connection"))
        << ::testing::PrintToString(first);
    EXPECT_EQ(m_service->RunScannerIndex(), m_ids[0]);

    // The same index: nothing is switched.
    m_emulator->ClearCommandLog();
    m_service->RunTest(m_ids[0], 0, 0);
    // Still reserved, in test mode and connected from the run before, the scanner sees none of the
    // steps of leaving it.
    const std::vector<std::string> same = Notes(0);
    EXPECT_FALSE(Has(same, "released")) << ::testing::PrintToString(same);
    EXPECT_FALSE(Has(same, kWarmReboot)) << ::testing::PrintToString(same);
    EXPECT_FALSE(Has(same, "disconnected")) << ::testing::PrintToString(same);

    // Another index: the old scanner is released, leaves test mode and is
    // closed; the new one is opened and put in test mode. (The scanner
    // library reserves only the scanners it gives handles of 100 and up,
    // which is the first network scanner here: the reservation of the new
    // scanner shows on the way back.)
    m_emulator->ClearCommandLog();
    m_service->RunTest(m_ids[1], 0, 0);
    const std::vector<std::string> old = Notes(0);
    // Compared as a whole, so the order counts too, and nothing else with a note may come in
    // between.
    EXPECT_EQ(old, (std::vector<std::string>{"released", "diagnostic 1", kWarmReboot, "disconnected"}))
        << ::testing::PrintToString(old);
    const std::vector<std::string> fresh = Notes(1);
    EXPECT_EQ(fresh.front(), "connected") << ::testing::PrintToString(fresh);
    EXPECT_TRUE(Has(fresh, "diagnostic 1")) << ::testing::PrintToString(fresh);
    EXPECT_EQ(m_service->RunScannerIndex(), m_ids[1]);

    m_emulator->ClearCommandLog();
    m_service->RunTest(m_ids[0], 0, 0);
    const std::vector<std::string> left = Notes(1);
    EXPECT_TRUE(Has(left, kWarmReboot)) << ::testing::PrintToString(left);
    EXPECT_EQ(left.back(), "disconnected") << ::testing::PrintToString(left);
    const std::vector<std::string> back = Notes(0);
    EXPECT_EQ(back.front(), "connected") << ::testing::PrintToString(back);
    const auto testMode = std::find(back.begin(), back.end(), "diagnostic 1");
    const auto reserved = std::find(back.begin(), back.end(), "reserved by key");
    EXPECT_NE(testMode, back.end()) << ::testing::PrintToString(back);
    // Iterators into one vector compare by position: the scanner must be in test mode before it is
    // reserved.
    EXPECT_LT(testMode, reserved) << ::testing::PrintToString(back);
    EXPECT_EQ(m_service->RunScannerIndex(), m_ids[0]);
    // One request for each of the four runs, the one without a switch included.
    EXPECT_EQ(m_bus.taken, 4);
}

TEST_F(ServiceEmulator, PluginRunEndsWithOneProgressZeroAndItsCaption)
{
    StartEmulator();
    Layout(m_ids[0]);
    m_service->RunTest(m_ids[0], 1, 0);
    // Marks the moment RunTest came back. A Progress(0) listed before it shows that a plug-in run
    // ends inside the call, unlike a worker run.
    g_recorder.Add("returned");
    // The run log: the brand's service folder, the UTC time stamp, "service.log".
    const std::string log = TheLog().GetFilename();
    const std::string folder = qln::environment::GetOemServiceFolder(1);
    EXPECT_EQ(folder, m_root.sub("common/Brisel/Spanlar/Service/"));
    // The stamp takes 20 characters and "service.log" 11. The checks below fix the shape and not
    // the time: a dash at position 4, an underscore at 10, the name from 20 on.
    ASSERT_EQ(log.size(), folder.size() + 20 + 11) << log;
    EXPECT_EQ(log.rfind(folder, 0), 0u) << log;
    EXPECT_EQ(log.substr(folder.size() + 20), "service.log") << log;
    EXPECT_EQ(log[folder.size() + 4], '-') << log;
    EXPECT_EQ(log[folder.size() + 10], '_') << log;
    m_service->RunTest(m_ids[0], 0, 2);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"Progress(0)", "returned", "Progress(0)"}));
    const std::vector<std::string> items = ItemRecord();
    ASSERT_EQ(items.size(), 2u);
    // The item is identified by its own name, while the caption carries the name the layout gave
    // it. The handle passed to it is the scanner's id.
    const std::string expected = "Run F35. Measure Calibration Sheet handle=" + std::to_string(m_ids[0]) +
                                 " caption=F35. Measure Sheet log=";
    EXPECT_EQ(items[0].rfind(expected, 0), 0u) << items[0];
    EXPECT_NE(items[0].find("/Service.log ini=" + m_program.model() + "ServiceSingleTasks.ini"), std::string::npos)
        << items[0];
    // Never placed by the layout: the number alone.
    EXPECT_NE(items[1].find(" caption=A2.  log="), std::string::npos) << items[1];
    // The caption object is gone after the run, but the published text keeps the last caption.
    EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr);
    EXPECT_EQ(m_service->PublishedTexts().caption, "A2. ");
    // Nothing is held after the runs, although two requests were made: each run gives its own
    // back.
    EXPECT_FALSE(m_service->IsKeepingAwake());
    EXPECT_EQ(m_bus.taken, 2);
}

// An item's failure is no pass: the host hears it as ErrorOccurred before
// the run's Progress(0), and RunTest returns it.
TEST_F(ServiceEmulator, APluginItemsFailureReachesTheHostAndIsRunTestsValue)
{
    StartEmulator();
    Layout(m_ids[0]);
    for (const int number : {997, 1276, 1101}) {
        const QlnResult code = ToQlnResult(number);
        ::setenv("QLN_SERVICE_ITEM_RESULT", std::to_string(code).c_str(), 1);
        // Cleared in every round, so each code is compared with the events of its own run.
        g_recorder.Clear();
        EXPECT_EQ(m_service->RunTest(m_ids[0], 0, 0), static_cast<int>(code)) << number;
        EXPECT_EQ(g_recorder.Events(),
                  (std::vector<std::string>{"ErrorOccurred(" + Hex(static_cast<int>(code)) + ")", "Progress(0)"}))
            << number;
    }
    ::unsetenv("QLN_SERVICE_ITEM_RESULT");
    g_recorder.Clear();
    // With the variable gone the item succeeds again: a failure leaves nothing behind for the next
    // run.
    EXPECT_EQ(m_service->RunTest(m_ids[0], 0, 0), 0);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"Progress(0)"}));
}

TEST_F(ServiceEmulator, ScannersOfType7Or8GetRunDirectFirst)
{
    const std::vector<uint32_t> types{7, 8, 2};
    StartEmulator(3, types);
    Layout(m_ids[0]);
    for (size_t i = 0; i < types.size(); ++i) {
        // Each round starts without a record, so the number of lines is that of one run.
        std::remove(m_root.sub("items.txt").c_str());
        m_service->RunTest(m_ids[i], 0, 0);
        const std::vector<std::string> items = ItemRecord();
        const bool direct = types[i] != 2;
        // Types 7 and 8 give two lines, RunDirect and then Run; type 2 gives Run alone, so front
        // and back are the same line there.
        ASSERT_EQ(items.size(), direct ? 2u : 1u) << types[i];
        EXPECT_EQ(items[0].rfind(direct ? "RunDirect F35." : "Run F35.", 0), 0u) << items[0];
        EXPECT_EQ(items.back().rfind("Run F35.", 0), 0u) << items.back();
    }
}

TEST_F(ServiceEmulator, EntriesThatCannotRunReportACodeAndAnEnd)
{
    StartEmulator();
    Layout(m_ids[0]);
    // The list has four entries, so 0 to 3 are valid and 4 is the first index past the end.
    const struct {
        int index;
        QlnResult code;
    } outside[] = {{-1, ToQlnResult(804)}, {4, ToQlnResult(804)}, {1000, ToQlnResult(804)}};
    for (const auto& c : outside) {
        g_recorder.Clear();
        m_service->RunTest(m_ids[0], 0, c.index);
        EXPECT_EQ(g_recorder.Events(),
                  (std::vector<std::string>{"ErrorOccurred(" + Hex(static_cast<int>(c.code)) + ")", "Progress(0)"}))
            << c.index;
    }
    // An item position that is gone.
    CTestList& list = m_service->TestList();
    // The library exists, but its items end at position 2, so position 7 loads the file and then
    // finds no item.
    auto gone = std::make_shared<CTestEntryDllStyle>(m_program.path() + "libServiceTestItems.so", 7, "F9. Gone");
    gone->ParseName();
    auto missing = std::make_shared<CTestEntryDllStyle>(m_program.path() + "libRemoved.so", 0, "F8. Removed");
    missing->ParseName();
    // Replaces the plug-in entries only; the worker entry stays behind them. The argument is built
    // first, so GetEntry(0) still gives the discovered entry, which moves to position 2.
    list.SetDllEntries({gone, missing, list.GetEntry(0)});
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, 0);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x8437042D)", "Progress(0)"}));
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, 1);
    // A missing file gives another code than a missing item: 0x843703B0 for the library,
    // 0x8437042D for the item.
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x843703B0)", "Progress(0)"}));
    // The plug-in taken away after discovery.
    fs::remove(m_program.path() + "libServiceTestItems.so");
    g_recorder.Clear();
    // This entry was valid at discovery. It fails now because the library is loaded for the run
    // and not kept from before.
    m_service->RunTest(m_ids[0], 0, 2);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x843703B0)", "Progress(0)"}));
    m_program.Link(QLN_SERVICE_TEST_ITEMS, "libServiceTestItems.so");
    EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr);
    EXPECT_FALSE(m_service->IsKeepingAwake());
    // Callbacks set to null: nothing is called, and the service goes on.
    m_service->WorkerBinding().SetErrorOccurred(nullptr);
    m_service->WorkerBinding().SetProgress(nullptr);
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, -1);
    m_service->RunTest(m_ids[0], 0, 0);
    // Neither the invalid index nor the successful run reaches the recorder, and both calls return
    // normally.
    EXPECT_TRUE(g_recorder.Events().empty());
    m_service->WorkerBinding().SetProgress(OnProgress);
    list.SetDllEntries({});
    // What remains is the worker entry, which SetDllEntries does not touch.
    EXPECT_EQ(m_service->TestList().Combined().size(), 1u);
}

// A plug-in listed at discovery and swapped before its run: the run loads
// and examines the file that is there then, so a planted one (writable by
// others, or in a folder that others may write) is refused with the load
// failure, and none of its code runs.
TEST_F(ServiceEmulator, APlugInSwappedAfterDiscoveryIsExaminedWhenItRuns)
{
    StartEmulator();
    Layout(m_ids[0]);
    plat::testing::CPlantedModule planted(m_root.sub("mark"));
    CTestList& list = m_service->TestList();
    // Holds the entry made at discovery, so the run below goes through it and not through one made
    // for the replaced file.
    const std::shared_ptr<CTestEntryBase> entry = list.GetEntry(0);
    // Makes sure position 0 is a plug-in entry; with another kind the runs below would say nothing
    // about loading.
    ASSERT_NE(dynamic_cast<const CTestEntryDllStyle*>(entry.get()), nullptr);
    const std::string plugin = m_program.path() + "libServiceTestItems.so";
    list.SetDllEntries({entry});
    fs::remove(plugin);
    // First round: the file itself is writable by everyone.
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, plugin, 0666);
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, 0);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x843703B0)", "Progress(0)"}));
    ::chmod(plugin.c_str(), 0755);
    ::chmod(m_program.path().c_str(), 0777);
    // Second round: the file's mode is now 0755 and the folder's 0777, so the folder alone is the
    // ground for the refusal.
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, 0);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x843703B0)", "Progress(0)"}));
    ::chmod(m_program.path().c_str(), 0755);
    // Two independent signs: the planted module left no mark, and no item wrote a record.
    EXPECT_FALSE(planted.Ran());
    EXPECT_TRUE(ItemRecord().empty());
    fs::remove(plugin);
    m_program.Link(QLN_SERVICE_TEST_ITEMS, "libServiceTestItems.so");
    list.SetDllEntries({});
}

TEST_F(ServiceEmulator, AnInconsistentRunScannerIsAnInternalError)
{
    StartEmulator();
    Layout(m_ids[0]);
    // Index 0 opens the first scanner found, whose id is not 0: switching
    // away from it is refused before the scanner is touched.
    m_service->RunTest(0, 0, 0);
    // The handle is the scanner's real id while the index asked for was 0; this mismatch is what
    // the next switch runs into.
    EXPECT_EQ(m_service->RunScanner().GetHandle(), m_ids[0]);
    g_recorder.Clear();
    m_emulator->ClearCommandLog();
    m_service->RunTest(m_ids[0], 0, 0);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x84370320)", "Progress(0)"}));
    EXPECT_FALSE(Has(Notes(0), "released"));
    // The request to stay awake is given back on the failing path as well.
    EXPECT_FALSE(m_service->IsKeepingAwake());
    // OpenLogFolder catches the same and answers 0, opening nothing.
    EXPECT_EQ(m_service->OpenLogFolder(m_ids[0]), 0);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_FALSE(m_service->IsKeepingAwake());
}

TEST_F(ServiceEmulator, AScannerThatDoesNotOpenStillRunsTheEntry)
{
    StartEmulator();
    Layout(m_ids[0]);
    // An id well beyond those registered, so opening it fails.
    const int unknown = m_ids[0] + 50;
    m_service->RunTest(unknown, 0, 0);
    // The failed opening is not reported to the host; the run ends like any other.
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"Progress(0)"}));
    const std::vector<std::string> items = ItemRecord();
    ASSERT_EQ(items.size(), 1u);
    // The blanks on both sides keep the id from matching as part of a longer number.
    EXPECT_NE(items[0].find(" handle=" + std::to_string(unknown) + " "), std::string::npos) << items[0];
    // And the next run on the emulated scanner switches to it.
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, 0);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"Progress(0)"}));
    EXPECT_EQ(m_service->RunScannerIndex(), m_ids[0]);
}

TEST_F(ServiceEmulator, AFamilyWithoutModelFolderHasTheEmptyLayout)
{
    // Family 255 has no model folder in the program folder, so there is neither a Setup.ini nor a
    // Fidello.ini to read.
    StartEmulator(1, {}, 255);
    EXPECT_EQ(Layout(m_ids[0]), "<Layout>\n</Layout>");
    // The plug-in entries are there all the same; no worker entries.
    EXPECT_EQ(m_service->TestList().Combined().size(), 3u);
}

TEST_F(ServiceEmulator, CancelReachesTheRunningEntryAfterALayoutRebuild)
{
    // Linked before the first run, which is when the service loads the worker. The script reports
    // 5 and then holds, so the run is sure to be going on when the cancel comes.
    m_program.Link(QLN_SERVICE_SCRIPTED_WORKER, "libFidelloWorker.so");
    ::setenv("QLN_SCRIPTED_WORKER", "progress 5;hold", 1);
    StartEmulator();
    m_service->CancelTest();  // no current entry: nothing
    Layout(m_ids[0]);
    m_service->RunTest(m_ids[0], 0, 3);
    // Another scanner's layout replaces the worker entries.
    Layout(m_ids[0] + 50);
    // The worker entry has left the list, so CancelTest can reach the run only because the running
    // entry is remembered apart from the list.
    EXPECT_EQ(m_service->TestList().Combined().size(), 3u);
    m_service->CancelTest();
    g_recorder.WaitForProgressZeros(1);
    const std::vector<std::string> events = g_recorder.Events();
    EXPECT_EQ(events.back(), "Progress(0)");
    // The cancel is reported once, before the closing Progress(0).
    EXPECT_EQ(std::count(events.begin(), events.end(), "ErrorOccurred(" + Hex(static_cast<int>(ToQlnResult(120))) + ")"),
              1)
        << ::testing::PrintToString(events);
    ::unsetenv("QLN_SCRIPTED_WORKER");
}

TEST_F(ServiceEmulator, AStartTheWorkerRefusesEndsWithProgressZero)
{
    m_program.Link(QLN_SERVICE_SCRIPTED_WORKER, "libFidelloWorker.so");
    ::setenv("QLN_SCRIPTED_WORKER", "progress 5", 1);
    ::setenv("QLN_SCRIPTED_WORKER_REFUSES", "1", 1);
    StartEmulator();
    Layout(m_ids[0]);
    m_service->RunTest(m_ids[0], 0, 3);
    // No wait is needed: a refused start reports both events before RunTest returns. 0xFFFFFFFF is
    // the code -1 as Hex prints it.
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0xFFFFFFFF)", "Progress(0)"}));
    // Left set, this state would have the next start refused as a second run.
    EXPECT_FALSE(m_service->WorkerBinding().IsRunInProgress());
    // The next start is taken.
    ::unsetenv("QLN_SCRIPTED_WORKER_REFUSES");
    g_recorder.Clear();
    m_service->RunTest(m_ids[0], 0, 3);
    g_recorder.WaitForProgressZeros(1);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"Progress(5)", "Progress(0)"}));
    ::unsetenv("QLN_SCRIPTED_WORKER");
}

TEST_F(ServiceEmulator, GetErrorMessageBindsTheWorker)
{
    m_program.Link(QLN_FIDELLOWORKER_LIBRARY, "libFidelloWorker.so");
    StartEmulator();
    CWorkerBinding& binding = m_service->WorkerBinding();
    // Creating the service does not load the worker; the first call that needs it does.
    EXPECT_FALSE(binding.IsBound());
    const QlnResult code = ToQlnResult(944);
    char small[1] = {'#'};
    // The length protocol again: size 0 returns the length and leaves the buffer alone.
    const int needed = binding.GetErrorMessage(code, small, 0);
    EXPECT_TRUE(binding.IsBound());
    EXPECT_EQ(small[0], '#');
    std::string text(static_cast<size_t>(needed), '#');
    EXPECT_EQ(binding.GetErrorMessage(code, text.data(), needed), needed);
    // The worker's own text (here without its text library), not the tables'.
    EXPECT_EQ(text.rfind("55-944", 0), 0u) << text;
    EXPECT_EQ(text.find("Error       :"), std::string::npos) << text;
}

TEST_F(ServiceEmulator, WorkerRunReturnsAtOnceAndEndsWithTheWorkersProgressZero)
{
    m_program.Link(QLN_FIDELLOWORKER_LIBRARY, "libFidelloWorker.so");
    StartEmulator();
    Layout(m_ids[0]);
    m_service->RunTest(m_ids[0], 2, 3);
    g_recorder.Add("returned");
    // While it runs: a second start changes nothing and is refused.
    const StartParams block = m_service->WorkerBinding().StartBlock();
    // Brand index 5 differs from the first call's 2, so a start block overwritten by the refused
    // call would show.
    m_service->RunTest(m_ids[0], 5, 3);
    EXPECT_EQ(m_service->WorkerBinding().StartBlock().brandIndex, 2);
    g_recorder.WaitForProgressZeros(1);
    const std::vector<std::string> events = g_recorder.Events();
    const auto returned = std::find(events.begin(), events.end(), "returned");
    const auto refused = std::find(events.begin(), events.end(), "ErrorOccurred(0xFFFFFFFF)");
    ASSERT_NE(refused, events.end()) << ::testing::PrintToString(events);
    // The first RunTest came back before the refusal and before the final Progress(0), so the
    // worker runs beside the caller.
    EXPECT_LT(returned, refused);
    EXPECT_LT(returned, events.end() - 1);
    EXPECT_EQ(events.back(), "Progress(0)");
    // The refused call reports its error but no Progress(0) of its own, which the host would take
    // for the end of the run in progress.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Progress(0)"), 1);
    EXPECT_EQ(block.program, m_program.model() + "Fidello.ini");
    EXPECT_EQ(block.section, "SectionA");
    EXPECT_EQ(block.scannerId, m_ids[0]);
    EXPECT_EQ(block.kind, 4);
    EXPECT_EQ(block.reserveScanner, 1);
    EXPECT_EQ(block.keepLogFolder, 1);
    EXPECT_EQ(block.brandIndex, 2);
    EXPECT_EQ(block.onWarmUp, nullptr);
    EXPECT_EQ(block.onTaskError, nullptr);
    EXPECT_EQ(block.user, &m_service->WorkerBinding());
    EXPECT_TRUE(block.logFolder.empty());
}

TEST_F(ServiceEmulator, ASecondRunTestDuringARunLeavesThatRunItsLog)
{
    m_program.Link(QLN_FIDELLOWORKER_LIBRARY, "libFidelloWorker.so");
    // The section's backup asks for the calibration sheet: the run holds there.
    m_program.ModelFile("Fidello.ini",
                        "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n"
                        "SubFolderCharacters = 0\r\nLogPath = " + m_root.sub("logs") + "\r\n"
                        "[Task_SingleServiceTasks]\r\nTask1 = SectionA\r\nTask1_Name = Worker Test\r\n"
                        "Task1_TaskNumber = 12\r\n[SectionA]\r\nTaskBackupCalibration = 1\r\n"
                        "[BackupCalibration]\r\nLocation = 2\r\nSheet = calibration\r\n");
    StartEmulator();
    Layout(m_ids[0]);
    // The gate is global and keeps its state from test to test, so both flags are reset before a
    // run can ask.
    g_sheetGate.asked = false;
    g_sheetGate.open = false;
    m_service->WorkerBinding().SetChangeSheet(HoldTheSheetQuestion);
    // Declared before the run starts, so a failed ASSERT below still releases the worker.
    const SheetGateOpener opener;
    const std::string running = qln::environment::GetOemServiceFolder(1);
    const std::string other = qln::environment::GetOemServiceFolder(2);
    // Were the folders the same, a log made by the refused call could not be told from the first
    // run's.
    ASSERT_NE(running, other);
    m_service->RunTest(m_ids[0], 1, 3);
    {
        // From here on the worker stands at the question, so the next RunTest is certain to meet a
        // run in progress.
        std::unique_lock<std::mutex> l(g_sheetGate.lock);
        g_sheetGate.changed.wait(l, [] { return g_sheetGate.asked; });
    }
    // The worker's run log, beside its results.
    const std::string log = TheLog().GetFilename();
    EXPECT_EQ(log, m_root.sub("logs") + "/Fidello.log");
    const std::vector<std::string> serviceLogs = FilesIn(running);
    // The service opened its own log in this folder before the worker moved on to Fidello.log;
    // there must still be just this one at the end.
    EXPECT_EQ(serviceLogs.size(), 1u) << ::testing::PrintToString(serviceLogs);
    const int takenBefore = m_bus.taken;
    // Another brand's folder: a log named for this call would lie there.
    m_service->RunTest(m_ids[0], 2, 3);
    EXPECT_EQ(TheLog().GetFilename(), log);
    // The refusal comes before the request to stay awake, so the count does not move.
    EXPECT_EQ(m_bus.taken, takenBefore);
    OpenTheSheetGate();
    g_recorder.WaitForProgressZeros(1);
    const std::vector<std::string> events = g_recorder.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "ErrorOccurred(0xFFFFFFFF)"), 1)
        << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Progress(0)"), 1) << ::testing::PrintToString(events);
    // Writes out what the logger still holds, since the files are read directly from here on.
    TheLog().Flush();
    EXPECT_TRUE(FilesIn(other).empty()) << ::testing::PrintToString(FilesIn(other));
    EXPECT_EQ(FilesIn(running), serviceLogs);
    // The refusal is a line of the run's log; the run's end is in it too,
    // and is its last part: the scanner taken again by the service.
    const std::vector<std::string> lines = LinesOf(log);
    const auto end = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("CFidelloService: the run has ended") != std::string::npos;
    });
    ASSERT_NE(end, lines.end()) << ReadText(log);
    const auto refused = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("CFidelloService::RunTest: a worker run is in progress") != std::string::npos;
    });
    // This also fails if the refusal line is missing: `refused` is then lines.end(), which does
    // not lie before `end`.
    EXPECT_LT(refused, end) << ReadText(log);
    // The lines are read as soon as Progress(0) has arrived, so the service has to take the
    // scanner back and log it before it reports the end.
    EXPECT_NE(lines.back().find("CFidelloService: the scanner is reserved and in test mode"), std::string::npos)
        << ReadText(log);
    m_service->WorkerBinding().SetChangeSheet(nullptr);
}

TEST_F(ServiceEmulator, TheKeepAwakeLineGoesToTheNewRunsLog)
{
    StartEmulator();
    Layout(m_ids[0]);
    // With each request refused, every run has a line to write about it.
    m_bus.refusing = true;
    m_service->RunTest(m_ids[0], 1, 0);
    const std::string first = TheLog().GetFilename();
    // Another brand index means another folder, so the two logs differ even when both runs fall in
    // the same second.
    m_service->RunTest(m_ids[0], 2, 0);
    const std::string second = TheLog().GetFilename();
    TheLog().Flush();
    ASSERT_NE(first, second);
    for (const std::string& log : {first, second}) {
        const std::vector<std::string> lines = LinesOf(log);
        // Exactly one in each log: a line written before the switch to the new log would leave two
        // in the first and none in the second.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.find("FidelloService: the system may sleep during the test: "
                                                  "no login manager") != std::string::npos;
                                }),
                  1)
            << log << "\n" << ReadText(log);
    }
}

TEST_F(ServiceEmulator, WithoutTheWorkerLibraryTheRunReportsAndTheNextTriesAgain)
{
    StartEmulator();
    Layout(m_ids[0]);
    m_service->RunTest(m_ids[0], 0, 3);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"ErrorOccurred(0x843703B0)", "Progress(0)"}));
    // The failed load is not remembered, so the library linked next is picked up without a new
    // service.
    EXPECT_FALSE(m_service->WorkerBinding().IsBound());
    m_program.Link(QLN_SERVICE_SCRIPTED_WORKER, "libFidelloWorker.so");
    g_recorder.Clear();
    ::setenv("QLN_SCRIPTED_WORKER", "progress 7", 1);
    m_service->RunTest(m_ids[0], 0, 3);
    g_recorder.WaitForProgressZeros(1);
    EXPECT_EQ(g_recorder.Events(), (std::vector<std::string>{"Progress(7)", "Progress(0)"}));
    EXPECT_TRUE(m_service->WorkerBinding().IsBound());
    ::unsetenv("QLN_SCRIPTED_WORKER");
}

TEST_F(ServiceEmulator, LogFolderOfTheScannersSerialNumber)
{
    StartEmulator(2);
    // Called without a layout or a run before it: the command opens the scanner itself to learn
    // the serial number.
    EXPECT_EQ(m_service->OpenLogFolder(m_ids[0]), 0);
    ASSERT_EQ(m_opened.size(), 1u);
    // The first seven characters form the upper folder and the whole serial the lower: WRP0000,
    // then WRP000000001. SHORT has only five, so both levels carry the full name.
    EXPECT_EQ(m_opened[0], m_root.sub("logs") + "/WRP0000/WRP000000001/");
    EXPECT_EQ(m_service->RunScannerIndex(), m_ids[0]);
    // The switch is the one of RunTest: a run on the index switches nothing.
    m_emulator->ClearCommandLog();
    // Index -1 starts no entry, but the scanner is still chosen first, so a needless switch would
    // show in the notes.
    m_service->RunTest(m_ids[0], 0, -1);
    EXPECT_FALSE(Has(Notes(0), "released"));
    EXPECT_FALSE(Has(Notes(0), kWarmReboot));
    // A short serial number; no LogPath: the user's folder.
    m_program.ModelFile("Fidello.ini", ModelIni(false));
    // Fidello.ini was rewritten since the first call, so the command must read it anew each time.
    EXPECT_EQ(m_service->OpenLogFolder(m_ids[1]), 0);
    ASSERT_EQ(m_opened.size(), 2u);
    std::string appData;
    ASSERT_TRUE(plat::GetShellFolder(plat::kCsidlAppData, appData));
    EXPECT_EQ(m_opened[1], appData + "/Quillon/" + qln::environment::GetProgramName() + "/Log/SHORT/SHORT/");
    EXPECT_EQ(m_service->RunScannerIndex(), m_ids[1]);
    // Two log folder commands and one RunTest, each with one request.
    EXPECT_EQ(m_bus.taken, 3);
}

TEST_F(ServiceEmulator, LogFolderWithoutAUserDataFolderOpensNothing)
{
    StartEmulator();
    m_program.ModelFile("Fidello.ini", ModelIni(false));
    // Shows that the fallback folder works under the normal root, so the failure below comes from
    // the changed root alone.
    ASSERT_EQ(m_service->OpenLogFolder(m_ids[0]), 0);
    m_opened.clear();
    // Below a plain file nothing can be made, so there is no user data folder.
    WriteText(m_root.sub("blocker"), "x");
    const std::string saved = m_root.path();
    ::setenv("QLN_ROOT", m_root.sub("blocker/sub").c_str(), 1);
    // The result is kept and checked only after QLN_ROOT is restored, so the rest of the test and
    // TearDown work under the normal root.
    const int result = m_service->OpenLogFolder(m_ids[0]);
    ::setenv("QLN_ROOT", saved.c_str(), 1);
    // The code has its top bit set and is negative as an int, hence the cast before comparing.
    EXPECT_EQ(static_cast<QlnResult>(result), 0x84370322u);
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(ServiceEmulator, TheSheetIsSeenInTheStatusRecord)
{
    StartEmulator();
    // Speaks to the emulator through a scanner object of its own; the service takes no part in the
    // reading.
    CScanner scanner;
    ASSERT_EQ(scanner.OpenScanner(m_ids[0], false), 0);
    // Byte 27, which holds the sheet bit, is the last of the 28, so a shorter record would not
    // show the sheet.
    uint8_t status[28] = {};
    int received = 0;
    ASSERT_EQ(scanner.ReadStatus(status, received, sizeof status), 0);
    EXPECT_EQ(status[27] & 0x20, 0);
    m_emulator->SetSheetInserted(0, true);
    ASSERT_EQ(scanner.ReadStatus(status, received, sizeof status), 0);
    EXPECT_EQ(status[27] & 0x20, 0x20);
    // Byte 1 changes together with the bit: 48 with the sheet inserted, 0 again once it is taken
    // out.
    EXPECT_EQ(status[1], 48);
    m_emulator->SetSheetInserted(0, false);
    ASSERT_EQ(scanner.ReadStatus(status, received, sizeof status), 0);
    EXPECT_EQ(status[27] & 0x20, 0);
    EXPECT_EQ(status[1], 0);
    scanner.CloseScanner(true);
}

}  // namespace
