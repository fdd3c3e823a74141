#include "operator/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <unistd.h>

namespace {

IFileDialogSeam* g_seam = nullptr;

class QtFileDialogs final : public IFileDialogSeam {
public:
    int Show(const FileDialogRequest& request, std::string& chosen) override {
        QFileDialog dialog(request.parent);
        ConfigureFileDialog(dialog, request);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return kDialogCancel;
        chosen = dialog.selectedFiles().first().toStdString();
        return kDialogOk;
    }
};

IFileDialogSeam& Seam() {
    static QtFileDialogs real;
    return g_seam ? *g_seam : real;
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

}  // namespace

void SetFileDialogSeamForTesting(IFileDialogSeam* seam) { g_seam = seam; }

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    QStringList filters;
    if (!request.descriptionFilter.empty())
        filters << QString::fromStdString(request.descriptionFilter);
    if (request.offerAllFiles)
        filters << QStringLiteral("All Files (*)");
    switch (request.kind) {
    case FileDialogRequest::Kind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
        break;
    case FileDialogRequest::Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        break;
    case FileDialogRequest::Kind::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultSuffix.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    if (!request.folder.empty())
        dialog.setDirectory(QString::fromStdString(request.folder));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
}

int BrowseForOpenFile(QWidget* parent, const std::string& extension, const std::string& description,
                      std::string& fileName, const std::string& folder, const char* subFolder, bool offerAllFiles) {
    std::string where = folder;
    if (subFolder && *subFolder)
        where = WithSlash(WithSlash(where) + subFolder);
    fileName = description + "." + extension;
    if (!where.empty() && ::chdir(where.c_str()) != 0) {
        // A missing folder: the dialog starts wherever it can.
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.parent = parent;
    request.descriptionFilter = description + " (*." + extension + ")";
    request.offerAllFiles = offerAllFiles;
    request.defaultSuffix = extension;
    request.folder = where;
    request.fileName = fileName;
    request.fileMustExist = true;
    std::string chosen;
    const int result = Seam().Show(request, chosen);
    fileName = result == kDialogOk ? chosen : WithSlash(where) + fileName;
    return result;
}

int BrowseForFolder(std::string& folder) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    std::string chosen;
    folder = Seam().Show(request, chosen) == kDialogOk && !chosen.empty() ? WithSlash(chosen) : std::string();
    return 0;
}
