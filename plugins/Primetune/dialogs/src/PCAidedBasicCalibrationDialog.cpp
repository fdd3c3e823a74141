/*
 * Runs a scanner calibration from a dialog: a shared base class holds the behaviour, and the
 * derived dialog builds its controls from a table, finds them by numeric id and connects the
 * buttons. The start handler takes the run through its steps in order, putting the scanner work on
 * a worker thread and reading the outcome from one shared thread record. Cancel and close requests
 * do not end a run themselves; they set flags that the handler tests between steps. Step texts
 * from the worker come back through a global pointer to the open dialog, guarded by a mutex.
 * Reading the flash fills the calibration's profiles, which the profile view then shows, marks and
 * prints.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QTime>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "platform/profile_ini.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/dialogs/DialogLogic.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"
#include "scanner/CScanner.h"

namespace primetune {

namespace {

// The open dialog of the step-text callback; the callback runs on the worker.
std::mutex g_openLock;
// Null while no dialog is registered. RegisterStatusCallback sets it, and the destructor clears it
// only if it still names the dialog being destroyed, so a newer dialog keeps its registration.
CPCAidedDialogBase* g_openDialog = nullptr;

// Plain function without a context argument, hence the detour through g_openDialog. A call from a
// foreign thread is queued to the dialog's thread, because Qt widgets may be touched only from the
// GUI thread.
void StatusTextCallback(const char* text)
{
    if (!text)
        return;
    // Copied because the queued lambda runs later, when the caller's buffer may already be reused.
    const std::string copy = text;
    CPCAidedDialogBase* sameThread = nullptr;
    {
        // The lock is held while the call is posted, so the dialog's destructor cannot pass its
        // own locked section between the null test and invokeMethod. Once posted, Qt drops the
        // call if the dialog is destroyed before it is delivered.
        std::lock_guard<std::mutex> lock(g_openLock);
        CPCAidedDialogBase* dialog = g_openDialog;
        if (!dialog)
            return;
        if (QThread::currentThread() == dialog->thread())
            sameThread = dialog;
        else
            QMetaObject::invokeMethod(dialog, [dialog, copy] { dialog->ShowStatus(copy); }, Qt::QueuedConnection);
    }
    // On the dialog's own thread the dialog cannot go away meanwhile; the
    // text is shown without the lock, so that what it sets off may call back.
    if (sameThread)
        sameThread->ShowStatus(copy);
}

// Each row gives id, kind, text and a rectangle in dialog units. The ids are what the handlers use
// to reach a control, so changing one here means changing it there too. Rows with -1 are captions
// and a group that no handler addresses.
const ControlSpec kTemplate216[] = {
    {2, ControlKind::Button, "E&xit", 129, 74, 50, 14},
    {1014, ControlKind::Button, "&Start Basic Calibration", 30, 40, 86, 14},
    {1015, ControlKind::Static, "Elapsed: 0.00", 31, 59, 85, 12, true},
    {1016, ControlKind::Static, "Insert Basic Calibration Sheet and press 'Start' button.", 7, 7, 172, 28},
    {1020, ControlKind::Button, "Gain/Offset", 7, 74, 50, 14},
    {1021, ControlKind::Button, "&Read Flash", 190, 10, 50, 14},
    {1022, ControlKind::Button, "Save to Flash", 190, 30, 50, 14},
    {1023, ControlKind::Frame, "", 7, 111, 373, 150},
    {1025, ControlKind::HScroll, "", 7, 261, 373, 10},
    {1026, ControlKind::Group, "Profile", 245, 5, 80, 51},
    {1101, ControlKind::Radio, "Gain MSB", 255, 15, 50, 10},
    {1102, ControlKind::Radio, "Gain LSB", 255, 25, 70, 10},
    {1103, ControlKind::Radio, "Offset MSB", 255, 35, 50, 10},
    {1104, ControlKind::Radio, "Offset LSB", 255, 45, 46, 10},
    {1031, ControlKind::Group, "Color", 335, 5, 45, 55},
    {1032, ControlKind::Radio, "&Gray", 340, 15, 31, 10},
    {1033, ControlKind::Radio, "&Red", 340, 25, 29, 10},
    {1034, ControlKind::Radio, "&Green", 340, 35, 35, 10},
    {1035, ControlKind::Radio, "&Blue", 340, 45, 30, 10},
    {1036, ControlKind::Button, "&Old Basic Calib", 67, 74, 50, 14},
    {1037, ControlKind::Button, "Cancel Basic Calibration", 205, 75, 165, 14},
    {1038, ControlKind::Button, "Basic Cal. using default values", 205, 55, 120, 14},
    {1039, ControlKind::CentredText, "Mouse Line", 173, 94, 41, 12},
    {1040, ControlKind::Button, "&Print", 327, 93, 50, 14},
    {1041, ControlKind::Button, "Stop Bas Cal", 7, 92, 50, 14, true},
    {1042, ControlKind::Button, "&Nis Test", 67, 92, 50, 14, true},
    {1043, ControlKind::Button, "Picture Adjust", 121, 92, 50, 14, true},
    {1044, ControlKind::Check, "Gray Matching", 121, 42, 62, 10},
    {1057, ControlKind::Check, "Use Iterative calib", 122, 54, 73, 10},
    {1061, ControlKind::MultiEdit, "", 419, 31, 101, 32},
    {-1, ControlKind::Static, "Mark Red positions:", 420, 20, 64, 8},
    {-1, ControlKind::Group, "Mark pixels", 405, 7, 164, 265},
    {1062, ControlKind::Button, "Do Marking", 519, 201, 50, 14, true},
    {-1, ControlKind::Static, "Red value:", 422, 67, 36, 8},
    {1063, ControlKind::Edit, "", 464, 65, 40, 14},
    {1064, ControlKind::MultiEdit, "", 419, 97, 101, 32},
    {-1, ControlKind::Static, "Mark Green positions:", 420, 86, 70, 8},
    {-1, ControlKind::Static, "Green value:", 422, 133, 42, 8},
    {1065, ControlKind::Edit, "", 464, 131, 40, 14},
    {1066, ControlKind::MultiEdit, "", 419, 161, 101, 32},
    {-1, ControlKind::Static, "Mark Blue positions:", 420, 151, 64, 8},
    {-1, ControlKind::Static, "Blue value:", 422, 198, 36, 8},
    {1067, ControlKind::Edit, "", 464, 196, 40, 14},
    {1068, ControlKind::MultiEdit, "", 418, 225, 101, 32},
    {-1, ControlKind::Static, "Mark Gray positions:", 417, 213, 65, 8},
    {-1, ControlKind::Static, "Gray value:", 419, 260, 37, 8},
    {1069, ControlKind::Edit, "", 461, 258, 40, 14},
    {1070, ControlKind::Check, "&Use markings", 508, 260, 59, 10},
    {1093, ControlKind::Button, "Load/Save Calib", 253, 93, 70, 14},
};

// Both arrays share one index with MarkingKey, MarkingValueKey and m_MarkingValue: 0 red, 1 green,
// 2 blue, 3 gray. Index 3, for example, pairs the positions in 1068 with the value in 1069. Gray
// is 3 here but 4 as a colour code in ColourRadio.
constexpr int kPositionEdits[4] = {1061, 1064, 1066, 1068};
constexpr int kValueEdits[4] = {1063, 1065, 1067, 1069};

}  // namespace

// ---- Shared part ----

int CPCAidedDialogBase::ColourRadio(int colour)
{
    // Colour codes are 0 red, 1 green, 2 blue and 4 gray. Code 3 is not in use and gives 0, like
    // any unknown value, which is why the loops over colours list {0, 1, 2, 4} instead of
    // counting.
    switch (colour) {
    case 4:
        return 1032;
    case 0:
        return 1033;
    case 1:
        return 1034;
    case 2:
        return 1035;
    default:
        return 0;
    }
}

CPCAidedDialogBase::CPCAidedDialogBase(QWidget* parent, CPCAidedBasicCalibration* calibration)
    : QDialog(parent),
      m_pCalibration(calibration),
      m_wait([this](const std::string& t) { ShowElapsed(t); }),
      m_steps(DefaultDialogSteps()),
      m_report(DefaultErrorReporter())
{
}

// Unregisters first, then stops and joins a worker that is still active, since destroying a
// joinable std::thread terminates the program. The lock is released before the join: the worker
// may be waiting for it inside StatusTextCallback, and joining while holding it would deadlock.
CPCAidedDialogBase::~CPCAidedDialogBase()
{
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        if (g_openDialog == this)
            g_openDialog = nullptr;
    }
    if (m_worker.joinable()) {
        if (m_pCalibration)
            m_pCalibration->m_bAbort = true;
        if (m_pRunningGrayTest)
            m_pRunningGrayTest->Abort();
        m_worker.join();
    }
}

// Initialises before the modal loop starts, so each opening sets up the controls again from the
// stored settings and the scanner.
int CPCAidedDialogBase::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

// Ends in a slash, so callers append a bare file name, as OnPictureAdjust does.
std::string CPCAidedDialogBase::CalibrationFolder()
{
    return (qln::environment::GetProgramDataFolder() / "BasicCalibration").string() + "/";
}

// Touches a widget, so it has to run on the dialog's thread; worker texts get here by way of
// StatusTextCallback. m_onStatus is an optional listener that receives the same text.
void CPCAidedDialogBase::ShowStatus(const std::string& text)
{
    SetControlText(*this, 1016, text);
    if (m_onStatus)
        m_onStatus(text);
}

void CPCAidedDialogBase::ShowElapsed(const std::string& text)
{
    SetControlText(*this, 1015, text);
}

// A handler in m_showMessage replaces the platform notification altogether.
void CPCAidedDialogBase::Message(const std::string& text)
{
    if (m_showMessage)
        m_showMessage(text);
    else
        plat::Notify(plat::NotifyKind::Information, windowTitle().toStdString(), text);
}

// Also false when there is no scanner; OnInitDialog then falls back to gray and hides the three
// colour radios.
bool CPCAidedDialogBase::ColourScanner()
{
    return Scanner() && Scanner()->IsColorScanner();
}

bool CPCAidedDialogBase::SupportsGrayToneMatch()
{
    return Scanner() && Scanner()->InquiryPages().GetFlag(PageC1, 87, 1, false);
}

// Puts the profile view in the place of the template's frame 1023 and ties it to scroll bar 1025.
// Both controls must exist already, so this runs after the template has been added.
void CPCAidedDialogBase::BindView()
{
    QWidget* frame = Control(*this, 1023);
    m_LPF = new qln::controls::CLPFControle(this);
    m_LPF->setGeometry(frame->geometry());
    frame->hide();
    // The frame gives up its object name before the view takes it, so that a single child carries
    // the name 1023.
    frame->setObjectName("");
    m_LPF->setObjectName("1023");
    m_LPF->installEventFilter(this);
    // Without tracking, Qt reports mouse moves only while a button is held, and the read-out in
    // 1039 would not follow the pointer.
    m_LPF->setMouseTracking(true);
    auto* bar = qobject_cast<QScrollBar*>(Control(*this, 1025));
    m_LPF->AttachScrollBar(bar);
    // actionTriggered fires after the slider position has changed but before value() has, hence
    // sliderPosition() as the new position.
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
        m_LPF->OnHScroll(qln::controls::CLPFControle::ScrollCodeOf(action), bar->sliderPosition(), bar);
    });
}

// The dialog is stored before the callback is installed, so the first step text already finds its
// target. With several dialogs, the one registered last receives the texts.
void CPCAidedDialogBase::RegisterStatusCallback()
{
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        g_openDialog = this;
    }
    if (m_pCalibration)
        m_pCalibration->SetStepTextCallback(&StatusTextCallback);
}

// Without a scanner this returns early and leaves the start buttons and the iterative box
// untouched. It ticks the iterative box, so a caller that wants it unticked for some scanner has
// to do that afterwards, as OnInitDialog does.
void CPCAidedDialogBase::InitViewAndScannerChecks()
{
    m_LPF->UpdateScrollBar();
    m_LPF->StoreWindowRect();
    m_LPF->update();
    m_LPF->SetProfileData(nullptr, -1, false);
    RegisterStatusCallback();
    CScanner* s = Scanner();
    if (!s)
        return;
    int seconds = 0;
    // A return of 0 means the seconds were read. The boot line is appended to the prompt already
    // in 1016 and does not replace it.
    if (s->GetStatusValue13(&seconds) == 0) {
        const std::string line = BootLine(seconds);
        if (!line.empty())
            SetControlText(*this, 1016, ControlText(*this, 1016) + line);
    }
    int w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    s->ReadCameraPixelCountsFromInquiry(&w0, &w1, &w2, &w3);
    // A first pixel count of 0 blocks both ways of starting a run, the normal one and the one with
    // default values.
    if (w0 == 0) {
        EnableControl(*this, 1014, false);
        EnableControl(*this, 1038, false);
        ShowStatus(kPixelWidthNotSupported);
    }
    CheckControl(*this, 1057, true);
}

void CPCAidedDialogBase::SetPrintLines()
{
    CScanner* s = Scanner();
    for (auto& line : m_LPF->m_strPrintLines)
        line.clear();
    if (s) {
        m_LPF->m_strPrintLines[0] = s->GetScannerNameWithConnection();
        if (s->GetDpiModeCount() > 1)
            m_LPF->m_strPrintLines[3] = "DPI: " + std::to_string(s->GetResolution());
    }
    m_LPF->m_strPrintLines[1] = ColourWord(m_iColor);
    m_LPF->m_strPrintLines[2] = ProfileWord(m_iProfile);
}

// Covers the controls that must not be used during a run: exit, gain/offset, read flash and the
// two option boxes. The start and cancel buttons are switched separately, by ResetStartControls
// and the start handler.
void CPCAidedDialogBase::EnableSettingControls(bool on)
{
    for (int id : {2, 1020, 1021, 1044, 1057})
        EnableControl(*this, id, on);
}

// Marks the run as over. Until m_bRunning is false, OnStart_PC_BC_Button refuses a new run and
// reject() postpones closing.
void CPCAidedDialogBase::ResetStartControls()
{
    m_bRunning = false;
    EnableControl(*this, 1037, false);
    EnableControl(*this, 1014, true);
    EnableControl(*this, 1038, true);
}

// Runs one step on the worker and returns when the record's m_bRunning has dropped; callers then
// read m_iResult and m_iFailedStep from the record. The sheet type passed on is whatever the
// record holds at that moment: 0 for identification, 2 for the calibration itself.
void CPCAidedDialogBase::RunStep(CalibrationThreadEntry entry)
{
    m_worker = StartCalibrationThread(entry, m_ThreadRecord, m_pCalibration, m_ThreadRecord.m_iSheetType);
    m_wait.Wait([this] { return m_ThreadRecord.m_bRunning.load(); }, m_worker, Is593());
}

// Carries out the whole run inside one button click and returns only when it is over. Messages are
// pumped on the way, so other handlers can run in between. Each early exit after m_bRunning is set
// must therefore call ResetStartControls and re-enable the settings, or the dialog stays locked.
void CPCAidedDialogBase::OnStart_PC_BC_Button()
{
    CPCAidedBasicCalibration* cal = m_pCalibration;
    CScanner* s = Scanner();
    if (!cal || !s || m_bRunning)
        return;
    const std::string program = qln::environment::GetProgramFolder();
    // 1. Markings (the 593 template has none).
    if (!Is593()) {
        // The edits are stored in the ini file as typed, while the calibration receives the
        // converted value and position text. With the box unticked neither happens, and the ini
        // file keeps its earlier entries.
        cal->m_bUseMarkings = IsChecked(*this, 1070);
        if (cal->m_bUseMarkings) {
            const std::string ini = MarkingIni();
            for (int u = 0; u < 4; ++u) {
                const std::string value = ControlText(*this, kValueEdits[u]);
                plat::ini::WriteString(kMarkingSection, MarkingValueKey(u).c_str(), value.c_str(), ini);
                cal->m_MarkingValue[u] = MarkingValueOf(value);
                const std::string positions = ControlText(*this, kPositionEdits[u]);
                plat::ini::WriteString(kMarkingSection, MarkingKey(u).c_str(), positions.c_str(), ini);
                cal->m_sProfileColorText[u] = MarkingPositionText(positions);
            }
        }
    }
    // 2.
    cal->m_bIterativeCalibration = IsChecked(*this, 1057);
    // Set before any messages are pumped, so that a second start click returns at the top and a
    // close request is postponed instead of closing the dialog under this handler.
    m_bRunning = true;
    EnableControl(*this, 1037, true);
    EnableSettingControls(false);
    EnableControl(*this, 1036, false);
    // With a single camera the tick is ignored and the run ends without the adjust and gray test
    // steps.
    m_bGrayMatching = IsChecked(*this, 1044) && s->GetCameraCount() != 1;
    // 3.
    const int paper = s->GetPaperStatusByte();
    // Drops a cancel left over from an earlier run, which would otherwise end this one at the
    // first check.
    cal->m_bAbort = false;
    // Status 0 ends the run with the request to insert a sheet. The test comes before the
    // default-values branch, so such a run is stopped by it as well.
    if (paper == 0) {
        ResetStartControls();
        EnableSettingControls(true);
        Message(kInsertSheet);
        return;
    }
    // 4.
    EnableControl(*this, 1014, false);
    EnableControl(*this, 1038, false);
    ShowStatus("");
    PumpMessages();
    // The 593 variant keeps the elapsed field as it is, shown or hidden; the other dialog shows it
    // from here on.
    ShowControl(*this, 1015, !Is593() || Control(*this, 1015)->isVisible());
    PumpMessages();
    m_wait.Reset();
    WaitForWarmUp();
    // 5.
    cal->PrepareScannerForCalibration();
    const std::string folder = CalibrationFolder();
    cal->SetOutputFolder(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (Is593()) {
        // The service switch of the hidden run follows its file at every start.
        std::error_code existsError;
        cal->m_bRudadi = std::filesystem::is_regular_file(CPCAidedBasicCalibration::RudadiSwitchFile(), existsError);
    }
    // 6.
    m_ThreadRecord.m_pCalibration = cal;
    // Cleared because the record outlives a run: an old result or sheet type would be read by the
    // checks below as if it belonged to this run.
    m_ThreadRecord.m_iFailedStep = 0;
    m_ThreadRecord.m_iSheetType = 0;
    m_ThreadRecord.m_iResult = 0;
    // 7. Sheet.
    cal->m_bDefaultValues = false;
    // Default values need no sheet identification. The type is set to 2 directly, the same value
    // an identified sheet must have to get past the check below.
    if (m_bDefaultValues) {
        cal->UseDefaultValues();
        m_ThreadRecord.m_iSheetType = 2;
    } else {
        if (paper != 48)
            s->LoadPaperAndWait();
        RunStep(m_steps.identify);
        if (m_ThreadRecord.m_iResult != 0) {
            m_report(m_ThreadRecord.m_iResult, s->GetHandle(), "IdentifySheet");
        }
        // The abort flag is tested beside the result because a cancelled step may still leave the
        // result at 0. A close requested meanwhile is carried out here, after the controls are
        // reset, through QDialog::reject so that the postponing test in reject() is bypassed.
        if (m_ThreadRecord.m_iResult != 0 || cal->m_bAbort) {
            cal->RestoreColorMatrix();
            ResetStartControls();
            EnableSettingControls(true);
            s->LoadPaperAndWait();
            if (m_bCloseRequested)
                QDialog::reject();
            return;
        }
        // Type 2 alone goes on to the calibration. Any other type ends the run with the colour
        // matrix restored and no error report from this handler.
        if (m_ThreadRecord.m_iSheetType != 2) {
            cal->RestoreColorMatrix();
            EnableSettingControls(true);
            ResetStartControls();
            return;
        }
    }
    // 8. Calibration.
    RunStep(m_steps.run);
    // 9.
    if (cal->m_bCalibrationFailed || cal->m_bAbort) {
        ShowStatus(cal->m_bCalibrationFailed ? "Basic Calibration Failed\nRestoring Profiles"
                                              : "Basic Calibration Aborted\nRestoring Profiles");
        PumpMessages();
        RunStep(m_steps.restore);
        ShowStatus("Basic Calibration Failed");
        EnableSettingControls(true);
    } else {
        RunStep(m_steps.saveToFlash);
    }
    // 10.
    if (m_ThreadRecord.m_iResult != 0) {
        const char* origin = StepOriginText(m_ThreadRecord.m_iFailedStep);
        s->LoadPaperAndWait();
        m_report(m_ThreadRecord.m_iResult, s->GetHandle(), origin);
        cal->RestoreColorMatrix();
        EnableSettingControls(true);
        ResetStartControls();
        if (m_bCloseRequested)
            QDialog::reject();
        return;
    }
    // 11.
    cal->RestoreColorMatrix();
    ShowStatus("Done");
    if (Is593() && cal->m_bCalibrationFailed)
        ShowStatus("Done but failed in Basic calibration");
    PumpMessages();
    // 12.
    if (!m_bGrayMatching || cal->m_bAbort) {
        if (SupportsGrayToneMatch())
            s->SetEnableGrayToneMatchValues(false);
    } else {
        // 13. Adjust and stitch.
        ShowStatus("Adjust");
        PumpMessages();
        // From here on the cancel button is off. Closing the dialog still works: reject() passes
        // the abort on to the gray test through m_pRunningGrayTest.
        EnableControl(*this, 1037, false);
        RunStep(m_steps.adjust);
        // 14. Gray test.
        ShowStatus("GrayTest");
        PumpMessages();
        CGrayTest test;
        test.m_pScanner = s;
        // "Test" stands as chassis number unless the fixed path file supplies a non-empty one.
        // snprintf with the array size cuts a longer text and still terminates it.
        std::snprintf(test.m_szChassisNumber, sizeof test.m_szChassisNumber, "%s", "Test");
        bool use = false;
        std::string fixedPath, chassis;
        if (ReadFixedPathFile(use, fixedPath, chassis) && !chassis.empty())
            std::snprintf(test.m_szChassisNumber, sizeof test.m_szChassisNumber, "%s", chassis.c_str());
        std::snprintf(test.m_szFolder, sizeof test.m_szFolder, "%s", folder.c_str());
        // One reading of the clock serves both fields, so date and time cannot fall on different
        // sides of midnight.
        const QDateTime now = QDateTime::currentDateTime();
        std::snprintf(test.m_szDate, sizeof test.m_szDate, "%s", now.toString("d/M-yyyy").toStdString().c_str());
        std::snprintf(test.m_szTime, sizeof test.m_szTime, "%s", now.toString(" HH:mm:ss").toStdString().c_str());
        if (!m_steps.grayTest) {
            // Without the gray test's entry the run cannot judge the values.
            test.m_iError = QLN_GRAY_TEST_SCANNER_ERROR_NO;
            test.m_iScannerError = 0;
            Log_Msg("Gray test: no gray test entry in this build", false);
        } else {
            // Lives on this stack frame and is used by the worker through a reference, as is test,
            // so the wait below must be over before the block is left.
            ScannerThreadParameter parameter;
            parameter.handle = s->GetHandle();
            parameter.scanner = s;
            parameter.object = &test;
            // Marked before the thread starts; otherwise the first poll could find it not running
            // and end the wait before the test has begun.
            CScanner::MarkThreadRunning(parameter);
            m_pRunningGrayTest = &test;
            // A close request made during the adjust step found m_pRunningGrayTest still null, so
            // it is handed on here. Later requests reach the test through the pointer.
            if (m_bCloseRequested)
                test.Abort();
            auto entry = m_steps.grayTest;
            m_worker = std::thread([entry, &parameter] { entry(&parameter); });
            m_wait.Wait([&parameter] { return CScanner::IsThreadRunning(parameter); }, m_worker, Is593());
            // Cleared before test goes out of scope, because reject() and the destructor call
            // Abort() through this pointer.
            m_pRunningGrayTest = nullptr;
        }
        // 15.
        AfterGrayTest(test);
    }
    // 16.
    EnableSettingControls(true);
    ResetStartControls();
    if (m_bCloseRequested)
        QDialog::reject();
}

// Turns the outcome of the gray test into scanner settings and a text for the operator. It uses
// the scanner without a null test and relies on OnStart_PC_BC_Button having made one.
void CPCAidedDialogBase::AfterGrayTest(CGrayTest& test)
{
    CScanner* s = Scanner();
    const int code = test.m_iError;
    if (code == QLN_GRAY_TEST_NO_ERROR) {
        s->SetEnableGrayToneMatchValues(true);
        // Scanners other than type 7 or 8 get an extra command after the values are enabled; if it
        // fails, the error is reported and the run still ends as done.
        if (!s->IsType7Or8()) {
            const int r = s->Send253Q5();
            if (r != 0)
                m_report(r, s->GetHandle(), "Grat Matching Store In Flash");
        }
        ShowStatus("Done");
        PumpMessages();
        return;
    }
    std::string shown;
    if (code == QLN_GRAY_TEST_SCANNER_ERROR_NO) {
        if (m_errorText) {
            shown = m_errorText(test.m_iScannerError, s->GetHandle());
        } else {
            // Zero-filled, so the text is an empty string if nothing is written into it. This path
            // is taken when no m_errorText handler is set.
            char buffer[1024] = {};
            GetErrorCodeText(test.m_iScannerError, s->GetHandle(), buffer, sizeof buffer, "Gray Test");
            shown = buffer;
        }
    } else if (code == QLN_GRAY_TEST_ERROR_NO_PAPER) {
        shown = kNoPaper;
    } else if (code == QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES) {
        shown = kNoStitchLines;
    }
    // Codes 2 to 4 produce a message and a status text; other error codes pass without either.
    if (code >= 2 && code <= 4) {
        m_szText = shown;
        Message(std::string(kGrayMatchingError) + shown + "\n\n" + kPressOk);
        ShowStatus(shown);
        PumpMessages();
    }
    s->SetEnableGrayToneMatchValues(true);
}

// The flag needs to be set only for the duration of the call, since the start handler returns
// after the run has ended. Both boxes are unticked first because the handler reads them: the run
// then has neither gray matching nor iterative calibration.
void CPCAidedDialogBase::OnDefaultValues()
{
    m_bDefaultValues = true;
    CheckControl(*this, 1044, false);
    CheckControl(*this, 1057, false);
    OnStart_PC_BC_Button();
    m_bDefaultValues = false;
}

// Only raises the flag; the start handler notices it after the current step and restores the
// controls itself.
void CPCAidedDialogBase::OnCancelCalibration()
{
    if (m_bRunning && m_pCalibration)
        m_pCalibration->m_bAbort = true;
}

void CPCAidedDialogBase::reject()
{
    // Both conditions are needed: between two steps no worker may be joinable while m_bRunning is
    // still true.
    if (m_worker.joinable() || m_bRunning) {
        // Closing during a step cancels the run; the dialog closes when the
        // handler has joined its worker.
        m_bCloseRequested = true;
        if (m_pCalibration)
            m_pCalibration->m_bAbort = true;
        if (m_pRunningGrayTest)
            m_pRunningGrayTest->Abort();
        return;
    }
    QDialog::reject();
}

// Loads the profiles from the scanner into the calibration and unlocks the profile and colour
// radios, which OnInitDialog leaves disabled. A function in m_steps.readProfiles takes the place
// of the direct scanner call.
void CPCAidedDialogBase::ReadFlash(bool enableSaveToFlash)
{
    CPCAidedBasicCalibration* cal = m_pCalibration;
    if (!cal)
        return;
    const std::string folder = CalibrationFolder();
    cal->SetOutputFolder(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    EnableControl(*this, 1021, false);
    EnableControl(*this, 1040, false);
    ShowStatus("Profiles Read.");
    const int code = m_steps.readProfiles ? m_steps.readProfiles(*cal) : cal->ReadProfilesFromScanner();
    if (enableSaveToFlash)
        EnableControl(*this, 1022, true);
    EnableControl(*this, 1021, true);
    EnableControl(*this, 1040, true);
    if (code != 0)
        m_report(code, Scanner() ? Scanner()->GetHandle() : 0, "ReadAllProfilesFromScanner");
    m_bProfilesLoaded = true;
    for (int id : {1026, 1101, 1102, 1103, 1104, 1031, 1032, 1033, 1034, 1035})
        EnableControl(*this, id, true);
    UpdateProfileView();
}

void CPCAidedDialogBase::OnSaveToFlash()
{
    CScanner* s = Scanner();
    if (!s)
        return;
    if (!s->IsColorScanner()) {
        Message("Scanner is not a color scanner");
        return;
    }
    // Disabled for the duration of the save, since the pumped messages could otherwise deliver a
    // second click. The write-enable command goes out first, then the profiles, then the store
    // command.
    EnableControl(*this, 1022, false);
    PumpMessages();
    qln::op::Beep(1000, 100);
    const int code = s->SendDataType253Qualifier18();
    if (code != 0)
        m_report(code, s->GetHandle(), "EnableProfileWrite");
    m_pCalibration->SaveCalibrationToFlashFromDialog();
    s->StoreToFlash(nullptr);
    EnableControl(*this, 1022, true);
    PumpMessages();
    UpdateProfileView();
    qln::op::Beep(1000, 100);
}

void CPCAidedDialogBase::OnGainOffset()
{
    // Shares this dialog's error reporter, so errors from both dialogs go the same way.
    CAnalogGainOffset_Dialog dialog(nullptr, m_report);
    dialog.SetScanner(Scanner());
    dialog.exec();
}

void CPCAidedDialogBase::OnLoadSaveCalib()
{
    C593_SaveLoadCalibrationData_Dialog dialog;
    dialog.m_pScanner = Scanner();
    dialog.exec();
}

// Sets the four profile radios itself and leaves the colour group alone; the new choice takes
// effect through UpdateProfileView.
void CPCAidedDialogBase::OnSelectProfile(int kind)
{
    m_iProfile = kind;
    for (int k = 0; k < 4; ++k)
        CheckControl(*this, kProfileRadios[k], k == kind);
    UpdateProfileView();
}

void CPCAidedDialogBase::OnSelectColor(int colour)
{
    m_iColor = colour;
    for (int c : {0, 1, 2, 4})
        CheckControl(*this, ColourRadio(c), c == colour);
    UpdateProfileView();
}

// Copies the chosen curve into m_shownProfile and hands that buffer to the view. Later changes to
// the calibration's profiles therefore do not show until this is called again.
void CPCAidedDialogBase::UpdateProfileView()
{
    if (m_bProfilesLoaded && m_pCalibration) {
        // The view is emptied first because assigning m_shownProfile below may free the buffer it
        // was given last time.
        m_LPF->SetProfileData(nullptr, -1, false);
        const ScannerLightProfiles set = m_pCalibration->m_ScannerProfiles[ProfileSetOfColour(m_iColor)];
        const int kind = m_iProfile >= 0 && m_iProfile < 4 ? m_iProfile : 0;
        m_shownProfile = set.Kind[kind];
        m_LPF->m_iMode = kind < 2 ? 0 : (Scanner() && Scanner()->HasDummyCamera() ? 4 : 3);
        const int length = m_pCalibration->ScannerProfileLength();
        // The view is told the scanner's length, so a shorter curve is filled up with zeros to
        // keep it from reading past the end. With length 5 and 3 stored entries, two zeros are
        // added; a longer curve is left as it is.
        if (static_cast<int>(m_shownProfile.size()) < length)
            m_shownProfile.resize(static_cast<size_t>(length), 0);
        m_LPF->SetProfileData(m_shownProfile.empty() ? nullptr : m_shownProfile.data(), length, false);
        m_LPF->update();
    }
    m_LPF->m_iMode = DrawingModeOfKind(m_iProfile);
}

// Expects the point in dialog coordinates. Over the curve it writes index and value, for example
// "12 (340)" for a value of 340 at index 12; outside the view, or where no profile entry lies, the
// field is emptied.
void CPCAidedDialogBase::OnMouseMove(const QPoint& point)
{
    if (!m_LPF->IsPointInWindow(point)) {
        SetControlText(*this, 1039, "");
        return;
    }
    const int index = m_LPF->GetIndexAtPosition(point.x());
    if (index < 0 || !m_LPF->Profile() || index >= m_LPF->Length()) {
        SetControlText(*this, 1039, "");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d (%d)", index, m_LPF->Profile()[index]);
    m_szText = text;
    SetControlText(*this, 1039, text);
}

void CPCAidedDialogBase::OnLButtonDown(const QPoint& point)
{
    if (m_LPF->IsPointInWindow(point))
        m_LPF->ZoomInAt(0, point);
}

void CPCAidedDialogBase::OnRButtonDown(const QPoint& point)
{
    if (m_LPF->IsPointInWindow(point))
        m_LPF->ZoomOut(0);
}

// Receives the view's mouse events and maps them to dialog coordinates, which the handlers expect:
// with the view at x 20, a click at its x 5 arrives as 25. Handled events are consumed; the rest
// go to QDialog.
bool CPCAidedDialogBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_LPF) {
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (mouse) {
            const QPoint p = m_LPF->mapToParent(mouse->position().toPoint());
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt delivers the second press of a quick pair as a double click, so it is treated
            // like a press and fast clicking zooms at each click.
            case QEvent::MouseButtonDblClick:
                if (mouse->button() == Qt::LeftButton)
                    OnLButtonDown(p);
                else if (mouse->button() == Qt::RightButton)
                    OnRButtonDown(p);
                return true;
            case QEvent::MouseMove:
                OnMouseMove(p);
                return true;
            default:
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CPCAidedDialogBase::paintEvent(QPaintEvent* event)
{
    // The view draws its cached image: a repaint keeps the shown profile.
    QDialog::paintEvent(event);
}

// ---- Dialog 216 ----

CPCAidedBasicCalibration_Dialog::CPCAidedBasicCalibration_Dialog(QWidget* parent,
                                                                 CPCAidedBasicCalibration* calibration)
    : CPCAidedDialogBase(parent, calibration), m_markingIni(MarkingIniPath())
{
    // The order matters: BindView and the connections look controls up by id, so the template has
    // to be added first. The ini path is settled once in the initialiser list, so reading and
    // marking use the same file.
    setWindowTitle("PC aided Basic Calibration");
    resize(DluX(576), DluY(279));
    for (const ControlSpec& s : kTemplate216)
        AddControl(*this, s);
    BindView();
    // Loop variables are captured by value in the lambdas passed here, because the connections
    // outlive the loops.
    auto on = [this](int id, std::function<void()> f) {
        connect(Button(*this, id), &QAbstractButton::clicked, this, [f] { f(); });
    };
    on(1014, [this] { OnStart_PC_BC_Button(); });
    on(1020, [this] { OnGainOffset(); });
    on(1021, [this] { OnReadFlash(); });
    on(1022, [this] { OnSaveToFlash(); });
    for (int k = 0; k < 4; ++k)
        on(kProfileRadios[k], [this, k] { OnSelectProfile(k); });
    for (int c : {4, 0, 1, 2})
        on(ColourRadio(c), [this, c] { OnSelectColor(c); });
    on(1036, [this] { OnOldBasicCalib(); });
    on(1037, [this] { OnCancelCalibration(); });
    on(1038, [this] { OnDefaultValues(); });
    on(1040, [this] { OnPrint(); });
    on(1041, [this] { OnStopBasCal(); });
    on(1042, [this] { OnNisTest(); });
    on(1043, [this] { OnPictureAdjust(); });
    on(1062, [this] { OnDoMarking(); });
    on(1093, [this] { OnLoadSaveCalib(); });
    on(2, [this] { reject(); });
}

CPCAidedBasicCalibration_Dialog::~CPCAidedBasicCalibration_Dialog() = default;

// Uses the red value as a probe: if the legacy reader finds that key, its folder serves for all
// marking keys.
std::string CPCAidedBasicCalibration_Dialog::MarkingIniPath()
{
    std::string folder;
    std::string value;
    // The legacy reader tells where it found the file; else beside the program.
    if (ReadFactoryTestIniValue(kMarkingSection, "RedMarking_Value", "", value, &folder) && !folder.empty()) {
        if (folder.back() != '/')
            folder += '/';
        return folder + kFactoryTestIniName;
    }
    return qln::environment::GetProgramFolder() + kFactoryTestIniName;
}

// Fills the controls in an order that later steps depend on. InitViewAndScannerChecks ticks the
// iterative box, so the exceptions for particular scanners come after it.
void CPCAidedBasicCalibration_Dialog::OnInitDialog()
{
    CScanner* s = Scanner();
    for (int id : kValueEdits)
        SetControlText(*this, id, "0");
    const std::string& ini = m_markingIni;
    for (int u = 0; u < 4; ++u) {
        const std::string positions = plat::ini::GetString(kMarkingSection, MarkingKey(u), "", ini, 2000);
        // Positions are written only if some are stored, whereas a missing value falls back to
        // "0".
        if (!positions.empty())
            SetControlText(*this, kPositionEdits[u], positions);
        SetControlText(*this, kValueEdits[u],
                       plat::ini::GetString(kMarkingSection, MarkingValueKey(u), "0", ini, 2000));
    }
    ShowControl(*this, 1042, false);
    if (SupportsGrayToneMatch())
        CheckControl(*this, 1044, m_bGrayMatching);
    else
        ShowControl(*this, 1044, false);
    EnableControl(*this, 1037, false);
    for (int k = 0; k < 4; ++k)
        CheckControl(*this, kProfileRadios[k], k == m_iProfile);
    // Done before the radios are ticked, so that a scanner without colour starts with gray
    // selected and not with a radio that is hidden further down.
    if (!ColourScanner())
        m_iColor = 4;
    for (int c : {0, 1, 2, 4})
        CheckControl(*this, ColourRadio(c), c == m_iColor);
    // Print and the selection radios stay off until ReadFlash has supplied profiles to show.
    for (int id : {1040, 1026, 1101, 1102, 1103, 1104, 1031, 1032, 1033, 1034, 1035})
        EnableControl(*this, id, false);
    if (!ColourScanner())
        for (int id : {1033, 1034, 1035})
            ShowControl(*this, id, false);
    if (!m_pCalibration || !m_pCalibration->SupportsOldBasicCalibration())
        EnableControl(*this, 1036, false);
    InitViewAndScannerChecks();
    if (s && s->IsType7Or8()) {
        CheckControl(*this, 1044, false);
        CheckControl(*this, 1057, false);
    }
    // Matches the start handler, which ignores gray matching for a single camera.
    if (s && s->GetCameraCount() == 1)
        ShowControl(*this, 1044, false);
    // Enabled by ReadFlash, so saving becomes possible after profiles have been read.
    EnableControl(*this, 1022, false);
}

void CPCAidedBasicCalibration_Dialog::OnReadFlash()
{
    ReadFlash(true);
}

void CPCAidedBasicCalibration_Dialog::OnPrint()
{
    // Filled right before printing, so the sheet names the colour and profile selected at that
    // moment.
    SetPrintLines();
    m_LPF->OnPrint(0);
}

void CPCAidedBasicCalibration_Dialog::OnOldBasicCalib()
{
    // Closes with the accepted result, whereas the other closing paths here reject; the caller of
    // exec() can tell the two apart.
    QDialog::accept();
}

// Calls the calibration's abort directly, unlike OnCancelCalibration, which only sets a flag.
void CPCAidedBasicCalibration_Dialog::OnStopBasCal()
{
    if (m_pCalibration)
        m_pCalibration->AbortScannerCalibration();
}

void CPCAidedBasicCalibration_Dialog::OnNisTest()
{
    EnableControl(*this, 1042, false);
    EnableControl(*this, 1042, true);
}

void CPCAidedBasicCalibration_Dialog::OnPictureAdjust()
{
    CPicture picture;
    const std::string path = CalibrationFolder() + "_WtoB.tif";
    picture.ReadTiff(path.c_str());
    qln::op::Beep(1000, 100);
}

// Stores the marking fields and applies them to the profiles held by the calibration, which must
// have been read before. Kind 0 of each set is marked, so the marks show up only while that
// profile kind is selected.
void CPCAidedBasicCalibration_Dialog::OnDoMarking()
{
    if (!m_pCalibration)
        return;
    if (m_pCalibration->m_ScannerProfiles[0].Kind[0].empty()) {
        Message("Load profiles from flash first!");
        return;
    }
    const std::string& ini = m_markingIni;
    const int length = m_pCalibration->ScannerProfileLength();
    for (int u = 0; u < 4; ++u) {
        const std::string positions = ControlText(*this, kPositionEdits[u]);
        const std::string value = ControlText(*this, kValueEdits[u]);
        plat::ini::WriteString(kMarkingSection, MarkingKey(u).c_str(), positions.c_str(), ini);
        plat::ini::WriteString(kMarkingSection, MarkingValueKey(u).c_str(), value.c_str(), ini);
        ApplyMarking(m_pCalibration->m_ScannerProfiles[u].Kind[0], length, positions, MarkingValueOf(value));
    }
    // The view draws from a copy, so the marked curve has to be fetched again before the visible
    // range is redrawn.
    UpdateProfileView();
    m_LPF->DrawVisibleRange();
}

}  // namespace primetune
