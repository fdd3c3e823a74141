// The offscreen application of the Thickset tests and helpers that act on
// the Calibrate ATAC dialog a run shows.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace thicksettest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "thickset_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: the platform's devices must outlive every widget.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline QDialog* ShownAtacDialog()
{
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return d != nullptr && d->isVisible() && d->objectName() == "870" ? d : nullptr;
}

inline QString TextOf(QDialog& d, const char* id)
{
    auto* label = d.findChild<QLabel*>(id);
    return label != nullptr ? label->text() : QString();
}

inline QPushButton* ButtonOf(QDialog& d, const char* id) { return d.findChild<QPushButton*>(id); }

// Calls `step` with the shown dialog on every poll until it returns true.
class WhileShown {
public:
    explicit WhileShown(std::function<bool(QDialog&)> step, int everyMs = 5)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, step = std::move(step)] {
            if (m_finished) return;
            if (QDialog* d = ShownAtacDialog(); d != nullptr && step(*d)) m_finished = true;
        });
        m_poll.start(everyMs);
    }
    bool Finished() const { return m_finished; }

private:
    QTimer m_poll;
    bool m_finished = false;
};

}  // namespace thicksettest
