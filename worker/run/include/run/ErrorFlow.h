#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qln::worker {

// What the runner does when a task fails, parsed from the task's "ErrorFlow"
// text: stop the run or continue with the next task, whether the operator is
// asked, and which recoveries may be tried first. A plain value, copied with
// the settings into the task that runs them.
class CErrorFlow {
public:
    enum Action : int32_t { kNone = 0, kStop = 1, kContinue = 2 };
    enum Remedy : uint32_t { kTryAuto = 1, kTryManual = 2 };

    void Clear();

    // Tokens separated by blanks, tabs, line breaks, "," and ";", compared
    // without case: exactly one of Stop and Continue, and any of Ask, TryAuto
    // and TryManual. A failure tells the operator (two informing notices) and
    // writes a log line; the fields set by earlier tokens stay.
    bool Parse(const std::string& text);
    bool ParseToken(const std::string& token);

    bool IsAsk() const { return m_ask; }
    bool IsAction(int32_t action) const { return m_action == action; }
    // False when every given remedy has been tried already; otherwise true
    // exactly when every given remedy is allowed.
    bool CanTry(uint32_t remedies) const;
    void MarkTried(uint32_t remedies) { m_triedRemedies |= remedies; }

    int32_t Action() const { return m_action; }
    uint32_t AllowedRemedies() const { return m_allowedRemedies; }
    uint32_t TriedRemedies() const { return m_triedRemedies; }
    int32_t RetryCount() const { return m_retryCount; }
    void SetRetryCount(int32_t count) { m_retryCount = count; }
    // The runner starts every run of a task with nothing tried.
    void ResetTries() {
        m_triedRemedies = 0;
        m_retryCount = 0;
    }

private:
    int32_t m_action = kNone;
    bool m_ask = false;
    uint32_t m_allowedRemedies = 0;
    uint32_t m_triedRemedies = 0;
    int32_t m_retryCount = 0;
};

}  // namespace qln::worker
