// The calibration program's start-up and end: language, single instance,
// switch, busy message, product information, scanner library, the dialog,
// then the library closed and the free message of the mode.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "calibrate/CalibrateDlg.h"

namespace qln::calibrate {

// What the program takes from its surroundings; the defaults are the
// installed program's, tests replace them.
struct CalibrateEnvironment {
    // The program's folder (the catalogues, the worker library of the build).
    std::filesystem::path programFolder;
    // Where the single-instance lock and socket live (per user).
    std::filesystem::path instanceFolder;
    // Empty: FindWorkerLibrary().
    std::string workerLibrary;
    // The scanning application's help file ("Help/SpanlarHelp.htm").
    std::string helpFile;
    // Empty: the installed product's error log.
    std::string errorLogFile;
    // Set: used in place of the installed product's OEM type value (the
    // registry value as read; any out-of-range value counts as 2).
    std::optional<int> oemTypeValue;
    std::optional<std::string> productName;
    // The scanner library's opening and closing (the binding by default).
    bool useScannerLibrary = true;
    ScannerCalls scanner = ScannerCalls::Binding();
    // The start-up failure's box (no owner, information icon) by default.
    std::function<void(const QString& caption, const QString& text)> showInitError;
    // Called with the dialog before it runs (tests drive it from here).
    std::function<void(CCalibrateDlg&)> onDialog;

    static CalibrateEnvironment Installed();
};

// Ends the running calibration dialog as its Cancel or Close button does (a
// run is cancelled first, its dialog then closes), so the program still
// closes the library and says the scanner is free. For the end of the
// session (SIGTERM, SIGHUP, SIGINT; the scanning application's program
// stopper sends SIGTERM); called on the GUI thread. Nothing without a dialog.
void EndCalibrateProgram();

// The OEM type as the program uses it: 0..5, else 2.
int ClampOemType(int value);

// The steps of the program from the command line to the closing message;
// answers the exit code (0 in every case the program ends by itself). The
// caller ends the process right after (the logs flushed).
int RunCalibrateProgram(int argc, const char* const* argv, const CalibrateEnvironment& env);

}  // namespace qln::calibrate
