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

// "About Rawtap": the file description, the product version and the build.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent);
};

// The 593 dialog's About box: the same box.
class C593_AboutDlg : public CAboutDlg {
public:
    using CAboutDlg::CAboutDlg;
};

// Control 1003: a label that reports a press.
class ClickLabel : public QLabel {
public:
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent*) override;
};

// What the main dialog and the 593 family's smaller one share: the run,
// its view and the window's rules; each family is a class of its own below.
class RawtapDialog : public QDialog, public IRawtapView {
public:
    // canAsk: a person can answer message boxes (see PlatformCanAskUser).
    RawtapDialog(CRawtapRun::Family family, bool canAsk);

    CRawtapRun& Run() { return m_run; }

    // Dialog initialisation and, unless the line says no window, showing it;
    // the form follows the installed system's OEM type.
    void Start() { Start(CRawtapRun::InstalledOemType()); }
    void Start(int oemType);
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

// The main dialog (template 102): the dump of the scanner the line names.
class CRawtapDlg : public RawtapDialog {
public:
    explicit CRawtapDlg(bool canAsk) : RawtapDialog(CRawtapRun::Family::Main, canAsk) {}
};

// The 593 family's dialog (template 129): the first scanner, a larger font,
// the packed file's name alone, and it waits for Exit.
class C593_RawtapDlg : public RawtapDialog {
public:
    explicit C593_RawtapDlg(bool canAsk) : RawtapDialog(CRawtapRun::Family::F593, canAsk) {}
};

}  // namespace qln::rawtap
