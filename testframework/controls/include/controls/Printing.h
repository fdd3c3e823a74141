// How the test controls reach a printer: the printer dialog (a seam, so tests
// choose a PDF printer or cancel) and one document on the chosen printer,
// reported to a journal that tests read.
#pragma once
#include <QPainter>
#include <QPrinter>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qln::controls {

// Shows the printer dialog (pages 1 to 1, one copy, the copies handled by the
// printer) and fills the printer; false when the operator cancelled.
class IPrintDialogSeam {
public:
    virtual ~IPrintDialogSeam() = default;
    virtual bool Choose(QPrinter& printer, QWidget* parent) = 0;
};
// Installs a dialog seam (null: the real QPrintDialog); returns the previous one.
IPrintDialogSeam* SetPrintDialogSeam(IPrintDialogSeam* seam);
bool ChoosePrinter(QPrinter& printer, QWidget* parent);

// What the printer received.
struct CPrintedDocument {
    std::string name;
    int pages = 0;
    bool ended = false;
};
class CPrintJournal {
public:
    std::vector<CPrintedDocument> documents;
};
// Installs a journal for the process (null: none); returns the previous one.
CPrintJournal* SetPrintJournal(CPrintJournal* journal);

// One document with one page: Start begins the document and its page, End
// ends both. A document whose start failed is never ended.
class CPrintDocument {
public:
    CPrintDocument(QPrinter& printer, const std::string& name);
    ~CPrintDocument();
    CPrintDocument(const CPrintDocument&) = delete;
    CPrintDocument& operator=(const CPrintDocument&) = delete;
    bool Start();
    // The page's painter while the document is open.
    QPainter* Painter() { return m_painter.get(); }
    // Page size in device pixels.
    int PageWidth() const;
    int PageHeight() const;
    bool End();

private:
    QPrinter& m_printer;
    std::string m_name;
    std::unique_ptr<QPainter> m_painter;
    int m_journalIndex = -1;
};

}  // namespace qln::controls
