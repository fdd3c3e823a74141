// What runs before and around the server's window, free of widgets: its data
// folder, the log switched on by the presence of its file, the single-instance
// guard with the hand-over to a running instance, and the start-up decision.
#pragma once
#include "lowlevel/settings/installed_product.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "frontend/single_instance.h"

namespace qln::remote {

// The server's files in the product data folder.
struct ServerPaths {
    std::filesystem::path dataFolder;
    std::filesystem::path logFile;       // "RemoteScanServer.txt"
    std::filesystem::path settingsIni;   // "Settings.ini"
    // The installed product's data folder (created when missing); the
    // program's own folder when it cannot be made.
    static ServerPaths Installed();
    static ServerPaths In(const std::filesystem::path& folder);
};

// Logging is on when the log file exists at start: every LogMessage line is
// then appended to it (no time stamp; lines end with their own "\n").
// Returns true when logging was switched on; a file whose presence cannot be
// determined (other than its absence), or a log there that cannot be written
// (its lines would be lost), is reported through errorText; a line lost
// later is said once on standard error.
bool EnableFileLogIfPresent(const std::filesystem::path& logFile, std::string* errorText = nullptr);
void DisableFileLog();

// The product information the server goes by. A package install registers
// none (no installer writes it there): the server then is the package's own
// plain product, OEM type 0, which enables the port and detection controls
// as on a plain installation, with the package's version; a registered
// record holds, a missing version taking the package's.
lowlevel::InstalledProductInfo PackageProductInfo(lowlevel::InstalledProductInfo registered,
                                                  const std::string& packageVersion);

// The application title and the program's texts by id (English).
inline constexpr char kApplicationTitle[] = "Shared Scanner";
std::string ProgramText(int id);

// The single-instance guard is the front ends' (frontend/single_instance.h).
using frontend::SingleInstanceGuard;

// Start-up decision after the guard: the shared scanner's name from
// Settings.ini, or the text that ends the program.
struct StartupCheck {
    bool proceed = false;
    std::string scannerName;
    std::string message;  // shown and logged when !proceed
};
StartupCheck CheckSharedScanner(const std::filesystem::path& settingsIni);

}  // namespace qln::remote
