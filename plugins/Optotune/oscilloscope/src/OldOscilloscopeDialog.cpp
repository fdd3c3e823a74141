/*
 * Runs an oscilloscope dialog that draws scan lines in an overview and two detail views and turns
 * clicks, keys and timers into commands. The constructor builds and connects the controls,
 * AttachScanner supplies the scanner, and OnInitDialog then applies a start-up plan and starts the
 * first timer, which hands over to m_Operations. Many commands do not act at once but leave a
 * request flag, such as m_bStopRequested or m_bRestartRequested. The drawing methods share the
 * colour, line length and selected camera held in m_ContScan, and they return early while it holds
 * no line.
 */
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "environment/LegacySettings.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "optotune/oscilloscope/OscilloscopeViews.h"
#include "scanner/CScanner.h"
#include "task/StationChecks.h"

namespace qln::optotune {

using controls::CLPFControle;

namespace {
// The radio groups of template 581.
const std::vector<std::vector<int>>& RadioGroups()
{
    // Each inner list is one set of alternatives, for example the four colours 1078, 1079, 1080
    // and 1098, or the four detail modes 1103, 1108, 1104 and 1105. The table is built on the
    // first call and then reused.
    static const std::vector<std::vector<int>> kGroups = {
        {1078, 1079, 1080, 1098},
        {1084, 1085, 1086, 1087, 1100, 1101, 1145, 1144},
        {1001, 1003},
        {1103, 1108, 1104, 1105},
        {1002, 1004},
    };
    return kGroups;
}

// Both helpers carry width and height and not the far edges, since QRect::right() is x + width -
// 1. P(Q(r)) therefore gives r back unchanged.
QRect Q(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }
PixelRect P(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The camera alignment tool's mode of each tool button.
int ToolModeOf(int id)
{
    // The modes skip 4: button 1168 gives 5. OnCommand takes a result of 0 or more as a tool
    // button, so -1 lets it go on to its other tests.
    switch (id) {
    case 1160: return 0;
    case 1161: return 1;
    case 1166: return 2;
    case 1164: return 3;
    case 1168: return 5;
    default: return -1;
    }
}

bool IsCheckBoxOfTable(int id)
{
    // OnCommand sends these ids to OnCheckBox before it reaches its switch, so an id added here no
    // longer gets to a case there. Boxes 1120 and 1140 are left out because the switch handles
    // them itself.
    static const int kBoxes[] = {1126, 1128, 1129, 1130, 1139, 1141, 1146, 1147, 1148, 1149, 1165};
    return std::find(std::begin(kBoxes), std::end(kBoxes), id) != std::end(kBoxes);
}
}  // namespace

COld_Oscilloscope_Dialog::COld_Oscilloscope_Dialog(IOldOscilloscopeOperations& operations)
    : QDialog(nullptr), m_ContScan(nullptr), m_Operations(operations)
{
    m_strOk = OscString(686);
    m_strFailed = OscString(687);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // The controls must exist, with the replaced ones in the map, before ConnectControls walks
    // that map. Timer 1 is started at the end of OnInitDialog, and timer 2 when timer 1 fires.
    BuildControls();
    ConnectControls();
    m_pTimer1 = MakeDialogTimer(*this, false, [this] { OnTimer(1); });
    m_pTimer2 = MakeDialogTimer(*this, false, [this] { OnTimer(2); });
}

COld_Oscilloscope_Dialog::~COld_Oscilloscope_Dialog() { CloseWaitWindow(); }

void COld_Oscilloscope_Dialog::BuildControls()
{
    m_controls = BuildTemplate(*this, OldOscilloscopeTemplate());
    // The casts below need ReplaceControl to hand back the widget it was given.
    // FilterControlEvents comes last so that it works on the map with the replacements in it.
    auto replace = [&](int id, QWidget* w) { return ReplaceControl(m_controls, id, w); };
    BuildOscViews(*this, m_controls, m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview);
    m_pSwuControl = static_cast<CSWU_Control*>(replace(1142, new CSWU_Control(this)));
    m_pLpfControl = static_cast<CLPFControl*>(replace(1159, new CLPFControl(this)));
    m_pWidthCentre = static_cast<CWidthCenter_Control*>(replace(1162, new CWidthCenter_Control(this)));
    FilterControlEvents(*this, m_controls);
}

void COld_Oscilloscope_Dialog::ConnectControls()
{
    // The A2 controls are never shown here and are connected to nothing.
    ConnectTemplateControls(
        *this, m_controls, RadioGroups(), [this](int id) { OnCommand(id); },
        [this](QScrollBar* bar, int action) { OnHScroll(bar, action); }, {1111, 1112, 1114, 1115, 1121, 1143});
}

// ---- Controls ----
QWidget* COld_Oscilloscope_Dialog::Control(int id) const { return FindControl(m_controls, id); }

QAbstractButton* COld_Oscilloscope_Dialog::Button(int id) const { return ControlButton(m_controls, id); }

bool COld_Oscilloscope_Dialog::IsChecked(int id) const { return IsControlChecked(m_controls, id); }

void COld_Oscilloscope_Dialog::Check(int id, bool on) { CheckButton(Control(id), on); }

void COld_Oscilloscope_Dialog::Show(int id, bool on) { ShowControl(m_controls, id, on); }

void COld_Oscilloscope_Dialog::Enable(int id, bool on) { EnableControl(m_controls, id, on); }

std::string COld_Oscilloscope_Dialog::Text(int id) const { return ControlText(Control(id)); }

void COld_Oscilloscope_Dialog::SetText(int id, const std::string& text) { SetControlText(Control(id), text); }

void COld_Oscilloscope_Dialog::ReportError(int code, const char* caller)
{
    // A handle of -1 stands in while no scanner is attached, so errors can be reported then too.
    ReportErrorCode(static_cast<QlnResult>(code), m_pScanner ? m_pScanner->GetHandle() : -1, caller);
}

// ---- Life ----
bool COld_Oscilloscope_Dialog::AttachScanner(CScanner* scanner)
{
    // The dialog and m_ContScan each hold the pointer and must change together. Attach before the
    // dialog is first shown, because OnInitDialog runs its set-up once. A null scanner detaches
    // and leaves the model settings of m_3X as they were.
    m_pScanner = scanner;
    m_ContScan.m_ptrScanner = scanner;
    if (scanner)
        m_3X.ApplyModelSettings(scanner->GetScannerFamily());
    return true;
}

int COld_Oscilloscope_Dialog::DoModal()
{
    // Set-up runs here before exec, so showEvent finds it done and does not repeat it. Without a
    // scanner the dialog does not open and the result is 0, the same value as QDialog::Rejected
    // after a normal close.
    if (!m_bInitialised)
        (void)OnInitDialog();
    if (!m_pScanner)
        return 0;
    return exec();
}

void COld_Oscilloscope_Dialog::showEvent(QShowEvent* event)
{
    // Covers a dialog that is shown without going through DoModal.
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

bool COld_Oscilloscope_Dialog::OnInitDialog()
{
    // Set before the work starts, so a show event during set-up cannot begin it a second time.
    m_bInitialised = true;
    if (!m_pScanner) {
        Log_Msg("COld_Oscilloscope_Dialog::OnInitDialog() no scanner");
        return false;
    }
    CScanner& s = *m_pScanner;
    m_Kind = ReadOscScannerKind(s);
    m_bFactoryMode = IsFactoryTestIniPresent();
    m_bDeveloperMode = task::IsDeveloperIniPresent();
    // What differs between scanner kinds and factory mode is largely decided in this plan; the
    // numbered steps below carry it out in order.
    const OscStartUpPlan plan = PlanOldStartUp(m_Kind, m_bFactoryMode);
    // 1.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->m_bShowTextLabel = false;
    // 2. Family group 2: the K-plate view's controls and the result preset.
    m_bFamilyGroup2 = plan.cameraAdjustMode;
    if (m_bFamilyGroup2) {
        m_pLpfControl->InitControl();
        m_bLpfShown = true;
        m_pWidthCentre->InitControl();
        m_bWidthCentreShown = true;
        Check(1148, m_3X.m_bLiveGainOffset);
        Check(1149, m_bShowStartStop);
        if (m_piResult && plan.presetResult997)
            *m_piResult = ToQlnResult(997);
        // m_3X gets the address of the dialog's own result, so both refer to one variable. The
        // cast relies on QlnResult having the size of an int.
        m_3X.m_piResultCode = reinterpret_cast<int*>(m_piResult);
    } else {
        m_bLpfShown = false;
        m_bWidthCentreShown = false;
    }
    for (const auto& [id, text] : plan.texts)
        SetText(id, text);
    for (const auto& [id, on] : plan.enabling)
        Enable(id, on);
    for (const auto& [id, on] : plan.visibility)
        Show(id, on);
    // 3.
    ArrangeKPlateViews(false);
    // 4. The accelerators F1-F4 are the dialog's own keys.
    m_bAccelerators = true;
    // 5.
    if (m_bFactoryMode)
        Check(1147, m_bDiffScan);
    // 6. and 7.
    SetUpDetailViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference,
                     plan.dummyCameraFlags, s.GetResolution());
    // 8. DPI modes.
    if (plan.writeDpiMode) {
        // The value is remembered so that OnDpiMode can tell a real change of resolution from a
        // click on the mode already in use.
        m_iSelectedDpi = plan.currentDpi;
        (void)s.WriteDpiMode(m_iSelectedDpi);
    }
    // 9.
    m_pSwuControl->InitControl();
    // 10. and 11.
    if (plan.fillMtfEdits)
        ShowMtfLimits();
    if (plan.showAverageCount)
        SetText(1138, std::to_string(m_iAverageCount));
    // 12. The lost-pixel mask off, read back.
    if (plan.switchPixelMaskOff) {
        (void)s.Set_UseLostPixelMask(false);
        // The box shows what the scanner reports and not what was asked of it.
        bool on = false;
        (void)s.Get_UseLostPixelMask(on);
        Check(1120, on);
    }
    // 14.
    if (!m_pAdjustmentData) {
        m_pAdjustmentData = std::make_unique<CCameraAdjustmentData>();
        // The data object borrows the scanner and the dialog's own m_ContScan, so it must not be
        // used after the dialog has gone.
        m_pAdjustmentData->m_pScanner = m_pScanner;
        m_pAdjustmentData->m_pContScan = &m_ContScan;
    }
    // 15.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->m_iMode = 1;
    SetText(1116, "");
    for (const auto& [id, on] : plan.checks)
        Check(id, on);
    // 16. Scroll bars and links.
    {
        // The bars stand in the same order as the views in the call below: 1089 for the overview,
        // 1083 for the left detail and 1091 for the right. The casts need the template to build
        // these ids as scroll bars.
        QScrollBar* const bars[3] = {static_cast<QScrollBar*>(Control(1089)), static_cast<QScrollBar*>(Control(1083)),
                                     static_cast<QScrollBar*>(Control(1091))};
        LinkOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference, bars);
    }
    // 17. The reference image.
    if (plan.loadReferenceProfiles) {
        m_bReferenceAllowed = LoadReferenceViews(m_pLeftReference, m_pRightReference, m_Kind.model);
    }
    // OnDetailScanWidth and OnDetailVerticalPositioning enable this button again, but they test
    // m_bReferenceAllowed first, so it stays off when no reference was loaded.
    if (!m_bReferenceAllowed)
        Enable(1118, false);
    // 18.
    StoreLayout();
    // Has to follow StoreLayout, because it places the reference views with the metrics stored
    // there.
    OnReferenceImage();
    // 19. Colour.
    m_ContScan.m_iLineLength = 0;
    m_ContScan.m_eColor = plan.startColour;
    if (plan.startColour == 2) {
        Log_Msg("Blue 1");
        UpdateDetailViews();
    }
    SetColourButtons();
    // 20.
    ShowCameraButtons(0, CameraCount());
    // 21.
    CentreOnDesktop(*this);
    m_pOverview->update();
    m_pLeftDetail->update();
    m_pRightDetail->update();
    Show(1119, false);
    // 22. "SCA" needs two cameras and the stitch-wire distance.
    if (!m_bFamilyGroup2 && (CameraCount() < 2 || !m_SCA.InitStitchWireDist(m_pScanner)))
        Show(1146, false);
    // 23.
    m_pTimer1->start(100);
    return true;
}

// Timer 1 stops itself, so its branch runs once per start: it selects 1001, starts the first
// correction run and leaves timer 2 going every 200 ms.
void COld_Oscilloscope_Dialog::OnTimer(int id)
{
    if (id == 1) {
        m_pTimer1->stop();
        m_pTimer2->start(200);
        Check(1001, true);
        Check(1003, false);
        m_Operations.OnExecuteCorrectionButton(*this);
        return;
    }
    if (id == 2) {
        // A motor button that is held down gets another step on each tick of timer 2. Steps for
        // its command come separately through OnCommand.
        if (QAbstractButton* f = Button(1106); f && f->isDown())
            m_Operations.MotorStep(*this, 1106);
        if (QAbstractButton* r = Button(1107); r && r->isDown())
            m_Operations.MotorStep(*this, 1107);
    }
}

// Closing is refused while button 2 is disabled; SelectCamera enables it again. Otherwise the
// display mode is saved, and then either the running loop is asked to stop or the dialog shuts
// down.
void COld_Oscilloscope_Dialog::OnCancel()
{
    // 1.
    if (QWidget* exitButton = Control(2); exitButton && !exitButton->isEnabled())
        return;
    // 2.
    (void)WriteTestIniValue("Miscellaneous", "LPF_Show_Mode", m_pOverview->m_iMode == 1 ? "Digital" : "Normal");
    // 3. The loop stops first and calls again.
    if (m_bLoopRunning) {
        // Returning here leaves the timers, the scanner and the dialog untouched while the loop
        // still runs. The shutdown below is reached only with m_bLoopRunning false.
        m_bExitPending = true;
        m_bStopRequested = true;
        return;
    }
    // 4.
    m_pTimer2->stop();
    m_pTimer1->stop();
    // Set-up may have switched the lost-pixel mask off, so it goes on again for whoever uses the
    // scanner next. The results are ignored so that a scanner error cannot keep the dialog open.
    if (m_pScanner) {
        (void)m_pScanner->Set_UseLostPixelMask(true);
        (void)m_pScanner->RefeedPaper(true);
    }
    // 5.
    m_bClosing = true;
    CloseWaitWindow();
    setFocus();
    QDialog::reject();
}

// ---- Keyboard ----
bool COld_Oscilloscope_Dialog::PreTranslateMessage(int key)
{
    if (!m_bAccelerators)
        return false;
    // F1-F4 are the colour commands; a command acts only while its radio is
    // checked. The other keys of the table have no command here.
    switch (key) {
    // F1 to F4 stand for colours 0, 1, 2 and 4. True is returned even when the command does
    // nothing because its radio is unchecked, so the key travels no further.
    case Qt::Key_F1: OnCommand(1078); return true;
    case Qt::Key_F2: OnCommand(1079); return true;
    case Qt::Key_F3: OnCommand(1080); return true;
    case Qt::Key_F4: OnCommand(1098); return true;
    default: return false;
    }
}

bool COld_Oscilloscope_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only keys without a modifier count: F1 is taken here, while Shift+F1 goes on to the base
    // class like any other event.
    if (event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->modifiers() == Qt::NoModifier && PreTranslateMessage(k->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Commands ----
void COld_Oscilloscope_Dialog::OnCommand(int id)
{
    // The id is tried as a camera button, then as a tool button, then as a check box, and only
    // then in the switch. A camera radio or colour radio that is not checked is ignored, so the
    // button losing the selection starts nothing.
    if (const int camera = CameraOfButton(id); camera >= 0) {
        if (IsChecked(id))
            SelectCamera(camera);
        return;
    }
    if (const int mode = ToolModeOf(id); mode >= 0) {
        m_Operations.RunCameraTool(*this, mode);
        return;
    }
    if (IsCheckBoxOfTable(id)) {
        OnCheckBox(id);
        return;
    }
    switch (id) {
    case 1078: if (IsChecked(id)) OnColour(0); return;
    case 1079: if (IsChecked(id)) OnColour(1); return;
    case 1080: if (IsChecked(id)) OnColour(2); return;
    case 1098: if (IsChecked(id)) OnColour(4); return;
    case 1103: OnDetailNormal(); return;
    case 1108: OnDetailLightProfile(); return;
    case 1104: OnDetailScanWidth(); return;
    case 1105: OnDetailVerticalPositioning(); return;
    case 1001:
    case 1003:
        // Has no effect until m_bViewsInitialised is set, which DrawProfiles does at the latest.
        // The first correction run comes from timer 1 and not from here.
        if (m_bViewsInitialised)
            m_Operations.OnExecuteCorrectionButton(*this);
        return;
    case 1039: m_Operations.OnExecuteCorrectionButton(*this); return;
    case 1002:
    case 1004: OnDpiMode(id); return;
    case 1093:
        m_pOverview->ResetZoom();
        DrawProfiles();
        return;
    case 1118: OnReferenceImage(); return;
    case 1120:
        // A change of this box before the first paint is not sent to the scanner.
        if (m_bPainted && m_pScanner)
            if (const int code = m_pScanner->Set_UseLostPixelMask(IsChecked(1120)); code != 0)
                ReportError(code, "OnCheckUsePixelMask()");
        return;
    case 1131:
    case 1132: OnMtfLevel(id); return;
    case 1138: OnAverageCount(); return;
    case 1140:
        // The state is kept twice: the drawing methods read m_bAverage, while the check box rules
        // work on m_Flags.
        m_bAverage = IsChecked(1140);
        m_Flags.average = m_bAverage;
        OnAverageCount();
        return;
    case 1106:
    case 1107: m_Operations.MotorStep(*this, id); return;
    case 1163: m_3X.m_KPlate.m_bFixAndIgnoreWrongKPlatePosition = true; return;
    case 1167:
        // The button switches itself off after one use. OnDetailLightProfile enables it again for
        // family group 2.
        m_3X.m_bSaveStartStop = true;
        Enable(1167, false);
        return;
    // The save is only noted here; SaveOscilloscopeFile clears the flag when it runs.
    case 1097: m_bSaveRequested = true; return;
    case 1095: OnLoad(); return;
    case 1094: OnPrint(); return;
    case 2: OnCancel(); return;
    default: return;  // 1062, 1064, 1082, 1088: nothing
    }
}

// ---- Layout ----
void COld_Oscilloscope_Dialog::StoreLayout()
{
    // Takes the positions the controls have now as the basis for later resizing, so it must run
    // while they still stand in their starting places. FitDialog computes from the metrics kept in
    // m_Layout.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->StoreWindowRect();
    OldLayoutInputs in;
    in.leftDetail = P(m_pLeftDetail->geometry());
    in.rightDetail = P(m_pRightDetail->geometry());
    in.dummy = P(Control(1088)->geometry());
    in.overview = P(m_pOverview->geometry());
    in.overviewScroll = P(Control(1089)->geometry());
    in.lpfText = P(Control(1113)->geometry());
    in.referenceButton = P(Control(1118)->geometry());
    in.focusText = P(Control(1116)->geometry());
    in.dialogWidth = width();
    in.dialogHeight = height();
    in.focusColumnShown = OldFocusColumnShown(m_Kind, m_bFactoryMode);
    const OldMeasuredLayout measured = MeasureOldLayout(in);
    m_Layout = measured.metrics;
    // In the narrowed case texts 1116 and 1113 are hidden and the dialog gives up their width. It
    // is centred again because the new size would leave it off centre.
    if (measured.narrowed) {
        Show(1116, false);
        Show(1113, false);
        resize(measured.dialogWidth, height());
        CentreOnDesktop(*this);
    }
}

void COld_Oscilloscope_Dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only the new size is recorded; FitDialog moves the views later, and several resizes before
    // that collapse into the last one. The test also skips early resizes, such as the one
    // StoreLayout makes during set-up.
    if (m_bViewsInitialised) {
        m_iNewWidth = width();
        m_iNewHeight = height();
        m_bResizeRequested = true;
    }
}

void COld_Oscilloscope_Dialog::FitDialog()
{
    // Cleared first, so a resize that arrives during PumpMessages below raises the flag again and
    // is not lost.
    m_bResizeRequested = false;
    const OldFitResult f = FitOldViews(m_Layout, m_iNewWidth, m_iNewHeight, m_bReferenceShown);
    PlaceOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference, m_controls, f);
    if (m_bFactoryMode)
        Control(1116)->setGeometry(Q(f.focusColumn));
    m_pSwuControl->setGeometry(Q(f.focusColumn));
    QWidget* fineTune = Control(1143);
    // Control 1143 takes its left edge and width from the focus column but keeps its own top and
    // height.
    fineTune->setGeometry(f.focusColumn.x, fineTune->y(), f.focusColumn.w, fineTune->height());
    m_pSwuControl->Redraw();
    // Must come after PlaceOscViews, because ArrangeKPlateViews starts from the geometry the views
    // have at that moment.
    if (m_bFamilyGroup2)
        ArrangeKPlateViews(m_bKPlateViewShown);
    update();
    PumpMessages();
    // The rectangles are stored again because the views have moved; the ones from StoreLayout or
    // the last fit no longer apply.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview}) {
        v->StoreWindowRect();
        v->update();
    }
}

// Reads the current rectangles of the views and scroll bars, has the new ones computed for the
// wanted state and places them. m_bLpfShown also decides whether mouse clicks are offered to the
// LPF control, so it has to change together with the visibility of 1159.
void COld_Oscilloscope_Dialog::ArrangeKPlateViews(bool on)
{
    m_bKPlateViewShown = on;
    m_bLpfShown = on;
    m_bWidthCentreShown = on;
    OldKPlateRects c;
    c.overview = P(m_pOverview->geometry());
    c.overviewScroll = P(Control(1089)->geometry());
    c.leftDetail = P(m_pLeftDetail->geometry());
    c.leftScroll = P(Control(1083)->geometry());
    c.rightDetail = P(m_pRightDetail->geometry());
    c.rightScroll = P(Control(1091)->geometry());
    c.leftReference = P(m_pLeftReference->geometry());
    c.rightReference = P(m_pRightReference->geometry());
    const OldKPlateRects r = ArrangeOldKPlateViews(c, on);
    PlaceOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference, m_controls, r);
    if (on) {
        m_pLpfControl->setGeometry(Q(r.lpfControl));
        m_pWidthCentre->setGeometry(Q(r.widthCentre));
    }
    Show(1159, on);
    Show(1162, on);
    // The reference views follow their own switch, so changing the K-plate arrangement does not
    // bring back views that were turned off.
    m_pLeftReference->setVisible(m_bReferenceShown);
    m_pRightReference->setVisible(m_bReferenceShown);
}

void COld_Oscilloscope_Dialog::OnReferenceImage()
{
    // Each call flips the state; there is no way to ask for a given one. The call in OnInitDialog
    // therefore turns the starting value over too.
    m_bReferenceShown = !m_bReferenceShown;
    ShowReferenceViews(*this, m_bReferenceShown, m_pLeftReference, m_pRightReference, Control(1118), Control(1119),
                       m_Layout.belowReference, m_Layout.lineHeight);
}

void COld_Oscilloscope_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    OscDialogPainted(*this, m_pSwuControl, m_bPainted, m_bViewsInitialised, {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview});
}

// ---- Scan set-up and waiting ----
bool COld_Oscilloscope_Dialog::SetUpScan()
{
    m_ContScan.m_ptrScanner = m_pScanner;
    // The colour is saved and put back around SetScanWindow, so the user's choice survives
    // whatever that call does to it. Colour 4 asks for value 2, and the others ask for 3: colour 0
    // gives 3, for example.
    const int colour = m_ContScan.m_eColor;
    const int code = m_ContScan.SetScanWindow(colour == 4 ? 2 : 3);
    m_ContScan.m_eColor = colour;
    CloseWaitWindow();
    setFocus();
    // After a failure the loop counts as not running and no stop is pending, so a following
    // OnCancel can close the dialog directly.
    if (code != 0) {
        ReportError(code, "Cont Scan SetUpScan()");
        m_bStopRequested = false;
        m_bLoopRunning = false;
        return false;
    }
    return true;
}

void COld_Oscilloscope_Dialog::ShowWaitWindow(const std::string& text)
{
    // An empty text selects the standard message, string 633.
    qln::optotune::ShowWaitDialog(m_pWaitDialog, text.empty() ? OscString(633) : text);
}

void COld_Oscilloscope_Dialog::CloseWaitWindow() { qln::optotune::CloseWaitDialog(m_pWaitDialog, this); }

// Queued events are handled inside this call, so commands, timers and even OnCancel can run before
// it returns. Callers must expect request flags and other members to have changed.
void COld_Oscilloscope_Dialog::PumpMessages() { QCoreApplication::processEvents(); }

// ---- Views ----
const uint8_t* COld_Oscilloscope_Dialog::SelectedLine() const
{
    // The cast lets this const method call GetColorBuffer. Colours 0 and 2 have buffers of their
    // own; any other value, grey (4) included, reads buffer 1.
    CContScan& scan = const_cast<CContScan&>(m_ContScan);
    switch (m_ContScan.m_eColor) {
    case 0: return scan.GetColorBuffer(0);
    case 2: return scan.GetColorBuffer(2);
    default: return scan.GetColorBuffer(1);
    }
}

void COld_Oscilloscope_Dialog::DrawProfiles()
{
    // Set before the early return, so resizes and the correction radios take effect from the first
    // call on, even if there is no line to draw yet.
    m_bViewsInitialised = true;
    const uint8_t* line = SelectedLine();
    const int length = m_ContScan.m_iLineLength;
    if (!line || length <= 0)
        return;
    const uint8_t* shown = line;
    // The sums and the averaged line are members, so the average builds up from one call to the
    // next and UpdateDetailViews can show the same result again.
    if (m_bAverage) {
        (void)AccumulateAverage(line, length, m_iAverageCount, m_LineSum, m_AveragedLine, &m_iAveraged);
        shown = m_AveragedLine.data();
    }
    int borders[controls::kSegmentEnds];
    m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
    // The detail views report their ranges to the overview, which would
    // draw itself again for each of them: it is drawn once, after both.
    m_pOverview->HoldDrawing();
    for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail}) {
        v->SetSegmentBorders(borders);
        v->SetProfileData(shown, ViewLength(m_ContScan, length), false);
    }
    m_pOverview->ReleaseDrawing();
    m_pLeftDetail->RequestPaint();
    m_pRightDetail->RequestPaint();
    m_pOverview->RequestPaint();
}

void COld_Oscilloscope_Dialog::UpdateDetailViews()
{
    // Uses the averaged line as it stands and adds nothing to it, so a redraw does not count the
    // same scan line twice. Until an average exists the raw line is shown.
    const uint8_t* line = m_bAverage && !m_AveragedLine.empty() ? m_AveragedLine.data() : SelectedLine();
    // Done before the length test, so the overlays are switched on or off even when there is no
    // line.
    SetQuickCorrectOverlays();
    const int length = m_ContScan.m_iLineLength;
    if (!line || length <= 0)
        return;
    int borders[controls::kSegmentEnds];
    for (int c = 0; c < controls::kSegmentEnds; ++c)
        borders[c] = m_ContScan.m_Pic.SumCameraPixels(c);
    // There is no return between hold and release, so the overview cannot be left on hold.
    m_pOverview->HoldDrawing();
    for (CLPFControle* v : {m_pLeftDetail, m_pRightDetail}) {
        v->SetSegmentBorders(borders);
        v->SetProfileData(line, ViewLength(m_ContScan, length), false);
        v->update();
    }
    m_pOverview->ReleaseDrawing();
}

void COld_Oscilloscope_Dialog::SetQuickCorrectOverlays()
{
    // The curves point at the buffers of m_ContScan; null pointers take them away again when the
    // analysis is off.
    const bool on = m_Stitch.analysis;
    for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail}) {
        v->m_pCurveRed = on ? m_ContScan.GetColorBuffer(0) : nullptr;
        v->m_pCurveGreen = on ? m_ContScan.GetColorBuffer(1) : nullptr;
        v->m_pCurveBlue = on ? m_ContScan.GetColorBuffer(2) : nullptr;
    }
    if (!on)
        return;
    m_pLeftDetail->m_bScaDisplay = m_Stitch.sca;
    m_pLeftDetail->m_ScaPositions.clear();
    // Negative positions mean no wire and are left out. With left wires 10, -1, 12 and right wires
    // -1, 50, 51 the list becomes 10, 50, 12, 51.
    for (int k = 0; k < 3; ++k)
        for (int position : {m_SCA.m_iLeftWire[k], m_SCA.m_iRightWire[k]})
            if (position >= 0)
                m_pLeftDetail->m_ScaPositions.push_back(position);
}

void COld_Oscilloscope_Dialog::ResetDetailSegments()
{
    int borders[controls::kSegmentEnds];
    for (int c = 0; c < controls::kSegmentEnds; ++c)
        borders[c] = m_ContScan.m_Pic.SumCameraPixels(c);
    ViewCameraStartAndEnd({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, borders);
}

void COld_Oscilloscope_Dialog::ResetColourState()
{
    // The boxes' flags too: the next box would bring the pair back.
    m_Stitch.ClearBoth();
    m_Flags.stitch.ClearBoth();
    Check(1146, false);
    m_pLeftDetail->m_bScaDisplay = false;
    m_ContScan.ClearMarkers();
    m_pOverview->m_bMarkersOn = false;
    ClearColourOverlays({m_pOverview, m_pLeftDetail, m_pRightDetail});
}

void COld_Oscilloscope_Dialog::ChangeScanMode()
{
    // Asks for a restart and drops the background. Boxes 1129 and 1130 and their flags are cleared
    // in pairs, because ApplyOldCheckBox works from m_Flags and would otherwise disagree with the
    // screen.
    m_bRestartRequested = true;
    m_ContScan.FreeBackground();
    Check(1129, false);
    m_Flags.quickCorrect = false;
    Check(1130, false);
    m_Flags.mtf = false;
}

void COld_Oscilloscope_Dialog::OnColour(int colour)
{
    // The plan compares the old colour with the new one, so it has to be made before m_eColor is
    // overwritten.
    const OldColourChange change = PlanOldColourSelection(m_ContScan.m_eColor, colour);
    ResetColourState();
    Enable(1146, change.scaEnabled);
    // Grey always needs a new scan set-up, since SetUpScan asks for a different scan window with
    // colour 4. The mode change and the stop are therefore requested without consulting the plan.
    if (colour == 4) {
        m_ContScan.m_eColor = 4;
        Log_Msg(change.log);
        ChangeScanMode();
        m_bStopRequested = true;
        DrawProfiles();
        return;
    }
    if (change.changeScanMode)
        ChangeScanMode();
    m_ContScan.m_eColor = colour;
    Log_Msg(change.log);
    UpdateDetailViews();
    DrawProfiles();
    // The other colours can usually be drawn from the buffers already there. The loop is stopped
    // only when a restart is pending, whether from this change or an earlier request.
    if (m_bRestartRequested)
        m_bStopRequested = true;
}

void COld_Oscilloscope_Dialog::SetColourButtons()
{
    ShowColourButtons(m_controls, ColourButtonsHidden(m_Kind), m_ContScan.m_eColor);
    UpdateDetailViews();
}

void COld_Oscilloscope_Dialog::SelectCamera(int camera)
{
    // Both gauge values return to their starting figure, so readings taken for the previous camera
    // do not carry over.
    m_pLeftReference->m_dGaugeLeftBest = 14.8;
    m_pLeftReference->m_dGaugeRightBest = 14.8;
    m_ContScan.m_iSelectedCamera = camera;
    Enable(1106, true);
    Enable(1107, true);
    // Runs the checked detail mode again so that the detail views move to the new camera. Before
    // the first paint those modes would do nothing.
    if (m_bPainted)
        ApplyCheckedDetailMode();
    Enable(2, true);
}

void COld_Oscilloscope_Dialog::ShowCameraButtons(int camera, int count)
{
    // All eight buttons are set, so those left from a higher count disappear. A count of 3 shows
    // buttons 0 to 2; a count of 0 still shows button 0, because of the max.
    for (int c = 0; c < 8; ++c) {
        Check(CameraButtonId(c), c == camera);
        Show(CameraButtonId(c), c < std::max(count, 1));
    }
    SelectCamera(camera);
    UpdateDetailViews();
}

void COld_Oscilloscope_Dialog::ApplyCheckedDetailMode()
{
    // The four radios form one group, so one mode applies. If none is checked, the views stay
    // where they are.
    if (IsChecked(1103))
        OnDetailNormal();
    else if (IsChecked(1108))
        OnDetailLightProfile();
    else if (IsChecked(1104))
        OnDetailScanWidth();
    else if (IsChecked(1105))
        OnDetailVerticalPositioning();
}

void COld_Oscilloscope_Dialog::OnDetailNormal()
{
    if (!m_bPainted)
        return;
    ResetDetailSegments();
    // Family group 2 also leaves the K-plate mode here, which hides controls 1159 and 1162 and the
    // overview's markers.
    if (m_bFamilyGroup2) {
        m_bKPlateMode = false;
        ArrangeKPlateViews(false);
        m_pOverview->m_bMarkersOn = false;
    }
}

void COld_Oscilloscope_Dialog::OnDetailLightProfile()
{
    if (!m_bPainted)
        return;
    // For family group 2 the line is analysed and cut to picture size before the views are
    // rearranged and drawn, so what appears already reflects the analysis.
    if (m_bFamilyGroup2) {
        m_bKPlateMode = true;
        m_3X.Analyze(m_ContScan);
        m_3X.CutToPicSize(m_ContScan);
        Enable(1167, true);
        ArrangeKPlateViews(true);
        DrawProfiles();
    }
    const int count = CameraCount();
    // A border between cameras exists only with two or more of them. A single camera, and family
    // group 2 in any case, gets the vertical positioning view instead.
    if (count <= 1 || m_bFamilyGroup2) {
        OnDetailVerticalPositioning();
        return;
    }
    ShowCameraBorder({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, count);
}

void COld_Oscilloscope_Dialog::OnDetailScanWidth()
{
    if (!m_bPainted)
        return;
    if (m_bReferenceAllowed)
        Enable(1118, true);
    ShowCameraEdges({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, CameraCount());
}

void COld_Oscilloscope_Dialog::OnDetailVerticalPositioning()
{
    if (!m_bPainted)
        return;
    if (m_bReferenceAllowed)
        Enable(1118, true);
    GoToCameraSegment({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_ContScan.m_iSelectedCamera, CameraCount(),
                      m_bFamilyGroup2);
}

void COld_Oscilloscope_Dialog::OnCheckBox(int id)
{
    // The box states are gathered first, ApplyOldCheckBox then changes m_Flags by its rules, and
    // the rest carries out the result. m_Flags is the master copy; the members set from it below
    // are what the other methods read.
    OldCheckState s;
    s.checked = IsChecked(id);
    s.corrected = IsChecked(1003);
    s.quickCorrect = IsChecked(1129);
    s.gray = m_ContScan.m_eColor == 4;
    s.focusTest = m_pFocusTest != nullptr;
    const OldCheckEffect e = ApplyOldCheckBox(id, s, m_Flags);
    m_Stitch = m_Flags.stitch;
    m_bDiffScan = m_Flags.diffScan;
    m_3X.m_bLiveGainOffset = m_Flags.liveGainOffset;
    m_bShowStartStop = m_Flags.showStartStop;
    m_bRGB = m_Flags.rgb;
    m_bFocusCurve = m_Flags.focusCurve;
    m_bMarkersCopy = m_Flags.markersCopy;
    // Restart and stop are passed on once and then cleared in m_Flags, or the next click on any
    // box would request them again. A request already pending in the dialog is not withdrawn.
    if (m_Flags.restart) {
        m_bRestartRequested = true;
        m_Flags.restart = false;
    }
    if (m_Flags.stop) {
        m_bStopRequested = true;
        m_Flags.stop = false;
    }
    // Restricted to box 1128, because ShowStartStopMarks and MarkStitchAreas also turn the markers
    // on and another box should not undo that.
    if (id == 1128)
        m_pOverview->m_bMarkersOn = m_Flags.markers;
    if (e.uncheck)
        Check(id, false);
    if (e.setLogging) {
        m_ContScan.m_bLoggingActive = true;
        m_ContScan.m_iLinesToLog = 10;
    }
    if (e.restartQuickAverage)
        m_ContScan.ResetBackground();
    if (id == 1141)
        m_ContScan.m_bGamma22 = m_Flags.srgb;
    if (e.enableMtf)
        Enable(1130, true);
    if (e.createFocusTest)
        CreateFocusTest();
    if (e.uncheckMtf)
        Check(1130, false);
    if (e.createMtfTest)
        CreateMtfTest();
    if (e.enableTextLabel)
        m_pLeftDetail->m_bShowTextLabel = true;
    if (e.clearMarkers) {
        m_ContScan.ClearMarkers();
        m_pOverview->m_bMarkersOn = false;
    }
    if (e.removeOverlays)
        ClearColourOverlays({m_pOverview, m_pLeftDetail, m_pRightDetail});
}

void COld_Oscilloscope_Dialog::OnAverageCount()
{
    // The old count goes in with the typed text, and boxText is filled only when the box itself
    // has to be rewritten.
    const AverageEdit e = ApplyAverageText(Text(1138), m_iAverageCount);
    m_iAverageCount = e.count;
    if (e.boxText) {
        // SetText of this class does not block signals, so without this the correction would come
        // back as command 1138 and run this method again.
        const QSignalBlocker block(Control(1138));
        SetText(1138, *e.boxText);
    }
}

void COld_Oscilloscope_Dialog::OnMtfLevel(int id)
{
    // Limits the text to 100 characters before it is read and logged.
    const std::string text = Text(id).substr(0, 100);
    const std::optional<int> v = MtfLevelFromText(text);
    // A level typed while no test exists is not lost: CreateMtfTest reads both boxes when it makes
    // one. Text without a usable number leaves the old level in force.
    if (!m_pMTF || !v)
        return;
    if (id == 1131) {
        m_pMTF->m_iBlack = *v;
        Log_Msg(text);
        std::snprintf(m_szBuffer, sizeof m_szBuffer, "m_ptrRGB_MTF->m_iBlack = %d", *v);
        Log_Msg(m_szBuffer);
    } else {
        m_pMTF->m_iWhite = *v;
    }
}

void COld_Oscilloscope_Dialog::OnDpiMode(int id)
{
    if (!m_pScanner)
        return;
    // Button 1002 stands for mode 0 and 1004 for mode 1. Choosing the resolution already in use
    // requests no stop, but the markers below are cleared either way.
    const int dpi = m_pScanner->GetDpiOfMode(id == 1002 ? 0 : 1);
    if (dpi != m_iSelectedDpi) {
        m_iSelectedDpi = dpi;
        m_bResolutionChange = true;
        m_bStopRequested = true;
        if (m_pMTF)
            m_pMTF->m_iSumCount = 0;
    }
    for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail})
        v->m_iMarkerCount = 0;
    m_ContScan.ClearMarkers();
}

void COld_Oscilloscope_Dialog::ShowCentreOffsets(const double means[5])
{
    setWindowTitle(QString::fromStdString(CentreOffsetCaption(means)));
}

void COld_Oscilloscope_Dialog::ShowWidthCentre(const WidthCentreValues& v, bool redraw)
{
    // The validity flags go in before SetValues, because that call may redraw and has to find them
    // current.
    m_pWidthCentre->m_bWidthValid = v.widthGood;
    m_pWidthCentre->m_bCentreValid = v.centreGood;
    m_pWidthCentre->SetValues(v.mode, v.scale, v.width, v.widthRange, v.centreScale, v.centre, redraw);
}

void COld_Oscilloscope_Dialog::ShowStartStopMarks()
{
    // Needs an existing marker buffer, since the marks are copied into it at the end.
    if (!m_pScanner || !m_ContScan.m_bufferMarker || m_ContScan.m_iMarkerLength <= 0)
        return;
    CScanner& s = *m_pScanner;
    StartStopMarkInputs in;
    in.cameras = std::clamp(CameraCount(), 0, 8);
    // SumCameraPixels gives running totals, so a camera's own count is the difference from the one
    // before. Totals of 100, 250 and 400 give 100, 150 and 150.
    for (int c = 0; c < in.cameras; ++c)
        in.pixels[c] = m_ContScan.m_Pic.SumCameraPixels(c) - (c > 0 ? m_ContScan.m_Pic.SumCameraPixels(c - 1) : 0);
    // The scanner is read while the arguments are evaluated, so start and stop already hold its
    // answer here. A failed read replaces both with -1.
    auto readPair = [](int code, int& start, int& stop) {
        if (code != 0)
            start = stop = -1;
    };
    readPair(s.ReadStartStop(false, &in.set0Start, &in.set0Stop), in.set0Start, in.set0Stop);
    readPair(s.ReadStartStop(true, &in.set1Start, &in.set1Stop), in.set1Start, in.set1Stop);
    // As in readPair, -1 stands for no value; here only the starts are overwritten and the stops
    // stay as they are.
    if (s.ReadCameraPixelRanges(in.rangeStart, in.rangeStop, in.cameras) != 0)
        std::fill(std::begin(in.rangeStart), std::end(in.rangeStart), -1);
    if (s.ReadCisStartStop(in.cisStart, in.cisStop) != 0)
        std::fill(std::begin(in.cisStart), std::end(in.cisStart), -1);
    int option13 = -1;
    if (s.ReadScanOption13(&option13) != 0)
        option13 = -1;
    in.option13 = option13;
    // A failed read of set 0 left -1 in the stop, which becomes 0 here.
    in.option13Stop = std::max(in.set0Stop, 0);
    in.resolution = static_cast<int>(m_ContScan.m_Pic.GetResolution());
    // Built with exactly the buffer's length, so the copy below fills the buffer and cannot run
    // past it.
    std::vector<uint8_t> marks(static_cast<size_t>(m_ContScan.m_iMarkerLength));
    MarkStartStop(in, marks);
    std::copy(marks.begin(), marks.end(), m_ContScan.m_bufferMarker.get());
    // The overview borrows the buffer from m_ContScan and does not own it. Pointer and count are
    // set together so that they describe the same buffer.
    m_pOverview->m_pMarkerBytes = m_ContScan.m_bufferMarker.get();
    m_pOverview->m_iMarkerCount = m_ContScan.m_iMarkerLength;
    m_pOverview->m_bMarkersOn = true;
    m_pOverview->update();
}

void COld_Oscilloscope_Dialog::MarkStitchAreas()
{
    // Old markers go first, so each call replaces the previous picture. Set k is marked with the
    // value k + 1, that is 1, 2 or 3.
    m_ContScan.ClearMarkers();
    for (int k = 0; k < 3; ++k) {
        const int columns[6] = {m_SCA.m_iLeftStart[k],
                                m_SCA.m_iLeftEnd[k],
                                m_SCA.m_iRightInnerEnd[k],
                                m_SCA.m_iRightOuterEnd[k],
                                static_cast<int>(std::lround(m_SCA.m_maWire[k].GetMean())),
                                static_cast<int>(std::lround(m_SCA.m_maWire[k + 3].GetMean()))};
        for (int column : columns)
            if (column > 0)
                m_ContScan.SetMarker(column, static_cast<uint8_t>(k + 1));
    }
    // Fetched after the markers are written, so pointer and count match the buffer as it now
    // stands.
    m_pOverview->m_pMarkerBytes = m_ContScan.m_bufferMarker.get();
    m_pOverview->m_iMarkerCount = m_ContScan.m_iMarkerLength;
    m_pOverview->m_bMarkersOn = true;
    m_pOverview->update();
}

// ---- Actions ----
void COld_Oscilloscope_Dialog::CreateFocusTest()
{
    // Made only where the focus column is available, and once: a later request keeps the existing
    // test and its settings.
    if (!OldFocusColumnShown(m_Kind, m_bFactoryMode) || m_pFocusTest)
        return;
    m_pFocusTest = std::make_unique<CFocusTest>(m_pScanner, &m_ContScan);
    (void)m_pFocusTest->SetAltSettings();
    (void)m_ContScan.CIS_ReadStartStop();
}

void COld_Oscilloscope_Dialog::CreateMtfTest()
{
    // Replaces any earlier test, so its sums are dropped too. A box without a usable number leaves
    // the new object's own default level in place.
    m_pMTF = std::make_unique<CMTFPatternTest>();
    if (const std::optional<int> black = MtfLevelFromText(Text(1131))) {
        m_pMTF->m_iBlack = *black;
        Log_Msg(Text(1131));
        std::snprintf(m_szBuffer, sizeof m_szBuffer, "m_ptrRGB_MTF->m_iBlack = %d", *black);
        Log_Msg(m_szBuffer);
    }
    if (const std::optional<int> white = MtfLevelFromText(Text(1132)))
        m_pMTF->m_iWhite = *white;
}

void COld_Oscilloscope_Dialog::ShowMtfLimits()
{
    FillMtfEdits(m_controls, m_pMTF);
}

void COld_Oscilloscope_Dialog::SaveOscilloscopeFile()
{
    // Cleared before the file dialog opens, so cancelling it does not make the request come up
    // again.
    m_bSaveRequested = false;
    const bool mtf = m_Flags.mtf && m_pMTF;
    std::string path;
    if (!BrowseOscilloscopeSavePath(this, AskSaveName(this, mtf, m_ContScan.m_bCorrected), path))
        return;
    m_strWork.clear();
    // The focus report goes into the file through m_strWork. If the calculation fails, the text is
    // emptied so that no partial report is written.
    if (m_pFocusTest && !m_pFocusTest->CalculateAndReport(m_strWork, false))
        m_strWork.clear();
    CLPFControle* const order[3] = {m_pOverview, m_pLeftDetail, m_pRightDetail};
    if (!WriteOscilloscopeFile(m_ContScan, path, order, mtf ? m_pMTF.get() : nullptr, *m_pOverview, m_strWork))
        Log_Msg("COld_Oscilloscope_Dialog::SaveOscilloscopeFile() file not written: " + path);
}

std::vector<std::string> COld_Oscilloscope_Dialog::PrintLines() const
{
    // The MTF part is printed only in factory mode with its box on, whereas saving asks just for
    // the flag and an existing test.
    return PrintHeaderLines(PrintInputsOf(m_pScanner, m_ContScan.m_eColor, m_bFactoryMode && m_Flags.mtf, m_pMTF.get()));
}

void COld_Oscilloscope_Dialog::OnPrint() { PrintOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, PrintLines()); }

void COld_Oscilloscope_Dialog::OnLoad()
{
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
}

// ---- Mouse and scroll bars ----
void COld_Oscilloscope_Dialog::mousePressEvent(QMouseEvent* event)
{
    PressOscDialog(*this, event->button(), event->position().toPoint());
    QDialog::mousePressEvent(event);
}

// Qt delivers the second press of a double click as this event and not as a press, so without the
// call every other one of a series of quick clicks would be lost.
void COld_Oscilloscope_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void COld_Oscilloscope_Dialog::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    QDialog::mouseMoveEvent(event);
}

void COld_Oscilloscope_Dialog::OnLButtonDown(const QPoint& point)
{
    // The flag tells the left button (true) from the right (false, in OnRButtonDown). Passing
    // m_bLpfShown lets the LPF control be left out while it is hidden.
    ClickOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, point, true, m_pLpfControl, m_bLpfShown);
}

void COld_Oscilloscope_Dialog::OnRButtonDown(const QPoint& point)
{
    ClickOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, point, false, m_pLpfControl, m_bLpfShown);
}

void COld_Oscilloscope_Dialog::OnMouseMove(const QPoint& point)
{
    // The readout under the pointer goes to text 1113 and is kept to factory mode.
    if (m_bFactoryMode)
        SetText(1113, OverviewReadout(*m_pOverview, point));
}

void COld_Oscilloscope_Dialog::OnHScroll(QScrollBar* bar, int action)
{
    ScrollOscView({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_controls, bar, action, m_Kind.generation);
}

}  // namespace qln::optotune
