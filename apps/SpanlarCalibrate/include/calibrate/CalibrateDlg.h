// The calibration dialog: one calibration of one scanner through the worker
// library, from the choice of the procedure through the progress and the
// worker's questions to the result.
#pragma once

#include <QDialog>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "calibrate/ErasePMBDlg.h"
#include "seams/StartParams.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTextBrowser;
class QPushButton;
class QTimer;
class QToolButton;

namespace plat {
class Module;
}

namespace qln::calibrate {

class CHelpDlg;

// The worker's four entries the program needs, bound in this order.
struct WorkerEntries {
    using StartFn = void (*)(StartParams* block);
    using CancelFn = void (*)();
    using GetErrorMessageFn = int32_t (*)(uint32_t code, char* buffer, int32_t size);
    StartFn start = nullptr;
    CancelFn cancel = nullptr;
    GetErrorMessageFn getErrorMessage = nullptr;
    ErasePMBEntry erasePMB = nullptr;
};

// The worker library by absolute path with its four entries; null (and the
// reason) when it cannot be loaded or an entry is missing, the library then
// freed again.
struct WorkerLibrary {
    std::unique_ptr<plat::Module> module;
    WorkerEntries entries;
};
std::unique_ptr<WorkerLibrary> LoadWorkerLibrary(const std::string& absolutePath, std::string* error);
// Where the program takes the worker library from: beside the program (the
// build tree), else the package's private library folder; empty when neither
// holds an acceptable one.
std::string FindWorkerLibrary();

// The scanner library calls of the dialog (the front-end binding by
// default; tests script them).
struct ScannerCalls {
    std::function<int32_t(int scanner, char* buffer, unsigned char size)> displayName;
    std::function<int(int scanner, void* buffer, int length, int dataType, int qualifier, int* received)> read;
    std::function<int(int scanner, void* buffer, int length, int page)> inquiryPage;
    static ScannerCalls Binding();
};

struct CalibrateOptions {
    int32_t scanner = 0;
    bool wizard = false;
    bool embedded = false;
    int oemType = 2;
    // Ends with a separator.
    std::string calibrationFolder;
    // The folder of the calibration programs' model folders (the worker
    // library's folder), ending with a separator; the worker puts the
    // program file it chose in the block's place of it before every run.
    std::string programFolder;
    // Where the IT8 reference file dialog puts a missing reference, ending
    // with a separator; empty: the worker's IT8 reference folder of this
    // program (beside it when its folder is writable, else in the product
    // data folder).
    std::string it8Folder;
    // Empty or missing: the help button stays disabled.
    std::string helpFile;
    // The product version for the error log's entry.
    std::string productVersion;
    // Empty: the installed product's error log.
    std::string errorLogFile;
};

// The sheet question (the worker's sheet kind, which the box does not
// show); true for OK.
using SheetQuestion = std::function<bool(QWidget* owner, int32_t sheet)>;
// The missing reference file: the file name settled on, or nothing to cancel
// the run. `destination` is the IT8 folder followed by the wanted name.
using It8Question =
    std::function<std::optional<std::string>(QWidget* owner, const std::string& wanted, const std::string& destination)>;

class CCalibrateDlg : public QDialog {
    Q_OBJECT
public:
    enum Page : int32_t { kStartPage = 0, kRunningPage = 1, kResultPage = 2 };
    static constexpr int kTimerPeriodMs = 500;
    // The test suite's "User cancelled." (error 120 of module 0x37, user).
    static constexpr int32_t kUserCancelled = static_cast<int32_t>(0x80370078u);

    explicit CCalibrateDlg(CalibrateOptions options, ScannerCalls scanner = ScannerCalls::Binding(),
                           QWidget* parent = nullptr);
    ~CCalibrateDlg() override;

    // The block preparation and the worker binding: false when the worker
    // library cannot be loaded or lacks an entry.
    bool PrepareBlockAndBindWorker(const std::string& workerLibraryPath);
    // The same with entries of this process (tests' stand-ins).
    bool PrepareBlock(const WorkerEntries& entries);
    // Scaling, pictures, start page, the button rules, title, help button.
    void InitDialog();

    void SetSheetQuestion(SheetQuestion ask) { m_askSheet = std::move(ask); }
    void SetIt8Question(It8Question ask) { m_askIt8 = std::move(ask); }
    void SetEraseConfirm(CErasePMBDlg::Confirm confirm) { m_eraseConfirm = std::move(confirm); }

    // The button clicks and the timer (public for the tests' clock).
    void StartRun(int32_t kind);
    void OnTimer();
    void OnCloseOrCancel();
    void OnHelp();
    void OnErase();
    // The warm-up callback's effect, as the runner thread reaches it.
    void OnWarmUp(int32_t seconds);
    void reject() override;

    // Read by the tests.
    const StartParams& Block() const { return m_block; }
    int32_t PageState() const { return m_page; }
    bool Running() const { return m_running; }
    bool NoCameraAlignment() const { return m_noCameraAlignment; }
    bool WarmUpTextShown() const { return m_warmUpText.load(); }
    bool CancelRequested() const { return m_cancelRequested.load(); }
    const std::string& DisplayName() const { return m_displayName; }
    double Scale() const { return m_scale; }
    int IconSize() const { return m_iconSize; }
    bool TimerActive() const;
    // The IT8 reference folder the dialog writes to (ends with "/").
    std::string It8Folder() const;
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* MessageLabel() const { return m_text; }
    QLabel* ResultIcon() const { return m_icon; }
    QPushButton* FullCalibrationButton() const { return m_full; }
    QPushButton* CameraAlignmentButton() const { return m_camera; }
    QLabel* FullCalibrationLabel() const { return m_fullLabel; }
    QLabel* CameraAlignmentLabel() const { return m_cameraLabel; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* HelpButton() const { return m_help; }
    QToolButton* MenuButton() const { return m_menuButton; }
    QAction* EraseAction() const { return m_eraseAction; }
    CHelpDlg* HelpWindow() const { return m_helpDlg; }
    // The worker's error text buffer's size (1024, larger when asked for more).
    std::size_t ErrorBufferSize() const { return m_errorBuffer.size(); }

    // The scanner family read for the warm-up texts (-1: none yet); tests.
    static void ResetScannerFamily();

    // The worker's callbacks.
    static void OnResultCallback(void* user, int32_t code);
    static void OnProgressCallback(void* user, int32_t value);
    static bool OnQuestionCallback(void* user, int32_t id);
    static const char* OnTextCallback(void* user, const char* name);
    static void OnWarmUpCallback(void* user, int32_t seconds);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ResetForRun();
    void ShowStartPage();
    void ShowResultPage();
    void EnablePictureButtons(bool enable);
    void UpdateEraseAction();
    void RequestCancel();
    void SetMessage(const QString& text);
    bool AskSheet(int32_t sheet);
    const char* AskIt8(const std::string& wanted);
    static CCalibrateDlg* FromUser(void* user);

    CalibrateOptions m_options;
    ScannerCalls m_scanner;
    std::unique_ptr<WorkerLibrary> m_library;
    WorkerEntries m_entries;
    StartParams m_block;

    int32_t m_page = kStartPage;
    std::atomic<int32_t> m_result{0};
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<int32_t> m_total{-1};
    std::atomic<int32_t> m_remaining{-1};
    bool m_running = false;
    std::atomic<bool> m_warmUpText{false};
    bool m_noCameraAlignment = false;
    std::string m_displayName;
    double m_scale = 1.0;
    int m_iconSize = 64;
    QPixmap m_successIcon, m_errorIcon;
    std::string m_errorBuffer;
    // The IT8 answer: valid until the next answer.
    char m_it8Answer[256] = {};

    SheetQuestion m_askSheet;
    It8Question m_askIt8;
    CErasePMBDlg::Confirm m_eraseConfirm;

    QTimer* m_timer = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_full = nullptr;
    QPushButton* m_camera = nullptr;
    QLabel* m_fullLabel = nullptr;
    QLabel* m_cameraLabel = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_help = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_eraseAction = nullptr;
    CHelpDlg* m_helpDlg = nullptr;
};

// The help window: the scanning application's help file at a topic; Close
// only hides it.
class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    CHelpDlg(std::string helpFile, QWidget* parent);
    void SetTopic(std::string topic) { m_topic = std::move(topic); }
    void Navigate();
    const std::string& HelpFile() const { return m_file; }
    QString Source() const;
    void reject() override { hide(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string m_file;
    std::string m_topic;
    QTextBrowser* m_view = nullptr;
};

}  // namespace qln::calibrate
