// The fan speed test and the camera start/stop reset on the network scanner
// emulator, offscreen, with the platform clock manual: the station's fan
// state, command log, per-mode tables and flash commits are the truth the
// items are judged by. The dialogs are driven as their timer and buttons
// drive them; the last test runs both items as the plug-in's list offers
// them, with a scripted operator.
#include <gtest/gtest.h>

#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "EmulatorStationTest.h"
#include "PanelprobeTestApp.h"
#include "binding/ScanFwd.h"
#include "controls/Gdi.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "panelprobe/CameraStartStop.h"
#include "panelprobe/FanSpeedTest.h"
#include "panelprobe/ItemList.h"
#include "platform/clock.h"
#include "qln_test_root.h"

namespace {

using namespace panelprobe;

constexpr std::uint8_t kWriteBuffer = 0x3B;
constexpr std::uint8_t kReadBuffer = 0x3C;
// The additional sense code is in the high byte and its qualifier in the low one.
constexpr std::uint16_t kFanSense = 0x2C00;
// A station with this family code puts the fan dialog in percentage mode; the default family
// leaves it in text mode.
constexpr int kFamilyWithPercentages = 28;

// Holds the scripted operator for the length of one test. The prompt hook is global, so the
// earlier prompt is put back before m_prompt is destroyed; otherwise later tests would reach a
// dead object.
class PanelprobeOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)panelprobetest::App();
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override
    {
        qln::op::SetOperatorPrompt(m_previousPrompt);
        EmulatorStationTest::TearDown();
    }
    // Starts the station, hooks the library and opens the scanner. The adjust callback goes to
    // StartStation, so settings are changed through it and not afterwards. A fatal assertion
    // returns from this function alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-PANELPROBE", "PPB000000001", adjust));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("panelprobe.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    qlnemu::StationState State() const { return m_emulator->GetStationState(0); }
    // More than a step interval since any earlier run's last step.
    void PastLastStep() { m_clock.clock().Advance(LastFanStepTick() + kFanStepIntervalMs + 1); }
    // The next step's time, and its tick.
    void StepAfterInterval(CFanSpeedTest_Dialog& d)
    {
        // The extra millisecond is needed: a distance of exactly kFanStepIntervalMs does not yet
        // count as a new step.
        m_clock.clock().Advance(kFanStepIntervalMs + 1);
        d.OnTimer(kFanTimerId);
    }
    // WRITE/READ BUFFER commands to the buffers the reset uses, in order.
    std::vector<std::pair<int, int>> ResetCommands() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : m_emulator->CommandLog()) {
            if (e.kind != qlnemu::LogKind::Command) continue;
            // Other traffic is dropped so that tests can compare whole sequences. Among the ids
            // kept, 224 carries the resolution, 235 is the table read, 146 the table write and 229
            // the flash commit.
            if (e.opcode() != kWriteBuffer && e.opcode() != kReadBuffer) continue;
            const int id = e.cdb[2];
            if (id == 224 || id == 1 || id == 235 || id == 146 || id == 229) out.emplace_back(e.opcode(), id);
        }
        return out;
    }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

// ---- the fan speed test ----

TEST(FanSpeedLines, TheListsAndTheCommandsOfBothModes)
{
    // True selects percentages and false the text levels, where -1 stands for off.
    EXPECT_EQ(FanSpeeds(true), (std::vector<int>{33, 47, 60, 73, 87, 100}));
    EXPECT_EQ(FanSpeeds(false), (std::vector<int>{-1, 0, 1, 2, 3}));
    EXPECT_EQ(FanSpeedLine(60, true), "Fan Speed 60%");
    EXPECT_EQ(FanSpeedLine(2, false), "Fan Speed 2");
    // The terminating zero is part of what is sent.
    EXPECT_EQ(FanTextCommands(-1), (std::vector<std::string>{std::string("fan off", 8)}));
    // The explicit lengths count the terminating zero: "fan on" has 6 letters and is sent as 7
    // bytes, the level command has 19 and is sent as 20. Built without a length, the string would
    // stop before the zero.
    EXPECT_EQ(FanTextCommands(3),
              (std::vector<std::string>{std::string("fan on", 7), std::string("lmh set fan speed 3", 20)}));
    // The high half 0x8432 keeps its low nine bits, 0x032, which is module 50; the low half 0x002A
    // is 42. In the next case 0x0301 keeps 0x101, so the module is 257 and bit 25 drops out.
    EXPECT_EQ(FanFailureText(0x8432002Au, "text"), "50-42\ntext");
    // Bits 16-24 are the module: bit 25 and up are not.
    EXPECT_EQ(FanFailureText(0x03010007u, "t"), "257-7\nt");
}

TEST_F(PanelprobeOnEmulator, TextModeStepsThroughTheFiveLevelsEveryFiveSecondsAndStartsAgainWithOff)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CFanSpeedTest_Dialog d(m_s.GetHandle());
    d.OnInitDialog();
    ASSERT_TRUE(d.TextMode());
    qln::controls::CDrawRecorder drawn;
    // The recorder is global and points at a local, so it must be put back before the test
    // returns. A fatal assertion between the two calls would skip that.
    qln::controls::CDrawRecorder* previous = qln::controls::SetDrawRecorder(&drawn);
    PastLastStep();
    struct Step {
        bool on;
        int level;
    };
    // The level stays what it was while the fan is off.
    const Step steps[] = {{false, -1}, {true, 0}, {true, 1}, {true, 2}, {true, 3}, {false, 3}, {true, 0}};
    // Seven steps cover one full cycle and the start of the next: step 5 is index 0 again and
    // turns the fan off with level 3 kept, step 6 is index 1 and sets level 0.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Cleared for each step, so the texts compared below come from this step's drawing alone.
        drawn.Clear();
        d.OnTimer(kFanTimerId);
        EXPECT_EQ(d.Index(), static_cast<int>(i % 5));
        EXPECT_EQ(d.Control().m_iCurrent, static_cast<int>(i % 5));
        EXPECT_EQ(State().fanOn, steps[i].on);
        EXPECT_EQ(State().fanLevel, steps[i].level);
        EXPECT_EQ(drawn.Texts(), (std::vector<std::string>{"Fan Speed -1 - OFF", "Fan Speed 0 - Slowest", "Fan Speed 1",
                                                           "Fan Speed 2", "Fan Speed 3 - Fastest"}));
        // Five seconds to the millisecond after the step's tick (a level
        // step's 100 ms pause among them) are not yet the next step.
        m_clock.clock().Set(LastFanStepTick() + kFanStepIntervalMs);
        d.OnTimer(kFanTimerId);
        // A tick with a foreign timer id must not move the index either.
        d.OnTimer(kFanTimerId + 1);
        EXPECT_EQ(d.Index(), static_cast<int>(i % 5));
        // One millisecond past the interval, which makes the first tick of the next round a step.
        m_clock.clock().Advance(1);
    }
    qln::controls::SetDrawRecorder(previous);
    const auto commands = State().textCommands;
    // Fatal, because the lines below index the first three entries.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "fan off");
    EXPECT_EQ(commands[1], "fan on");
    EXPECT_EQ(commands[2], "lmh set fan speed 0");
    // "fan on", 100 ms, then the level.
    const auto changes = State().fanChanges;
    ASSERT_GE(changes.size(), 3u);
    // Change 0 is the off, change 1 the on and change 2 the level. The exact 100 shows that the
    // pause runs on the manual clock. Off has no pause, so the gap between the first two is the
    // plain step distance.
    EXPECT_EQ(changes[2].ms - changes[1].ms, 100u);
    EXPECT_EQ(changes[1].ms - changes[0].ms, kFanStepIntervalMs + 1);

    d.OnFailed();
    // Failed gives the item its own result code, in contrast to Passed, which gives 0.
    EXPECT_EQ(static_cast<QlnResult>(d.Result()), ToQlnResult(kFanSpeedRejected));
    EXPECT_FALSE(d.TimerRunning());
    EXPECT_FALSE(d.PassedButton()->isEnabled());
    // Left at its lowest level, not off.
    EXPECT_TRUE(State().fanOn);
    EXPECT_EQ(State().fanLevel, 0);
    EXPECT_EQ(State().fanPercent, -1);
}

TEST_F(PanelprobeOnEmulator, PercentageModeShowsSixSpeedsPollsTheTestAndPassedLeavesItWithZero)
{
    // The family code has to be set before the station starts, as the dialog picks its mode from
    // the scanner it finds.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.familyCode = kFamilyWithPercentages; }));
    CFanSpeedTest_Dialog d(m_s.GetHandle());
    d.OnInitDialog();
    ASSERT_FALSE(d.TextMode());
    qln::controls::CDrawRecorder drawn;
    qln::controls::CDrawRecorder* previous = qln::controls::SetDrawRecorder(&drawn);
    PastLastStep();
    d.OnTimer(kFanTimerId);
    qln::controls::SetDrawRecorder(previous);
    // The whole list is drawn on a step, not just the current speed.
    EXPECT_EQ(drawn.Texts(), (std::vector<std::string>{"Fan Speed 33%", "Fan Speed 47%", "Fan Speed 60%",
                                                       "Fan Speed 73%", "Fan Speed 87%", "Fan Speed 100%"}));
    EXPECT_EQ(State().fanPercent, 33);
    // Six more steps after the first 33 percent run through the list and wrap, so the last one is
    // 33 again and the index is back at 0.
    const std::vector<int> want = {47, 60, 73, 87, 100, 33};
    for (int percent : want) {
        // The ticks between the steps poll the test.
        d.OnTimer(kFanTimerId);
        StepAfterInterval(d);
        EXPECT_EQ(State().fanPercent, percent);
    }
    EXPECT_EQ(d.Index(), 0);
    // No text commands in this mode.
    EXPECT_TRUE(State().textCommands.empty());
    d.OnPassed();
    EXPECT_EQ(d.Result(), 0);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The exit command ended the fan test.
    EXPECT_EQ(State().fanPercent, -1);
    // A passed run must not have asked the operator anything.
    EXPECT_TRUE(m_prompt.Asked().empty());
}

// The time of the last step outlives the dialog. With the first step at tick T and the dialog
// passed 2000 ms later, the second dialog ignores its ticks up to and including T +
// kFanStepIntervalMs and steps one millisecond after that.
TEST_F(PanelprobeOnEmulator, ASecondRunWithinFiveSecondsOfTheLastStepWaitsForTheRestOfThem)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    PastLastStep();
    std::uint32_t firstStep = 0;
    {
        CFanSpeedTest_Dialog first(m_s.GetHandle());
        first.OnInitDialog();
        first.OnTimer(kFanTimerId);
        ASSERT_EQ(first.Index(), 0);
        firstStep = plat::TickCount();
        m_clock.clock().Advance(2000);
        first.OnPassed();
        EXPECT_EQ(first.Result(), 0);
    }
    CFanSpeedTest_Dialog second(m_s.GetHandle());
    second.OnInitDialog();
    second.OnTimer(kFanTimerId);
    // An index of -1 means that no step has been made yet.
    EXPECT_EQ(second.Index(), -1);
    // The rest is worked out from the current tick, so time spent while the first dialog ended
    // does not shift the boundary. It lands exactly on the interval, where no step is due.
    m_clock.clock().Set(m_clock.clock().NowMs() + (firstStep + kFanStepIntervalMs - plat::TickCount()));
    second.OnTimer(kFanTimerId);
    EXPECT_EQ(second.Index(), -1);
    m_clock.clock().Advance(1);
    second.OnTimer(kFanTimerId);
    EXPECT_EQ(second.Index(), 0);
    second.OnPassed();
}

// One failing command or poll. The ordinals count from 1, so failCommand 3 is the third fan
// command sent, and 0 leaves that kind alone.
struct FanFault {
    const char* name;
    bool percentage;
    std::uint32_t failCommand;
    std::uint32_t failPoll;
    int stepsBefore;  // clean steps before the failing one
    std::uint16_t sense = kFanSense;
};

class FanFaults : public PanelprobeOnEmulator, public ::testing::WithParamInterface<FanFault> {};

// Follows one failure through to the end: the cycle stops, the buttons lock, one error prompt
// appears, the fan is put back and the dialog's result carries the code.
TEST_P(FanFaults, AFailingFanCommandStopsTheCycleShowsTheConvertedCodeAndTheItemReturnsIt)
{
    const FanFault f = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
        if (f.percentage) s.familyCode = kFamilyWithPercentages;
    }));
    qlnemu::Faults faults;
    faults.failFanCommand = f.failCommand;
    faults.failFanPoll = f.failPoll;
    faults.fanSense = f.sense;
    // Planted before the dialog exists, so the count starts with the dialog's first fan command.
    m_emulator->SetFaults(0, faults);
    CFanSpeedTest_Dialog d(m_s.GetHandle());
    d.OnInitDialog();
    PastLastStep();
    d.OnTimer(kFanTimerId);
    // The tick above is the first step. With stepsBefore 0 it is the one that fails; with 1 it is
    // clean and the single round here fails.
    for (int i = 1; i <= f.stepsBefore; ++i) StepAfterInterval(d);
    ASSERT_FALSE(d.TimerRunning());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.PassedButton()->isEnabled());
    EXPECT_FALSE(d.FailedButton()->isEnabled());
    uint32_t code = ScanFwd_AscAscq2QlnResult(f.sense);
    // A sense the tables do not know still fails the item.
    if (code == 0) code = f.sense;
    EXPECT_NE(code, 0u);
    EXPECT_EQ(static_cast<uint32_t>(d.Result()), code);
    char text[1024] = {};
    (void)ScanFwd_GetErrorMessageFromQlnResult(code, text, sizeof text, 1);
    const auto asked = m_prompt.Asked();
    // Fatal, because the lines below read the first entry. Exactly one prompt also shows that the
    // failure is not reported twice.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, FanFailureText(code, text));
    EXPECT_EQ(asked[0].icon, qln::op::Icon::Error);
    EXPECT_EQ(asked[0].caption, "Fan Speed Test");
    // Checks the form apart from FanFailureText, which the comparison above relies on: two decimal
    // numbers with a dash, then a new line.
    EXPECT_TRUE(std::regex_search(asked[0].text, std::regex("^[0-9]+-[0-9]+\n")));
    if (f.percentage) {
        EXPECT_EQ(State().fanPercent, -1);  // the test was left
    } else {
        // Holds for the failed "fan off" too: the clean-up commands that follow it get through and
        // leave the fan on at its lowest level.
        EXPECT_TRUE(State().fanOn);
        EXPECT_EQ(State().fanLevel, 0);
    }
    // Further ticks send nothing.
    const auto commands = m_emulator->CommandLog().size();
    // The interval has passed, so a dialog that was still cycling would send its next command
    // here.
    StepAfterInterval(d);
    EXPECT_EQ(m_emulator->CommandLog().size(), commands);
}

// The last argument turns each case's name into part of the test name. Google Test wants these
// names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FanFaults,
                         ::testing::Values(
                             // "fan off", then "fan on" and the level: the level fails.
                             FanFault{"TextLevel", false, 3, 0, 1},
                             FanFault{"TextOff", false, 1, 0, 0},
                             FanFault{"PercentageSecondSpeed", true, 2, 0, 1},
                             // The first poll after the first speed fails once.
                             FanFault{"PercentagePollOnce", true, 0, 1, 1},
                             // A sense no table converts.
                             FanFault{"TextUnknownSense", false, 3, 0, 1, 0x4481}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelprobeOnEmulator, BothListsOffscreenWithTheArrowAtTheCurrentSpeed)
{
    // QLN_SCREENSHOT_DIR keeps the pictures for a look; else they go with the test's folder.
    const char* keep = std::getenv("QLN_SCREENSHOT_DIR");
    // An unset and an empty variable are treated alike; both use the test's own folder.
    const std::string folder = keep != nullptr && *keep != '\0' ? std::string(keep) : m_root.sub("screens");
    std::filesystem::create_directories(folder);
    for (const bool percentage : {false, true}) {
        SCOPED_TRACE(percentage);
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
            if (percentage) s.familyCode = kFamilyWithPercentages;
        }));
        CFanSpeedTest_Dialog d(m_s.GetHandle());
        d.OnInitDialog();
        d.show();
        PastLastStep();
        d.OnTimer(kFanTimerId);
        StepAfterInterval(d);
        // Two steps from the start put the arrow on the second line, which the pixel bounds below
        // assume.
        ASSERT_EQ(d.Index(), 1);
        const QImage* picture = d.Control().CachedImage();
        ASSERT_NE(picture, nullptr);
        // Green only beside the current line.
        const int line = d.Control().m_iListLineHeight;
        ASSERT_GT(line, 15);
        int greenTop = -1, greenBottom = -1;
        // Rows are scanned from the top, so the first hit fixes the upper edge and the last one
        // the lower edge.
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
                if (picture->pixel(x, y) == qRgb(0, 255, 0)) {
                    if (greenTop < 0) greenTop = y;
                    greenBottom = y;
                }
        ASSERT_GE(greenTop, 0);
        EXPECT_GE(greenTop, 2 * line + 10 - 12);
        EXPECT_LE(greenBottom, 3 * line + 10 + 12);
        const QImage shot = d.grab().toImage();
        const std::string path = folder + (percentage ? "/fan_percentages.png" : "/fan_levels.png");
        EXPECT_TRUE(shot.save(QString::fromStdString(path)));
        d.OnPassed();
        // Each round opens a station of its own with other settings, so this one has to be stopped
        // first.
        StopStation();
    }
}

// ---- the camera start/stop reset ----

// The start and stop item 0x17 proposes in a mode on the station (its
// cameras' shares of the width, 32/1200 inch inside).
std::vector<std::uint8_t> ProposedTable(int dpi, int cameras, std::uint32_t widthUnits)
{
    // At 600 dpi with 4 cameras and 43200 units the share is 10800. Camera 0 starts at 32 * 600 /
    // 1200 = 16 and stops at 16 + 5368 - 1 = 5383; camera 1 starts at 5416. A count of 0 would
    // divide by zero, so callers pass real counts.
    const std::uint32_t share = widthUnits / static_cast<std::uint32_t>(cameras);
    std::vector<std::uint8_t> out;
    for (int i = 0; i < cameras; ++i) {
        const std::uint32_t start = (i * share + 32) * dpi / 1200;
        const std::uint32_t stop = start + (share - 64) * dpi / 1200 - 1;
        for (std::uint32_t v : {start, stop}) {
            // High byte first, four bytes a camera: 5383 is stored as 0x15 0x07.
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

// With this flag the reset goes through the resolution modes; without it the reset does no more
// than commit, as a test below shows.
void NewerCameraHandling(qlnemu::ScannerSettings& s) { s.processingFlags = 0x01; }

TEST_F(PanelprobeOnEmulator, ThreeModesAreResetFromTheLastDownEachWithItsResolutionFirstThenCommitted)
{
    ASSERT_NO_FATAL_FAILURE(Open(NewerCameraHandling));
    qlnemu::Faults faults;
    // 23 is 0x17, the item that proposes the start and stop values.
    faults.itemAnswer = 23;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_s.GetDpiModeCount(), 3);
    // Highest mode first, the order the reset is expected to work in.
    const std::vector<int> order = {m_s.GetDpiOfMode(2), m_s.GetDpiOfMode(1), m_s.GetDpiOfMode(0)};
    CCameraStartStop_Dialog d(&m_s);
    d.OnInitDialog();
    EXPECT_EQ(d.Message(), "");
    EXPECT_TRUE(d.ResetButton()->isEnabled());
    // Drops what opening the dialog sent, so the log holds the reset alone.
    m_emulator->ClearCommandLog();
    d.OnReset();
    EXPECT_EQ(d.Result(), 0);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Four commands for each of three modes and one commit make 13. The table write comes after
    // the read it is based on, and the commit is last, so flash is written once, after all modes.
    std::vector<std::pair<int, int>> want;
    for (int i = 0; i < 3; ++i)
        for (const auto& c : {std::pair{kWriteBuffer, 224}, {kWriteBuffer, 1}, {kReadBuffer, 235}, {kWriteBuffer, 146}})
            want.emplace_back(c.first, c.second);
    want.emplace_back(kWriteBuffer, 229);
    EXPECT_EQ(ResetCommands(), want);
    const qlnemu::StationState st = State();
    EXPECT_EQ(st.flashCommits, 1u);
    ASSERT_EQ(st.startStopRecords.size(), 3u);
    for (int dpi : order) {
        SCOPED_TRACE(dpi);
        ASSERT_TRUE(st.startStopRecords.contains(dpi));
        // Four cameras over a width of 36 inches in units of 1/1200 inch.
        EXPECT_EQ(st.startStopRecords.at(dpi), ProposedTable(dpi, 4, 36 * 1200));
        ASSERT_TRUE(st.stitchRecords.contains(dpi));
        const auto& stitch = st.stitchRecords.at(dpi);
        // The reset also leaves the stitch record of each mode with nothing but zeros.
        EXPECT_TRUE(std::all_of(stitch.begin(), stitch.end(), [](std::uint8_t v) { return v == 0; }));
    }
    // The resolutions went out last mode first.
    std::vector<int> written;
    for (const auto& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer && e.cdb[2] == 224 &&
            e.note.rfind("DPI mode ", 0) == 0)
            written.push_back(std::stoi(e.note.substr(9)));
    // The prefix "DPI mode " is nine characters long, so the text from position 9 on is the
    // resolution that was sent.
    EXPECT_EQ(written, order);
}

TEST_F(PanelprobeOnEmulator, WithoutTheModesFlagTheResetOnlyCommitsAndReturnsTheCommit)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CCameraStartStop_Dialog d(&m_s);
    d.OnInitDialog();
    m_emulator->ClearCommandLog();
    d.OnReset();
    // The commit goes out even though no table was written.
    EXPECT_EQ(ResetCommands(), (std::vector<std::pair<int, int>>{{kWriteBuffer, 229}}));
    EXPECT_EQ(d.Result(), 0);
    EXPECT_EQ(State().flashCommits, 1u);
    // A refused commit is the result.
    CCameraStartStop_Dialog again(&m_s);
    again.OnInitDialog();
    qlnemu::Faults faults;
    faults.senseOpcode = kWriteBuffer;
    faults.senseBufferId = 229;
    // One matching command is refused, here the commit itself.
    faults.senseCount = 1;
    faults.senseAsc = 0x44;
    m_emulator->SetFaults(0, faults);
    again.OnReset();
    EXPECT_NE(again.Result(), 0);
    // The dialog ends as accepted although the commit failed, so the outcome has to be read from
    // Result and not from the dialog code.
    EXPECT_EQ(again.result(), QDialog::Accepted);
    // Still the one commit of the first dialog; the refused one does not count.
    EXPECT_EQ(State().flashCommits, 1u);
}

TEST_F(PanelprobeOnEmulator, AFirmwareWithoutTheItemDisablesTheResetAndExitReturns9730)
{
    ASSERT_NO_FATAL_FAILURE(Open(NewerCameraHandling));
    qlnemu::Faults faults;
    faults.refuseStartStopItem = true;
    m_emulator->SetFaults(0, faults);
    CCameraStartStop_Dialog d(&m_s);
    d.OnInitDialog();
    // The missing item is noticed while the dialog opens, before the operator can press Reset.
    EXPECT_EQ(d.Message(), kOldFirmwareText);
    EXPECT_FALSE(d.ResetButton()->isEnabled());
    d.OnExit();
    // Leaving hands back the code found at the start, so an item that could not run is not taken
    // for a pass.
    EXPECT_EQ(d.Result(), kStartStopItemMissing);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(State().flashCommits, 0u);
}

// One refused command in a reset. The skip value lets that many matching commands through first:
// with 1, mode 2's command passes and mode 1's fails.
struct ResetFault {
    const char* name;
    std::uint8_t opcode;
    int buffer;
    std::uint32_t skip;
    std::size_t modesKept;  // modes whose new table stays
};

class ResetFaults : public PanelprobeOnEmulator, public ::testing::WithParamInterface<ResetFault> {};

TEST_P(ResetFaults, AFailedModeStopsTheResetWithTheMessageAndNothingIsCommitted)
{
    const ResetFault f = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(NewerCameraHandling));
    qlnemu::Faults faults;
    faults.itemAnswer = 23;
    m_emulator->SetFaults(0, faults);
    CCameraStartStop_Dialog d(&m_s);
    d.OnInitDialog();
    ASSERT_EQ(d.Result(), 0);
    // Set after the dialog has opened, so that nothing it sends while opening uses up the skip or
    // the failure.
    faults.senseOpcode = f.opcode;
    faults.senseBufferId = f.buffer;
    faults.senseSkip = f.skip;
    faults.senseCount = 1;
    faults.senseAsc = 0x44;
    m_emulator->SetFaults(0, faults);
    d.OnReset();
    EXPECT_EQ(d.Message().toStdString(), kResetFailedText);
    EXPECT_FALSE(d.ResetButton()->isEnabled());
    // Exit has to stay usable, as Reset is now locked and the operator needs a way out.
    EXPECT_TRUE(d.ExitButton()->isEnabled());
    const qlnemu::StationState st = State();
    EXPECT_EQ(st.flashCommits, 0u);
    // Tables already written stay in the station after the failure; there is no way back to the
    // old values, just no commit.
    EXPECT_EQ(st.startStopRecords.size(), f.modesKept);
    if (f.modesKept == 1) {
        const int last = m_s.GetDpiOfMode(2);
        ASSERT_TRUE(st.startStopRecords.contains(last));
        EXPECT_EQ(st.startStopRecords.at(last), ProposedTable(last, 4, 36 * 1200));
    }
    d.OnExit();
    // The sense code 0x44 in the high byte with a qualifier of zero, handed back unconverted.
    EXPECT_EQ(d.Result(), 0x4400);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResetFaults,
                         ::testing::Values(
                             // Mode 2 is read and written; mode 1's read fails.
                             ResetFault{"ReadOfMode1", kReadBuffer, 235, 1, 1},
                             // The first write (mode 2) fails: nothing more goes out.
                             ResetFault{"WriteOfMode2", kWriteBuffer, 146, 0, 0},
                             ResetFault{"WriteOfMode1", kWriteBuffer, 146, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelprobeOnEmulator, CameraCountsTheArraysCannotHoldAreRefusedBeforeAnyWrite)
{
    // Too few and too many cameras are refused with the same message and the same code.
    for (const std::uint32_t cameras : {0u, 9u}) {
        SCOPED_TRACE(cameras);
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
            NewerCameraHandling(s);
            s.cameraCount = cameras;
        }));
        qlnemu::Faults faults;
        faults.itemAnswer = 23;
        m_emulator->SetFaults(0, faults);
        CCameraStartStop_Dialog d(&m_s);
        d.OnInitDialog();
        m_emulator->ClearCommandLog();
        d.OnReset();
        EXPECT_EQ(d.Message().toStdString(), kResetFailedText);
        // Reads and the commands before them may go out; what must not appear is a table write.
        for (const auto& c : ResetCommands()) EXPECT_NE(c.second, 146);
        EXPECT_EQ(State().flashCommits, 0u);
        d.OnExit();
        EXPECT_EQ(d.Result(), kCameraIndexTooBig);
        StopStation();
    }
}

TEST_F(PanelprobeOnEmulator, AScannerWithoutModesIsResetInItsOneModeWithoutAResolutionWrite)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        NewerCameraHandling(s);
        s.dpiModes = 0;
    }));
    qlnemu::Faults faults;
    faults.itemAnswer = 23;
    m_emulator->SetFaults(0, faults);
    // Zero modes in the settings are still reported as one, so the reset loop runs once.
    ASSERT_EQ(m_s.GetDpiModeCount(), 1);
    CCameraStartStop_Dialog d(&m_s);
    d.OnInitDialog();
    m_emulator->ClearCommandLog();
    d.OnReset();
    EXPECT_EQ(d.Result(), 0);
    // The same round as with modes, less the leading 224 that would set a resolution.
    EXPECT_EQ(ResetCommands(), (std::vector<std::pair<int, int>>{
                                   {kWriteBuffer, 1}, {kReadBuffer, 235}, {kWriteBuffer, 146}, {kWriteBuffer, 229}}));
    EXPECT_EQ(State().flashCommits, 1u);
}

TEST_F(PanelprobeOnEmulator, AHandleOfMinusOneFailsBothItemsWithoutACrash)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CScanner none;
    // Both dialogs must cope with the invalid handle by themselves: each ends with a result other
    // than 0.
    none.AttachHandle(-1);
    CCameraStartStop_Dialog reset(&none);
    reset.OnInitDialog();
    reset.OnReset();
    EXPECT_NE(reset.Result(), 0);
    CFanSpeedTest_Dialog fan(-1);
    fan.OnInitDialog();
    PastLastStep();
    fan.OnTimer(kFanTimerId);
    EXPECT_FALSE(fan.TimerRunning());
    EXPECT_NE(fan.Result(), 0);
    // One prompt for the two failures together. The station's empty text log and zero commits show
    // that nothing was changed on it.
    EXPECT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(State().flashCommits, 0u);
    EXPECT_TRUE(State().textCommands.empty());
}

// ---- both items as the list offers them ----

TEST_F(PanelprobeOnEmulator, TheListsItemsRunOnTheStationWithAScriptedOperator)
{
    ASSERT_NO_FATAL_FAILURE(Open(NewerCameraHandling));
    qlnemu::Faults faults;
    faults.itemAnswer = 23;
    m_emulator->SetFaults(0, faults);
    // The caller owns the list that the factory returns.
    std::unique_ptr<CTestItemList> list(MakePanelprobeItems());
    ASSERT_EQ(list->GetCount(), 5u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        // GetName returns a new string on each call, and the caller has to delete it.
        std::unique_ptr<std::string> name(list->GetAt(i)->GetName());
        names.push_back(*name);
        EXPECT_EQ(list->GetAt(i)->RunDirect(m_s.GetHandle()), static_cast<QlnResult>(-1));
        // The interactive items take the host's start and finish flags.
        EXPECT_EQ(dynamic_cast<BaseTestItem2*>(list->GetAt(i)) != nullptr, i < 3) << i;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"45. Interactive Key Test", "47. Interactive LED Test",
                                               "46. Interactive Sensor Test", "54. Reset Camera Start Stop",
                                               "55. Fan Speed Test"}));
    // The two items run below, at places 4 and 5.
    list->RemoveHead();
    list->RemoveHead();
    list->RemoveHead();

    // Must be in place before Run, which blocks in the modal dialog until the callback has
    // clicked. Returning true tells the helper that its work is done.
    panelprobetest::WhileShown<CCameraStartStop_Dialog> reset([](CCameraStartStop_Dialog& d) {
        d.ResetButton()->click();
        return true;
    });
    // Three items were removed from the head, so index 0 is now the camera reset.
    EXPECT_EQ(list->GetAt(0)->Run(m_s.GetHandle()), 0u);
    EXPECT_TRUE(reset.Finished());
    EXPECT_EQ(State().flashCommits, 1u);
    EXPECT_EQ(State().startStopRecords.size(), 3u);

    // Without this the first step could be held back by the last step tick of an earlier test.
    PastLastStep();
    int steps = 0;
    int seen = -1;
    bool advanced = false;
    // Called repeatedly while the dialog is up. A changed index counts as one step, and the
    // advanced flag moves the clock once per step, however often the callback runs before the next
    // timer tick.
    panelprobetest::WhileShown<CFanSpeedTest_Dialog> fan([&](CFanSpeedTest_Dialog& d) {
        if (d.Index() != seen) {
            seen = d.Index();
            ++steps;
            advanced = false;
        }
        // Two cycles of the five levels heard: passed.
        if (steps == 10) {
            d.PassedButton()->click();
            return true;
        }
        // Until the first step the index is -1 and the clock is left alone, because PastLastStep
        // has already made that step due.
        if (!advanced && seen >= 0) {
            m_clock.clock().Advance(kFanStepIntervalMs + 1);
            advanced = true;
        }
        return false;
    });
    EXPECT_EQ(list->GetAt(1)->Run(m_s.GetHandle()), 0u);
    EXPECT_TRUE(fan.Finished());
    EXPECT_EQ(steps, 10);
    int levels = 0;
    for (const auto& t : State().textCommands) levels += t.rfind("lmh set fan speed ", 0) == 0 ? 1 : 0;
    // Eight levels of the two cycles and the 0 the end leaves the fan at.
    EXPECT_EQ(levels, 9);
    EXPECT_TRUE(State().fanOn);
    EXPECT_EQ(State().fanLevel, 0);
}

}  // namespace
