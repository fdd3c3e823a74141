// The offscreen application of the viewer's window tests and the screenshot
// comparison with the reviewed pictures in reference/.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/run_program.h"
#include "qln_reference_image.h"

namespace viewertest {

// A text with every run of blanks and line ends as one blank: the reader
// below lays out the printed words with blanks of its own.
inline std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// The text of a printed PDF as an outside reader (pdftotext) finds it,
// squeezed; empty when the reader cannot read the file.
inline std::string PdfText(const std::string& pdf) {
    const std::string out = pdf + ".txt";
    const plat::RunResult r = plat::RunProgram({"pdftotext", "-layout", pdf, out});
    if (!r.started || r.exitStatus != 0)
        return {};
    std::ifstream in(out, std::ios::binary);
    return Squeezed(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "viewer_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The window grabbed and compared with reference/<name>.png; differences a
// font hinting change makes are allowed on a few pixels only.
// QLN_WRITE_VIEWER_REFERENCES=1 writes the pictures anew (to be looked at
// and committed after a change of a dialog's look).
inline void ExpectLooksLike(QWidget& window, const std::string& name) {
    window.resize(window.sizeHint());
    window.show();
    QApplication::processEvents();
    qlntest::ExpectLooksLikeReference(window.grab().toImage(), VIEWER_REFERENCE_DIR, name,
                                      "QLN_WRITE_VIEWER_REFERENCES");
}

}  // namespace viewertest
