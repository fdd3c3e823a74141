/*
 * Finds the maker's USB scanner in two ways: one pass over the device list, and a thread that
 * reports when it is plugged in or removed. Start opens a udev monitor and a wake descriptor and
 * hands both to the thread; there Run waits, HotplugEventOf filters, and matching events go to the
 * owner's callback on that same thread. The callback is set before the thread starts and cleared
 * after it is joined, which stands in for a lock.
 */
#include "spanlar/UsbDetection.h"

#include "platform/device_list.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace qln::spanlar {

namespace dev = plat::devices;

int DetectUsbScanner() {
    std::vector<dev::UsbDeviceInfo> devices;
    if (!dev::ListSysfsUsbDevices(devices)) return kUsbScannerListFailed;
    int result = kUsbScannerNone;
    for (const auto& d : devices) {
        if (!dev::IsMakerUsbScanner(d.vendorId, d.productId)) continue;
        // The product string stands for the bus-reported description: a
        // device without it tells nothing, as a device without that property.
        if (!d.hasProduct) continue;
        // There is no early exit: with several matching devices, the last one listed that has a
        // product string decides the result.
        result = d.hasManufacturer ? kUsbScannerKnown : kUsbScannerNoManufacturer;
    }
    return result;
}

namespace {

// Digits add up from the left: "1a2" gives 1, then 1*16+10 = 26, then 26*16+2 = 418. Four digits
// at most keep the value within 65535, so the cast loses nothing. Empty text or a "0x" prefix is
// refused, and out stays untouched.
bool ParseHexField(std::string_view text, uint16_t& out) {
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (char c : text) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

// Both slashes are required, and what follows the second is not looked at. In "1a2/b/100" they
// stand at 3 and 5, so the vendor is "1a2" and the product has 5-3-1 = 1 character, "b".
bool ParseUsbProductProperty(std::string_view text, uint16_t& vendorId, uint16_t& productId) {
    const size_t first = text.find('/');
    if (first == std::string_view::npos) return false;
    const size_t second = text.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    uint16_t v = 0, p = 0;
    if (!ParseHexField(text.substr(0, first), v) || !ParseHexField(text.substr(first + 1, second - first - 1), p))
        return false;
    vendorId = v;
    productId = p;
    return true;
}

// A null action or product is refused, while a null sysname only leaves the name at its default.
// The result is built in a local, so the caller's event changes only on true.
bool HotplugEventOf(const char* action, const char* product, const char* sysname, UsbHotplugEvent& event) {
    if (!action || !product) return false;
    const std::string_view a(action);
    if (a != "add" && a != "remove") return false;
    UsbHotplugEvent e;
    if (!ParseUsbProductProperty(product, e.vendorId, e.productId)) return false;
    if (!dev::IsMakerUsbScanner(e.vendorId, e.productId)) return false;
    e.added = a == "add";
    if (sysname) e.sysfsName = sysname;
    event = std::move(e);
    return true;
}

CUsbHotplugMonitor::~CUsbHotplugMonitor() { Stop(); }

bool CUsbHotplugMonitor::Start(Callback callback) {
    // A thread that ended by itself or was stopped from the callback is still joinable, so Stop
    // must be called from outside before a new Start.
    if (m_thread.joinable()) return false;
    m_udev = udev_new();
    if (!m_udev) return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter goes in before receiving is enabled, because udev applies it to the socket at
    // that point.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        Stop();
        return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        Stop();
        return false;
    }
    m_callback = std::move(callback);
    try {
        // The thread gets its own copies of the pointer and the descriptor; both stay valid until
        // Stop has joined it.
        m_thread = std::thread([this, monitor = m_monitor, wakeFd = m_wakeFd] { Run(monitor, wakeFd); });
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    return true;
}

void CUsbHotplugMonitor::Stop() {
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        // Called from the callback: the thread ends after it returns; the
        // owner's next Stop (or the destructor) joins it and frees the rest.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
        return;
    }
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The thread waits on this descriptor beside udev's: it ends at once.
        [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
        // The join comes before the close and the unrefs below, since Run may still be using them.
        m_thread.join();
    }
    if (m_wakeFd >= 0) close(m_wakeFd);
    m_wakeFd = -1;
    if (m_monitor) udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev) udev_unref(m_udev);
    m_udev = nullptr;
    m_callback = nullptr;
}

void CUsbHotplugMonitor::Run(udev_monitor* monitor, int wakeFd) {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // A bounded wait, so a lost wake-up still ends the thread in time.
        const int n = poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        uint64_t pending = 0;
        // The descriptor is non-blocking, so with no wake-up pending this read fails at once and
        // the loop goes on.
        if (read(wakeFd, &pending, sizeof pending) > 0) return;
        if (!(fds[0].revents & POLLIN)) continue;
        udev_device* device = udev_monitor_receive_device(monitor);
        if (!device) continue;
        UsbHotplugEvent event;
        // A removed device has no attributes left; its PRODUCT property stays.
        if (HotplugEventOf(udev_device_get_action(device), udev_device_get_property_value(device, "PRODUCT"),
                           udev_device_get_sysname(device), event) &&
            m_callback) {
            // The owner's failure must not end the process from this thread.
            try {
                m_callback(event);
            } catch (...) {
            }
        }
        udev_device_unref(device);
    }
}

}  // namespace qln::spanlar
