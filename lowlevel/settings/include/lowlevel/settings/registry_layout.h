// The installed system's registry layout beyond the product record: key and
// value names, the registered button applications, the button event
// commands, the polling settings, the service identification, "LWT" and the
// remote scan server's autostart.
//
// Readers never fail: a missing key, a missing value, a value of the wrong
// type or a text longer than 255 characters reads as -1 (numbers) or empty
// (texts). Writers report nothing; a write that cannot be made leaves the
// store as it was.
//
// The autostart of the remote scan server is an XDG autostart entry,
// "SpanlarRemote.desktop" in the user's autostart folder
// (plat::UserAutostartFolder()), whose Exec line holds the command text:
// present with a non-empty command means on, no entry means off.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lowlevel/settings/installed_product.h"

namespace qln::lowlevel {

inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
inline constexpr char kEnergyStarInfoKey[] = "Software\\Qln\\Spanlar\\EnergyStarInfo\\";
inline constexpr char kVedEruruInfoKey[] = "Software\\Qln\\Spanlar\\VedEruruInfo\\";
inline constexpr char kAppsKey[] = "Software\\Qln\\Spanlar\\VedEruruInfo\\Apps\\";
inline constexpr char kProductInfoKey[] = "Software\\Qln\\Spanlar\\ProductInfo\\";
inline constexpr char kEnergyStarInfoSubKey[] = "EnergyStarInfo\\";
inline constexpr char kStatusPollingIntervalName[] = "StatusPollingInterval";
inline constexpr char kScannerTimePollingEnabledName[] = "ScannerTimePollingEnabled";
inline constexpr char kScannerTimePollingIntervalName[] = "ScannerTimePollingInterval";
inline constexpr char kRemoteScanServerRunValueName[] = "Qln SPANLARREMOTE";
inline constexpr char kRemoteScanServerExeName[] = "SpanlarRemote.exe";
// Sibling applications outside the system, for the programs that look for them.
inline constexpr char kImbrioKey[] = "Software\\Quillon\\Imbrio\\";
inline constexpr char kImbrioExeName[] = "Imbrio.exe";
inline constexpr char kQuorlyKey[] = "Software\\Halvik\\Quorly\\";
inline constexpr char kQuorlyExeName[] = "Quorly.exe";

// Program names as files on this system: registry names keep ".exe", paths do not.
inline constexpr char kRemoteScanServerProgramName[] = "SpanlarRemote";
// File name of the remote scan server's autostart entry.
inline constexpr char kRemoteScanServerAutoStartFile[] = "SpanlarRemote.desktop";

struct AppEntry {
    int32_t msgid = -1;
    std::string fullpath;
    std::string title;
    std::string emailCommand;
    std::string scanCommand;
    std::string printCommand;
    std::string startCommand;
};

struct ButtonEventCommands {
    std::string copyEvent;
    std::string emailEvent;
    std::string scanEvent;
    std::string startEvent;
};

struct PollingSettings {
    int32_t statusPollingInterval = -1;
    int32_t scannerTimePollingEnabled = -1;
    int32_t scannerTimePollingInterval = -1;

    // Writes the three values as REG_DWORD (current user, product key).
    void Save() const;
};

// Sub keys of the Apps key in enumeration order; one without "fullpath",
// "msgid" or "title" is skipped, missing commands are empty.
std::vector<AppEntry> ReadAppEntries();

ButtonEventCommands ReadButtonEventCommands();
void WriteButtonEventCommands(const ButtonEventCommands& commands);  // empty texts as empty values

PollingSettings ReadPollingSettings();

std::string ReadServiceID();
void WriteServiceID(const std::string& id);
// Removes the EnergyStarInfo key of the current user with everything below it.
void DeleteEnergyStarInfo();

int32_t ReadLWT();  // -1 when it cannot be read
void WriteLWT(int32_t value);

bool IsRemoteScanServerAutoStart();
// Writes the entry with the given command. A command holding a line break
// would break the entry's format and is refused (nothing is written).
void SetRemoteScanServerAutoStart(const std::string& command);
// The entry with GetRemoteScanServerExePath in double quotes.
void EnableRemoteScanServerAutoStart();
void RemoveRemoteScanServerAutoStart();
// Full path of the autostart entry; empty when the folder is unknown.
std::filesystem::path GetRemoteScanServerAutoStartPath();

// The remote scan server beside the registered scanning application, or the
// bare program name when that is not registered. Computed once per process.
const std::filesystem::path& GetRemoteScanServerExePath();

}  // namespace qln::lowlevel
