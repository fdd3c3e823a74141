// The operator prompt of the suite's libraries that show windows: a message
// box on the GUI thread (see RunOnGuiThread). Called from another thread it
// hands the box to that thread and blocks until the operator answered.
// Without a display it logs and takes the default answer (Ask) or answers
// nothing (AskForAnswer).
#pragma once
#include <functional>
#include <thread>

#include "operator/OperatorPrompt.h"

namespace qln::op {

class QtOperatorPrompt : public OperatorPrompt {
public:
    Answer Ask(const Prompt& prompt) override;
    std::optional<Answer> AskForAnswer(const Prompt& prompt) override;
    // The display's bell (its pitch and length are the desktop's); without
    // a QApplication the log line.
    void Beep(int frequencyHz, int durationMs) override;
};

// Runs `work` on the thread that owns the QApplication and returns when it
// is done: at once on that thread, from another one by a blocking queued
// call. Windows (a task's dialog, say) may only live on that thread. False,
// with `work` not run, when there is no QApplication to run it.
bool RunOnApplicationThread(const std::function<void()>& work);

// Where a library's windows live. Qt allows one QApplication per process:
// - the process has one (the host made it, or another suite library of the
//   process did): its thread, reached by a blocking queued call;
// - it has none and a display is there (DISPLAY or WAYLAND_DISPLAY names a
//   server that takes connections, or QT_QPA_PLATFORM names a platform):
//   this library starts a GUI thread of its own that makes the
//   QApplication, at the first call, and keeps it until EndGuiThread;
// - otherwise nothing can be shown.
// An application of the process is never replaced: once this library's
// GUI thread made one it stays the process's until EndGuiThread, so a host
// that wants its own makes it before the first box.
enum class GuiRun {
    Ran,        // `work` ran and returned
    NoDisplay,  // nowhere to show a window; `work` not run
    NotRun      // the application ended before it ran `work`
};
GuiRun RunOnGuiThread(const std::function<void()>& work);

// Whether a display can be reached (the rule above, without an application).
bool DisplayAvailable();

// Ends the GUI thread this library started, if any: open windows of it are
// closed (a box takes its default, a dialog ends as cancelled), the
// application is destroyed on its thread and the thread joined. Callers
// waiting for it return with NotRun. Safe to call at any time and more than
// once; a later RunOnGuiThread starts a new one. Called when the library is
// unloaded or closed.
void EndGuiThread();

// The GUI thread this library started (a default id when none runs).
std::thread::id OwnGuiThread();

}  // namespace qln::op
