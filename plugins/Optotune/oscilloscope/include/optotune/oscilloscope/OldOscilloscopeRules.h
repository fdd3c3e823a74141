// The older "Software Oscilloscope"'s decisions that need no window: its
// dialog template 581, the set-up by scanner kind, the layout metrics, the
// fit and K-plate layout arithmetic, the colour selection and check-box
// rules, the K-plate view's caption and width/centre values and the start/
// stop markers of "Show St/St". The strings, the dialog-unit rule, the print
// header, the edit rules and the file names are the main dialog's
// (OscilloscopeRules.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "optotune/oscilloscope/OscilloscopeRules.h"

namespace qln::optotune {

// Dialog 581 "Software Oscilloscope".
const DialogTemplate& OldOscilloscopeTemplate();

// The model byte (inquiry page 192 byte 65) that shows "&Quick Correct" and
// the MTF controls outside factory mode.
inline constexpr int kModelWithMtf = '$';

// ---- Set-up ----
// The scanner's start colour: blue for colour scanners and those with page
// 193 byte 85 bit 0, gray for the others (the green start of the other
// scanners needs that bit too, so it is never taken).
int OldStartColour(const OscScannerKind& kind);
// OnInitDialog's decisions for the kind: texts, checks, shown and enabled
// controls in order, the 997 preset (family group 2), the DPI mode written
// (600 when there are two modes or more), the MTF limits, the averaging
// count, the pixel mask and the start colour. `cameraAdjustMode` stands for
// family group 2.
OscStartUpPlan PlanOldStartUp(const OscScannerKind& kind, bool factoryMode);
// Outside factory mode and without the model byte '$' the focus column is
// left out and the dialog narrowed.
inline bool OldFocusColumnShown(const OscScannerKind& kind, bool factoryMode)
{
    return factoryMode || kind.model == kModelWithMtf;
}

// ---- Layout ----
struct OldLayoutMetrics {
    int leftMargin = 0;       // M: left edge of the left detail view
    int gap = 0;              // G: between the left and the right detail view
    int rightMargin = 0;      // R: right of the right detail view
    int focusTop = 0;         // the overview's top
    int bottomMargin = 0;     // below the left detail view ("Dummy")
    int scrollHeight = 0;     // S: height of the overview's scroll bar
    int lineHeight = 8;       // L: height of text 1113
    int belowReference = 0;   // dialog height below "Reference &Image"
    int focusWidth = 0;       // width of the focus text 1116
};
// The resource positions the metrics are taken from (client pixels).
struct OldLayoutInputs {
    PixelRect leftDetail, rightDetail, dummy, overview, overviewScroll, lpfText, referenceButton, focusText;
    int dialogWidth = 0;
    int dialogHeight = 0;
    bool focusColumnShown = true;
};
struct OldMeasuredLayout {
    OldLayoutMetrics metrics;
    bool narrowed = false;  // focus column left out
    int dialogWidth = 0;    // the width the dialog takes
};
OldMeasuredLayout MeasureOldLayout(const OldLayoutInputs& in);

struct OldFitResult {
    int viewHeight = 0;       // D
    int referenceHeight = 0;  // E
    PixelRect overview, overviewScroll;
    PixelRect leftDetail, leftScroll, rightDetail, rightScroll;
    PixelRect leftReference, rightReference;
    PixelRect focusColumn;  // focus text 1116, SWU display 1142, "Fine tune SWU"'s extent
};
// FitDialog's arithmetic for the client width and height.
OldFitResult FitOldViews(const OldLayoutMetrics& m, int width, int height, bool referenceShown);

struct OldKPlateRects {
    PixelRect overview, overviewScroll;
    PixelRect leftDetail, leftScroll, rightDetail, rightScroll;
    PixelRect leftReference, rightReference;  // heights kept
    PixelRect lpfControl, widthCentre;        // only meaningful when on
};
// ArrangeKPlateViews' arithmetic on the current rectangles (on: three rows
// with the light profile control between the overview and the detail views
// and the width/centre control between the detail views; off: two rows).
OldKPlateRects ArrangeOldKPlateViews(const OldKPlateRects& current, bool on);

// ---- Colour selection ----
struct OldColourChange {
    bool changeScanMode = false;  // restart request, Quick Correct average and MTF dropped
    bool stop = false;            // the loop stops (and restarts)
    bool scaEnabled = true;       // "SCA" (1146)
    const char* log = "";
};
// A colour button with the scan in `previous` (0 red, 1 green, 2 blue, 4 gray).
OldColourChange PlanOldColourSelection(int previous, int colour);
// The text of the hidden 1117 for the colour.
const char* OldColourName(int colour);

// ---- Flags the check boxes set ----
// The stitch-area analysis and SCA flags: set and cleared together, except
// that the scan loop clears the analysis alone and sets it when "Brisel.OAP"
// is there.
struct StitchAreaFlags {
    bool analysis = false;
    bool sca = false;
    void SetBoth()
    {
        analysis = true;
        sca = true;
    }
    void ClearBoth()
    {
        analysis = false;
        sca = false;
    }
    void ClearAnalysis() { analysis = false; }
    void SetAnalysis() { analysis = true; }
};

struct OldScopeFlags {
    StitchAreaFlags stitch;
    bool diffScan = false;
    bool liveGainOffset = false;
    bool showStartStop = false;
    bool rgb = false;
    bool focusCurve = false;
    bool markers = false;
    bool markersCopy = false;
    bool quickCorrect = false;
    bool mtf = false;
    bool srgb = false;
    bool restart = false;
    bool stop = false;
    bool average = false;
};
// What a check box asks of the dialog besides the flags.
struct OldCheckEffect {
    bool uncheck = false;            // the box is unchecked again at once
    bool restartQuickAverage = false;
    bool enableMtf = false;
    bool createFocusTest = false;
    bool createMtfTest = false;
    bool uncheckMtf = false;         // MTF (1130) was on and is unchecked
    bool enableTextLabel = false;    // the left detail view's text label
    bool clearMarkers = false;       // marker buffer cleared, markers off
    bool removeOverlays = false;     // the views lose their colour lines
    bool setLogging = false;         // 1126: log the next reads
};
struct OldCheckState {
    bool checked = false;
    bool corrected = false;      // "C&orrected" checked
    bool quickCorrect = false;   // "&Quick Correct" checked
    bool gray = false;           // gray selected
    bool focusTest = false;      // a focus test exists
};
// The check boxes 1126, 1128, 1129, 1130, 1139, 1141, 1146, 1147, 1148,
// 1149 and 1165: the flags follow, the effect says what else happens.
OldCheckEffect ApplyOldCheckBox(int id, const OldCheckState& s, OldScopeFlags& flags);

// ---- K-plate view ----
// "Camera Center offset:  %.2f ..." with the means of cameras A to E.
std::string CentreOffsetCaption(const double means[5]);
// Half camera A's pixel count, or with a camera layout half of camera A's
// pixel count and the selected camera's CIS stop.
double KPlateCentreReference(int pixelsOfA, bool hasLayout, int cisStopOfSelected);
// The value each camera's centre-offset average receives.
inline double CentreOffsetSample(double linePosition, int pixelsBefore, double reference)
{
    return linePosition - pixelsBefore - reference;
}
// The width/centre control's six values and its two good flags.
struct WidthCentreValues {
    int mode = 2;
    int scale = 100;
    double width = 0.0;
    double widthRange = 20.0;
    double centreScale = 100.0;
    double centre = 0.0;
    bool widthGood = false;
    bool centreGood = false;
};
// valid: the selected camera has a valid measurement. The width is good
// above 0, the centre when neither edge state is 3.
WidthCentreValues WidthCentreFor(bool valid, double widthMean, double centreMean, double widthValue, int leftEdgeState,
                                 int rightEdgeState);
// The light profile control's centre over the selected camera.
inline int LpfControlCentre(int pixelsBefore, int pixelsThrough) { return (pixelsBefore + pixelsThrough + 40) / 2; }

// ---- Show St/St ----
// Ranges not read keep their start of -1 and mark nothing.
struct StartStopMarkInputs {
    int set0Start = -1, set0Stop = -1;  // start/stop set 0
    int set1Start = -1, set1Stop = -1;  // start/stop set 1
    int option13 = -1, option13Stop = 0;  // scan option 13 and the stop it is added to
    int cameras = 0;
    int pixels[8] = {};  // each camera's pixels
    int rangeStart[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, rangeStop[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int cisStart[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, cisStop[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int resolution = 0;
};
// Fills the marker buffer (cleared first) as "Show St/St" marks it: set 0
// with 3, option 13 plus its stop with 6, set 1 shifted by all cameras but
// the last with 3, each camera's range with 2 where unmarked and 1 where
// marked, each CIS range with 1 where marked and 5 where not, and 4 one
// sixth of the resolution inside the cameras' inner ends. Positions outside
// the buffer are left out.
void MarkStartStop(const StartStopMarkInputs& in, std::vector<uint8_t>& markers);

}  // namespace qln::optotune
