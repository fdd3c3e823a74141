/*
 * Runs the software oscilloscope's dialog: it builds the controls from a template, adapts them to
 * the scanner's kind, and shows the current scan line in an overview and two detail views. Clicks,
 * keys and timer ticks end in OnCommand or OnTimer, which handle display matters here and pass
 * scanner work to m_Operations. The scan loop and this dialog share state through flags such as
 * m_bStopRequested, m_bRestartRequested and m_bPainted, so many handlers only leave a request.
 * UpdateLine feeds a line to the views, and RefreshViews redraws the detail views after a change
 * of colour or camera. Set-up has to precede showing, and leaving goes through OnCancel's checks
 * before CloseDialog ends it.
 */
#include "optotune/oscilloscope/OscilloscopeDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "fidello/TaskParamRecords.h"
#include "operator/FileDialogs.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"
#include "optotune/oscilloscope/OscilloscopeViews.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

using controls::CLPFControle;

namespace {
// The radio groups of the template: a click checks its button and clears
// the others of the group, as Windows' auto radio buttons do.
const std::vector<std::vector<int>>& RadioGroups()
{
    // A function-local static, so the returned reference stays valid for the connections made from
    // it. Buttons missing from these lists do not clear one another.
    static const std::vector<std::vector<int>> kGroups = {
        {1078, 1079, 1080, 1098},
        {1084, 1085, 1086, 1087, 1100, 1101, 1145, 1144},
        {1001, 1003},
        {1103, 1108, 1150, 1104, 1105},
        {1002, 1004},
    };
    return kGroups;
}

QRect Q(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }
}  // namespace

COscilloscope_Dialog::COscilloscope_Dialog(CScanner* scanner, IOscilloscopeOperations& operations, QWidget* parent)
    : QDialog(parent), m_pScanner(scanner), m_ContScan(scanner), m_Operations(operations)
{
    // Until a camera has been measured, its results are a huge 1e9 and count as exceeded. OnCancel
    // copies the exceeded flags into the close checks, so an unmeasured camera does not pass for a
    // good one.
    std::fill(std::begin(m_dWidthResult), std::end(m_dWidthResult), 1e9);
    std::fill(std::begin(m_bWidthExceeded), std::end(m_bWidthExceeded), true);
    std::fill(std::begin(m_dCentreResult), std::end(m_dCentreResult), 1e9);
    std::fill(std::begin(m_bCentreExceeded), std::end(m_bCentreExceeded), true);
    // A provisional length for the time of construction; OnInitDialog sets it to 0 once the layout
    // is stored.
    m_ContScan.m_iLineLength = 60000;
    if (m_pScanner)
        m_3X.ApplyModelSettings(m_pScanner->GetScannerFamily());
    // Template 582's style: resizable, with a maximize button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // The controls must exist before they can be connected. The timers come last and are not
    // started here.
    BuildControls();
    ConnectControls();
    m_pStartTimer = MakeDialogTimer(*this, true, [this] { OnTimer(1); });
    m_pMotorTimer = MakeDialogTimer(*this, false, [this] { OnTimer(2); });
}

COscilloscope_Dialog::~COscilloscope_Dialog()
{
    // First, while the members are still alive: the operation joins the correction thread and
    // reads the dialog's log and settings for the service report.
    m_Operations.OnDestroy(*this);
    CloseWaitDialog();
    // The SWU control is a child widget and is deleted by the QWidget base, after members such as
    // m_pSwuValues are gone. Without this line it would hold a dangling pointer in between.
    if (m_pSwuControl)
        m_pSwuControl->m_pMeasurement = nullptr;
}

void COscilloscope_Dialog::BuildControls()
{
    // The map from control number to widget. The replacements below update it, so later lookups by
    // number find the custom widget and not the template's placeholder.
    m_controls = BuildTemplate(*this, OscilloscopeTemplate());
    // The views and owner-drawn controls take the places of their statics.
    auto replace = [&](int id, QWidget* w) { return ReplaceControl(m_controls, id, w); };
    BuildOscViews(*this, m_controls, m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview);
    m_pSwuControl = static_cast<CSWU_Control*>(replace(1142, new CSWU_Control(this)));
    m_pLpfControl = static_cast<CLPFControl*>(replace(1159, new CLPFControl(this)));
    m_pWidthCentre = static_cast<CWidthCenter_Control*>(replace(1162, new CWidthCenter_Control(this)));
    m_pLiftErrorEdit = m_controls[1183];
    // Comes after the replacements, so that the filter is installed on the widgets really in use;
    // the camera and colour keys depend on it.
    FilterControlEvents(*this, m_controls);
}

void COscilloscope_Dialog::ConnectControls()
{
    ConnectTemplateControls(
        *this, m_controls, RadioGroups(), [this](int id) { OnCommand(id); },
        [this](QScrollBar* bar, int action) { OnHScroll(bar, action); });
}

// ---- Controls ----
QWidget* COscilloscope_Dialog::Control(int id) const { return FindControl(m_controls, id); }

QAbstractButton* COscilloscope_Dialog::Button(int id) const { return ControlButton(m_controls, id); }

bool COscilloscope_Dialog::IsChecked(int id) const { return IsControlChecked(m_controls, id); }

void COscilloscope_Dialog::Check(int id, bool on) { CheckButton(Control(id), on); }

void COscilloscope_Dialog::Show(int id, bool on) { ShowControl(m_controls, id, on); }

void COscilloscope_Dialog::Enable(int id, bool on) { EnableControl(m_controls, id, on); }

std::string COscilloscope_Dialog::Text(int id) const { return ControlText(Control(id)); }

void COscilloscope_Dialog::SetText(int id, const std::string& text) { SetControlText(Control(id), text); }

int COscilloscope_Dialog::CameraCount() const { return m_Kind.cameraCount; }

// ---- Life ----
int COscilloscope_Dialog::DoModal()
{
    // Set-up runs before exec, so the dialog first appears with its final controls. showEvent does
    // the same for a dialog shown without DoModal.
    if (!m_bInitialised)
        OnInitDialog();
    return exec();
}

void COscilloscope_Dialog::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

bool COscilloscope_Dialog::OnInitDialog()
{
    // Set before any work, so that a show event arriving during set-up does not start it a second
    // time.
    m_bInitialised = true;
    CScanner& s = *m_pScanner;
    // 1. The process-wide caption.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && *caption)
        setWindowTitle(QString::fromUtf8(caption));
    // The scanner's kind.
    m_Kind = ReadOscScannerKind(s);
    // 2.
    m_bSparePartProgram = IsRunningProgram("Kindrel") || IsRunningProgram("Kindrel.exe");
    m_bFactoryMode = IsFactoryTestIniPresent();
    // The plan gathers the decisions that follow from scanner kind, factory mode and program:
    // texts, enabling, visibility, checks, colour. The steps below carry it out, and their order
    // matters where one reads what another has placed.
    const OscStartUpPlan plan = PlanStartUp(m_Kind, m_bFactoryMode, m_bSparePartProgram);
    m_bOlderScanner = plan.olderScanner;
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->m_bShowTextLabel = false;
    // 3. Camera adjust mode.
    m_bCameraAdjustMode = plan.cameraAdjustMode;
    if (m_bCameraAdjustMode) {
        m_pLpfControl->InitControl();
        m_bLpfActive = true;
        Check(1135, m_pLpfControl->m_bHistoryMode);
        const bool selectedOnly = m_pLpfControl->m_pDrawHistory && m_pLpfControl->m_pDrawHistory->m_bSelectedOnly;
        Check(1137, selectedOnly);
        // The "selected only" box has a meaning only while the history is shown, so it is enabled
        // together with history mode; OnCommand keeps the same rule.
        Enable(1137, m_pLpfControl->m_bHistoryMode);
        m_pWidthCentre->InitControl();
        m_bWidthCentreActive = true;
        Check(1148, m_3X.m_bLiveGainOffset);
        Check(1149, m_bShowStartStop);
        int* resultCode = reinterpret_cast<int*>(&m_iResultCode);
        // The analysis gets the address of the dialog's own result code, so a value it stores
        // there is at once the dialog's result. Both are parts of the same object and live equally
        // long.
        m_3X.m_piResultCode = resultCode;
        if (plan.presetResult997)
            m_iResultCode = ToQlnResult(997);
    }
    for (const auto& [id, text] : plan.texts)
        SetText(id, text);
    for (const auto& [id, on] : plan.enabling)
        Enable(id, on);
    // 4. The detail layout is normal.
    LayoutDetailViews(false);
    for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail})
        v->m_bShowTextLabel = false;
    // 6. Factory mode: "Diff Scan" shows its flag.
    if (m_bFactoryMode)
        Check(1147, m_bDiffScan);
    // 7. Dummy camera, resolution and the reference links.
    SetUpDetailViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference,
                     plan.dummyCameraFlags, s.GetResolution());
    // 8. DPI modes.
    if (plan.writeDpiMode) {
        m_iDpiMode = plan.currentDpi;
        (void)s.WriteDpiMode(m_iDpiMode);
    }
    // 9.-14. Visibility of the controls by kind.
    for (const auto& [id, on] : plan.visibility)
        Show(id, on);
    // An A2 scanner feeds the SWU control from m_SWU through an adapter owned by the dialog. Other
    // kinds get the control's plain initialisation and no measurement.
    if (!m_Kind.IsA2()) {
        m_pSwuControl->InitControl();
        m_bSwuControlActive = false;
    } else {
        m_SWU.m_pContScan = &m_ContScan;
        m_pSwuValues = std::make_unique<CSwuRecordValues>(m_SWU);
        m_pSwuControl->m_pMeasurement = m_pSwuValues.get();
        m_bSwuControlActive = true;
    }
    if (m_Kind.IsA2()) {
        // "Scan Width" takes the place of "Lig&ht Profile" and the group is shortened.
        QWidget* scanWidth = Control(1104);
        QWidget* lightProfile = Control(1108);
        QWidget* vertical = Control(1105);
        scanWidth->move(lightProfile->pos());
        scanWidth->show();
        QWidget* group = Control(1102);
        // The group loses the difference in height between the two buttons, but never goes below
        // 0. With a group of 120, a vertical button of 40 and a light profile button of 18, the
        // result is 98.
        group->resize(group->width(), std::max(0, group->height() - (vertical->height() - lightProfile->height())));
    }
    if (plan.fillMtfEdits)
        FillMtfEdits();
    if (plan.showAverageCount)
        SetText(1138, std::to_string(m_iAverageCount));
    if (plan.switchPixelMaskOff) {
        (void)s.Set_UseLostPixelMask(false);
        // The box shows what the scanner reports after the switch, not what was asked for. It
        // stays unchecked if no value is delivered.
        bool on = false;
        (void)s.Get_UseLostPixelMask(on);
        Check(1120, on);
    }
    // 15.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->m_iMode = 1;
    SetText(1116, "");
    for (const auto& [id, on] : plan.checks)
        Check(id, on);
    // As long as the dialog has not been painted, this call returns early without correcting. The
    // start timer makes the call that counts.
    m_Operations.OnExecuteCorrectionButton(*this);
    // 16. Scroll bars and links.
    {
        // The casts rely on the template making 1089, 1083 and 1091 scroll bars; they belong to
        // the overview, the left and the right detail view in that order.
        QScrollBar* const bars[3] = {static_cast<QScrollBar*>(Control(1089)), static_cast<QScrollBar*>(Control(1083)),
                                     static_cast<QScrollBar*>(Control(1091))};
        LinkOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference, bars);
    }
    // Has to follow LinkOscViews, so that whatever the linking set, the overview ends up without a
    // follower.
    m_pOverview->m_pFollower = nullptr;
    // 17. Reference profiles.
    if (plan.loadReferenceProfiles) {
        m_bReferenceAvailable = LoadReferenceViews(m_pLeftReference, m_pRightReference, m_Kind.model);
    }
    if (!m_bReferenceAvailable)
        Enable(1118, false);
    // 18. Layout, and the toggle hides the reference views.
    StoreLayout();
    // Called after StoreLayout because it uses the stored height of the reference area and of the
    // label.
    OnReferenceImage();
    // 19.-20. Line length and colour.
    m_ContScan.m_iLineLength = 0;
    m_ContScan.m_eColor = plan.startColour;
    if (plan.startColour == 2 && m_Kind.colour)
        Log_Msg("Blue 1");
    // This also refreshes the views. With the line length at 0 the refresh stops before it touches
    // any profile data, so nothing is drawn from a buffer that holds no line yet.
    UpdateColourButtons();
    // 21. Camera A.
    SelectCamera(0, CameraCount());
    // 22.
    CentreOnDesktop(*this);
    m_pOverview->update();
    m_pLeftDetail->update();
    m_pRightDetail->update();
    Show(1119, false);
    // 23. "SCA" needs two cameras and the stitch-wire distance.
    if (!m_bCameraAdjustMode && (CameraCount() < 2 || !m_SCA.InitStitchWireDist(m_pScanner)))
        Show(1146, false);
    // 24.
    m_pStartTimer->start(100);
    return true;
}

void COscilloscope_Dialog::OnTimer(int id)
{
    if (id == 1) {
        // Stopped by hand so that the start happens once, whatever kind of timer it is.
        m_pStartTimer->stop();
        // Started before the correction, since that call goes on into the scan loop and may not
        // return for a long time. The motor buttons have to work meanwhile.
        m_pMotorTimer->start(200);
        m_Operations.OnExecuteCorrectionButton(*this);
        return;
    }
    // Polls the two motor buttons: one held down gives a further step at each 200 ms tick, and a
    // released one gives none.
    if (id == 2) {
        // Held down with the focus and the mouse captured.
        if (QAbstractButton* f = Button(1106); f && f->isDown())
            m_Operations.MotorStep(*this, 1106);
        if (QAbstractButton* r = Button(1107); r && r->isDown())
            m_Operations.MotorStep(*this, 1107);
    }
}

// Enter pressed in the lift error box is meant for the entry and must not close the dialog.
void COscilloscope_Dialog::OnOK()
{
    if (m_pLiftErrorEdit && focusWidget() == m_pLiftErrorEdit)
        return;
    QDialog::accept();
}

// Qt sends Escape and the window's close button here, so both pass the same close checks as the
// Exit button.
void COscilloscope_Dialog::reject() { m_Operations.OnCancel(*this); }

// Ends the dialog without further questions. The timers stop first so that no late tick starts a
// scan, and the base class is called by name because the override would lead back to OnCancel.
void COscilloscope_Dialog::CloseDialog()
{
    m_pMotorTimer->stop();
    m_pStartTimer->stop();
    QDialog::reject();
}

// ---- Keyboard ----
bool COscilloscope_Dialog::PreTranslateMessage(int key)
{
    // Cleared for each key; OnNextCamera and OnPreviousCamera set it when the key has changed the
    // camera.
    m_bCameraKeyHandled = false;
    // In the lift error box Left and Right move the text cursor, so they do not change the camera
    // there. Space, Up and Down do so everywhere.
    const bool liftFocused = m_pLiftErrorEdit && focusWidget() == m_pLiftErrorEdit;
    switch (key) {
    case Qt::Key_F1: OnColour(0); return true;
    case Qt::Key_F2: OnColour(1); return true;
    case Qt::Key_F3: OnColour(2); return true;
    case Qt::Key_F4: OnColour(4); return true;
    case Qt::Key_Space:
    case Qt::Key_Up: OnNextCamera(); break;
    case Qt::Key_Right:
        if (!liftFocused)
            OnNextCamera();
        break;
    case Qt::Key_Down: OnPreviousCamera(); break;
    case Qt::Key_Left:
        if (!liftFocused)
            OnPreviousCamera();
        break;
    default:
        // F5 to F12 and "v" have no handler here.
        break;
    }
    // Camera keys end here too: they are handled, yet still go on to the focused control. Only F1
    // to F4 are used up.
    return false;
}

bool COscilloscope_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Combinations with Shift, Ctrl or Alt are left to the controls. The keypad modifier is
        // let through because Qt may set it for arrow keys.
        if (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier) {
            if (PreTranslateMessage(k->key()))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Commands ----
void COscilloscope_Dialog::OnCommand(int id)
{
    // Camera buttons are recognised first; a negative number means that the control is none of
    // them. Only the button that became checked acts, not the one cleared by the change.
    if (const int camera = CameraOfButton(id); camera >= 0) {
        if (IsChecked(id))
            OnCameraButton(camera);
        return;
    }
    switch (id) {
    case 1078: if (IsChecked(id)) OnColour(0); return;
    case 1079: if (IsChecked(id)) OnColour(1); return;
    case 1080: if (IsChecked(id)) OnColour(2); return;
    case 1098: if (IsChecked(id)) OnColour(4); return;
    case 1093: OnZoomAll(); return;
    case 1094: OnPrint(); return;
    // Just a request, which SaveLightProfile clears when it does the saving.
    case 1097: m_bSaveRequested = true; return;
    case 1095:
        StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
        return;
    case 1118: OnReferenceImage(); return;
    case 1039: m_Operations.OnExecuteCorrectionButton(*this); return;
    case 1001:
    case 1003:
        // Checks made during set-up do not start a correction. The rule for 1148 is applied in
        // either case, since it depends on 1003.
        if (m_bViewsInitialised)
            m_Operations.OnExecuteCorrectionButton(*this);
        ApplyLgoRule();
        return;
    case 1103: OnDetailNormal(); return;
    case 1108: OnDetailLightProfile(false); return;
    case 1150: OnDetailLightProfile(true); return;
    case 1104: OnDetailScanWidth(); return;
    case 1105: OnDetailVerticalPositioning(); return;
    case 1126:
        // Ticking the box logs the next ten lines; clearing it changes nothing here.
        if (IsChecked(1126)) {
            m_ContScan.m_bLoggingActive = true;
            m_ContScan.m_iLinesToLog = 10;
        }
        return;
    case 1128:
        m_pOverview->m_bMarkersOn = IsChecked(1128);
        m_pLeftDetail->m_bMarkersOn = m_pOverview->m_bMarkersOn;
        m_pRightDetail->m_bMarkersOn = m_pOverview->m_bMarkersOn;
        return;
    case 1131: OnMtfBlackChanged(); return;
    case 1132: OnMtfWhiteChanged(); return;
    case 1138: OnAverageCountChanged(); return;
    case 1140: OnAverage(); return;
    case 1139:
        // Without a focus test there is no curve to show, so the tick leaves the flag as it was.
        if (m_pFocusTest)
            m_bFocusCurve = IsChecked(1139);
        return;
    case 1135:
        m_pLpfControl->m_bHistoryMode = IsChecked(1135);
        Enable(1137, m_pLpfControl->m_bHistoryMode);
        m_pLpfControl->Redraw();
        return;
    case 1137:
        if (m_pLpfControl->m_pDrawHistory) {
            m_pLpfControl->m_pDrawHistory->m_bSelectedOnly = IsChecked(1137);
            m_pLpfControl->Redraw();
        }
        return;
    case 1143: m_Operations.OnCommand(*this, 1143); return;
    // Known controls without an action of their own; naming them keeps them apart from the numbers
    // passed on below.
    case 1062:
    case 1064:
    case 1082:
    case 1088: return;
    case 2: m_Operations.OnCancel(*this); return;
    default: break;
    }
    // Only the numbers listed here reach the operations. A new scanner command needs an entry in
    // this list and a case in COscilloscopeScanLoop::OnCommand; without the first its click is
    // dropped silently.
    static const int kOperations[] = {1002, 1004, 1106, 1107, 1111, 1112, 1114, 1115, 1121, 1120, 1129, 1130, 1141,
                                      1148, 1146, 1147, 1165, 1149, 1167, 1163, 1160, 1161, 1164, 1166, 1168, 1171,
                                      1183};
    if (std::find(std::begin(kOperations), std::end(kOperations), id) != std::end(kOperations))
        m_Operations.OnCommand(*this, id);
}

// ---- Colour and camera ----
void COscilloscope_Dialog::OnColour(int colour)
{
    // 1. Stitch wires, SCA, markers and the extra curves off.
    m_bSCA = false;
    m_bStitchWireMode = false;
    Check(1146, false);
    m_pOverview->m_bMarkersOn = false;
    m_pLeftDetail->m_bMarkersOn = false;
    m_pLeftDetail->m_bScaDisplay = false;
    m_pLeftDetail->m_bShowTextLabel = false;
    m_ContScan.ClearMarkers();
    ClearColourOverlays({m_pOverview, m_pLeftDetail, m_pRightDetail});
    // 2.
    Enable(1146, colour != 4);
    // 3. Gray is another scan mode: the quick-correction sums or factors of
    // the other mode are dropped (the continuous scan's flat field, count
    // -1), and Quick Correct and MTF are unchecked and switched off through
    // their handlers.
    const int previous = m_ContScan.m_eColor;
    // True for a change into or out of gray, and for gray chosen again. Red to blue (0 to 2)
    // leaves the scan and the background alone, while gray to green (4 to 1) drops the background
    // and asks for a restart.
    if ((previous == 4) != (colour == 4) || colour == 4) {
        m_bRestartRequested = true;
        m_ContScan.FreeBackground();
        for (int id : {1129, 1130})
            if (IsChecked(id)) {
                // Unchecked before the handler is called, because the handler reads the box and
                // would otherwise take its branch for switching on.
                Check(id, false);
                m_Operations.OnCommand(*this, id);
            }
    }
    // 4.
    m_ContScan.m_eColor = colour;
    static const char* const kLog[] = {"red 2", "green 3", "Blue 4", "", "gray 5"};
    // Guards the index into the log table, whose unused entry 3 is an empty text.
    if (colour >= 0 && colour <= 4)
        Log_Msg(kLog[colour]);
    // Any value other than 0, 1 or 2 selects the gray button.
    const int button = colour == 0 ? 1078 : colour == 1 ? 1079 : colour == 2 ? 1080 : 1098;
    for (int id : {1078, 1079, 1080, 1098})
        Check(id, id == button);
    // 5.
    if (colour != 4) {
        // A change among the colours shows the line already at hand. The loop is stopped only if a
        // restart was asked for, whereas gray always needs a new scan.
        RefreshViews();
        UpdateLine();
        if (m_bRestartRequested)
            m_bStopRequested = true;
    } else {
        m_bStopRequested = true;
    }
}

void COscilloscope_Dialog::OnCameraButton(int camera)
{
    // A button beyond the cameras present is ignored, so the selection stays a valid index.
    if (camera >= CameraCount())
        return;
    m_ContScan.m_iSelectedCamera = camera;
    // The centring values and the best gauge values were those of the camera just left; they go
    // back to their starting value of 14.8.
    m_dCentring[0] = m_dCentring[1] = 14.8;
    m_pLeftReference->m_dGaugeLeftBest = 14.8;
    m_pLeftReference->m_dGaugeRightBest = 14.8;
    Enable(1106, true);
    Enable(1107, true);
    // Called after the selection has changed, because the detail modes place the views by the
    // selected camera.
    ApplyCurrentDetailMode();
    Enable(2, true);
}

void COscilloscope_Dialog::OnNextCamera()
{
    SelectCamera(NextCamera(m_ContScan.m_iSelectedCamera, CameraCount()), CameraCount());
    m_bCameraKeyHandled = true;
}

void COscilloscope_Dialog::OnPreviousCamera()
{
    SelectCamera(PreviousCamera(m_ContScan.m_iSelectedCamera, CameraCount()), CameraCount());
    m_bCameraKeyHandled = true;
}

void COscilloscope_Dialog::OnAverageCountChanged()
{
    // The present count is passed along with the text, and the box is rewritten only if the rule
    // returns a text for it.
    const AverageEdit e = ApplyAverageText(Text(1138), m_iAverageCount);
    m_iAverageCount = e.count;
    if (e.boxText)
        SetText(1138, *e.boxText);
}

void COscilloscope_Dialog::OnAverage()
{
    m_bAverage = IsChecked(1140);
    // The count is read again, so that averaging starts with what the box shows at this moment.
    OnAverageCountChanged();
}

// ---- Layout ----
void COscilloscope_Dialog::StoreLayout()
{
    // Records the template's geometry as margins and gaps, from which FitDialog later computes a
    // layout for any size. It has to run before the dialog is resized.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->StoreWindowRect();
    const QRect overview = m_pOverview->geometry();
    const QRect left = m_pLeftDetail->geometry();
    const QRect right = m_pRightDetail->geometry();
    const QRect dummy = Control(1088)->geometry();
    const QRect focus = Control(1116)->geometry();
    const QRect ref = Control(1118)->geometry();
    m_Layout.leftMargin = overview.x();
    // For example, a dialog 1000 wide with an overview at x = 10 and 970 wide has a right margin
    // of 20.
    m_Layout.rightMargin = width() - (overview.x() + overview.width());
    m_Layout.gap = right.x() - (left.x() + left.width());
    m_Layout.bottomMargin = std::max(0, height() - (dummy.y() + dummy.height()));
    m_Layout.scrollHeight = Control(1089)->height();
    m_Layout.labelHeight = Control(1113)->height();
    m_Layout.focusLeft = focus.x();
    m_Layout.focusRightMargin = width() - (focus.x() + focus.width());
    m_Layout.referenceAreaHeight = std::max(0, height() - (ref.y() + ref.height()));
    m_Layout.focusHeight = focus.height();
    // These kinds show no focus text, so the two texts are hidden and the dialog ends below the
    // focus line. With focus y 600, height 40 and a bottom margin of 10 it becomes 652 high. The
    // margins were stored above and are not affected.
    if (!m_bOlderScanner && !m_bFactoryMode && m_Kind.model != 36 && !m_Kind.IsA2()) {
        Show(1116, false);
        Show(1113, false);
        resize(width(), focus.y() + focus.height() + m_Layout.bottomMargin + 2);
        CentreOnDesktop(*this);
    }
}

void COscilloscope_Dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only the latest size is remembered; the views are moved in FitDialog. Several resize events
    // in a row thus cost one layout, and those before the views are ready are ignored.
    if (m_bViewsInitialised) {
        m_iPendingWidth = width();
        m_iPendingHeight = height();
    }
}

void COscilloscope_Dialog::FitDialog()
{
    if (!m_bViewsInitialised || (m_iPendingWidth == 0 && m_iPendingHeight == 0))
        return;
    const int w = m_iPendingWidth;
    const int h = m_iPendingHeight;
    // Cleared before the events are processed further down: a resize arriving there stores a new
    // size, which must survive for the next call.
    m_iPendingWidth = m_iPendingHeight = 0;
    const OscFitResult f = FitViews(m_Layout, w, h, m_bReferenceShown);
    PlaceOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference, m_controls, f);
    for (int id : {1135, 1137}) {
        QWidget* c = Control(id);
        c->move(c->x(), f.historyLineY);
    }
    if (m_bFactoryMode || m_bOlderScanner)
        Control(1116)->setGeometry(Q(f.focusText));
    // The SWU control takes the same rectangle as the focus text and moves with it, even where the
    // text is not placed.
    m_pSwuControl->setGeometry(Q(f.focusText));
    m_pSwuControl->Redraw();
    Control(1143)->move(Control(1143)->x(), f.focusText.y);
    // These two values are what LayoutDetailViews works from, so they are set before it is called.
    m_iRowsTop = f.overview.y;
    m_iRowsBottom = f.leftScroll.Bottom();
    if (m_bCameraAdjustMode)
        LayoutDetailViews(m_bCameraAdjustView);
    update();
    // Lets pending paint and layout events run first, so that the rectangles stored below are the
    // final ones.
    QCoreApplication::processEvents();
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview}) {
        v->StoreWindowRect();
        v->update();
    }
}

void COscilloscope_Dialog::SetDetailCameraRanges()
{
    int borders[controls::kSegmentEnds];
    m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
    ViewCameraStartAndEnd({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, borders);
}

void COscilloscope_Dialog::OnDetailNormal()
{
    if (!m_bPainted)
        return;
    // Undoes what OnDetailLightProfile switched on: the scaling of the detail views and, in camera
    // adjust mode, the analysis, its layout, the markers and the save button 1167.
    m_bCameraDetailScaling = false;
    ApplyLgoRule();
    SetDetailCameraRanges();
    if (m_bCameraAdjustMode) {
        m_bCameraAdjustView = false;
        m_bCameraAnalysisOn = false;
        m_bSwuMode = m_bSwuShown = false;
        LayoutDetailViews(false);
        m_pOverview->m_bMarkersOn = false;
        Enable(1167, false);
    }
}

// Button 1150 calls this for a single camera, 1108 for the full profile. In camera adjust mode it
// also starts the analysis afresh.
void COscilloscope_Dialog::OnDetailLightProfile(bool singleCamera)
{
    if (!m_bPainted)
        return;
    m_bCameraDetailScaling = true;
    m_3X.m_bSingleCamera = singleCamera;
    ApplyLgoRule();
    if (m_bCameraAdjustMode) {
        m_bCameraAdjustView = true;
        m_bCameraAnalysisOn = true;
        m_bTimingStarted = true;
        // The old measurements are dropped before the analysis is fitted to the present picture
        // size.
        m_3X.ReSet();
        m_3X.CutToPicSize(m_ContScan);
        m_bSwuMode = m_bSwuShown = false;
        Enable(1167, true);
        LayoutDetailViews(true);
        // OnCancel passes this flag to the close checks, which thereby know that the camera
        // adjustment was opened.
        m_bCameraAdjustmentChecked = true;
        UpdateLine();
    }
    const int count = CameraCount();
    // With one camera there is no border between two to show, and adjust mode looks at a single
    // camera's segment; both use the vertical positioning view.
    if (count <= 1 || m_bCameraAdjustMode) {
        OnDetailVerticalPositioning();
        return;
    }
    ShowCameraBorder({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, count);
}

void COscilloscope_Dialog::OnDetailScanWidth()
{
    if (!m_bPainted)
        return;
    m_bCameraDetailScaling = false;
    if (m_bReferenceAvailable)
        Enable(1118, true);
    ShowCameraEdges({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, CameraCount());
}

void COscilloscope_Dialog::OnDetailVerticalPositioning()
{
    if (!m_bPainted)
        return;
    if (m_bReferenceAvailable)
        Enable(1118, true);
    GoToCameraSegment({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, CameraCount(),
                      m_bCameraAdjustMode);
}

// Runs the handler of the first checked detail button. With none checked, the views stay as they
// are.
void COscilloscope_Dialog::ApplyCurrentDetailMode()
{
    if (IsChecked(1103))
        OnDetailNormal();
    else if (IsChecked(1108))
        OnDetailLightProfile(false);
    else if (IsChecked(1150))
        OnDetailLightProfile(true);
    else if (IsChecked(1104))
        OnDetailScanWidth();
    else if (IsChecked(1105))
        OnDetailVerticalPositioning();
}

void COscilloscope_Dialog::mousePressEvent(QMouseEvent* event)
{
    PressOscDialog(*this, event->button(), event->position().toPoint());
    QDialog::mousePressEvent(event);
}

// Qt delivers the second click of a quick pair as a double click; treating it as a press keeps
// fast clicking from losing every other one.
void COscilloscope_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void COscilloscope_Dialog::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    QDialog::mouseMoveEvent(event);
}

void COscilloscope_Dialog::OnLButtonDown(const QPoint& point)
{
    ClickOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, point, true, m_pLpfControl, m_bLpfActive);
}

void COscilloscope_Dialog::OnRButtonDown(const QPoint& point)
{
    ClickOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, point, false, m_pLpfControl, m_bLpfActive);
}

void COscilloscope_Dialog::OnMouseMove(const QPoint& point)
{
    // The readout under the mouse is a factory aid; otherwise the label is left alone.
    if (m_bFactoryMode)
        SetText(1113, OverviewReadout(*m_pOverview, point));
}

void COscilloscope_Dialog::OnHScroll(QScrollBar* bar, int action)
{
    ScrollOscView({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_controls, bar, action, m_Kind.generation);
}

void COscilloscope_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The two flags handed over gate much of the dialog: m_bPainted the correction and the detail
    // modes, m_bViewsInitialised the resizing and the clicks on 1001 and 1003.
    OscDialogPainted(*this, m_pSwuControl, m_bPainted, m_bViewsInitialised, {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview});
}

void COscilloscope_Dialog::OnZoomAll()
{
    m_pOverview->ResetZoom();
    UpdateLine();
}

void COscilloscope_Dialog::OnReferenceImage()
{
    // A plain toggle, so its effect depends on the state before; the call during set-up counts as
    // one press.
    m_bReferenceShown = !m_bReferenceShown;
    ShowReferenceViews(*this, m_bReferenceShown, m_pLeftReference, m_pRightReference, Control(1118), Control(1119),
                       m_Layout.referenceAreaHeight, m_Layout.labelHeight);
}

std::vector<std::string> COscilloscope_Dialog::PrintLines() const
{
    // MTF figures are meant for the print only in factory mode or on an older scanner, and only
    // while the MTF display is on.
    return PrintHeaderLines(PrintInputsOf(m_pScanner, m_ContScan.m_eColor,
                                          (m_bFactoryMode || m_bOlderScanner) && m_bMtfDisplay, m_pMTF.get()));
}

void COscilloscope_Dialog::OnPrint() { PrintOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, PrintLines()); }

// ---- Saving, averaging, views ----
void COscilloscope_Dialog::ShowWaitDialog(const std::string& text) { qln::optotune::ShowWaitDialog(m_pWaitDialog, text); }

void COscilloscope_Dialog::CloseWaitDialog() { qln::optotune::CloseWaitDialog(m_pWaitDialog, this); }

void COscilloscope_Dialog::SaveLightProfile()
{
    // The request is cleared first, so a save that fails or is cancelled is not tried again by
    // itself.
    m_bSaveRequested = false;
    // Both are needed: the MTF object outlives its display, and the flag alone does not prove that
    // an object exists.
    const bool mtf = m_bMtfDisplay && m_pMTF;
    SaveLightProfileFile(this, m_ContScan, {m_pOverview, m_pLeftDetail, m_pRightDetail}, mtf ? m_pMTF.get() : nullptr,
                         m_pFocusTest ? m_pFocusTest->m_strText : std::string(),
                         "COscilloscope_Dialog::SaveLightProfile()");
}

void COscilloscope_Dialog::SelectCamera(int camera, int count)
{
    // All eight buttons are visited: with count 3 the first three are shown and the other five
    // hidden, and only the chosen camera's button is checked.
    for (int c = 0; c < 8; ++c) {
        Check(CameraButtonId(c), c == camera);
        Show(CameraButtonId(c), c < count);
    }
    // An index outside the cameras present keeps the former selection; only the buttons and views
    // are brought up to date.
    if (camera >= 0 && camera < count) {
        m_ContScan.m_iSelectedCamera = camera;
        m_dCentring[0] = m_dCentring[1] = 14.8;
        Enable(1106, true);
        Enable(1107, true);
        RestoreDisplayMode();
    }
    RefreshViews();
}

void COscilloscope_Dialog::RestoreDisplayMode()
{
    if (m_bRestoreDisplayMode)
        ApplyCurrentDetailMode();
    // Done whether or not the mode is restored, because OnCancel refuses to leave while this
    // control is disabled.
    Enable(2, true);
}

void COscilloscope_Dialog::OnMtfBlackChanged()
{
    // At most 100 characters are taken, which bounds both the text parsed and the text logged. An
    // entry that gives no level leaves the test's value unchanged.
    const std::string text = Text(1131).substr(0, 100);
    const std::optional<int> v = MtfLevelFromText(text);
    if (m_pMTF && v) {
        m_pMTF->m_iBlack = *v;
        Log_Msg(text);
        std::snprintf(m_szBuffer, sizeof m_szBuffer, "m_pMTF->m_iBlack = %d", *v);
        Log_Msg(m_szBuffer);
    }
}

void COscilloscope_Dialog::OnMtfWhiteChanged()
{
    const std::optional<int> v = MtfLevelFromText(Text(1132));
    if (m_pMTF && v)
        m_pMTF->m_iWhite = *v;
}

void COscilloscope_Dialog::FillMtfEdits()
{
    qln::optotune::FillMtfEdits(m_controls, m_pMTF);
}

void COscilloscope_Dialog::UpdateColourButtons()
{
    ShowColourButtons(m_controls, ColourButtonsHidden(m_Kind), m_ContScan.m_eColor);
    RefreshViews();
}

void COscilloscope_Dialog::ApplyLgoRule()
{
    QWidget* lgo = Control(1148);
    if (lgo && !lgo->isHidden())
        lgo->setEnabled(!IsChecked(1003) && !IsChecked(1103));
}

const uint8_t* COscilloscope_Dialog::CurrentLine() const
{
    // The cast is needed because GetColorBuffer is called on a non-const scan. The returned
    // pointer refers to the scan's buffer and is not owned by the caller.
    CContScan& scan = const_cast<CContScan&>(m_ContScan);
    switch (m_ContScan.m_eColor) {
    case 0: return scan.GetColorBuffer(0);
    case 1: return scan.GetColorBuffer(1);
    // Blue and gray share buffer 2.
    default: return scan.GetColorBuffer(2);
    }
}

void COscilloscope_Dialog::UpdateLine()
{
    m_bResetViewLengths = false;
    const uint8_t* line = CurrentLine();
    const int length = m_ContScan.m_iLineLength;
    // Before the first scan there is no line; the views keep what they show.
    if (!line || length <= 0)
        return;
    const uint8_t* shown = line;
    // Each call adds the current line to the running average, so UpdateLine is meant to be called
    // once per line. RefreshViews shows the averaged line without adding to it.
    if (m_bAverage) {
        (void)AccumulateAverage(line, length, m_iAverageCount, m_LineSum, m_AveragedLine);
        shown = m_AveragedLine.data();
    }
    int borders[controls::kSegmentEnds];
    m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
    auto feed = [&](CLPFControle* v, bool scaled) {
        for (int c = 0; c < 8; ++c) {
            v->SetCameraRange(c, 0, static_cast<int>(std::lround(m_dStartValue[c])));
            v->SetCameraRange(c, 1, static_cast<int>(std::lround(m_dStopValue[c])));
        }
        v->SetSegmentBorders(borders);
        if (scaled) {
            // 1000 is the unscaled value. In light profile mode the selected camera's mean tilt is
            // divided by the pivot factor and cut to a whole number: a mean of 190 and a factor of
            // 0.2 give 950. A factor of 0 or less keeps 1000, which avoids the division.
            int scale = 1000;
            if (m_bCameraDetailScaling && m_3X.m_ptrSettingsCameraAdjustment &&
                m_3X.m_ptrSettingsCameraAdjustment->GrayPivotFactor > 0.0) {
                // Keeps the index within the eight tilt records.
                const int camera = std::clamp(m_ContScan.m_iSelectedCamera, 0, 7);
                scale = static_cast<int>(m_3X.m_rdTilt[camera].GetMean() /
                                         m_3X.m_ptrSettingsCameraAdjustment->GrayPivotFactor);
            }
            v->m_iCurveScale = scale;
        }
        v->SetProfileData(shown, ViewLength(m_ContScan, length), false);
        v->update();
    };
    // The detail views report their ranges to the overview, which would
    // draw itself again for each of them: it is drawn once, after both.
    m_pOverview->HoldDrawing();
    // The overview is fed without scaling, so its curve scale is left alone; only the two detail
    // views follow the selected camera.
    feed(m_pOverview, false);
    feed(m_pRightDetail, true);
    feed(m_pLeftDetail, true);
    m_pOverview->ReleaseDrawing();
}

// Passes the stitch-wire results and mask curves to the views. The views get bare pointers into
// m_ContScan, so this has to run again whenever those buffers may have changed.
void COscilloscope_Dialog::HandOverStitchWire()
{
    if (m_bPixelMaskDisplay) {
        for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail}) {
            v->m_pMaskRed = m_ContScan.m_pRed.get();
            v->m_pMaskGreen = m_ContScan.m_pGreen.get();
            v->m_pMaskBlue = m_ContScan.m_pBlue.get();
            // A length of 0 goes with a missing red buffer, so that a view does not read along a
            // null pointer.
            v->m_iMaskLength = m_ContScan.m_pRed ? m_ContScan.m_iLineLength : 0;
        }
        m_pRightDetail->m_bMaskOn = m_pOverview->m_bMaskOn;
        m_pRightDetail->m_dScaValue1 = m_SCA.m_dScale76;
        m_pRightDetail->m_dScaValue2 = m_SCA.m_dPixelsPer07mm;
        m_iWireSearchLeft = m_SCA.m_iLeftWireSearchStart;
        m_iWireSearchRight = m_SCA.m_iRightWireSearchStart;
        double width = 0.0, wire = 0.0;
        for (int i = 0; i < 6; ++i) {
            width += m_SCA.m_maWidth[i].GetMean();
            wire += m_SCA.m_maWire[i].GetMean();
        }
        // The mean of the six moving averages: six widths adding up to 4200 give 700.
        m_dWidthMean = width / 6.0;
        m_dWireMean = wire / 6.0;
    } else {
        for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail}) {
            // With the display off the pointers are taken back, so no view is left holding buffers
            // that may be replaced later.
            v->m_pMaskRed = nullptr;
            v->m_pMaskGreen = nullptr;
            v->m_pMaskBlue = nullptr;
            v->m_iMaskLength = 0;
        }
    }
    // The SCA display of the left detail view: the wires found and the
    // record's text lines.
    m_pLeftDetail->m_bScaDisplay = m_bSCA;
    // Built anew each time, left before right for each of the three wire pairs. A negative
    // position means that no wire was found, so the list holds between zero and six entries.
    m_pLeftDetail->m_ScaPositions.clear();
    for (int k = 0; k < 3; ++k)
        for (int position : {m_SCA.m_iLeftWire[k], m_SCA.m_iRightWire[k]})
            if (position >= 0)
                m_pLeftDetail->m_ScaPositions.push_back(position);
    m_pLeftDetail->m_TextLabelLines.clear();
    (void)HandStitchWireTexts(m_SCA, *m_pLeftDetail);
    // The label appears only with SCA on and at least one text line; an empty label would cover
    // the curve for nothing.
    m_pLeftDetail->m_bShowTextLabel = m_bSCA && !m_pLeftDetail->m_TextLabelLines.empty();
}

void COscilloscope_Dialog::RefreshViews()
{
    // Takes the last averaged line if there is one. Directly after averaging is switched on there
    // is none yet, and the current line serves instead.
    const uint8_t* line = m_bAverage && !m_AveragedLine.empty() ? m_AveragedLine.data() : CurrentLine();
    HandOverStitchWire();
    // Like the hand-over above, this happens even without a line to show.
    m_pRightDetail->ResetZoom();
    const int length = m_ContScan.m_iLineLength;
    if (!line || length <= 0)
        return;
    int borders[controls::kSegmentEnds];
    m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
    for (CLPFControle* v : {m_pRightDetail, m_pLeftDetail}) {
        v->SetSegmentBorders(borders);
        v->SetProfileData(line, ViewLength(m_ContScan, length), false);
        v->update();
    }
}

// Places the overview, the detail views and their scroll bars, and in light profile mode also the
// two camera adjustment controls with the lift error box.
void COscilloscope_Dialog::LayoutDetailViews(bool lightProfileMode)
{
    if (m_controls.empty())
        return;
    QWidget* leftBar = Control(1083);
    // A negative top means that the rows were never measured: they are then taken from the
    // template's positions. Afterwards FitDialog replaces them, so repeated calls do not shift the
    // views.
    if (m_iRowsTop < 0) {
        m_iRowsTop = m_pOverview->y();
        m_iRowsBottom = leftBar->y() + leftBar->height();
    }
    const int top = m_iRowsTop;
    const int bottom = m_iRowsBottom;
    // The first call during set-up comes before StoreLayout, when the stored scroll height is
    // still 0. The few measures needed are then taken from the widgets directly.
    const OscDetailLayout d = qln::optotune::LayoutDetailViews(m_Layout.scrollHeight ? m_Layout : [&] {
        OscLayoutMetrics m;
        m.leftMargin = m_pOverview->x();
        m.rightMargin = width() - (m_pOverview->x() + m_pOverview->width());
        m.gap = m_pRightDetail->x() - (m_pLeftDetail->x() + m_pLeftDetail->width());
        m.scrollHeight = Control(1089)->height();
        return m;
    }(), width(), top, bottom, lightProfileMode);
    m_pOverview->setGeometry(Q(d.overview));
    Control(1089)->setGeometry(Q(d.overviewScroll));
    m_pLeftDetail->setGeometry(Q(d.leftDetail));
    leftBar->setGeometry(Q(d.leftScroll));
    m_pRightDetail->setGeometry(Q(d.rightDetail));
    Control(1091)->setGeometry(Q(d.rightScroll));
    Show(1159, lightProfileMode);
    Show(1162, lightProfileMode);
    if (lightProfileMode) {
        m_pLpfControl->setGeometry(Q(d.lpfControl));
        m_pWidthCentre->setGeometry(Q(d.widthControl));
        std::snprintf(m_szBuffer, sizeof m_szBuffer, "%.6f", m_3X.m_dLiftErrorCorrectionFactor);
        SetText(1183, m_szBuffer);
        Show(1124, true);
        Show(1183, true);
        // The history boxes are offered only if the LPF control has a history to draw.
        const bool history = m_pLpfControl->m_pDrawHistory != nullptr;
        Show(1135, history);
        Show(1137, history);
    } else {
        for (int id : {1124, 1183, 1135, 1137})
            Show(id, false);
    }
    // Both reference views follow the toggle state in either layout.
    m_pLeftReference->setVisible(m_bReferenceShown);
    m_pRightReference->setVisible(m_bReferenceShown);
    for (int id : {1089, 1083, 1091})
        Control(id)->update();
}

// ---- SWU assistance ----
void COscilloscope_Dialog::OnSwuAssistance() { RunSwuAssistanceStep(m_SWU.m_iSwuStep, *this); }

// The small functions from here on are the actions RunSwuAssistanceStep can call on the dialog,
// which it receives as *this.
void COscilloscope_Dialog::Sleep(int ms) { plat::SleepMs(static_cast<uint32_t>(ms)); }

int COscilloscope_Dialog::Send137(int qualifier)
{
    // Same command as the focus and reload buttons, which send qualifiers 1 and 3. The code is
    // returned to the caller and not reported here.
    return ScanFwd_Send(m_pScanner->GetHandle(), nullptr, 0, 137, qualifier);
}

int COscilloscope_Dialog::PaperReady(int seconds) { return m_pScanner->Q8_PaperReady(seconds, false); }

void COscilloscope_Dialog::ReportError(int code, const std::string& caption)
{
    ReportErrorCode(static_cast<QlnResult>(code), m_pScanner->GetHandle(), caption.c_str());
}

void COscilloscope_Dialog::EnableSwuButtons(bool on)
{
    // The SWU buttons are switched as one group, so that no other move can be asked for while a
    // step has them disabled.
    for (int id : {1143, 1110, 1111, 1112, 1114, 1115, 1121})
        Enable(id, on);
}

void COscilloscope_Dialog::SetUpScanAndRun()
{
    // The loop is entered only if the set-up returned 0. DoScan keeps control while the loop runs,
    // so a step calling this continues after the loop has ended.
    if (m_Operations.SetUpScan(*this) == 0)
        (void)m_Operations.DoScan(*this);
}

void COscilloscope_Dialog::MoveAndWait() { (void)m_Operations.MoveAndWait(*this); }

}  // namespace qln::optotune
