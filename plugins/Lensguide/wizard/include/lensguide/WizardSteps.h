// The steps of the camera adjustment wizard as data: their numbers and names,
// the section of the step list each highlights, the buttons shown on entry,
// the handler its DoStep runs, and the Next and Back transitions with their
// conditions; the hint button's labels and actions.
#pragma once
#include <cstdint>
#include <string>

namespace lensguide {

enum : int {
    CAC_WIZARD_STEP_DEFAULT = 0,
    CAC_WIZARD_STEP_SCREEN_01 = 1,
    CAC_WIZARD_STEP_SCREEN_02,
    CAC_WIZARD_STEP_SCREEN_HINT_ARROWS,
    CAC_WIZARD_STEP_SCREEN_HINT,
    CAC_WIZARD_STEP_SCREEN_CAMERA_B_NO_MOTOR,
    CAC_WIZARD_STEP_CENTER_NUT_01,
    CAC_WIZARD_STEP_CENTER_NUT_02,
    CAC_WIZARD_STEP_CENTER_NUT_03,
    CAC_WIZARD_STEP_CENTER_NUT_04,
    CAC_WIZARD_STEP_CENTER_NUT_05,
    CAC_WIZARD_STEP_SCREEN_VALIDATE_00,  // 11
    CAC_WIZARD_STEP_SCREEN_VALIDATE_01,
    CAC_WIZARD_STEP_SCREEN_VALIDATE_02,
    CAC_WIZARD_STEP_SCREEN_VALIDATE_03,
    CAC_WIZARD_STEP_SCREEN_VALIDATE_04,
    CAC_WIZARD_STEP_SCREEN_03,  // 16
    CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE,
    CAC_WIZARD_STEP_SCREEN_04,
    CAC_WIZARD_STEP_SCREEN_04_1,
    CAC_WIZARD_STEP_SCREEN_04_2,  // 20
    CAC_WIZARD_STEP_SCREEN_04_3,
    CAC_WIZARD_STEP_SCREEN_04_SWAS_0,
    CAC_WIZARD_STEP_SCREEN_04_SWAS_1,
    CAC_WIZARD_STEP_SCREEN_04_SWAS_2,
    CAC_WIZARD_STEP_SCREEN_04_SWAS_3,
    CAC_WIZARD_STEP_SCREEN_04_4,  // 26
    CAC_WIZARD_STEP_SCREEN_04_4_1,
    CAC_WIZARD_STEP_SCREEN_04_4_2,
    CAC_WIZARD_STEP_SCREEN_04_5,
    CAC_WIZARD_STEP_SCREEN_04_6,  // 30
    CAC_WIZARD_STEP_SCREEN_04_6_2,
    CAC_WIZARD_STEP_SCREEN_04_7,
    CAC_WIZARD_STEP_SCREEN_04_7_1,
    CAC_WIZARD_STEP_SCREEN_04_8,
    CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_1,  // 35
    CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_2,
    CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_3,
    CAC_WIZARD_STEP_SCREEN_05_0,
    CAC_WIZARD_STEP_SCREEN_05_1,
    CAC_WIZARD_STEP_SCREEN_05_2,  // 40
    CAC_WIZARD_STEP_SCREEN_05_3,
    CAC_WIZARD_STEP_SCREEN_05_4,
    CAC_WIZARD_STEP_SCREEN_06_1,
    CAC_WIZARD_STEP_SCREEN_06_2,
    CAC_WIZARD_STEP_SCREEN_07,  // 45
    CAC_WIZARD_STEP_SCREEN_08,
    CAC_WIZARD_STEP_SCREEN_09,
    CAC_WIZARD_STEP_SCREEN_09_2,
    CAC_WIZARD_STEP_SCREEN_10,
    CAC_WIZARD_STEP_SCREEN_11,  // 50
    CAC_WIZARD_STEP_SCREEN_12,
    CAC_WIZARD_STEP_SCREEN_12_1,
    CAC_WIZARD_STEP_SCREEN_13,
    CAC_WIZARD_STEP_SCREEN_14,
    CAC_WIZARD_STEP_SCREEN_15,  // 55
    CAC_WIZARD_STEP_SCREEN_15_2,
    CAC_WIZARD_STEP_SCREEN_16,
    CAC_WIZARD_STEP_SCREEN_16_2,
    CAC_WIZARD_STEP_SCREW_HINT_SCREEN,
    CAC_WIZARD_STEP_VISIBLE,  // 60
    CAC_WIZARD_STEP_FATAL_ERROR,
    CAC_WIZARD_STEP_SHOW_CAMERA_STATUS,
    CAC_WIZARD_STEP_EXPERIMENTAL,
    CAC_WIZARD_STEP_QUICK_INTRODUCTION,
    CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE,  // 65
    CAC_WIZARD_STEP_QUICK_FOCUS,
    CAC_WIZARD_STEP_QUICK_SCAN_WIDTH,
    CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING,
    CAC_WIZARD_STEP_QUICK_TO_FOCUS_REMOVE_AOP_INSERT_ORIG_GUIDE,
    CAC_WIZARD_STEP_QUICK_TO_FOCUS_INSERT_FOCUS_PATTERN,  // 70
    CAC_WIZARD_STEP_QUICK_FROM_FOCUS_TO_SWU,
    CAC_WIZARD_STEP_QUICK_FROM_FOCUS_TO_VPU,
    CAC_WIZARD_STEP_TEST,
    CAC_WIZARD_STEP_QUICK_EMPTY,  // 74
};
inline constexpr int kFirstStep = CAC_WIZARD_STEP_SCREEN_01;
inline constexpr int kLastStep = CAC_WIZARD_STEP_QUICK_EMPTY;
inline bool IsWizardStep(int step) { return step >= kFirstStep && step <= kLastStep; }

// "CAC_WIZARD_STEP_" and the step's name; "CAC_WIZARD_STEP_SCREEN_DEFAULT"
// for a number outside 1-74.
std::string GetStepName(int step);

// Buttons shown on entering a step.
enum StepButton : uint32_t {
    BTN_NEXT = 1u << 0,
    BTN_BACK = 1u << 1,
    BTN_EXIT = 1u << 2,
    BTN_RUN_AGAIN = 1u << 3,
    BTN_EXPERT = 1u << 4,
    BTN_HINT = 1u << 5,
    BTN_CAMERAS = 1u << 6,        // the cameras the scanner has
    BTN_LIGHT_PROFILE = 1u << 7,  // the worker's light profile update
};

// Section column: a value 0-7, or one of these.
inline constexpr int kSectionKeep = -1;          // "="
inline constexpr int kSectionFiveUnlessTwo = -2;  // "5*"
// The section after entering `step` from section `current`.
int SectionAfter(int step, int current);

// The handlers of the later pages, which DoStep reaches through the step
// machine's one dispatch operation.
enum class StepHandler {
    None,
    HintArrows,
    DoScreenValidate00,
    DoScreenValidate01,
    ShowCameraStatus,
    ScanForStitchWires,
    DoScreenValidate04,
    DoScreen03WithValidate,
    DoScreen04,
    DoScreen04_6,
    DoScreen04_6_2,
    DoScreen04_7,
    DoScreen04OapFocus,
    DoScreen05_2,
    DoVerticalPositioning,
    DoScreen09,
    DoScreen10,
    DoScreen12,
    ShowLimitsAndBalance,
    VisibleView,
    FatalErrorText,
    DoExperimental,
    LiveLightProfile,
    DoQuickFocus,
    DoQuickScanWidth,
    QuickTransferToFocus,
    DoQuickEmpty,
};
const char* StepHandlerName(StepHandler handler);

// What a row's DoStep does besides (or around) its handler.
enum class RowAction {
    Handler,              // only the handler (or nothing)
    ClearNextAfter,       // 15: handler, then m_NextStep := 0
    CameraBSkipTo29,      // 21
    AnalysisModeCameraBNext,  // 34
    TakeReturnStepThenHandler,  // 37
    SkipCenteredTo41,     // 39
    NextTo50OrReturn,     // 42
    StitchScanFromStep44, // 44
    ShowNextRedrawTwice,  // 50
    LimitsPage,           // 58
    QuickVertical,        // 68
    QuickFocusPatternNext,  // 70
    QuickSheetMotorUpNext,  // 71, 72
    PageTour,             // 73
    QuickEmpty,           // 74
};

// The facts the conditional transitions look at.
struct StepConditions {
    int cameras = 1;        // the scanner's camera count
    int camera = 0;         // the current camera (1 = camera B)
    bool atac = false;      // the worker reports an ATAC scanner
    bool recordFlag = false;  // the current camera's record flag of the analysis
    bool redoFocusIfSwuChanged = true;
    double firstSwu = -100001.0;
    double lastSwu = -100001.0;
    double swuChangeLimit = 1.0;
    int stepBeforeScrewHint = 0;

    bool CameraBOrOne() const { return camera == 1 || cameras == 1; }
};

// Next column: a step, or kStays (the same step is entered again).
inline constexpr int kStays = -1;
// Back column: a step, or kNoChange (the dash).
inline constexpr int kNoChange = 0;

struct StepRow {
    int step;
    const char* name;  // after "CAC_WIZARD_STEP_"
    int section;
    uint32_t buttons;
    StepHandler handler;
    RowAction action;
    int (*next)(const StepConditions&);
    int (*back)(const StepConditions&);
};

// The row of a step; null outside 1-74.
const StepRow* FindStepRow(int step);
// The Next and Back columns for a step (kStays, kNoChange outside 1-74).
int NextStepOf(int step, const StepConditions& c);
int BackStepOf(int step, const StepConditions& c);
uint32_t ButtonsOf(int step);

// The hint button: its label's string id on a step, and what it does there.
int HintLabelId(int step);
struct HintAction {
    enum Kind {
        GoNextTo,        // m_NextStep := target, GoNext
        EnterStepAt,     // m_Step := target, enter the step
        ScrewHint,       // m_iScrewHintKind := kind, m_Step := 59, enter the step
        RedoRoughVertical,  // m_NextStep := 31, m_bRedoRoughVertical, Next shown, GoNext
    };
    Kind kind;
    int target;     // the step
    int screwKind;  // 0-4 for ScrewHint
};
HintAction HintActionFor(int step, int cameras);
// Where the hint button is drawn.
inline constexpr int kHintButtonX = 427;
inline constexpr int kButtonY = 578;

}  // namespace lensguide
