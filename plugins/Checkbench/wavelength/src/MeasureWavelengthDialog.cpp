/*
 * Runs the operator's dialog for measuring modules one after another. Continue has the station
 * determine the output paths, then starts a step on a worker thread, which posts OnStepFinished
 * back to the dialog's thread. That joins the worker and goes on: after the light levels, set once
 * per dialog, comes the measurement, then saving and the serial entry for the next module. m_step
 * tells whether a step runs and keeps Continue from starting a second one. Worker and dialog share
 * m_test and m_ThreadParameter. Exit during a step only requests cancellation; the dialog closes
 * when that step has ended.
 */
#include "checkbench/wavelength/MeasureWavelengthDialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/station/FilterEdit.h"
#include "checkbench/wavelength/MeasureWavelengthControls.h"
#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsScannerExercise.h"

namespace qln::checkbench {

namespace {

namespace fs = std::filesystem;

constexpr char kPrompt[] = "Please connect new CIS. Then press 'Continue' button.";
constexpr char kCalculationCaller[] =
    "CMeasureWavelength_Dialog::OnButton_Continue (Modules/QlnTest/Checkbench/MeasureWavelength/"
    "MeasureWavelength_Dialog line 255)";
// Byte 32 of inquiry page 192 names the platform; 'A' when it cannot be read.
constexpr uint8_t kPlatformLetterOffset = 32;
constexpr uint8_t kPlatformLetterDefault = 65;

// The status line: a double click shows the module's folder.
class LogToLabel final : public QLabel {
public:
    LogToLabel(CMeasureWavelength_Dialog& dialog, QWidget* parent) : QLabel(parent), m_dialog(dialog) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* /*event*/) override { m_dialog.OnStnDblclkLogTo(); }

private:
    CMeasureWavelength_Dialog& m_dialog;
};

// The step threads: the test object of the parameter, its code into the
// parameter, the running flag cleared last.
void RunLightLevels(ScannerThreadParameter* parameter)
{
    auto* test = static_cast<CMeasureWavelength_Test*>(parameter->object);
    parameter->result = static_cast<int32_t>(test->SetLightLevel());
    std::atomic_ref<int32_t>(parameter->running).store(0);
}

void RunMeasuring(ScannerThreadParameter* parameter)
{
    auto* test = static_cast<CMeasureWavelength_Test*>(parameter->object);
    parameter->result = static_cast<int32_t>(test->DoMeasureWavelength());
    std::atomic_ref<int32_t>(parameter->running).store(0);
}

}  // namespace

CMeasureWavelength_Dialog::CMeasureWavelength_Dialog(CMeasureWavelength_Test& test, CScanner& scanner,
                                                     const WavelengthStationMaker& station, QWidget* parent)
    : QDialog(parent), m_test(test), m_scanner(scanner)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Measure Wavelength");
    QFont font("Microsoft Sans Serif");
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(820, 600);

    m_pStatusText = new QLabel(" Text", this);
    m_pStatusText->setObjectName(QString::number(kStatusTextId));
    m_pStatusText->setGeometry(10, 10, 580, 150);
    m_pStatusText->setWordWrap(true);
    m_pStatusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Takes the same rectangle as the status text; ShowResult makes one of the two visible and
    // hides the other.
    m_pResult = new CMeasureWavelength_Result_Control(this);
    m_pResult->setObjectName(QString::number(kResultControlId));
    m_pResult->setGeometry(10, 10, 580, 150);
    m_pResult->m_pTest = &m_test;

    auto* serialLabel = new QLabel("Serial:", this);
    serialLabel->setGeometry(610, 10, 60, 20);
    m_pSerial = new CFilterEdit(this);
    m_pSerial->setObjectName(QString::number(kSerialId));
    m_pSerial->setGeometry(610, 32, 200, 24);
    m_pContinue = new QPushButton("Continue", this);
    m_pContinue->setObjectName(QString::number(kContinueId));
    m_pContinue->setGeometry(610, 66, 200, 30);
    m_pContinue->setAutoDefault(false);
    m_pElapsed = new QLabel("Elapsed: 0:00", this);
    m_pElapsed->setObjectName(QString::number(kElapsedId));
    m_pElapsed->setGeometry(610, 104, 200, 20);
    m_pOk = new QPushButton("OK", this);
    m_pOk->setObjectName(QString::number(kOkId));
    m_pOk->setDefault(true);
    m_pOk->setGeometry(610, 128, 90, 24);
    // Hidden but still enabled: Enter reaches it through keyPressEvent, and its click leads to
    // OnOK.
    m_pOk->hide();
    m_pExit = new QPushButton("E&xit", this);
    m_pExit->setObjectName(QString::number(kExitId));
    m_pExit->setGeometry(610, 130, 200, 30);
    m_pExit->setAutoDefault(false);
    m_pSpectrum = new CMeasureWavelengthControl(this);
    m_pSpectrum->setObjectName(QString::number(kSpectrumControlId));
    m_pSpectrum->setGeometry(10, 170, 800, 390);
    m_pSpectrum->m_pTest = &m_test;
    m_pLogTo = new LogToLabel(*this, this);
    m_pLogTo->setText("Static");
    m_pLogTo->setObjectName(QString::number(kLogToId));
    m_pLogTo->setGeometry(10, 570, 800, 20);

    QObject::connect(m_pContinue, &QPushButton::clicked, this, [this] { OnButton_Continue(); });
    QObject::connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_pExit, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    QObject::connect(m_pSerial, &QLineEdit::textChanged, this, [this] {
        if (m_pStation) m_pStation->OnEnChangeEditSerialNumber();
    });
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });

    // Last, because the station is given this dialog as its controls and all widgets must exist by
    // then. With an empty maker there is no station, and Continue then stops with code 1084 before
    // any step.
    m_pStation = station ? station(*this) : nullptr;
}

CMeasureWavelength_Dialog::~CMeasureWavelength_Dialog()
{
    // The dialog never ends over a running step; a destruction without the
    // modal loop (a host that deletes it) still waits for the thread.
    if (m_thread.joinable()) {
        // The worker uses the dialog and m_test, and destroying a thread that was not joined ends
        // the program, so the wait cannot be left out. The request shortens it, since the
        // measurement looks for it between its reads.
        CCancel::RequestCancel();
        m_thread.join();
    }
}

int CMeasureWavelength_Dialog::DoModal()
{
    // Runs before the event loop, so the settings and the station are ready before the operator
    // can press anything.
    OnInitDialog();
    return exec();
}

void CMeasureWavelength_Dialog::OnInitDialog()
{
    Log_Msg("CMeasureWavelength_Dialog::OnInitDialog() Start");
    // ReadSettings hands the station its log roots and serial mask before the station sets up the
    // serial entry. Without a global caption no settings are read and the test keeps those it has.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr) ReadSettings(caption);
    m_pSpectrum->InitControl();
    m_pResult->InitControl();
    ShowResult(false);
    m_pLogTo->setText("");
    Reset();
    if (m_pStation) {
        m_pStation->ReadFromIniFile();
        m_pStation->SetUpSerialEntry();
    }
    Log_Msg("CMeasureWavelength_Dialog::OnInitDialog() End");
}

void CMeasureWavelength_Dialog::ReadSettings(const char* caption)
{
    setWindowTitle(QString::fromStdString(caption));
    // The settings ini as the jig dialogs choose it: the host program's own
    // ini, else the suite's ini of the scanner's family.
    std::string ini = HostProgramIniPath(RunningProgramPath());
    std::error_code error;
    // An empty path or one that is not a regular file selects the suite's ini. The error code
    // overload keeps a failed file query from throwing.
    if (ini.empty() || !fs::is_regular_file(ini, error)) {
        const auto family = static_cast<uint32_t>(m_scanner.GetScannerFamily());
        const char letter = static_cast<char>(
            m_scanner.InquiryPages().GetUInt8(PageC0, kPlatformLetterOffset, kPlatformLetterDefault));
        ini = environment::GetProgramFolder() + environment::GetScannerFamilyCode(family) + "/" +
              environment::GetSuiteIniFileName(family, letter);
    }
    m_strSettingsIni = ini;
    m_strSettingsBaseName = fs::path(ini).stem().string();
    CIni settingsIni;
    settingsIni.Load(ini);
    worker::CTaskSettingsMeasureWavelength settings;
    (void)settings.ReadTaskSettings(settingsIni);
    // Without a record from the ini the test keeps the settings it already points to.
    if (const worker::WavelengthParamRecord* read = settings.Parameters()) CopyWavelengthSettings(*read);
    Log_Msg_Txt("Ini path", ini);
    const auto root = [&](const char* key) { return CompleteLogRoot(settingsIni.GetString("Setup", key, "")); };
    m_test.m_strLogRoot = root("LogPath");
    m_strDelayedLogRoot = root("DelayedLogPath");
    m_strSubSerialMask = settingsIni.GetString(kWavelengthResultSection, "SubSerialMask", "???XXXX????????");
    // Has to follow CopyWavelengthSettings: the copy replaces the whole record, so a value set
    // earlier would be lost.
    if (m_test.m_pSettings != nullptr)
        m_test.m_pSettings->SaveScans = settingsIni.GetBool(kWavelengthResultSection, "SaveScans", false);
    if (m_pStation) {
        m_pStation->SetLogRoots(m_test.m_strLogRoot, m_strDelayedLogRoot);
        m_pStation->SetSubSerialMask(m_strSubSerialMask);
        m_pStation->SetSettingsIniBaseName(m_strSettingsBaseName);
    }
}

void CMeasureWavelength_Dialog::CopyWavelengthSettings(const worker::WavelengthParamRecord& settings)
{
    // The copy replaces the host's record for this test; the host's stays the host's.
    m_test.AdoptSettings(std::make_unique<worker::WavelengthParamRecord>(settings));
}

void CMeasureWavelength_Dialog::Reset()
{
    SetStatusText(kPrompt);
    std::atomic_ref<int32_t>(m_ThreadParameter.running).store(0);
}

void CMeasureWavelength_Dialog::OnOK()
{
    // Enter starts a module only where Continue could.
    if (m_step == Step::None && m_pContinue->isEnabled()) OnButton_Continue();
}

void CMeasureWavelength_Dialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog passes Enter on to a visible default button only, and OK is hidden, so the key is
    // handled here. Other keys go to QDialog, which turns Escape into reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_pOk->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Starts one module and returns while its step is still running; OnStepFinished carries on from
// there. The first module that gets its paths has the light levels set before its measurement,
// later ones go straight to measuring.
void CMeasureWavelength_Dialog::OnButton_Continue()
{
    if (m_step != Step::None) return;
    Log_Msg("CMeasureWavelength_Dialog::OnButton_Continue() Start");
    EnableSerial(false);
    // A request left from an earlier stop would end the new measurement at once.
    CCancel::Reset();
    m_test.m_bDone = false;
    m_pSpectrum->Redraw();
    m_pResult->Redraw();
    EnableContinue(false);

    // A missing station counts as a failed path, so m_pStation can be used without a check after
    // this block.
    const QlnResult paths = m_pStation ? m_pStation->DetermineOutputPaths() : ToQlnResult(1084);
    if (paths != 0) {
        // Nothing is measured or saved for this module.
        m_test.m_Result = paths;
        m_pSpectrum->Redraw();
        m_test.m_Result = 0;
        ShowResult(true);
        m_pResult->Redraw();
        if (m_pStation) m_pStation->PrepareSerialNo();
        Log_Msg("CMeasureWavelength_Dialog::OnButton_Continue() End");
        if (m_bCloseRequested) OnBnClickedCancel();
        return;
    }
    m_test.m_strOutputFolder = m_pStation->LogFolder();
    m_test.m_strSerialNumber = m_pStation->Serial();

    if (!m_bLightLevelsSet) {
        SetStatusText("Setting Light Levels. Please wait.");
        ShowResult(false);
        if (m_scanner.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
            AddList list;
            m_scanner.InitCalculations(&list);
            // Only entry 2 is switched off; the rest goes back as InitCalculations left it.
            list.entry[2] = false;
            (void)m_scanner.EnableCalculations(&list, kCalculationCaller);
        }
        (void)m_scanner.Adjust().Disable(AdjustNoWait);
        (void)m_scanner.CIS_SelectModeForDPI(m_scanner.GetDpiOfMode(0));
        StartStep(Step::LightLevels);
        return;
    }
    DoMeasureWavelength();
}

void CMeasureWavelength_Dialog::DoMeasureWavelength()
{
    Log_Msg("CMeasureWavelength_Dialog::DoMeasureWavelength() Start");
    SetStatusText("Scanning. Please wait.");
    ShowResult(false);
    EnableContinue(false);
    StartStep(Step::Measuring);
}

// Precondition: no step is running and the previous thread has been joined, as assigning to a
// joinable std::thread ends the program. The parameter is filled before the thread is made, so the
// worker sees complete values.
void CMeasureWavelength_Dialog::StartStep(Step step)
{
    m_ThreadParameter.result = 0;
    m_ThreadParameter.running = 1;
    m_ThreadParameter.handle = m_scanner.GetHandle();
    m_ThreadParameter.scanner = &m_scanner;
    m_ThreadParameter.object = &m_test;
    m_step = step;
    m_iPasses = 0;
    m_iPassesSinceCancel = 0;
    m_pElapsed->setText(QString::fromStdString(ElapsedText(0)));
    m_timer.start(m_tickIntervalMs);
    ScannerThreadParameter* parameter = &m_ThreadParameter;
    void (*body)(ScannerThreadParameter*) = step == Step::LightLevels ? &RunLightLevels : &RunMeasuring;
    m_thread = std::thread([this, parameter, body] {
        body(parameter);
        // Queued, so OnStepFinished runs on the dialog's thread; run directly it would touch
        // widgets from the worker and try to join the thread it is on.
        QMetaObject::invokeMethod(this, [this] { OnStepFinished(); }, Qt::QueuedConnection);
    });
}

// 600 passes make a minute and 10 a second; partial seconds are dropped. 754 passes give 1 minute
// and 154 / 10 = 15 seconds, shown as "Elapsed: 1.15"; 50 passes give "Elapsed: 0.05".
std::string CMeasureWavelength_Dialog::ElapsedText(int passes)
{
    const int minutes = passes / 600;
    const int seconds = (passes % 600) / 10;
    return "Elapsed: " + std::to_string(minutes) + "." + std::to_string(seconds / 10) + std::to_string(seconds % 10);
}

void CMeasureWavelength_Dialog::OnTick()
{
    if (m_step == Step::None) return;
    ++m_iPasses;
    if (m_iPasses % 10 == 0) m_pElapsed->setText(QString::fromStdString(ElapsedText(m_iPasses)));
    // The count starts at the first tick after Exit, and the equality makes the message appear
    // once per step.
    if (m_bCloseRequested && ++m_iPassesSinceCancel == kCancelPatiencePasses)
        Log_Msg(std::string("CMeasureWavelength_Dialog: the ") +
                (m_step == Step::LightLevels ? "light-level" : "measuring") +
                " thread has not ended 30 s after Exit; the dialog waits for it");
}

void CMeasureWavelength_Dialog::OnStepFinished()
{
    // The thread may still be leaving its lambda. After the join it no longer writes the
    // parameter, so the result can be read.
    if (m_thread.joinable()) m_thread.join();
    m_timer.stop();
    const Step step = m_step;
    // Cleared before going on: StartStep sets it anew for the next step, and OnBnClickedCancel
    // closes the dialog only when it is None.
    m_step = Step::None;
    const auto code = static_cast<QlnResult>(m_ThreadParameter.result);
    if (step == Step::LightLevels) {
        // Marks the step as done whatever its code: an error is reported, and measuring goes on.
        m_bLightLevelsSet = true;
        if (code != 0) GetErrorText_NonUser(code, m_scanner.GetHandle(), "Set Light Levels");
        if (!m_bCloseRequested) {
            DoMeasureWavelength();
            return;
        }
        // Exit during the light levels: the module is not measured.
        Log_Msg("CMeasureWavelength_Dialog: Exit during the light levels; the module is not measured");
        FinishContinue();
        return;
    }
    // The measurement's own code is not shown.
    if (m_bCloseRequested) {
        // A measurement ended by Exit is not the module's result: nothing of
        // it goes into the station's records.
        Log_Msg("CMeasureWavelength_Dialog: the measurement was ended by Exit; its results are not saved");
        m_pSpectrum->Redraw();
    } else {
        PrepareDone();
        m_pSpectrum->Redraw();
    }
    Log_Msg("CMeasureWavelength_Dialog::DoMeasureWavelength() End");
    FinishContinue();
}

// Common end of a module that had a step. With m_step back at None, a pending Exit now passes
// OnBnClickedCancel's check and closes the dialog.
void CMeasureWavelength_Dialog::FinishContinue()
{
    m_pSpectrum->Redraw();
    FocusSerial();
    Log_Msg("CMeasureWavelength_Dialog::OnButton_Continue() End");
    if (m_bCloseRequested) OnBnClickedCancel();
}

// The order matters: the result is shown and saved while the serial entry still belongs to this
// module, then the entry is armed for the next one.
void CMeasureWavelength_Dialog::PrepareDone()
{
    ShowResult(true);
    m_pResult->Redraw();
    SaveResults();
    if (m_pStation) m_pStation->PrepareSerialNo();
}

void CMeasureWavelength_Dialog::SaveResults()
{
    if (!m_pStation) return;
    // The record refers to m_test, which outlives the call; the temporary itself lasts until
    // SaveResults returns.
    m_pStation->SaveResults(MakeWavelengthModuleRecord(m_test, m_pStation->TestCode()));
}

// Handles the Exit button directly, and Escape and the window's close button through reject().
// While a step runs it asks for a stop and remembers the wish; pressing again repeats the request
// but not the log line. OnStepFinished leads back here once the step is over.
void CMeasureWavelength_Dialog::OnBnClickedCancel()
{
    if (m_step != Step::None) {
        CCancel::RequestCancel();
        if (!m_bCloseRequested) Log_Msg("CMeasureWavelength_Dialog: Exit while a step runs; it is asked to stop");
        m_bCloseRequested = true;
        return;
    }
    if (m_test.m_pSSM) m_test.m_pSSM->CloseSpectrometer();
    // Called on the base class by name: the dialog's own reject() comes back to this method and
    // would recurse without end.
    QDialog::reject();
}

void CMeasureWavelength_Dialog::reject() { OnBnClickedCancel(); }

void CMeasureWavelength_Dialog::OnStnDblclkLogTo()
{
    if (m_pStation) m_pStation->OnStatusLineDoubleClick();
}

// Codes of the test software's module below -65535 get their text from the suite's own table;
// others go to the general report together with the scanner handle.
void CMeasureWavelength_Dialog::GetErrorText_NonUser(QlnResult code, int scannerHandle, const std::string& caption)
{
    if (static_cast<int32_t>(code) < -65535 && errors::ModuleOf(code) == errors::kModuleTestSoftware) {
        plat::Notify(plat::NotifyKind::Error, caption, TestSuiteErrorText(errors::NumberOf(code)));
        return;
    }
    ReportErrorCode(code, scannerHandle, caption.c_str());
}

void CMeasureWavelength_Dialog::ShowResult(bool show)
{
    m_pResult->setVisible(show);
    m_pStatusText->setVisible(!show);
}

void CMeasureWavelength_Dialog::SetStatusText(const std::string& text)
{
    m_pStatusText->setText(QString::fromStdString(text));
}

void CMeasureWavelength_Dialog::SetSerialPattern(const std::string& pattern)
{
    // The station judges the new text itself once the pattern is set.
    const QSignalBlocker quiet(m_pSerial);
    m_pSerial->SetFilter(pattern);
}

void CMeasureWavelength_Dialog::SetSerialColours(uint32_t validBackground, uint32_t invalidBackground)
{
    m_pSerial->SetMatchBkColor(validBackground);
    m_pSerial->SetNoMatchBkColor(invalidBackground);
}

bool CMeasureWavelength_Dialog::UpdateSerialMatch()
{
    m_pSerial->UpdateMatch();
    return m_pSerial->IsValid();
}

std::string CMeasureWavelength_Dialog::SerialText() const { return m_pSerial->text().toStdString(); }

void CMeasureWavelength_Dialog::SetSerialText(const std::string& text)
{
    // Blocked so that text set by the program does not come back to the station as an operator's
    // change.
    const QSignalBlocker quiet(m_pSerial);
    m_pSerial->setText(QString::fromStdString(text));
}

void CMeasureWavelength_Dialog::EnableSerial(bool enable) { m_pSerial->setEnabled(enable); }
void CMeasureWavelength_Dialog::FocusSerial() { m_pSerial->setFocus(); }
void CMeasureWavelength_Dialog::EnableContinue(bool enable) { m_pContinue->setEnabled(enable); }
void CMeasureWavelength_Dialog::FocusContinue() { m_pContinue->setFocus(); }

void CMeasureWavelength_Dialog::PumpMessages()
{
    // Paints and timers, not the operator's input: no handler runs inside another.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CMeasureWavelength_Dialog::ShowStatusLine(const std::string& text)
{
    m_pLogTo->setText(QString::fromStdString(text));
    m_pLogTo->show();
}

}  // namespace qln::checkbench
