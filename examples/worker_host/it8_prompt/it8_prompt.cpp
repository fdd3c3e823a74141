/*
 * Checks the one argument before Qt starts, then runs the dialog modally and turns its outcome
 * into an exit status. The name is both the file asked for and the end of its destination path.
 * Complaints go to standard error, leaving standard output for the answer.
 */
#include "it8_prompt.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "calibrate/GetIT8ReferenceFileDlg.h"
#include "platform/folders.h"
#include "run/It8Folder.h"

namespace qln::examples {
namespace {

// "a..b.it8" passes, while "../a.it8" fails on its slash.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

int RunIt8Prompt(int argc, char** argv,
                 const std::function<void(qln::calibrate::CGetIT8ReferenceFileDlg&)>& whenShown) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NAME\n", argc > 0 ? argv[0] : "qln-it8-prompt");
        return 2;
    }
    // The name comes from the sheet's bar code: it never builds a path.
    const std::string wanted = argv[1];
    if (!IsPlainName(wanted)) {
        std::fprintf(stderr, "%s: not a plain file name\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::string folder = qln::worker::It8ReferenceFolder(plat::ProgramFolder());
    // Cancel here is the host's answer of none, which cancels its run.
    qln::calibrate::CGetIT8ReferenceFileDlg dialog(nullptr, false, folder, [] {});
    dialog.SetWantedFile(wanted);
    // Joined without a separator, so the folder has to end in one.
    dialog.SetDestination(folder + wanted);
    // The zero timer fires only once exec() runs the event loop; both captured references outlive
    // that call.
    if (whenShown)
        QTimer::singleShot(0, &dialog, [&dialog, &whenShown] { whenShown(dialog); });
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    std::printf("%s\n", dialog.WantedFile().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace qln::examples
