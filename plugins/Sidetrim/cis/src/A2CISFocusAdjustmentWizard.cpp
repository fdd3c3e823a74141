/*
 * Leads a technician through the six focus screws, measuring continuously while each one is
 * turned, and stores the values and pass flags in the measurement record's results. DoModal loads
 * the settings, selects screw 1 and starts a one-shot timer; OnTimer then runs a whole pass in one
 * call: set-up, measurement loop, wind-down. The loop dispatches messages between lines, so
 * buttons, keys and Esc act inside it and end it by setting the shared stop flag. MeasurementStep
 * redraws both views and moves the step on, OnNextScrew records a screw and selects the next. A
 * second pass without buttons can follow, comparing each screw with its first value.
 */
#include "sidetrim/cis/A2CISFocusAdjustmentWizard.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "Sharedstate/Logger.h"
#include "settings/TaskSettingsScannerSetup.h"
#include "sidetrim/cis/A2CISMeasurement.h"

// Q_INIT_RESOURCE declares a function of its own and so cannot be used inside a namespace; that is
// why this helper stands before sidetrim opens.
static void InitSidetrimPictures() { Q_INIT_RESOURCE(sidetrim_pictures); }

namespace sidetrim {

using qln::worker::A2CISPositionParamRecord;

namespace {

// These three are error numbers, not result codes: each goes through ToQlnResult before it reaches
// the result.
constexpr int kUserCancelled = 120;
constexpr int kFocusConsistency = 867;
constexpr int kFocusAreaNotValid = 1099;
// Index into the edge view's per-colour arrays, which count from 0. The CIS view's colour counts
// from 1, so green is 2 there.
constexpr int kGreen = 1;
constexpr const char* kCaption = "A2 CIS Focus Adjustment Wizard";

QString ResourcePath(int id) { return QStringLiteral(":/sidetrim/%1.png").arg(id); }

// The step texts' font: one for the process, made from the first text's.
const QFont& StepFont(const QFont& like)
{
    // Initialised by the first call only; the argument of later calls is ignored.
    static const QFont font = [&like] {
        QFont f = like;
        f.setPixelSize(CA2CISFocusAdjustmentWizard::kStepFontHeight);
        return f;
    }();
    return font;
}

bool IsFile(const std::string& path)
{
    // With an error code the query reports a bad path as false instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

// Nothing is put between program folder and family code, so the folder must end with its own
// separator. An empty program folder gives an empty path, which ReadWizardSettings takes as no
// file.
std::string WizardSettingsPath(const WizardSettingsSource& source)
{
    if (source.programFolder.empty())
        return {};
    return source.programFolder + source.familyCode + "/" + (source.serviceProgram ? "FullCalib.ini" : "Fidello.ini");
}

// A missing file is no error by itself: the reader then gets an empty ini and decides. On failure
// `out` stays null, because it is reset before anything is read.
QlnResult ReadWizardSettings(const std::string& path, std::unique_ptr<A2CISPositionParamRecord>& out)
{
    out.reset();
    CIni ini;
    if (IsFile(path))
        ini.Load(path);
    qln::worker::CTaskSettingsA2CISPositionAdjustment reader;
    QlnResult code = reader.ReadSettings(ini, nullptr);
    if (code == 0 && !reader.Parameters())
        code = ToQlnResult(1084);
    if (code != 0) {
        Log_Msg_Txt("CA2CISFocusAdjustmentWizard: no settings in", path);
        return code;
    }
    // The reader ends with this function, so the caller gets a copy of its own.
    out = reader.CloneParameters();
    return 0;
}

CA2CISFocusAdjustmentWizard::CA2CISFocusAdjustmentWizard(CA2CISMeasurement& measurement, QWidget* parent)
    : QDialog(parent), m_M(measurement)
{
    InitSidetrimPictures();
    // Object names are the control numbers as text; Text, IsEnabled and ShownResource find their
    // widgets by them.
    setObjectName(QString::number(kTemplate));
    setWindowTitle(kCaption);

    auto* top = new QVBoxLayout(this);
    m_pPicture = new QLabel(this);
    m_pPicture->setObjectName(QString::number(kScrewPicture));
    m_pPicture->setFixedSize(600, 200);
    top->addWidget(m_pPicture, 0, Qt::AlignHCenter);

    auto* views = new QHBoxLayout;
    m_pEdge = new CA2ScanViewControl(this);
    m_pEdge->setObjectName(QString::number(kEdgeView));
    m_pEdge->setAccessibleName("CIS Edge");
    m_pEdge->setMinimumSize(300, 150);
    m_pCis = new CA2CISViewControl(this);
    m_pCis->setObjectName(QString::number(kCisView));
    m_pCis->setAccessibleName("CIS Full");
    m_pCis->setMinimumSize(400, 150);
    views->addWidget(m_pEdge, 3);
    views->addWidget(m_pCis, 4);
    top->addLayout(views);

    auto* steps = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QString::number(kStepIcon[i]));
        icon->setFixedSize(32, 32);
        auto* text = new QLabel(this);
        text->setObjectName(QString::number(kStepText[i]));
        m_pIcon[static_cast<size_t>(i)] = icon;
        m_pText[static_cast<size_t>(i)] = text;
        steps->addWidget(icon, i, 0);
        steps->addWidget(text, i, 1);
    }
    steps->setColumnStretch(1, 1);
    top->addLayout(steps);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pNextStep = new QPushButton("Next Step", this);
    m_pNextStep->setObjectName(QString::number(kNextStep));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one and skip a step.
    m_pNextStep->setAutoDefault(false);
    m_pNextScrew = new QPushButton("Next Screw", this);
    m_pNextScrew->setObjectName(QString::number(kNextScrew));
    m_pNextScrew->setAutoDefault(false);
    buttons->addWidget(m_pNextStep);
    buttons->addWidget(m_pNextScrew);
    top->addLayout(buttons);
    connect(m_pNextStep, &QPushButton::clicked, this, [this] { AdvanceStep(); });
    connect(m_pNextScrew, &QPushButton::clicked, this, [this] { OnNextScrew(); });

    // One shot starts one pass. OnTimer does not return until that pass has ended, so a repeating
    // timer would have no use.
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(kStartTimer); });
    m_Steps = DefaultCisSteps(m_M);
    // Evaluated when LoadSettings calls it, not here, so steps exchanged after construction supply
    // the family code.
    m_fnSource = [this] {
        WizardSettingsSource source;
        (void)GetProgramPath(source.programFolder);
        if (m_Steps.familyCode)
            source.familyCode = m_Steps.familyCode();
        source.serviceProgram = IsRunningProgram(kServiceGuiProgram);
        return source;
    };
    // The keys reach the focused button first: the wizard looks at them before.
    qApp->installEventFilter(this);
}

CA2CISFocusAdjustmentWizard::~CA2CISFocusAdjustmentWizard()
{
    m_Timer.stop();
    // The application object may already be gone when the wizard is destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

const A2CISPositionParamRecord* CA2CISFocusAdjustmentWizard::Settings() const { return m_M.m_pSettings; }

// Without a result pointer this reads as 0, and SetResult then stores nothing.
QlnResult CA2CISFocusAdjustmentWizard::Result() const
{
    return m_M.m_pResult ? static_cast<QlnResult>(*m_M.m_pResult) : 0;
}

void CA2CISFocusAdjustmentWizard::SetResult(QlnResult code)
{
    if (m_M.m_pResult)
        *m_M.m_pResult = static_cast<int>(code);
}

// The first error stays: a later one never replaces a code that is already set.
void CA2CISFocusAdjustmentWizard::SetResultOnce(int errorNumber)
{
    if (Result() == 0)
        SetResult(ToQlnResult(errorNumber));
}

void CA2CISFocusAdjustmentWizard::Close(bool ok)
{
    // Set before done(), so that a late timer call or button press finds the wizard closed and
    // does nothing.
    m_bClosed = true;
    m_Timer.stop();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

int CA2CISFocusAdjustmentWizard::DoModal()
{
    // A failed start has already gone through Close, so the dialog's result is set and no event
    // loop is entered.
    if (!OnInitDialog())
        return result();
    return exec();
}

bool CA2CISFocusAdjustmentWizard::LoadSettings()
{
    // Settings handed in by the host take precedence over the ini file.
    if (m_M.m_pSettings)
        return true;
    const std::string path = m_fnSource ? WizardSettingsPath(m_fnSource()) : std::string();
    const QlnResult code = ReadWizardSettings(path, m_pOwnSettings);
    if (code == 0 && m_pOwnSettings) {
        Log_Msg_Txt("CA2CISFocusAdjustmentWizard: settings from", path);
        // The measurement record only borrows this pointer; the wizard keeps the ownership in
        // m_pOwnSettings.
        m_M.m_pSettings = m_pOwnSettings.get();
        return true;
    }
    qln::op::Prompt prompt;
    prompt.caption = kCaption;
    prompt.text = "ERROR: No settings.";
    prompt.icon = qln::op::Icon::Error;
    (void)qln::op::Ask(prompt);
    // Without settings nothing can be measured: the host's task sees the
    // reader's failure.
    SetResult(code);
    return false;
}

bool CA2CISFocusAdjustmentWizard::OnInitDialog()
{
    if (!LoadSettings()) {
        Close(false);
        return false;
    }
    const A2CISPositionParamRecord& s = *m_M.m_pSettings;
    for (QLabel* text : m_pText)
        text->setFont(StepFont(text->font()));
    char line[160];
    m_pText[0]->setText("Find maximum focus");
    // With 80 and 5 the text reads "until 80% ±5% of maximum focus". The sign is not ASCII, hence
    // fromUtf8 below.
    std::snprintf(line, sizeof line, "Turn screw counter-clockwise until %i%% \u00B1%i%% of maximum focus",
                  s.Step2_PercentOfPeak, s.Step2_PercentInterval);
    m_pText[1]->setText(QString::fromUtf8(line));
    std::snprintf(line, sizeof line, "Turn screw clockwise %i\u00B0 \u00B1%i\u00B0", s.Step3_Turn,
                  s.Step3_TurnInterval);
    m_pText[2]->setText(QString::fromUtf8(line));
    // The screw is selected before the timer starts, so the views know their edge and CIS when the
    // first line arrives.
    SelectScrew(1);
    m_Timer.start(kStartMs);
    return true;
}

void CA2CISFocusAdjustmentWizard::ShowResource(QLabel* label, int resource)
{
    label->setPixmap(QPixmap(ResourcePath(resource)));
    // A pixmap does not tell where it came from; the property keeps the number for ShownResource.
    label->setProperty("resource", resource);
}

int CA2CISFocusAdjustmentWizard::ShownResource(int id) const
{
    auto* label = findChild<QLabel*>(QString::number(id));
    return label ? label->property("resource").toInt() : 0;
}

void CA2CISFocusAdjustmentWizard::SetIcons(int a, int b, int c)
{
    ShowResource(m_pIcon[0], a);
    ShowResource(m_pIcon[1], b);
    ShowResource(m_pIcon[2], c);
}

// Restarts the measurement for one screw at step 1. A number outside the table is ignored. Nothing
// is recorded here, so a jump by click or key leaves the screw before it without an entry;
// OnNextScrew records before it calls this.
void CA2CISFocusAdjustmentWizard::SelectScrew(int screw)
{
    if (screw < 1 || screw > static_cast<int>(kScrews.size()))
        return;
    m_iScrew = screw;
    const ScrewEntry& entry = kScrews[static_cast<size_t>(screw - 1)];
    ShowResource(m_pPicture, entry.bitmap);

    EdgeState& e = m_pEdge->m_State;
    // MeasurementStep sets the offset only for screw 6 and the margin only for screws 5 and 6.
    // Without the reset to 0 here, a jump from screw 6 to screw 1 would keep both.
    e.offset = 0;
    e.edge = entry.edge;
    if (!m_bEdgeInitialised) {
        m_pEdge->InitControl();
        m_bEdgeInitialised = true;
    }
    e.ClearMarkers();

    CisState& c = m_pCis->m_State;
    c.margin = 0;
    c.cis = entry.cis;
    if (!m_bCisInitialised) {
        m_pCis->InitControl();
        m_bCisInitialised = true;
    }
    // 256 and -1 lie outside the byte range, so the first contrast measured replaces both the
    // minimum and the maximum.
    std::fill(std::begin(c.contrastMin), std::end(c.contrastMin), 256);
    std::fill(std::begin(c.contrastMax), std::end(c.contrastMax), -1);

    // AdvanceStep counts up first, so 0 leads to step 1.
    m_iStep = 0;
    AdvanceStep();
}

// Enters the next step and sets buttons, icons and text mode for it. In the recheck pass both
// buttons stay off and the step number only serves MeasurementStep as a sequence: 1 start, 2 hold,
// 3 record.
void CA2CISFocusAdjustmentWizard::AdvanceStep()
{
    ++m_iStep;
    if (m_bRecheck) {
        m_pNextStep->setEnabled(false);
        m_pNextScrew->setEnabled(false);
        SetIcons(kIconCircle, kIconCircle, kIconCircle);
        m_pEdge->m_iTextMode = 1;
    } else if (m_iStep == 1) {
        m_pNextStep->setEnabled(true);
        // Next Screw stays off until step 3 has measured a line; MeasurementStep turns it on.
        m_pNextScrew->setEnabled(false);
        SetIcons(kIconClockwise, kIconCircle, kIconCircle);
        m_pEdge->m_iTextMode = 1;
    } else if (m_iStep == 2) {
        m_pNextStep->setEnabled(true);
        SetIcons(kIconTick, kIconCounterClockwise, kIconCircle);
        m_iInRange = 0;
        // Mode 2 adds the share of the maximum to the value, which is the number the technician
        // has to reach in this step.
        m_pEdge->m_iTextMode = 2;
    } else if (m_iStep == 3) {
        m_pNextStep->setEnabled(false);
        SetIcons(kIconTick, kIconTick, kIconClockwise);
        m_pEdge->m_iTextMode = 1;
    }
    // The views show the new mode with the next line: drawn now, they would
    // measure the last line again into the values a new screw has just reset.
}

bool CA2CISFocusAdjustmentWizard::InRange(int now, int nowMax, int percentOfPeak, int percentInterval)
{
    // Before a line was measured now and its maximum are -1 (or a maximum of
    // 0 from a stretch without contrast): that is not in range.
    if (now < 0 || nowMax <= 0)
        return false;
    const float share = static_cast<float>(now) * 100.0f / static_cast<float>(nowMax);
    // The border itself is outside: with 80 and 5, a value of 84 at a maximum of 100 is in range,
    // 85 is not.
    return std::fabs(share - static_cast<float>(percentOfPeak)) < static_cast<float>(percentInterval);
}

bool CA2CISFocusAdjustmentWizard::RecheckFails(int first, int current, double limitPercent)
{
    // A colour not measured (-1, or a stretch without contrast) has nothing
    // to compare with.
    if (current <= 0)
        return false;
    // The difference is taken relative to the current value, not the first. First 100 and current
    // 80 differ by 25 percent, not 20; a difference equal to the limit still passes.
    return limitPercent < std::fabs(static_cast<double>(first) - current) * 100.0 / current;
}

// Messages are dispatched while a pass runs, so this can be called again from within itself;
// m_bInTimer turns such a call away.
void CA2CISFocusAdjustmentWizard::OnTimer(int timerId)
{
    if (timerId != kStartTimer || m_bInTimer || m_bClosed)
        return;
    m_Timer.stop();
    m_bInTimer = true;
    // The timer is started only after LoadSettings has succeeded, so the pointer is set here.
    const A2CISPositionParamRecord& s = *m_M.m_pSettings;

    // Clears the stop that ended the first pass. It must come before messages are dispatched, or
    // an Esc pressed there would be lost.
    m_M.m_bStop = false;
    // The first pass's values are what the list holds when the recheck pass starts.
    if (m_bRecheck)
        m_uFirstPassEntries = m_M.m_pResults ? m_M.m_pResults->m_vecFocusValue.size() : 0;
    qln::controls::PumpMessages();
    CA2ScanViewControl& edge = *m_pEdge;
    edge.m_pMeasurement = &m_M;
    edge.m_State.coloursOn[0] = false;
    edge.m_State.coloursOn[1] = true;
    edge.m_State.coloursOn[2] = false;
    edge.m_crLimitPen[kGreen] = 0x7F7F7F;
    edge.m_crTextColour[kGreen] = 0x000000;
    edge.m_iTextMode = 1;
    edge.m_fTextHeightRatio = 0.25f;
    edge.m_bPleaseWait = true;
    edge.Redraw();
    CA2CISViewControl& cis = *m_pCis;
    cis.m_pMeasurement = &m_M;
    cis.m_State.cisCount = m_Steps.cameraCount ? m_Steps.cameraCount() : 3;
    cis.m_bRawCurves = false;
    SetRollingLines(cis.m_State, s.NumberOfRollingLines);
    cis.m_State.focusLimitPercent = s.FocusLimitPercent;
    cis.m_State.filteredFocusLimitPercent = s.FilteredFocusLimitPercent;
    cis.m_State.filterDepth = s.FocusFilterDepth;
    cis.m_State.ignoreSpikeWidth = s.IgnoreSpikeWidth;
    cis.Redraw();

    // The scanner is set up on a worker thread while messages go on here, so Esc can set the stop
    // flag that ends the set-up's waits.
    const int setUp = RunSetUpThread(m_Thread, m_M, m_Steps.setUp, [] { qln::controls::PumpMessages(); });
    if (setUp != 0) {
        // The set-up has shown its error; the run ends with it (or with the
        // cancel that ended the set-up's wait).
        m_bInTimer = false;
        SetResult(m_bCancel ? ToQlnResult(kUserCancelled) : static_cast<QlnResult>(setUp));
        Close(false);
        return;
    }

    m_M.m_bScanning = true;
    // Left only through the stop flag, which OnNextScrew sets at the end of a pass and reject() on
    // a cancel. If it was set during the set-up, no line is read.
    while (!m_M.m_bStop) {
        MeasurementStep();
        ++m_iLines;
        if (m_fnAfterLine)
            m_fnAfterLine(m_iLines);
        qln::controls::PumpMessages();
    }
    if (m_Steps.stopScanning)
        m_Steps.stopScanning();
    // m_bInTimer is still set here, so an Esc during the wind-down only marks the cancel, which is
    // examined below.
    qln::controls::PumpMessages();
    if (m_Steps.waitReady)
        m_Steps.waitReady();
    m_M.m_bScanning = false;
    m_bInTimer = false;

    if (m_bRecheckArmed && !m_bCancel) {
        // Started once the first pass has wound down, so that it never runs
        // into a loop that is still going.
        m_bRecheckArmed = false;
        m_Timer.start(kRecheckStartMs);
        return;
    }
    if (m_bCancel) {
        SetResult(ToQlnResult(kUserCancelled));
        Close(false);
    } else {
        // Accepted means the run went to its end, not that the focus passed; failures stand in the
        // result code.
        Close(true);
    }
}

void CA2CISFocusAdjustmentWizard::MeasurementStep()
{
    const A2CISPositionParamRecord& s = *m_M.m_pSettings;
    (void)(m_Steps.readNext ? m_Steps.readNext() : -1);
    const CPicture* pic = m_Steps.picture ? m_Steps.picture() : nullptr;
    // The margin in whole pixels of this picture, the fraction cut off; 0 while there is no
    // picture.
    const int mm7 = pic ? static_cast<int>(kCisCMarginMm * pic->GetPixelsPerMm()) : 0;

    m_pEdge->m_pPicture = pic;
    m_pEdge->m_bPleaseWait = false;
    // Set with each line because the pixel scale comes from the picture, which SelectScrew does
    // not have.
    if (m_iScrew == 6)
        m_pEdge->m_State.offset = mm7;
    m_pEdge->Redraw();

    m_pCis->m_pPicture = pic;
    // Screws 5 and 6 both sit on CIS C, so the CIS view needs the margin for either, the edge view
    // its offset for 6 alone.
    if (m_iScrew >= 5)
        m_pCis->m_State.margin = mm7;
    m_pCis->m_State.colour = 2;
    m_pCis->Redraw();

    const uint64_t now = plat::TickCount64();
    if (m_bRecheck) {
        // The recheck runs itself: the first line starts the hold, lines are measured until it is
        // over, and the line after that records the screw.
        if (m_iStep < 2) {
            m_uRecheckSince = now;
            AdvanceStep();
        } else if (m_iStep >= 3) {
            OnNextScrew();
        } else {
            // A hold of 0 or less ends at the next line; a huge one is held
            // as long as an int of milliseconds reaches.
            const double ms = std::isnan(s.RecheckDuration) ? 0.0 : s.RecheckDuration * 1000.0;
            // Limited before the cast, since converting a double beyond int's range is undefined.
            // 2.5 seconds become 2500.
            const int hold = static_cast<int>(std::clamp(ms, -1.0, static_cast<double>(INT_MAX)));
            if (hold <= 0 || now - m_uRecheckSince > static_cast<uint64_t>(hold))
                AdvanceStep();
        }
        return;
    }
    if (m_iStep == 2) {
        const EdgeState& e = m_pEdge->m_State;
        // The value must stay in range without a break for kHoldMs, counted from the first line
        // inside. One line outside starts the wait again, so passing through the range quickly
        // does not end the step.
        if (InRange(e.now[kGreen], e.nowMax[kGreen], s.Step2_PercentOfPeak, s.Step2_PercentInterval)) {
            ++m_iInRange;
            if (m_iInRange == 1)
                m_uInRangeSince = now;
            else if (now - m_uInRangeSince >= kHoldMs)
                AdvanceStep();
        } else {
            m_iInRange = 0;
        }
    } else if (m_iStep == 3) {
        // Enabled only after a line of step 3 has been drawn, so there is a fresh value to record.
        m_pNextScrew->setEnabled(true);
    }
}

// Called by the button in the first pass and by MeasurementStep in the recheck. Recording comes
// first because SelectScrew clears the values.
void CA2CISFocusAdjustmentWizard::OnNextScrew()
{
    if (m_bClosed || !m_M.m_pSettings)
        return;
    const A2CISPositionParamRecord& s = *m_M.m_pSettings;
    const EdgeState& e = m_pEdge->m_State;
    m_M.Record(e);
    if (m_bRecheck && m_M.m_pResults) {
        auto& results = *m_M.m_pResults;
        for (int c = 0; c < 3; ++c) {
            // Each screw appends red, green and blue in screw order, so green of screw 4 is entry
            // 1 + 3 * 3 = 10.
            const size_t entry = static_cast<size_t>(c + 3 * (m_iScrew - 1));
            // Only the first pass's entries count: the recheck's own, just
            // recorded, are no first-pass value.
            if (entry >= m_uFirstPassEntries) {
                SetResultOnce(kFocusAreaNotValid);
                break;
            }
            const bool failed = RecheckFails(results.m_vecFocusValue[entry], e.now[c], s.FocusRecheckLimitPercent);
            if (failed)
                SetResultOnce(kFocusConsistency);
            // A colour without a value counts as not failed but still gets its entry, which keeps
            // three flags for each compared screw.
            results.m_vecFailed.push_back(failed);
        }
    }
    if (m_iScrew <= 4) {
        SelectScrew(m_iScrew + 1);
        return;
    }
    if (m_iScrew == 5) {
        m_pNextScrew->setText("Finish");
        SelectScrew(6);
        return;
    }
    // Must run before m_bRecheck is set below, or the first pass's flags would go into the recheck
    // bytes.
    m_M.StorePass(m_pCis->m_State, m_bRecheck);
    if (Result() == 0) {
        // The camera count comes from the scanner; the clamp keeps the index within the units the
        // results can hold.
        const int count = std::clamp(m_pCis->m_State.cisCount, 0, CResults_A2CISPositionAdjustment::kMaxUnits);
        for (int i = 0; i < count; ++i)
            if (!m_pCis->m_State.pass[i]) {
                SetResultOnce(kFocusConsistency);
                break;
            }
    }
    // The recheck finds first-pass values by screw order, which jumping would upset; with jumps
    // allowed there is none.
    if (!m_bRecheck && s.DoRecheck && !s.AllowScrewJump) {
        // Set before SelectScrew, whose AdvanceStep then takes the recheck branch. The stop ends
        // the running loop, and OnTimer sees m_bRecheckArmed and starts the second pass.
        m_bRecheck = true;
        m_pNextStep->setEnabled(false);
        m_pNextScrew->setEnabled(false);
        m_M.m_bStop = true;
        m_bRecheckArmed = true;
        SelectScrew(1);
    } else {
        m_bCancel = false;
        m_M.m_bStop = true;
    }
}

// The wizard has no OK or Cancel button: Esc and the close box end up here.
void CA2CISFocusAdjustmentWizard::reject()
{
    if (m_bClosed) {
        QDialog::reject();
        return;
    }
    m_bCancel = true;
    m_M.m_bStop = true;
    // A running loop winds down and closes the dialog; before it runs (or
    // between the passes) there is nothing to wind down.
    if (!m_bInTimer) {
        // No loop is there to do it, so the cancel is stored and the dialog closed at once.
        SetResult(ToQlnResult(kUserCancelled));
        Close(false);
    }
}

void CA2CISFocusAdjustmentWizard::OnPictureClick(int x, int y)
{
    if (!m_M.m_pSettings || !m_M.m_pSettings->AllowScrewJump)
        return;
    const int w = m_pPicture->width(), h = m_pPicture->height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    // The upper half holds CIS B with screws 4 and 3, the lower half four equal columns. In a
    // picture 600 wide, a click at x = 320 in the lower half gives 320 * 4 / 600 = 2, which is
    // screw 1.
    if (y < h / 2) {
        SelectScrew(x < w / 2 ? 4 : 3);
        return;
    }
    static constexpr int kLowerRow[4] = {6, 5, 1, 2};
    SelectScrew(kLowerRow[std::clamp(x * 4 / w, 0, 3)]);
}

// Installed on the application, so it sees the events of other windows too; keys count only when
// they go to the wizard or a widget inside it. Returning true keeps the event from its receiver.
bool CA2CISFocusAdjustmentWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched == m_pPicture) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint at = mouse->position().toPoint();
            OnPictureClick(at.x(), at.y());
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool ours = widget && (widget == this || isAncestorOf(widget));
        const bool jump = m_M.m_pSettings && m_M.m_pSettings->AllowScrewJump;
        if (ours && jump) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key >= Qt::Key_1 && key <= Qt::Key_6) {
                // Key_1 to Key_6 are consecutive, so the difference plus 1 is the screw number.
                SelectScrew(key - Qt::Key_1 + 1);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Labels are looked up before buttons; a number that names neither gives an empty text.
QString CA2CISFocusAdjustmentWizard::Text(int id) const
{
    if (auto* l = findChild<QLabel*>(QString::number(id)))
        return l->text();
    if (auto* b = findChild<QAbstractButton*>(QString::number(id)))
        return b->text();
    return {};
}

bool CA2CISFocusAdjustmentWizard::IsEnabled(int id) const
{
    auto* w = findChild<QWidget*>(QString::number(id));
    return w && w->isEnabled();
}

}  // namespace sidetrim
