/*
 * Puts the operator's questions into a modal message box on the GUI thread and translates between
 * the suite's own enums and Qt's buttons. Ask and AskForAnswer take the same path through
 * RunOnGuiThread to ShowBox and differ only in what they return when the box did not run. Beep and
 * RunOnApplicationThread use an application that already exists and never start a GUI thread.
 */
#include "operator/QtOperatorPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>

#include "ApplicationThread.h"
#include "Sharedstate/Logger.h"

namespace qln::op {

namespace {

QMessageBox::StandardButtons ButtonsOf(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ButtonOf(Answer answer)
{
    switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Ignore: return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

// A code that is none of these buttons, such as the 0 a rejected dialog ends with, gives the
// fallback.
Answer AnswerOf(int button, Answer fallback)
{
    switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ignore: return Answer::Ignore;
    default: return fallback;
    }
}

QMessageBox::Icon IconOf(Icon icon)
{
    switch (icon) {
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Information: break;
    }
    return QMessageBox::Information;
}

Answer ShowBox(const Prompt& prompt)
{
    QMessageBox box(IconOf(prompt.icon), QString::fromStdString(prompt.caption),
                    QString::fromStdString(prompt.text), ButtonsOf(prompt.buttons));
    // The default has to be one of the box's own buttons, as Qt ignores a button the box does not
    // have.
    box.setDefaultButton(ButtonOf(prompt.defaultAnswer));
    // A box must not end the host's event loop when it was its only window.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    // Closing the box without a button (Escape, the close button) is the default.
    return AnswerOf(box.exec(), prompt.defaultAnswer);
}

}  // namespace

std::optional<Answer> QtOperatorPrompt::AskForAnswer(const Prompt& prompt)
{
    Answer answer = prompt.defaultAnswer;
    // The lambda refers to locals of this call. That works because RunOnGuiThread returns only
    // once the box is done or can no longer run; a hand-over without waiting would leave the
    // references dangling.
    switch (RunOnGuiThread([&prompt, &answer] { answer = ShowBox(prompt); })) {
    case GuiRun::Ran:
        return answer;
    case GuiRun::NoDisplay:
        LogNobodyToAsk(prompt);
        return std::nullopt;
    // `answer` still holds the default here, but it is not returned, because nobody chose it.
    case GuiRun::NotRun:
        break;
    }
    Log_Msg("Operator prompt (" + prompt.caption + "): the box was closed with the library: " + prompt.text);
    return std::nullopt;
}

Answer QtOperatorPrompt::Ask(const Prompt& prompt)
{
    Answer answer = prompt.defaultAnswer;
    // Both other outcomes fall through to the logging prompt, which returns the default, so the
    // caller cannot tell it from a real choice.
    if (RunOnGuiThread([&prompt, &answer] { answer = ShowBox(prompt); }) == GuiRun::Ran)
        return answer;
    // An informing box, or a question whose default the caller accepts.
    return LoggingPrompt().Ask(prompt);
}

void QtOperatorPrompt::Beep(int frequencyHz, int durationMs)
{
    QCoreApplication* app = QApplication::instance();
    // A plain QCoreApplication has no display bell, so it is treated like no application. The
    // qualified call below reaches the base version; an unqualified one would call this method
    // again without end.
    if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr) {
        OperatorPrompt::Beep(frequencyHz, durationMs);
        return;
    }
    // The bell belongs to the application's thread; nobody waits for it.
    QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

// False covers both a missing QApplication and one that ended before it ran `work`. A call from
// the application's own thread runs `work` directly, since a blocking queued call to the same
// thread would deadlock.
bool RunOnApplicationThread(const std::function<void()>& work)
{
    QCoreApplication* app = QApplication::instance();
    if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr)
        return false;
    return RunOnThreadOf(*app, work);
}

}  // namespace qln::op
