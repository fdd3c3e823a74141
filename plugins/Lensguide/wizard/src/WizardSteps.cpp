/*
 * Holds the wizard's flow as one table with a row per step: name, section, buttons, handler, row
 * action and the functions that choose the next and previous step. FindStepRow is the way in; the
 * small query functions below it read one column each and put a neutral answer in place of a step
 * that has no row. Branches that depend on the scanner or on measurements sit in the functions of
 * the next and back columns, which see nothing but the StepConditions passed in. The hint button
 * is kept apart, in two switches over the step number. Nothing here changes state, so the caller
 * has to apply the steps and sections it is given.
 */
#include "lensguide/WizardSteps.h"

#include <array>

namespace lensguide {
namespace {

using C = const StepConditions&;

// A fixed target written as a function, so that it has the same signature as the branching
// functions and fits the same table column. The conditions are ignored.
template <int S>
int To(C)
{
    return S;
}
// Two different sentinels: the next column uses Stays and the back column uses Dash where a row
// has no target, which lets a caller tell the two answers apart.
int Stays(C) { return kStays; }
int Dash(C) { return kNoChange; }

// With a single camera the wizard jumps from step 4 to 11, past the steps 5 to 10.
int Next4(C c) { return c.cameras > 1 ? 5 : 11; }
int Next18(C c) { return c.recordFlag ? 39 : 19; }
// Neither branch leads to the steps 23 to 25; those are entered from step 22 through its hint
// button, see HintActionFor.
int Next22(C c) { return c.CameraBOrOne() ? 29 : 26; }
int Next26(C c) { return c.atac ? 27 : 29; }
// Mirrors the ways into step 29. Where CameraBOrOne holds, back leads to 25; otherwise an ATAC
// scanner returns to 28, the last of its extra steps, and other scanners to 26.
int Back29(C c) { return c.CameraBOrOne() ? 25 : (c.atac ? 28 : 26); }
int Next32(C c) { return c.atac ? 33 : 34; }
// Chooses between repeating from step 44 and going on to 54. The comparison is strict and works in
// both directions: with a limit of 2.0, a change from 10.0 to 12.5 or to 7.5 gives 44, while one
// to exactly 12.0 gives 54. With redoFocusIfSwuChanged off the answer is 54 whatever the movement.
int Next51(C c)
{
    const double moved = c.lastSwu - c.firstSwu;
    return c.redoFocusIfSwuChanged && (moved < -c.swuChangeLimit || moved > c.swuChangeLimit) ? 44 : 54;
}
// Step 59 can be opened from many steps, so its target is the remembered one. Both columns of its
// row use this function, and Next and Back therefore lead to the same place.
int ScrewHintReturn(C c) { return c.stepBeforeScrewHint; }

constexpr uint32_t N = BTN_NEXT, B = BTN_BACK, X = BTN_EXIT, R = BTN_RUN_AGAIN, E = BTN_EXPERT, H = BTN_HINT,
                   CB = BTN_CAMERAS, L = BTN_LIGHT_PROFILE;
// Markers for the section column, not section numbers; SectionAfter resolves them.
constexpr int Keep = kSectionKeep, Five = kSectionFiveUnlessTwo;
using SH = StepHandler;
using RA = RowAction;

// The row of step s must stand at index s - 1, because FindStepRow indexes the table instead of
// searching it. A new step therefore belongs at the end, or every later number moves along with
// the targets that name it. The row action is only stored here: NextStepOf reads nothing but the
// next column, so it answers 39 for step 34 although that row has an action of its own.
const StepRow kRows[] = {
    {1, "SCREEN_01", 0, N | E | H, SH::None, RA::Handler, To<2>, Dash},
    {2, "SCREEN_02", 1, N | B, SH::None, RA::Handler, To<3>, To<1>},
    {3, "SCREEN_HINT_ARROWS", 1, N | B, SH::HintArrows, RA::Handler, To<4>, To<2>},
    {4, "SCREEN_HINT", 1, N | B | H, SH::None, RA::Handler, Next4, To<3>},
    {5, "SCREEN_CAMERA_B_NO_MOTOR", 1, N | B, SH::None, RA::Handler, To<6>, To<4>},
    {6, "CENTER_NUT_01", 2, N | B | H, SH::None, RA::Handler, To<11>, To<5>},
    {7, "CENTER_NUT_02", 2, N | B | H, SH::None, RA::Handler, To<8>, To<6>},
    {8, "CENTER_NUT_03", 2, N | B, SH::None, RA::Handler, To<9>, To<7>},
    {9, "CENTER_NUT_04", 2, N | B, SH::None, RA::Handler, To<10>, To<8>},
    {10, "CENTER_NUT_05", 2, N | B, SH::None, RA::Handler, To<11>, To<9>},
    {11, "SCREEN_VALIDATE_00", 2, 0, SH::DoScreenValidate00, RA::Handler, To<12>, To<1>},
    {12, "SCREEN_VALIDATE_01", 2, 0, SH::DoScreenValidate01, RA::Handler, To<13>, To<11>},
    {13, "SCREEN_VALIDATE_02", 2, CB, SH::ShowCameraStatus, RA::Handler, To<14>, To<12>},
    {14, "SCREEN_VALIDATE_03", 2, 0, SH::ScanForStitchWires, RA::Handler, To<15>, To<12>},
    {15, "SCREEN_VALIDATE_04", 2, 0, SH::DoScreenValidate04, RA::ClearNextAfter, To<17>, To<14>},
    {16, "SCREEN_03", 3, B | CB, SH::None, RA::Handler, To<18>, To<15>},
    {17, "SCREEN_03_WITH_VALIDATE", 3, CB, SH::DoScreen03WithValidate, RA::Handler, To<18>, To<15>},
    {18, "SCREEN_04", 5, B, SH::DoScreen04, RA::Handler, Next18, To<16>},
    {19, "SCREEN_04_1", Keep, N | B | H, SH::None, RA::Handler, To<20>, To<18>},
    {20, "SCREEN_04_2", Keep, N | B, SH::None, RA::Handler, To<21>, To<19>},
    {21, "SCREEN_04_3", Keep, N | B, SH::None, RA::CameraBSkipTo29, To<22>, To<20>},
    {22, "SCREEN_04_SWAS_0", Keep, N | B | H, SH::None, RA::Handler, Next22, To<21>},
    {23, "SCREEN_04_SWAS_1", Keep, N | B | H, SH::None, RA::Handler, To<24>, To<22>},
    {24, "SCREEN_04_SWAS_2", Keep, N | B, SH::None, RA::Handler, To<25>, To<23>},
    {25, "SCREEN_04_SWAS_3", Keep, N | B, SH::None, RA::Handler, To<26>, To<24>},
    {26, "SCREEN_04_4", Keep, N | B | H, SH::None, RA::Handler, Next26, To<22>},
    {27, "SCREEN_04_4_1", Keep, N | B, SH::None, RA::Handler, To<28>, To<26>},
    {28, "SCREEN_04_4_2", Keep, N | B, SH::None, RA::Handler, To<29>, To<27>},
    {29, "SCREEN_04_5", Keep, N | B, SH::None, RA::Handler, To<30>, Back29},
    {30, "SCREEN_04_6", Keep, 0, SH::DoScreen04_6, RA::Handler, To<31>, To<29>},
    {31, "SCREEN_04_6_2", Keep, 0, SH::DoScreen04_6_2, RA::Handler, To<32>, To<30>},
    {32, "SCREEN_04_7", Keep, N, SH::DoScreen04_7, RA::Handler, Next32, To<31>},
    {33, "SCREEN_04_7_1", Keep, N | B, SH::None, RA::Handler, To<34>, To<32>},
    {34, "SCREEN_04_8", Keep, N | B, SH::None, RA::AnalysisModeCameraBNext, To<39>, To<32>},
    {35, "SCREEN_04_OAP_FOCUS_1", Keep, N | B | H, SH::None, RA::Handler, To<36>, To<30>},
    {36, "SCREEN_04_OAP_FOCUS_2", Keep, B | H, SH::DoScreen04OapFocus, RA::Handler, To<37>, To<35>},
    {37, "SCREEN_04_OAP_FOCUS_3", Keep, 0, SH::DoScreen04OapFocus, RA::TakeReturnStepThenHandler, To<30>, To<36>},
    {38, "SCREEN_05_0", Five, N, SH::DoScreenValidate00, RA::Handler, To<39>, To<18>},
    {39, "SCREEN_05_1", Five, N | H, SH::None, RA::SkipCenteredTo41, To<40>, To<18>},
    {40, "SCREEN_05_2", Five, 0, SH::DoScreen05_2, RA::Handler, To<41>, To<39>},
    {41, "SCREEN_05_3", Five, 0, SH::DoVerticalPositioning, RA::Handler, To<42>, To<40>},
    {42, "SCREEN_05_4", Five, N, SH::None, RA::NextTo50OrReturn, To<43>, To<41>},
    {43, "SCREEN_06_1", 4, 0, SH::ScanForStitchWires, RA::Handler, To<45>, To<42>},
    {44, "SCREEN_06_2", 4, 0, SH::ScanForStitchWires, RA::StitchScanFromStep44, To<45>, To<43>},
    {45, "SCREEN_07", 4, 0, SH::DoScreenValidate04, RA::Handler, To<46>, To<44>},
    {46, "SCREEN_08", 4, N | H, SH::None, RA::Handler, To<47>, To<45>},
    {47, "SCREEN_09", 4, B, SH::DoScreen09, RA::Handler, To<48>, To<46>},
    {48, "SCREEN_09_2", 4, B, SH::DoScreen09, RA::Handler, To<49>, To<47>},
    {49, "SCREEN_10", 6, 0, SH::DoScreen10, RA::Handler, To<50>, To<48>},
    {50, "SCREEN_11", 6, N | H, SH::None, RA::ShowNextRedrawTwice, To<51>, To<49>},
    {51, "SCREEN_12", 6, B, SH::DoScreen12, RA::Handler, Next51, To<50>},
    {52, "SCREEN_12_1", 6, N, SH::None, RA::Handler, To<39>, To<51>},
    {53, "SCREEN_13", Keep, N | B, SH::None, RA::Handler, To<54>, To<51>},
    {54, "SCREEN_14", 7, N | B | H, SH::None, RA::Handler, To<55>, To<53>},
    {55, "SCREEN_15", 7, B, SH::DoVerticalPositioning, RA::Handler, To<56>, To<54>},
    {56, "SCREEN_15_2", 7, B, SH::DoVerticalPositioning, RA::Handler, To<57>, To<55>},
    {57, "SCREEN_16", 0, B | X | R, SH::ShowLimitsAndBalance, RA::Handler, Stays, To<56>},
    {58, "SCREEN_16_2", 0, N | B | X | R, SH::ShowLimitsAndBalance, RA::LimitsPage, Stays, To<18>},
    {59, "SCREW_HINT_SCREEN", Keep, N, SH::None, RA::Handler, ScrewHintReturn, ScrewHintReturn},
    {60, "VISIBLE", Keep, N, SH::VisibleView, RA::Handler, Stays, Dash},
    {61, "FATAL_ERROR", 0, X, SH::FatalErrorText, RA::Handler, Stays, Dash},
    {62, "SHOW_CAMERA_STATUS", 2, N, SH::None, RA::Handler, Stays, Dash},
    {63, "EXPERIMENTAL", 0, X | L, SH::DoExperimental, RA::Handler, Stays, Dash},
    {64, "QUICK_INTRODUCTION", Keep, N | B, SH::LiveLightProfile, RA::Handler, To<74>, To<1>},
    {65, "QUICK_LIGHT_PROFILE", 0, L, SH::LiveLightProfile, RA::Handler, Stays, Dash},
    {66, "QUICK_FOCUS", 1, L, SH::DoQuickFocus, RA::Handler, Stays, Dash},
    {67, "QUICK_SCAN_WIDTH", 2, L, SH::DoQuickScanWidth, RA::Handler, Stays, Dash},
    {68, "QUICK_VERTICAL_POSITIONING", 3, L, SH::DoVerticalPositioning, RA::QuickVertical, Stays, Dash},
    {69, "QUICK_TO_FOCUS_REMOVE_AOP_INSERT_ORIG_GUIDE", 1, 0, SH::QuickTransferToFocus, RA::Handler, To<70>, Dash},
    {70, "QUICK_TO_FOCUS_INSERT_FOCUS_PATTERN", 1, 0, SH::DoScreenValidate04, RA::QuickFocusPatternNext, To<66>,
     Dash},
    {71, "QUICK_FROM_FOCUS_TO_SWU", 2, N, SH::None, RA::QuickSheetMotorUpNext, To<67>, Dash},
    {72, "QUICK_FROM_FOCUS_TO_VPU", 3, N, SH::None, RA::QuickSheetMotorUpNext, To<68>, Dash},
    {73, "TEST", 0, N, SH::None, RA::PageTour, Stays, Dash},
    {74, "QUICK_EMPTY", 0, L, SH::DoQuickEmpty, RA::QuickEmpty, Stays, Dash},
};
// Checks the number of rows only. The order of the step numbers has to be kept by hand.
static_assert(std::size(kRows) == kLastStep);

// Indexed by the value of StepHandler, so the names must follow the order of the enumeration. The
// assertion below catches a wrong count, but two swapped names would still compile.
constexpr const char* kHandlerNames[] = {
    "None",
    "HintArrows",
    "DoScreenValidate00",
    "DoScreenValidate01",
    "ShowCameraStatus",
    "ScanForStitchWires",
    "DoScreenValidate04",
    "DoScreen03WithValidate",
    "DoScreen04",
    "DoScreen04_6",
    "DoScreen04_6_2",
    "DoScreen04_7",
    "DoScreen04OapFocus",
    "DoScreen05_2",
    "DoVerticalPositioning",
    "DoScreen09",
    "DoScreen10",
    "DoScreen12",
    "ShowLimitsAndBalance",
    "VisibleView",
    "FatalErrorText",
    "DoExperimental",
    "LiveLightProfile",
    "DoQuickFocus",
    "DoQuickScanWidth",
    "QuickTransferToFocus",
    "DoQuickEmpty",
};
static_assert(std::size(kHandlerNames) == static_cast<size_t>(StepHandler::DoQuickEmpty) + 1);

}  // namespace

const StepRow* FindStepRow(int step)
{
    // The range check has to come before the subtraction, as step 0 would otherwise read index -1.
    // The pointer refers to the static table, so callers need not free it and may keep it.
    return IsWizardStep(step) ? &kRows[step - 1] : nullptr;
}

std::string GetStepName(int step)
{
    const StepRow* row = FindStepRow(step);
    // A number without a row gives "CAC_WIZARD_STEP_SCREEN_DEFAULT", so log lines and headers have
    // a name for any value.
    return std::string("CAC_WIZARD_STEP_") + (row ? row->name : "SCREEN_DEFAULT");
}

// The result depends on where the user came from. Step 39 entered from section 2 stays in 2, but
// entered from section 3 it moves to 5; step 19 keeps whatever section was current, and so does an
// unknown step.
int SectionAfter(int step, int current)
{
    const StepRow* row = FindStepRow(step);
    if (!row || row->section == kSectionKeep)
        return current;
    if (row->section == kSectionFiveUnlessTwo)
        return current == 2 ? 2 : 5;
    return row->section;
}

int NextStepOf(int step, const StepConditions& c)
{
    const StepRow* row = FindStepRow(step);
    return row ? row->next(c) : kStays;
}

int BackStepOf(int step, const StepConditions& c)
{
    const StepRow* row = FindStepRow(step);
    return row ? row->back(c) : kNoChange;
}

uint32_t ButtonsOf(int step)
{
    const StepRow* row = FindStepRow(step);
    return row ? row->buttons : 0;
}

const char* StepHandlerName(StepHandler handler)
{
    const auto index = static_cast<size_t>(handler);
    // The bound covers values cast from outside the enumeration; a negative one becomes a huge
    // size_t and ends at "?" as well.
    return index < std::size(kHandlerNames) ? kHandlerNames[index] : "?";
}

int HintLabelId(int step)
{
    // Of the steps whose row carries the hint button, only step 6 falls through to the default
    // label. A step that gains BTN_HINT should be considered here and in HintActionFor together,
    // or it takes over the label and the action of step 6.
    switch (step) {
    case 1:
    case 2:
        return 6389;
    case 4:
    case 5:
    case 7:
    case 19:
    case 23:
    case 26:
    case 35:
    case 39:
    case 46:
    case 50:
    case 54:
        return 6373;
    case 22:
        return 6366;
    case 36:
        return 6369;
    default:
        return 6355;
    }
}

// Returns what a press of the hint button should do, as an action, a target step and a number that
// tells the screw hints apart (0 to 4; it is 0 for the other actions). The caller carries it out.
HintAction HintActionFor(int step, int cameras)
{
    switch (step) {
    case 1:
        // With one camera the centering steps are passed over, just as Next4 does. Any other
        // count, 0 included, enters them at CENTER_NUT_01.
        if (cameras == 1)
            return {HintAction::GoNextTo, CAC_WIZARD_STEP_SCREEN_VALIDATE_00, 0};
        return {HintAction::EnterStepAt, CAC_WIZARD_STEP_CENTER_NUT_01, 0};
    case 2:
        return {HintAction::EnterStepAt, CAC_WIZARD_STEP_CENTER_NUT_01, 0};
    case 4:
        return {HintAction::ScrewHint, CAC_WIZARD_STEP_SCREW_HINT_SCREEN, 0};
    case 7:
    case 26:
        return {HintAction::ScrewHint, CAC_WIZARD_STEP_SCREW_HINT_SCREEN, 1};
    case 19:
    case 39:
    case 54:
        return {HintAction::ScrewHint, CAC_WIZARD_STEP_SCREW_HINT_SCREEN, 2};
    case 35:
    case 46:
        return {HintAction::ScrewHint, CAC_WIZARD_STEP_SCREW_HINT_SCREEN, 3};
    case 23:
    case 50:
        return {HintAction::ScrewHint, CAC_WIZARD_STEP_SCREW_HINT_SCREEN, 4};
    // The one way from step 22 into the steps 23 to 25, which Next22 passes by.
    case 22:
        return {HintAction::GoNextTo, CAC_WIZARD_STEP_SCREEN_04_SWAS_1, 0};
    case 36:
        return {HintAction::RedoRoughVertical, CAC_WIZARD_STEP_SCREEN_04_6_2, 0};
    // Serves step 6, whose hint moves on to step 7, while its Next button goes straight to 11.
    default:
        return {HintAction::GoNextTo, CAC_WIZARD_STEP_CENTER_NUT_02, 0};
    }
}

}  // namespace lensguide
