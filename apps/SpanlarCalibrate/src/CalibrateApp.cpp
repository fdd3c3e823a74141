/*
 * Takes one calibration from the command line to the closing broadcast. It loads the texts, lets a
 * single instance through, reads the switch, announces the scanner as busy, opens the scanner
 * library, runs the dialog modally and announces the scanner as free. The returns all lie before
 * the busy broadcast; after it the function runs down to the free broadcast, also when the dialog
 * could not be prepared. Two weak pointers lead to the dialog, one for a signal and one for a
 * second start of the program, and both are set only around exec().
 */
#include "calibrate/CalibrateApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <cstdio>
#include <memory>

#include "calibrate/CalibrateMessages.h"
#include "calibrate/CalibrateSwitch.h"
#include "calibrate/CalibrateTexts.h"
#include "errors/resource_texts.h"
#include "frontend/product_info.h"
#include "frontend/program_language.h"
#include "frontend/scan_binding.h"
#include "frontend/single_instance.h"
#include "platform/folders.h"
#include "run/It8Folder.h"

namespace qln::calibrate {

namespace {
// An empty folder stays empty; with a separator added it would become "/", the root of the file
// system.
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The search goes on behind the inserted text, so a product name that itself holds "%1" is not
// replaced again and the loop ends. `what` must not be empty, since an empty string is found at
// every position.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

void ShowInitErrorBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.exec();
}
}  // namespace

namespace {
// The dialog while it runs (GUI thread only).
QPointer<CCalibrateDlg> g_runningDialog;
}  // namespace

// Without a running dialog this does nothing. During a calibration it only asks for the cancel,
// and the dialog closes once the worker has ended; on the other pages it closes at once.
void EndCalibrateProgram() {
    if (CCalibrateDlg* dlg = g_runningDialog.data())
        dlg->OnCloseOrCancel();
}

// Values 0 to 5 pass, so 5 stays 5, while -1 or 6 becomes 2, the type for which the dialog leaves
// out its help and enlarges its close button.
int ClampOemType(int value) { return value >= 0 && value <= 5 ? value : 2; }

CalibrateEnvironment CalibrateEnvironment::Installed() {
    CalibrateEnvironment env;
    env.programFolder = plat::ProgramFolder();
    env.instanceFolder = plat::RuntimeFolder();
    // The scanning application's help: beside it in the build tree, in its
    // data folder when installed.
    const std::filesystem::path beside = env.programFolder / "Help" / "SpanlarHelp.htm";
    const std::filesystem::path installed =
        std::filesystem::path(plat::SystemDataFolder()) / "Spanlar" / "Help" / "SpanlarHelp.htm";
    std::error_code ec;
    // With the error code form an unreadable folder counts as no file instead of throwing. The
    // installed path is taken unchecked; the dialog tests the file before it enables Help.
    env.helpFile = std::filesystem::is_regular_file(beside, ec) ? beside.string() : installed.string();
    env.showInitError = ShowInitErrorBox;
    return env;
}

int RunCalibrateProgram(int argc, const char* const* argv, const CalibrateEnvironment& env) {
    // Language: a catalogue of another version leaves the English texts.
    const ProgramLanguage language = LoadProgramLanguage(
        frontend::ProgramLanguageBase(env.programFolder), lowlevel::UserLanguageCode());
    if (!language.mismatchMessage.empty())
        std::fprintf(stderr, "SpanlarCalibrate: %s\n", language.mismatchMessage.c_str());

    frontend::SingleInstanceGuard guard(env.instanceFolder, "SpanlarCalibrate");
    if (!guard.CreateMessageWindow())
        return 0;
    if (guard.IsAnotherInstanceRunning())
        return 0;
    // The hand-over makes the running dialog the active window.
    // Shared with the posted calls, which may outlive this function's frame.
    auto mainWindow = std::make_shared<QPointer<CCalibrateDlg>>();
    guard.SetActivate([mainWindow] {
        QMetaObject::invokeMethod(qApp, [mainWindow] {
            if (CCalibrateDlg* dlg = mainWindow->data()) {
                dlg->showNormal();
                dlg->raise();
                dlg->activateWindow();
                dlg->setFocus();
            }
        }, Qt::QueuedConnection);
    });

    const CalibrateSwitch mode = ParseCalibrateSwitch(JoinArguments(argc, argv));
    if (mode.mode == CalibrateMode::None) {
        guard.SetActivate(nullptr);
        return 0;
    }
    BroadcastCalibrateMessage(kScannerBusyText);

    const frontend::ProductInfo& product = frontend::GetProductInfo();
    // A value set in the environment wins over the product's own.
    const int oemType = ClampOemType(env.oemTypeValue.value_or(product.oemType));
    const std::string productName = env.productName.value_or(product.name);

    if (env.useScannerLibrary) {
        ScanFwd_OpenLib2(frontend::kFrontEndCallerId);
        ScanFwd_ApplyDataProcessing(1);
        ScanFwd_OpenScanner(mode.scanner);
    }

    {
        // This inner block destroys the dialog, and with it the worker library it owns, before the
        // scanner library is closed below.
        CalibrateOptions options;
        options.scanner = mode.scanner;
        options.wizard = mode.wizard;
        options.embedded = mode.embedded;
        options.oemType = oemType;
        std::string calibrationFolder;
        try {
            calibrationFolder = frontend::GetCalibrationDataFolder().string();
        } catch (const std::filesystem::filesystem_error& e) {
            // The program goes on with an empty folder name, which WithSeparator keeps empty.
            std::fprintf(stderr, "SpanlarCalibrate: %s\n", e.what());
        }
        options.calibrationFolder = WithSeparator(calibrationFolder);
        const std::string worker = env.workerLibrary.empty() ? FindWorkerLibrary() : env.workerLibrary;
        // The model folders of the calibration programs lie beside the
        // worker library: the program's own folder in the build tree, the
        // package's private library folder when installed (the program
        // itself then lies in a folder of programs only).
        options.programFolder = WithSeparator(
            worker.empty() ? env.programFolder.string() : std::filesystem::path(worker).parent_path().string());
        // The worker (in this process) looks for the references there too.
        options.it8Folder = worker::It8ReferenceFolder(env.programFolder.string());
        options.helpFile = env.helpFile;
        options.productVersion = product.version;
        options.errorLogFile = env.errorLogFile;
        CCalibrateDlg dialog(options, env.scanner);
        // Scanner 0 is refused before the worker library is loaded. PrepareBlockAndBindWorker has
        // to come before InitDialog, which uses the scanner's name and abilities read there.
        if (mode.scanner != 0 && dialog.PrepareBlockAndBindWorker(worker)) {
            dialog.InitDialog();
            *mainWindow = &dialog;
            g_runningDialog = &dialog;
            // Queued, so it runs only when exec() has started its event loop; the captured
            // references hold because exec() keeps this frame alive.
            if (env.onDialog)
                QMetaObject::invokeMethod(&dialog, [&env, &dialog] { env.onDialog(dialog); }, Qt::QueuedConnection);
            dialog.exec();
            g_runningDialog = nullptr;
            *mainWindow = nullptr;
        } else {
            const std::string text = ReplaceAll(CalibrateText(10818), "%1", productName);
            if (env.showInitError)
                env.showInitError(QString::fromStdString(productName), QString::fromStdString(text));
        }
    }
    // From here on a second start no longer reaches for a dialog, which is gone by now.
    guard.SetActivate(nullptr);
    if (env.useScannerLibrary)
        ScanFwd_CloseLib();
    BroadcastCalibrateMessage(mode.showOnClose ? kScannerFreeShowText : kScannerFreeRescanText);
    return 0;
}

}  // namespace qln::calibrate
