/*
 * Polls the original guide's sensors from a timer and shows their state until the dialog is left.
 * OnInitDialog chooses one of two ways by scanner family: newer scanners must have a supported
 * sensor set and are then read through the status record, older ones are put into their own sensor
 * test and asked for its diagnostic answer. OnTimer sends each tick down the chosen way.
 * SetScanner must come before DoModal, and the scanner must outlive the dialog, since the
 * destructor may still call it. The last value and the poll count are shared by all dialogs of the
 * module.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "guidecheck/GuideStatus.h"
#include "guidecheck/GuidecheckTest.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"

namespace guidecheck {

namespace {

constexpr int kTickMs = 1000;
// Read when a dialog starts its timer, so a change does not touch one already running.
std::atomic<int> g_tickIntervalMs{kTickMs};
constexpr int kLargeFontHeight = 48;
constexpr int kBeepHz = 1000;
constexpr int kBeepMs = 100;
// The caption's test number, its point and blank come before the title.
constexpr std::size_t kCaptionTitleStart = 4;

// Kept while the plug-in stays loaded: a second run shows no state line
// until the value changes, and the poll count goes on.
int32_t g_lastValue = -1;
int g_pollCount = 0;

}  // namespace

std::string AdjustmentSteps()
{
    return "--- Adjust the OTAC sensor---\n"
           "* Elevate the OTAC to maximum height.\n"
           "* Push the profile slowly down until it stops.\n"
           "* Adjust thickness sensor until LED just turn on.\n"
           "\n"
           "--- Verify adjustment---\n"
           "* Push clicker once and verify LED turn off.\n"
           "* Verify you cannot push clicker any more.\n"
           "* Elevate OTAC to maximum level.\n"
           "* Lower OTAC and verify LED turn off when OTAC is at lowest position.";
}

// "28. Original Guide Sensor Test" gives "E&xit 'Original Guide Sensor Test'". A caption of four
// characters or fewer returns false and leaves `text` as it was. The title is cut at a fixed
// place, so the number must have two digits.
bool ExitTextOf(const char* caption, std::string& text)
{
    if (caption == nullptr || std::strlen(caption) <= kCaptionTitleStart)
        return false;
    text = std::string("E&xit '") + (caption + kCaptionTitleStart) + "'";
    return true;
}

// Zero or a negative number brings back the normal 1000 ms.
void CGuidecheck_Dialog::SetTickIntervalForTesting(int ms) { g_tickIntervalMs = ms > 0 ? ms : kTickMs; }
void CGuidecheck_Dialog::ResetModuleState()
{
    g_lastValue = -1;
    g_pollCount = 0;
}
int32_t CGuidecheck_Dialog::LastValue() { return g_lastValue; }
int CGuidecheck_Dialog::PollCount() { return g_pollCount; }

// Builds the controls and connects the timer without starting it; the label texts set here are
// cleared by OnInitDialog.
CGuidecheck_Dialog::CGuidecheck_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("840");
    setWindowTitle(kSensorCaption);
    resize(580, 290);
    m_pText = new QLabel("Static", this);
    m_pText->setObjectName("22011");
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setGeometry(10, 11, 560, 161);
    m_pState = new QLabel("Static text", this);
    m_pState->setObjectName("22010");
    m_pState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pState->setGeometry(10, 185, 560, 60);
    m_pExit = new QPushButton(kExitText, this);
    m_pExit->setObjectName("2");
    m_pExit->setGeometry(175, 252, 230, 28);
    connect(m_pExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
    SetStateColour(m_textColour);
}

CGuidecheck_Dialog::~CGuidecheck_Dialog()
{
    // Stopped first, so no tick can poll the scanner once the test is left.
    m_timer.stop();
    // The scanner stays in its sensor test for as long as the dialog lives.
    if (m_bLeaveTestOnDestroy && m_pScanner != nullptr)
        m_pScanner->Diagnostics().ExitTest();
}

// A refused start never enters exec, so the dialog is not shown.
int CGuidecheck_Dialog::DoModal()
{
    if (!OnInitDialog()) {
        m_timer.stop();
        return QDialog::Rejected;
    }
    const int result = exec();
    m_timer.stop();
    return result;
}

bool CGuidecheck_Dialog::OnInitDialog()
{
    m_pState->clear();
    m_pText->clear();
    m_warning.warned = false;
    // With no global caption the constructor's title and button text stay.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr) {
        setWindowTitle(QString::fromLocal8Bit(caption));
        std::string exit;
        if (ExitTextOf(caption, exit))
            m_pExit->setText(QString::fromLocal8Bit(exit.c_str()));
    }
    if (m_pScanner == nullptr)
        return false;
    const int family = m_pScanner->GetScannerFamily();
    // Family 27 still takes the older way, 28 the newer one.
    m_bOlderFamily = family < kFirstNewerFamily;
    if (!m_bOlderFamily) {
        m_pText->setText(QString::fromStdString(AdjustmentSteps()));
        QFont large = m_pState->font();
        large.setPixelSize(kLargeFontHeight);
        large.setStyleStrategy(QFont::PreferAntialias);
        m_pState->setFont(large);
        // An unreadable page 200 gives a mask of all ones and ends here too. The box takes its
        // title from the window, so the caption has to be set before this.
        if (!SensorSetSupported(ReadSensorMask(*m_pScanner))) {
            qln::op::Ask({windowTitle().toStdString(), kSensorsNotSupported, qln::op::Buttons::Ok, qln::op::Answer::Ok});
            return false;
        }
    } else {
        // Set before the entry is tried, so the destructor calls ExitTest even when the scanner
        // refused to enter.
        m_bLeaveTestOnDestroy = true;
        int result = m_pScanner->Diagnostics().EnterOriginalGuideSensorTest();
        if (result != 0) {
            m_pScanner->GetRealError(result);
            ReportErrorCode(static_cast<QlnResult>(result), m_pScanner->GetHandle());
            return false;
        }
    }
    // Started last: a start refused above never produces a tick.
    m_timer.setInterval(g_tickIntervalMs.load());
    m_timer.start();
    return true;
}

void CGuidecheck_Dialog::OnTimer(int timerId)
{
    if (timerId != kTimerId || m_pScanner == nullptr)
        return;
    if (m_bOlderFamily)
        OlderTick();
    else
        NewerTick();
}

void CGuidecheck_Dialog::NewerTick()
{
    StatusRecord record;
    int received = 0;
    int result = ReadStatusRecord(*m_pScanner, record, received);
    // A read that succeeds with fewer than 51 bytes cannot be decoded and is reported as error
    // 970.
    if (result == 0 && static_cast<std::size_t>(received) < kStatusNeeded)
        result = static_cast<int>(ToQlnResult(kSensorTestError));
    if (result != 0) {
        // Stopped before the report, so no further tick comes while the error is being handled.
        m_timer.stop();
        ReportErrorCode(static_cast<QlnResult>(result), m_pScanner->GetHandle());
        QDialog::reject();
        return;
    }
    const int32_t value = CombinedValue(record.data(), static_cast<std::size_t>(received));
    // The value also covers bytes 31 and 50, so the line may be rewritten with the same On or Off
    // text.
    if (value == g_lastValue)
        return;
    g_lastValue = value;
    const bool on = ThicknessOn(record.data(), static_cast<std::size_t>(received));
    m_pState->setText(on ? "Thickness Sensor: On" : "Thickness Sensor: Off");
    SetStateColour(on ? kOnColour : kOffColour);
    m_pState->repaint();
}

void CGuidecheck_Dialog::OlderTick()
{
    // Starts at zero and the call's result is not used: bytes that do not arrive read as inactive
    // sensors. When all of them are missing, Step also rearms the warning and clears its text.
    std::array<uint8_t, kDiagnosticBytes> answer{};
    (void)ScanFwd_ReceiveDiagnostic(m_pScanner->GetHandle(), answer.data(), kDiagnosticBytes);
    const GuideSensors sensors = DecodeGuideSensors(answer.data(), answer.size());
    bool clear = false;
    // Step never asks for the warning and for clearing in the same tick, so the order of these two
    // blocks does not matter.
    if (m_warning.Step(sensors, clear)) {
        m_pText->setText(kRollerWarning);
        qln::op::Beep(kBeepHz, kBeepMs);
    }
    if (clear)
        m_pText->clear();
    // The longest text, with an eleven-character count, is 45 characters and fits easily.
    char text[96];
    std::snprintf(text, sizeof text, "iCount = %d\nLower %d\nUpper %d\nRoller %d", g_pollCount, sensors.lower ? 1 : 0,
                  sensors.upper ? 1 : 0, sensors.roller ? 1 : 0);
    m_pState->setText(text);
    // Counted after the text is made, so the first poll after loading shows 0.
    ++g_pollCount;
}

// Keeps the colour in a member as well, since StateColour answers from there and not from the
// palette.
void CGuidecheck_Dialog::SetStateColour(const QColor& colour)
{
    m_textColour = colour;
    QPalette palette = m_pState->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_pState->setPalette(palette);
}

// Ends as a rejection on purpose of the result: DoModal gives Rejected however the dialog is left.
void CGuidecheck_Dialog::accept()
{
    m_timer.stop();
    QDialog::reject();
}

void CGuidecheck_Dialog::reject()
{
    m_timer.stop();
    QDialog::reject();
}

}  // namespace guidecheck
