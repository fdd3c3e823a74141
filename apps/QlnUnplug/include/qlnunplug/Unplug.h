// QlnUnplug: removes what the scanners' installation left on the machine
// before a reinstallation: the hand-made device rules that name the maker's
// scanners, the recorded USB driver version; the rules a package owns are
// left to the package, with the command that removes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_list.h"

namespace qln::unplug {

inline constexpr const char* kLogFileName = "QlnUnplug.log";
// What is kept of a program's output: of the enumeration, of the others.
inline constexpr std::size_t kEnumerateOutputMax = 131072;
inline constexpr std::size_t kCommandOutputMax = 2000;

// The log: "QlnUnplug.log" in the current folder, created or emptied, never
// through a link; standard output when it cannot be made.
class UnplugLog {
public:
    explicit UnplugLog(const std::filesystem::path& path);
    ~UnplugLog();
    UnplugLog(const UnplugLog&) = delete;
    UnplugLog& operator=(const UnplugLog&) = delete;
    bool ToStandardOutput() const { return m_file == stdout; }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Close();

private:
    std::FILE* m_file = nullptr;
};

// Runs a program from an argument vector (never a shell) with its standard
// output and error on a pipe that is read while it runs: the first `limit`
// bytes are kept in `output`, the rest read and dropped, so a long output
// never blocks it. The result is its exit status (128 + the signal that
// ended it), or the errno of a start that failed, which is logged.
int RunAndCapture(const std::vector<std::string>& argv, std::string& output, std::size_t limit, UnplugLog& log);

std::vector<uint16_t> MakerVendorIds();

struct UnplugEnvironment {
    // The rules folders, looked at in this order.
    std::vector<std::filesystem::path> rulesFolders = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                       "/lib/udev/rules.d"};
    // The maker's USB vendor ids: the scanner library's scanners and the
    // scanner of the USB scanner service (whose package rule names it).
    std::vector<uint16_t> vendorIds = MakerVendorIds();
};

// The package that owns a file as "dpkg-query -S" answers ("pkg: /path" or
// "pkg1, pkg2: /path"): the package names separated by blanks; empty when
// the answer names no package or holds anything but package names.
std::string OwningPackages(std::string_view dpkgAnswer);

// The removal of the rules files, the rules' reload and the settings key.
// 0, or the errno of the first file that could not be deleted (the files
// after it and the settings key are then left as they are).
int DeleteDriverPackages(UnplugLog& log, const UnplugEnvironment& env = {});

// The hardware ids of a catalogue entry, lower-cased: for USB
// "usb\vid_xxxx&pid_yyyy&rev_<revision>" and "usb\vid_xxxx&pid_yyyy"; for
// SCSI "scsi\<vendor 8><model 16><revision 4>" and "scsi\<vendor 8><model 16>";
// for IEEE 1394 "1394\<vendor 8><model 16>" and "sbp2\<vendor 8><model 16>"
// (texts padded with "_", blanks as "_").
std::vector<std::string> HardwareIds(const plat::devices::StillImageDevice& device);
// The maker's hardware-id patterns (substrings of a lower-cased id), with
// "usb\vid_<id>" for each of the vendor ids.
bool MatchesScannerPattern(std::string_view lowerId, const std::vector<uint16_t>& vendorIds = MakerVendorIds());

// Logs every device with a matching hardware id (one line per id): the SCSI
// and IEEE 1394 scanners of the catalogue and every USB device; 1 when the
// USB devices cannot be listed, else 0.
int RemoveScannerDevices(UnplugLog& log, const std::vector<uint16_t>& vendorIds = MakerVendorIds());

// The Settings.ini of the installed system: the common data folder, the
// product's Company and Name (HKEY_LOCAL_MACHINE Software\Qln\Spanlar\ProductInfo);
// empty when either is missing or is not a plain folder name.
std::filesystem::path InstalledSettingsIni();

// The whole program: both steps, the result of DeleteDriverPackages.
int RunUnplug(const std::filesystem::path& logPath, const UnplugEnvironment& env = {});

}  // namespace qln::unplug
