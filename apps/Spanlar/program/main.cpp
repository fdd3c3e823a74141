// The scanning application: the core's start-up with the tray window.
#include <QApplication>

#include "operator/QtOperatorPrompt.h"
#include "spanlar/SpanlarApp.h"
#include "spanlar/windows/TrayDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window lives behind its icon: closing it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    qln::op::QtOperatorPrompt prompt;
    qln::op::SetOperatorPrompt(&prompt);
    qln::spanlar::CTrayWindowFactory factory;
    const int status = qln::spanlar::RunSpanlar(argc, argv, factory);
    qln::op::SetOperatorPrompt(nullptr);
    // The driver check ended the start: the box was shown, the end is quiet.
    return factory.EndedAtCreation() ? 0 : status;
}
