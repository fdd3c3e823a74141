/*
 * Puts the dialogs' tests on a scripted scanner and takes over the process-wide hooks they touch:
 * printer dialog, clock, log and operator prompt. SetUp fills the scripted inquiry pages through
 * the setters and only then attaches the scanner object; tests change bytes with the same setters
 * and check what was sent in the recorded commands. PdfPrinter takes the printer dialog's place
 * for one scope and turns a print into a PDF whose pages can be counted. The earlier hooks return
 * in its destructor and in TearDown.
 */
#include "DialogRig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "calport/CalportClock.h"

namespace primetunetest {

namespace {
constexpr int kStatusKey = 0x80 << 16;

Bytes Status(int state, int paper)
{
    Bytes r(21, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}
}  // namespace

QApplication& App()
{
    // QApplication refers to argc and argv for its whole life, so they are static. The platform
    // variable must be set before it is constructed; the 0 keeps a value already in the
    // environment.
    static int argc = 1;
    static char name[] = "primetune_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

PdfPrinter::PdfPrinter(std::string file, bool accept)
    : path(std::move(file)),
      m_accept(accept),
      m_oldDialog(qln::controls::SetPrintDialogSeam(this)),
      m_oldRecorder(qln::controls::SetDrawRecorder(&texts)),
      m_oldJournal(qln::controls::SetPrintJournal(&journal))
{
}

PdfPrinter::~PdfPrinter()
{
    // The hooks go back before texts and journal are destroyed, so they are not left pointing at
    // dead members.
    qln::controls::SetPrintDialogSeam(m_oldDialog);
    qln::controls::SetDrawRecorder(m_oldRecorder);
    qln::controls::SetPrintJournal(m_oldJournal);
}

bool PdfPrinter::Choose(QPrinter& printer, QWidget*)
{
    ++shown;
    if (!m_accept)
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setResolution(72);
    return true;
}

std::vector<std::string> PdfPrinter::PrintedTexts() const
{
    std::vector<std::string> out;
    for (const auto& t : texts.texts)
        if (t.onPrinter)
            out.push_back(t.text);
    return out;
}

int PdfPrinter::PdfPages() const
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.rfind("%PDF", 0) != 0)
        return 0;
    int pages = 0;
    // The search also hits the page tree node /Type /Pages: one such node and two pages give three
    // hits and a count of 2.
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        if (bytes.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    return pages;
}

void DialogRig::SetUp()
{
    App();
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("dialogs.log");
    SetLogFile(m_log);
    m_promptScope = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
    // Page indexes into a page without growing it, so the pages are created before any setter
    // runs.
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
        m_scanner.pages[page] = qlntest::MakePage(page, 255);
    Page(0xC1, 128) = 17;
    Page(0xC1, 66) = 0x48 + 8;
    SetBE32(0xC3, 8, 600);
    SetBE32(0xC1, 24, 1000);
    SetBE32(0xC1, 28, 36 * 1200);
    Page(0xC1, 8) = 1;
    SetType(2);
    SetCameras(3);
    SetModes({300, 600});
    SetPaper(0x30);
    m_s.AttachHandle(100);
}

void DialogRig::TearDown()
{
    m_promptScope.reset();
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    InstallFakeScanner(nullptr);
}

void DialogRig::SetPaper(int paper)
{
    m_scanner.lastRead[kStatusKey] = {0, Status(4, paper)};
}

void DialogRig::SetBE32(int page, int byte, uint32_t value)
{
    // Most significant byte first: 43200 is 0x0000A8C0 and is stored as 0, 0, 0xA8, 0xC0.
    for (int i = 0; i < 4; ++i)
        Page(page, byte + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void DialogRig::SetBE16(int page, int byte, uint16_t value)
{
    Page(page, byte) = static_cast<uint8_t>(value >> 8);
    Page(page, byte + 1) = static_cast<uint8_t>(value);
}

void DialogRig::SetCameras(int cameras)
{
    Page(0xC1, 19) = static_cast<uint8_t>(cameras);
    // All eight entries are rewritten, so going down to 2 cameras leaves 5000 in bytes 15 to 18
    // and zeros in 19 to 30.
    for (int c = 0; c < 8; ++c)
        SetBE16(0xC6, 15 + 2 * c, c < cameras ? 5000 : 0);
}

void DialogRig::SetModes(const std::vector<int>& dpis)
{
    uint8_t bits = 0;
    for (size_t i = 0; i < dpis.size(); ++i) {
        // For {300, 600} the mask becomes 3, with 300 at byte 135 and 600 at 137. The mask is one
        // byte, so at most eight modes fit.
        bits = static_cast<uint8_t>(bits | 1u << i);
        SetBE16(0xC1, static_cast<int>(135 + 2 * i), static_cast<uint16_t>(dpis[i]));
    }
    Page(0xC1, 125) = bits;
}

std::vector<Command> DialogRig::TakeCommands()
{
    std::vector<Command> taken;
    taken.swap(m_scanner.commands);
    return taken;
}

std::vector<Command> DialogRig::Commands(const std::string& op, int id) const
{
    std::vector<Command> out;
    for (const Command& c : m_scanner.commands)
        if (c.op == op && c.b == id)
            out.push_back(c);
    return out;
}

std::string DialogRig::ReadFile(const std::string& path) const
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace primetunetest
