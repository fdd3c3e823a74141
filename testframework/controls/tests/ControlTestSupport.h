// What the control tests share: the application on the offscreen platform, a
// printer dialog that picks a PDF file (or cancels), and a recording of drawn
// texts and printed documents for the length of a test.
#pragma once
#include <QApplication>
#include <QPrinter>

#include <cstdlib>
#include <string>

#include "controls/Gdi.h"
#include "controls/Printing.h"

namespace controlstest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "controls_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: the platform's devices must outlive every widget.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Prints into a PDF file at screen resolution, or cancels.
class PdfPrintDialog : public qln::controls::IPrintDialogSeam {
public:
    explicit PdfPrintDialog(std::string path, bool accept = true) : m_path(std::move(path)), m_accept(accept) {}
    bool Choose(QPrinter& printer, QWidget* /*parent*/) override
    {
        ++shown;
        if (!m_accept)
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_path));
        printer.setResolution(72);
        return true;
    }
    int shown = 0;

private:
    std::string m_path;
    bool m_accept;
};

// Installs the recorders and the dialog for one scope.
class Recording {
public:
    explicit Recording(qln::controls::IPrintDialogSeam* dialog = nullptr)
        : m_oldRecorder(qln::controls::SetDrawRecorder(&texts)),
          m_oldJournal(qln::controls::SetPrintJournal(&journal)),
          m_oldDialog(qln::controls::SetPrintDialogSeam(dialog))
    {
    }
    ~Recording()
    {
        qln::controls::SetDrawRecorder(m_oldRecorder);
        qln::controls::SetPrintJournal(m_oldJournal);
        qln::controls::SetPrintDialogSeam(m_oldDialog);
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    qln::controls::CDrawRecorder texts;
    qln::controls::CPrintJournal journal;

private:
    qln::controls::CDrawRecorder* m_oldRecorder;
    qln::controls::CPrintJournal* m_oldJournal;
    qln::controls::IPrintDialogSeam* m_oldDialog;
};

}  // namespace controlstest
