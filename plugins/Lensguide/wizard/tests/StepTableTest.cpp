// The step table as data: names, Next and Back columns with every
// condition, buttons and sections, the hint button's labels and actions, and
// the string table.
#include <gtest/gtest.h>

#include <string>

#include "lensguide/PluginStrings.h"
#include "lensguide/WizardSteps.h"

namespace {
using namespace lensguide;

TEST(StepNames, EveryStepHasItsNameAndOthersTheDefault)
{
    const struct {
        int step;
        const char* name;
    } cases[] = {
        {0, "CAC_WIZARD_STEP_SCREEN_DEFAULT"},
        {75, "CAC_WIZARD_STEP_SCREEN_DEFAULT"},
        {-1, "CAC_WIZARD_STEP_SCREEN_DEFAULT"},
        {1, "CAC_WIZARD_STEP_SCREEN_01"},
        {18, "CAC_WIZARD_STEP_SCREEN_04"},
        {32, "CAC_WIZARD_STEP_SCREEN_04_7"},
        {59, "CAC_WIZARD_STEP_SCREW_HINT_SCREEN"},
        {69, "CAC_WIZARD_STEP_QUICK_TO_FOCUS_REMOVE_AOP_INSERT_ORIG_GUIDE"},
        {73, "CAC_WIZARD_STEP_TEST"},
        {74, "CAC_WIZARD_STEP_QUICK_EMPTY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetStepName(c.step), c.name) << c.step;
    // The row found for a step must carry that same number, which catches a row that was inserted,
    // dropped or moved within the table.
    for (int step = 1; step <= 74; ++step)
        ASSERT_EQ(FindStepRow(step)->step, step);
}

// Conditions of a case.
enum Cond : unsigned {
    // No flag set means three cameras with camera A current, no ATAC, no record flag, redo
    // switched on and no scan width readings.
    PLAIN = 0,
    ONE_CAMERA = 1,
    CAMERA_B = 2,
    ATAC = 4,
    RECORD = 8,
    NO_REDO = 16,
    SWU_MOVED_UP = 32,
    SWU_MOVED_DOWN = 64,
    SWU_SMALL_MOVE = 128,
};

// Turns a case's flags into the conditions the table functions take, so the cases below can stay
// one line long.
StepConditions Make(unsigned cond)
{
    StepConditions c;
    c.cameras = (cond & ONE_CAMERA) ? 1 : 3;
    c.camera = (cond & CAMERA_B) ? 1 : 0;
    c.atac = cond & ATAC;
    c.recordFlag = cond & RECORD;
    // Inverted, because redo is on unless a case switches it off.
    c.redoFocusIfSwuChanged = !(cond & NO_REDO);
    // Without one of these flags firstSwu and lastSwu keep the defaults of StepConditions, which
    // step 51 treats as no reading.
    if (cond & (SWU_MOVED_UP | SWU_MOVED_DOWN | SWU_SMALL_MOVE)) {
        c.firstSwu = 6.0;
        // From 6.0 the moves are +1.5, -1.1 and +0.9. The first two send step 51 back to 44 and
        // the last goes on to 54, so the direction does not matter and the limit lies between 0.9
        // and 1.1.
        c.lastSwu = (cond & SWU_MOVED_UP) ? 7.5 : (cond & SWU_MOVED_DOWN) ? 4.9 : 6.9;
    }
    // This is why the row for step 59 expects 4 for both Next and Back.
    c.stepBeforeScrewHint = 4;
    return c;
}

// A step appears once for each condition that changes its result. Step 22 goes to 26 for camera A
// of three, but to 29 for camera B or a single camera. On step 29 a single camera outranks ATAC:
// Back gives 25, not 28.
TEST(StepTable, NextAndBackOfEveryStepUnderEachCondition)
{
    const struct {
        int step;
        unsigned cond;
        int next;
        int back;
    } cases[] = {
        {1, PLAIN, 2, kNoChange},
        {2, PLAIN, 3, 1},
        {3, PLAIN, 4, 2},
        {4, PLAIN, 5, 3},
        {4, ONE_CAMERA, 11, 3},
        {5, PLAIN, 6, 4},
        {6, PLAIN, 11, 5},
        {7, PLAIN, 8, 6},
        {8, PLAIN, 9, 7},
        {9, PLAIN, 10, 8},
        {10, PLAIN, 11, 9},
        {11, PLAIN, 12, 1},
        {12, PLAIN, 13, 11},
        {13, PLAIN, 14, 12},
        {14, PLAIN, 15, 12},
        {15, PLAIN, 17, 14},
        {16, PLAIN, 18, 15},
        {17, PLAIN, 18, 15},
        {18, PLAIN, 19, 16},
        {18, RECORD, 39, 16},
        {19, PLAIN, 20, 18},
        {20, PLAIN, 21, 19},
        {21, PLAIN, 22, 20},
        {22, PLAIN, 26, 21},
        {22, CAMERA_B, 29, 21},
        {22, ONE_CAMERA, 29, 21},
        {23, PLAIN, 24, 22},
        {24, PLAIN, 25, 23},
        {25, PLAIN, 26, 24},
        {26, PLAIN, 29, 22},
        {26, ATAC, 27, 22},
        {27, PLAIN, 28, 26},
        {28, PLAIN, 29, 27},
        {29, PLAIN, 30, 26},
        {29, ATAC, 30, 28},
        {29, CAMERA_B, 30, 25},
        {29, ONE_CAMERA | ATAC, 30, 25},
        {30, PLAIN, 31, 29},
        {31, PLAIN, 32, 30},
        {32, PLAIN, 34, 31},
        {32, ATAC, 33, 31},
        {33, PLAIN, 34, 32},
        {34, PLAIN, 39, 32},
        {35, PLAIN, 36, 30},
        {36, PLAIN, 37, 35},
        {37, PLAIN, 30, 36},
        {38, PLAIN, 39, 18},
        {39, PLAIN, 40, 18},
        {40, PLAIN, 41, 39},
        {41, PLAIN, 42, 40},
        {42, PLAIN, 43, 41},
        {43, PLAIN, 45, 42},
        {44, PLAIN, 45, 43},
        {45, PLAIN, 46, 44},
        {46, PLAIN, 47, 45},
        {47, PLAIN, 48, 46},
        {48, PLAIN, 49, 47},
        {49, PLAIN, 50, 48},
        {50, PLAIN, 51, 49},
        {51, PLAIN, 54, 50},  // no reading on the page
        {51, SWU_MOVED_UP, 44, 50},
        {51, SWU_MOVED_DOWN, 44, 50},
        {51, SWU_SMALL_MOVE, 54, 50},
        {51, SWU_MOVED_UP | NO_REDO, 54, 50},
        {52, PLAIN, 39, 51},
        {53, PLAIN, 54, 51},
        {54, PLAIN, 55, 53},
        {55, PLAIN, 56, 54},
        {56, PLAIN, 57, 55},
        {57, PLAIN, kStays, 56},
        {58, PLAIN, kStays, 18},
        {59, PLAIN, 4, 4},
        {60, PLAIN, kStays, kNoChange},
        {61, PLAIN, kStays, kNoChange},
        {62, PLAIN, kStays, kNoChange},
        {63, PLAIN, kStays, kNoChange},
        {64, PLAIN, 74, 1},
        {65, PLAIN, kStays, kNoChange},
        {66, PLAIN, kStays, kNoChange},
        {67, PLAIN, kStays, kNoChange},
        {68, PLAIN, kStays, kNoChange},
        {69, PLAIN, 70, kNoChange},
        {70, PLAIN, 66, kNoChange},
        {71, PLAIN, 67, kNoChange},
        {72, PLAIN, 68, kNoChange},
        {73, PLAIN, kStays, kNoChange},
        {74, PLAIN, kStays, kNoChange},
    };
    // Indexed by step number, so index 0 stays unused. A step added to the table needs a larger
    // array, a higher loop end below and its own case.
    bool covered[75] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " conditions " << c.cond);
        EXPECT_EQ(NextStepOf(c.step, Make(c.cond)), c.next);
        EXPECT_EQ(BackStepOf(c.step, Make(c.cond)), c.back);
        covered[c.step] = true;
    }
    for (int step = 1; step <= 74; ++step)
        EXPECT_TRUE(covered[step]) << step;
    // Numbers outside the table must give the neutral answers instead of reading past a row.
    EXPECT_EQ(NextStepOf(75, Make(PLAIN)), kStays);
    EXPECT_EQ(BackStepOf(0, Make(PLAIN)), kNoChange);
}

// A row may set the section, keep it, or set it unless it is 2, so the result can depend on the
// section before. Starting from both 0 and 2 tells these apart: step 18 gives 5 and 5, step 19
// gives 0 and 2, step 39 gives 5 and 2.
TEST(StepTable, ButtonsAndSections)
{
    const struct {
        int step;
        uint32_t buttons;
        int section;  // from section 0
        int fromTwo;  // from section 2
    } cases[] = {
        {1, BTN_NEXT | BTN_EXPERT | BTN_HINT, 0, 0},
        {13, BTN_CAMERAS, 2, 2},
        {16, BTN_BACK | BTN_CAMERAS, 3, 3},
        {18, BTN_BACK, 5, 5},
        {19, BTN_NEXT | BTN_BACK | BTN_HINT, 0, 2},  // "=" keeps
        {36, BTN_BACK | BTN_HINT, 0, 2},
        {39, BTN_NEXT | BTN_HINT, 5, 2},  // "5*": 5 unless 2
        {41, 0, 5, 2},
        {57, BTN_BACK | BTN_EXIT | BTN_RUN_AGAIN, 0, 0},
        {58, BTN_NEXT | BTN_BACK | BTN_EXIT | BTN_RUN_AGAIN, 0, 0},
        {61, BTN_EXIT, 0, 0},
        {63, BTN_EXIT | BTN_LIGHT_PROFILE, 0, 0},
        {68, BTN_LIGHT_PROFILE, 3, 3},
        {74, BTN_LIGHT_PROFILE, 0, 0},
        {75, 0, 0, 2},
        {0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // The whole mask is compared, so an extra button fails as well as a missing one.
        EXPECT_EQ(ButtonsOf(c.step), c.buttons);
        EXPECT_EQ(SectionAfter(c.step, 0), c.section);
        EXPECT_EQ(SectionAfter(c.step, 2), c.fromTwo);
    }
}

// The loop includes 0 and 75, which have no row and must get the default label 6355, as must any
// step not named below.
TEST(HintButton, LabelOnEveryStep)
{
    for (int step = 0; step <= 75; ++step) {
        int expected = 6355;
        if (step == 1 || step == 2)
            expected = 6389;
        for (int s : {4, 5, 7, 19, 23, 26, 35, 39, 46, 50, 54})
            if (step == s)
                expected = 6373;
        if (step == 22)
            expected = 6366;
        if (step == 36)
            expected = 6369;
        EXPECT_EQ(HintLabelId(step), expected) << step;
    }
    // Ties the ids above to their texts, one step for each of the five labels; step 12 stands for
    // the default.
    EXPECT_EQ(LoadPluginString(HintLabelId(1)), "Skip Introduction");
    EXPECT_EQ(LoadPluginString(HintLabelId(4)), "Hints about screws");
    EXPECT_EQ(LoadPluginString(HintLabelId(22)), "Center Scan Width Alignment Screw");
    EXPECT_EQ(LoadPluginString(HintLabelId(36)), "Redo Rough Vertical Positioning");
    EXPECT_EQ(LoadPluginString(HintLabelId(12)), "Center Vertical Alignment Arm");
}

// The action for step 1 depends on the number of cameras: one camera goes to 11, three to 6. Step
// 2 goes to 6 even with a single camera.
TEST(HintButton, ActionTable)
{
    const struct {
        int step;
        int cameras;
        HintAction::Kind kind;
        int target;
        int screwKind;
    } cases[] = {
        {1, 1, HintAction::GoNextTo, 11, 0},
        {1, 3, HintAction::EnterStepAt, 6, 0},
        {2, 1, HintAction::EnterStepAt, 6, 0},
        {4, 2, HintAction::ScrewHint, 59, 0},
        {7, 2, HintAction::ScrewHint, 59, 1},
        {26, 2, HintAction::ScrewHint, 59, 1},
        {19, 2, HintAction::ScrewHint, 59, 2},
        {39, 2, HintAction::ScrewHint, 59, 2},
        {54, 2, HintAction::ScrewHint, 59, 2},
        {35, 2, HintAction::ScrewHint, 59, 3},
        {46, 2, HintAction::ScrewHint, 59, 3},
        {23, 2, HintAction::ScrewHint, 59, 4},
        {50, 2, HintAction::ScrewHint, 59, 4},
        {22, 2, HintAction::GoNextTo, 23, 0},
        {36, 2, HintAction::RedoRoughVertical, 31, 0},
        {5, 2, HintAction::GoNextTo, 7, 0},
        {64, 2, HintAction::GoNextTo, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const HintAction a = HintActionFor(c.step, c.cameras);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.target, c.target);
        // The screw kind has a meaning only for ScrewHint; the 0 in the other rows is a filler and
        // is not compared.
        if (c.kind == HintAction::ScrewHint)
            EXPECT_EQ(a.screwKind, c.screwKind);
    }
}

// The texts are compared character by character, so ampersands, line breaks and spelling are part
// of the expected value. Changing a stored string means changing it here too.
TEST(PluginStrings, TextsAsStored)
{
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {6200, "27."},
        {6201, "Load Accelerator failed"},
        {6203, "Camera Adjustment Wizard"},
        {6258, "Plese wait while test is ending..."},
        {6270, "&Settings"},
        {6271, "Short cut &keys"},
        {6275, "N:\nNext (if active)"},
        {6278, "&Debug Settings"},
        {6294, "Toggle Background"},
        {6406, "Quick CAW"},
        {6408, "Preparing scan. Please wait..."},
        {6415, "Expert Mode"},
        {6427, "Pixer (Debug only)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadPluginString(c.id), c.text) << c.id;
    // Starts as true so that the check below passes only if the loader really writes false for an
    // unknown id. The empty text alone would not tell a missing string from an empty one.
    bool found = true;
    EXPECT_EQ(LoadPluginString(6205, &found), "");
    EXPECT_FALSE(found);
}

}  // namespace
