#include "controls/Printing.h"

#include <QPrintDialog>
#include <QWidget>

#include <atomic>

namespace qln::controls {

namespace {
std::atomic<IPrintDialogSeam*> g_dialogSeam{nullptr};
std::atomic<CPrintJournal*> g_journal{nullptr};
}  // namespace

IPrintDialogSeam* SetPrintDialogSeam(IPrintDialogSeam* seam)
{
    return g_dialogSeam.exchange(seam);
}

CPrintJournal* SetPrintJournal(CPrintJournal* journal)
{
    return g_journal.exchange(journal);
}

bool ChoosePrinter(QPrinter& printer, QWidget* parent)
{
    printer.setFromTo(1, 1);
    printer.setCopyCount(1);
    if (IPrintDialogSeam* seam = g_dialogSeam.load())
        return seam->Choose(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, 1);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
}

CPrintDocument::CPrintDocument(QPrinter& printer, const std::string& name) : m_printer(printer), m_name(name) {}

CPrintDocument::~CPrintDocument()
{
    // A started document that was not ended is abandoned, not sent.
    if (m_painter && m_painter->isActive()) {
        m_printer.abort();
        m_painter->end();
    }
}

bool CPrintDocument::Start()
{
    m_printer.setDocName(QString::fromStdString(m_name));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&m_printer)) {
        m_painter.reset();
        return false;
    }
    if (CPrintJournal* journal = g_journal.load()) {
        journal->documents.push_back({m_name, 1, false});
        m_journalIndex = static_cast<int>(journal->documents.size()) - 1;
    }
    return true;
}

int CPrintDocument::PageWidth() const
{
    return m_printer.width();
}

int CPrintDocument::PageHeight() const
{
    return m_printer.height();
}

bool CPrintDocument::End()
{
    if (!m_painter || !m_painter->isActive())
        return false;
    const bool ended = m_painter->end();
    CPrintJournal* journal = g_journal.load();
    if (ended && journal && m_journalIndex >= 0 && m_journalIndex < static_cast<int>(journal->documents.size()))
        journal->documents[static_cast<size_t>(m_journalIndex)].ended = true;
    return ended;
}

}  // namespace qln::controls
