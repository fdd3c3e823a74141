// The offscreen application of the viewer's window tests and the screenshot
// comparison with the reviewed pictures in reference/.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "qln_reference_image.h"

namespace viewertest {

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
