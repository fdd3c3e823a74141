// The seams the viewer's dialog tests put in place of a person: a print
// dialog that prints into a PDF file, and a file dialog that answers a
// chosen file (or Cancel) and keeps every request it was shown.
#pragma once

#include <QPrinter>
#include <QString>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "controls/Printing.h"
#include "operator/FileDialogs.h"

namespace viewertest {

class PdfDialog : public qln::controls::IPrintDialogSeam {
public:
    explicit PdfDialog(std::string path) : m_path(std::move(path)) {}
    bool Choose(QPrinter& printer, QWidget*) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_path));
        printer.setResolution(72);
        return true;
    }

private:
    std::string m_path;
};

struct PickFile : IFileDialogSeam {
    std::string chosen;
    std::vector<FileDialogRequest> requests;
    int Show(const FileDialogRequest& request, std::string& out) override {
        requests.push_back(request);
        out = chosen;
        return chosen.empty() ? kDialogCancel : kDialogOk;
    }
};

// Pages of a PDF file as its page objects count them.
inline int PdfPages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int pages = 0;
    for (size_t at = s.find("/Type /Page"); at != std::string::npos; at = s.find("/Type /Page", at + 1))
        if (s.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    return pages;
}

}  // namespace viewertest
