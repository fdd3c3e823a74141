/*
 * Turns a description of a file or folder question into a dialog, shows it and hands back the path
 * the person chose. The browse functions fill a FileDialogRequest and pass it to the seam, which
 * is either the one a test has set or a QFileDialog set up by ConfigureFileDialog. The functions
 * that take an extension and a description propose a name and hand back that proposed path after a
 * cancel, while those that take a ready request hand back an empty path. Callers therefore have to
 * look at the result code before they use a path.
 */
#include "operator/FileDialogs.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <unistd.h>

#include "scanner/CScanner.h"

namespace {

// Null means the real Qt dialogs. The pointer is not owned, so whoever sets a seam keeps it alive
// until it is taken out again.
IFileDialogSeam* g_seam = nullptr;

class QtFileDialogs final : public IFileDialogSeam {
public:
    int Show(const FileDialogRequest& request, std::string& chosen) override {
        QFileDialog dialog(request.parent);
        ConfigureFileDialog(dialog, request);
        // An accepted dialog without a selection counts as cancelled, so first() is not called on
        // an empty list. `chosen` is written only on OK.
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

// An empty folder stays empty, because a lone "/" would turn "no folder known" into the root
// folder. "/data" becomes "/data/", and "/data/" is left as it is.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

}  // namespace

void SetFileDialogSeamForTesting(IFileDialogSeam* seam) { g_seam = seam; }

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    QStringList filters;
    // One text can carry several filters: "Text (*.txt);;Log (*.log)" gives two entries, and "All
    // Files (*)" comes after them.
    if (!request.descriptionFilter.empty())
        filters << QString::fromStdString(request.descriptionFilter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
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
        // Qt's option is the negative of the request's flag, hence the inversion.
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
    // The folder goes in before the name, since a bare name is selected in the dialog's current
    // folder.
    if (!request.folder.empty())
        dialog.setDirectory(QString::fromStdString(request.folder));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
}

namespace {

// The part every file dialog shares: the filter of the description's
// extension, the proposed name in the folder, and the path handed back (the
// proposed one when cancelled).
int ShowFileDialog(FileDialogRequest::Kind kind, QWidget* parent, const std::string& extension,
                   const std::string& description, const std::string& folder, bool offerAllFiles,
                   std::string& fileName) {
    FileDialogRequest request;
    request.kind = kind;
    request.parent = parent;
    // Description "Scan" with extension "dat" gives the filter "Scan (*.dat)".
    request.descriptionFilter = description + " (*." + extension + ")";
    request.offerAllFiles = offerAllFiles;
    request.defaultSuffix = extension;
    request.folder = folder;
    request.fileName = fileName;
    request.fileMustExist = kind == FileDialogRequest::Kind::Open;
    request.confirmOverwrite = kind == FileDialogRequest::Kind::Save;
    std::string chosen;
    const int result = Seam().Show(request, chosen);
    // `fileName` is both the proposal and the result. Cancelled with folder "/data" and name
    // "Scan.dat", it becomes "/data/Scan.dat", which looks just like a chosen path.
    fileName = result == kDialogOk ? chosen : WithSlash(folder) + fileName;
    return result;
}

// This changes the current folder of the whole process, and it stays changed after the dialog has
// closed, so later relative paths start from there.
void EnterFolder(const std::string& folder) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        // A missing folder: the dialog starts wherever it can.
    }
}

}  // namespace

int BrowseForOpenFile(QWidget* parent, CScanner* scanner, const std::string& extension,
                      const std::string& description, std::string& fileName, const std::string& folder,
                      const char* subFolder, bool useFixedPath, bool offerAllFiles) {
    // Without a scanner the other overload builds the location itself, and `useFixedPath` has no
    // effect.
    if (!scanner)
        return BrowseForOpenFile(parent, extension, description, fileName, folder, subFolder, offerAllFiles);
    std::string where = folder;
    // Without a known program folder the location stays the given one (or
    // none): the dialog still lets the user choose.
    (void)scanner->MakeDataFileLocation(extension, description, fileName, where, subFolder, false, false,
                                        useFixedPath);
    EnterFolder(where);
    return ShowFileDialog(FileDialogRequest::Kind::Open, parent, extension, description, where, offerAllFiles,
                          fileName);
}

int BrowseForOpenFile(QWidget* parent, const std::string& extension, const std::string& description,
                      std::string& fileName, const std::string& folder, const char* subFolder, bool offerAllFiles) {
    std::string where = folder;
    // "/data" and "raw" give "/data/raw/"; the inner WithSlash keeps the two names apart.
    if (subFolder && *subFolder)
        where = WithSlash(WithSlash(where) + subFolder);
    // The name passed in is replaced, not used: "Scan" and "dat" propose "Scan.dat".
    fileName = description + "." + extension;
    EnterFolder(where);
    return ShowFileDialog(FileDialogRequest::Kind::Open, parent, extension, description, where, offerAllFiles,
                          fileName);
}

// Unlike the open variants, this one does not call EnterFolder. It offers all files in every case,
// and the Save kind makes the dialog confirm before overwriting.
int BrowseForSaveFile(QWidget* parent, CScanner& scanner, const std::string& extension,
                      const std::string& description, std::string& fileName, const std::string& folder,
                      const char* subFolder, bool makeUnique, bool useFixedPath) {
    std::string where = folder;
    (void)scanner.MakeDataFileLocation(extension, description, fileName, where, subFolder, makeUnique, false,
                                       useFixedPath);
    return ShowFileDialog(FileDialogRequest::Kind::Save, parent, extension, description, where, true, fileName);
}

// The return value is 0 whatever happened, so an empty `folder` is the only sign of a cancel. The
// value passed in is not used as the start folder.
int BrowseForFolder(std::string& folder) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    std::string chosen;
    folder = Seam().Show(request, chosen) == kDialogOk && !chosen.empty() ? WithSlash(chosen) : std::string();
    return 0;
}

int BrowseForOpenFile(const FileDialogRequest& request, std::string& chosen) {
    // The copy lets the kind be forced without touching the caller's request, so a request of
    // another kind still opens as an open dialog.
    FileDialogRequest r = request;
    r.kind = FileDialogRequest::Kind::Open;
    chosen.clear();
    const int result = Seam().Show(r, chosen);
    // Cleared again because a seam may have written a path before it reported a cancel.
    if (result != kDialogOk)
        chosen.clear();
    return result;
}

// Turns "Data (*.dat;*.txt)|*.dat;*.txt|All|*.*||" into "Data (*.dat *.txt);;All (*)". The texts
// between the bars are taken in pairs of description and pattern.
std::string QtFilterFromMfcFilter(const std::string& mfcFilter) {
    std::vector<std::string> parts;
    size_t at = 0;
    // `at` equals the size after a closing bar, and that pass adds one last empty part.
    while (at <= mfcFilter.size()) {
        const size_t bar = mfcFilter.find('|', at);
        parts.push_back(mfcFilter.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        std::string pattern = parts[i + 1];
        // The closing "||" leaves an empty pair, which ends the list; a last part without a
        // partner is never reached.
        if (description.empty() || pattern.empty())
            break;
        if (pattern == "*.*")
            pattern = "*";
        // Qt separates the patterns of one filter by blanks.
        std::replace(pattern.begin(), pattern.end(), ';', ' ');
        // Compared in the original spelling, since the description repeats the pattern as it stood
        // before the changes above. Without this step "All Files (*.*)" would become "All Files
        // (*.*) (*)" instead of "All Files (*)".
        const std::string own = "(" + parts[i + 1] + ")";
        if (description.size() >= own.size()) {
            const std::string tail = description.substr(description.size() - own.size());
            bool same = true;
            // Case is ignored, so "(*.DAT)" matches "*.dat". The casts are needed because tolower
            // is undefined for negative char values.
            for (size_t k = 0; k < own.size(); ++k)
                same = same && std::tolower(static_cast<unsigned char>(tail[k])) ==
                                   std::tolower(static_cast<unsigned char>(own[k]));
            if (same) {
                description.erase(description.size() - own.size());
                while (!description.empty() && description.back() == ' ')
                    description.pop_back();
            }
        }
        if (!out.empty())
            out += ";;";
        out += description + " (" + pattern + ")";
    }
    return out;
}

// Whether overwriting is confirmed comes from the request here; only the kind is forced.
int BrowseForSaveFile(const FileDialogRequest& request, std::string& chosen) {
    FileDialogRequest r = request;
    r.kind = FileDialogRequest::Kind::Save;
    chosen.clear();
    const int result = Seam().Show(r, chosen);
    if (result != kDialogOk)
        chosen.clear();
    return result;
}
