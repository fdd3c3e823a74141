// What the file viewers' dialogs build alike: the File menu with its command
// ids, the start that runs once the dialog is first shown, the warning box,
// the file dialog of a ".con" file, the centring on the screen and the
// question for the scanner's settings.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "operator/FileDialogs.h"
#include "viewer/LightProfileFile.h"

class QAction;
class QMenuBar;

namespace qln::viewer {

// "&File" with Open (57601), Save (57603), Print (57607), a separator and
// Exit (32774), the ids as the actions' object names.
struct ViewerFileMenu {
    QAction* open = nullptr;
    QAction* save = nullptr;
    QAction* print = nullptr;
    QAction* exit = nullptr;
};
ViewerFileMenu AddViewerFileMenu(QMenuBar* bar);

// Called from showEvent: the first time, `start` runs inside the dialog's
// own loop (so the dialogs it opens, and the end of the session closing
// every window, end it too), and a start that fails rejects the dialog.
void StartOnFirstShow(QDialog& dialog, bool& started, std::function<bool()> start);

// A warning box through the operator prompt.
void WarnUser(const char* caption, const char* text);

// The file dialog's request for a ".con" file of the MFC filter `mfcFilter`
// ("*.con" proposed; an existing file to open, overwrite confirmed on save).
FileDialogRequest ConFileRequest(QWidget* parent, FileDialogRequest::Kind kind, const char* mfcFilter,
                                 std::string folder, std::string defaultSuffix = "con");

// An existing ".con" file chosen in the folder of `path`; `path` becomes the
// choice. False when the user chose none.
bool ChooseConFile(QWidget* parent, const char* mfcFilter, std::string& path);

// Moves the window to the middle of the primary screen, when there is one.
void CentreOnScreen(QWidget& window);

// The scanner settings asked with the scanner settings dialog over
// `settingsIni`, unless `given` answers them (the tests' seam).
ScannerSettingsSource AskScannerSettings(QWidget* parent, const std::string& settingsIni,
                                         ScannerSettingsSource given);

}  // namespace qln::viewer
