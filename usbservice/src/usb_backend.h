// What the engine needs of a USB device: its descriptor values, three vendor
// control requests on endpoint 0, a port reset, and asynchronous bulk
// transfers into caller-owned buffers (the shared block's slots), one per
// transfer record 0..512. The real backend uses libusb; the tests put a fake
// scanner behind the same interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace usbservice {

struct UsbDescriptor {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdUsb = 0;
    bool hasBulkIn = false;
    bool hasBulkOut = false;
    int bulkInPacketSize = 0;
};

inline constexpr int kTransferRecords = 513;
inline constexpr uint32_t kControlTimeoutMs = 5000;

class IUsbDevice {
public:
    virtual ~IUsbDevice() = default;
    virtual UsbDescriptor Descriptor() const = 0;
    // Vendor requests to the device: IN fills `data` and returns the bytes
    // moved (-1 on failure); OUT sends no data.
    virtual int ControlIn(uint8_t request, std::span<uint8_t> data, uint32_t timeoutMs) = 0;
    virtual bool ControlOut(uint8_t request, uint32_t timeoutMs) = 0;
    virtual void ResetPort() = 0;

    // Starts a bulk transfer on record `record` (one at a time per record).
    // The buffer stays the transfer's until FinishDataXfer returns.
    virtual bool BeginDataXfer(int record, bool out, uint8_t* buffer, std::size_t length) = 0;
    // True when the record's transfer has completed within `timeoutMs`.
    virtual bool WaitForXfer(int record, uint32_t timeoutMs) = 0;
    // Ends the record's transfer. A transfer that has not completed is
    // cancelled and its completion awaited before this returns, so the buffer
    // may be reused at once. True (with the bytes moved) only for a transfer
    // that completed without error.
    virtual bool FinishDataXfer(int record, std::size_t& moved) = 0;
    // True while the record has a transfer that was begun and not finished.
    virtual bool Pending(int record) const = 0;
    // Cancels every outstanding transfer of one direction and awaits them.
    virtual void Abort(bool out) = 0;
};

class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;
    // Number of devices on the scanner interface.
    virtual int DeviceCount() = 0;
    // Opens the first one; null when there is none or it cannot be opened.
    virtual std::unique_ptr<IUsbDevice> OpenFirst() = 0;
    // Why the last OpenFirst gave no device although there was one (its node
    // refuses us, its interface is taken); empty otherwise.
    virtual std::string OpenFailure() const { return {}; }
};

// The libusb backend: devices of the maker's vendor id.
std::unique_ptr<IUsbBackend> MakeLibusbBackend(uint16_t vendorId);

}  // namespace usbservice
