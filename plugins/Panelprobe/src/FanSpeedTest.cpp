/*
 * Steps the scanner's fan through a fixed list of speeds while the operator listens and decides
 * whether it passed. A timer drives it: each tick polls a running diagnostic, and once the step
 * interval is over it sends the next speed and moves the arrow in the list. Scanners with
 * percentage speeds are driven by a diagnostic command, the others by text commands, and
 * OnInitDialog picks the way before the timer starts. Pass, Fail, Esc and a failed command all go
 * through Stop, which leaves the fan or the diagnostic in order before the dialog closes. The
 * verdict is the dialog's stored result, not its accept or reject code.
 */
#include "panelprobe/FanSpeedTest.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CDiagnostics.h"
#include "calport/CScannerInterface.h"
#include "controls/Gdi.h"
#include "controls/SymbolPainter.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "panelprobe/ItemList.h"
#include "platform/clock.h"
#include "plugins/ItemWindow.h"

namespace panelprobe {

namespace {

constexpr char kCaption[] = "Fan Speed Test";
constexpr char kHeadline[] = "Audial test of fan speed control.";
constexpr uint8_t kFanDiagnosticCode = 0x22;
constexpr int kFanPollLength = 4;
constexpr int kTextDataType = 240;
constexpr int kTextQualifier = 16;
constexpr uint32_t kFanOnPauseMs = 100;
constexpr int kErrorTextLength = 1024;
constexpr int kArrowSymbol = 11;
constexpr int kArrowSize = 12;
constexpr qln::controls::COLORREF kArrowColour = qln::controls::Rgb(0, 255, 0);

// One value for every run while the plug-in stays loaded, as the fan itself
// does not forget the last change when a run ends.
std::atomic<uint32_t> g_lastStepTick{0};

}  // namespace

uint32_t LastFanStepTick() { return g_lastStepTick.load(); }

// The order here is the order in which the timer steps through the speeds. The list must not be
// empty, as OnTimer divides by its size.
std::vector<int> FanSpeeds(bool percentage)
{
    if (percentage) return {33, 47, 60, 73, 87, 100};
    return {kFanOff, 0, 1, 2, 3};
}

// For example, 47 as a percentage gives "Fan Speed 47%", level 3 gives "Fan Speed 3 - Fastest",
// and level 1 gets no remark.
std::string FanSpeedLine(int speed, bool percentage)
{
    std::string line = "Fan Speed " + std::to_string(speed);
    if (percentage) return line + "%";
    switch (speed) {
    case kFanOff: return line + " - OFF";
    case 0: return line + " - Slowest";
    case 3: return line + " - Fastest";
    default: return line;
    }
}

std::vector<std::string> FanTextCommands(int speed)
{
    // The scanner takes the terminating zero as part of the command.
    auto withZero = [](std::string s) {
        s.push_back('\0');
        return s;
    };
    // Switching off takes one command. A level takes two, the fan being switched on before its
    // level is set, and SetSpeed pauses between them.
    if (speed == kFanOff) return {withZero("fan off")};
    return {withZero("fan on"), withZero("lmh set fan speed " + std::to_string(speed))};
}

// Splits the code into a module of nine bits above a number of sixteen. For example, 0x02030005
// gives 0x203 after the shift, the mask leaves 3, and the text starts with "3-5". Higher bits are
// dropped.
std::string FanFailureText(uint32_t code, const std::string& text)
{
    const unsigned module = (code >> 16) & 0x1FFu;
    const unsigned number = code & 0xFFFFu;
    return std::to_string(module) + "-" + std::to_string(number) + "\n" + text;
}

// ---- the list ----

bool CFanSpeedTest_Control::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr) return true;
    using namespace qln::controls;
    const COLORREF face = RefFromColor(palette().color(QPalette::Button));
    SelectNewPen(dc, PS_SOLID, Rgb(0, 0, 0), 1);
    SelectNewBrush(dc, face);
    GdiRectangle(*dc, 0, 0, width, height);
    SelectNewFont(dc, 20, "MS Shell Dlg", 400);
    dc->setBackgroundMode(Qt::TransparentMode);
    SetTextAlign(TA_LEFT | TA_TOP);
    SetTextColor(Rgb(0, 0, 0));
    // The line height of the list's font.
    const QFontMetrics metrics(dc->font());
    const int line = std::max(metrics.height() + metrics.leading(), 1);
    m_iListLineHeight = line;
    CSymbolPainter symbols(this);
    for (std::size_t i = 0; i < m_speeds.size(); ++i) {
        // One line is left free above the first entry: with a line height of 20 the rows start at
        // 30, 50, 70 and so on.
        const int y = static_cast<int>(i + 1) * line + 10;
        TextOut(dc, width / 2 - 80, y, FanSpeedLine(m_speeds[i], m_bPercentage));
        // The arrow marks the speed last set successfully, as OnTimer updates m_iCurrent after the
        // command went through.
        if (static_cast<int>(i) == m_iCurrent)
            symbols.DrawTestSymbol(kArrowSymbol, dc, width / 2 - 88, y + line / 2, kArrowSize, 1, kArrowColour);
    }
    return true;
}

// ---- the dialog ----

CFanSpeedTest_Dialog::CFanSpeedTest_Dialog(int scannerHandle, QWidget* parent)
    : QDialog(parent), m_handle(scannerHandle)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(kCaption);
    auto* headline = new QLabel(kHeadline, this);
    m_control = new CFanSpeedTest_Control(this);
    m_control->setObjectName(QString::number(kControlId));
    m_control->setMinimumSize(420, 190);
    m_passed = new QPushButton("&Passed", this);
    m_passed->setObjectName("1");
    m_passed->setDefault(true);
    m_failed = new QPushButton("&Failed", this);
    m_failed->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_passed);
    buttons->addWidget(m_failed);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline);
    layout->addWidget(m_control, 1);
    layout->addLayout(buttons);
    connect(m_passed, &QPushButton::clicked, this, [this] { OnPassed(); });
    connect(m_failed, &QPushButton::clicked, this, [this] { OnFailed(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kFanTimerId); });
}

CFanSpeedTest_Dialog::~CFanSpeedTest_Dialog() { m_timer.stop(); }

int CFanSpeedTest_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CFanSpeedTest_Dialog::OnInitDialog()
{
    // A dialog of a fixed size, as its template gives it: the control's
    // picture is made for the size the layout gives it now.
    adjustSize();
    setFixedSize(size());
    layout()->setGeometry(QRect(QPoint(0, 0), size()));
    m_control->InitControl();
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    // The handle must be attached before the scanner is asked for its kind, and that answer
    // decides both the list of speeds and the way commands are sent.
    m_scanner.AttachHandle(m_handle);
    const bool percentage = m_scanner.IsMerrowOrZendra();
    m_bTextMode = !percentage;
    m_control->m_bPercentage = percentage;
    m_speeds = FanSpeeds(percentage);
    m_control->m_speeds = m_speeds;
    m_control->Redraw();
    // Started last, so that the first tick finds the speeds and the mode set.
    m_timer.start(kFanTimerMs);
    m_timerId = kFanTimerId;
}

// The command's size includes the zero that FanTextCommands appended, so that zero is sent too.
int CFanSpeedTest_Dialog::SendText(const std::string& command)
{
    int result = ScanFwd_Send(m_scanner.GetHandle(), const_cast<char*>(command.data()), static_cast<int>(command.size()),
                              kTextDataType, kTextQualifier);
    m_scanner.GetRealError(result);
    return result;
}

// Sends one speed and returns the first error, or 0. In text mode a failed command ends the
// sequence, so no level is sent to a fan that could not be switched on.
int CFanSpeedTest_Dialog::SetSpeed(int speed)
{
    if (m_bTextMode) {
        const std::vector<std::string> commands = FanTextCommands(speed);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (i > 0) plat::SleepMs(kFanOnPauseMs);
            if (const int result = SendText(commands[i]); result != 0) return result;
        }
        return 0;
    }
    // The speed travels as the last byte, which has room for the percentages up to 100. For
    // example, 47 is sent as 00 22 00 01 2F.
    uint8_t list[5] = {0x00, kFanDiagnosticCode, 0x00, 0x01, static_cast<uint8_t>(speed)};
    int result = ScanFwd_SendDiagnostic(m_scanner.GetHandle(), list, sizeof list);
    // Set even if the send failed, so that Stop still leaves the diagnostic.
    m_bTestEntered = true;
    m_scanner.GetRealError(result);
    return result;
}

void CFanSpeedTest_Dialog::OnTimer(int timerId)
{
    // A tick that arrives after Stop has cleared the timer id does nothing.
    if (timerId != kFanTimerId || m_timerId == 0) return;
    const uint32_t now = plat::TickCount();
    int result = 0;
    // Once a speed was sent as a diagnostic, each tick asks for its outcome, so a fan error ends
    // the test without waiting for the next step. Only the result counts; the answer bytes are not
    // looked at.
    if (m_bTestEntered) {
        uint8_t answer[kFanPollLength] = {};
        result = ScanFwd_ReceiveDiagnostic(m_scanner.GetHandle(), answer, kFanPollLength);
        m_scanner.GetRealError(result);
        m_result = result;
        if (result != 0) {
            Fail(result);
            return;
        }
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms. Since the tick outlives the dialog, a test reopened shortly after a step first waits
    // out the rest of the interval.
    if (now - g_lastStepTick.load() <= m_stepIntervalMs) return;
    m_index = (m_index + 1) % static_cast<int>(m_speeds.size());
    // Taken before the command is sent, so the time the command needs, the pause in text mode
    // included, counts towards the next interval.
    g_lastStepTick = now;
    result = SetSpeed(m_speeds[static_cast<std::size_t>(m_index)]);
    if (result != 0) {
        Fail(result);
        return;
    }
    m_control->m_iCurrent = m_index;
    m_control->Redraw();
    m_result = 0;
}

// Ends the test on a scanner error. The timer is stopped before the prompt opens, so no further
// speed is sent while the operator reads it. The stored result is the converted code, which Run
// hands to the host.
void CFanSpeedTest_Dialog::Fail(int result)
{
    Stop();
    uint32_t converted = ScanFwd_AscAscq2QlnResult(result);
    // A code neither conversion knows must not turn the failure into a pass.
    if (converted == 0) converted = ScanFwd_ErrorReturnCode2QlnResult(result);
    if (converted == 0) converted = static_cast<uint32_t>(result);
    m_result = static_cast<int>(converted);
    char text[kErrorTextLength] = {};
    (void)ScanFwd_GetErrorMessageFromQlnResult(converted, text, sizeof text, 1);
    text[kErrorTextLength - 1] = '\0';
    Log_Msg(std::string(kCaption) + ": fan command failed, " + FanFailureText(converted, text));
    qln::op::Prompt box;
    box.caption = windowTitle().toStdString();
    box.text = FanFailureText(converted, text);
    box.icon = qln::op::Icon::Error;
    (void)qln::op::Ask(box);
    m_ended = true;
    QDialog::done(QDialog::Rejected);
}

// Returns 0 or the error of leaving the diagnostic. In text mode the outcome of the last command
// is dropped, so it cannot turn a pass into a failure.
int CFanSpeedTest_Dialog::Stop()
{
    m_passed->setEnabled(false);
    m_failed->setEnabled(false);
    QCoreApplication::processEvents();
    m_timer.stop();
    m_timerId = 0;
    if (m_bTextMode) {
        // The fan is left running at its lowest level, never off.
        (void)SetSpeed(0);
        return 0;
    }
    // No diagnostic was sent yet, so there is none to leave.
    if (!m_bTestEntered) return 0;
    int handle = m_scanner.GetHandle();
    CScannerInterface scanner(handle);
    CDiagnostics diagnostics(scanner);
    return diagnostics.ExitTest();
}

void CFanSpeedTest_Dialog::OnPassed()
{
    // Once the test has ended, a further request must not stop it again or replace the stored
    // result.
    if (m_ended) return;
    // The operator's pass holds only if Stop succeeds; an error from leaving the diagnostic
    // becomes the result.
    m_result = Stop();
    m_ended = true;
    QDialog::done(QDialog::Accepted);
}

void CFanSpeedTest_Dialog::OnFailed()
{
    if (m_ended) return;
    const int stopped = Stop();
    // An error of Stop is reported in preference to the operator's rejection, and either way the
    // result is not 0.
    m_result = stopped == 0 ? static_cast<int>(ToQlnResult(kFanSpeedRejected)) : stopped;
    m_ended = true;
    QDialog::done(QDialog::Rejected);
}

// Esc and the close box arrive here, so leaving without an answer counts as a failure and still
// stops the fan test.
void CFanSpeedTest_Dialog::reject() { OnFailed(); }

// ---- the item ----

std::string* CFanSpeed_Test::GetName() { return new std::string(PanelprobeString(kFanSpeedTitleString)); }

QlnResult CFanSpeed_Test::Run(int scannerHandle)
{
    const std::string title = PanelprobeString(kFanSpeedTitleString);
    Log_Msg(title, true);
    QlnResult result = 0;
    const bool shown = qln::plugins::ShowItemWindow(title, [&] {
        CFanSpeedTest_Dialog dialog(scannerHandle);
        dialog.DoModal();
        result = static_cast<QlnResult>(dialog.Result());
    });
    // Without a window no speed was ever sent, and the initial 0 must not be taken for a pass.
    if (!shown) return ToQlnResult(qln::plugins::kNoWindowError);
    return result;
}

std::unique_ptr<BaseTestItem> MakeFanSpeedItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CFanSpeed_Test);
}

}  // namespace panelprobe
