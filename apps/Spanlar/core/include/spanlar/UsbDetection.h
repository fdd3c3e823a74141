// Whether a USB scanner of the product family is attached, and whether the
// system knows the strings a working driver installation shows for it, and a
// monitor of USB plug and unplug events for the tray window.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

struct udev;
struct udev_monitor;

namespace qln::spanlar {

// Results of DetectUsbScanner.
inline constexpr int kUsbScannerNone = 0;             // no device of the family
inline constexpr int kUsbScannerNoManufacturer = 1;   // product string, no manufacturer string
inline constexpr int kUsbScannerKnown = 2;            // both
inline constexpr int kUsbScannerListFailed = 3;       // the USB bus folder cannot be read

// Looks through the present USB devices (sysfs, the platform's device
// sources) for the maker's vendor id with a product id beginning 00; the
// last matching device that has a product string decides.
int DetectUsbScanner();
// The name the windows use for the same question.
inline int FindUsbScannerWithoutDriver() { return DetectUsbScanner(); }

struct UsbHotplugEvent {
    bool added = false;  // false: removed
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string sysfsName;  // "1-1.2"
};

// udev's PRODUCT property ("2e5a/10/100": vendor, product, device release in
// hexadecimal without leading zeros) into vendor and product id.
bool ParseUsbProductProperty(std::string_view text, uint16_t& vendorId, uint16_t& productId);

// The event of one udev message (its ACTION, PRODUCT and sysfs name, any of
// them may be missing); false when it is not an add or remove of a device of
// the family.
bool HotplugEventOf(const char* action, const char* product, const char* sysname, UsbHotplugEvent& event);

// Follows the kernel's USB device events (libudev, subsystem "usb", devtype
// "usb_device") on a thread of its own and calls the callback there for
// every add or remove of a device of the family. Started and stopped by its
// owner; Stop (and the destructor) returns within 250 ms.
class CUsbHotplugMonitor {
public:
    using Callback = std::function<void(const UsbHotplugEvent&)>;

    CUsbHotplugMonitor() = default;
    ~CUsbHotplugMonitor();
    CUsbHotplugMonitor(const CUsbHotplugMonitor&) = delete;
    CUsbHotplugMonitor& operator=(const CUsbHotplugMonitor&) = delete;

    // False when udev's monitor cannot be made (the callback is never called
    // then) or the monitor already runs.
    bool Start(Callback callback);
    // From the callback itself Stop only asks the thread to end; the next
    // Stop from another thread (or the destructor) waits for it.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run(udev_monitor* monitor, int wakeFd);

    Callback m_callback;
    std::thread m_thread;
    ::udev* m_udev = nullptr;
    ::udev_monitor* m_monitor = nullptr;
    int m_wakeFd = -1;
};

}  // namespace qln::spanlar
