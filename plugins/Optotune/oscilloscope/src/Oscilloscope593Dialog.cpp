/*
 * Drives a dialog that shows a scanned line as a profile curve, with optional correction,
 * averaging, MTF, line drift and focus evaluations on top. Button handlers mostly store state or
 * raise request flags such as m_bStopRequested, m_bRestartRequested and m_bSaveRequested instead
 * of working on the scan themselves. The line buffers and the selected colour live in m_ContScan;
 * UpdateView and the Evaluate methods read them and hand the view raw pointers, so the buffers
 * behind those pointers must stay alive while the view draws. SetScanner has to come before
 * DoModal, because the set-up does nothing without a scanner. The correction operation goes out
 * through m_Operations and is held back until the dialog has painted once.
 */
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "operator/FileDialogs.h"
#include "optotune/oscilloscope/OscilloscopeViews.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

using controls::CLPFControle;

namespace {

using K = OscControlKind;

// Inverse of ButtonOfColour. The gray button 1098 has no case of its own: it falls into the
// default, as would any id outside the colour group.
int ColourOfButton(int id)
{
    switch (id) {
    case 1078: return C593_Oscilloscope_Dialog::kRed;
    case 1079: return C593_Oscilloscope_Dialog::kGreen;
    case 1080: return C593_Oscilloscope_Dialog::kBlue;
    default: return C593_Oscilloscope_Dialog::kGray;
    }
}

// An unlisted colour value maps to the gray button, so SyncColourButtons finds one of its four
// radios to tick for whatever m_eColor holds.
int ButtonOfColour(int colour)
{
    switch (colour) {
    case C593_Oscilloscope_Dialog::kRed: return 1078;
    case C593_Oscilloscope_Dialog::kGreen: return 1079;
    case C593_Oscilloscope_Dialog::kBlue: return 1080;
    default: return 1098;
    }
}

}  // namespace

// The ids here are the keys by which the rest of the class finds its controls, so an id changed
// here must change there too. Frames 1082, 1148, 1150 and 1157 are placeholders that BuildControls
// swaps for real controls. Frame 1148 and group 1149 occupy the same rectangle (182, 112, 58, 62),
// which is why ShowKeyboard shows one and hides the other.
const DialogTemplate& Oscilloscope593Template()
{
    static const DialogTemplate t{
        "Software Oscilloscope",
        353,
        179,
        {
            {1082, K::Frame, "LPF control", 7, 7, 339, 90},
            {1089, K::HScroll, "", 7, 98, 339, 9},
            {1113, K::Static, "LPF ", 7, 109, 120, 8},
            {1078, K::Radio, "&Red", 7, 119, 32, 10},
            {1079, K::Radio, "&Green", 40, 119, 36, 10},
            {1080, K::Radio, "B&lue", 77, 119, 32, 10},
            {1098, K::Radio, "Gra&y", 110, 119, 34, 10},
            {1001, K::Radio, "&Uncorrected", 7, 131, 54, 10},
            {1003, K::Radio, "C&orrected", 62, 131, 48, 10},
            {1133, K::Static, "Bl.", 112, 132, 12, 8},
            {1131, K::Edit, "", 124, 130, 22, 12},
            {1134, K::Static, "W", 148, 132, 8, 8},
            {1132, K::Edit, "", 156, 130, 22, 12},
            {1129, K::Check, "&Quick Correct", 7, 143, 56, 10},
            {1130, K::Check, "MTF", 64, 143, 30, 10},
            {1139, K::Check, "Focus curve", 96, 143, 52, 10},
            {1140, K::Check, "Average", 7, 155, 40, 10},
            {1138, K::Edit, "", 48, 154, 24, 12},
            {1141, K::Check, "sRGB", 76, 155, 32, 10},
            {1142, K::Check, "Diff Scan", 110, 155, 46, 10},
            {1151, K::Check, "&Light Off (x4)", 7, 167, 60, 10},
            {1152, K::Check, "&Light Off (x4)", 68, 168, 8, 8},
            {1153, K::Check, "&Light Off (x4)", 78, 168, 8, 8},
            {1177, K::Check, "Show Start stop", 90, 167, 64, 10},
            {1149, K::Group, "DPI Mode", 182, 112, 58, 62},
            {1002, K::Radio, "Mode 0", 188, 124, 48, 10},
            {1004, K::Radio, "Mode 1", 188, 138, 48, 10},
            {1005, K::Radio, "Mode 2", 188, 152, 48, 10},
            {1148, K::Frame, "Keyboard", 182, 112, 58, 62, true},
            {1150, K::Frame, "Focus Results", 243, 112, 62, 62},
            {1157, K::Frame, "Static", 308, 112, 38, 22},
            {1106, K::Button, "&Zoom All", 308, 136, 38, 12},
            {1107, K::Button, "&Save", 308, 150, 18, 12},
            {1095, K::Button, "&Load", 328, 150, 18, 12},
            {1094, K::Button, "&Print", 308, 164, 18, 12},
            {2, K::Button, "E&xit", 328, 164, 18, 12},
            {1143, K::Button, "Liquide measurer", 0, 0, 1, 1},
            {1169, K::Button, "Light Level", 0, 0, 1, 1},
            {1170, K::Button, "CIS move", 0, 0, 1, 1},
            {1178, K::Radio, "Radio1", 0, 0, 1, 1},
            {1179, K::Radio, "Radio1", 0, 0, 1, 1},
            {1180, K::Radio, "Radio1", 0, 0, 1, 1},
            {1181, K::Radio, "Radio1", 0, 0, 1, 1},
            {1, K::DefButton, "OK", 0, 0, 1, 1, true},
        },
    };
    return t;
}

C593_Oscilloscope_Dialog::C593_Oscilloscope_Dialog(IOscilloscope593Operations& operations, QWidget* parent)
    : QDialog(parent), m_ContScan(nullptr), m_Operations(operations)
{
    // Template 5582: a fixed size, no maximize button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The controls must exist before they can be connected, and the size is frozen last, at
    // whatever the build has left it.
    BuildControls();
    ConnectControls();
    setFixedSize(size());
    // Only created here; OnInitDialog starts it. The 1 passed on is the id that OnTimer tests for.
    m_pStartTimer = MakeDialogTimer(*this, true, [this] { OnTimer(1); });
}

// The focus results control holds a raw copy of the focus test's pointer. As a child widget it is
// destroyed after this body has run, so its copy is cleared before the test goes away.
C593_Oscilloscope_Dialog::~C593_Oscilloscope_Dialog()
{
    CloseWaitDialog();
    if (m_pFocusResults)
        m_pFocusResults->m_pFocusTest = nullptr;
    m_pFocusTest.reset();
    m_pMTF.reset();
    m_PixelAverages.clear();
}

// The casts rely on Replace returning a widget of the type that was passed in.
void C593_Oscilloscope_Dialog::BuildControls()
{
    m_Controls.Build(*this, Oscilloscope593Template());
    m_pView = static_cast<CLPFControle*>(m_Controls.Replace(1082, new CLPFControle(this)));
    m_pKeyboard = static_cast<C593_Keyboard_Control*>(m_Controls.Replace(1148, new C593_Keyboard_Control(this)));
    m_pFocusResults =
        static_cast<C593_FocusResults_Control*>(m_Controls.Replace(1150, new C593_FocusResults_Control(this)));
    m_pPaperKeys = static_cast<CGhostKeysControl*>(m_Controls.Replace(1157, new CGhostKeysControl(this)));
    // Without tracking, Qt sends move events only while a button is held, and the position readout
    // in 1113 would not follow a free mouse.
    m_pView->setMouseTracking(true);
    // Runs after the four swaps, so that the list it receives is the final one. eventFilter
    // depends on seeing the events of m_pView and of the edits 1131 and 1132.
    FilterControlEvents(*this, m_Controls.All());
}

void C593_Oscilloscope_Dialog::ConnectControls()
{
    // The inner lists are the radio groups: colour, correction, DPI mode and the four spare
    // radios. The scroll callback drops its first argument because the template has a single
    // scroll bar.
    m_Controls.Connect(*this, {{1078, 1079, 1080, 1098}, {1001, 1003}, {1002, 1004, 1005}, {1178, 1179, 1180, 1181}},
                       [this](int id) { OnCommand(id); }, [this](int, int action) { OnHScroll(action); });
}

// ---- Controls ----
QWidget* C593_Oscilloscope_Dialog::Control(int id) const { return m_Controls.Control(id); }
QAbstractButton* C593_Oscilloscope_Dialog::Button(int id) const { return m_Controls.Button(id); }
bool C593_Oscilloscope_Dialog::IsChecked(int id) const { return m_Controls.IsChecked(id); }
void C593_Oscilloscope_Dialog::Check(int id, bool on) { m_Controls.Check(id, on); }
void C593_Oscilloscope_Dialog::Show(int id, bool on) { m_Controls.Show(id, on); }
bool C593_Oscilloscope_Dialog::IsShown(int id) const { return m_Controls.IsShown(id); }
void C593_Oscilloscope_Dialog::Enable(int id, bool on) { m_Controls.Enable(id, on); }
std::string C593_Oscilloscope_Dialog::Text(int id) const { return m_Controls.Text(id); }
void C593_Oscilloscope_Dialog::SetText(int id, const std::string& text) { m_Controls.SetText(id, text); }

// ---- Scanner facts ----
bool C593_Oscilloscope_Dialog::IsSoftwareScanner() const
{
    // The pointer is tested first, so a dialog without a scanner answers false instead of
    // dereferencing null.
    return m_pScanner && m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false);
}

// Gives 0 when there is no scanner. The callers compare with '$', so a missing scanner counts as
// any other model.
int C593_Oscilloscope_Dialog::ModelLetter() const
{
    return m_pScanner ? m_pScanner->InquiryPages().GetUInt8(PageC0, 65, 0) : 0;
}

// Lets a scanner that is not reported as a colour scanner keep its colour buttons; see step 12 of
// OnInitDialog and SyncColourButtons.
bool C593_Oscilloscope_Dialog::HasExtraColour() const
{
    return m_pScanner && m_pScanner->InquiryPages().GetFlag(PageC1, 85, 0, false);
}

// The setting comes from a file whose name is formed from the program folder and the scanner's
// family code. An unknown program folder counts as not enabled.
bool C593_Oscilloscope_Dialog::EnableRedBlue()
{
    std::string program;
    if (!GetProgramPath(program))
        return false;
    // "/opt/app" becomes "/opt/app/", and a path that already ends in a slash stays as it is. An
    // empty path is left empty, since a lone slash would point at the file system root.
    if (!program.empty() && program.back() != '/')
        program += '/';
    const std::string code =
        m_pScanner ? qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m_pScanner->GetScannerFamily()))
                   : std::string();
    return ReadEnableRedBlue(EnableRedBlueFile(program, code));
}

// ---- Set-up ----
bool C593_Oscilloscope_Dialog::SetScanner(CScanner* scanner)
{
    // m_ContScan keeps its own scanner pointer, so both are set together; changing one alone would
    // let the dialog and the line reader talk to different devices.
    m_pScanner = scanner;
    m_ContScan.m_ptrScanner = scanner;
    return true;
}

// On a second call OnInitDialog returns at once, so the dialog reopens with the state it had and
// the start timer is not started again.
int C593_Oscilloscope_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

bool C593_Oscilloscope_Dialog::OnInitDialog()
{
    // The set-up runs once. The flag is set after the scanner check, so a call made before
    // SetScanner does not use up that one chance.
    if (m_bInitialised || m_pScanner == nullptr)
        return false;
    m_bInitialised = true;
    CScanner& s = *m_pScanner;
    // 1.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && *caption)
        setWindowTitle(QString::fromUtf8(caption));
    // 2.
    Show(1169, false);
    Show(1143, false);
    // Black level edit 1131 is the keypad's first target; eventFilter moves the target when 1131
    // or 1132 gets the focus.
    m_pKeyboard->m_pTargetEdit = qobject_cast<QLineEdit*>(Control(1131));
    m_pKeyboard->m_iLayout = kKeypad;
    m_pKeyboard->m_bShowDelete = true;
    m_pKeyboard->SetNotify([](const std::string&) {});
    m_pView->m_bUpperHalfZoomsOut = true;
    m_pKeyboard->InitControl();
    m_pFocusResults->InitControl();
    m_pPaperKeys->InitControl();
    m_pPaperKeys->m_pScanner = m_pScanner;
    // The scanner is driven by SendPaperKeyRequests, which works from the press and release flags
    // of the keys.
    m_pPaperKeys->m_bDriveScanner = false;
    // 3.
    m_bPaperKeysEnabled = PaperKeysShown(s.GetCameraCount(), ModelLetter(),
                                         s.InquiryPages().GetInt32(PageC8, 21, kNoPage200Value));
    // The same flag later gates SendPaperKeyRequests, so a hidden key control never leads to a
    // paper command.
    if (m_bPaperKeysEnabled)
        m_pPaperKeys->setEnabled(true);
    else
        Show(1157, false);
    // 4. The accelerator keys are built in.
    m_bAccelerators = true;
    // 5.
    m_bFactoryMode = IsFactoryTestIniPresent();
    // 6.
    Show(1170, false);
    if (m_bFactoryMode)
        Check(1142, m_bDiffScan);
    else
        Show(1142, false);
    for (int id : {1178, 1179, 1180, 1181})
        Show(id, false);
    // 7.
    if (RedBlueHidden(m_bFactoryMode, IsSoftwareScanner(), EnableRedBlue()))
        for (int id : {1078, 1080, 1141})
            Show(id, false);
    // 8.
    if (!m_bFactoryMode || !IsSoftwareScanner())
        for (int id : {1151, 1152, 1153, 1177})
            Show(id, false);
    // 9.
    const int model = ModelLetter();
    // Three outcomes. Factory mode keeps quick correct, average count, focus curve and the MTF
    // controls. Model '$' outside factory mode keeps quick correct and the MTF controls but loses
    // 1138 and 1139. Other models lose them all. The level edits that survive are hidden again by
    // ShowKeyboard(false) in step 14, until the MTF box is ticked.
    if (m_bFactoryMode) {
        ShowMtfLevels();
    } else {
        if (model != '$')
            Show(1129, false);
        Show(1138, false);
        Show(1139, false);
        if (model == '$')
            ShowMtfLevels();
        else
            for (int id : {1130, 1131, 1132, 1133, 1134})
                Show(id, false);
    }
    // 10.
    if (m_bFactoryMode) {
        std::snprintf(m_szNumber, sizeof m_szNumber, "%d", m_iAverageCount);
        SetText(1138, m_szNumber);
    } else {
        for (int id : {1138, 1140, 1113, 1151})
            Show(id, false);
    }
    // 11.
    m_pView->m_iMode = 1;
    Check(1001, true);
    Check(1003, false);
    // Returns without effect as long as nothing has been painted; the start timer set at the end
    // of this method repeats the call.
    OnExecuteCorrectionButton();
    m_pView->AttachScrollBar(static_cast<QScrollBar*>(Control(1089)));
    m_pView->UpdateScrollBar();
    m_pView->StoreWindowRect();
    m_ContScan.m_iLineLength = 0;
    // 12.
    if (s.IsColorScanner() || HasExtraColour()) {
        // A scanner with colour starts on green. Otherwise gray is selected and the colour radios
        // disappear.
        m_ContScan.m_eColor = kGreen;
        Log_Msg("Green 1");
    } else {
        m_ContScan.m_eColor = kGray;
        for (int id : {1078, 1079, 1080})
            Show(id, false);
    }
    SyncColourButtons();
    // Overrides the green chosen above. A type 7 or 8 scanner without colour can still pass the
    // first test through HasExtraColour, so the selection is put back to gray and the colour and
    // MTF buttons are taken away.
    if (s.IsType7Or8() && !s.IsColorScanner()) {
        m_ContScan.m_eColor = kGray;
        SyncColourButtons();
        for (int id : {1078, 1079, 1080, 1130})
            Show(id, false);
    }
    // 13.
    m_ContScan.m_iSelectedCamera = 0;
    m_pView->update();
    m_pView->SetProfileData(nullptr, 0, false);
    // 14.
    m_iDpiModeCount = s.GetDpiModeCount();
    // Must follow the read of m_iDpiModeCount, because ShowKeyboard uses that count to decide
    // which mode radios appear.
    ShowKeyboard(false);
    m_iResolution = s.GetResolution();
    for (int mode = 0; mode < m_iDpiModeCount; ++mode) {
        const int id = DpiModeButtonId(mode);
        // An id of 0 means the mode has no radio button; the template offers three.
        if (id == 0)
            continue;
        const int dpi = s.GetDpiOfMode(mode);
        Check(id, dpi == m_iResolution);
        // A mode of 200 dpi gets the text "&200"; in a Qt button text the ampersand makes the next
        // character the Alt shortcut.
        std::snprintf(m_szNumber, sizeof m_szNumber, "&%d", dpi);
        SetText(id, m_szNumber);
    }
    // 15.
    Check(1177, m_bShowStartStop);
    // A nonzero id marks the start as pending. OnTimer clears it when the start runs and OnCancel
    // clears it when the dialog closes first.
    m_iStartTimerId = 1;
    // The first correction run waits for the event loop, since it needs m_bPainted, which
    // paintEvent sets.
    m_pStartTimer->start(100);
    return true;
}

// A result of true tells the caller to swallow the key. It is called from eventFilter for keys
// aimed at a control and from keyPressEvent for keys that reach the dialog itself.
bool C593_Oscilloscope_Dialog::PreTranslateMessage(int key)
{
    if (!m_bAccelerators)
        return false;
    switch (key) {
    case Qt::Key_F1: OnColour(1078); return true;
    case Qt::Key_F2: OnColour(1079); return true;
    case Qt::Key_F3: OnColour(1080); return true;
    case Qt::Key_F4: OnColour(1098); return true;
    default: return false;
    }
}

void C593_Oscilloscope_Dialog::OnTimer(int id)
{
    if (id == 1 && m_iStartTimerId != 0) {
        // Stopped and cleared before the call, because the operation may run a scan loop that
        // pumps events; a further tick arriving there finds the id at 0 and does nothing.
        m_pStartTimer->stop();
        m_iStartTimerId = 0;
        OnExecuteCorrectionButton();
    }
}

void C593_Oscilloscope_Dialog::OnExecuteCorrectionButton()
{
    // Covers the call made during set-up, before the window has appeared. The timer's later call
    // gets through once paintEvent has run.
    if (!m_bPainted)
        return;
    m_Operations.OnExecuteCorrectionButton(*this);
}

// Single entry for the control notifications wired up in ConnectControls. Ids without a case are
// ignored, so a control can be in the template without having an action.
void C593_Oscilloscope_Dialog::OnCommand(int id)
{
    switch (id) {
    case 2: OnCancel(); return;
    case 1078:
    case 1079:
    case 1080:
    case 1098: OnColour(id); return;
    case 1001:
    case 1003:
        if (IsChecked(id))
            OnExecuteCorrectionButton();
        return;
    case 1106: OnZoomAll(); return;
    // Raises a request and returns. SaveFiles does the work and clears the flag as its first step.
    case 1107: m_bSaveRequested = true; return;
    case 1095: OnLoad(); return;
    case 1094: OnPrint(); return;
    case 1130: OnMtf(); return;
    case 1131: ApplyMtfBlack(); return;
    case 1132: ApplyMtfWhite(); return;
    case 1129: OnQuickCorrect(); return;
    case 1139: OnFocusCurve(); return;
    case 1140: OnAverage(); return;
    case 1138: ApplyAverageCount(); return;
    case 1002: OnDpiMode(0); return;
    case 1004: OnDpiMode(1); return;
    case 1005: OnDpiMode(2); return;
    case 1151: OnLightOff(); return;
    case 1152:
    case 1153: m_ContScan.m_bFourfoldGain = true; return;
    case 1141: OnSrgb(); return;
    case 1142: m_bDiffScan = IsChecked(1142); return;
    case 1177: m_bShowStartStop = IsChecked(1177); return;
    default: return;
    }
}

// ---- Colour, resolution, check boxes ----
void C593_Oscilloscope_Dialog::SetColour(int colour, const char* logText)
{
    m_ContScan.m_eColor = colour;
    Log_Msg(logText);
}

// Switching among red, green and blue just picks another buffer to show. Going to or from gray
// also resets the evaluations and stops the running pass: from gray to red, the reset raises
// m_bRestartRequested, and the last test turns that into a stop request.
void C593_Oscilloscope_Dialog::OnColour(int id)
{
    if (!IsChecked(id))
        return;
    const int colour = ColourOfButton(id);
    if (colour == kGray) {
        SetColour(kGray, "gray 5");
        ResetLineDriftAndMtf();
        m_bStopRequested = true;
        UpdateView();
        return;
    }
    // Has to look at the old colour, so it comes before SetColour overwrites it.
    if (m_ContScan.m_eColor == kGray)
        ResetLineDriftAndMtf();
    SetColour(colour, colour == kRed ? "red 2" : colour == kGreen ? "green 3" : "Blue 4");
    UpdateView();
    // True after leaving gray, and also while a restart asked for earlier is still pending.
    if (m_bRestartRequested)
        m_bStopRequested = true;
}

// Drops what was built up for the previous colour mode. Quick correction and MTF are switched off
// together with their tick boxes, so that box and flag keep saying the same.
void C593_Oscilloscope_Dialog::ResetLineDriftAndMtf()
{
    m_bRestartRequested = true;
    m_ContScan.FreeBackground();
    if (m_bQuickCorrection) {
        m_bQuickCorrection = false;
        Check(1129, false);
    }
    if (m_bMtf) {
        Check(1130, false);
        m_bMtf = false;
    }
}

void C593_Oscilloscope_Dialog::OnDpiMode(int mode)
{
    if (!m_pScanner)
        return;
    const int dpi = m_pScanner->GetDpiOfMode(mode);
    // Choosing the resolution already in use must not interrupt the running pass.
    if (dpi == m_iResolution)
        return;
    m_iResolution = dpi;
    m_bResolutionChange = true;
    m_bStopRequested = true;
    // -1 marks the stored camera ranges as unread. They were calculated for the old resolution,
    // and ReadMtfCameraRanges fetches them again only when this entry is negative.
    if (m_pMTF)
        m_pMTF->m_iRangeStart[0] = -1;
}

// Quick correction and the full correction exclude each other: with 1003 selected, ticking 1129
// leaves m_bQuickCorrection false and takes the branch that switches MTF off.
void C593_Oscilloscope_Dialog::OnQuickCorrect()
{
    m_bQuickCorrection = IsChecked(1129) && !IsChecked(1003);
    m_bFocusResultsCurve = IsChecked(1139) && m_bQuickCorrection;
    if (m_bQuickCorrection) {
        m_ContScan.ResetBackground();
        Enable(1130, true);
        CreateFocusTest();
    } else {
        // MTF evaluation needs a corrected line, so its box is disabled and a running evaluation
        // ends along with the quick correction.
        Enable(1130, false);
        if (m_bMtf) {
            Check(1130, false);
            m_bMtf = false;
        }
        ShowKeyboard(false);
    }
}

void C593_Oscilloscope_Dialog::OnMtf()
{
    const bool ticked = IsChecked(1130);
    ShowKeyboard(ticked);
    // MTF is refused for gray, and the tick is taken back so that the box does not claim
    // otherwise.
    if (m_ContScan.m_eColor == kGray) {
        Check(1130, false);
        return;
    }
    // A tick alone is not enough: the line must also be corrected, either fully (1003) or quickly
    // (1129).
    m_bMtf = ticked && (IsChecked(1003) || IsChecked(1129));
    if (m_bMtf)
        CreateMtfTest();
}

void C593_Oscilloscope_Dialog::OnLightOff()
{
    // One tick feeds two copies: the one in m_ContScan belongs to the line reader, the other to
    // the dialog's display.
    const bool ticked = IsChecked(1151);
    m_ContScan.m_bLightOffRow1 = ticked;
    m_bLightOffDisplay = ticked;
    m_ContScan.m_bFourfoldGain = true;
    m_bLightOffChange = true;
    m_bStopRequested = true;
}

void C593_Oscilloscope_Dialog::OnSrgb()
{
    m_ContScan.m_bGamma22 = IsChecked(1141);
    // The same pair of flags as a switch to gray: the pass ends and is asked to begin again, so
    // lines taken with the old setting are not continued under the new one.
    m_bRestartRequested = true;
    m_bStopRequested = true;
}

void C593_Oscilloscope_Dialog::OnFocusCurve()
{
    // The box has no effect until CreateFocusTest has made a test. A tick set earlier still counts
    // for m_bFocusResultsCurve, because OnQuickCorrect reads the box again.
    if (!m_pFocusTest)
        return;
    m_bFocusCurve = IsChecked(1139);
    m_bFocusResultsCurve = m_bFocusCurve;
}

void C593_Oscilloscope_Dialog::OnAverage()
{
    m_bAveraging = IsChecked(1140);
    ApplyAverageCount();
}

// Takes the count from box 1138 and returns the one in force. The parser is also given the present
// count, and boxText tells whether the box must be rewritten to match the result.
int C593_Oscilloscope_Dialog::ApplyAverageCount()
{
    const AverageEdit e = ApplyAverageText(Text(1138).substr(0, 100), m_iAverageCount);
    m_iAverageCount = e.count;
    if (e.boxText) {
        std::snprintf(m_szNumber, sizeof m_szNumber, "%d", m_iAverageCount);
        SetText(1138, m_szNumber);
    }
    // Averages are set up again only if the count differs from the window they were last given, so
    // confirming the same number leaves them alone.
    if (!m_PixelAverages.empty() && m_iPixelAverageWindow != m_iAverageCount && m_ContScan.m_iLineLength > 0) {
        // The smaller of the two sizes keeps the loop inside the vector when the line is longer
        // than the averages built so far.
        const size_t n = std::min(m_PixelAverages.size(), static_cast<size_t>(m_ContScan.m_iLineLength));
        for (size_t i = 0; i < n; ++i)
            m_PixelAverages[i]->Init(m_iAverageCount);
        m_iPixelAverageWindow = m_iAverageCount;
    }
    return m_iAverageCount;
}

// ---- MTF, keyboard, colour buttons, focus test ----
void C593_Oscilloscope_Dialog::CreateMtfTest()
{
    // Replaces any earlier test, so the levels are taken from the edits again. An edit that yields
    // no level leaves the new test's own value in place.
    m_pMTF = std::make_unique<CMTFPatternTest>();
    ApplyMtfBlack();
    ApplyMtfWhite();
}

void C593_Oscilloscope_Dialog::ApplyMtfBlack()
{
    const std::string text = Text(1131).substr(0, 100);
    const auto level = MtfLevelFromText(text);
    // Without a test or a readable number the old level stays. The dialog gives no message, which
    // matters because this can run while the edit is still being filled in.
    if (!m_pMTF || !level)
        return;
    m_pMTF->m_iBlack = *level;
    Log_Msg(text);
    std::snprintf(m_szNumber, sizeof m_szNumber, "m_ptrRGB_MTF->m_iBlack = %d", *level);
    Log_Msg(m_szNumber);
}

void C593_Oscilloscope_Dialog::ApplyMtfWhite()
{
    const auto level = MtfLevelFromText(Text(1132));
    if (m_pMTF && level)
        m_pMTF->m_iWhite = *level;
}

// Goes the other way from ApplyMtfBlack and ApplyMtfWhite: the test's levels are written into the
// edits. The test is created first if there is none.
void C593_Oscilloscope_Dialog::ShowMtfLevels()
{
    if (!m_pMTF)
        CreateMtfTest();
    SetText(1131, std::to_string(m_pMTF->m_iBlack));
    SetText(1132, std::to_string(m_pMTF->m_iWhite));
}

// Swaps the keypad with its level edits against the DPI group that lies in the same place. With
// show false and two modes, 1002 and 1004 appear and 1005 stays hidden; with one mode only 1002
// remains.
void C593_Oscilloscope_Dialog::ShowKeyboard(bool show)
{
    for (int id : {1148, 1133, 1134, 1131, 1132})
        Show(id, show);
    Show(1149, !show);
    Show(1002, !show);
    Show(1004, !show && m_iDpiModeCount >= 2);
    Show(1005, !show && m_iDpiModeCount > 2);
}

void C593_Oscilloscope_Dialog::SyncColourButtons()
{
    const bool colour = m_pScanner && (m_pScanner->IsColorScanner() || HasExtraColour());
    for (int id : {1078, 1079, 1080, 1098}) {
        // With colour, the one radio matching m_eColor is ticked and the rest are cleared. Without
        // colour there is nothing to choose, so all four vanish, gray included.
        if (colour)
            Check(id, id == ButtonOfColour(m_ContScan.m_eColor));
        else
            Show(id, false);
    }
}

// Creates the test once and keeps it until the dialog is destroyed. Outside factory mode it is
// limited to model '$'.
void C593_Oscilloscope_Dialog::CreateFocusTest()
{
    if (!m_bFactoryMode && ModelLetter() != '$')
        return;
    if (m_pFocusTest)
        return;
    // The test receives a pointer to m_ContScan, not a colour. EvaluateFocus makes use of this
    // when it changes m_eColor between calculations.
    m_pFocusTest = std::make_unique<CFocusTest>(m_pScanner, &m_ContScan);
    m_pFocusTest->SetAltSettings();
    // A borrowed pointer: the dialog stays the owner, and the destructor clears this copy before
    // it frees the test.
    m_pFocusResults->m_pFocusTest = m_pFocusTest.get();
    m_ContScan.CIS_ReadStartStop();
}

void C593_Oscilloscope_Dialog::ShowWaitDialog(const std::string& text)
{
    // The namespace must be written out, since inside the class the member of the same name hides
    // the free function.
    qln::optotune::ShowWaitDialog(m_pWaitDialog, text);
}

void C593_Oscilloscope_Dialog::CloseWaitDialog() { qln::optotune::CloseWaitDialog(m_pWaitDialog, this); }

// ---- View, mouse, scroll ----
void C593_Oscilloscope_Dialog::mousePressEvent(QMouseEvent* event)
{
    PressOscDialog(*this, event->button(), event->position().toPoint());
    QDialog::mousePressEvent(event);
}

// Qt sends a double-click event in place of the second press, so without this forwarding every
// other one of a series of fast clicks would be lost.
void C593_Oscilloscope_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void C593_Oscilloscope_Dialog::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    QDialog::mouseMoveEvent(event);
}

// Expects dialog coordinates. The view's own position is subtracted for the zoom: with the view at
// x = 10, a click at x = 60 zooms around 50.
void C593_Oscilloscope_Dialog::OnLButtonDown(const QPoint& point)
{
    if (m_pView->IsPointInWindow(point))
        m_pView->ZoomInAt(0, point - m_pView->pos());
}

void C593_Oscilloscope_Dialog::OnRButtonDown(const QPoint& point)
{
    if (m_pView->IsPointInWindow(point))
        m_pView->ZoomOut(0);
}

void C593_Oscilloscope_Dialog::OnMouseMove(const QPoint& point)
{
    if (!m_bFactoryMode)
        return;
    // Stays empty if the mouse is outside the view or over no sample, so the final SetText wipes
    // the old reading.
    std::string text;
    if (m_pView->IsPointInWindow(point)) {
        const int index = m_pView->GetIndexAtPosition(point.x() - m_pView->x());
        if (index != -1) {
            // While averaging, the pixel's moving mean is shown, for example "120 (87.50)";
            // otherwise the plain value, for example "120 (88)". The size check is needed because
            // the averages are built in UpdateView and may not yet cover the index.
            if (m_bAveraging && index >= 0 && static_cast<size_t>(index) < m_PixelAverages.size())
                std::snprintf(m_szNumber, sizeof m_szNumber, "%d (%.2f)", index,
                              m_PixelAverages[static_cast<size_t>(index)]->GetMean());
            else
                std::snprintf(m_szNumber, sizeof m_szNumber, "%d (%d)", index, m_pView->m_iValueAtMouse);
            text = m_szNumber;
        }
    }
    SetText(1113, text);
}

void C593_Oscilloscope_Dialog::OnHScroll(int action)
{
    auto* bar = static_cast<QScrollBar*>(Control(1089));
    // sliderPosition is the place the thumb has been moved to; the bar's value can still be the
    // old one while Qt is handling the action.
    m_pView->OnHScroll(CLPFControle::ScrollCodeOf(action), bar->sliderPosition(), bar);
    // Generation 6 gets a pause of 50 ms after each scroll step. It runs on the user interface
    // thread, so the dialog stands still for that time.
    if (m_pScanner && m_pScanner->GetGeneration() == 6)
        plat::SleepMs(50);
}

// Sees events before the control they are meant for, and returning true keeps them from it. That
// is how F1 to F4 work while an edit has the focus. Focus changes are merely noted and then passed
// on.
bool C593_Oscilloscope_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == Control(1131) || watched == Control(1132))
            m_pKeyboard->m_pTargetEdit = static_cast<QLineEdit*>(watched);
    } else if (event->type() == QEvent::KeyPress) {
        if (PreTranslateMessage(static_cast<QKeyEvent*>(event)->key()))
            return true;
    } else if (watched == m_pView && (event->type() == QEvent::MouseButtonPress ||
                                      event->type() == QEvent::MouseButtonDblClick ||
                                      event->type() == QEvent::MouseMove)) {
        // The view's mouse is the dialog's, at the dialog's coordinates.
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint point = m_pView->mapTo(this, me->position().toPoint());
        if (event->type() == QEvent::MouseMove)
            OnMouseMove(point);
        else
            PressOscDialog(*this, me->button(), point);
        // The dialog has dealt with the click or move, so the view's own mouse handlers do not run
        // for it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void C593_Oscilloscope_Dialog::keyPressEvent(QKeyEvent* event)
{
    if (PreTranslateMessage(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

void C593_Oscilloscope_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The dialog's face colour, as its pixel (3, 3) shows it.
    const QColor face = palette().color(QPalette::Window);
    // A COLORREF keeps red in the lowest byte, then green, then blue: red 0xF0, green 0x10 and
    // blue 0x20 give 0x2010F0.
    const COLORREF background = static_cast<COLORREF>(face.red() | (face.green() << 8) | (face.blue() << 16));
    for (CBasicTestControl* c : std::initializer_list<CBasicTestControl*>{m_pKeyboard, m_pFocusResults, m_pPaperKeys}) {
        // Controls whose InitControl has not run yet are passed over, as painting may come before
        // the set-up.
        if (c->IsInitialized()) {
            c->m_crBackground = background;
            c->Redraw();
        }
    }
    // From here on OnExecuteCorrectionButton is let through.
    m_bPainted = true;
    // The empty profile is set once. UpdateView sets the same flag, so a repaint after real data
    // has arrived does not wipe the curve.
    if (!m_bViewReady) {
        m_pView->SetProfileData(nullptr, 0, false);
        m_bViewReady = true;
    }
}

void C593_Oscilloscope_Dialog::OnZoomAll()
{
    m_pView->ResetZoom();
    UpdateView();
}

void C593_Oscilloscope_Dialog::OnLoad()
{
    StartResultViewer(this, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
}

// ---- Printing ----
std::vector<std::string> C593_Oscilloscope_Dialog::PrintLines() const
{
    const OscPrintInputs in = PrintInputsOf(m_pScanner, m_ContScan.m_eColor, m_bFactoryMode && m_bMtf, m_pMTF.get());
    return Print593Lines(in, m_iDpiModeCount, m_pScanner ? m_pScanner->GetResolution() : 0);
}

void C593_Oscilloscope_Dialog::OnPrint()
{
    // Cleared first, because a shorter printout would otherwise keep the last lines of the one
    // before.
    for (std::string& line : m_pView->m_strPrintLines)
        line.clear();
    const std::vector<std::string> lines = PrintLines();
    // Lines beyond the twentieth are dropped.
    for (size_t i = 0; i < lines.size() && i < 20; ++i)
        m_pView->m_strPrintLines[i] = lines[i];
    m_pView->OnPrint(1);
}

// ---- The view update ----
const uint8_t* C593_Oscilloscope_Dialog::ColourLine()
{
    // Gray lines are kept in the green buffer, so gray reads from there. EvaluateMtf follows the
    // same convention.
    const int colour = m_ContScan.m_eColor == kGray ? kGreen : m_ContScan.m_eColor;
    return m_ContScan.GetColorBuffer(colour);
}

// Brings the view up to date with the current line. Averaging runs twice over the same samples:
// m_AveragedLine becomes the curve, while the moving averages per pixel serve the mouse readout in
// OnMouseMove.
void C593_Oscilloscope_Dialog::UpdateView()
{
    m_bViewReady = true;
    const int n = m_ContScan.m_iLineLength;
    const uint8_t* line = ColourLine();
    const uint8_t* shown = line;
    if (m_bAveraging && line != nullptr && n > 0) {
        const size_t before = m_LineSums.size();
        // If the sums cover 0 pixels and the line has 5000, the line has outgrown them. The line
        // counter then starts again at 0, since the added pixels have no history.
        const bool grown = before < static_cast<size_t>(n);
        if (grown)
            m_iAverageLines = 0;
        AccumulateAverage(line, n, m_iAverageCount, m_LineSums, m_AveragedLine, &m_iAverageLines);
        // Rebuilt when the line has grown or the vector is behind the sums. Afterwards there is an
        // average for each summed pixel, which the loop over n samples below depends on.
        if (grown || m_PixelAverages.size() < m_LineSums.size()) {
            m_iAverageCapacity = static_cast<int>(m_LineSums.size());
            m_PixelAverages.clear();
            m_PixelAverages.reserve(m_LineSums.size());
            for (size_t i = 0; i < m_LineSums.size(); ++i) {
                m_PixelAverages.push_back(std::make_unique<CMovingAverage>());
                m_PixelAverages.back()->Init(m_iAverageCount);
            }
            m_iPixelAverageWindow = m_iAverageCount;
        }
        for (int i = 0; i < n; ++i)
            m_PixelAverages[static_cast<size_t>(i)]->Add(line[i]);
        shown = m_AveragedLine.data();
    }
    int borders[controls::kSegmentEnds];
    m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
    m_pView->SetSegmentBorders(borders);
    if (m_bMarkersShown) {
        m_pView->m_bMarkersOn = true;
        // Borrowed from m_ContScan and handed over afresh at each update, together with the
        // length, so pointer and count stay a pair.
        m_pView->m_pMarkerBytes = m_ContScan.m_bufferMarker.get();
        m_pView->m_iMarkerCount = m_ContScan.m_iMarkerLength;
    }
    // Without a line the length passed is 0, so the view is not told to read samples from a null
    // pointer.
    m_pView->SetProfileData(shown, shown ? n : 0, false);
    m_pView->RequestPaint();
}

// ---- Saving ----
void C593_Oscilloscope_Dialog::SaveFiles()
{
    // 1.-2.
    m_bSaveRequested = false;
    // The request has already been cleared at this point, so cancelling the file dialog ends it
    // and does not bring the dialog up again.
    bool useFixed = false;
    std::string fixedPath, fixedName;
    // The fixed name counts only if the file could be read and also asks to be used.
    const bool fixed = ReadFixedPathFile(useFixed, fixedPath, fixedName) && useFixed;
    // 3.-4.
    const bool mtf = m_bMtf && m_pMTF;
    const std::string folder = FileDialogStartFolder();
    std::string path;
    if (!BrowseOscilloscopeSaveFile(this, folder, Proposed593SaveName(mtf, m_ContScan.m_bCorrected, folder), path))
        return;
    // 7.
    std::string focusText;
    if (m_pFocusTest)
        m_pFocusTest->CalculateAndReport(focusText, true);
    // An empty report is passed as null, not as an empty string.
    const char* report = focusText.empty() ? nullptr : focusText.c_str();
    // 8.
    const int zoom = m_pView->m_iZoom;
    // The view has one zoom and one centre, so each value fills all three places in the file calls
    // below.
    const int centre = m_pView->m_iCenter;
    bool written = false;
    if (mtf) {
        // 56 bytes are the seven segment values at 8 bytes each, copied as raw memory.
        // EvaluateFocus fills them in the view.
        uint8_t minima[56] = {};
        std::memcpy(minima, m_pView->m_dSegmentPercent, sizeof minima);
        uint8_t pass[7];
        for (int i = 0; i < 7; ++i)
            pass[i] = m_pView->m_bSegmentPass[i] ? 1 : 0;
        // A curve that was not calculated goes to the writer as null.
        auto line = [](const std::vector<uint8_t>& l) { return l.empty() ? nullptr : l.data(); };
        written = m_ContScan.WriteMtfFile(path, fixed, fixedName, zoom, zoom, zoom, centre, centre, centre,
                                          line(m_pMTF->m_MtfRed), line(m_pMTF->m_MtfGreen), line(m_pMTF->m_MtfBlue),
                                          line(m_pMTF->m_ChannelDiff), line(m_pMTF->m_PassBand), m_pMTF->m_iMinLimit,
                                          m_pMTF->m_iWhite, m_pMTF->m_iBlack, minima, pass, report);
    } else {
        written = m_ContScan.WriteConFile(path, fixed, fixedName, zoom, zoom, zoom, centre, centre, centre, report);
    }
    if (!written)
        Log_Msg("C593_Oscilloscope_Dialog::SaveFiles() file not written: " + path);
    // 9.
    if (!m_bMtf)
        return;
    // The text table is an extra beside the main file, written only if MTF is on and the ini entry
    // asks for it. It is tried even when the main file could not be written.
    std::string textWrite;
    ReadTestIniValue("MTF", "TEXT_WRITE", "NOT_FOUND", textWrite);
    if (!TextWriteOn(textWrite))
        return;
    const std::string table = MtfTextTablePath(path);
    if (table.empty())
        return;
    MtfTextTableInputs in;
    if (m_pMTF) {
        in.white = m_pMTF->m_iWhite;
        in.black = m_pMTF->m_iBlack;
        in.limit = m_pMTF->m_iMinLimit;
    }
    in.red = m_pView->m_pCurveRed;
    in.green = m_pView->m_pCurveGreen;
    in.blue = m_pView->m_pCurveBlue;
    // Starts from the shown line and is then cut to the shortest curve: a line of 5200 with curves
    // of 5184 gives 5184, and one empty curve brings it to 0.
    in.length = m_ContScan.m_iLineLength;
    // The curves are the MTF test's lines: never read past them.
    if (m_pMTF)
        in.length = std::min({in.length, static_cast<int>(m_pMTF->m_MtfRed.size()),
                              static_cast<int>(m_pMTF->m_MtfGreen.size()), static_cast<int>(m_pMTF->m_MtfBlue.size())});
    if (!WriteMtfTextTable(table, MtfTextTable(in)))
        Log_Msg("C593_Oscilloscope_Dialog::SaveFiles() table not written: " + table);
}

// ---- Steps of a scan pass ----
void C593_Oscilloscope_Dialog::MarkCameraStartStop()
{
    if (!m_pScanner)
        return;
    // From now on UpdateView passes the marker buffer to the view.
    m_bMarkersShown = true;
    std::vector<CameraMarkerInput> cameras;
    const int count = m_pScanner->GetCameraCount();
    for (int i = 0; i < count; ++i) {
        CameraMarkerInput c;
        // Turns a camera's own pixel numbers into places on the joined line. Camera 0 begins at 0;
        // camera 2 takes SumCameraPixels(1) as its offset.
        c.offset = i == 0 ? 0 : m_ContScan.m_Pic.SumCameraPixels(i - 1);
        c.start = m_pScanner->GetCameraStartPixel(i);
        c.stop = m_pScanner->GetCameraStopPixel(i);
        m_pScanner->GetPatchArea(i, &c.whiteStart, &c.whiteStop, &c.blackStart, &c.blackStop, &c.white2Start,
                                 &c.white2Stop);
        cameras.push_back(c);
    }
    for (int at : StartStopMarkerPositions(cameras, m_pScanner->HasSecondWhitePatch()))
        m_ContScan.SetMarker(at, 2);
}

// Passes the paper key presses noted by the key control on to the scanner. A request is logged,
// sent and then cleared, so each one goes out once.
void C593_Oscilloscope_Dialog::SendPaperKeyRequests()
{
    if (!m_bPaperKeysEnabled || !m_pScanner)
        return;
    struct Request {
        // A reference into the key control: clearing it below clears the original flag, where a
        // copy would leave the request standing and send it again.
        bool& flag;
        const char* text;
        bool forward;
        bool on;
    };
    // The order matters: press stands before release for each direction, so a short tap that has
    // raised both flags ends with the paper stopped.
    const Request requests[] = {
        {m_pPaperKeys->m_keyForward.m_bPressRequest, "PaperForward(true);", true, true},
        {m_pPaperKeys->m_keyForward.m_bReleaseRequest, "PaperForward(false);", true, false},
        {m_pPaperKeys->m_keyBackward.m_bPressRequest, "PaperBackward(true);", false, true},
        {m_pPaperKeys->m_keyBackward.m_bReleaseRequest, "PaperBackward(false);", false, false},
    };
    for (const Request& r : requests) {
        if (!r.flag)
            continue;
        Log_Msg(r.text);
        if (r.forward)
            m_pScanner->PaperForward(r.on);
        else
            m_pScanner->PaperBackward(r.on);
        r.flag = false;
    }
}

void C593_Oscilloscope_Dialog::ReadMtfCameraRanges()
{
    // Reads once per resolution: a start of 0 or more means the ranges are known, and OnDpiMode
    // sets it to -1 to force a new read.
    if (!m_pMTF || !m_pScanner || m_pMTF->m_iRangeStart[0] >= 0 || !m_pScanner->IsType7Or8())
        return;
    m_pMTF->m_bKeepCameraRanges = true;
    // At most 8 cameras at 4 bytes each, which is exactly the 32 bytes of the block.
    const int cameras = std::clamp(m_pScanner->GetCameraCount(), 0, 8);
    uint8_t block[32] = {};
    // A result of 0 means success; any other value is logged as an error number.
    const int read = m_pScanner->ReadCameraStartStopRaw(block, 4 * cameras, false);
    if (read == 0) {
        for (int i = 0; i < 4 * cameras; ++i)
            Log_Msg_Int("ReadStartStop::Buffer", block[i]);
    } else {
        // After a failed read the block may be partly filled, so it is zeroed and the ranges below
        // are worked out from zeros.
        std::fill(std::begin(block), std::end(block), 0);
        Log_Msg_Int("CIS_ReadStartStop()::ErrorNo", read);
        Log_Msg_Hex("CIS_ReadStartStop()::ErrorNo", read);
    }
    std::vector<int> offsets;
    for (int i = 0; i < cameras; ++i)
        offsets.push_back(i == 0 ? 0 : m_ContScan.m_Pic.SumCameraPixels(i - 1));
    const std::vector<MtfCameraRange> ranges =
        MtfCameraRanges(block, static_cast<size_t>(4 * cameras), m_ContScan.m_Pic.m_iResolution, offsets);
    for (int i = 0; i < cameras; ++i) {
        const MtfCameraRange& r = ranges[static_cast<size_t>(i)];
        Log_Msg_Int("Camera", i);
        Log_Msg_Int("Camera First", r.first);
        Log_Msg_Int("Camera Last ", r.last);
        // A first value of 0 or more also ends the reading, because the test at the top then finds
        // the ranges known.
        m_pMTF->m_iRangeStart[i] = r.first;
        m_pMTF->m_iRangeEnd[i] = r.last;
    }
}

void C593_Oscilloscope_Dialog::ShowMtfTitle()
{
    if (!m_pMTF)
        return;
    // The clamp keeps the count between 0 and 8, the number of cameras the ranges are handled for.
    const std::string title = MtfTitle(m_pMTF->m_iCameraMin, std::clamp(m_pMTF->m_iCameraCount, 0, 8));
    setWindowTitle(QString::fromStdString(title));
    if (MtfTitleFitsClipboard(title))
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(title));
}

// ---- Evaluations of a pass ----
void C593_Oscilloscope_Dialog::EvaluateMtf()
{
    // With MTF off the curves are taken out of the view. EvaluateLineDrift writes to the same
    // three pointers, so it must run after this method for its curve to remain.
    if (!m_bMtf) {
        m_pView->m_pCurveRed = nullptr;
        m_pView->m_pCurveGreen = nullptr;
        m_pView->m_pCurveBlue = nullptr;
        return;
    }
    if (!m_pMTF)
        return;
    const bool gray = m_ContScan.m_eColor == kGray;
    // In gray only the green buffer carries the line, so red and blue are passed as null.
    m_pMTF->m_pRedLine = gray ? nullptr : m_ContScan.m_pRed.get();
    m_pMTF->m_pGreenLine = m_ContScan.m_pGreen.get();
    m_pMTF->m_pBlueLine = gray ? nullptr : m_ContScan.m_pBlue.get();
    m_pMTF->m_iCameraCount = m_pScanner ? m_pScanner->GetCameraCount() : 0;
    m_pMTF->m_pPicture = &m_ContScan.m_Pic;
    // Comes before Run, so that the test works with ranges for the present resolution.
    ReadMtfCameraRanges();
    // A failed run leaves the curves of the previous pass in the view.
    if (!m_pMTF->Run())
        return;
    // The test's lines are as long as its picture: padded to the shown line.
    const int length = m_ContScan.m_iLineLength;
    int slot = 0;
    // Each call takes the next entry of m_ViewCurves: red 0, green 1, blue 2, channel difference
    // 3, pass band 4. The entries must differ because the view keeps pointers into them;
    // EvaluateLineDrift uses 5.
    auto line = [&](const std::vector<uint8_t>& l) { return CurveOf(m_ViewCurves[slot++], l, length); };
    m_pView->m_iSegmentCount = m_pMTF->m_iCameraCount;
    // A null result keeps the curve already shown.
    if (const uint8_t* r = line(m_pMTF->m_MtfRed))
        m_pView->m_pCurveRed = r;
    if (const uint8_t* g = line(m_pMTF->m_MtfGreen))
        m_pView->m_pCurveGreen = g;
    if (const uint8_t* b = line(m_pMTF->m_MtfBlue))
        m_pView->m_pCurveBlue = b;
    if (!m_pMTF->m_ChannelDiff.empty() && m_ContScan.m_Pic.m_PicData == PIC_RGB) {
        m_pView->m_pBandValues = line(m_pMTF->m_ChannelDiff);
        m_pView->m_pBandPass = line(m_pMTF->m_PassBand);
    }
    m_pView->m_iGreenLevel = m_pMTF->m_iMinLimit;
    m_pView->m_iUpperLevel = m_pMTF->m_iWhite;
    m_pView->m_iLowerLevel = m_pMTF->m_iBlack;
    ShowMtfTitle();
}

// Collects lines in the drift meter and shows the result for the selected colour as that colour's
// curve.
void C593_Oscilloscope_Dialog::EvaluateLineDrift()
{
    if (!m_bDiffScan)
        return;
    if (m_LineDrift.m_iLength <= 0)
        m_LineDrift.Alloc(m_ContScan.m_iLineLength);
    // Lines are added only when the noise-reduced buffers could be made; otherwise the earlier
    // result is shown again.
    if (m_ContScan.BufferWithoutCISNoise())
        m_LineDrift.AddLines(m_ContScan.m_eColor, m_ContScan.m_pRed.get(), m_ContScan.m_pGreen.get(),
                             m_ContScan.m_pBlue.get(), nullptr);
    auto result = [&](int channel) {
        // One entry is enough for all channels, since one colour is shown at a time.
        return CurveOf(m_ViewCurves[5], m_LineDrift.m_Result[channel], m_ContScan.m_iLineLength);
    };
    switch (m_ContScan.m_eColor) {
    case kRed: m_pView->m_pCurveRed = result(0); break;
    case kBlue: m_pView->m_pCurveBlue = result(2); break;
    case kGray: m_pView->m_pCurveGreen = result(CLineDriftMeter::kGray); break;
    default: m_pView->m_pCurveGreen = result(1); break;
    }
    // Overwrites the levels set by EvaluateMtf, which do not apply to a drift curve.
    m_pView->m_iUpperLevel = -1;
    m_pView->m_iLowerLevel = -1;
    m_pView->m_iGreenLevel = -1;
}

void C593_Oscilloscope_Dialog::EvaluateFocus(bool received)
{
    // Switched off first, so a pass without data or without a focus test does not go on showing
    // old figures.
    m_pView->m_bShowPercentages = false;
    m_pView->m_pSampleValues = nullptr;
    if (!m_pFocusTest || !received)
        return;
    // Starts at the best result so that the loop over the colours can only lower it: 82 for red,
    // 91 for green and 77 for blue end as 77, and one failing colour fails the segment.
    for (int t = 0; t < 7; ++t) {
        m_pView->m_dSegmentPercent[t] = 100.0;
        m_pView->m_bSegmentPass[t] = true;
    }
    const int colour = m_ContScan.m_eColor;
    const std::vector<int> colours = colour == kGray ? std::vector<int>{kGray} : std::vector<int>{kRed, kGreen, kBlue};
    for (int c : colours) {
        // The focus test reads the colour through its pointer to m_ContScan, so the selection is
        // changed for each calculation and put back after the loop. A return added inside the loop
        // would leave the wrong colour selected.
        m_ContScan.m_eColor = c;
        // A colour that cannot be calculated is left out of the minimum. If none can be, the
        // percentages stay hidden.
        if (!m_pFocusTest->Calculate())
            continue;
        if (m_pMTF) {
            // Counted per camera, hence 8; the loop below counts the 7 transitions between them.
            uint8_t ok[8];
            for (int camera = 0; camera < 8; ++camera)
                ok[camera] = m_pFocusTest->IsCameraFocusOk(camera) ? 1 : 0;
            m_pMTF->ClearFailedCameras(ok);
            m_pView->m_iSegmentCount = m_pMTF->m_iCameraCount;
        }
        m_pView->m_bShowPercentages = true;
        for (int t = 0; t < 7; ++t) {
            m_pView->m_dSegmentPercent[t] = std::min(m_pView->m_dSegmentPercent[t], m_pFocusTest->m_dTransitionFocus[t]);
            if (m_pView->m_bSegmentPass[t])
                m_pView->m_bSegmentPass[t] = m_pFocusTest->IsTransitionFocusOk(t);
        }
    }
    if (m_bFocusCurve && !m_pFocusTest->m_FocusCurveLine.empty())
        m_pView->m_pSampleValues = m_pFocusTest->m_FocusCurveLine.data();
    m_ContScan.m_eColor = colour;
    m_pFocusResults->Redraw();
}

// ---- Close ----
void C593_Oscilloscope_Dialog::OnCancel()
{
    // 1.
    if (QWidget* exitButton = Control(2); exitButton && !exitButton->isEnabled())
        return;
    // 2.
    WriteTestIniValue("Miscellaneous", "LPF_Show_Mode", m_pView->m_iMode == 1 ? "Digital" : "Normal");
    // 3.
    if (m_bScanning) {
        // A close during a scan is only requested, since tearing down here would pull the buffers
        // from under the running loop. The method returns with the dialog still open.
        m_bExitRequested = true;
        m_bStopRequested = true;
        return;
    }
    // An exit before the start timer fired ends the dialog unscanned: the
    // pump below would otherwise let the timer start the scan loop inside
    // this close, with Exit disabled and nothing left to stop it.
    m_pStartTimer->stop();
    m_iStartTimerId = 0;
    if (m_pScanner) {
        // 4.
        m_pScanner->Set_UseLostPixelMask(true);
        ShowWaitDialog("Exiting...");
        // Disabled before events are pumped, so a second exit click in the meantime is turned away
        // at the top of this method.
        Enable(2, false);
        // Lets the wait dialog paint before the scanner calls below occupy the thread.
        QCoreApplication::processEvents();
        // 5.
        m_pScanner->Adjust().Enable(AdjustWait);
        m_pScanner->EnableAllCalculations(true);
        m_pScanner->RefeedPaper(true);
        // 6.
        m_bExiting = true;
        m_pScanner->ForgetSelectedResolution();
        // The resolution is asked for after the selection has been forgotten, so the scanner's own
        // answer is written and not m_iResolution.
        m_pScanner->WriteDpiMode(m_pScanner->GetResolution());
        Enable(2, true);
    }
    // Set here as well for the path without a scanner, which skips the block above.
    m_bExiting = true;
    // 7.
    CloseWaitDialog();
    EndDialog();
}

// The qualified call goes straight to the base class, so an override of reject could not lead back
// into OnCancel.
void C593_Oscilloscope_Dialog::EndDialog() { QDialog::reject(); }

}  // namespace qln::optotune
