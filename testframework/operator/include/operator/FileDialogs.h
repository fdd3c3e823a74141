// The open, save and folder dialogs of the data files (Qt file dialogs).
// Every dialog goes through a seam, so tests see what a dialog was given and
// script what the user chose, without showing one.
#pragma once
#include <string>

class QWidget;
class QFileDialog;
class CScanner;

// What the dialogs return (the values the callers compare with).
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

struct FileDialogRequest {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    QWidget* parent = nullptr;
    // Qt name filters: "description (*.ext)" and, when offered, "All Files (*)".
    std::string descriptionFilter;
    bool offerAllFiles = false;
    std::string defaultSuffix;  // extension without its point
    std::string folder;         // initial folder
    std::string fileName;       // initial file name (no folder)
    bool fileMustExist = false;
    bool confirmOverwrite = false;
};

class IFileDialogSeam {
public:
    virtual ~IFileDialogSeam() = default;
    // Shows the dialog; kDialogOk with the chosen path, or kDialogCancel.
    virtual int Show(const FileDialogRequest& request, std::string& chosen) = 0;
};

// Tests: the seam used instead of real dialogs (null: real dialogs).
void SetFileDialogSeamForTesting(IFileDialogSeam* seam);
// Sets a Qt file dialog up as the request says (the real seam's first step).
void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// Open dialog for "description (*.ext)" files (and all files when offered)
// with description + "." + extension proposed. With a scanner, the folder is
// the scanner's data folder (CScanner::MakeDataFileLocation: the fixed data
// folder of its generation when useFixedPath is asked and the fixed-path file
// found by the search switches it on, else the given folder, the program's
// folder when that is empty; then the sub folder). Without one, the given
// folder and the sub folder. That folder becomes the current folder.
// fileName receives the dialog's path, also when cancelled (then the proposed
// one). Returns kDialogOk or kDialogCancel.
int BrowseForOpenFile(QWidget* parent, CScanner* scanner, const std::string& extension,
                      const std::string& description, std::string& fileName, const std::string& folder,
                      const char* subFolder, bool useFixedPath, bool offerAllFiles);
// The same without a scanner.
int BrowseForOpenFile(QWidget* parent, const std::string& extension, const std::string& description,
                      std::string& fileName, const std::string& folder, const char* subFolder, bool offerAllFiles);
// Save dialog in the scanner's data folder (as the open dialog finds it),
// with description + "." + extension proposed, made unique in that folder
// when asked; always offers all files; overwriting is confirmed; the current
// folder stays. fileName as for the open dialog.
int BrowseForSaveFile(QWidget* parent, CScanner& scanner, const std::string& extension,
                      const std::string& description, std::string& fileName, const std::string& folder,
                      const char* subFolder, bool makeUnique, bool useFixedPath);
// Folder dialog (folders only); the chosen folder with a closing "/", or empty
// when cancelled. Returns 0.
int BrowseForFolder(std::string& folder);
// Open and save dialogs of a request as the caller made it (several Qt
// filters in descriptionFilter are separated by ";;"); the chosen path, or
// empty when cancelled. Returns kDialogOk or kDialogCancel.
int BrowseForOpenFile(const FileDialogRequest& request, std::string& chosen);

// The Qt filter of a filter in the older "description|pattern|...||" form:
// each pair becomes "description (pattern)" (a description already ending
// in its pattern in parentheses keeps one), "*.*" becomes "*", pairs are
// joined by ";;"; an incomplete last pair is left out.
std::string QtFilterFromMfcFilter(const std::string& mfcFilter);
int BrowseForSaveFile(const FileDialogRequest& request, std::string& chosen);
