// The catalogue of locally attached scanners: what the scanner library's list
// and opens need to know about a SCSI, IEEE 1394 or USB scanner, in place of
// the still-image device list and the image device class in the registry.
//
// Sources:
// * SCSI generic devices (/sys/class/scsi_generic/sgN) whose peripheral type
//   is 6 (scanner), with the inquiry texts the kernel keeps in sysfs. A device
//   whose sysfs path goes through an IEEE 1394 controller ("fw", "firewire" or
//   "sbp" in a path element) is an IEEE 1394 scanner, every other one a SCSI
//   scanner.
// * USB devices listed through libusb, of which the maker's scanners are those
//   with the maker's vendor id and a product id below 0x0100 (the image class's
//   hardware id begins "usb\vid_<vendor>&pid_00").
//
// Both sources are injectable: a test points the sysfs root at a fake tree in
// a temporary folder and installs a USB enumerator with a fixed device list
// (ScopedDeviceSources), so nothing here needs hardware to be tested.
//
// Device files are opened by their users (the transports), never here. On
// Linux they are reached through a udev rule that gives a group access; the
// catalogue lists a device whether or not this user may open it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::devices {

// The maker's USB vendor id: the only place this value is written down. The
// hardware-id prefix and every descriptor check derive from it.
inline constexpr uint16_t kMakerUsbVendorId = 0x2E5A;
// Product ids of the product family's scanners begin with 00.
inline constexpr uint16_t kMakerProductIdMask = 0xFF00;
inline constexpr uint16_t kMakerProductIdPrefix = 0x0000;

// SCSI peripheral device type of a scanner.
inline constexpr int kScsiTypeScanner = 6;

// Still-image hardware configuration values as the scanner list compares them.
inline constexpr int kHwConfigScsi = 2;
inline constexpr int kHwConfigUsb = 4;

// ---------------------------------------------------------------------------
// Hardware ids.

// "usb\vid_xxxx&pid_yyyy", lower-case hexadecimal.
std::string UsbHardwareId(uint16_t vendorId, uint16_t productId);
// "usb\vid_<maker>&pid_00" (19 characters): the common beginning of the
// hardware ids of the maker's USB scanners.
std::string MakerUsbHardwareIdPrefix();
// The rule of the image device class: the id, lower-cased, begins with the
// maker's prefix. Shorter ids never match.
bool MatchesMakerHardwareId(std::string_view hardwareId);
// The same rule on numbers.
bool IsMakerUsbScanner(uint16_t vendorId, uint16_t productId);

// ---------------------------------------------------------------------------
// USB enumeration.

struct UsbDeviceInfo {
    uint8_t busNumber = 0;
    uint8_t address = 0;        // device address on its bus; changes on every re-plug
    std::string portPath;       // "<bus>-<port>[.<port>...]", stable while the cable stays in its port
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdUsb = 0;        // USB version of the device descriptor (0x0200, 0x0300 ...)
    uint8_t maxPacketSize0 = 0;
    int speed = 0;              // libusb speed: 0 unknown, 1 low, 2 full, 3 high, 4 super, 5 super plus
    // The string descriptors the kernel shows for the device (sysfs lister
    // only): a device without such a descriptor has no attribute, which is
    // not the same as an empty text.
    std::string product;
    bool hasProduct = false;
    std::string manufacturer;
    bool hasManufacturer = false;
    std::string serial;
    bool hasSerial = false;
    std::string sysfsName;      // the device's folder name below bus/usb/devices ("1-1.2")
};

// One source of USB devices. Contract: List replaces `out` with every USB
// device present at the moment of the call, in the order the bus reports them;
// it answers false (and an empty list) when USB cannot be listed at all. It
// may be called from any thread; implementations serialise themselves.
class IUsbEnumerator {
public:
    virtual ~IUsbEnumerator() = default;
    virtual bool List(std::vector<UsbDeviceInfo>& out) = 0;
};

// The real enumerator over libusb (a libusb context per call, so it holds no
// state between calls).
std::shared_ptr<IUsbEnumerator> CreateLibusbEnumerator();

// A fixed device list, for tests and for callers that already have one.
class CFixedUsbEnumerator final : public IUsbEnumerator {
public:
    explicit CFixedUsbEnumerator(std::vector<UsbDeviceInfo> devices, bool available = true)
        : m_devices(std::move(devices)), m_available(available) {}
    bool List(std::vector<UsbDeviceInfo>& out) override;

private:
    std::vector<UsbDeviceInfo> m_devices;
    bool m_available;
};

// Every USB device of the sysfs tree of the current sources
// (<sysfs root>/bus/usb/devices: devices, not their interfaces, sorted by
// folder name), with the string descriptors the kernel shows. False (and an
// empty list) when that folder cannot be read. Attribute texts are read up
// to kMaxUsbStringBytes, without their trailing line end.
inline constexpr size_t kMaxUsbStringBytes = 8192;
bool ListSysfsUsbDevices(std::vector<UsbDeviceInfo>& out);

// Every USB device of the current source (any vendor); false when USB cannot
// be listed.
bool ListUsbDevices(std::vector<UsbDeviceInfo>& out);
// The maker's USB scanners of the current source (IsMakerUsbScanner), in the
// source's order.
std::vector<UsbDeviceInfo> ListMakerUsbScanners();
// Device file of a USB device: "<dev root>/bus/usb/BBB/DDD".
std::filesystem::path UsbDevicePath(const UsbDeviceInfo& device);

// ---------------------------------------------------------------------------
// SCSI generic devices.

enum class ScsiBus { Scsi, Ieee1394 };

struct ScsiDeviceInfo {
    std::string sgName;          // "sg3"
    int sgNumber = -1;           // 3
    std::filesystem::path devicePath;  // "<dev root>/sg3"
    std::filesystem::path sysfsPath;   // the device's sysfs folder, links resolved
    int peripheralType = -1;     // from "type"
    ScsiBus bus = ScsiBus::Scsi;
    std::string vendor;          // inquiry texts, trailing blanks removed
    std::string model;
    std::string revision;
    // Host (adapter), channel, target and lun from the device's "H:C:T:L"
    // sysfs name; -1 when the name does not have that form.
    int host = -1;
    int channel = -1;
    int target = -1;
    int lun = -1;
};

// SCSI generic devices of the scanner type, sorted by sg number. Devices whose
// "type" cannot be read or is not 6 are left out.
std::vector<ScsiDeviceInfo> ListScsiScanners();
// One SCSI generic device by its sysfs name ("sg3"), whatever its type; false
// when it is not there.
bool FindScsiDevice(std::string_view sgName, ScsiDeviceInfo& out);

// ---------------------------------------------------------------------------
// The combined catalogue, in place of the still-image device list.

enum class DeviceKind { Scsi, Ieee1394, Usb };

struct StillImageDevice {
    DeviceKind kind = DeviceKind::Scsi;
    // The device's internal name, the key under which the scanner list keeps
    // and re-finds it: "scsi:H:C:T:L", "1394:H:C:T:L" or "usb:<port path>".
    // It stays the same while the device stays where it is plugged in.
    std::string internalName;
    // The still-image hardware configuration: kHwConfigScsi for SCSI and IEEE
    // 1394 devices, kHwConfigUsb for USB devices.
    int hardwareConfiguration = kHwConfigScsi;
    // The device value "InterfaceType": "SCSI", "1394" or "USB".
    std::string interfaceType;
    // The file a transport opens (the image class's "CreateFileName").
    std::filesystem::path devicePath;
    // USB only: the image class's "MatchingDeviceId" (UsbHardwareId).
    std::string matchingDeviceId;
    // Vendor, model and revision texts (SCSI inquiry texts; for USB the ids
    // as four hexadecimal digits and the descriptor's USB version).
    std::string vendor;
    std::string model;
    std::string revision;
    ScsiDeviceInfo scsi;  // SCSI and IEEE 1394 devices
    UsbDeviceInfo usb;    // USB devices
};

// SCSI and IEEE 1394 scanners (sg order) followed by the maker's USB scanners
// (enumeration order). A source that cannot be read adds nothing.
std::vector<StillImageDevice> ListStillImageDevices();
// The entry with this internal name in a fresh listing; false when absent.
bool FindStillImageDevice(std::string_view internalName, StillImageDevice& out);

// ---------------------------------------------------------------------------
// Where the catalogue looks.

struct DeviceSources {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    std::shared_ptr<IUsbEnumerator> usb;  // null: libusb
};

// The sources of the process (the defaults unless a ScopedDeviceSources is alive).
DeviceSources CurrentDeviceSources();

// Installs sources for the process while it lives and puts the previous ones
// back at its end (tests; nested scopes restore in reverse order).
class ScopedDeviceSources {
public:
    explicit ScopedDeviceSources(DeviceSources sources);
    ~ScopedDeviceSources();
    ScopedDeviceSources(const ScopedDeviceSources&) = delete;
    ScopedDeviceSources& operator=(const ScopedDeviceSources&) = delete;

private:
    DeviceSources m_previous;
};

}  // namespace plat::devices
