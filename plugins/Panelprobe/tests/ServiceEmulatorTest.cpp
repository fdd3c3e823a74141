// libPanelprobe.so in the host service library's program folder: the
// service finds it by its entry and lists its items in the list's order with
// their whole titles, and RunTest runs the camera start/stop reset and the
// fan speed test on the emulated scanner with a scripted operator.
#include <gtest/gtest.h>

#include <chrono>

#include <dlfcn.h>

#include <QPushButton>

#include <memory>
#include <optional>
#include <string>

#include "PanelprobeTestApp.h"
#include "ScannerTestFiles.h"
#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

constexpr int kNetworkHardware = 4;
// Start hands this to StartEmulator as the emulated scanner's serial.
constexpr char kSerial[] = "PPS00055";
// "Fan Speed Test rejected by user."
constexpr int kFanSpeedRejected = 1072;

TEST(PanelprobeInTheServiceDiscovery, TheServiceListsTheFiveItemsInTheListsOrder)
{
    plat::testing::TempRoot root;
    // The trailing slash is needed because the library name is appended directly, for the link
    // here and for the expected description below.
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(PANELPROBE_PLUGIN, program + "libPanelprobe.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    // Fatal, so the loop below never asks for one of the indexes 0 to 4 in a shorter list.
    ASSERT_EQ(list.Combined().size(), 5u);
    // List order is not number order: 47 stands before 46.
    const char* titles[] = {"45. Interactive Key Test", "47. Interactive LED Test", "46. Interactive Sensor Test",
                            "54. Reset Camera Start Stop", "55. Fan Speed Test"};
    for (int i = 0; i < 5; ++i) {
        const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(static_cast<size_t>(i)).get());
        ASSERT_NE(entry, nullptr);
        // For i = 2 this is the library's path, a tab, "2", a tab and "46. Interactive Sensor
        // Test".
        const std::string want = program + "libPanelprobe.so\t" + std::to_string(i) + "\t" + titles[i];
        // rfind from position 0 can match only at the start, so the description must begin with
        // the wanted text but may go on after the title.
        EXPECT_EQ(entry->GetDescription().rfind(want, 0), 0u) << entry->GetDescription();
        EXPECT_EQ(entry->ItemPosition(), i);
    }
}

// SetUp puts the plug-in into the program folder; each test then calls Start before Position,
// because Start creates m_service.
class PanelprobeInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)panelprobetest::App();
        InstallPlugin(PANELPROBE_PLUGIN, "libPanelprobe.so");
    }
    // An ASSERT leaves just the function it stands in, so callers wrap Start in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.displayName = "Emulated Panelprobe Scanner";
        s.processingFlags = 0x01;
        // The operator panel: the power key only.
        s.page200 = true;
        // 0x40 is bit 6, the same key number that the key test passes to PressKey.
        s.inquiryBytes.push_back({0xC8, 21, {0, 0, 0, 0x40}});
        ASSERT_NO_FATAL_FAILURE(StartEmulator(settings, "QLNEMU-PPSERVICE", kSerial));
        qlnemu::Faults faults;
        faults.itemAnswer = 23;
        m_emulator->SetFaults(0, faults);
        ASSERT_NO_FATAL_FAILURE(FindScanner());
        m_service = std::make_unique<CFidelloService>();
        // No buffer is given, so just the result counts: it must be above 0 before a test looks up
        // or runs an entry.
        ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    }
    // Gives the index in the combined list, which is what RunTest takes, or nullopt without a
    // match. The tab before the title ties the match to a field's start: "5. Fan Speed Test" would
    // not find "55. Fan Speed Test". The path check passes over entries of other libraries.
    std::optional<size_t> Position(const std::string& title)
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libPanelprobe.so";
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().find("\t" + title) != std::string::npos &&
                entries[i]->GetDescription().rfind(plugin, 0) == 0)
                return i;
        return std::nullopt;
    }
};

// The dialogs live in the plug-in: they are found by their ids and buttons.
QDialog* ShownDialog(const char* id)
{
    // Without an active modal widget the cast yields null, and the caller polls again.
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return d != nullptr && d->isVisible() && d->objectName() == id ? d : nullptr;
}

TEST_F(PanelprobeInTheService, RunTestResetsTheStartStopOfEveryModeAndCommits)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto position = Position("54. Reset Camera Start Stop");
    ASSERT_TRUE(position.has_value());
    bool clicked = false;
    QTimer poll;
    // The test runs no event loop of its own, so this fires while RunTest is processing events for
    // its dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QDialog* d = ShownDialog("1507"); d != nullptr && !clicked) {
            // Set before the click, because click() runs its handlers at once and a later poll
            // must not press again.
            clicked = true;
            d->findChild<QPushButton*>("1")->click();
        }
    });
    poll.start(2);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(clicked);
    const auto st = m_emulator->GetStationState(0);
    // One commit covers all three start/stop records.
    EXPECT_EQ(st.flashCommits, 1u);
    EXPECT_EQ(st.startStopRecords.size(), 3u);
}

TEST_F(PanelprobeInTheService, RunTestOfTheFanSpeedTestFailedByTheOperatorReportsTheRejection)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto position = Position("55. Fan Speed Test");
    ASSERT_TRUE(position.has_value());
    bool clicked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* d = ShownDialog("1508");
        if (d == nullptr || clicked) return;
        // Once the first speed is set (the real clock: the plug-in's first
        // step comes at once after loading).
        if (m_emulator->GetStationState(0).fanChanges.empty()) return;
        clicked = true;
        d->findChild<QPushButton*>("2")->click();
    });
    poll.start(2);
    CRunEndReport owed;
    // The item's code is the run's result.
    EXPECT_EQ(static_cast<QlnResult>(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed)),
              ToQlnResult(kFanSpeedRejected));
    EXPECT_TRUE(clicked);
    const auto st = m_emulator->GetStationState(0);
    // A rejected run still leaves the fan on, at level 0.
    EXPECT_TRUE(st.fanOn);
    EXPECT_EQ(st.fanLevel, 0);
}

TEST_F(PanelprobeInTheService, RunTestOfTheKeyTestStartsByItselfAndExitPassesOnceThePowerKeyWasPressed)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto position = Position("45. Interactive Key Test");
    ASSERT_TRUE(position.has_value());
    int presses = 0;
    bool clicked = false;
    // The clock's epoch lies far enough back that the first change normally need not wait.
    auto last = std::chrono::steady_clock::time_point{};
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* d = ShownDialog("1503");
        // No start button is clicked here; the operator waits until the emulator shows the panel
        // test running.
        if (d == nullptr || clicked || m_emulator->GetStationState(0).panelTest != 0x11) return;
        // One change every 250 ms: the dialog reads the keys every 100 ms.
        const auto now = std::chrono::steady_clock::now();
        // This also delays the closing click: with changes at about 0, 250, 500 and 750 ms, the
        // button follows at about 1000 ms, after the dialog could read the last release.
        if (now - last < std::chrono::milliseconds(250)) return;
        last = now;
        if (presses < 4) {
            // Even counts press and odd counts release, so four changes make two full presses.
            m_emulator->PressKey(0, 6, presses % 2 == 0);
            ++presses;
            return;
        }
        clicked = true;
        d->findChild<QPushButton*>("155")->click();
    });
    poll.start(2);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(clicked);
    // The scanner must be out of its panel test once the run has ended.
    EXPECT_EQ(m_emulator->GetStationState(0).panelTest, 0);
}

}  // namespace
