/*
 * Drives the oscilloscope window: it builds the controls from a template, adapts them to the
 * connected scanner and shows the continuous scan's current line in an overview and two detail
 * views. SetScanner has to come before the window is first shown, because OnInitDialog runs once,
 * from DoModal or showEvent, and gives up without a scanner. Buttons, keys and timers end in
 * OnCommand or in the operations interface, which is handed the dialog itself. The dialog and a
 * running scan loop share m_ContScan, the SWU state and a set of request flags, so closing during
 * a loop raises flags and leaves the scanner alone. RedrawProfiles carries a line from the scan to
 * the views, and FindStartStop collects values that OnCancel writes to the scanner.
 */
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "camera/SidetrimCCD.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/oscilloscope/OscilloscopeViews.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

using controls::CLPFControle;

namespace {
QRect Q(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }

// Exit's writes go to the continuous scan's scanner.
class ScannerStartStopWriter : public IA2StartStopWriter {
public:
    explicit ScannerStartStopWriter(CScanner& scanner) : m_scanner(scanner) {}
    int DpiOfMode(int mode) override { return m_scanner.GetDpiOfMode(mode); }
    int WriteDpiMode(int dpi) override { return m_scanner.WriteDpiMode(dpi); }
    int WriteCameraStartStop(const int* starts, const int* stops, int count) override
    {
        return m_scanner.WriteCameraStartStop(starts, stops, count);
    }
    int CommitToFlash() override { return m_scanner.CommitToFlash(); }

private:
    // Borrowed, so the scanner must outlive the writer; OnCancel creates the writer on its stack
    // for a single call.
    CScanner& m_scanner;
};
}  // namespace

// Both counts read 0 while there is no analysis, so the SWU display can ask at any time.
int32_t CKPlateLevelSource::FirstCount() const { return m_analysis ? m_analysis->m_iAnalysedPictures : 0; }
int32_t CKPlateLevelSource::SecondCount() const { return m_analysis ? m_analysis->m_iPicturesWithoutKPlates : 0; }

CA2_Oscilloscope_Dialog::CA2_Oscilloscope_Dialog(IA2OscilloscopeOperations& operations, QWidget* parent)
    : QDialog(parent), m_Operations(operations)
{
    m_strOk = OscString(686);
    m_strFailed = OscString(687);
    m_ContScan.m_iLineLength = 60000;
    m_SWU.Reset();
    // Template 206's style: resizable.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // The order matters: ConnectControls walks m_controls, which must already hold the real views
    // in place of their placeholders.
    BuildControls();
    ConnectControls();
    // Both adapters exist from here on, but the SWU display gets them in OnInitDialog, and there
    // only for an A2 scanner.
    m_pSwuValues = std::make_unique<CSwuRecordValues>(m_SWU);
    m_pLevelSource = std::make_unique<CKPlateLevelSource>(m_pKPlates);
    // Timer 1 fires once and starts timer 2, which repeats until the dialog closes; OnTimer tells
    // them apart by the number.
    m_pStartTimer = MakeDialogTimer(*this, true, [this] { OnTimer(1); });
    m_pMotorTimer = MakeDialogTimer(*this, false, [this] { OnTimer(2); });
}

CA2_Oscilloscope_Dialog::~CA2_Oscilloscope_Dialog()
{
    CloseWaitDialog();
    // The SWU control is a child widget, which Qt deletes in the base destructor, after the
    // members here are gone. Its pointers to the two adapters are cleared first so that it cannot
    // reach destroyed objects.
    if (m_pSwuControl) {
        m_pSwuControl->m_pMeasurement = nullptr;
        m_pSwuControl->m_pLevelSource = nullptr;
    }
    ReleasePaperKeys();
}

void CA2_Oscilloscope_Dialog::BuildControls()
{
    m_controls = BuildTemplate(*this, A2OscilloscopeTemplate());
    // Replacing also updates m_controls, so a later lookup by id finds the new widget and not the
    // template's placeholder.
    auto replace = [&](int id, QWidget* w) { return ReplaceControl(m_controls, id, w); };
    BuildOscViews(*this, m_controls, m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview);
    m_pSwuControl = static_cast<CSWU_Control*>(replace(1142, new CSWU_Control(this)));
    m_pPaperKeys = static_cast<CGhostKeysControl*>(replace(1157, new CGhostKeysControl(this)));
    if (auto* position = qobject_cast<QLabel*>(m_controls[1115]))
        position->setAlignment(Qt::AlignRight | Qt::AlignTop);
    FilterControlEvents(*this, m_controls);
}

void CA2_Oscilloscope_Dialog::ConnectControls()
{
    ConnectTemplateControls(
        *this, m_controls, A2RadioGroups(), [this](int id) { OnCommand(id); },
        [this](QScrollBar* bar, int action) { OnHScroll(bar, action); });
}

// ---- Controls ----
QWidget* CA2_Oscilloscope_Dialog::Control(int id) const { return FindControl(m_controls, id); }

QAbstractButton* CA2_Oscilloscope_Dialog::Button(int id) const { return ControlButton(m_controls, id); }

bool CA2_Oscilloscope_Dialog::IsChecked(int id) const { return IsControlChecked(m_controls, id); }

void CA2_Oscilloscope_Dialog::Check(int id, bool on) { CheckButton(Control(id), on); }

void CA2_Oscilloscope_Dialog::Show(int id, bool on) { ShowControl(m_controls, id, on); }

void CA2_Oscilloscope_Dialog::Enable(int id, bool on) { EnableControl(m_controls, id, on); }

std::string CA2_Oscilloscope_Dialog::Text(int id) const { return ControlText(Control(id)); }

void CA2_Oscilloscope_Dialog::SetText(int id, const std::string& text) { SetControlText(Control(id), text); }

// ---- Life ----
void CA2_Oscilloscope_Dialog::SetHostRecords(const qln::worker::A2LightPathParamRecord* settings, void* results)
{
    // Both records stay the host's property; the dialog keeps the pointers and deletes neither.
    m_ptrSettings = settings;
    m_ptrResults = results;
}

void CA2_Oscilloscope_Dialog::SetScanner(CScanner* scanner)
{
    // The scan gets the same scanner as the dialog. Set one without the other and the profile code
    // and the control code would talk to different devices.
    m_pScanner = scanner;
    m_ContScan.m_ptrScanner = scanner;
}

bool CA2_Oscilloscope_Dialog::Create(QWidget* parent)
{
    // The present window flags are passed on because Qt's setParent without flags would turn the
    // dialog into an embedded child of the parent.
    setParent(parent, windowFlags());
    return true;
}

int CA2_Oscilloscope_Dialog::DoModal()
{
    // Initialising before exec means the showEvent that follows finds m_bInitialised set and does
    // not repeat the work. A modeless show has showEvent as its first chance.
    if (!m_bInitialised)
        OnInitDialog();
    return exec();
}

void CA2_Oscilloscope_Dialog::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CA2_Oscilloscope_Dialog::LoadSettings()
{
    A2SettingsSource source;
    source.host = m_ptrSettings;
    (void)GetProgramPath(source.programFolder);
    // Without a scanner the family code keeps the default of A2SettingsSource.
    if (m_pScanner)
        source.familyCode = qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m_pScanner->GetScannerFamily()));
    source.serviceProgram = IsRunningProgram("Service") || IsRunningProgram("FidelloServiceGui");
    LoadA2SwuSettings(source, m_SwuSettings);
    // The measurement works on its own copies, so settings loaded again later have no effect on it
    // until these two lines run.
    m_SWU.m_dNominalSwuSum = m_SwuSettings.nominalSum;
    m_SWU.m_dSwuTarget = m_SwuSettings.target;
}

void CA2_Oscilloscope_Dialog::ReadKind()
{
    CScanner& s = *m_pScanner;
    m_Kind.type = s.GetScannerType();
    m_Kind.family = s.GetScannerFamily();
    m_Kind.generation = s.GetGeneration();
    m_Kind.cameraCount = s.GetCameraCount();
    m_Kind.dpiModeCount = s.GetDpiModeCount();
    // At most three resolutions are kept, while dpiModeCount keeps the full number: with 5 modes,
    // modes 0 to 2 are read and the count stays 5.
    for (int i = 0; i < std::min(m_Kind.dpiModeCount, 3); ++i)
        m_Kind.dpiOfMode[i] = s.GetDpiOfMode(i);
    m_Kind.colour = s.IsColorScanner();
    m_Kind.family11 = s.IsFamily11();
    m_Kind.model = s.InquiryPages().GetUInt8(PageC0, 65, 0);
    m_Kind.page193Byte85Bit0 = s.InquiryPages().GetFlag(PageC1, 85, 0, false);
    m_Kind.page196Byte11Bit0 = s.InquiryPages().GetFlag(PageC4, 11, 0, false);
    // The short circuit matters: InitStitchWireDist is called only for a scanner with more than
    // one camera that is not type 7 or 8. For the others the flag is false without a call.
    m_Kind.stitchWireDistance =
        !m_Kind.IsType7Or8() && m_Kind.cameraCount > 1 && m_SCA.InitStitchWireDist(m_pScanner);
}

bool CA2_Oscilloscope_Dialog::OnInitDialog()
{
    // Set before the scanner check, so a failed start is not tried again at the next show.
    m_bInitialised = true;
    if (m_pScanner == nullptr) {
        Log_Msg("CA2_Oscilloscope_Dialog::OnInitDialog without a scanner");
        return false;
    }
    CScanner& s = *m_pScanner;
    // 1.-3.
    LoadSettings();
    m_bAccelerators = true;  // F1-F4 are looked at in PreTranslateMessage
    // Must be known before the plan is made, since the plan depends on it, and before StoreLayout,
    // which decides by it whether the focus column stays.
    m_bFactoryMode = IsFactoryTestIniPresent();
    ReadKind();
    // The plan is worked out once from the kind and the factory flag and then applied in portions
    // below, because some of its settings have to follow the layout and the default check states.
    const A2StartUpPlan plan = PlanA2StartUp(m_Kind, m_bFactoryMode);
    // 4. Dummy camera of a 36 inch scanner, resolution, reference links.
    const bool dummy = s.HasDummyCamera() && s.GetScannerWidthInches() == 36;
    SetUpDetailViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference,
                     dummy, s.GetResolution());
    // 5. The SWU display.
    m_pSwuControl->InitControl();
    m_bSwuDisplayActive = plan.swuDisplayActive;
    // For other kinds the display keeps no data source and m_SWU gets no scan.
    if (m_Kind.IsA2()) {
        m_SWU.m_pContScan = &m_ContScan;
        m_pSwuControl->m_pMeasurement = m_pSwuValues.get();
        m_pSwuControl->m_pLevelSource = m_pLevelSource.get();
    }
    // 7.-8. MTF edits and the average count.
    if (plan.fillMtfEdits)
        FillMtfEdits();
    if (plan.showAverageCount)
        SetText(1138, std::to_string(m_iAverageCount));
    // 10.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->m_iMode = 1;
    SetText(1116, "");
    // Check sends no signal, so setting the buttons does not run OnCommand; that is why the
    // correction operation is called directly below.
    Check(1001, true);
    Check(1003, false);
    m_Operations.OnExecuteCorrectionButton(*this);
    Check(1103, true);
    Check(1104, false);
    Check(1176, false);
    // 11. Scroll bars and links.
    m_pOverview->AttachScrollBar(static_cast<QScrollBar*>(Control(1089)));
    m_pLeftDetail->AttachScrollBar(static_cast<QScrollBar*>(Control(1083)));
    m_pRightDetail->AttachScrollBar(static_cast<QScrollBar*>(Control(1091)));
    m_pOverview->UpdateScrollBar();
    m_pLeftDetail->SetLinkRole(1);
    m_pRightDetail->SetLinkRole(2);
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail})
        v->m_pRangePartner = m_pOverview;
    // 12. Reference profiles (none from generation 10 on).
    if (plan.loadReferenceProfiles) {
        const auto model = static_cast<uint8_t>(m_Kind.model);
        // Both results are stored before they are combined, so the right profile is loaded even
        // when the left one fails.
        const bool left = m_pLeftReference->LoadReferenceProfile(model);
        const bool right = m_pRightReference->LoadReferenceProfile(model);
        m_bReferenceAvailable = left && right;
    }
    // The toggle button is usable only with both profiles; one missing side disables it.
    if (!m_bReferenceAvailable)
        Enable(1118, false);
    // 13. Layout; the toggle hides the reference views.
    StoreLayout();
    // Needs StoreLayout to have run: shrinking uses the stored line height, and growing back uses
    // the reference band measured while the dialog still had its full height.
    OnReferenceImage();
    // 5.-9., 15.-19.: the controls of the kind.
    for (const auto& [id, on] : plan.visibility)
        Show(id, on);
    for (const auto& [id, text] : plan.texts)
        SetText(id, text);
    for (const auto& [id, on] : plan.checks)
        Check(id, on);
    // 14. Line length and colour.
    m_ContScan.m_iLineLength = 0;
    m_ContScan.m_eColor = plan.startColour;
    if (plan.startColour == 2)
        Log_Msg("Blue 1");
    // The line length is 0 at this point, so the views are given an empty profile; the sheet
    // position is nevertheless read from the scanner and shown.
    RedrawProfiles();
    // 15. Camera A.
    m_ContScan.m_iSelectedCamera = 0;
    // 16. The paper keys.
    m_pPaperKeys->InitControl();
    m_pPaperKeys->m_pScanner = m_pScanner;
    m_pPaperKeys->m_bDriveScanner = false;
    m_bPaperKeysActive = true;
    CentreOnDesktop(*this);
    m_pOverview->update();
    m_pLeftDetail->update();
    m_pRightDetail->update();
    // Hiding the reference views in OnReferenceImage made 1119 visible. It is hidden again for the
    // start, and the next toggle decides about it anew.
    Show(1119, false);
    // 18. The dialog starts in DPI mode 1.
    if (plan.writeDpiMode) {
        m_iNewDpiMode = plan.newDpiMode;
        (void)s.WriteDpiMode(m_iNewDpiMode);
    }
    // 20.
    m_pStartTimer->start(100);
    return true;
}

void CA2_Oscilloscope_Dialog::FillMtfEdits()
{
    // The qualified name is needed because this method hides the free function of the same name.
    qln::optotune::FillMtfEdits(m_controls, m_ptrRGB_MTF);
}

void CA2_Oscilloscope_Dialog::OnTimer(int id)
{
    // Runs once, 100 ms after initialisation: it applies the correction choice again and starts
    // the motor poll.
    if (id == 1) {
        m_pStartTimer->stop();
        m_pMotorTimer->start(200);
        m_Operations.OnExecuteCorrectionButton(*this);
        return;
    }
    if (id == 2) {
        // A motor button acts for as long as it is held: every 200 ms the poll sends one step, so
        // a second of holding gives about five. Hidden buttons are skipped.
        if (QAbstractButton* f = Button(1106); f && f->isVisible() && f->isDown())
            m_Operations.MotorStep(*this, 1106);
        if (QAbstractButton* r = Button(1107); r && r->isVisible() && r->isDown())
            m_Operations.MotorStep(*this, 1107);
    }
}

void CA2_Oscilloscope_Dialog::ReleasePaperKeys()
{
    // A key still held when the dialog closes must not leave the sheet
    // moving.
    if (m_pPaperKeys == nullptr || m_pScanner == nullptr)
        return;
    if (m_pPaperKeys->m_keyForward.m_bPressed) {
        Log_Msg("PaperForward(false);");
        (void)m_pScanner->PaperForward(false);
    }
    if (m_pPaperKeys->m_keyBackward.m_bPressed) {
        Log_Msg("PaperBackward(false);");
        (void)m_pScanner->PaperBackward(false);
    }
    // Clearing the flags makes a second call harmless: after OnCancel the destructor comes here
    // again and finds no key pressed, so no stop command is repeated. Open requests are dropped as
    // well.
    for (GhostKey* key : {&m_pPaperKeys->m_keyForward, &m_pPaperKeys->m_keyBackward}) {
        key->m_bPressed = false;
        key->m_bPressRequest = false;
        key->m_bReleaseRequest = false;
    }
}

void CA2_Oscilloscope_Dialog::OnCancel()
{
    // While Exit is disabled the call has no effect at all; even the view mode is not saved.
    if (QWidget* exit = Control(2); exit && !exit->isEnabled())
        return;
    (void)WriteTestIniValue("Miscellaneous", "LPF_Show_Mode", m_pOverview->m_iMode == 1 ? "Digital" : "Normal");
    // The loop is still using the scanner, so nothing is written or closed here. The rest of the
    // method needs another call, made once m_bLoopActive is false.
    if (m_bLoopActive) {
        m_bExitPending = true;
        m_bStopRequested = true;
        return;
    }
    // The timers stop before the scanner is touched, so no motor step can fall between the closing
    // commands.
    m_pMotorTimer->stop();
    m_pStartTimer->stop();
    if (m_pScanner) {
        ReleasePaperKeys();
        (void)m_pScanner->Set_UseLostPixelMask(true);
        // The start/stop values go to the scan's scanner, with the dialog's as fallback; the mode
        // and camera counts come from the dialog's scanner.
        CScanner* scanner = m_ContScan.m_ptrScanner ? m_ContScan.m_ptrScanner : m_pScanner;
        ScannerStartStopWriter writer(*scanner);
        (void)WriteFoundStartStops(m_StartStop, m_pScanner->GetDpiModeCount(), m_pScanner->GetCameraCount(), writer);
        (void)m_pScanner->RefeedPaper(true);
    }
    m_bAbort = true;
    CloseWaitDialog();
    setFocus();
    QDialog::reject();
}

// The short way out: unlike OnCancel it does not wait for a running loop, writes no start/stop
// values, leaves the pixel mask setting as it is and does not refeed the paper. Held paper keys
// are still released.
void CA2_Oscilloscope_Dialog::CloseAtOnce()
{
    m_pMotorTimer->stop();
    m_pStartTimer->stop();
    ReleasePaperKeys();
    m_bAbort = true;
    CloseWaitDialog();
    QDialog::reject();
}

// ---- Keyboard and commands ----
bool CA2_Oscilloscope_Dialog::PreTranslateMessage(int key)
{
    static const std::pair<int, int> kColourKeys[] = {
        {Qt::Key_F1, 1078}, {Qt::Key_F2, 1079}, {Qt::Key_F3, 1080}, {Qt::Key_F4, 1098}};
    // True means the key was used up, and eventFilter then keeps it from the focused control. The
    // command goes straight to the operations, where OnCommand's default case would send these ids
    // too.
    for (const auto& [k, id] : kColourKeys) {
        if (key == k) {
            m_Operations.OnCommand(*this, id);
            return true;
        }
    }
    return false;
}

bool CA2_Oscilloscope_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Only plain key presses count; F1 together with Shift, for example, goes on to the
        // control.
        if (k->modifiers() == Qt::NoModifier && PreTranslateMessage(k->key()))
            return true;
    } else if (event->type() == QEvent::MouseMove && watched == m_pOverview) {
        const auto* m = static_cast<QMouseEvent*>(event);
        // The event's position is relative to the overview, while OnMouseMove expects dialog
        // coordinates. With the overview at x = 10, a position of 25 becomes 35, and OnMouseMove
        // subtracts the 10 again.
        OnMouseMove(m_pOverview->mapToParent(m->position().toPoint()));
    } else if (event->type() == QEvent::Leave && watched == m_pOverview) {
        // A point outside the overview's rectangle makes OnMouseMove clear the readout.
        OnMouseMove(QPoint(-1, -1));
    }
    return QDialog::eventFilter(watched, event);
}

void CA2_Oscilloscope_Dialog::OnCommand(int id)
{
    // Commands that only concern the window are handled here; ids not listed go to the operations.
    switch (id) {
    case 2: OnCancel(); return;
    // Flips the flag itself and does not read the button, so flag and button agree only if they
    // started out equal.
    case 1175: m_bFindStartStop = !m_bFindStartStop; return;
    case 1093:
        m_pOverview->ResetZoom();
        RedrawProfiles();
        return;
    case 1094: OnPrint(); return;
    // Only a request is left here; nothing is saved in the handler itself.
    case 1097: m_bSaveRequested = true; return;
    case 1095:
        StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
        return;
    case 1118: OnReferenceImage(); return;
    case 1120: m_ContScan.m_bUsePixelMask = IsChecked(1120); return;
    case 1126:
        // Checking the box orders a log of ten lines. Unchecking changes nothing here, so it does
        // not cancel an order already given.
        if (IsChecked(1126)) {
            m_ContScan.m_bLoggingActive = true;
            m_ContScan.m_iLinesToLog = 10;
        }
        return;
    case 1128:
        m_bMarkers = IsChecked(1128);
        for (CLPFControle* v : {m_pOverview, m_pLeftDetail, m_pRightDetail})
            v->m_bMarkersOn = m_bMarkers;
        return;
    case 1001:
    case 1003:
        // Until the views are initialised a click has no effect; OnInitDialog and the start timer
        // make the call themselves.
        if (m_bViewsInitialised)
            m_Operations.OnExecuteCorrectionButton(*this);
        return;
    // Named so that they end here; without these cases they would reach the operations through the
    // default.
    case 1082:
    case 1088: return;
    default: m_Operations.OnCommand(*this, id); return;
    }
}

// ---- Layout ----
void CA2_Oscilloscope_Dialog::StoreLayout()
{
    // The margins and gaps are measured from the template's untouched geometry and are the basis
    // of every later fit, so this must run before anything is moved or resized.
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview})
        v->StoreWindowRect();
    const QRect overview = m_pOverview->geometry();
    const QRect left = m_pLeftDetail->geometry();
    const QRect right = m_pRightDetail->geometry();
    const QRect dummy = Control(1088)->geometry();
    const QRect focus = Control(1116)->geometry();
    const QRect button = Control(1118)->geometry();
    const QRect reference = m_pRightReference->geometry();
    m_Layout.scrollHeight = Control(1089)->height();
    m_Layout.leftMargin = overview.x();
    // The free space between the detail views: left at x = 10 and 200 wide, right at x = 220,
    // gives 10.
    m_Layout.gap = right.x() - (left.x() + left.width());
    m_Layout.rightMargin = width() - dummy.x();
    m_Layout.focusTop = focus.y();
    m_Layout.focusGap = focus.x() - dummy.x();
    m_Layout.focusWidth = focus.width();
    m_Layout.bottomMargin = std::max(0, height() - (reference.y() + reference.height()));
    m_Layout.lineHeight = Control(1113)->height();
    m_Layout.referenceBand = std::max(0, height() - (button.y() + button.height()));
    const bool a2 = m_Kind.IsA2();
    // Without the focus column the dialog is narrowed. Say it is 1000 wide with 1088 at x = 800:
    // the margin is 200. With the focus field at 810 and the right view ending at 790 the new
    // margin is 20, so the width drops by 180 to 820.
    if ((!m_bFactoryMode && !a2) || m_Kind.family == 18) {
        Show(1116, false);
        Show(1113, false);
        const int rightMargin = std::max(0, focus.x() - (right.x() + right.width()));
        resize(width() - (m_Layout.rightMargin - rightMargin), height());
        m_Layout.rightMargin = rightMargin;
        CentreOnDesktop(*this);
    }
}

void CA2_Oscilloscope_Dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Earlier resizes, such as those during OnInitDialog, must not move the views, because the
    // layout may be unmeasured or only half adjusted then.
    if (m_bViewsInitialised)
        FitDialog();
}

void CA2_Oscilloscope_Dialog::FitDialog()
{
    const A2FitResult f = A2FitViews(m_Layout, width(), height(), m_bReferenceShown);
    PlaceOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_pLeftReference, m_pRightReference, m_controls, f);
    if (m_bFactoryMode)
        Control(1116)->setGeometry(Q(f.focusColumn));
    // The SWU display takes the same rectangle as focus field 1116, which is moved only in factory
    // mode.
    m_pSwuControl->setGeometry(Q(f.focusColumn));
    m_pSwuControl->Redraw();
    update();
    for (CLPFControle* v : {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview}) {
        // The views keep their own record of their rectangle, which would be out of date after the
        // move.
        v->StoreWindowRect();
        v->update();
    }
}

void CA2_Oscilloscope_Dialog::OnReferenceImage()
{
    m_bReferenceShown = !m_bReferenceShown;
    m_pLeftReference->setVisible(m_bReferenceShown);
    m_pRightReference->setVisible(m_bReferenceShown);
    SetText(1118, OscString(m_bReferenceShown ? 688 : 689));
    Show(1119, !m_bReferenceShown);
    const QRect button = Control(1118)->geometry();
    // Showing adds the band to the present height, so a size chosen by the user counts. Hiding
    // sets the height from the button: bottom edge 525 and line height 13 give 525 + 32 = 557.
    // Multiplying by 5 before halving keeps the half line, where 13 * (5 / 2) would give 26.
    if (m_bReferenceShown)
        resize(width(), height() + m_Layout.referenceBand);
    else
        resize(width(), button.y() + button.height() + m_Layout.lineHeight * 5 / 2);
}

// ---- Mouse, scroll, paint ----
void CA2_Oscilloscope_Dialog::mousePressEvent(QMouseEvent* event)
{
    PressOscDialog(*this, event->button(), event->position().toPoint());
    QDialog::mousePressEvent(event);
}

// Qt reports the second press of a quick pair as a double click; without this the views would miss
// it.
void CA2_Oscilloscope_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CA2_Oscilloscope_Dialog::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    QDialog::mouseMoveEvent(event);
}

void CA2_Oscilloscope_Dialog::OnLButtonDown(const QPoint& point)
{
    ClickOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, point, true, nullptr, false);
}

void CA2_Oscilloscope_Dialog::OnRButtonDown(const QPoint& point)
{
    ClickOscViews({m_pOverview, m_pLeftDetail, m_pRightDetail}, point, false, nullptr, false);
}

void CA2_Oscilloscope_Dialog::OnMouseMove(const QPoint& point)
{
    // The readout belongs to factory mode. Moves over the dialog and, through eventFilter, over
    // the overview both arrive here in dialog coordinates.
    if (!m_bFactoryMode)
        return;
    std::string text;
    if (m_pOverview->isVisible() && m_pOverview->geometry().contains(point)) {
        const int index = m_pOverview->GetIndexAtPosition(point.x() - m_pOverview->x());
        text = m_MouseReadout.Text(index, m_pOverview->m_iValueAtMouse, m_bFocusCurve,
                                   m_pOverview->m_iSampleValueAtMouse);
    } else {
        // Outside the overview the readout is told so and the text stays empty, which clears 1113
        // below.
        m_MouseReadout.Leave();
    }
    SetText(1113, text);
}

void CA2_Oscilloscope_Dialog::OnHScroll(QScrollBar* bar, int action)
{
    // Without a scanner the generation is passed as 0.
    ScrollOscView({m_pOverview, m_pLeftDetail, m_pRightDetail}, m_controls, bar, action,
                  m_ContScan.m_ptrScanner ? m_ContScan.m_ptrScanner->GetGeneration() : 0);
}

void CA2_Oscilloscope_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    OscDialogPainted(*this, m_pSwuControl, m_bPainted, m_bViewsInitialised, {m_pRightReference, m_pLeftReference, m_pRightDetail, m_pLeftDetail, m_pOverview});
}

// ---- Views ----
const uint8_t* CA2_Oscilloscope_Dialog::ColourLine() const
{
    // Colours 1 and 4 both show the green line, and every value other than 0, 1 and 4 shows blue.
    // The buffer may still be null, which RedrawProfiles allows for.
    switch (m_ContScan.m_eColor) {
    case 0: return m_ContScan.m_pRed.get();
    case 1:
    case 4: return m_ContScan.m_pGreen.get();
    default: return m_ContScan.m_pBlue.get();
    }
}

void CA2_Oscilloscope_Dialog::RedrawProfiles()
{
    const int length = std::max(0, m_ContScan.m_iLineLength);
    const uint8_t* line = length > 0 ? ColourLine() : nullptr;
    if (line && m_bAverage) {
        // The average starts anew only when the line outgrows the buffer. A first length of 5000
        // makes 5100 entries, so lines up to 5100 go on with the same sums, and 5101 starts over.
        // The new average begins with the current line and not with zeros.
        if (m_AveragedLine.size() < static_cast<size_t>(length)) {
            m_AveragedLine.assign(line, line + length);
            m_AveragedLine.resize(static_cast<size_t>(length) + 100);
            m_LineSum.assign(static_cast<size_t>(length) + 100, 0);
        }
        (void)AccumulateAverage(line, length, m_iAverageCount, m_LineSum, m_AveragedLine);
        line = m_AveragedLine.data();
    }
    int borders[controls::kSegmentEnds];
    m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
    // The detail views report their ranges to the overview, which would
    // draw itself again for each of them: it is drawn once, after both.
    m_pOverview->HoldDrawing();
    // There must be no return between here and ReleaseDrawing, or the overview would stay on hold.
    m_pOverview->SetSegmentBorders(borders);
    m_pOverview->SetProfileData(line, line ? ViewLength(m_ContScan, length) : 0, false);
    // The sheet position.
    uint8_t status[8] = {};
    int received = 0;
    // A result of 0 is success. The status is asked for on every redraw, so each one costs a
    // scanner command when a scanner is set.
    const bool ok = m_pScanner && m_pScanner->ReadStatus(status, received, 8) == 0;
    SetText(1115, SheetPositionText(ok, status, received));
    for (CLPFControle* v : {m_pLeftDetail, m_pRightDetail}) {
        v->SetSegmentBorders(borders);
        v->SetProfileData(line, line ? ViewLength(m_ContScan, length) : 0, false);
        v->RequestPaint();
    }
    m_pOverview->ReleaseDrawing();
    m_pOverview->RequestPaint();
}

void CA2_Oscilloscope_Dialog::FindStartStop()
{
    CContScan& scan = m_ContScan;
    CPicture& picture = scan.m_Pic;
    // The line buffers keep the size of the scan's block (the scanner's
    // width with room to spare); this picture's line is its width, and its
    // last column is where the right-hand search starts.
    int length = scan.m_iLineLength;
    // A buffer of 60000 columns with a picture 50000 wide is searched up to 50000; if the picture
    // has no width yet, the scan's length is used.
    if (picture.m_iWidth > 0)
        length = std::min(length, picture.m_iWidth);
    if (scan.m_ptrScanner == nullptr || length <= 0 || !scan.m_pRed || !scan.m_pGreen || !scan.m_pBlue)
        return;
    CScanner& s = *scan.m_ptrScanner;
    CisStartStopTable& table = FindStartStopTable();
    // The table is kept between calls and read again only when the resolution changes. Reading
    // into a local copy means a failed read leaves the old table whole, and as its resolution
    // still differs, the next call tries again.
    if (picture.m_iResolution != table.resolution) {
        CisStartStopTable read;
        if (s.ReadCisStartStop(read.starts, read.stops) == 0) {
            read.resolution = picture.m_iResolution;
            table = read;
        }
    }
    const int m = table.stops[0] + 5;
    const uint8_t* source[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    std::vector<uint8_t> lines[3];
    for (int c = 0; c < 3; ++c) {
        // Normalising works on copies, so the scan's own buffers, which RedrawProfiles draws from,
        // keep their measured values.
        lines[c].assign(source[c], source[c] + length);
        NormaliseMarkLine(lines[c].data(), length, m);
    }
    // Into the picture's first line, as far as the picture holds it.
    const int bytesPerPixel = picture.GetBytesPerPixel();
    if (picture.m_Buffer && (bytesPerPixel == 1 || bytesPerPixel == 3) && picture.m_iLength > 0) {
        // The width is limited to what the buffer holds: 24000 bytes at 3 bytes per pixel allow
        // 8000 pixels, even if the picture says 10000.
        const int width = std::min(picture.m_iWidth, picture.m_iLength / bytesPerPixel);
        if (bytesPerPixel == 3) {
            for (int c = 0; c < 3; ++c)
                WriteLineIntoPicture(lines[c].data(), length, picture.m_Buffer, width, 3, c);
        } else {
            // A picture with one byte per pixel has room for one line, and green is used.
            WriteLineIntoPicture(lines[1].data(), length, picture.m_Buffer, width, 1, 0);
        }
    }
    // Old markers go before the search, so a failed search does not leave an earlier start and
    // stop on the screen.
    scan.ClearMarkers();
    const StartStopResult r =
        FindScanStartStop(lines[0].data(), lines[1].data(), lines[2].data(), length, picture.m_iResolution);
    // Positions are rounded to the nearest column, 1234.6 to 1235. They are marked even when no
    // start and stop are found, with kind 4 to differ from the kind 3 of the result.
    for (double position : r.markerPositions)
        scan.SetMarker(static_cast<int>(std::lround(position)), 4);
    if (!r.found)
        return;
    scan.SetMarker(r.start, 3);
    scan.SetMarker(r.stop, 3);
    // The values are only remembered for the current DPI mode; the scanner gets them when OnCancel
    // calls WriteFoundStartStops.
    StoreStartStop(m_StartStop, s.GetDpiModeIndex(), s.GetDpiModeCount(), [&s](int mode) { return s.GetDpiOfMode(mode); },
                   s.GetResolution(), r.start, r.stop);
}

// ---- SWU assistance ----
void CA2_Oscilloscope_Dialog::ApplySwuLoopDecision()
{
    // A reference, so assigning to step below moves the measurement itself on.
    int& step = m_SWU.m_iSwuStep;
    switch (A2SwuLoopDecision(step, m_SWU.m_iSwuSamples, m_SWU.m_iSwuTarget, m_iKPlateMisses, m_SWU.m_iKPlate1Target,
                              m_SWU.m_iKPlate2Samples, m_SWU.m_iKPlate2Target)) {
    case A2SwuLoopAction::None: break;
    // Step 5 ends the loop, whereas step 8 further down lets it run on with the pixel mask
    // switched off.
    case A2SwuLoopAction::ToStep5:
        step = 5;
        m_bStopRequested = true;
        break;
    case A2SwuLoopAction::KPlatesMissing: OnKPlatesMissing(); break;
    case A2SwuLoopAction::ToStep8:
        (void)m_SWU.ComputeKPlateDifference();  // logs its figures
        step = 8;
        m_ContScan.m_bUsePixelMask = false;
        Check(1120, false);
        break;
    }
}

void CA2_Oscilloscope_Dialog::OnKPlatesMissing()
{
    // Puts the assistance back to its beginning: step 0, 1103 chosen instead of 1104, and the mask
    // off in both the scan and its check box, since Check alone would not change the scan.
    m_SWU.m_iSwuStep = 0;
    Check(1104, false);
    Check(1103, true);
    m_ContScan.m_bUsePixelMask = false;
    Check(1120, false);
    plat::Notify(plat::NotifyKind::Error, "SWU ERROR", "Can't find K-plates");
    for (int id : {1110, 1111, 1112, 1114, 1178, 1121})
        Enable(id, true);
    // The loop ends by request and not at once; the light restart is likewise left as a request.
    m_bStopRequested = true;
    m_bLightRestartRequested = true;
}

// ---- Printing and the wait dialog ----
std::vector<std::string> CA2_Oscilloscope_Dialog::PrintLines() const
{
    OscPrintInputs in;
    if (m_pScanner) {
        if (char* name = m_pScanner->GetScannerNameCopy()) {
            in.scannerName = name;
            // The name is a copy handed over to the caller and has to be freed with delete[] once
            // the string holds it.
            delete[] name;
        }
    }
    bool use = false;
    std::string fixedPath, chassis;
    // Only the chassis text is used; if the file cannot be read, the id keeps its default.
    if (ReadFixedPathFile(use, fixedPath, chassis))
        in.scannerId = chassis;
    const QDateTime now = QDateTime::currentDateTime();
    in.date = now.date().toString(QStringLiteral("d/M-yyyy")).toStdString();
    in.time = now.time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    in.colour = m_ContScan.m_eColor;
    // The MTF lines need factory mode, a record and the checked box, while the limits below are
    // filled in whenever there is a record.
    in.mtfLines = m_bFactoryMode && m_ptrRGB_MTF && IsChecked(1130);
    if (m_ptrRGB_MTF) {
        in.mtfLimit = m_ptrRGB_MTF->m_iMinLimit;
        in.mtfMaxDiff = m_ptrRGB_MTF->m_iMaxDiffLimit;
        in.mtfBlack = m_ptrRGB_MTF->m_iBlack;
        in.mtfWhite = m_ptrRGB_MTF->m_iWhite;
    }
    return PrintHeaderLines(in);
}

void CA2_Oscilloscope_Dialog::OnPrint()
{
    // Every line is emptied first, so a shorter header does not leave lines from the previous
    // print behind.
    for (std::string& line : m_pOverview->m_strPrintLines)
        line.clear();
    const std::vector<std::string> lines = PrintLines();
    // At most 20 lines are taken over; further ones are dropped.
    for (size_t i = 0; i < lines.size() && i < 20; ++i)
        m_pOverview->m_strPrintLines[i] = lines[i];
    // The detail views are attached before OnPrint so that the overview has them when it prints.
    m_pOverview->m_pPrintPartner2 = m_pLeftDetail;
    m_pOverview->m_pPrintPartner3 = m_pRightDetail;
    m_pOverview->OnPrint(1);
}

void CA2_Oscilloscope_Dialog::ShowWaitDialog(const std::string& text)
{
    qln::optotune::ShowWaitDialog(m_pWaitDialog, text);
}

void CA2_Oscilloscope_Dialog::CloseWaitDialog() { qln::optotune::CloseWaitDialog(m_pWaitDialog, this); }

}  // namespace qln::optotune
