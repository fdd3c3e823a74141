// The software oscilloscope's decisions that need no window: the string
// table, the dialog templates in dialog units and their conversion to
// pixels, the start-up plan by scanner kind, the edit-text rules, the view
// layout arithmetic, the print header, the proposed file names, the result
// viewer's failure texts and the SWU assistance step machine.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment/ResultViewer.h"

class CScanner;

namespace qln::optotune {

// ---- Strings ----
// The plug-in's string table (616-618, 627-629, 631, 633, 659, 673-677,
// 684, 686-689); an empty text for an id it does not hold.
const std::string& OscString(int id);
// The Windows filter form as Qt name filters (the suite's one conversion).
using ::QtFiltersOf;

// ---- Dialog templates ----
enum class OscControlKind { Button, DefButton, Group, Radio, Check, Static, CentredStatic, Frame, HScroll, Edit };

struct OscControlSpec {
    int id;
    OscControlKind kind;
    const char* text;
    int x, y, w, h;  // dialog units
    bool hidden = false;
    bool disabled = false;
};

struct DialogTemplate {
    const char* caption;
    int width, height;  // dialog units
    std::vector<OscControlSpec> controls;
};

// Dialog 582 "Software Oscilloscope", 580, 186 and 583.
const DialogTemplate& OscilloscopeTemplate();
const DialogTemplate& SelectLightProfileTypeTemplate();
const DialogTemplate& WaitTemplate();
const DialogTemplate& WarningTemplate();

// Windows' dialog-unit rule: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height, each
// rounded as MulDiv rounds.
struct DialogBaseUnits {
    int averageCharWidth = 6;
    int height = 13;
};
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool operator==(const PixelRect&) const = default;
};
// The rectangle between the edges; a right or bottom edge before the left
// or top one gives a width or height of 0.
PixelRect PixelRectFromEdges(int left, int top, int right, int bottom);
int MulDivRound(int value, int numerator, int denominator);
PixelRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int w, int h);

// ---- Start-up by scanner kind ----
struct OscScannerKind {
    int type = 7;
    int family = 0;
    int generation = 7;
    int cameraCount = 4;
    int dpiModeCount = 1;
    int dpiOfMode[2] = {0, 0};
    bool colour = true;
    bool familyGroup2 = false;
    bool family11 = false;
    bool dummyCamera = false;
    int widthInches = 36;
    int model = 0;           // inquiry page 192 byte 65
    bool page193Byte85Bit0 = false;
    bool page193Byte124Bit0 = false;
    bool IsA2() const { return type == 3 || type == 8 || type == 9; }
};

// The scanner's facts the start-up plans read (inquiry pages and family).
OscScannerKind ReadOscScannerKind(CScanner& scanner);

// The last state a plan's visibility list leaves a control in (`initial`
// when the list does not name it).
bool PlannedShown(const std::vector<std::pair<int, bool>>& visibility, int id, bool initial);

struct OscStartUpPlan {
    bool olderScanner = false;
    bool cameraAdjustMode = false;
    bool presetResult997 = false;
    bool dummyCameraFlags = false;
    bool writeDpiMode = false;
    int currentDpi = 0;
    std::map<int, std::string> texts;               // control texts set
    std::map<int, bool> checks;                     // radio and check states set
    std::vector<std::pair<int, bool>> visibility;   // shown (true) or hidden, in order
    std::vector<std::pair<int, bool>> enabling;     // enabled or disabled, in order
    bool fillMtfEdits = false;
    bool showAverageCount = false;
    bool switchPixelMaskOff = false;  // page 193 byte 124 bit 0 clear
    bool pixelMaskBoxShown = false;   // when it reads as on
    bool loadReferenceProfiles = false;
    int startColour = 4;
    bool hideColourButtons = false;
    // The last state a control ends with in the plan (visible unless hidden).
    bool IsShown(int id, bool initial = true) const;
};

// Steps 2-20 of the set-up for the kind; factory mode and whether the
// running program is the spare-part program come from the environment.
OscStartUpPlan PlanStartUp(const OscScannerKind& kind, bool factoryMode, bool spareProgram);
// The colour a scanner starts in (step 19) and whether the colour buttons
// are hidden (step 20 and the colour-button rule).
int StartColour(const OscScannerKind& kind);
bool ColourButtonsHidden(const OscScannerKind& kind);
// The plan's colour radios (1078, 1079, 1080, 1098) by its start colour:
// hidden when the plan hides them, else all cleared but the start colour's
// (0 red, 1 green, 2 blue, any other gray).
void PlanColourButtons(OscStartUpPlan& p);
// The camera buttons (1084-1087, 1100, 1101, 1145, 1144) for cameras A-H.
int CameraButtonId(int camera);
int CameraOfButton(int id);  // -1 for other ids
// Next and previous camera with wrapping (a count below 1 gives 0).
int NextCamera(int camera, int count);
int PreviousCamera(int camera, int count);

// ---- Edit texts ----
// The number Windows' atoi reads: blanks, a sign, digits; 0 without digits,
// saturated at the int range.
int AtoiSaturated(const std::string& text);
struct AverageEdit {
    int count;                        // the new average count
    std::optional<std::string> boxText;  // the text the box is corrected to
};
// An empty text keeps the count; a number below 1 or above 256 is replaced
// by the nearest limit.
AverageEdit ApplyAverageText(const std::string& text, int current);
// MTF black or white edit: the first 100 characters; nothing for an empty
// text, else the integer.
std::optional<int> MtfLevelFromText(const std::string& text);

// ---- Layout ----
struct OscLayoutMetrics {
    int leftMargin = 0;
    int rightMargin = 0;
    int gap = 0;
    int bottomMargin = 0;
    int scrollHeight = 0;
    int labelHeight = 0;
    int focusLeft = 0;
    int focusRightMargin = 0;
    int referenceAreaHeight = 0;
    int focusHeight = 0;
};
struct OscFitResult {
    PixelRect overview, overviewScroll;
    PixelRect leftDetail, leftScroll, rightDetail, rightScroll;
    PixelRect leftReference, rightReference;
    PixelRect focusText;
    int historyLineY = 0;
    int rowHeight = 0;
    int referenceRowHeight = 0;
};
// FitDialog's arithmetic for the client size; no rectangle gets a negative
// width or height.
OscFitResult FitViews(const OscLayoutMetrics& m, int width, int height, bool referenceShown);

struct OscDetailLayout {
    PixelRect overview, overviewScroll;
    PixelRect leftDetail, leftScroll, rightDetail, rightScroll;
    PixelRect lpfControl, widthControl;
};
// The detail layout over the extent [top, bottom) of the overview and detail
// rows and the client width: three equal parts with the LPF and width/centre
// controls in light profile mode, halves otherwise.
OscDetailLayout LayoutDetailViews(const OscLayoutMetrics& m, int width, int top, int bottom, bool lightProfileMode);

// ---- Printing ----
struct OscPrintInputs {
    std::string scannerName;     // empty: none
    std::string scannerId;       // folder name of the fixed-path file; empty: none
    std::string date;            // "d/M-yyyy"
    std::string time;            // "HH:mm:ss"
    int colour = 4;
    bool mtfLines = false;       // factory mode or older scanner, with an MTF test and MTF on
    int mtfLimit = 0;
    int mtfMaxDiff = 0;
    int mtfBlack = 0;
    int mtfWhite = 0;
};
std::string PadTo15(const std::string& label);
// The overview's header lines (at most 20).
std::vector<std::string> PrintHeaderLines(const OscPrintInputs& in);

// ---- File names ----
// The proposed name of SaveLightProfile: "MTF.con" in MTF display with an MTF
// test, otherwise the standard name of the light profile type (1, 2, 3).
std::string ProposedSaveName(bool mtfDisplayWithTest, int lightProfileType, bool corrected);
// The result viewer's arguments and failure texts (shared with the other
// plug-ins that start it).
using ::ViewerArguments;
using ::ViewerFailureText;

// ---- Line averaging ----
// The process-wide number of lines summed into the current average.
int& AveragingCounter();
void ResetAveragingCounterForTesting();
// Adds the line to the sums; when the counter reaches count the averaged
// line becomes sum / count and the sums restart. True when a new average
// was made. sums and averaged hold at least length values.
// `counter` is the caller's own count of summed lines; null: the
// process-wide one.
bool AccumulateAverage(const uint8_t* line, int length, int count, std::vector<int32_t>& sums,
                       std::vector<uint8_t>& averaged, int* counter = nullptr);

// ---- SWU assistance ----
// What a step of the SWU assistance needs from the dialog and the scanner.
class ISwuAssistancePort {
public:
    virtual ~ISwuAssistancePort() = default;
    virtual void ShowWait(const std::string& text) = 0;
    virtual void CloseWait() = 0;
    virtual void Sleep(int ms) = 0;
    virtual int Send137(int qualifier) = 0;
    virtual int PaperReady(int seconds) = 0;
    virtual void ReportError(int code, const std::string& caption) = 0;
    virtual void EnableSwuButtons(bool on) = 0;
    virtual void ResetRecord() = 0;
    virtual bool LoopActive() = 0;
    virtual void StopLoopAndCallBack() = 0;
    virtual void SetStatusMask(int mask) = 0;
    virtual void SetUpScanAndRun() = 0;
    virtual void SetTargetPosition(int position) = 0;
    virtual void MoveAndWait() = 0;
};
// One call of "Fine tune SWU" or of the loop's step end for the step held
// in `step` (updated as the table says).
void RunSwuAssistanceStep(int& step, ISwuAssistancePort& port);

}  // namespace qln::optotune
