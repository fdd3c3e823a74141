// The seam between the USB still-image transport and a USB device: the four
// things the transport does with a device (a vendor control write, bulk reads
// and writes, the device descriptor), behind one small interface. The real
// form talks to libusb; tests use a scripted fake, so every exchange rule of
// the transport is tested without hardware.
//
// Results are libusb's (0 or more: success, for control transfers the bytes
// moved; LIBUSB_ERROR_* below 0). The transport turns them into the Windows
// error numbers its callers see through WindowsErrorFromLibusb, the only place
// that mapping is written down.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qln::lowlevel::usbsti {

// Setup values of a vendor control request (the data stage length is the data's).
struct UsbControlSetup {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
};

// The command write: the 14-byte command block goes to the scanner as a
// vendor request on endpoint 0, host to device, addressed to the device, in
// the still-image driver's register-write form (request 0x04 for a write of
// more than one byte, wValue the register offset 0, wIndex 0).
inline constexpr UsbControlSetup kCommandWriteSetup{
    0x40,    // host to device | vendor | device
    0x04,    // register write of more than one byte
    0x0000,  // register offset
    0x0000,  // index
};

// Descriptor type of the device descriptor and its length.
inline constexpr uint8_t kDeviceDescriptorType = 1;
inline constexpr std::size_t kDeviceDescriptorLength = 18;

class IUsbDevice {
public:
    virtual ~IUsbDevice() = default;
    // Sends `data` as the data stage of a vendor control write. Bytes written
    // or a libusb error.
    virtual int ControlWrite(const UsbControlSetup& setup, std::span<const uint8_t> data, unsigned timeoutMs) = 0;
    // One bulk IN transfer of up to buffer.size() bytes; it ends early at a
    // short packet. 0 or a libusb error; `transferred` holds the bytes that
    // arrived, also when the transfer failed part-way.
    virtual int BulkRead(std::span<uint8_t> buffer, int& transferred, unsigned timeoutMs) = 0;
    // One bulk OUT transfer; as BulkRead.
    virtual int BulkWrite(std::span<const uint8_t> data, int& transferred, unsigned timeoutMs) = 0;
    // Asks the device for its 18-byte device descriptor. Bytes received or a libusb error.
    virtual int GetDeviceDescriptor(std::span<uint8_t, kDeviceDescriptorLength> out) = 0;
    // The value the scanner record keeps as its device handle (positive).
    virtual intptr_t NativeHandle() const = 0;
};

class IUsbDeviceOpener {
public:
    virtual ~IUsbDeviceOpener() = default;
    // Opens the device file (e.g. /dev/bus/usb/001/004) and makes its bulk
    // pipes usable. Null with a libusb error when it cannot.
    virtual std::unique_ptr<IUsbDevice> Open(const std::string& devicePath, int& libusbError) = 0;
};

// The libusb form: opens a device by its file without listing the bus (the
// device catalogue of the platform layer does that), claims the first
// interface that has a bulk IN and a bulk OUT endpoint.
std::shared_ptr<IUsbDeviceOpener> CreateLibusbOpener();

// ---------------------------------------------------------------------------
// Windows error numbers the transport's callers see (results and last ASC).
inline constexpr int kWinErrorFileNotFound = 2;
inline constexpr int kWinErrorAccessDenied = 5;
inline constexpr int kWinErrorNotEnoughMemory = 8;
inline constexpr int kWinErrorNotReady = 21;          // 0x80070015: no usable device handle
inline constexpr int kWinErrorCrc = 23;               // data error (cyclic redundancy check)
inline constexpr int kWinErrorGenFailure = 31;        // a device attached to the system is not functioning
inline constexpr int kWinErrorNotSupported = 50;
inline constexpr int kWinErrorInvalidParameter = 87;
inline constexpr int kWinErrorSemTimeout = 121;
inline constexpr int kWinErrorBusy = 170;
inline constexpr int kWinErrorOperationAborted = 995;
inline constexpr int kWinErrorDeviceNotConnected = 1167;

// The Windows error number of a libusb result (0 for success).
int WindowsErrorFromLibusb(int libusbResult);

}  // namespace qln::lowlevel::usbsti
