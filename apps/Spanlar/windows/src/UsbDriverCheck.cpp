/*
 * Works out what this computer lacks for reading a USB scanner and reports it as a list of items.
 * CheckUsbInstallation first gathers the connected devices, since they decide which items count,
 * then looks at the rule files, the group, the service's state from systemctl and whether each
 * device can be opened. Each finding goes into a UsbCheckReport, from which Installed, MissingText
 * and UsbCheckLogLines derive their answers. UsbCheckOptions can replace the device and group
 * lookups with its own functions; otherwise SystemDevices and SystemGroups ask the running system.
 */
#include "spanlar/windows/UsbDriverCheck.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/device_list.h"
#include "platform/run_program.h"

namespace qln::spanlar {

namespace {

// Both numbers have to match for SystemDevices to mark a node as a service device, which
// CheckUsbInstallation then never tries to open itself.
constexpr uint16_t kServiceVendorId = 0x2e1a;
constexpr uint16_t kServiceProductId = 0x0105;

// Turns "active\n" into "active". Without a newline find gives npos and substr takes the whole
// text; empty output stays empty.
std::string FirstLine(std::string_view output) {
    std::string line(output.substr(0, output.find('\n')));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// Tells two memberships apart: inDatabase is what the group database says now, inSession is what
// this process was given at login. They differ after adduser until the next login. A group that is
// not found leaves all three false.
bool SystemGroups(const std::string& name, bool& exists, bool& inDatabase, bool& inSession) {
    exists = inDatabase = inSession = false;
    const struct group* g = ::getgrnam(name.c_str());
    if (!g)
        return true;
    exists = true;
    // Copied out at once, because g points into storage of the C library that a later group lookup
    // may overwrite.
    const gid_t gid = g->gr_gid;
    if (const struct passwd* pw = ::getpwuid(::getuid())) {
        int count = 64;
        std::vector<gid_t> list(static_cast<std::size_t>(count));
        // With too small a list getgrouplist returns -1 and puts the needed size in count, so a
        // user in 70 groups gets a second call with room for 70.
        if (::getgrouplist(pw->pw_name, pw->pw_gid, list.data(), &count) < 0) {
            list.resize(static_cast<std::size_t>(count));
            ::getgrouplist(pw->pw_name, pw->pw_gid, list.data(), &count);
        }
        // Cuts off the unused entries; they are zero and would otherwise match a group with gid 0.
        list.resize(static_cast<std::size_t>(std::max(count, 0)));
        inDatabase = std::find(list.begin(), list.end(), gid) != list.end();
    }
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> session(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, session.data()) == n)
        inSession = std::find(session.begin(), session.end(), gid) != session.end();
    // getgroups need not include the effective group, so it and the real one are compared
    // separately.
    inSession = inSession || ::getegid() == gid || ::getgid() == gid;
    return true;
}

std::vector<UsbDeviceNode> SystemDevices() {
    std::vector<UsbDeviceNode> nodes;
    // Bus 1, address 7 becomes /dev/bus/usb/001/007; usbfs pads both numbers to three digits.
    auto usbNode = [](const plat::devices::UsbDeviceInfo& d) {
        char path[64];
        std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(d.busNumber),
                      static_cast<unsigned>(d.address));
        return std::filesystem::path(path);
    };
    for (const auto& d : plat::devices::ListMakerUsbScanners())
        nodes.push_back({usbNode(d), false});
    for (const auto& d : plat::devices::ListStillImageDevices())
        if (d.kind != plat::devices::DeviceKind::Usb && !d.devicePath.empty())
            nodes.push_back({d.devicePath, false});
    std::vector<plat::devices::UsbDeviceInfo> all;
    // If the listing fails, no service device is added and the nodes found so far still stand.
    if (plat::devices::ListUsbDevices(all))
        for (const auto& d : all)
            if (d.vendorId == kServiceVendorId && d.productId == kServiceProductId)
                nodes.push_back({usbNode(d), true});
    return nodes;
}

bool RuleInstalled(const std::vector<std::filesystem::path>& folders, const char* name) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder count as "not there" instead of
    // throwing.
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::filesystem::path& f) { return std::filesystem::is_regular_file(f / name, ec); });
}

}  // namespace

// The whole line is compared, so "inactive" does not pass for "active".
bool ReadsActive(std::string_view output) { return FirstLine(output) == "active"; }
bool ReadsEnabled(std::string_view output) {
    const std::string line = FirstLine(output);
    // Words outside this list, such as "disabled" or "masked", and empty output all read as not
    // enabled.
    return line == "enabled" || line == "enabled-runtime" || line == "static" || line == "alias" ||
           line == "indirect" || line == "generated";
}

// Returns the program's exit status, or a negative errno when it did not start or ran out of time.
// Callers can therefore tell "systemctl said no" (above zero) from "systemctl gave no answer"
// (below zero). The buffer is terminated in each of these cases.
int RunAndCapture(const std::string& program, const std::string& arguments, char* buffer, std::size_t size) {
    std::vector<std::string> argv{program};
    for (std::string& a : plat::SplitCommandLine(arguments))
        argv.push_back(std::move(a));
    // One byte is held back for the terminator: a buffer of 512 takes up to 511 bytes of output.
    // The memcpy below relies on this limit.
    const plat::CaptureResult r = plat::RunCapture(argv, size > 0 ? size - 1 : 0);
    if (buffer && size > 0) {
        std::memcpy(buffer, r.output.data(), r.output.size());
        buffer[r.output.size()] = '\0';
    }
    // ENOENT stands in when no error was recorded, so that the result cannot be 0 and pass for
    // success.
    if (!r.started)
        return -(r.error ? r.error : ENOENT);
    if (r.timedOut)
        return -ETIMEDOUT;
    return r.exitStatus;
}

// Items that do not count are passed over, and a report without items is complete.
bool UsbCheckReport::Installed() const {
    return std::all_of(items.begin(), items.end(), [](const UsbCheckItem& i) { return !i.counts || i.present; });
}

// Empty exactly when Installed() is true, as both use the same condition.
std::string UsbCheckReport::MissingText() const {
    std::string text;
    for (const UsbCheckItem& i : items)
        if (i.counts && !i.present)
            text += "- " + i.text + "\n";
    return text;
}

const char* UsbCheckItemName(UsbCheckItemId id) {
    switch (id) {
    case UsbCheckItemId::ServiceRule: return "device rule 70-spanlar-scanner.rules";
    case UsbCheckItemId::LibraryRule: return "device rule 70-qln-scanners.rules";
    case UsbCheckItemId::Group: return "group scanner";
    case UsbCheckItemId::GroupMember: return "member of the group scanner";
    case UsbCheckItemId::SessionMember: return "group scanner in this login session";
    case UsbCheckItemId::Service: return "service spanlar-service.service";
    case UsbCheckItemId::DeviceAccess: return "access to the scanner's device";
    }
    return "?";
}

std::vector<std::string> UsbCheckLogLines(const UsbCheckReport& report) {
    const std::string head = "USB scanner installation: ";
    std::vector<std::string> lines{head + (report.Installed() ? "complete" : "incomplete")};
    for (const UsbCheckItem& i : report.items) {
        std::string line = head + UsbCheckItemName(i.id) + ": " +
                           (i.present ? "present" : i.checkable ? "missing" : "not checkable");
        // What to do is told only where it is to be done: a session item
        // of a user outside the group would say "added after you logged in".
        if (!i.counts)
            line += " (not counted)";
        else if (!i.present && !i.text.empty())
            line += ": " + i.text;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Every item is added whatever is found, so the log shows the full picture; the counts argument
// alone decides whether an absent one makes the installation incomplete.
UsbCheckReport CheckUsbInstallation(const UsbCheckOptions& options) {
    const std::vector<UsbDeviceNode> devices = options.devices ? options.devices() : SystemDevices();
    const bool anyService = std::any_of(devices.begin(), devices.end(), [](const UsbDeviceNode& d) { return d.serviceDevice; });
    const bool anyOther = std::any_of(devices.begin(), devices.end(), [](const UsbDeviceNode& d) { return !d.serviceDevice; });
    // Without a scanner connected every item counts.
    const bool serviceCounts = anyService || devices.empty();
    // With just a service device connected, serviceCounts is true and libraryCounts false; with
    // both kinds connected, both are true.
    const bool libraryCounts = anyOther || devices.empty();
    UsbCheckReport report;
    // The advice text is kept only for an absent item.
    auto add = [&](UsbCheckItemId id, bool present, bool counts, std::string text, bool checkable = true) {
        report.items.push_back({id, present, checkable, counts, present ? std::string() : std::move(text)});
    };

    add(UsbCheckItemId::ServiceRule, RuleInstalled(options.ruleFolders, kServiceRuleName), serviceCounts,
        std::string("The device rule ") + kServiceRuleName + " is not installed: install the package qln-scanner.");
    add(UsbCheckItemId::LibraryRule, RuleInstalled(options.ruleFolders, kLibraryRuleName), libraryCounts,
        std::string("The device rule ") + kLibraryRuleName + " is not installed: install the package qln-scanner.");

    bool exists = false, inDatabase = false, inSession = false;
    (options.groups ? options.groups : SystemGroups)(kScannerGroup, exists, inDatabase, inSession);
    add(UsbCheckItemId::Group, exists, true, "The group scanner does not exist: install the package qln-scanner.");
    // Counts only if the group exists, and the session item only if the user is also in the
    // database. So the user is told the first step that is lacking, not all that follow from it.
    add(UsbCheckItemId::GroupMember, inDatabase, exists,
        "You are not a member of the group scanner: run sudo adduser $USER scanner, then log out and log in again.");
    add(UsbCheckItemId::SessionMember, inSession, exists && inDatabase,
        "You were added to the group scanner after you logged in: log out and log in again.");

    char out[512];
    const int active = RunAndCapture(options.systemctl, std::string("is-active ") + kScannerServiceUnit, out, sizeof out);
    // Has to be read before the next call, which reuses the same buffer.
    const bool activeText = ReadsActive(out);
    const int enabled = RunAndCapture(options.systemctl, std::string("is-enabled ") + kScannerServiceUnit, out, sizeof out);
    const bool enabledText = ReadsEnabled(out);
    // A negative result means no answer from systemctl. The item is then logged as "not
    // checkable", yet it still counts as absent where the service matters.
    if (active < 0 || enabled < 0)
        add(UsbCheckItemId::Service, false, serviceCounts,
            "The USB scanner service could not be checked (systemctl did not run): make sure spanlar-service is "
            "running (sudo systemctl enable --now spanlar-service).",
            false);
    else
        add(UsbCheckItemId::Service, active == 0 && activeText && enabled == 0 && enabledText, serviceCounts,
            "The USB scanner service is not installed or not running: run sudo systemctl enable --now spanlar-service.");

    std::string denied;
    for (const UsbDeviceNode& d : devices) {
        if (d.serviceDevice)
            continue;  // the service opens it, not this user
        // Really opening the device tests the rule, group and session together. O_NONBLOCK keeps
        // the open from waiting on the device, and O_NOCTTY keeps a terminal device from becoming
        // the controlling one.
        const int fd = ::open(d.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0)
            ::close(fd);
        else
            denied += (denied.empty() ? "" : ", ") + d.path.string();
    }
    add(UsbCheckItemId::DeviceAccess, denied.empty(), anyOther,
        "The scanner's device " + denied +
            " cannot be opened for reading and writing: plug the scanner in again (the device rule applies when it is "
            "plugged in).");
    return report;
}

// Nothing is cached: each call lists the devices and runs systemctl twice.
bool IsUsbDriverInstalled() { return CheckUsbInstallation(UsbCheckOptions{}).Installed(); }

}  // namespace qln::spanlar
