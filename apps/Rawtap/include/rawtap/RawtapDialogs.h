// The windows of Rawtap: the main dialog, the 593 family's smaller one and
// their About box. The run itself is CRawtapRun; these only show it.
#pragma once

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <string>

#include "rawtap/RawtapRun.h"

class QPushButton;

namespace qln::rawtap {

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent);
};

// Control 1003: a label that reports a press.
class ClickLabel : public QLabel {
public:
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent*) override;
};

// Both dialogs: the main one and the 593 family's smaller one.
class RawtapDialog : public QDialog, public IRawtapView {
public:
    // canAsk: a person can answer message boxes (see PlatformCanAskUser).
    RawtapDialog(CRawtapRun::Family family, bool canAsk);

    CRawtapRun& Run() { return m_run; }

    // Dialog initialisation and, unless the line says no window, showing it.
    void Start();
    // Start, then the dialog's own loop until it ends; true when confirmed.
    bool Exec();
    bool Ended() const { return m_ended; }

    QPushButton* ExitButton() const { return m_exit; }
    QPushButton* AboutButton() const { return m_about; }
    ClickLabel* ResultLabel() const { return m_result; }

    // IRawtapView
    void SetTopLine(const std::string& text) override;
    void SetSecondLine(const std::string& text) override;
    void SetResultText(const std::string& text) override;
    void EnableExit() override;
    void StopTimer() override;
    void StartTimer() override;
    bool Confirm(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void EndDialog(bool confirmed) override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    CRawtapRun::Family m_family;
    bool m_canAsk;
    CRawtapRun m_run;
    QTimer m_timer;
    QEventLoop m_loop;
    bool m_ended = false;
    bool m_confirmed = false;
    QLabel* m_top = nullptr;
    QLabel* m_second = nullptr;
    ClickLabel* m_result = nullptr;
    QPushButton* m_about = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_exit = nullptr;
};

}  // namespace qln::rawtap
