// File dialogs in tests: a seam that records what every dialog was given and
// answers as scripted, without showing a dialog; and the offscreen Qt
// application that real dialogs are set up in.
#pragma once
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "operator/FileDialogs.h"

namespace operatortest {

inline QApplication& OffscreenApp() {
    static int argc = 1;
    static char name[] = "file_dialog_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

struct ScriptedFileDialogs : IFileDialogSeam {
    std::vector<FileDialogRequest> requests;
    int answer = kDialogOk;
    std::string chosen;
    int Show(const FileDialogRequest& request, std::string& out) override {
        requests.push_back(request);
        if (answer == kDialogOk)
            out = chosen;
        return answer;
    }
};

// Installs the seam for the object's lifetime.
struct ScopedFileDialogs : ScriptedFileDialogs {
    ScopedFileDialogs() { SetFileDialogSeamForTesting(this); }
    ~ScopedFileDialogs() override { SetFileDialogSeamForTesting(nullptr); }
    ScopedFileDialogs(const ScopedFileDialogs&) = delete;
    ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;
};

}  // namespace operatortest
