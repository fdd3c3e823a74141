// The automatic camera stitch's rules without a scanner: the direction
// picture of a difference, the mappings, the manual move's amount and the
// texts of the waits and of a scanner that is not ready.
#include "stitch/AutoCameraStitchDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace stitch;

// Checks the dialog's free functions against fixed tables and literal strings, with no window or
// scanner involved. Most of the tests are plain input and output, so their rows can be reordered
// or extended freely. The restitch test differs: the function it calls keeps a count between
// calls, so its statements form one sequence and must stay in order.
TEST(AutoCameraStitchDirection, ThePictureOfADifferenceByMappingAndColour) {
    constexpr double L = 0.2;
    // p is the picture expected when the last argument is true, n when it is false. In the arrow
    // rows n turns the other way in the same colour; the tick and the empty picture ignore the
    // mapping.
    struct Case {
        double d;
        int p, n;
    };
    // The rows sit on both sides of each boundary: 0.2 still gives the tick, 1.0 is green while
    // 1.01 is red, and 99.9 is red while 100.0 gives nothing. The last row's product overflows a
    // double to infinity, which must also give no direction.
    const Case cases[] = {
        {L, kAlignedTick, kAlignedTick},            // exactly the limit: aligned
        {-L, kAlignedTick, kAlignedTick},
        {0.0, kAlignedTick, kAlignedTick},
        {1.0, kGreenClockwise, kGreenAnticlockwise},  // exactly 1.0: the green arrow
        {0.5, kGreenClockwise, kGreenAnticlockwise},
        {-1.0, kGreenAnticlockwise, kGreenClockwise},
        {1.01, kRedClockwise, kRedAnticlockwise},
        {-3.0, kRedAnticlockwise, kRedClockwise},
        {99.9, kRedClockwise, kRedAnticlockwise},
        {100.0, kNoDirection, kNoDirection},  // 100 or more: nothing
        {-100.0, kNoDirection, kNoDirection},
        {1e300 * 1e10, kNoDirection, kNoDirection},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDirectionPicture(c.d, L, true), c.p) << c.d;
        EXPECT_EQ(ChooseDirectionPicture(c.d, L, false), c.n) << c.d;
    }
}

TEST(AutoCameraStitchDirection, MappingPOrNByColourGenerationAndArea) {
    struct Case {
        bool colour;
        int generation, cameras, area;
        bool p;
    };
    // With generation 6 and four cameras, colour takes P in area 0 only, and without colour it is
    // the reverse. Without colour in area 0, generation 4 takes P with two cameras but not with
    // three, and generation 5 with two does not.
    const Case cases[] = {
        {true, 6, 4, 0, true},   {true, 6, 4, 1, false}, {true, 6, 4, 2, false},
        {false, 6, 4, 1, true},  {false, 6, 4, 2, true}, {false, 6, 4, 0, false},
        {false, 4, 2, 0, true},  {false, 4, 3, 0, false}, {false, 5, 2, 0, false},
        {true, 4, 2, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsesMappingP(c.colour, c.generation, c.cameras, c.area), c.p)
            << c.colour << " " << c.generation << " " << c.cameras << " " << c.area;
}

TEST(AutoCameraStitchMove, TheAmountIsKeptWithin0And15000AndShown) {
    struct Case {
        const char* text;
        int amount;
        const char* shown;  // null: the edit keeps its text
    };
    const Case cases[] = {
        {"-5", 0, "0"},         {"20000", 15000, "15000"}, {"1000", 1000, nullptr}, {"15000", 15000, nullptr},
        {"0", 0, nullptr},      {"abc", 0, "0"},           {"", 0, "0"},            {"99999999999999999999", 15000, "15000"},
        {"-99999999999999999999", 0, "0"},                 {" 12", 12, nullptr},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that it starts empty for each row. A row with a null shown
        // expects it still empty, which tells "0", left alone, from "abc", replaced by "0".
        std::string shown;
        EXPECT_EQ(ClampMoveAmount(c.text, &shown), c.amount) << c.text;
        EXPECT_EQ(shown, c.shown ? c.shown : "") << c.text;
    }
    // The mapping skips 1: index 0 stays, while 1 and 2 move up by one.
    EXPECT_EQ(MovedCamera(0), 0);
    EXPECT_EQ(MovedCamera(1), 2);
    EXPECT_EQ(MovedCamera(2), 3);
}

TEST(AutoCameraStitchTexts, ElapsedAndNotReady) {
    // The three values fit one count per 5 units with a carry at 60: 55 / 5 = 11 gives 0.11, and
    // 305 / 5 = 61 gives 1.01, not 0.61.
    EXPECT_EQ(ElapsedText(5), "Adjusting\nPlease wait...\n\nElapsed  0.01");
    EXPECT_EQ(ElapsedText(55), "Adjusting\nPlease wait...\n\nElapsed  0.11");
    EXPECT_EQ(ElapsedText(305), "Adjusting\nPlease wait...\n\nElapsed  1.01");
    // The index is the reason code. Codes 0, 1 and 7 have no text of their own and show their
    // number instead. The comparison is exact, so any change of wording or spacing must be made
    // here too.
    const char* texts[] = {"Unknown Error ( 0 )",     "Unknown Error ( 1 )",  "Scanner is initializing",
                           "Scanner is warming up",   "Scanner is adjusting", "Paper is jammed",
                           "Scanner has not adjusted for 2 houres", "Unknown Error ( 7 )"};
    for (int reason = 0; reason < 8; ++reason)
        EXPECT_EQ(NotReadyReasonText(reason), texts[reason]) << reason;
}

TEST(AutoCameraStitchRestitch, ThreeRunsAboveTheLimitAskTwiceThenSummarise) {
    // The count outlives a call, so the test sets its own starting point.
    SetRestitchCountForTesting(0);
    std::string status;
    const std::vector<double> off{0.1, -0.8, 0.2};
    EXPECT_EQ(RestitchCheck(off, status), "bReStitch : iRestitchCount = 1");
    // The Restitch column carries forward: BC at -0.80 is beyond 0.75 and sets it to 1, and CD
    // keeps the 1 although 0.20 is within the limit.
    EXPECT_EQ(status, "AB : Diff =   0.10  Restitch = 0\nBC : Diff =  -0.80  Restitch = 1\n"
                      "CD : Diff =   0.20  Restitch = 1\n");
    EXPECT_EQ(RestitchCheck(off, status), "bReStitch : iRestitchCount = 2");
    // The third run returns the summary itself and resets the count. The macro holds status by
    // reference, so the comparison reads the text this call has written.
    EXPECT_EQ(RestitchCheck(off, status), status);
    EXPECT_EQ(RestitchCount(), 0);
    // Within the limit (0.75 itself is within): the summary at once.
    EXPECT_EQ(RestitchCheck({0.75, -0.75}, status), "AB : Diff =   0.75  Restitch = 0\nBC : Diff =  -0.75  Restitch = 0\n");
    EXPECT_EQ(RestitchCount(), 0);
    // Fewer than two cameras: no pair, an empty text.
    EXPECT_EQ(RestitchCheck({}, status), "");
    EXPECT_EQ(RestitchCount(), 0);
}

}  // namespace
