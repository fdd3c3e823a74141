// The operator prompt of programs with windows: a message box shown on the
// thread that owns the QApplication. Called from another thread it hands the
// box to that thread and blocks until the operator answered. Without a
// QApplication it logs and takes the default answer.
#pragma once
#include <functional>

#include "operator/OperatorPrompt.h"

namespace qln::op {

class QtOperatorPrompt : public OperatorPrompt {
public:
    Answer Ask(const Prompt& prompt) override;
    // The display's bell (its pitch and length are the desktop's); without
    // a QApplication the log line.
    void Beep(int frequencyHz, int durationMs) override;
};

// Runs `work` on the thread that owns the QApplication and returns when it
// is done: at once on that thread, from another one by a blocking queued
// call. Windows (a task's dialog, say) may only live on that thread. False,
// with `work` not run, when there is no QApplication to run it.
bool RunOnApplicationThread(const std::function<void()>& work);

}  // namespace qln::op
