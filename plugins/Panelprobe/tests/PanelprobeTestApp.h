// The offscreen application of the Panelprobe tests and a poll that acts on
// the modal dialog a run shows.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace panelprobetest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "panelprobe_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: the platform's devices must outlive every widget.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Calls `step` with the shown modal dialog of type D on every poll until it
// returns true.
template <class D>
class WhileShown {
public:
    explicit WhileShown(std::function<bool(D&)> step, int everyMs = 2)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, step = std::move(step)] {
            if (m_finished) return;
            auto* d = dynamic_cast<D*>(QApplication::activeModalWidget());
            if (d != nullptr && d->isVisible() && step(*d)) m_finished = true;
        });
        m_poll.start(everyMs);
    }
    bool Finished() const { return m_finished; }

private:
    QTimer m_poll;
    bool m_finished = false;
};

}  // namespace panelprobetest
