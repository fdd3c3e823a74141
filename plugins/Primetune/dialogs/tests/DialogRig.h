// The fixture of the dialogs' tests: the offscreen application, a CScanner
// on the scripted stand-in library (handle 100), by default a colour CCD
// scanner (type 2, family 17) of three cameras with the DPI modes 300 and
// 600, the manual clock, the process log in the test's folder, the operator
// prompt scripted and the error reports recorded.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "primetune/dialogs/CalibrationDataDialogs.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace primetunetest {

using qlntest::Bytes;
using qlntest::Command;

QApplication& App();

// For one scope the printer dialog is replaced: accepted, it prints into a PDF
// file at 72 dpi; cancelled, it prints nothing. The texts drawn on the
// printer and the documents it received are recorded.
class PdfPrinter : public qln::controls::IPrintDialogSeam {
public:
    PdfPrinter(std::string path, bool accept);
    ~PdfPrinter() override;
    PdfPrinter(const PdfPrinter&) = delete;
    PdfPrinter& operator=(const PdfPrinter&) = delete;
    bool Choose(QPrinter& printer, QWidget* parent) override;
    // The texts drawn on a printer page, in drawing order.
    std::vector<std::string> PrintedTexts() const;
    // The pages of the PDF file (0 when there is none).
    int PdfPages() const;

    int shown = 0;
    qln::controls::CDrawRecorder texts;
    qln::controls::CPrintJournal journal;
    const std::string path;

private:
    bool m_accept;
    qln::controls::IPrintDialogSeam* m_oldDialog;
    qln::controls::CDrawRecorder* m_oldRecorder;
    qln::controls::CPrintJournal* m_oldJournal;
};

struct Reported {
    int code;
    std::string origin;
};

class DialogRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value);
    void SetBE16(int page, int byte, uint16_t value);
    void SetType(int type) { SetBE32(0xC1, 4, static_cast<uint32_t>(type)); }
    void SetCameras(int cameras);
    void SetModes(const std::vector<int>& dpis);
    void SetGray() { Page(0xC1, 8) = 0; }
    void Reread() { m_s.ClearInquiryPages(); }
    // The paper status byte of the status record.
    void SetPaper(int paper);
    std::vector<Command> TakeCommands();
    std::vector<Command> Commands(const std::string& op, int id) const;
    std::string ReadFile(const std::string& path) const;

    primetune::ErrorReporter Recorder()
    {
        return [this](int code, int, const char* origin) { m_reported.push_back({code, origin ? origin : ""}); };
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    qln::op::ScriptedPrompt m_prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> m_promptScope;
    std::vector<Reported> m_reported;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace primetunetest
