// The check of the USB scanner installation as the Debian package qln-scanner
// provides it: the device rules, the group "scanner" with the user in it (in
// the group database and in this login session), the USB scanner service
// installed and running, and a connected scanner's device node open for
// reading and writing. Each item says what is missing and what to do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qln::spanlar {

inline constexpr char kServiceRuleName[] = "70-spanlar-scanner.rules";
inline constexpr char kLibraryRuleName[] = "70-qln-scanners.rules";
inline constexpr char kScannerGroup[] = "scanner";
inline constexpr char kScannerServiceUnit[] = "spanlar-service.service";

enum class UsbCheckItemId { ServiceRule, LibraryRule, Group, GroupMember, SessionMember, Service, DeviceAccess };

struct UsbCheckItem {
    UsbCheckItemId id;
    bool present = false;
    bool checkable = true;
    bool counts = true;  // counts in the answer for the scanners connected
    std::string text;    // what is missing and what to do (empty when present)
};

struct UsbDeviceNode {
    std::filesystem::path path;
    bool serviceDevice = false;  // the USB scanner service's device (hardware type 5)
};

struct UsbCheckOptions {
    std::vector<std::filesystem::path> ruleFolders{"/lib/udev/rules.d", "/usr/lib/udev/rules.d", "/etc/udev/rules.d"};
    std::string systemctl = "systemctl";
    // The connected scanners' device nodes (null: the maker's USB scanners,
    // the still-image devices and the service's device).
    std::function<std::vector<UsbDeviceNode>()> devices;
    // The user's groups in the group database and in this session (null: the
    // system's for this process).
    std::function<bool(const std::string& group, bool& exists, bool& inDatabase, bool& inSession)> groups;
};

struct UsbCheckReport {
    std::vector<UsbCheckItem> items;
    // Every item that counts is present.
    bool Installed() const;
    // The missing items' texts, one a line.
    std::string MissingText() const;
};

UsbCheckReport CheckUsbInstallation(const UsbCheckOptions& options);

// The item's name in the log ("member of the group scanner", ...).
const char* UsbCheckItemName(UsbCheckItemId id);
// The report as the program logs it: "USB scanner installation: complete" or
// "... incomplete", then a line per item: "USB scanner installation: <name>:
// present | missing | not checkable", then " (not counted)" for an item the
// answer leaves out, else for a missing one ": " and what to do.
std::vector<std::string> UsbCheckLogLines(const UsbCheckReport& report);
bool IsUsbDriverInstalled();

// systemctl's answer of `is-active` / `is-enabled` (first line, any bytes).
bool ReadsActive(std::string_view output);
bool ReadsEnabled(std::string_view output);

// Runs `program` with `arguments` (split as a command line) for at most 30 s;
// its standard output and error go into `buffer` (at most size - 1 bytes and
// a 0, the rest read and dropped). The exit status, or the errno of a failed
// start as a negative number, or -ETIMEDOUT.
int RunAndCapture(const std::string& program, const std::string& arguments, char* buffer, std::size_t size);

}  // namespace qln::spanlar
