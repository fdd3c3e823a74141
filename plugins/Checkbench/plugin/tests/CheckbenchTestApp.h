// The offscreen application of the Checkbench tests and a helper that acts
// on the clean-scanner dialog a run shows.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

namespace checkbenchtest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "checkbench_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: the platform's devices must outlive every widget.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The shown "Clean Scanner" dialog, or null.
inline QDialog* ShownCleanDialog()
{
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return d != nullptr && d->isVisible() && d->objectName() == "1530" ? d : nullptr;
}

inline QPushButton* Button1(QDialog& d) { return d.findChild<QPushButton*>("1"); }

// Calls `step` with the shown dialog on every poll until it returns true.
class WhileShown {
public:
    explicit WhileShown(std::function<bool(QDialog&)> step, int everyMs = 2)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, step = std::move(step)] {
            if (m_finished) return;
            if (QDialog* d = ShownCleanDialog(); d != nullptr && step(*d)) m_finished = true;
        });
        m_poll.start(everyMs);
    }
    bool Finished() const { return m_finished; }

private:
    QTimer m_poll;
    bool m_finished = false;
};

// Calls `step` with the shown modal dialog of that name on every poll until
// it returns true.
class WhileShownNamed {
public:
    WhileShownNamed(const char* name, std::function<bool(QDialog&)> step, int everyMs = 2)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, name = QString(name), step = std::move(step)] {
            if (m_finished) return;
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d != nullptr && d->isVisible() && d->objectName() == name && step(*d)) m_finished = true;
        });
        m_poll.start(everyMs);
    }
    bool Finished() const { return m_finished; }

private:
    QTimer m_poll;
    bool m_finished = false;
};

// Clicks button 1 once it reads "&OK".
inline std::unique_ptr<WhileShown> ClickWhenOk()
{
    return std::make_unique<WhileShown>([](QDialog& d) {
        QPushButton* b = Button1(d);
        if (b == nullptr || b->text() != "&OK") return false;
        b->click();
        return true;
    });
}

}  // namespace checkbenchtest
