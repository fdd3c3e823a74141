// What the oscilloscope dialogs do alike with their overview and detail
// views: zoom by click, the factory read-out under the mouse, the scroll
// bars, the print header and page, the save of the oscilloscope file (name,
// file choice and data file) and the dialog face colour of the SWU display.
#pragma once
#include <QPoint>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/LPFControle.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"

class CContScan;
class CMTFPatternTest;
class CScanner;
class QDialog;
class QScrollBar;
class QWidget;

namespace qln::optotune {

class CLPFControl;
class CSWU_Control;

// How much of a scanned line of `length` samples the views show: the
// scanner's cameras' pixels (the picture's width), not the whole window the
// scan reads, which on a scanner with fewer cameras than the window was laid
// out for ends in samples no camera fills (the trace then covered only part
// of the views).
int ViewLength(const CContScan& scan, int length);

struct OscViews {
    controls::CLPFControle* overview = nullptr;
    controls::CLPFControle* left = nullptr;
    controls::CLPFControle* right = nullptr;
};

// The five views take the places of their statics (1099 right and 1096
// left reference, 1090 right and 1081 left detail, 1082 overview), track
// the mouse and have the dialog look at their events first.
void BuildOscViews(QDialog& dialog, std::map<int, QWidget*>& controls, controls::CLPFControle*& rightReference,
                   controls::CLPFControle*& leftReference, controls::CLPFControle*& rightDetail,
                   controls::CLPFControle*& leftDetail, controls::CLPFControle*& overview);
// The dialog tracks the mouse and looks at the events of every control
// first (the keys where they are delivered: a control the key is not for
// passes it on to the dialog, which does not look again).
void FilterControlEvents(QDialog& dialog, const std::map<int, QWidget*>& controls);
// A press (or double click) of the left or right button at the dialog's
// point goes to the dialog's OnLButtonDown or OnRButtonDown.
template <class Dialog>
void PressOscDialog(Dialog& dialog, Qt::MouseButton button, const QPoint& point)
{
    if (button == Qt::LeftButton)
        dialog.OnLButtonDown(point);
    else if (button == Qt::RightButton)
        dialog.OnRButtonDown(point);
}
// A click at the dialog's point: the view under it zooms in (left button)
// or out; inside the light profile control while it is active and shown,
// the control's own click handling.
void ClickOscViews(const OscViews& views, const QPoint& point, bool leftButton, CLPFControl* lpf, bool lpfActive);
// "%d (%d)": the profile index under the dialog's point over the overview
// and the value the view remembered for it; empty elsewhere.
std::string OverviewReadout(controls::CLPFControle& overview, const QPoint& point);
// A scroll action of a bar: the view it belongs to (the template's bars
// 1089, 1083 and 1091 are the overview's, the left and the right view's)
// scrolls; generation 6 scanners wait 50 ms afterwards.
void ScrollOscView(const OscViews& views, const std::map<int, QWidget*>& controls, QScrollBar* bar, int action,
                   int generation);
// The detail views on the selected camera of `count`: its start and end
// segments (zoom 16) over the pixel sums `borders`; the border after it
// (before it for the last camera); its edges; its segment (zoom 32 first
// when asked).
void ViewCameraStartAndEnd(const OscViews& views, int camera, const int (&borders)[controls::kSegmentEnds]);
void ShowCameraBorder(const OscViews& views, int camera, int count);
void ShowCameraEdges(const OscViews& views, int camera, int count);
void GoToCameraSegment(const OscViews& views, int camera, int count, bool zoom32);
// The scroll bars (overview, left, right) to their views, the detail views'
// link roles and every view's range partner the overview.
void LinkOscViews(const OscViews& views, controls::CLPFControle* leftReference,
                  controls::CLPFControle* rightReference, QScrollBar* const (&bars)[3]);
// Both reference views load the model's reference profile; true when both did.
bool LoadReferenceViews(controls::CLPFControle* leftReference, controls::CLPFControle* rightReference, int model);
// The reference image shown or hidden: both reference views, the button's
// caption (688 / 689) and the note; the dialog grows by `belowButton` when
// shown, else ends 2.5 line heights below the button.
void ShowReferenceViews(QWidget& dialog, bool shown, controls::CLPFControle* leftReference,
                        controls::CLPFControle* rightReference, QWidget* button, QWidget* note, int belowButton,
                        int lineHeight);
// The set-up's view flags: the detail and reference views halve their zoom
// and count the second camera a dummy (or not), the detail views take the
// scanner's resolution and scroll their reference views with them.
void SetUpDetailViews(const OscViews& views, controls::CLPFControle* leftReference,
                      controls::CLPFControle* rightReference, bool dummyCamera, int resolution);
// The views, their scroll bars (1089, 1083, 1091) and the reference views
// take a layout's rectangles: overview, its bar, left view, its bar, right
// view, its bar, left and right reference in that order.
void PlaceOscViews(const OscViews& views, controls::CLPFControle* leftReference, controls::CLPFControle* rightReference,
                   const std::map<int, QWidget*>& controls, const PixelRect (&rects)[8]);
template <class Layout>
void PlaceOscViews(const OscViews& views, controls::CLPFControle* leftReference, controls::CLPFControle* rightReference,
                   const std::map<int, QWidget*>& controls, const Layout& l)
{
    PlaceOscViews(views, leftReference, rightReference, controls,
                  {l.overview, l.overviewScroll, l.leftDetail, l.leftScroll, l.rightDetail, l.rightScroll,
                   l.leftReference, l.rightReference});
}
// The colour radios (1078 red, 1079 green, 1080 blue, 1098 gray): hidden,
// or the one of the scan's colour checked.
void ShowColourButtons(const std::map<int, QWidget*>& controls, bool hidden, int colour);
// The MTF edits (1131, 1132) show the test's black and white levels; the
// test is made when there is none.
void FillMtfEdits(const std::map<int, QWidget*>& controls, std::unique_ptr<CMTFPatternTest>& mtf);
// The overview and the detail views lose their three colour-line overlays.
void ClearColourOverlays(const OscViews& views);
// The SWU display takes the dialog's face colour while its own is unset.
void TakeDialogFaceColour(CSWU_Control& display, const QWidget& dialog);
// A paint of the dialog: the SWU display (when there is one) takes its face
// colour, the dialog counts as painted, and at the first paint the views
// lose their profile data.
void OscDialogPainted(const QWidget& dialog, CSWU_Control* display, bool& painted, bool& viewsInitialised,
                      std::initializer_list<controls::CLPFControle*> views);

// The print header's inputs from the scanner and the fixed-path file.
OscPrintInputs PrintInputsOf(CScanner* scanner, int colour, bool mtfLines, const CMTFPatternTest* mtf);
// Fills the overview's header lines and prints it with both detail views.
void PrintOscViews(const OscViews& views, const std::vector<std::string>& lines);

// The proposed name: "MTF.con" with an MTF test in MTF display, else the
// name of the type the light profile type question gives.
std::string AskSaveName(QWidget* parent, bool mtfWithTest, bool corrected);
// The save file choice in the start folder with the name made unique there;
// on OK the working folder is saved and the Rawtap folder made. False when
// cancelled.
bool BrowseOscilloscopeSavePath(QWidget* parent, std::string name, std::string& path);
// The save file choice of an oscilloscope file in `folder` with the name as
// it is; on OK the working folder is saved and the Rawtap folder made.
bool BrowseOscilloscopeSaveFile(QWidget* parent, const std::string& folder, const std::string& name,
                                std::string& path);
// Writes the MTF form (with the test) or the plain oscilloscope file; the
// three views give the magnifications and centres in file order.
bool WriteOscilloscopeFile(CContScan& scan, const std::string& path, controls::CLPFControle* const (&fileOrder)[3],
                           const CMTFPatternTest* mtf, const controls::CLPFControle& overview,
                           const std::string& extraText);
// The loops' save of the light profile: the proposed name, the save file
// choice and the file, the views in file order right, left, overview (the
// MTF form with `mtf`); a file not written is logged with `who`.
void SaveLightProfileFile(QWidget* parent, CContScan& scan, const OscViews& views, const CMTFPatternTest* mtf,
                          const std::string& focusText, const std::string& who);

}  // namespace qln::optotune
