/*
 * Small helpers shared by the viewer's dialogs: a File menu, a start step that runs after the
 * first show, a warning box, .con file requests, centring and a source of scanner settings. They
 * keep no state between calls; what they need or change is passed in by the dialog.
 */
#include "viewer/dialogs/DialogParts.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <utility>

#include "operator/OperatorPrompt.h"
#include "viewer/ResultFile.h"
#include "viewer/dialogs/ScannerSettingsDlg.h"

namespace qln::viewer {

// The menu owns the actions, so the returned pointers stay valid only as long as the bar does.
// Nothing is connected here; the caller does that.
ViewerFileMenu AddViewerFileMenu(QMenuBar* bar) {
    ViewerFileMenu menu;
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    menu.open = file->addAction(QStringLiteral("&Open"));
    menu.save = file->addAction(QStringLiteral("&Save"));
    menu.print = file->addAction(QStringLiteral("&Print"));
    file->addSeparator();
    menu.exit = file->addAction(QStringLiteral("E&xit"));
    menu.open->setObjectName(QStringLiteral("57601"));
    menu.save->setObjectName(QStringLiteral("57603"));
    menu.print->setObjectName(QStringLiteral("57607"));
    menu.exit->setObjectName(QStringLiteral("32774"));
    return menu;
}

// Queues start for the event loop instead of calling it inside the show event, so a reject() on
// failure ends an exec() that is already running.
void StartOnFirstShow(QDialog& dialog, bool& started, std::function<bool()> start) {
    if (started)
        return;
    // Set before the timer fires, so a second show in the meantime cannot queue start again.
    started = true;
    // Passing the dialog as context drops the call if the dialog is destroyed first, which keeps
    // the captured reference from dangling.
    QTimer::singleShot(0, &dialog, [&dialog, start = std::move(start)] {
        if (!start())
            dialog.reject();
    });
}

void WarnUser(const char* caption, const char* text) {
    qln::op::Prompt prompt;
    prompt.caption = caption;
    prompt.text = text;
    prompt.icon = qln::op::Icon::Warning;
    (void)qln::op::Ask(prompt);
}

FileDialogRequest ConFileRequest(QWidget* parent, FileDialogRequest::Kind kind, const char* mfcFilter,
                                 std::string folder, std::string defaultSuffix) {
    FileDialogRequest request;
    request.kind = kind;
    request.parent = parent;
    request.descriptionFilter = QtFilterFromMfcFilter(mfcFilter);
    request.defaultSuffix = std::move(defaultSuffix);
    request.fileName = "*.con";
    request.folder = std::move(folder);
    // Opening demands an existing file, while saving asks before replacing one; the two flags are
    // never both set.
    request.fileMustExist = kind == FileDialogRequest::Kind::Open;
    request.confirmOverwrite = kind == FileDialogRequest::Kind::Save;
    return request;
}

// path is both input and output: its folder is where browsing begins, and it is overwritten only
// by a confirmed, non-empty choice.
bool ChooseConFile(QWidget* parent, const char* mfcFilter, std::string& path) {
    std::string chosen;
    if (BrowseForOpenFile(ConFileRequest(parent, FileDialogRequest::Kind::Open, mfcFilter, FolderOfPath(path)),
                          chosen) != kDialogOk ||
        chosen.empty())
        return false;
    path = chosen;
    return true;
}

void CentreOnScreen(QWidget& window) {
    // With no primary screen the window stays where it is. Otherwise the two centres are lined up:
    // a free area of 1920 by 1040 at the origin and a window of 800 by 600 give (959, 519) - (399,
    // 299) = (560, 220).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

ScannerSettingsSource AskScannerSettings(QWidget* parent, const std::string& settingsIni,
                                         ScannerSettingsSource given) {
    // A source supplied by the caller wins, and the dialog is then never opened.
    if (given)
        return given;
    // The dialog opens when the returned source is called, and again on every further call. The
    // ini path is captured by value but parent as a bare pointer, so parent must outlive the
    // source.
    return [parent, settingsIni]() -> std::optional<ScannerSettingsAnswer> {
        CScanner_Settings_Dialog settings(parent, settingsIni);
        if (settings.exec() != QDialog::Accepted)
            return std::nullopt;
        return settings.Answer();
    };
}

}  // namespace qln::viewer
