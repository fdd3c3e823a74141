/*
 * Sends every question and beep through one process-wide prompt pointer. While none is installed,
 * a logging prompt takes over: it writes the text to the log and answers with the question's own
 * default. The scripted prompt replays queued answers and records what it was asked, with a mutex
 * around its lists so that several threads can use it.
 */
#include "operator/OperatorPrompt.h"

#include <atomic>
#include <string>

#include "Sharedstate/Logger.h"

namespace qln::op {

namespace {
// Not owned: the atomic protects only the pointer, so an installed prompt must outlive the calls
// made through it.
std::atomic<OperatorPrompt*> g_prompt{nullptr};

// Built on first use, and the language makes that initialisation thread-safe.
LoggingPrompt& DefaultPrompt()
{
    static LoggingPrompt prompt;
    return prompt;
}
}  // namespace

const char* AnswerText(Answer answer)
{
    switch (answer) {
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Retry: return "Retry";
    case Answer::Abort: return "Abort";
    case Answer::Ignore: return "Ignore";
    }
    return "?";
}

Answer LoggingPrompt::Ask(const Prompt& prompt)
{
    Log_Msg("Operator prompt (" + prompt.caption + "): " + prompt.text);
    Log_Msg(std::string("Operator prompt answered without display: ") + AnswerText(prompt.defaultAnswer));
    return prompt.defaultAnswer;
}

// Unlike Ask, this does not fall back to the default: nullopt lets the caller tell "nobody
// answered" from a real answer.
std::optional<Answer> LoggingPrompt::AskForAnswer(const Prompt& prompt)
{
    LogNobodyToAsk(prompt);
    return std::nullopt;
}

void LogNobodyToAsk(const Prompt& prompt)
{
    Log_Msg("Operator prompt (" + prompt.caption + "): no display to ask the operator: " + prompt.text);
}

void OperatorPrompt::Beep(int frequencyHz, int durationMs)
{
    Log_Msg("Beep " + std::to_string(frequencyHz) + " Hz " + std::to_string(durationMs) + " ms");
}

void ScriptedPrompt::Beep(int frequencyHz, int durationMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_beeps.push_back({frequencyHz, durationMs});
}

std::vector<ScriptedPrompt::Bell> ScriptedPrompt::Beeps() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_beeps;
}

// One lock covers recording and answering, so the n-th recorded question matches the n-th queued
// answer. With Cancel and Retry queued, the third question gets its own default.
Answer ScriptedPrompt::Ask(const Prompt& prompt)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_asked.push_back(prompt);
    if (m_answers.empty())
        return prompt.defaultAnswer;
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedPrompt::Push(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back(answer);
}

std::vector<Prompt> ScriptedPrompt::Asked() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_asked;
}

Answer Ask(const Prompt& prompt)
{
    // Loaded once, so the null test and the call see the same pointer even if another thread swaps
    // the prompt in between.
    OperatorPrompt* installed = g_prompt.load();
    return installed ? installed->Ask(prompt) : DefaultPrompt().Ask(prompt);
}

std::optional<Answer> AskForAnswer(const Prompt& prompt)
{
    OperatorPrompt* installed = g_prompt.load();
    return installed ? installed->AskForAnswer(prompt) : DefaultPrompt().AskForAnswer(prompt);
}

void Beep(int frequencyHz, int durationMs)
{
    OperatorPrompt* installed = g_prompt.load();
    if (installed)
        installed->Beep(frequencyHz, durationMs);
    else
        DefaultPrompt().Beep(frequencyHz, durationMs);
}

void ShowOk(const std::string& caption, const std::string& text)
{
    Ask(Prompt{caption, text, Buttons::Ok, Answer::Ok});
}

// Hands back the previous prompt, null if there was none, so a caller can put it back later.
OperatorPrompt* SetOperatorPrompt(OperatorPrompt* prompt) { return g_prompt.exchange(prompt); }

bool InstallOperatorPromptIfNone(OperatorPrompt* prompt)
{
    // A failed exchange overwrites its expected value with the current pointer, hence a local
    // variable. The prompt already installed stays.
    OperatorPrompt* none = nullptr;
    return g_prompt.compare_exchange_strong(none, prompt);
}

// Clears the pointer only if this prompt is still the installed one; a prompt that has replaced it
// stays, and the result is false.
bool RemoveOperatorPrompt(OperatorPrompt* prompt)
{
    OperatorPrompt* expected = prompt;
    return g_prompt.compare_exchange_strong(expected, nullptr);
}

}  // namespace qln::op
