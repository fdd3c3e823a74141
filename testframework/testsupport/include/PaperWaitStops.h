// A calibration step run on the scripted scanner with a stop placed at one of
// its paper waits: at the n-th wait the scanner goes away (every status read
// fails with a socket's error as its ASC) or the user cancels. What the step
// returned, how many waits it began, and the work (a scan, a window, a buffer
// write) it still did after the stop.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/RunFlags.h"
#include "scanner/CScanner.h"

namespace qlntest {

enum class PaperWaitStop { Lost, Cancel };

struct PaperWaitOutcome {
    int result = 0;
    int waits = 0;
    std::string workAfterStop;  // the work's commands, blank-separated; empty: none
};

// The step runs once; n 0 places no stop (a count of its waits). A cancel
// may let the step write back values it found (restoresOnCancel); writes to
// the unwinding buffers switch back what the step switched off (its
// adjustment, its calculations) and are no work. A step whose work is a
// SEND of a data type, or a positioning, names it in sendTypes (-1: a
// positioning to a place; the load to 0 is the paper wait's own).
inline PaperWaitOutcome RunWithPaperWaitStop(ScriptedScanner& scripted, CScanner& scanner, int n, PaperWaitStop how,
                                             const std::function<int()>& step, bool restoresOnCancel = false,
                                             const std::set<int>& unwinding = {}, const std::set<int>& sendTypes = {})
{
    constexpr int kPositioning = -1;
    constexpr int kStatusKey = 0x80 << 16;
    constexpr int kCheckCondition = 2;
    constexpr int kSocketReset = 10054;
    CCancel::Reset();
    // Some steps leave the paper handling off behind them.
    scanner.m_bPaperHandlingOff = false;
    scripted.commands.clear();
    PaperWaitOutcome outcome;
    size_t stoppedAt = std::numeric_limits<size_t>::max();
    scanner.m_onPaperWait = [&] {
        if (++outcome.waits != n)
            return;
        stoppedAt = scripted.commands.size();
        if (how == PaperWaitStop::Lost) {
            scripted.lastRead[kStatusKey] = {kCheckCondition, {}};
            scripted.reads.erase(kStatusKey);
            scripted.lastAsc = kSocketReset;
        } else {
            CCancel::RequestCancel();
        }
    };
    outcome.result = step();
    scanner.m_onPaperWait = nullptr;
    for (size_t i = stoppedAt; i < scripted.commands.size(); ++i) {
        const std::string& op = scripted.commands[i].op;
        const bool restoring = how == PaperWaitStop::Cancel && restoresOnCancel && op == "writebuffer";
        const bool unwinds = op == "writebuffer" && unwinding.count(scripted.commands[i].b) != 0;
        const bool sends = (op == "send" && sendTypes.count(scripted.commands[i].a) != 0) ||
                           (op == "objpos" && sendTypes.count(kPositioning) != 0 && scripted.commands[i].b != 0);
        if (op == "scan" || op == "setwindow" || (op == "writebuffer" && !restoring && !unwinds))
            outcome.workAfterStop +=
                op + (op == "writebuffer" ? " " + std::to_string(scripted.commands[i].b) : std::string()) + " ";
        else if (sends)
            outcome.workAfterStop += op + (op == "send" ? " " + std::to_string(scripted.commands[i].a) : std::string()) + " ";
    }
    CCancel::Reset();
    return outcome;
}

// The step run once to count its waits, then once for each wait with each
// stop: every one ends the step with the user's cancel or the library's lost
// connection (-1005), without work after it. run(n, how) runs the step.
inline void ExpectEveryPaperWaitStops(const std::string& name,
                                      const std::function<PaperWaitOutcome(int, PaperWaitStop)>& run,
                                      int cancelled)
{
    constexpr int kConnectionLost = -1005;
    const PaperWaitOutcome probe = run(0, PaperWaitStop::Lost);
    EXPECT_GT(probe.waits, 0) << name << ": no paper wait";
    for (int n = 1; n <= probe.waits; ++n)
        for (const PaperWaitStop how : {PaperWaitStop::Lost, PaperWaitStop::Cancel}) {
            const char* kind = how == PaperWaitStop::Lost ? "lost" : "cancel";
            const PaperWaitOutcome o = run(n, how);
            EXPECT_EQ(o.result, how == PaperWaitStop::Lost ? kConnectionLost : cancelled)
                << name << ", wait " << n << " of " << probe.waits << ", " << kind;
            EXPECT_EQ(o.workAfterStop, "") << name << ", wait " << n << ", " << kind;
        }
}

}  // namespace qlntest
