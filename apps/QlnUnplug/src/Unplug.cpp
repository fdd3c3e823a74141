/*
 * Deletes the udev rules files that name the maker's scanners, has udev apply the change, clears
 * the driver version from the product's settings and logs the attached scanners. RunUnplug opens
 * the log and runs the two stages in order, and the result of the deletion stage is its own
 * result. A rules file is deleted only after dpkg-query has been asked about it and no owning
 * package was found; files of packages stay in place. External programs are started without a
 * shell through RunAndCapture, which writes each command line to the log and returns its outcome
 * as a number. Device handling compares lower-case hardware ids with fixed patterns and only
 * writes log lines.
 */
#include "qlnunplug/Unplug.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/profile_ini.h"
#include "qlnunplug/RegistrySettings.h"
#include "qlnunplug/UdevRules.h"
#include "cy_usb_service.h"

// Handed to the child programs, so they run with this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace qln::unplug {
namespace {

// For the log only: arguments are not quoted, so one with a space in it looks like two.
std::string Joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += ' ';
        line += arg;
    }
    return line;
}

// The ':' is allowed for architecture qualifiers such as "libsane1:amd64".
bool IsPackageNameChar(char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '+' ||
           c == '-' || c == '.' || c == ':';
}

// The other name of a file in a merged /usr ("/lib/x" and "/usr/lib/x"), by
// which dpkg may know it; empty when there is none.
std::string MergedUsrAlias(const std::string& path) {
    // Dropping the 4 characters of "/usr" turns "/usr/lib/udev/rules.d/x" into
    // "/lib/udev/rules.d/x". A path under /etc has no alias.
    if (path.rfind("/usr/lib/", 0) == 0)
        return path.substr(4);
    if (path.rfind("/lib/", 0) == 0)
        return "/usr" + path;
    return {};
}

// The folders once each (a /lib that is a link to /usr/lib names the same one).
std::vector<fs::path> DistinctFolders(const std::vector<fs::path>& folders) {
    std::vector<fs::path> distinct;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const fs::path& folder : folders) {
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0)
            continue;
        // Device and inode together identify a folder whatever its path, and stat follows links,
        // so both names of a linked folder give the same pair. The first name listed is the one
        // kept; folders that cannot be read by stat drop out.
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        distinct.push_back(folder);
    }
    return distinct;
}

// The suite's own packages: qln-scanner, libqlnlowlevel64-*, libsane-qln.
bool SuitePackages(const std::string& packages) {
    // Every name in the space-separated list must be the suite's: "qln-scanner udev" gives false.
    // An empty list gives true, so callers test for emptiness first.
    std::size_t pos = 0;
    while (pos < packages.size()) {
        const std::size_t end = std::min(packages.find(' ', pos), packages.size());
        std::string name = packages.substr(pos, end - pos);
        name = name.substr(0, name.find(':'));  // an architecture qualifier
        if (name.rfind("qln-", 0) != 0 && name.rfind("libqln", 0) != 0 && name != "libsane-qln")
            return false;
        pos = end + 1;
    }
    return true;
}

// Gives a field of exactly the asked width: "CX 44" with width 16 becomes "CX_44" and 11
// underscores, and longer text is cut.
std::string Padded(std::string text, std::size_t width) {
    for (char& c : text)
        if (c == ' ')
            c = '_';
    if (text.size() < width)
        text.append(width - text.size(), '_');
    return text.substr(0, width);
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Refuses names that would leave the parent folder or add a level to the path, and names with
// control characters.
bool PlainFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::vector<uint16_t> MakerVendorIds() {
    return {plat::devices::kMakerUsbVendorId, usbservice::UsbIds{}.vendorId};
}

// Falls back to standard output when the path cannot be opened as a regular file, so the log is
// usable after construction in either case. O_NOFOLLOW makes a link at the path fail to open,
// which leaves the link's target untouched.
UnplugLog::UnplugLog(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            m_file = ::fdopen(fd, "w");
        // After a successful fdopen the stream owns the descriptor; it is closed here only when no
        // stream took it over.
        if (m_file == nullptr)
            ::close(fd);
    }
    if (m_file == nullptr)
        m_file = stdout;
}

UnplugLog::~UnplugLog() { Close(); }

// Standard output is flushed but not closed, as the rest of the program still uses it. Setting the
// pointer to null makes a second call, such as the destructor's, do nothing, and Printf after
// Close drops its text.
void UnplugLog::Close() {
    if (m_file != nullptr && m_file != stdout)
        std::fclose(m_file);
    else if (m_file == stdout)
        std::fflush(stdout);
    m_file = nullptr;
}

void UnplugLog::Printf(const char* format, ...) {
    if (m_file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(m_file, format, args);
    va_end(args);
    std::fputc('\n', m_file);
    // Flushed after each entry, so the log is up to date if a later step ends the program.
    std::fflush(m_file);
}

// Runs a program found through PATH and collects its standard output and error together, up to
// limit bytes. Returns the exit status, 128 plus the signal number if a signal ended it, or an
// errno value when starting or waiting failed. The output is emptied first, so no text of an
// earlier run remains after a failure.
int RunAndCapture(const std::vector<std::string>& argv, std::string& output, std::size_t limit, UnplugLog& log) {
    output.clear();
    log.Printf("Run: %s", Joined(argv).c_str());
    if (argv.empty() || argv.front().empty()) {
        log.Printf("Failed to create process. Last Error: 0x%X", static_cast<unsigned>(ENOENT));
        log.Printf("CreateProcess error message: %s", std::strerror(ENOENT));
        return ENOENT;
    }
    int fds[2];
    // O_CLOEXEC keeps the original pipe ends out of the started program; the copies made by dup2
    // stay open there. The parent closes its write end after the spawn, since otherwise the read
    // loop would never see the end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const int err = errno;
        log.Printf("CreatePipe ended with error %d", err);
        return err;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the spawn call. The cast only
    // satisfies the parameter type.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        log.Printf("Failed to create process. Last Error: 0x%X", static_cast<unsigned>(rc));
        log.Printf("CreateProcess error message: %s", std::strerror(rc));
        return rc;
    }
    // Read to the end of the output, which is when the program (and whatever
    // it left holding the pipe) is done writing.
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Past the limit, reading goes on but bytes are discarded: a child facing a full pipe
        // would block and never exit. With a limit of 10 and 8 bytes held, 2 more are kept.
        const std::size_t room = limit > output.size() ? limit - output.size() : 0;
        output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    ::close(fds[0]);
    int status = 0;
    // Waiting also reaps the child, so no zombie process remains; an interrupted wait is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Takes the package names from the first line of a dpkg-query -S answer: "udev, systemd:
// /lib/udev/rules.d" gives "udev systemd". Anything that does not have this form gives an empty
// string.
std::string OwningPackages(std::string_view answer) {
    const std::size_t end = answer.find('\n');
    std::string_view line = answer.substr(0, end);
    // The search includes the slash because a name may hold a colon itself: "libsane1:amd64:
    // /lib/x" must be split at the second one.
    const std::size_t colon = line.find(": /");
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string packages;
    std::string_view list = line.substr(0, colon);
    while (!list.empty()) {
        const std::size_t comma = list.find(", ");
        std::string_view name = list.substr(0, comma);
        // One bad name rejects the whole answer, because the names end up in a command line shown
        // to the user. The first character must be a letter or digit, so no name can look like an
        // option.
        if (name.empty() || !std::all_of(name.begin(), name.end(), IsPackageNameChar) ||
            !std::isalnum(static_cast<unsigned char>(name.front())))
            return {};
        if (!packages.empty())
            packages += ' ';
        packages.append(name);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 2);
    }
    return packages;
}

// Builds the path of Settings.ini from the company and product names in the registry. Returns an
// empty path if either is missing or not a plain folder name, or if there is no common data
// folder.
fs::path InstalledSettingsIni() {
    RegistrySettings settings(plat::registry::Root::LocalMachine, 1);
    settings.SetPath("Software\\Qln\\Spanlar\\ProductInfo");
    std::string company, name;
    if (!settings.ReadString("", "Company", company) || !settings.ReadString("", "Name", name))
        return {};
    // Texts of the registry become folder names: only plain names.
    if (!PlainFolderName(company) || !PlainFolderName(name))
        return {};
    const std::string common = plat::CommonAppDataFolder();
    if (common.empty())
        return {};
    (void)plat::CreateFolderChain(common);
    return fs::path(common) / company / name / "Settings.ini";
}

// Returns 0, or the errno value of the first file that could not be deleted, in which case it ends
// there, before the rules are reloaded. Files left to a package do not make it fail.
int DeleteDriverPackages(UnplugLog& log, const UnplugEnvironment& env) {
    const std::vector<fs::path> folders = DistinctFolders(env.rulesFolders);
    std::vector<fs::path> files;
    for (const uint16_t vendorId : env.vendorIds)
        for (const fs::path& file : FindMakerRulesFiles(folders, vendorId))
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(file);
    std::sort(files.begin(), files.end());
    int deleted = 0;
    for (const fs::path& file : files) {
        std::string answer;
        std::string packages;
        bool asked = false;
        // Both names are tried because the dpkg database may hold the file under the other one.
        // The first name with an owner ends the search.
        for (const std::string& name : {file.string(), MergedUsrAlias(file.string())}) {
            if (name.empty())
                continue;
            const int rc = RunAndCapture({"dpkg-query", "-S", name}, answer, kCommandOutputMax, log);
            // 0 owned, 1 owned by nobody; anything else (no dpkg) tells nothing.
            if (rc == 0 || rc == 1)
                asked = true;
            if (rc == 0 && !(packages = OwningPackages(answer)).empty())
                break;
        }
        if (!packages.empty() && !SuitePackages(packages)) {
            // Another package's rules (a generic scanner rule, say): removing
            // that package is not ours to advise.
            log.Printf("Package %s owns %s: left to it", packages.c_str(), file.c_str());
            continue;
        }
        if (!packages.empty()) {
            log.Printf("Package %s owns %s: remove it with apt-get purge %s", packages.c_str(), file.c_str(),
                       packages.c_str());
            // The user has to see the command even when the log is a file; when the log is
            // standard output already, the line would appear twice.
            if (!log.ToStandardOutput()) {
                std::printf("Package %s owns %s: remove it with apt-get purge %s\n", packages.c_str(), file.c_str(),
                            packages.c_str());
                std::fflush(stdout);
            }
            continue;
        }
        if (!asked) {
            // Without an answer from the package manager the file may be a
            // package's: it stays.
            log.Printf("Cannot tell whether a package owns %s: left in place", file.c_str());
            continue;
        }
        if (::unlink(file.c_str()) != 0) {
            const int err = errno;
            log.Printf("Failed to delete %s driver package. Rc=%d", file.c_str(), err);
            return err;
        }
        log.Printf("Deleted %s driver package", file.c_str());
        ++deleted;
    }
    if (files.empty())
        log.Printf("Failed to locate name of INF file");

    std::string output;
    // The reload has to come before the trigger, so that the replayed events are handled by the
    // remaining rules. A failure of either command is logged but does not change the result.
    if (const int rc = RunAndCapture({"udevadm", "control", "--reload"}, output, kCommandOutputMax, log); rc != 0)
        log.Printf("Failed to reload the device rules. Rc=%d", rc);
    if (const int rc = RunAndCapture({"udevadm", "trigger", "--subsystem-match=usb", "--subsystem-match=scsi_generic"},
                                     output, kCommandOutputMax, log);
        rc != 0)
        log.Printf("Failed to apply the device rules. Rc=%d", rc);

    const fs::path ini = InstalledSettingsIni();
    std::error_code ec;
    // The null value removes the key; other settings in the file stay. The error code overload
    // keeps a failing file check from throwing.
    if (!ini.empty() && fs::is_regular_file(ini, ec))
        (void)plat::ini::WriteString("General", "USBdriverVersion", nullptr, ini.string());
    log.Printf("%d drivers deleted", deleted);
    return 0;
}

// Lists a device's ids, the one with the revision before the shorter one. They are lower case
// because MatchesScannerPattern compares exactly.
std::vector<std::string> HardwareIds(const plat::devices::StillImageDevice& device) {
    using plat::devices::DeviceKind;
    std::vector<std::string> ids;
    if (device.kind == DeviceKind::Usb) {
        const std::string base = plat::devices::UsbHardwareId(device.usb.vendorId, device.usb.productId);
        if (!device.revision.empty())
            ids.push_back(Lower(base + "&rev_" + device.revision));
        ids.push_back(Lower(base));
        return ids;
    }
    // 8, 16 and 4 characters are the widths of the vendor, product and revision fields in a SCSI
    // INQUIRY answer.
    const std::string vendorModel = Padded(device.vendor, 8) + Padded(device.model, 16);
    if (device.kind == DeviceKind::Ieee1394) {
        ids.push_back(Lower("1394\\" + vendorModel));
        ids.push_back(Lower("sbp2\\" + vendorModel));
    } else {
        ids.push_back(Lower("scsi\\" + vendorModel + Padded(device.revision, 4)));
        ids.push_back(Lower("scsi\\" + vendorModel));
    }
    return ids;
}

// Looks for the patterns anywhere in the id, which must be lower case. The trailing '_' in
// "quillon_" is the padding of a 7-letter name in an 8-character field, so a vendor called
// "quillonx" does not match.
bool MatchesScannerPattern(std::string_view id, const std::vector<uint16_t>& vendorIds) {
    static constexpr std::string_view kPatterns[] = {
        "scsi\\quillon_",     "scsi\\brisel__&zmv", "1394\\brisel__&zmv", "scsi\\brisel__&qz", "1394\\brisel__&qz",
        "1394\\quillon_",     "sbp2\\quillon_",     "sbp2\\brisel__&zmv", "cmdsetid104d8"};
    for (const std::string_view pattern : kPatterns)
        if (id.find(pattern) != std::string_view::npos)
            return true;
    for (const uint16_t vendorId : vendorIds) {
        char usb[16];
        std::snprintf(usb, sizeof usb, "usb\\vid_%04x", static_cast<unsigned>(vendorId));
        if (id.find(usb) != std::string_view::npos)
            return true;
    }
    return false;
}

// Only logs the matching ids; no device is changed. Returns 1 if the USB devices cannot be listed,
// otherwise 0, also when nothing matches.
int RemoveScannerDevices(UnplugLog& log, const std::vector<uint16_t>& vendorIds) {
    std::vector<plat::devices::UsbDeviceInfo> usb;
    if (!plat::devices::ListUsbDevices(usb))
        return 1;
    std::vector<plat::devices::StillImageDevice> devices;
    // USB entries are left out here because the loop below adds all USB devices; a scanner would
    // otherwise be logged twice.
    for (plat::devices::StillImageDevice& device : plat::devices::ListStillImageDevices())
        if (device.kind != plat::devices::DeviceKind::Usb)
            devices.push_back(std::move(device));
    // Every USB device, not only the catalogue's scanner range: the USB
    // scanner service's scanner is of another vendor id.
    for (const plat::devices::UsbDeviceInfo& info : usb) {
        plat::devices::StillImageDevice device;
        device.kind = plat::devices::DeviceKind::Usb;
        device.internalName = "usb:" + info.portPath;
        char revision[8];
        // A bcdUsb of 0x0200 becomes "0200" and ends up in the id as "&rev_0200".
        std::snprintf(revision, sizeof revision, "%04x", static_cast<unsigned>(info.bcdUsb));
        device.revision = revision;
        device.usb = info;
        devices.push_back(std::move(device));
    }
    for (const plat::devices::StillImageDevice& device : devices) {
        for (const std::string& id : HardwareIds(device)) {
            // The device stays with the kernel: with the rules gone and
            // triggered again its node has the system's default rights.
            if (MatchesScannerPattern(id, vendorIds))
                log.Printf("Device %s: %s", device.internalName.c_str(), id.c_str());
        }
    }
    return 0;
}

int RunUnplug(const fs::path& logPath, const UnplugEnvironment& env) {
    UnplugLog log(logPath);
    const int result = DeleteDriverPackages(log, env);
    // The Windows version test chose the steps; here both always run.
    (void)RemoveScannerDevices(log, env.vendorIds);
    return result;
}

}  // namespace qln::unplug
