// The A2 software oscilloscope's decisions that need no window: template
// 206, the start-up plan by scanner kind, the nominal SWU value and its
// limits from the host's record or the suite ini, the scan start/stop search
// on the mark lines with its storage per DPI mode and the write at Exit, the
// live gain/offset step limit, the SWU assistance steps, the sheet position
// text, the mouse read-out and the results record's two SWU values.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "optotune/oscilloscope/OscilloscopeRules.h"

class CIni;
namespace qln::worker {
struct A2LightPathParamRecord;
}

namespace qln::optotune {

// Dialog 206 "Software Oscilloscope".
const DialogTemplate& A2OscilloscopeTemplate();
// The auto radio groups of template 206.
const std::vector<std::vector<int>>& A2RadioGroups();

// ---- Start-up by scanner kind ----
struct A2ScannerKind {
    int type = 3;
    int family = 0;
    int generation = 9;
    int cameraCount = 1;
    int dpiModeCount = 1;
    int dpiOfMode[3] = {0, 0, 0};
    bool colour = true;
    bool family11 = false;
    int model = 0;                   // inquiry page 192 byte 65
    bool page193Byte85Bit0 = false;  // colour buttons on a monochrome scanner
    bool page196Byte11Bit0 = false;  // "Gra&y"
    bool stitchWireDistance = false; // the stitch-wire record read the distance
    bool IsA2() const { return type == 3 || type == 8 || type == 9; }
    bool IsType7Or8() const { return type == 7 || type == 8; }
};

struct A2StartUpPlan {
    std::vector<std::pair<int, bool>> visibility;  // shown (true) or hidden, in order
    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    bool swuDisplayActive = true;
    bool fillMtfEdits = false;
    bool showAverageCount = false;
    bool loadReferenceProfiles = false;
    int startColour = 4;
    bool writeDpiMode = false;
    int newDpiMode = 0;       // resolution written (mode 1)
    bool hideFocusAndReadOut = false;  // layout step: narrow the dialog
    bool IsShown(int id, bool initial = true) const;
};
// Steps 5-19 of OnInitDialog for the kind; factory mode from the
// environment.
A2StartUpPlan PlanA2StartUp(const A2ScannerKind& kind, bool factoryMode);

// ---- Layout ----
// Measured once by OnInitDialog on the resource layout (pixels).
struct A2LayoutMetrics {
    int scrollHeight = 0;
    int leftMargin = 0;
    int gap = 0;            // between the left and right detail views
    int rightMargin = 0;    // right of the views
    int focusTop = 0;
    int focusGap = 0;       // from the views' right edge to the focus text
    int focusWidth = 0;
    int bottomMargin = 0;
    int lineHeight = 0;     // a: the height of 1113
    int referenceBand = 0;  // below the reference image button
};
struct A2FitResult {
    PixelRect overview, overviewScroll;
    PixelRect leftDetail, leftScroll, rightDetail, rightScroll;
    PixelRect leftReference, rightReference;
    PixelRect focusColumn;  // the focus text and the SWU display
};
// The WM_SIZE layout for the client size: view height b = (H - 4a) x 0.385
// and reference height c = H - 4a - 2b with the reference views, else
// b = (H - 3a) x 0.5 and c = 0. No rectangle gets a negative size.
A2FitResult A2FitViews(const A2LayoutMetrics& m, int width, int height, bool referenceShown);

// ---- Settings ----
// The SWU record's nominal sum, target and the two limits the dialog keeps
// (-1e9: not given).
struct A2SwuSettings {
    double nominalSum = 6.0;
    double target = 6.0;
    double deviationLimit = -1e9;
    double centringLimit = -1e9;
};
struct A2SettingsSource {
    const qln::worker::A2LightPathParamRecord* host = nullptr;
    std::string programFolder;  // with a closing "/"
    std::string familyCode;     // model folder name; may be empty
    bool serviceProgram = false;  // "Service" or "FidelloServiceGui" runs
};
// The suite ini LoadSettings looks at: <program><model>/Fidello.ini when it
// exists, else <program><model>/FullCalib.ini for the service programs,
// else <program>Fidello.ini.
std::string ChooseA2SuiteIni(const A2SettingsSource& source, const std::function<bool(const std::string&)>& exists);
// Reads section "A2LightPathAdjustment" of a loaded suite ini into the
// settings (6.6831 and 0.5 when the section does not read), logging as
// LoadSettings logs.
void ReadA2SwuSettings(const CIni& ini, A2SwuSettings& settings);
// LoadSettings: the host's record when its SWU is above 0, else the suite
// ini; without one the settings stay as they were.
void LoadA2SwuSettings(const A2SettingsSource& source, A2SwuSettings& settings);

// ---- Scan start and stop ----
// Normalises one mark line in place: the first m values become 214; from m
// on every value is scaled to 214 by the largest raw value met so far
// walking right, then the same walking left from the end down to m.
void NormaliseMarkLine(uint8_t* line, int length, int m);
// Writes a normalised colour line into one line of an interleaved picture
// buffer (bytesPerPixel 3: channel 0-2; 1: the channel is ignored). Only the
// pixels inside both the line and the picture's width are written.
void WriteLineIntoPicture(const uint8_t* line, int length, uint8_t* pixels, int width, int bytesPerPixel,
                          int channel);

struct DarkMark {
    double left = -1.0, right = -1.0, centre = -1.0;
};
// The first dark run (below threshold) met walking from `from` towards `to`
// (either direction, both inclusive, clipped to the line): its edges
// interpolated between the pixels on both sides of the threshold and their
// centre. False without one.
bool FindDarkMark(const uint8_t* line, int length, int from, int to, int threshold, DarkMark& mark);

struct StartStopResult {
    bool found = false;
    double leftCentre = -1.0, rightCentre = -1.0;  // green centres
    int start = -1, stop = -1;
    std::vector<double> markerPositions;  // code 4 marks found on the way
};
// Searches the two marks 0.15-0.45 mm wide in the red, green and blue lines
// within 2 x resolution pixels of both ends and derives the scan window:
// centre +- 9 x resolution (stop - 1).
StartStopResult FindScanStartStop(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int length,
                                  int resolution);

// The found windows of the first three DPI modes (camera A only).
struct A2StartStopStore {
    bool found[3] = {false, false, false};
    int starts[3][8];
    int stops[3][8];
    A2StartStopStore();
    bool Any() const { return found[0] || found[1] || found[2]; }
};
// Stores the window found at resolution g in mode `index` and scaled into
// every other mode whose resolution differs; an index outside 0..2 stores
// nothing.
void StoreStartStop(A2StartStopStore& store, int index, int modeCount, const std::function<int(int)>& dpiOfMode,
                    int g, int start, int stop);

// What Exit writes to the scanner.
class IA2StartStopWriter {
public:
    virtual ~IA2StartStopWriter() = default;
    virtual int DpiOfMode(int mode) = 0;
    virtual int WriteDpiMode(int dpi) = 0;
    virtual int WriteCameraStartStop(const int* starts, const int* stops, int count) = 0;
    virtual int CommitToFlash() = 0;
};
// Writes mode by mode the windows found (at most the first three modes
// below the mode count) and commits once when one was written. The number of
// modes written; errors are not reported.
int WriteFoundStartStops(const A2StartStopStore& store, int modeCount, int cameraCount, IA2StartStopWriter& writer);

// The process-wide resolution and CIS start/stop table of the search.
struct CisStartStopTable {
    int resolution = -1;
    int starts[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int stops[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
CisStartStopTable& FindStartStopTable();
void ResetFindStartStopTableForTesting();

// ---- Live gain/offset ----
// n = twice the mode value when it lies in 16..49, else 30.
int LiveGainOffsetStepLimit(int modeValue);
bool LiveGainOffsetFinished(int steps, int modeValue, bool goodResult);
// 193 on colour scanners, 214 otherwise.
int A2ScanLevel(bool colourScanner);

// ---- SWU assistance ----
// The A2 table's needs beyond those of the main dialog's steps:
// EnableSwuButtons works the A2 position group and buttons (1110, 1111, 1112,
// 1114, 1178, 1121), MoveAndWait is MoveToPosition.
class IA2SwuAssistancePort : public ISwuAssistancePort {
public:
    virtual void EnableFineTune(bool on) = 0;
    // The pixel mask, with "Use Pixel Mask" following it.
    virtual void SetPixelMask(bool on) = 0;
    virtual void ClearMissCount() = 0;
    virtual int ResetScanSystem() = 0;
};
// StepSwuAssistance for the step (updated as the table says).
void StepA2SwuAssistance(int& step, IA2SwuAssistancePort& port);

// The loop's measuring steps decide from the counters.
enum class A2SwuLoopAction { None, ToStep5, KPlatesMissing, ToStep8 };
// Step 2: the SWU counter at its target moves on; misses above half the
// K-plate 1 target fail. Step 4 moves on at once; step 6 moves on when the
// K-plate 2 counter equals its target.
A2SwuLoopAction A2SwuLoopDecision(int step, int swuSamples, int swuTarget, int misses, int kPlate1Target,
                                  int kPlate2Samples, int kPlate2Target);

// ---- Read-outs ----
// Bytes 2-5 of the status record, big-endian in 1/1200 inch, as "%.0f mm";
// "unavailable" when the read failed or gave fewer than 6 bytes.
std::string SheetPositionText(bool readOk, const uint8_t* status, int received);

// The overview's mouse read-out with the focus curve's smallest and largest
// value since the pointer entered.
class A2MouseReadout {
public:
    // index -1: no pixel under the pointer; the text is emptied and the
    // extremes forgotten.
    std::string Text(int index, int value, bool focusCurve, int focusValue);
    void Leave();

private:
    bool m_bHaveRange = false;
    int m_iMin = 0;
    int m_iMax = 0;
};

// The host's results record holds the SWU deviation, then the SWU centring,
// as its first two doubles.
void StoreSwuResults(void* results, double deviation, double centring);
void ReadSwuResults(const void* results, double& deviation, double& centring);

}  // namespace qln::optotune
