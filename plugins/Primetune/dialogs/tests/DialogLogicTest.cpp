// The dialogs' decisions without a window: the elapsed text, the marking
// values and texts, the origin texts of a failed run, the boot line, the
// print header's length, the work-area layout and the warm-up wait.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "primetune/dialogs/DialogLogic.h"

namespace {
using namespace primetune;

// Ten ticks make a second and the rest is cut off, not rounded: 1234 ticks are 123 seconds, so 2
// minutes and 03. Minutes aren't carried into hours, so 36000 ticks show 60.00.
TEST(DialogLogic, ElapsedTextShowsMinutesAndTheTwoDigitsOfTheSeconds)
{
    const struct {
        int ticks;
        const char* text;
    } cases[] = {
        {0, "Elapsed: 0.00"}, {9, "Elapsed: 0.00"}, {10, "Elapsed: 0.01"}, {599, "Elapsed: 0.59"},
        {600, "Elapsed: 1.00"}, {615, "Elapsed: 1.01"}, {1234, "Elapsed: 2.03"}, {36000, "Elapsed: 60.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedText(c.ticks), c.text) << c.ticks;
}

TEST(DialogLogic, MarkingValuesAreLimitedAsAtoiReadsThem)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"-5", 0}, {"300", 255}, {"255", 255}, {"0", 0}, {"17", 17}, {"  42x", 42}, {"+7", 7},
        {"abc", 0}, {"", 0}, {"99999999999999999999999", 255}, {"-99999999999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkingValueOf(c.text), c.value) << c.text;
}

TEST(DialogLogic, MarkingTextsAndKeys)
{
    // A blank is added at the end even when there is no position yet.
    EXPECT_EQ(MarkingPositionText(""), " ");
    EXPECT_EQ(MarkingPositionText("10,20"), "10,20 ");
    EXPECT_EQ(MarkingKey(0), "RedMarking");
    EXPECT_EQ(MarkingKey(3), "GrayMarking");
    EXPECT_EQ(MarkingValueKey(1), "GreenMarking_Value");
    EXPECT_EQ(MarkingValueKey(2), "BlueMarking_Value");
}

TEST(DialogLogic, MarkingSetsTheListedPositionsInsideTheProfile)
{
    std::vector<uint8_t> profile(10, 1);
    // 3, 5 and 9 inside; 12 beyond the length; the last run counts at the end.
    EXPECT_EQ(ApplyMarking(profile, 10, "3;5x12,,9", 200), 3);
    EXPECT_EQ(profile, (std::vector<uint8_t>{1, 1, 1, 200, 1, 200, 1, 1, 1, 200}));
    std::vector<uint8_t> small(4, 0);
    // A length beyond the vector is cut to it; an endless run of digits is no position.
    EXPECT_EQ(ApplyMarking(small, 100, std::string(40, '9') + ",2", 7), 1);
    EXPECT_EQ(small, (std::vector<uint8_t>{0, 0, 7, 0}));
}

TEST(DialogLogic, EveryStepHasItsOriginText)
{
    const struct {
        int step;
        const char* text;
    } cases[] = {
        {1, "OnStart_PC_BC_Button()\nReadAllProfilesFromScanner"},
        {2, "OnStart_PC_BC_Button()\nIdentifySheet"},
        {3, "OnStart_PC_BC_Button()\nDoInternalBasicCalibration"},
        {4, "OnStart_PC_BC_Button()\nScanBlackWhiteArea"},
        {5, "OnStart_PC_BC_Button()\nScanBackGround"},
        {6, "OnStart_PC_BC_Button()\nSaveBuffersAsLightProfiles"},
        {7, "OnStart_PC_BC_Button()\nRestoreAllProfilesToScanner"},
        {8, "OnStart_PC_BC_Button()\nAdjustAndStitch"},
        {0, "OnStart_PC_BC_Button()\n'Unknovn' origin"},
        {9, "OnStart_PC_BC_Button()\n'Unknovn' origin"},
        {10, "OnStart_PC_BC_Button()\n'Unknovn' origin"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(StepOriginText(c.step), c.text) << c.step;
}

TEST(DialogLogic, BootLineOnlyWithinTheFirstHour)
{
    // The line appears for 1 to 3599 seconds, with the minutes cut to whole ones: 59 seconds give
    // 0 and 3599 give 59. Zero, negative values and a full hour give no text.
    EXPECT_EQ(BootLine(59), "\nScanner was booted 0 minutes ago.");
    EXPECT_EQ(BootLine(1), "\nScanner was booted 0 minutes ago.");
    EXPECT_EQ(BootLine(3599), "\nScanner was booted 59 minutes ago.");
    EXPECT_EQ(BootLine(0), "");
    EXPECT_EQ(BootLine(3600), "");
    EXPECT_EQ(BootLine(-4), "");
}

TEST(DialogLogic, SelectionsChooseSetAndDrawingMode)
{
    EXPECT_EQ(ProfileSetOfColour(0), 0);
    EXPECT_EQ(ProfileSetOfColour(1), 1);
    EXPECT_EQ(ProfileSetOfColour(2), 2);
    EXPECT_EQ(ProfileSetOfColour(4), 3);
    // Colour 4 selects set 3, while 3 is no valid choice and falls back to set 0.
    EXPECT_EQ(ProfileSetOfColour(3), 0);
    EXPECT_EQ(DrawingModeOfKind(0), 0);
    EXPECT_EQ(DrawingModeOfKind(1), 0);
    EXPECT_EQ(DrawingModeOfKind(2), 3);
    EXPECT_EQ(DrawingModeOfKind(3), 3);
}

TEST(DialogLogic, PrintHeaderLengthCountsTheUpperCamerasFromFive)
{
    const int32_t pixels[8] = {100, 200, 300, 400, 5, 6, 7, 8};
    EXPECT_EQ(PrintHeaderLength(pixels, 4), 1000);
    // The first four add up to 1000. From five cameras on, all four upper entries are added, 5 + 6
    // + 7 + 8 = 26, even if only one upper camera is present.
    EXPECT_EQ(PrintHeaderLength(pixels, 5), 1026);
    EXPECT_EQ(PrintHeaderLength(pixels, 8), 1026);
}

TEST(DialogLogic, WorkAreaLayout)
{
    const WorkAreaLayout l = FitToWorkArea(0, 0, 1920, 1040);
    EXPECT_EQ(l.dialog, (Rect{0, 0, 1920, 1040}));
    EXPECT_EQ(l.view, (Rect{40, 220, 1820, 700}));
    EXPECT_EQ(l.scrollBar, (Rect{40, 922, 1820, 40}));
    // The arguments are left, top, right and bottom, which the first case can't show because it
    // starts at 0. The area here is 1280 by 950; the view is 100 narrower and 340 lower, so 1180
    // by 610, and the scroll bar starts 2 below it, at 270 + 610 + 2 = 882.
    const WorkAreaLayout m = FitToWorkArea(100, 50, 1380, 1000);
    EXPECT_EQ(m.view, (Rect{140, 270, 1180, 610}));
    EXPECT_EQ(m.scrollBar, (Rect{140, 882, 1180, 40}));
}

// Builds the shortest status the wait accepts, 21 bytes: the state in byte 0 and the seconds left
// in the bytes 17 to 20, highest byte first. State 3 means warming and 4 ends the wait.
std::vector<uint8_t> Warming(uint32_t seconds, uint8_t state = 3)
{
    std::vector<uint8_t> s(21, 0);
    s[0] = state;
    s[17] = static_cast<uint8_t>(seconds >> 24);
    s[18] = static_cast<uint8_t>(seconds >> 16);
    s[19] = static_cast<uint8_t>(seconds >> 8);
    s[20] = static_cast<uint8_t>(seconds);
    return s;
}

TEST(DialogLogic, WarmUpWaitEndsOnEveryWayOut)
{
    plat::ManualClock clock;
    {
        CWarmUpWait wait(clock);
        int left = -1;
        auto s = Warming(20);
        EXPECT_TRUE(wait.Continue(true, s.data(), 21, false, &left));
        EXPECT_EQ(left, 20);
        EXPECT_EQ(WarmUpText(left), "Warming up : left 20 sec.");
        // A scanner that keeps saying "warming" ends 20 s + 60 s after the start.
        clock.Advance(79999);
        EXPECT_TRUE(wait.Continue(true, s.data(), 21, false, &left));
        clock.Advance(1);
        EXPECT_FALSE(wait.Continue(true, s.data(), 21, false, &left));
    }
    CWarmUpWait wait(clock);
    auto warming = Warming(5);
    auto ready = Warming(0, 4);
    // Each of these calls has one reason to stop: a state other than warming, a false first
    // argument, a status one byte short of the seconds, and a true fourth argument. The pointer
    // for the seconds left may be null.
    EXPECT_FALSE(wait.Continue(true, ready.data(), 21, false, nullptr));
    EXPECT_FALSE(wait.Continue(false, warming.data(), 21, false, nullptr));
    EXPECT_FALSE(wait.Continue(true, warming.data(), 20, false, nullptr));
    EXPECT_FALSE(wait.Continue(true, warming.data(), 21, true, nullptr));
}

}  // namespace
