// The operator prompt of programs with windows: a message box shown on the
// thread that owns the QApplication. Called from another thread it hands the
// box to that thread and blocks until the operator answered. Without a
// QApplication it logs and takes the default answer.
#pragma once
#include "operator/OperatorPrompt.h"

namespace qln::op {

class QtOperatorPrompt : public OperatorPrompt {
public:
    Answer Ask(const Prompt& prompt) override;
    // The display's bell (its pitch and length are the desktop's); without
    // a QApplication the log line.
    void Beep(int frequencyHz, int durationMs) override;
};

}  // namespace qln::op
