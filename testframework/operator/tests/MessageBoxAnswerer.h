// Answers the Qt prompt's message boxes as the person at the station would:
// a timer of the GUI thread finds the box on top and presses the next
// button of its script; with nothing scripted it closes the box as Escape
// would (the box's default), and records that. Every box seen is recorded
// with what was pressed. Lives on the GUI thread, so the boxes it answers
// are the ones the dialogs under test open there.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace qlntest {

class MessageBoxAnswerer {
public:
    struct Box {
        std::string caption;
        std::string text;
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;  // NoButton: closed unscripted
    };

    explicit MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> presses = {})
        : m_presses(std::move(presses))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    void Push(QMessageBox::StandardButton button) { m_presses.push_back(button); }
    const std::vector<Box>& Boxes() const { return m_boxes; }
    // Whether a box is open now.
    static bool BoxOpen() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == m_last)
            return;
        m_last = box;
        Box seen{box->windowTitle().toStdString(), box->text().toStdString(), QMessageBox::NoButton};
        QAbstractButton* button = nullptr;
        if (!m_presses.empty()) {
            seen.pressed = m_presses.front();
            m_presses.pop_front();
            button = box->button(seen.pressed);
        }
        m_boxes.push_back(seen);
        if (button != nullptr)
            button->click();
        else
            box->reject();
    }

    std::deque<QMessageBox::StandardButton> m_presses;
    std::vector<Box> m_boxes;
    QPointer<QMessageBox> m_last;
    QTimer m_timer;
};

}  // namespace qlntest
