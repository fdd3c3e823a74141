/*
 * Reads a task's error flow from a text and answers which remedies may still be tried. Parse
 * clears the old state, cuts the text into words and hands them to ParseToken, which sets the
 * action, the ask switch or a remedy bit; CanTry then compares the remedy bits. A text must hold
 * exactly one of Stop and Continue.
 */
#include "run/ErrorFlow.h"

#include <cctype>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "platform/notify.h"

namespace qln::worker {
namespace {

bool SameWord(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower takes values of unsigned char; passing a negative char would be undefined
        // behaviour.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The operator is only informed: the run goes on to report the failure.
bool Report(const std::string& boxText, const std::string& logText, const std::string& subject) {
    plat::Notify(plat::NotifyKind::Error, "", boxText);
    plat::Notify(plat::NotifyKind::Error, "", subject);
    Log_Msg_Txt(logText, subject);
    return false;
}

}  // namespace

void CErrorFlow::Clear() { *this = CErrorFlow{}; }

bool CErrorFlow::Parse(const std::string& text) {
    Clear();
    std::string sanitized = text;
    // "Stop; Ask, TryAuto" becomes three words and sets kStop, the ask switch and kTryAuto.
    // Doubled separators do not matter, since the stream skips runs of blanks.
    for (char& c : sanitized) {
        if (c == ',') c = ' ';
    }
    for (char& c : sanitized) {
        if (c == ';') c = ' ';
    }
    std::istringstream in(sanitized);
    std::string token;
    while (in >> token) {
        // Fields set by earlier words stay set when a later one fails, so false can leave a
        // half-filled flow.
        if (!ParseToken(token)) return false;
    }
    if (m_action == kNone) {
        return Report("ERROR: CErrorFlow::ParseToken 'Must contain exactly one of [Stop; Continue]' (5) sSanitizedInput",
                      "ERROR: CErrorFlow::ParseToken 'Must contain exactly one of [Stop; Continue]' (5) sSanitizedInput=",
                      sanitized);
    }
    return true;
}

bool CErrorFlow::ParseToken(const std::string& token) {
    if (SameWord(token, "Stop")) {
        // Refuses a second action even when it is the same word, while Ask and the remedies may be
        // repeated.
        if (m_action != kNone) {
            return Report("ERROR: CErrorFlow::ParseToken (1) sToken=", "ERROR: CErrorFlow::ParseToken (1) sToken=",
                          token);
        }
        m_action = kStop;
        return true;
    }
    if (SameWord(token, "Continue")) {
        if (m_action != kNone) {
            return Report("ERROR: CErrorFlow::ParseToken (2) sToken", "ERROR: CErrorFlow::ParseToken (2) sToken=",
                          token);
        }
        m_action = kContinue;
        return true;
    }
    if (SameWord(token, "Ask")) {
        m_ask = true;
        return true;
    }
    if (SameWord(token, "TryAuto")) {
        m_allowedRemedies |= kTryAuto;
        return true;
    }
    if (SameWord(token, "TryManual")) {
        m_allowedRemedies |= kTryManual;
        return true;
    }
    return Report("ERROR: CErrorFlow::ParseToken 'Unknown token' (3) sToken=",
                  "ERROR: CErrorFlow::ParseToken 'Unknown token' (3) sToken=", token);
}

bool CErrorFlow::CanTry(uint32_t remedies) const {
    // Several bits count as one combined remedy: with kTryAuto tried, both bits together can still
    // be tried if both are allowed. For 0 the answer is false.
    if ((m_triedRemedies & remedies) == remedies) return false;
    return (m_allowedRemedies & remedies) == remedies;
}

}  // namespace qln::worker
