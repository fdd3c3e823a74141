// The one way the test suite asks its operator something and waits for the
// answer (a message box on the original platform).
//
// Code that has to wait for the user calls qln::op::Ask. The suite's libraries
// that show windows install the Qt prompt (operator/QtOperatorPrompt.h), tests
// install a ScriptedPrompt; without either, or without a display, the text is
// logged and the prompt's default answer taken, so nothing ever blocks on a
// missing display. A question whose default cannot stand in for the
// operator's answer uses qln::op::AskForAnswer, which tells its caller that
// nobody could be asked, so the caller fails with an error it can report
// instead of going on as if the operator had chosen. Boxes that only
// inform go through plat::Notify instead. The bell (qln::op::Beep) rings
// through the same prompt: a program with windows rings the display's bell,
// one without logs a line, a scripted prompt records it.
#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qln::op {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

enum class Icon { Information, Warning, Error };

struct Prompt {
    std::string caption;
    std::string text;
    Buttons buttons = Buttons::Ok;
    // Taken when nobody can answer; must be one of the buttons' answers.
    Answer defaultAnswer = Answer::Ok;
    // The symbol the box shows beside its text.
    Icon icon = Icon::Information;
};

class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;
    // Blocks until the operator answered.
    virtual Answer Ask(const Prompt& prompt) = 0;
    // The same, or nothing at once (after a log line with "no display to ask
    // the operator") when no person can be asked.
    virtual std::optional<Answer> AskForAnswer(const Prompt& prompt) { return Ask(prompt); }
    // Draws the operator's attention; without a display a log line
    // ("Beep <frequency> Hz <duration> ms").
    virtual void Beep(int frequencyHz, int durationMs);
};

// Logs caption, text and the answer taken (the default) and returns at once.
class LoggingPrompt : public OperatorPrompt {
public:
    Answer Ask(const Prompt& prompt) override;
    // Nobody is there: logs the prompt and answers nothing.
    std::optional<Answer> AskForAnswer(const Prompt& prompt) override;
};

// The log line of a prompt that needed an answer nobody could give.
void LogNobodyToAsk(const Prompt& prompt);

// Answers from a script in order; once the script is used up, the prompt's
// default. Records every prompt. Safe to use from several threads.
class ScriptedPrompt : public OperatorPrompt {
public:
    ScriptedPrompt() = default;
    explicit ScriptedPrompt(std::deque<Answer> answers) : m_answers(std::move(answers)) {}
    Answer Ask(const Prompt& prompt) override;
    void Push(Answer answer);
    std::vector<Prompt> Asked() const;
    // Records the bell instead of ringing or logging it.
    void Beep(int frequencyHz, int durationMs) override;
    struct Bell {
        int frequencyHz;
        int durationMs;
    };
    std::vector<Bell> Beeps() const;

private:
    mutable std::mutex m_lock;
    std::deque<Answer> m_answers;
    std::vector<Prompt> m_asked;
    std::vector<Bell> m_beeps;
};

// Asks through the installed prompt (the logging default when none).
Answer Ask(const Prompt& prompt);
// Asks through the installed prompt; nothing when no person can answer (the
// logging default always answers nothing).
std::optional<Answer> AskForAnswer(const Prompt& prompt);
// Rings the bell through the installed prompt (the logging default when none).
void Beep(int frequencyHz = 1000, int durationMs = 100);
// Shorthand for an OK box.
void ShowOk(const std::string& caption, const std::string& text);
// Installs a prompt (not owned; null restores the logging default); returns
// the previous one (null for the default).
OperatorPrompt* SetOperatorPrompt(OperatorPrompt* prompt);
// Installs a prompt only where none is installed; false (nothing changed)
// when one is.
bool InstallOperatorPromptIfNone(OperatorPrompt* prompt);
// Takes the prompt out when it is the installed one (the logging default
// then answers); false when another one is installed.
bool RemoveOperatorPrompt(OperatorPrompt* prompt);

// Installs a prompt for one scope.
class ScopedOperatorPrompt {
public:
    explicit ScopedOperatorPrompt(OperatorPrompt& prompt) : m_previous(SetOperatorPrompt(&prompt)) {}
    ~ScopedOperatorPrompt() { SetOperatorPrompt(m_previous); }
    ScopedOperatorPrompt(const ScopedOperatorPrompt&) = delete;
    ScopedOperatorPrompt& operator=(const ScopedOperatorPrompt&) = delete;

private:
    OperatorPrompt* m_previous;
};

// The text of an answer ("OK", "Cancel" ...), for logs.
const char* AnswerText(Answer answer);

}  // namespace qln::op
