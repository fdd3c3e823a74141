/*
 * Gives noise::AdjustQ8 its window, prompts, error reports and pauses by forwarding each request
 * to the Qt dialog, the operator prompt or the platform clock. Its only changing state is the wait
 * window, which exists from OpenWait to CloseWait or to the end of this object; outside that span
 * the text and focus requests do nothing.
 */
#include "noise/DialogAdjustOwner.h"

#include <QDialog>

#include "controls/BasicTestControl.h"
#include "errors/ErrorTextClient.h"
#include "noise/NoiseWaitDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"

namespace noise {

DialogAdjustOwner::DialogAdjustOwner(QDialog* noiseDialog, bool form593) : m_dialog(noiseDialog), m_593(form593) {}

DialogAdjustOwner::~DialogAdjustOwner() = default;

void DialogAdjustOwner::OpenWait(const std::string& text)
{
    // A window still open from an earlier call is destroyed here, so at most one exists.
    m_wait.reset(m_593 ? new C593_Wait_Dialog : new CWait_Dialog);
    // The window must not be modal: the adjustment goes on in the caller while it is shown.
    m_wait->setModal(false);
    m_wait->show();
    m_wait->SetText(QString::fromStdString(text));
    m_wait->update();
}

void DialogAdjustOwner::SetWaitText(const std::string& text)
{
    if (m_wait)
        m_wait->SetText(QString::fromStdString(text));
}

void DialogAdjustOwner::FocusWait()
{
    if (m_wait) {
        m_wait->activateWindow();
        m_wait->setFocus();
    }
}

void DialogAdjustOwner::CloseWait() { m_wait.reset(); }

bool DialogAdjustOwner::AskLowerGuidePlate(const std::string& text)
{
    qln::op::Prompt prompt{kNoiseCaption, text, qln::op::Buttons::OkCancel, qln::op::Answer::Cancel};
    // Nobody to answer: the plate cannot be lowered, so the test stops.
    const std::optional<qln::op::Answer> answer = qln::op::AskForAnswer(prompt);
    // Only an explicit OK counts as yes; Cancel and a missing answer both give false.
    return answer && *answer == qln::op::Answer::Ok;
}

void DialogAdjustOwner::CloseDialog()
{
    if (m_dialog)
        m_dialog->done(QDialog::Rejected);  // the dialog's own close, not its Exit rule
}

void DialogAdjustOwner::ShowMessage(const std::string& text) { qln::op::ShowOk(kNoiseCaption, text); }

void DialogAdjustOwner::ReportError(int code, int handle, const char* step)
{
    ReportErrorCode(static_cast<QlnResult>(code), handle, step);
}

void DialogAdjustOwner::PumpMessages() { qln::controls::PumpMessages(); }

void DialogAdjustOwner::Sleep(int milliseconds) { plat::SleepMs(static_cast<uint32_t>(milliseconds)); }

}  // namespace noise
