/*
 * Builds, places, links and drives the five curve views of an oscilloscope dialog, and prints or
 * saves what they show. BuildOscViews has to run first, because it swaps template controls for the
 * views that the other functions take as pointers or through OscViews. Controls are looked up by
 * number in the dialog's map. Saving runs from SaveLightProfileFile through the name question and
 * the file dialog to WriteOscilloscopeFile, which picks one of two formats by whether an MTF test
 * is present.
 */
#include "optotune/oscilloscope/OscilloscopeViews.h"

#include <QDateTime>
#include <QDialog>
#include <QPalette>
#include <QScrollBar>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "camera/MTFPatternTest.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "operator/FileDialogs.h"
#include "optotune/controls/LPFControl.h"
#include "optotune/controls/SwuControl.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

// The picture width caps the length only when it is positive: width 5000 with length 8000 gives
// 5000, width 0 leaves 8000.
int ViewLength(const CContScan& scan, int length)
{
    const int cameras = scan.m_Pic.m_iWidth;
    return cameras > 0 && cameras < length ? cameras : length;
}


using controls::CLPFControle;

// ReplaceControl deletes each template control after copying its name, geometry and visibility, so
// pointers fetched from the map earlier dangle after this call. The dialog is the parent of the
// new views and destroys them; the reference parameters only borrow them.
void BuildOscViews(QDialog& dialog, std::map<int, QWidget*>& controls, CLPFControle*& rightReference,
                   CLPFControle*& leftReference, CLPFControle*& rightDetail, CLPFControle*& leftDetail,
                   CLPFControle*& overview)
{
    const std::pair<int, CLPFControle**> kViews[] = {
        {1099, &rightReference}, {1096, &leftReference}, {1090, &rightDetail}, {1081, &leftDetail}, {1082, &overview}};
    for (const auto& [id, view] : kViews) {
        *view = static_cast<CLPFControle*>(ReplaceControl(controls, id, new CLPFControle(&dialog)));
        (*view)->setMouseTracking(true);
        (*view)->installEventFilter(&dialog);
    }
}

// Every map entry is dereferenced, so none may be null. Views that BuildOscViews already filtered
// are covered again without harm, as Qt keeps one installation per filter object.
void FilterControlEvents(QDialog& dialog, const std::map<int, QWidget*>& controls)
{
    dialog.setMouseTracking(true);
    for (const auto& [id, w] : controls)
        w->installEventFilter(&dialog);
}

// The point is in dialog coordinates; subtracting a control's pos() turns it into that control's
// own. The left button zooms in around the point, any other button zooms out without using it.
void ClickOscViews(const OscViews& views, const QPoint& point, bool leftButton, CLPFControl* lpf, bool lpfActive)
{
    for (CLPFControle* v : {views.overview, views.left, views.right}) {
        if (!v->IsPointInWindow(point))
            continue;
        if (leftButton)
            v->ZoomInAt(0, point - v->pos());
        else
            v->ZoomOut(0);
    }
    // lpf may be null, and it gets the click only while it is both active and visible.
    if (lpf && lpfActive && lpf->isVisible() && lpf->geometry().contains(point)) {
        if (leftButton)
            lpf->OnLButtonDown(0, point - lpf->pos());
        else
            lpf->OnRButtonDown(0, point - lpf->pos());
    }
}

// Index 1200 with value 87 reads "1200 (87)". A point outside the view or an index of -1 gives an
// empty string. The value is read after GetIndexAtPosition has returned.
std::string OverviewReadout(CLPFControle& overview, const QPoint& point)
{
    if (!overview.IsPointInWindow(point))
        return {};
    const int index = overview.GetIndexAtPosition(point.x() - overview.x());
    if (index == -1)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d (%d)", index, overview.m_iValueAtMouse);
    return text;
}

void ScrollOscView(const OscViews& views, const std::map<int, QWidget*>& controls, QScrollBar* bar, int action,
                   int generation)
{
    const std::pair<int, CLPFControle*> owners[3] = {{1089, views.overview}, {1083, views.left}, {1091, views.right}};
    // sliderPosition() is passed rather than value(), because Qt emits actionTriggered after
    // moving the slider position but before updating the value.
    for (const auto& [id, view] : owners)
        if (bar == FindControl(controls, id))
            view->OnHScroll(CLPFControle::ScrollCodeOf(action), bar->sliderPosition(), bar);
    if (generation == 6)
        plat::SleepMs(50);
}

// The dummy-camera flags go to all four detail and reference views, the resolution only to the two
// detail views. Each detail view gets the reference view of its own side as scroll partner.
void SetUpDetailViews(const OscViews& views, CLPFControle* leftReference, CLPFControle* rightReference,
                      bool dummyCamera, int resolution)
{
    for (CLPFControle* v : {rightReference, leftReference, views.right, views.left}) {
        v->m_bHalveZoom = dummyCamera;
        v->m_bDummyCamera2 = dummyCamera;
    }
    views.left->m_iResolution = resolution;
    views.right->m_iResolution = resolution;
    views.left->m_pScrollPartner = leftReference;
    views.right->m_pScrollPartner = rightReference;
}

void PlaceOscViews(const OscViews& views, CLPFControle* leftReference, CLPFControle* rightReference,
                   const std::map<int, QWidget*>& controls, const PixelRect (&rects)[8])
{
    // The order here fixes the meaning of rects: overview, its bar, left, its bar, right, its bar,
    // left reference, right reference. The widgets are used without a null check, so bars 1089,
    // 1083 and 1091 must be in the map.
    QWidget* const widgets[8] = {views.overview,           FindControl(controls, 1089), views.left,
                                 FindControl(controls, 1083), views.right,              FindControl(controls, 1091),
                                 leftReference,            rightReference};
    for (int i = 0; i < 8; ++i)
        widgets[i]->setGeometry(rects[i].x, rects[i].y, rects[i].w, rects[i].h);
}

// With hidden false the buttons get their check state but are not made visible again. The colour
// values are 0, 1, 2 and 4, so a colour of 3 leaves all four unchecked.
void ShowColourButtons(const std::map<int, QWidget*>& controls, bool hidden, int colour)
{
    const std::pair<int, int> kButtons[] = {{1078, 0}, {1079, 1}, {1080, 2}, {1098, 4}};
    for (const auto& [id, c] : kButtons) {
        if (hidden)
            ShowControl(controls, id, false);
        else
            CheckButton(FindControl(controls, id), c == colour);
    }
}

// The test is created on first use and kept afterwards, so later calls show the limits it holds by
// then. Writing a changed text to a line edit emits textChanged, which runs the command handler if
// ConnectTemplateControls connected that edit.
void FillMtfEdits(const std::map<int, QWidget*>& controls, std::unique_ptr<CMTFPatternTest>& mtf)
{
    if (!mtf)
        mtf = std::make_unique<CMTFPatternTest>();
    SetControlText(FindControl(controls, 1131), std::to_string(mtf->m_iBlack));
    SetControlText(FindControl(controls, 1132), std::to_string(mtf->m_iWhite));
}

// Both views receive the borders before either is told to show a segment: the left one its start,
// the right one its end.
void ViewCameraStartAndEnd(const OscViews& views, int camera, const int (&borders)[controls::kSegmentEnds])
{
    views.left->SetSegmentBorders(borders);
    views.right->SetSegmentBorders(borders);
    views.left->ViewSegmentStart(camera, 16, borders);
    views.right->ViewSegmentEnd(camera, 16, borders);
}

void ShowCameraBorder(const OscViews& views, int camera, int count)
{
    // A border lies between two cameras, so the last camera uses the one before it: with count 8,
    // camera 7 gives 6, while camera 3 stays 3.
    const int first = camera >= count - 1 ? count - 2 : camera;
    views.left->ShowSegmentBorder(first, true, count);
    views.right->ShowSegmentBorder(first, false, count);
}

void ShowCameraEdges(const OscViews& views, int camera, int count)
{
    views.left->ShowSegmentEdge(camera, true, count);
    views.right->ShowSegmentEdge(camera, false, count);
}

void GoToCameraSegment(const OscViews& views, int camera, int count, bool zoom32)
{
    // The zoom is changed before GoToSegment so that the move happens at the new zoom. With zoom32
    // false the current zoom stays.
    if (zoom32) {
        views.left->SetZoom(32);
        views.right->SetZoom(32);
    }
    views.left->GoToSegment(camera, true, count);
    views.right->GoToSegment(camera, false, count);
}

// The bars must come in the order overview, left, right. The overview's bar is updated only after
// it has been attached, and the overview becomes the range partner of the four other views.
void LinkOscViews(const OscViews& views, CLPFControle* leftReference, CLPFControle* rightReference,
                  QScrollBar* const (&bars)[3])
{
    views.overview->AttachScrollBar(bars[0]);
    views.left->AttachScrollBar(bars[1]);
    views.right->AttachScrollBar(bars[2]);
    views.overview->UpdateScrollBar();
    views.left->SetLinkRole(1);
    views.right->SetLinkRole(2);
    for (CLPFControle* v : {rightReference, leftReference, views.right, views.left})
        v->m_pRangePartner = views.overview;
}

bool LoadReferenceViews(CLPFControle* leftReference, CLPFControle* rightReference, int model)
{
    // Both results are stored before they are combined; calling inside the && would skip the right
    // view whenever the left one failed. The model is narrowed to eight bits, so it has to lie
    // within 0 to 255.
    const bool left = leftReference->LoadReferenceProfile(static_cast<uint8_t>(model));
    const bool right = rightReference->LoadReferenceProfile(static_cast<uint8_t>(model));
    return left && right;
}

void ShowReferenceViews(QWidget& dialog, bool shown, CLPFControle* leftReference, CLPFControle* rightReference,
                        QWidget* button, QWidget* note, int belowButton, int lineHeight)
{
    leftReference->setVisible(shown);
    rightReference->setVisible(shown);
    SetControlText(button, OscString(shown ? 688 : 689));
    note->setVisible(shown);
    // Growing is relative to the current height, so it fits a dialog that is in its short form.
    // Shrinking is absolute, measured from the button: y 400, height 25 and line height 16 give
    // 400 + 25 + 40 = 465.
    const QRect b = button->geometry();
    if (shown)
        dialog.resize(dialog.width(), dialog.height() + belowButton);
    else
        dialog.resize(dialog.width(), b.y() + b.height() + lineHeight * 5 / 2);
}

// Only the borrowed pointers are dropped; the curve data itself is not freed here.
void ClearColourOverlays(const OscViews& views)
{
    for (CLPFControle* v : {views.overview, views.left, views.right}) {
        v->m_pCurveRed = nullptr;
        v->m_pCurveGreen = nullptr;
        v->m_pCurveBlue = nullptr;
    }
}

void TakeDialogFaceColour(CSWU_Control& display, const QWidget& dialog)
{
    // Black and white both count as "no colour chosen yet" and are replaced by the dialog's
    // colour; any other face colour is kept.
    if (display.m_crFace == 0 || display.m_crFace == 0xFFFFFF) {
        const QColor c = dialog.palette().color(QPalette::Window);
        // COLORREF holds red in the lowest byte, so red 0xF0, green 0xE0, blue 0xD0 becomes
        // 0xD0E0F0.
        display.m_crFace = static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
    }
}

// The flags belong to the caller and carry over between paints. The views are emptied on the first
// paint only; doing it on later ones would wipe profiles loaded since.
void OscDialogPainted(const QWidget& dialog, CSWU_Control* display, bool& painted, bool& viewsInitialised,
                      std::initializer_list<CLPFControle*> views)
{
    if (display)
        TakeDialogFaceColour(*display, dialog);
    painted = true;
    if (!viewsInitialised) {
        for (CLPFControle* v : views)
            v->SetProfileData(nullptr, 0, false);
        viewsInitialised = true;
    }
}

OscPrintInputs PrintInputsOf(CScanner* scanner, int colour, bool mtfLines, const CMTFPatternTest* mtf)
{
    OscPrintInputs in;
    // The name arrives as an array this function must release with delete[], after it has been
    // copied into the string. Without a scanner or a name, scannerName keeps its default.
    if (scanner)
        if (char* name = scanner->GetScannerNameCopy()) {
            in.scannerName = name;
            delete[] name;
        }
    bool use = false;
    std::string fixedPath, chassis;
    // The id is filled in only when the file could be read and its use flag is set.
    if (ReadFixedPathFile(use, fixedPath, chassis) && use)
        in.scannerId = chassis;
    const QDateTime now = QDateTime::currentDateTime();
    in.date = now.date().toString(QStringLiteral("d/M-yyyy")).toStdString();
    in.time = now.time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    in.colour = colour;
    // MTF lines are requested only if there is a test to take their values from.
    in.mtfLines = mtfLines && mtf;
    if (mtf) {
        in.mtfLimit = mtf->m_iMinLimit;
        in.mtfMaxDiff = mtf->m_iMaxDiffLimit;
        in.mtfBlack = mtf->m_iBlack;
        in.mtfWhite = mtf->m_iWhite;
    }
    return in;
}

void PrintOscViews(const OscViews& views, const std::vector<std::string>& lines)
{
    // Old lines are cleared first, as a shorter list would otherwise leave text of the previous
    // print below it. Lines beyond the twentieth are dropped.
    for (std::string& line : views.overview->m_strPrintLines)
        line.clear();
    for (size_t i = 0; i < lines.size() && i < 20; ++i)
        views.overview->m_strPrintLines[i] = lines[i];
    // The partners must be set before OnPrint, which is started on the overview alone.
    views.overview->m_pPrintPartner2 = views.left;
    views.overview->m_pPrintPartner3 = views.right;
    views.overview->OnPrint(1);
}

// An MTF save needs no profile type, so the question is skipped. Otherwise the answer is taken
// from m_iType, not from the result of DoModal.
std::string AskSaveName(QWidget* parent, bool mtfWithTest, bool corrected)
{
    if (mtfWithTest)
        return ProposedSaveName(true, 0, false);
    CSelectLightProfileType_Dialog ask(parent);
    ask.DoModal();
    return ProposedSaveName(false, ask.m_iType, corrected);
}

// name is a by-value copy, so adapting it to the files in the folder does not touch the caller's
// string. Without a start folder there is nothing to compare with and the name goes on as it is.
bool BrowseOscilloscopeSavePath(QWidget* parent, std::string name, std::string& path)
{
    const std::string folder = FileDialogStartFolder();
    if (!folder.empty())
        (void)MakeUniqueFileName(folder, name);
    return BrowseOscilloscopeSaveFile(parent, folder, name, path);
}

bool BrowseOscilloscopeSaveFile(QWidget* parent, const std::string& folder, const std::string& name,
                                std::string& path)
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.parent = parent;
    std::string filters;
    // Qt expects several filters in one string separated by ";;", with none before the first.
    for (const std::string& f : QtFiltersOf(OscString(628)))
        filters += (filters.empty() ? "" : ";;") + f;
    request.descriptionFilter = filters;
    request.defaultSuffix = "con";
    request.folder = folder;
    request.fileName = name;
    request.confirmOverwrite = true;
    // Cancelling, or an accepted dialog with an empty path, returns false before the working
    // folder is saved.
    if (BrowseForSaveFile(request, path) != kDialogOk || path.empty())
        return false;
    (void)SaveWorkingFolder(path);
    (void)environment::GetRawtapFolder();
    return true;
}

// v must come as right, left, overview, the order SaveLightProfileFile builds; zooms and centres
// are passed on in that order. Without a test the plain format is written and the overview's
// segment results are not used.
bool WriteOscilloscopeFile(CContScan& scan, const std::string& path, CLPFControle* const (&v)[3],
                           const CMTFPatternTest* mtf, const CLPFControle& overview, const std::string& extraText)
{
    bool useFixed = false;
    std::string fixedPath, fixedName;
    const bool fixed = ReadFixedPathFile(useFixed, fixedPath, fixedName) && useFixed;
    // The pointer refers into extraText and an empty text is passed as null.
    const char* extra = extraText.empty() ? nullptr : extraText.c_str();
    if (!mtf)
        return scan.WriteConFile(path, fixed, fixedName, v[0]->m_iZoom, v[1]->m_iZoom, v[2]->m_iZoom, v[0]->m_iCenter,
                                 v[1]->m_iCenter, v[2]->m_iCenter, extra);
    uint8_t block56[56] = {};
    // The segment percentages are handed over as raw memory, so the bytes keep the machine's own
    // number layout. The source must hold at least 56 bytes.
    std::memcpy(block56, overview.m_dSegmentPercent, sizeof block56);
    uint8_t block7[7];
    for (int i = 0; i < 7; ++i)
        block7[i] = overview.m_bSegmentPass[i] ? 1 : 0;
    // data() on an empty vector may be non-null, so an absent line is turned into an explicit
    // null.
    auto line = [](const std::vector<uint8_t>& l) { return l.empty() ? nullptr : l.data(); };
    return scan.WriteMtfFile(path, fixed, fixedName, v[0]->m_iZoom, v[1]->m_iZoom, v[2]->m_iZoom, v[0]->m_iCenter,
                             v[1]->m_iCenter, v[2]->m_iCenter, line(mtf->m_MtfRed), line(mtf->m_MtfGreen),
                             line(mtf->m_MtfBlue), line(mtf->m_ChannelDiff), line(mtf->m_PassBand), mtf->m_iMinLimit,
                             mtf->m_iWhite, mtf->m_iBlack, block56, block7, extra);
}

// Backing out of the file dialog ends quietly. A failed write is only logged under the caller's
// name in who; the user gets no message from here and the caller no result.
void SaveLightProfileFile(QWidget* parent, CContScan& scan, const OscViews& views, const CMTFPatternTest* mtf,
                          const std::string& focusText, const std::string& who)
{
    std::string path;
    if (!BrowseOscilloscopeSavePath(parent, AskSaveName(parent, mtf != nullptr, scan.m_bCorrected), path))
        return;
    CLPFControle* const order[3] = {views.right, views.left, views.overview};
    if (!WriteOscilloscopeFile(scan, path, order, mtf, *views.overview, focusText))
        Log_Msg(who + " file not written: " + path);
}

}  // namespace qln::optotune
