// The Viewer's main dialog: takes the pending file name, dispatches the file
// to the viewer of its kind from a one-shot timer, and offers its buttons
// when there is no file or one it does not know.
#pragma once
#include <QDialog>
#include <QRect>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "viewer/ResultFile.h"

class QPushButton;
class QAction;

namespace qln::viewer {

// What a viewer is handed: the path as the dispatch table gives it (empty:
// the viewer lets the user choose a file), or a dump folder.
struct ViewerRequest {
    std::string path;
    bool folderMode = false;  // path is the folder of an unpacked raw dump
    QWidget* mainDialog = nullptr;
};
// Runs a viewer modally and returns when it has closed.
using ViewerRunner = std::function<void(QWidget* parent, const ViewerRequest& request)>;

enum class MainButton { LightProfile, StitchingArea };

// Dialogs a viewer hands a file on to (or runs from its system menu), each
// registered by the viewer that is that dialog.
enum class HandOnDialog { NoiseCheck, Oscilloscope, CameraAdjustmentCheck, LightProfileDialog, NoiseTest };
inline constexpr int kHandOnDialogCount = 5;

// One runner per kind of file and per button of the main dialog, registered
// by the viewer that shows it.
class ViewerRegistry {
public:
    void Register(ResultFileKind kind, ViewerRunner runner);
    void Register(MainButton button, ViewerRunner runner);
    void Register(HandOnDialog dialog, ViewerRunner runner);
    const ViewerRunner* Find(ResultFileKind kind) const;
    const ViewerRunner* Find(MainButton button) const;
    const ViewerRunner* Find(HandOnDialog dialog) const;

private:
    std::array<ViewerRunner, kResultFileKindCount> m_kinds;
    std::array<ViewerRunner, 2> m_buttons;
    std::array<ViewerRunner, kHandOnDialogCount> m_dialogs;
};

class CViewerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPendingTimerMs = 100;

    explicit CViewerDlg(const ViewerRegistry& registry, QWidget* parent = nullptr);
    ~CViewerDlg() override;

    void SetFileToLoad(const std::string& text);
    const std::string& PendingFile() const { return m_pending; }
    // The dispatch of the pending file (the timer's work).
    void OnTimer();
    void ShrinkWindow();
    void RestoreWindow();
    void OnSysCommand(int command);

    // The brand index of the installed product information (read at the
    // dispatch of a raw dump); tests give their own.
    void SetBrandIndexSource(std::function<int()> source) { m_brandIndex = std::move(source); }

    bool PendingTimerSet() const { return m_timerSet; }
    QPushButton* exitButton() const { return m_exit; }
    QPushButton* lightProfileButton() const { return m_lightProfile; }
    QPushButton* stitchingButton() const { return m_stitching; }
    QAction* aboutAction() const { return m_about; }
    // The geometry saved by ShrinkWindow, while a viewer runs.
    const std::optional<QRect>& SavedPlacement() const { return m_saved; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void RunButton(MainButton button, const char* what);
    bool RunKind(ResultFileKind kind, ResultFileKind runnerKind, const ViewerRequest& request, int brandIndex);

    const ViewerRegistry& m_registry;
    std::string m_pending;
    std::string m_fullName;  // the whole name when it did not fit the pending name
    bool m_initialised = false;
    bool m_timerSet = false;
    std::optional<QRect> m_saved;
    std::function<int()> m_brandIndex;
    QPushButton* m_exit = nullptr;
    QPushButton* m_lightProfile = nullptr;
    QPushButton* m_stitching = nullptr;
    QAction* m_about = nullptr;
};

}  // namespace qln::viewer
