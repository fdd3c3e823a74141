// A test station's fan (the fan test's diagnostic and its poll, the exit
// command, the text commands and the fault that fails one of them) and the
// camera start/stop of every DPI mode (item 0x17 of buffer 235, buffer 146,
// buffer 1 and the flash commit), and the operator panel's key, LED and
// sensor tests, driven through the command areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/kplate_preset.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"

using namespace qlnemu;

namespace {

// The outcome of one command, whichever phase settled it. Status 0 is what the tests take as
// accepted; the sense is only of interest after a refusal. The data comes from Begin alone, since
// Finish replaces just the status and sense.
struct Answer {
    std::uint8_t status = 0;
    std::uint16_t sense = 0;
    std::vector<std::uint8_t> data;
};

using Area = std::array<std::uint8_t, 16>;

// One emulated scanner with a single requester in front of it. The command helpers only build a
// 16-byte area and hand it to Run, so a test sees the scanner's replies to raw commands and checks
// their effect separately through State.
class Station {
public:
    // The adjustment runs after the serial is set and before the scanner is built, so it can
    // change any setting the scanner starts with. An empty function tests false and is skipped.
    explicit Station(const std::function<void(ScannerSettings&)>& adjust = {})
    {
        ScannerSettings s;
        s.serial = "FAN000000001";
        if (adjust) adjust(s);
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }
    // Sends a command in up to two phases. Begin judges the area by itself; the data goes to
    // Finish only if the plan asks for it and the first status is 0, and Finish's status and sense
    // then replace the first ones. A command refused by its area therefore keeps Begin's sense and
    // never delivers its data.
    Answer Run(Area a, const std::vector<std::uint8_t>& data = {})
    {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, a);
        Answer out;
        out.status = p.first[9];
        // The sense is big-endian in bytes 22 and 23: 0x26 and 0x00 give 0x2600.
        out.sense = static_cast<std::uint16_t>(p.first[22] << 8 | p.first[23]);
        out.data = p.dataIn;
        if (p.expectData && out.status == 0) {
            CommandLogEntry log;
            const StatusReply r = scanner->Finish(who, a, data, log);
            out.status = r[9];
            out.sense = static_cast<std::uint16_t>(r[22] << 8 | r[23]);
        }
        return out;
    }
    // Puts a 24-bit big-endian length in bytes 6 to 8, as 70 becomes 0, 0, 0x46. The length is
    // written after the listed bytes and so wins over anything they place there; bytes not listed
    // stay 0.
    static Area WithLength24(std::initializer_list<std::uint8_t> bytes, std::uint32_t length)
    {
        Area a{};
        std::size_t i = 0;
        for (auto b : bytes) a[i++] = b;
        a[6] = static_cast<std::uint8_t>(length >> 16);
        a[7] = static_cast<std::uint8_t>(length >> 8);
        a[8] = static_cast<std::uint8_t>(length);
        return a;
    }
    // The list travels as the data phase and its size goes big-endian into bytes 3 and 4. In the
    // lists used here byte 1 is the test's code, bytes 2 and 3 count the parameter bytes, and the
    // parameters follow: 0x22 with count 1 and the value 47 makes a list of five bytes.
    Answer Diagnostic(std::vector<std::uint8_t> list)
    {
        Area a{0x1D};
        a[3] = static_cast<std::uint8_t>(list.size() >> 8);
        a[4] = static_cast<std::uint8_t>(list.size());
        return Run(a, list);
    }
    Answer Poll(std::uint16_t length)
    {
        Area a{0x1C};
        a[3] = static_cast<std::uint8_t>(length >> 8);
        a[4] = static_cast<std::uint8_t>(length);
        return Run(a);
    }
    // The terminating zero is sent and counted, so "fan off" goes out as 8 bytes.
    Answer Text(std::string text)
    {
        text.push_back('\0');
        const std::vector<std::uint8_t> data(text.begin(), text.end());
        return Run(WithLength24({0x2A, 0, 0xF0, 0, 0, 0x10}, static_cast<std::uint32_t>(data.size())), data);
    }
    Answer WriteBuffer(std::uint8_t id, const std::vector<std::uint8_t>& data)
    {
        return Run(WithLength24({0x3B, 0x01, id}, static_cast<std::uint32_t>(data.size())), data);
    }
    Answer ReadBuffer(std::uint8_t id, std::uint32_t length) { return Run(WithLength24({0x3C, 0x01, id}, length)); }
    Answer SelectMode(int dpi)
    {
        // The mode is a big-endian word: 1200 is sent as 0x04, 0xB0.
        return WriteBuffer(224, {static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi)});
    }
    StationState State() { return scanner->GetStationState(); }
    // The status record's word at `offset` (big-endian).
    std::uint32_t StatusWord(std::size_t offset)
    {
        // The record is read afresh on every call, so two calls with a clock step between them can
        // differ.
        const Answer a = Run(WithLength24({0x28, 0, 0x80, 0, 0, 0}, 70));
        // A refused or short read gives a value that no test expects, so it can't pass for a word
        // of 0. Offset 64 needs at least 68 bytes.
        if (a.status != 0 || a.data.size() < offset + 4) return 0xDEADBEEFu;
        return static_cast<std::uint32_t>(a.data[offset]) << 24 | static_cast<std::uint32_t>(a.data[offset + 1]) << 16 |
               static_cast<std::uint32_t>(a.data[offset + 2]) << 8 | a.data[offset + 3];
    }

    std::unique_ptr<CEmulatedScanner> scanner;
};

TEST(StationFan, TheFanTestRunsAtItsPercentageUntilTheExitCommand)
{
    // The clock is declared before the station, so it is in force for the station's whole life and
    // the change times can be checked exactly.
    plat::ScopedManualClock clock(5000);
    Station st;
    EXPECT_TRUE(st.State().fanOn);
    // A percentage of -1 means that no fan test is running; it is separate from the fan being on.
    EXPECT_EQ(st.State().fanPercent, -1);
    ASSERT_EQ(st.Diagnostic({0x00, 0x22, 0x00, 0x01, 47}).status, 0);
    EXPECT_EQ(st.State().fanPercent, 47);
    const Answer poll = st.Poll(4);
    ASSERT_EQ(poll.status, 0);
    EXPECT_EQ(poll.data, (std::vector<std::uint8_t>{0x00, 0x22, 0x00, 0x00}));
    clock.clock().Advance(250);
    // Code 0 with one zero parameter is the exit command. It is logged as a change of its own, at
    // 5000 + 250 = 5250 ms.
    ASSERT_EQ(st.Diagnostic({0x00, 0x00, 0x00, 0x01, 0x00}).status, 0);
    const StationState s = st.State();
    EXPECT_EQ(s.fanPercent, -1);
    ASSERT_EQ(s.fanChanges.size(), 2u);
    EXPECT_EQ(s.fanChanges[0].ms, 5000u);
    EXPECT_EQ(s.fanChanges[0].percent, 47);
    EXPECT_EQ(s.fanChanges[1].ms, 5250u);
    // A speed beyond 100 or a list without its one parameter is refused.
    EXPECT_EQ(st.Diagnostic({0x00, 0x22, 0x00, 0x01, 101}).sense, 0x2600);
    EXPECT_EQ(st.Diagnostic({0x00, 0x22, 0x00, 0x00}).sense, 0x2600);
    // Neither refused list may leave a trace in the change log.
    EXPECT_EQ(st.State().fanChanges.size(), 2u);
}

TEST(StationFan, TheTextCommandsSwitchTheFanAndSetItsLevel)
{
    Station st;
    struct Case {
        const char* text;
        bool on;
        int level;
    };
    // The rows share one station and build on each other, so their order matters: "fan on" expects
    // level 2 because the row before it set that level, and the last three expect level 0 to
    // survive.
    const Case cases[] = {
        {"fan off", false, -1}, {"lmh set fan speed 2", false, 2}, {"fan on", true, 2},
        {"lmh set fan speed 0", true, 0},
        // Not a level of the fan: traced, not acted on.
        {"lmh set fan speed 4", true, 0}, {"lmh set fan speed -1", true, 0}, {"lmh set fan speed 1x", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Even a level that isn't acted on is answered with status 0 and kept among the text
        // commands.
        ASSERT_EQ(st.Text(c.text).status, 0);
        EXPECT_EQ(st.State().fanOn, c.on);
        EXPECT_EQ(st.State().fanLevel, c.level);
        EXPECT_EQ(st.State().textCommands.back(), c.text);
    }
    // Only the first four rows count as changes; the three unusable levels add none.
    EXPECT_EQ(st.State().fanChanges.size(), 4u);
}

TEST(StationFan, TheNthFanCommandOrPollFailsWithTheSenseAndChangesNothing)
{
    Station st;
    Faults f;
    // The count covers fan commands that succeed too: "fan off" is the first, the next "fan on"
    // fails as the second, and the same text sent again works as the third.
    f.failFanCommand = 2;
    f.fanSense = 0x2C00;
    st.scanner->SetFaults(f);
    ASSERT_EQ(st.Text("fan off").status, 0);
    const Answer failed = st.Text("fan on");
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.sense, 0x2C00);
    EXPECT_FALSE(st.State().fanOn);
    EXPECT_EQ(st.Text("fan on").status, 0);
    EXPECT_TRUE(st.State().fanOn);

    Faults poll;
    poll.failFanPoll = 1;
    // These faults replace the earlier set, and no sense is given, so the failed poll answers with
    // the default 0x4400. The diagnostic before it doesn't use up the count, and only the first
    // poll fails.
    st.scanner->SetFaults(poll);
    ASSERT_EQ(st.Diagnostic({0x00, 0x22, 0x00, 0x01, 33}).status, 0);
    EXPECT_EQ(st.Poll(4).sense, 0x4400);
    EXPECT_EQ(st.Poll(4).status, 0);
}

TEST(StationStartStop, ItemSeventeenAnswersEachModesProposalAndTheTablesAreKeptPerMode)
{
    Station st([](ScannerSettings& s) { s.cameraCount = 2; });
    // The item is a two-byte head and four bytes per camera, a start and a width: 10 bytes for two
    // cameras.
    const std::uint32_t length = 2 * 4 + 2;
    // Without the switch the read is the plain store's, as before.
    EXPECT_EQ(st.ReadBuffer(235, length).data, std::vector<std::uint8_t>(length, 0));
    Faults f;
    f.itemAnswer = 23;
    st.scanner->SetFaults(f);
    // Each camera's half of the 43200 positions at 1200 dpi, which is 21600.
    const std::uint32_t share = 36 * 1200 / 2;
    for (const int dpi : {300, 1200}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(st.SelectMode(dpi).status, 0);
        const Answer item = st.ReadBuffer(235, length);
        ASSERT_EQ(item.status, 0);
        ASSERT_EQ(item.data.size(), length);
        EXPECT_EQ(item.data[1], 23);
        for (std::uint32_t c = 0; c < 2; ++c) {
            const std::uint32_t start = item.data[2 + 4 * c] << 8 | item.data[3 + 4 * c];
            const std::uint32_t width = item.data[4 + 4 * c] << 8 | item.data[5 + 4 * c];
            // The window is inset by 32 positions at either side and then scaled to the mode.
            // Camera 1 at 300 dpi starts at (21600 + 32) / 4 = 5408 and is (21600 - 64) / 4 = 5384
            // wide.
            EXPECT_EQ(start, (c * share + 32) * dpi / 1200);
            EXPECT_EQ(width, (share - 64) * dpi / 1200);
        }
        ASSERT_EQ(st.WriteBuffer(1, std::vector<std::uint8_t>(7, 0)).status, 0);
        // The data is four groups of a big-endian word and a byte of 1. The kept record drops that
        // third byte, so 12 bytes become 8, and the first word, 3 or 12, tells the two modes'
        // records apart.
        ASSERT_EQ(st.WriteBuffer(146, {0, static_cast<std::uint8_t>(dpi / 100), 1, 0x10, 0, 1, 0x11, 0, 1, 0x20, 0, 1})
                      .status,
                  0);
    }
    // One empty write commits both modes, after their tables have been sent.
    ASSERT_EQ(st.WriteBuffer(229, {}).status, 0);
    const StationState s = st.State();
    EXPECT_EQ(s.flashCommits, 1u);
    ASSERT_EQ(s.startStopRecords.size(), 2u);
    EXPECT_EQ(s.startStopRecords.at(300), (std::vector<std::uint8_t>{0, 3, 0x10, 0, 0x11, 0, 0x20, 0}));
    EXPECT_EQ(s.startStopRecords.at(1200), (std::vector<std::uint8_t>{0, 12, 0x10, 0, 0x11, 0, 0x20, 0}));
    ASSERT_EQ(s.stitchRecords.size(), 2u);
    EXPECT_EQ(s.stitchRecords.at(300), std::vector<std::uint8_t>(20, 0));

    // A firmware without the item refuses reads of its length.
    f.refuseStartStopItem = true;
    // The item's answer is still switched on in these faults, so the refusal has to win over it.
    // It goes by length: 10 bytes are refused and 4 are served.
    st.scanner->SetFaults(f);
    EXPECT_EQ(st.ReadBuffer(235, length).sense, 0x2602);
    EXPECT_EQ(st.ReadBuffer(235, 4).status, 0);
}

TEST(StationStartStop, AKPlateStationProposesItsCalibratedWindowsOfTheMode)
{
    Station st([](ScannerSettings& s) { ASSERT_TRUE(ApplyKPlatePreset("kplate-28", s)); });
    const auto cameras = static_cast<std::uint32_t>(st.scanner->KPlateModel()->Config().cameras);
    Faults f;
    f.itemAnswer = 23;
    st.scanner->SetFaults(f);
    for (const int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(st.SelectMode(dpi).status, 0);
        const Answer item = st.ReadBuffer(235, cameras * 4 + 2);
        const Answer windows = st.ReadBuffer(146, cameras * 4);
        ASSERT_EQ(item.status, 0);
        ASSERT_EQ(windows.status, 0);
        ASSERT_EQ(item.data[1], 23);
        for (std::uint32_t c = 0; c < cameras; ++c) {
            const std::uint32_t start = item.data[2 + 4 * c] << 8 | item.data[3 + 4 * c];
            const std::uint32_t width = item.data[4 + 4 * c] << 8 | item.data[5 + 4 * c];
            EXPECT_EQ(start, static_cast<std::uint32_t>(windows.data[4 * c] << 8 | windows.data[4 * c + 1]));
            // Buffer 146 gives each window as its first and last position, the item as start and
            // width. A start of 100 and a width of 50 would end at 149.
            EXPECT_EQ(start + width - 1,
                      static_cast<std::uint32_t>(windows.data[4 * c + 2] << 8 | windows.data[4 * c + 3]));
        }
    }
}

TEST(StationStartStop, AScannerOfTheNewerCameraHandlingAnswersTheStitchRanges)
{
    for (const std::uint8_t flags : {0, 1}) {
        SCOPED_TRACE(flags);
        Station st([&](ScannerSettings& s) { s.processingFlags = flags; });
        Area a{0x28, 0, 0xFF, 0, 0, 1};
        a[8] = 24;
        const Answer ranges = st.Run(a);
        if (flags == 0) {
            EXPECT_NE(ranges.status, 0);
        } else {
            ASSERT_EQ(ranges.status, 0);
            ASSERT_EQ(ranges.data.size(), 24u);
            // Compared as a byte, -30 is 0xE2.
            EXPECT_EQ(ranges.data[3], static_cast<std::uint8_t>(-30));
            EXPECT_EQ(ranges.data[7], 30);
        }
    }
}

}  // namespace

TEST(StationPanel, EachPanelTestReportsItsWordUntilTheExitCommand)
{
    plat::ScopedManualClock clock(5000);
    Station st;
    // Key 6 is bit 6, 0x40, and sensor 1 is bit 1, 0x2. Both are set before any test starts and
    // stay set through all the cases.
    st.scanner->PressKey(6, true);
    st.scanner->SetPaperSensor(1, true);
    // Outside the tests both words read 0.
    EXPECT_EQ(st.StatusWord(60), 0u);
    EXPECT_EQ(st.StatusWord(64), 0u);
    struct Case {
        std::uint8_t code;
        std::uint32_t keys;
        std::uint32_t sensors;
        std::uint32_t leds;
    };
    // Code 0x11 reports the keys alone, 0x10 also lights the LED of the pressed key, and 0x12
    // reports the sensors alone.
    const Case cases[] = {{0x11, 0x40, 0, 0}, {0x10, 0x40, 0, 0x40}, {0x12, 0, 0x2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        ASSERT_EQ(st.Diagnostic({0x00, c.code, 0x00, 0x00}).status, 0);
        EXPECT_EQ(st.State().panelTest, c.code);
        EXPECT_EQ(st.StatusWord(60), c.keys);
        EXPECT_EQ(st.StatusWord(64), c.sensors);
        EXPECT_EQ(st.State().panelLeds, c.leds);
        ASSERT_EQ(st.Diagnostic({0x00, 0x00, 0x00, 0x01, 0x00}).status, 0);
        EXPECT_EQ(st.State().panelTest, 0);
        EXPECT_EQ(st.StatusWord(60), 0u);
    }
    // A bit outside the word changes nothing.
    st.scanner->PressKey(32, true);
    st.scanner->PressKey(-1, true);
    ASSERT_EQ(st.Diagnostic({0x00, 0x11, 0x00, 0x00}).status, 0);
    EXPECT_EQ(st.StatusWord(60), 0x40u);
    st.scanner->PressKey(6, false);
    // Releasing the key shows at once, without starting the test again.
    EXPECT_EQ(st.StatusWord(60), 0u);
}

TEST(StationPanel, TheFamilyElevenPaperKeysMoveTheSheetPastTheEntryAndThenTheExitSensor)
{
    plat::ScopedManualClock clock(5000);
    Station st([](ScannerSettings& s) { s.familyCode = 11; });
    ASSERT_EQ(st.Diagnostic({0x00, 0x12, 0x00, 0x00}).status, 0);
    ASSERT_EQ(st.Text("go forward").status, 0);
    // 2400 units a second: the leading edge's way, in 50 ms steps.
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 20; ++i) {
        // The word is read before the clock moves, so entry i belongs to i * 50 ms, or i * 120
        // units: entry 2 is at 240. The twentieth step brings the edge to 2400 before the stop.
        words.push_back(st.StatusWord(64));
        clock.clock().Advance(50);
    }
    ASSERT_EQ(st.Text("go stop").status, 0);
    // Edge 0-100: clear; 240-839: entry; 1200-1799: exit; beyond: clear.
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[2], 0x2u);   // 240
    EXPECT_EQ(words[6], 0x2u);   // 720
    EXPECT_EQ(words[8], 0u);     // 960
    EXPECT_EQ(words[10], 0x1u);  // 1200
    EXPECT_EQ(words[14], 0x1u);  // 1680
    EXPECT_EQ(words[16], 0u);    // 1920
    // Stopped at 2400; back again over the exit sensor (1440).
    ASSERT_EQ(st.Text("go back").status, 0);
    // 400 ms at 2400 units a second is 960 units back from 2400.
    clock.clock().Advance(400);
    EXPECT_EQ(st.StatusWord(64), 0x1u);
}
