// The page texts of the wizard: CCAW_PageText, the drawer of every page's
// title, instruction paragraphs, picture labels, section list, quick-mode
// list, status lines and debug header, all from the plug-in's string table.
//
// What the drawer draws for a step and a part is data: PageTextOps and
// PartTextOps give the step's texts as a list of drawing operations (string
// numbers, places, fonts) for the step's conditions, and the geometry of the
// status lines, the section list and the quick list are plain functions.
// The drawer runs the operations on a page DC.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "controls/Gdi.h"

class QPainter;

namespace lensguide {

class CCameraAdjustmentStepMachine;

// ---------------------------------------------------------------- geometry

inline constexpr int kStatusLeft = 259;   // + m_iStatusLeft
inline constexpr int kStatusRight = 753;  // - m_iStatusRight
// Top of status line n of a step: 225 + statusTop + 25 n; steps 11, 18 and
// 38 take |n|, steps 12 and 13 start 50 pixels higher.
int StatusLineTop(int step, int n, int statusTop = 10);
// Top of section row n (1..7) of the section list.
int StepListRowTop(int n);
// The section list's string per row 1..7; 0 outside.
int StepListStringId(int n);
// The font height (at most `fontHeight`, at least 10) at which every word
// of `text` fits `width` pixels in the pages' bold Verdana: a section name
// wider than its row at the layout's height ("Introducti") is drawn
// smaller, whole.
int FittingFontHeight(const std::string& text, int width, int fontHeight);

// A rectangle left, top, right, bottom.
struct CTextRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CTextRect&) const = default;
};
// Top of quick entry i (0..4) from the quick list's rectangle and the left
// edge of the page's main area: gap = areaLeft - list right, height h =
// (list bottom - 4 gap - list top) / 5, top = list top + (gap + h) i + 9.
int QuickEntryTop(const CTextRect& quickList, int mainAreaLeft, int i);
inline constexpr int kQuickEntries = 5;

// What the page composition hands the drawer of its page layout: the quick
// list, the camera tabs, the quick light profile's selector boxes and the
// scan-width scale, as it last set them, and whether the debug view is on.
struct CPageTextLayout {
    bool debugView = false;
    CTextRect quickList{30, 126, 200, 426};
    int mainAreaLeft = 226;
    CTextRect mainArea{226, 77, 785, 775};
    std::array<CTextRect, 4> cameraTabs{};
    // A labelled box of the page: the colour selector itself and its three
    // colour boxes, and the option boxes "Quick Correct", "Quick Sheet" and
    // "Show Pattern" (x, y, width, height as the page layout holds them).
    struct Box {
        bool shown = false;
        int x = 0, y = 0, width = 0, height = 0;
        std::string text;
    };
    Box colorSelector;
    std::array<Box, 3> colorBoxes;
    std::array<Box, 3> optionBoxes;
    CTextRect scanWidthScale;
};

// ---------------------------------------------------------------- dispatch

// The conditions a step's texts depend on.
struct StepTextConditions {
    bool atac = false;         // the worker's m_bAtacScanner
    int cameras = 2;           // CScanner::GetCameraCount
    bool useQuickSheet = false;
    int wizardMode = 1;        // the owner's m_iWizardMode
    int screwHintKind = 0;     // the owner's m_iScrewHintKind
    int contScanCamera = 0;    // the continuous scan's current camera
    int pageWidth = 800;       // m_iPageWidth
    int statusFont = 20;       // the drawer's m_iStatusFont
};

// One drawing operation of a step's texts.
struct TextOp {
    enum Kind {
        Text,        // ids (with sep) and the suffix, at top/left/right
        Status,      // a status line: m_strText loaded (id > 0), kept (0) or cleared (-1), then drawn
        StepList,    // DrawStepList
        QuickList,   // DrawQuickList
        LightProfileLabels,  // the quick light profile's selector labels
        ScanWidthLabels,     // the quick scan width's scale labels
        Elapsed,     // m_szElapsed right of the measured rectangle, opaque
        SetLastLine, // m_iLastLine := value
    };
    enum Suffix { NoSuffix, PatternSuffix, FocusPatternSuffix, SheetName };
    Kind kind = Text;
    std::array<int, 3> ids{};        // 0: unused
    std::array<const char*, 2> sep{"", ""};  // between ids 0-1 and 1-2
    Suffix suffix = NoSuffix;
    const char* suffixSep = "";
    int top = 0, left = 0, right = 0;
    int bottom = 0;  // 0: top + 10 x font
    int font = 20;
    int align = 0;   // 0 left, 1 centred, 2 right
    bool transparent = true;
    bool measure = false;  // the rectangle kept in m_rcMeasured
    bool warnLength = false;  // each text over 220 characters logs the warning
    int value = 0;   // SetLastLine
};
using TextOps = std::vector<TextOp>;

// The steps that have texts: 1 .. 74.
bool IsTextStep(int step);
// The page column of a step (part 0); empty for a step without texts and
// for step 73.
TextOps PageTextOps(int step, const StepTextConditions& c);
// The parts column of a step for a part other than 0 ("page again" gives
// the page column).
TextOps PartTextOps(int step, int part, const StepTextConditions& c);
// The string numbers of a list of operations in drawing order (the ids of
// the text and status operations, the section list's 6207 and section
// strings for S, the quick list's strings for Q).
std::vector<int> StringIdsOf(const TextOps& ops);

// The warning a paragraph text of more than 220 characters logs, "" for a
// shorter one.
std::string LengthWarning(int id, const std::string& text);

// The pattern kind names of the debug header; "" outside 0..10.
const char* PatternKindName(int kind);
// Steps whose debug header shows no pattern line: 1-5 and 11-17.
bool DebugHeaderShowsPattern(int step);

// ---------------------------------------------------------------- drawer

class CCAW_PageText {
public:
    explicit CCAW_PageText(CCameraAdjustmentStepMachine* owner = nullptr);

    // Drawing primitives. align 0 left, 1 centred, 2 right.
    void DrawTextBox(int top, int left, int right, const std::string& text, int align, int fontHeight, QPainter* dc,
                     bool transparent, bool measure, bool noDraw);
    int MeasureTextWidth(int top, int left, int right, const std::string& text, int align, int fontHeight,
                         QPainter* dc, bool transparent, bool measure, bool noDraw);
    void DrawTextAt(QPainter* dc, int x, int y, const std::string& text, int fontHeight, bool transparent, int width,
                    int align);
    void DrawCenteredText(QPainter* dc, int x, int y, int width, const std::string& text, int fontHeight);
    void DrawTitle(int id, QPainter* dc);
    void DrawBody(int id, QPainter* dc, int dy);
    void DrawBody2(int id1, int id2, QPainter* dc);
    void DrawBody3(int id1, int id2, int id3, QPainter* dc);
    void DrawStepList(QPainter* dc);
    void DrawQuickList(QPainter* dc);
    void DrawStepText(QPainter* dc);
    void DrawStepTextLine(QPainter* dc, int part);
    void DrawDebugHeader(QPainter* dc);

    // The conditions of the owner's current step.
    StepTextConditions Conditions() const;

    // Members in the order of the control.
    int m_iLastLine = 0;
    CCameraAdjustmentStepMachine* m_pControle = nullptr;
    int m_iPageWidth = 800;
    int m_iStatusTop = 10;
    int m_iStatusLeft = 14;
    int m_iStatusRight = 14;
    int m_iStatusFont = 20;
    int m_iBodyFont = 25;
    std::string m_strPatternSuffix;
    std::string m_strFocusPatternSuffix;
    std::string m_strSheetName;
    std::string m_szElapsed;
    CTextRect m_rcMeasured;
    std::string m_strText;
    std::string m_strText2;
    std::string m_strText3;
    std::string m_szMessage;

    // The page layout the page composition last set.
    CPageTextLayout m_Layout;

private:
    void Run(const TextOps& ops, QPainter* dc, int step);
    void DrawTextRect(const CTextRect& rect, const std::string& text, int align, int fontHeight, QPainter* dc,
                      bool transparent, bool measure, bool noDraw);
    void WarnLength(int id, const std::string& text);
    void NoTextForStep(int step, const char* beep);
};

}  // namespace lensguide
