// The interactive key, LED and sensor items and their running-test dialog,
// offscreen on the network scanner emulator with the platform clock manual.
// The emulator's key and sensor words are the truth the scripted operator
// changes; its command log and panel test state show what the items sent.
// The dialog's loop is driven from its pass hook, one step of the script per
// 100 ms pass.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "PanelprobeTestApp.h"
#include "errors/ErrorTables.h"
#include "optotune/controls/GhostKeysControl.h"
#include "operator/OperatorPrompt.h"
#include "panelprobe/ItemList.h"
#include "panelprobe/PanelTests.h"
#include "panelprobe/RunningTestDialog.h"
#include "platform/clock.h"
#include "results/ResultsCheckItems.h"

namespace {

using namespace panelprobe;

// SCSI opcode of SEND DIAGNOSTIC, the command that carries the enter and exit codes of a panel
// test. It picks those commands out of the emulator's log and also names the command to refuse in
// the fault test.
constexpr std::uint8_t kSendDiagnostic = 0x1D;

// Rows that are not present are skipped, so the result keeps the order of the rows but a position
// in it is not a row index: for mask 0x41 the stop key comes out second although it sits in row 8.
std::vector<std::string> PresentNames(const PanelEntry* list, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        if (list[i].present != 0) out.emplace_back(list[i].name);
    return out;
}

// Builds a status record that is zero except for one big-endian word at `offset`: 0x40 becomes the
// bytes 00 00 00 40. If the word does not fit in `length`, it is left out and the record stays all
// zero.
std::vector<std::uint8_t> Status(std::uint32_t word, int offset, std::size_t length = kStatusLength)
{
    std::vector<std::uint8_t> s(length, 0);
    if (length >= static_cast<std::size_t>(offset + 4)) {
        s[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(word >> 24);
        s[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>(word >> 16);
        s[static_cast<std::size_t>(offset + 2)] = static_cast<std::uint8_t>(word >> 8);
        s[static_cast<std::size_t>(offset + 3)] = static_cast<std::uint8_t>(word);
    }
    return s;
}

// Returns a pointer into `list`, so it is good only as long as that vector lives and is not
// resized. A name that is not found gives nullptr, which the caller has to check before use.
const PanelEntry* Named(const std::vector<PanelEntry>& list, const std::string& name)
{
    for (const PanelEntry& e : list)
        if (name == e.name) return &e;
    return nullptr;
}

// ---- lists and counting without a scanner ----

TEST(PanelLists, KeyMaskListsItsKeysInRowOrder)
{
    CInteractiveKey_Test key;
    std::vector<PanelEntry> list(kKeyEntries);
    // 0x41 sets bits 6 and 0. Bit 6 is the power key in row 0 and bit 0 the stop key in row 8, so
    // the order of the names comes from the rows and not from the bit numbers.
    key.BuildList(0x41, list.data(), kKeyEntries);
    EXPECT_EQ(PresentNames(list.data(), kKeyEntries), (std::vector<std::string>{"Power Key", "Stop Key"}));
    EXPECT_STREQ(list[0].name, "Power Key");
    EXPECT_STREQ(list[8].name, "Stop Key");
    // Row 1 is not in the mask, yet it has its name: BuildList fills in the absent rows too and
    // marks them as not present.
    EXPECT_STREQ(list[1].name, "Media Up Key");
    // Two changes are one press and one release.
    for (const PanelEntry& e : list) EXPECT_EQ(e.requiredChanges, 2);
    // Every bit set: only the list's 14 keys, all listed.
    key.BuildList(0xFFFFFFFFu, list.data(), kKeyEntries);
    EXPECT_EQ(PresentNames(list.data(), kKeyEntries).size(), 14u);
    // The LED item tests only the power key's LED.
    CInteractiveLED_Test led;
    // The list still holds the 14 present rows of the call before, so a single name here also
    // proves that BuildList clears old present flags.
    led.BuildList(0xFFFFFFFFu, list.data(), kKeyEntries);
    EXPECT_EQ(PresentNames(list.data(), kKeyEntries), (std::vector<std::string>{"Power Key"}));
}

TEST(PanelLists, SensorListSwapsBitsZeroAndFiveAndHidesTheSensorsThatSideOrCentreOnesReport)
{
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> names;
    };
    // Bit 0 is Output/Exit in row 5 and bit 5 is the ATAC sensor in row 0; bit 1 is Input/Entry
    // and bit 4 Leading Edge. Bits 12 and 14 are the side and centre forms that hide bit 1, bits
    // 13 and 15 those that hide bit 4. So 0xA012, with bits 1, 4, 13 and 15, keeps Input/Entry and
    // shows Leading Edge only as side and centre.
    const Case cases[] = {
        {0x00000003u, {"Input/Entry Sensor", "Output/Exit Sensor"}},
        {0x00001012u, {"Leading Edge Sensor", "Input/Entry Sensor (Side)"}},
        {0x00004002u, {"Input/Entry Sensor (Center)"}},
        {0x0000A012u, {"Input/Entry Sensor", "Leading Edge Sensor (Side)", "Leading Edge Sensor (Center)"}},
        {0x00000021u, {"ATAC Closed Sensors (L/R)", "Output/Exit Sensor"}},
        {0x00800000u, {"Paper Size Sensor 8"}},
    };
    CInteractiveSensor_Test sensor;
    std::vector<PanelEntry> list(kSensorEntries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        sensor.BuildList(c.mask, list.data(), kSensorEntries);
        EXPECT_EQ(PresentNames(list.data(), kSensorEntries), c.names);
    }
    // The list is still that of the last case, where neither row is present, so the required
    // changes are set for absent rows as well. Row 0 stands for a left and a right sensor and
    // needs 4, two for each.
    EXPECT_EQ(list[0].requiredChanges, 4);
    EXPECT_EQ(list[5].requiredChanges, 2);
    // Every bit set: the 24 sensors less the two the side and centre ones
    // replace; bits 24-31 are not looked at.
    sensor.BuildList(0xFFFFFFFFu, list.data(), kSensorEntries);
    EXPECT_EQ(PresentNames(list.data(), kSensorEntries).size(), 22u);
    // With this set, bit 5 gets another name: the row listed above as the ATAC sensors becomes the
    // CIS bridge one.
    sensor.SetTypes7Or8(true);
    sensor.BuildList(0x20u, list.data(), kSensorEntries);
    EXPECT_EQ(PresentNames(list.data(), kSensorEntries), (std::vector<std::string>{"CIS Bridge Closed Sensor"}));
}

TEST(PanelLists, DoubleSensorSerialNumbers)
{
    struct Case {
        const char* serial;
        bool doubles;
    };
    // The PPB numbers differ only in their tenth character: 4 gives single sensors, 5 and A give
    // double ones, so a letter there ranks with the higher digits. DK and DX show that the first
    // letter alone does not decide.
    const Case cases[] = {{"DK0000000000", true}, {"PPB000000500", true}, {"PPB000000400", false},
                          {"PPB000000A00", true}, {"DX0000000000", false}};
    for (const Case& c : cases) EXPECT_EQ(HasDoubleSensors(c.serial), c.doubles) << c.serial;
}

TEST(PanelCounting, ChangesCountFromTheFirstReadAndShortRecordsChangeNothing)
{
    std::vector<PanelEntry> list(kKeyEntries);
    // Init sets the first read even when it has no scanner to build a list.
    CInteractiveKey_Test fresh;
    fresh.BuildList(0x41, list.data(), kKeyEntries);
    PanelEntry* none = nullptr;
    // Starts at -1 so that the 0 expected below can only have been written by Init on its failing
    // path.
    int count = -1;
    EXPECT_FALSE(fresh.Init(nullptr, &none, &count));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(fresh.FirstRead());
    const std::uint32_t power = 1u << 6;
    const std::uint32_t stop = 1u << 0;
    // The first record after Init only sets the baseline. The power key is already down in it, so
    // its state becomes 1 but no change is counted, and the first-read flag is used up.
    fresh.CountChanges(Status(power, kKeyWordOffset), list.data(), kKeyEntries);
    EXPECT_EQ(list[0].state, 1);
    EXPECT_EQ(list[0].changes, 0);
    EXPECT_FALSE(fresh.FirstRead());
    // A record of 69 bytes changes nothing.
    fresh.CountChanges(Status(0, kKeyWordOffset, kStatusLength - 1), list.data(), kKeyEntries);
    // The short record carries a zero word, which would read as a release of the power key if it
    // were evaluated. The state staying at 1 shows that the whole record was ignored.
    EXPECT_EQ(list[0].state, 1);
    // Release, press and release of the held key; the stop key pressed and
    // released once.
    for (std::uint32_t word : {stop, power | stop, power, 0u})
        fresh.CountChanges(Status(word, kKeyWordOffset), list.data(), kKeyEntries);
    // From the baseline of 1 the power key goes 0, 1, 1, 0, which is three changes. The stop key
    // starts at 0 and goes 1, 1, 0, 0, which is two.
    EXPECT_EQ(list[0].changes, 3);
    EXPECT_EQ(list[8].changes, 2);
    // The sensor word lies at bytes 64-67: the key word is not looked at.
    CInteractiveSensor_Test sensor;
    std::vector<PanelEntry> sensors(kSensorEntries);
    sensor.BuildList(0x2, sensors.data(), kSensorEntries);
    // This record has its bit in the key word and leaves the sensor word zero, so row 1 stays at
    // 0. The next record raises bit 1 in the sensor word, and that step from 0 to 1 is the one
    // change expected.
    sensor.CountChanges(Status(0x2, kKeyWordOffset), sensors.data(), kSensorEntries);
    sensor.CountChanges(Status(0x2, kSensorWordOffset), sensors.data(), kSensorEntries);
    EXPECT_EQ(sensors[1].changes, 1);
}

// ---- on the emulator ----

class PanelOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)panelprobetest::App();
        // From here on questions to the operator go to the scripted prompt, which answers from its
        // queue and records what was asked. The previous prompt is kept for TearDown.
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override
    {
        // The scripted prompt is a member of this fixture. Without this step the global prompt
        // would point to a destroyed object once the test is over.
        qln::op::SetOperatorPrompt(m_previousPrompt);
        EmulatorStationTest::TearDown();
    }
    // A station answering page 200 with the key and sensor masks (no page
    // 200 when both are absent).
    void Open(std::optional<std::uint32_t> keys, std::optional<std::uint32_t> sensors, int family = 255,
              const std::string& serial = "PPB000000001")
    {
        // A failed ASSERT inside a helper returns only from that helper. The wrapper makes Open
        // stop as well, so no later step works on a station that did not start.
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-PANEL", serial, [&](qlnemu::ScannerSettings& s) {
            // The optionals are tested for having a value, not for being nonzero: a mask of 0
            // still gives the station its page 200.
            s.page200 = keys || sensors;
            const auto word = [](std::uint32_t v) {
                return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
            };
            // 0xC8 is 200 in decimal, the page number. The mask goes in with its high byte first,
            // so 0x41 is stored as 00 00 00 41.
            if (keys) s.inquiryBytes.push_back({0xC8, kKeyMaskOffset, word(*keys)});
            if (sensors) s.inquiryBytes.push_back({0xC8, kSensorMaskOffset, word(*sensors)});
            s.familyCode = static_cast<std::uint8_t>(family);
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("panel.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    qlnemu::StationState State() const { return m_emulator->GetStationState(0); }
    // The diagnostic codes sent, in order.
    std::vector<int> Diagnostics() const
    {
        // The code is read from the log entry's note, as a decimal number after the 11 characters
        // of "diagnostic ": a note "diagnostic 17" gives 17, which is 0x11. The rfind at position
        // 0 is a prefix test, so stoi is not reached for other notes.
        std::vector<int> out;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == kSendDiagnostic &&
                e.note.rfind("diagnostic ", 0) == 0)
                out.push_back(std::stoi(e.note.substr(11)));
        return out;
    }
    // A dialog for the item on the station, opened.
    void Prepare(CTest_Running_Dialog& d, CPanelTestItem& item, bool autoFinish, bool led = false)
    {
        // GetName hands over a heap string that the caller owns, hence the unique_ptr.
        std::unique_ptr<std::string> name(item.GetName());
        d.m_strTitle = *name;
        // The dialog keeps a plain pointer to the item. The tests declare the item before the
        // dialog so that it is destroyed after it.
        d.m_pItem = &item;
        d.m_pScanner = &m_s;
        d.m_bAutoStart = false;
        d.m_bAutoFinish = autoFinish;
        d.m_bLedMode = led;
        // Has to come last, since the setup depends on the fields above: the Pass button, for one,
        // appears in LED mode but not in the key test. A test that changes a field afterwards must
        // call this again.
        d.OnInitDialog();
    }
    // The operator presses and releases each of the bits in turn, one step a
    // pass, `times` times; then waits, and after 50 passes more presses Exit
    // (a run that never ends by itself ends the test all the same).
    std::function<void(CTest_Running_Dialog&)> Operate(std::vector<int> bits, bool sensors, int times = 1)
    {
        // The counter is shared because std::function copies its target: every copy has to go on
        // from the same step.
        auto step = std::make_shared<int>(0);
        return [this, bits, sensors, times, step](CTest_Running_Dialog& dialog) {
            const int n = (*step)++;
            const int total = static_cast<int>(bits.size()) * 2 * times;
            // ADD_FAILURE records the failure without returning, so OnExit still runs and ends the
            // loop. Without that exit a run that never finishes would hang the whole test program.
            if (n == total + 50) {
                ADD_FAILURE() << "the run did not end by itself";
                dialog.OnExit();
            }
            if (n >= total) return;
            // Even steps press and odd steps release, and n / 2 picks the bit. With bits {6, 0}
            // and one round the total is 4: step 0 presses 6, step 1 releases it, step 2 presses 0
            // and step 3 releases it. Further rounds wrap through the modulo.
            const int bit = bits[static_cast<std::size_t>(n / 2 % static_cast<int>(bits.size()))];
            const bool down = n % 2 == 0;
            if (sensors)
                m_emulator->SetPaperSensor(0, bit, down);
            else
                m_emulator->PressKey(0, bit, down);
        };
    }
    // Reads the file that Open named when it hooked the library. If the file cannot be opened the
    // result is an empty string, so a search in it finds nothing and the expectation fails
    // normally.
    std::string Log() const
    {
        std::ifstream in(m_root.sub("panel.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

TEST_F(PanelOnEmulator, KeyTestEntersCountsAndLeavesAndAutoFinishClosesASecondLater)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x41u, std::nullopt));
    CInteractiveKey_Test item;
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    // The dialog has not been shown, so isVisible would be false for every button. isVisibleTo
    // tells whether the button would appear if the dialog were.
    EXPECT_TRUE(d.StartButton()->isVisibleTo(&d));
    EXPECT_FALSE(d.PassButton()->isVisibleTo(&d));
    std::vector<int> states;
    auto operate = Operate({6, 0}, false);
    uint64_t stoppedAt = 0;
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        // Taken before the operator's step, so the first entry shows the state on entering the
        // loop: the enter command has to be sent before the first pass.
        states.push_back(State().panelTest);
        operate(dialog);
        // Overwritten on every pass, so after the run it holds the time of the last one. The
        // difference checked below is therefore what the dialog waited between its last pass and
        // its return.
        stoppedAt = plat::TickCount64();
    };
    // OnStart runs the whole loop and returns only when the run is over, so the checks after it
    // see the final state.
    d.OnStart();
    EXPECT_FALSE(d.Running());
    EXPECT_FALSE(d.Failed());
    EXPECT_TRUE(d.isHidden());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), 0x11);
    EXPECT_EQ(State().panelTest, 0);
    EXPECT_TRUE(d.TimeLabel()->text().startsWith("Test Done: 0.0"));
    EXPECT_GE(plat::TickCount64() - stoppedAt, kAutoFinishMs + kCloseSettleMs);
    // Enter, then the exit command with parameter 0.
    const std::vector<int> diagnostics = Diagnostics();
    ASSERT_GE(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics.front(), 0x0011);
    EXPECT_EQ(diagnostics.back(), 0x0000);
    // The list was freed and forgotten.
    EXPECT_EQ(d.List().m_pList, nullptr);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(PanelOnEmulator, AKeyHeldAtTheStartCountsFromItsReleaseAndAnUntouchedKeyKeepsTheRunGoing)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x41u, std::nullopt));
    m_emulator->PressKey(0, 6, true);
    CInteractiveKey_Test item;
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    int pass = 0;
    std::vector<int> powerChanges;
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        // Recorded before this pass moves the key, so a move shows up one entry later: the release
        // in pass 1 appears as 1 in entry 2, the press in pass 2 as 2 in entry 3. The key held at
        // the start adds nothing to entries 0 and 1.
        powerChanges.push_back(dialog.List().m_pList[0].changes);
        if (pass == 1) m_emulator->PressKey(0, 6, false);
        if (pass == 2) m_emulator->PressKey(0, 6, true);
        // Auto finish is on, but the stop key in the mask still lacks its changes, so the run
        // needs this Exit to end.
        if (pass == 20) dialog.OnExit();
        ++pass;
    };
    d.OnStart();
    ASSERT_GE(powerChanges.size(), 4u);
    EXPECT_EQ(powerChanges[0], 0);
    EXPECT_EQ(powerChanges[1], 0);
    EXPECT_EQ(powerChanges[2], 1);
    EXPECT_EQ(powerChanges[3], 2);
    // The stop key was never pressed: Exit fails.
    EXPECT_TRUE(d.Failed());
    EXPECT_TRUE(d.isHidden());
}

TEST_F(PanelOnEmulator, AutoStartBeginsAfterAHundredMillisecondsWithoutAStartButton)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x41u, std::nullopt));
    CInteractiveKey_Test item;
    item.SetAutoStart(true);
    CTest_Running_Dialog d;
    Prepare(d, item, false);
    d.m_bAutoStart = true;
    // Prepare has already initialised the dialog with auto start off. The second call is what
    // hides the Start button and arms the timer.
    d.OnInitDialog();
    EXPECT_FALSE(d.StartButton()->isVisibleTo(&d));
    EXPECT_TRUE(d.AutoStartTimerActive());
    EXPECT_EQ(d.AutoStartInterval(), kAutoStartMs);
    bool ran = false;
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        ran = true;
        dialog.OnStart();  // pressed during its own loop: stops it
    };
    // The timer handler is called directly, because no event loop runs here that would deliver the
    // tick.
    d.OnTimer(kAutoStartTimerId);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(d.AutoStartTimerActive());
    EXPECT_FALSE(d.Running());
    EXPECT_EQ(d.StartButton()->text(), "&Start");
    EXPECT_EQ(State().panelTest, 0);
    EXPECT_TRUE(d.Failed());
}

TEST_F(PanelOnEmulator, ClosingTheDialogEscKeepsTheVerdictTheCloseBoxAlwaysFails)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x40u, std::nullopt));
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox);
        CInteractiveKey_Test item;
        CTest_Running_Dialog d;
        Prepare(d, item, false);
        auto operate = Operate({6}, false);
        int pass = 0;
        d.m_onPass = [&](CTest_Running_Dialog& dialog) {
            operate(dialog);
            // The key was pressed in the first pass and released in the second, so both changes
            // are counted by now and the verdict is a pass. Auto finish is off, so the run is
            // still open and only the way of closing can turn the verdict.
            if (++pass == 5) {
                if (closeBox) {
                    QCloseEvent close;
                    // sendEvent handles the event before it returns and does not take ownership,
                    // so an event on the stack is fine and the close happens inside the running
                    // loop.
                    QApplication::sendEvent(&dialog, &close);
                } else {
                    dialog.reject();
                }
            }
        };
        d.OnStart();
        EXPECT_TRUE(d.isHidden());
        EXPECT_EQ(d.Failed(), closeBox);
    }
}

TEST_F(PanelOnEmulator, AMaskThatCannotBeReadFailsTheKeyItemWithItsEntry)
{
    ASSERT_NO_FATAL_FAILURE(Open(std::nullopt, std::nullopt));
    CInteractiveKey_Test item;
    item.SetAutoClose(true);
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    int passes = 0;
    // A count that stays 0 proves that the run ended before its loop began, not merely that it
    // failed.
    d.m_onPass = [&](CTest_Running_Dialog&) { ++passes; };
    d.OnStart();
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(d.Failed());
    EXPECT_TRUE(d.isHidden());
    EXPECT_EQ(d.Message().Text(), "Operator Panel Key Test failed.");
    EXPECT_NE(Log().find("presence mask not readable"), std::string::npos);
    // Through the item's own run.
    item.SetAutoStart(true);
    EXPECT_EQ(item.Run(m_s.GetHandle()), ToQlnResult(kKeyTestFailed));
}

TEST_F(PanelOnEmulator, ARefusedEnterCommandShowsTheEntryTextAndTheLoopRuns)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x40u, std::nullopt));
    qlnemu::Faults f;
    f.senseOpcode = kSendDiagnostic;
    f.senseAsc = 0x26;
    // One refusal is enough for the enter command, which is the first diagnostic of a run.
    f.senseCount = 1;
    m_emulator->SetFaults(0, f);
    CInteractiveKey_Test item;
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    // The scanner is not in its key test: the keys pressed are not reported
    // and the loop goes on until Exit.
    int pass = 0;
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        // The key goes down and up on alternate passes, which would finish the test if it were
        // reported. Reaching exactly 10 passes with auto finish on shows that no change was
        // counted.
        m_emulator->PressKey(0, 6, pass % 2 == 0);
        if (++pass == 10) dialog.OnExit();
    };
    d.OnStart();
    EXPECT_EQ(pass, 10);
    ASSERT_FALSE(m_prompt.Asked().empty());
    EXPECT_EQ(m_prompt.Asked().front().text, "Operator Panel Key Test failed.");
    EXPECT_EQ(m_prompt.Asked().front().caption, "45. Interactive Key Test");
    EXPECT_TRUE(d.Failed());
}

TEST_F(PanelOnEmulator, ADoubleSensorShowsACrossAfterTwoChangesWhileTheVerdictCountsItDone)
{
    ASSERT_NO_FATAL_FAILURE(Open(std::nullopt, 0x23u, 5, "DK0000000000"));
    CInteractiveSensor_Test item;
    CResults_CheckSensor results;
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    d.m_pResults = &results;
    std::vector<std::vector<PanelEntry>> seen;
    auto operate = Operate({5, 0, 1}, true);
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        // Copies the entries on every pass, because the dialog frees its list when the run ends.
        // The last copy is the one checked afterwards.
        seen.emplace_back(dialog.List().m_pList, dialog.List().m_pList + dialog.List().m_iCount);
        operate(dialog);
    };
    d.OnStart();
    EXPECT_FALSE(d.Failed());
    ASSERT_FALSE(seen.empty());
    const std::vector<PanelEntry>& last = seen.back();
    const std::vector<std::string> doubles{"ATAC Closed Sensors (L/R)", "Input/Entry Sensor (C/S)",
                                           "Output/Exit Sensor (C/S)"};
    EXPECT_EQ(PresentNames(last.data(), static_cast<int>(last.size())), doubles);
    for (const std::string& name : doubles) {
        const PanelEntry* e = Named(last, name);
        ASSERT_NE(e, nullptr) << name;
        // Each sensor was moved once, giving 2 of the 4 changes required, so the row keeps its
        // cross. The verdict and the results object still count the sensor as passed, and this
        // test pins that difference.
        EXPECT_EQ(e->requiredChanges, 4);
        EXPECT_EQ(e->changes, 2);
        EXPECT_EQ(e->resultSymbol, kCrossSymbol);
    }
    ASSERT_EQ(results.m_iCount, 3);
    EXPECT_EQ(results.m_strName[0], "ATAC Closed Sensors (L/R)");
    EXPECT_EQ(results.m_strName[1], "Input/Entry Sensor (C/S)");
    EXPECT_EQ(results.m_strName[2], "Output/Exit Sensor (C/S)");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(results.m_bPassed[i]);
    EXPECT_EQ(State().panelTest, 0);
}

TEST_F(PanelOnEmulator, SensorNamesWithoutTheSerialNumberAndAResultsObjectOfAnotherKind)
{
    ASSERT_NO_FATAL_FAILURE(Open(std::nullopt, 0x3u, 5, "DK0000000000"));
    // The serial number cannot be read: the sensors keep their plain names.
    qlnemu::Faults f;
    // 0x3C is the SCSI READ BUFFER command, and the fault is narrowed to buffer 40. It is set
    // after Open, so opening the scanner is not disturbed.
    f.senseOpcode = 0x3C;
    f.senseBufferId = 40;
    m_emulator->SetFaults(0, f);
    CInteractiveSensor_Test item;
    CResults_CheckUSB3 other;
    // A marker value: it must survive the run, since the dialog may write only to a results object
    // of the sensor kind.
    other.m_iExtraResult = 77;
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    d.m_pResults = &other;
    std::vector<std::string> names;
    auto operate = Operate({0, 1}, true);
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        names = PresentNames(dialog.List().m_pList, dialog.List().m_iCount);
        operate(dialog);
    };
    d.OnStart();
    EXPECT_EQ(names, (std::vector<std::string>{"Input/Entry Sensor", "Output/Exit Sensor"}));
    EXPECT_EQ(other.m_iExtraResult, 77);
    EXPECT_FALSE(d.Failed());
}

TEST_F(PanelOnEmulator, LedItemOnFamily15AsksYesNoAndNeverOpensTheDialog)
{
    for (qln::op::Answer answer : {qln::op::Answer::Yes, qln::op::Answer::No}) {
        ASSERT_NO_FATAL_FAILURE(Open(0x40u, std::nullopt, 15));
        m_prompt.Push(answer);
        CInteractiveLED_Test item;
        bool dialogSeen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (dynamic_cast<CTest_Running_Dialog*>(QApplication::activeModalWidget()) != nullptr) dialogSeen = true;
        });
        // Polls every millisecond for a modal running-test dialog. A modal dialog spins an event
        // loop of its own, in which this timer would fire and see it.
        watch.start(1);
        const QlnResult result = item.Run(m_s.GetHandle());
        EXPECT_EQ(result, answer == qln::op::Answer::Yes ? 0u : ToQlnResult(kLedTestFailed));
        EXPECT_FALSE(dialogSeen);
        const auto asked = m_prompt.Asked();
        // The prompt belongs to the fixture and keeps its questions over both rounds, so the
        // newest one is checked with back().
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text,
                  "Check that all LEDs turn ON/OFF.\nClick 'Yes' if the test is passed, otherwise click 'No'");
        EXPECT_EQ(asked.back().caption, "47. Interactive LED Test");
        EXPECT_EQ(asked.back().buttons, qln::op::Buttons::YesNo);
        const std::vector<int> diagnostics = Diagnostics();
        ASSERT_GE(diagnostics.size(), 2u);
        EXPECT_EQ(diagnostics.front(), 0x0010);
        EXPECT_EQ(diagnostics.back(), 0x0000);
        // The next round starts a station of its own, so this one has to be stopped first.
        StopStation();
    }
}

TEST_F(PanelOnEmulator, LedItemOnFamily11HasNoKeyAndAutoFinishFailsAsFailTest)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x41u, std::nullopt, 11));
    CInteractiveLED_Test item;
    CTest_Running_Dialog d;
    Prepare(d, item, true, true);
    // In LED mode the operator judges the lamps, so the Exit button becomes the failing verdict
    // beside the Pass button.
    EXPECT_EQ(d.ExitButton()->text(), "Fail Test");
    EXPECT_TRUE(d.PassButton()->isVisibleTo(&d));
    d.OnStart();
    EXPECT_EQ(d.Message().Text(), "    Test not available");
    EXPECT_TRUE(d.Message().isVisibleTo(&d));
    EXPECT_TRUE(d.isHidden());
    EXPECT_TRUE(d.Failed());
}

TEST_F(PanelOnEmulator, LedModePassWithAKeyNotPressedAsksAndYesKeepsTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(Open(0x41u, std::nullopt));
    CInteractiveLED_Test item;
    CTest_Running_Dialog d;
    Prepare(d, item, false, true);
    EXPECT_EQ(d.Message().Text(), PanelprobeString(kLedInstructionString));
    m_prompt.Push(qln::op::Answer::Yes);
    m_prompt.Push(qln::op::Answer::No);
    int pass = 0;
    std::vector<bool> lit;
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        if (pass == 1) m_emulator->PressKey(0, 6, true);
        // The key was pressed in the pass before. Comparing the whole word, not just the bit,
        // demands that its LED is lit and no other.
        if (pass == 2) lit.push_back(State().panelLeds == (1u << 6));
        if (pass == 3) {
            // The power key is down but not yet released, one change of two, so Pass asks first.
            // The queued Yes keeps the dialog open; the No for the call in pass 4 closes it as
            // failed.
            dialog.OnPass();
            lit.push_back(dialog.isVisible() || !dialog.isHidden());
        }
        if (pass == 4) dialog.OnPass();
        ++pass;
    };
    d.show();
    d.OnStart();
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_TRUE(lit[0]);
    EXPECT_TRUE(lit[1]);
    EXPECT_GE(pass, 5);
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, PanelprobeString(kPressButtonsQuestionString));
    EXPECT_TRUE(d.isHidden());
    EXPECT_TRUE(d.Failed());
}

TEST_F(PanelOnEmulator, FamilyElevenSensorTestMovesTheSheetWithTheGhostKeys)
{
    ASSERT_NO_FATAL_FAILURE(Open(std::nullopt, 0x3u, 11));
    CInteractiveSensor_Test item;
    CTest_Running_Dialog d;
    Prepare(d, item, true);
    EXPECT_TRUE(d.ShowsGhostKeys());
    // The forward key held until the sheet has passed both sensors, then
    // the backward key until it is back.
    int pass = 0;
    d.m_onPass = [&](CTest_Running_Dialog& dialog) {
        // The first key is released before the opposite one is pressed. The run may finish by
        // itself before the later steps are reached; pass 60 is only the fallback, which is why
        // fewer than 60 passes are expected.
        if (pass == 1) dialog.GhostKeys().PressForwardKey();
        if (pass == 20) dialog.GhostKeys().ReleaseForwardKey();
        if (pass == 21) dialog.GhostKeys().PressBackwardKey();
        if (pass == 40) dialog.GhostKeys().ReleaseBackwardKey();
        if (pass == 60) dialog.OnExit();
        ++pass;
    };
    d.OnStart();
    EXPECT_FALSE(d.Failed());
    EXPECT_LT(pass, 60);
}

TEST_F(PanelOnEmulator, ScreenshotsOfTheKeyListMidTestAndOfTheLedMode)
{
    // 0x3F7 has bits 0 to 2 and 4 to 9 set, which puts nine keys in the key list.
    ASSERT_NO_FATAL_FAILURE(Open(0x3F7u, std::nullopt));
    for (bool led : {false, true}) {
        std::unique_ptr<CPanelTestItem> item;
        if (led)
            item = std::make_unique<CInteractiveLED_Test>();
        else
            item = std::make_unique<CInteractiveKey_Test>();
        CTest_Running_Dialog d;
        Prepare(d, *item, false, led);
        d.show();
        int pass = 0;
        QImage shot;
        d.m_onPass = [&](CTest_Running_Dialog& dialog) {
            if (pass == 1) m_emulator->PressKey(0, 6, true);
            if (pass == 2) m_emulator->PressKey(0, 6, false);
            // The stop key is left held so that its lamp is lit when the picture is taken. It
            // stays down into the LED round too, where the list has no row for it.
            if (pass == 3) m_emulator->PressKey(0, 0, true);
            if (pass == 5) {
                shot = dialog.grab().toImage();
                dialog.reject();
            }
            ++pass;
        };
        d.OnStart();
        ASSERT_FALSE(shot.isNull());
        const std::string file = m_root.sub(led ? "led_mode.png" : "key_list_mid_test.png");
        EXPECT_TRUE(shot.save(QString::fromStdString(file)));
        EXPECT_GT(d.List().m_iRowHeight, 0);
        // The list picture kept after the run (its list freed): in the key
        // list the held stop key's lamp is lit yellow, the released power
        // key's grey; the LED list holds the power key only, grey.
        const QImage list = d.List().grab().toImage();
        ASSERT_FALSE(list.isNull());
        int yellow = 0;
        int grey = 0;
        for (int y = 0; y < list.height(); ++y)
            for (int x = 0; x < list.width(); ++x) {
                // The mask drops the alpha byte, so the pixel compares as plain RGB. Only exact
                // matches count; blended edge pixels are left out.
                const QRgb p = list.pixel(x, y) & 0xFFFFFFu;
                yellow += p == 0xFFFF00u ? 1 : 0;
                grey += p == 0xB4B4B4u ? 1 : 0;
            }
        EXPECT_EQ(yellow > 0, !led);
        EXPECT_GT(grey, 0);
    }
}

}  // namespace
