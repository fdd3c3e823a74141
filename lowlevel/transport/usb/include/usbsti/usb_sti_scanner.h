// UsbSTIScanner: the transport of USB scanners reached directly (record type
// 1). Every command is the same exchange: the 14-byte command block as a
// vendor control write, a 28-byte status reply on the bulk IN pipe, an
// optional data phase on the bulk pipes and, after it, a second status reply.
//
// Reads fetch whole 512-byte packets into the caller's buffer and the last
// packet through a 514-byte scratch buffer; writes go through one 65 536-byte
// staging buffer, padded with zeros to a multiple of 128 bytes. SEND data go
// in pieces of at most 65 536 bytes, image data in pieces of at most 4 MiB.
//
// Results are those of the transport seam; device failures give the Windows
// error numbers of WindowsErrorFromLibusb (23 as -1005, 1167 and 995 also
// mark the device lost). One object serves every type-1 scanner of the
// scanner object; its calls come one at a time (command thread, or an API
// thread inside the device lock).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "scanner/scanner_results.h"
#include "scanner/scanner_transport.h"
#include "usbsti/usb_device.h"

namespace qln::lowlevel {

inline constexpr uint32_t kUsbPacketSize = 512;
inline constexpr uint32_t kUsbTailScratch = 514;
inline constexpr uint32_t kUsbStatusRequest = 30;
inline constexpr uint32_t kUsbStagingSize = 65536;
inline constexpr uint32_t kUsbWritePadding = 128;
inline constexpr uint32_t kUsbImagePiece = 0x400000;  // 4 MiB
inline constexpr uint32_t kUsbReportedMaxTransfer = 1024;
// HRESULTs of the data phases.
inline constexpr int kHresultNotReady = static_cast<int>(0x80070015u);    // no usable device handle
inline constexpr int kHresultInvalidArg = static_cast<int>(0x80070057u);  // write longer than the staging buffer

struct UsbStiConfig {
    // Opens device files; null: libusb.
    std::shared_ptr<usbsti::IUsbDeviceOpener> opener;
    // The device file of a scanner's internal name (the scanner record's name);
    // empty when no such scanner is attached. Null: the platform's device catalogue.
    std::function<std::string(const std::string& internalName)> findDevicePath;
    // The maker's USB vendor id: a descriptor naming another vendor refuses the open.
    uint16_t makerVendorId = plat::devices::kMakerUsbVendorId;
    unsigned commandTimeoutMs = 5000;
    unsigned readTimeoutMs = 120000;
    unsigned writeTimeoutMs = 30000;
};

class UsbSTIScanner final : public IScannerTransport {
public:
    UsbSTIScanner();
    explicit UsbSTIScanner(UsbStiConfig config);
    ~UsbSTIScanner() override;
    UsbSTIScanner(const UsbSTIScanner&) = delete;
    UsbSTIScanner& operator=(const UsbSTIScanner&) = delete;

    const char* Name() const override { return "UsbSTIScanner"; }
    int OpenDevice(TransportCall call, CDeviceLock& deviceLock) override;
    void CloseDevice(TransportCall call) override;
    int LockDevice(TransportCall, uint32_t) override { return 0; }
    int UnlockDevice(TransportCall) override { return 0; }
    bool PingScanner(TransportCall, uint32_t) override { return false; }

    int TestUnitReady(TransportCall call) override;
    int Inquiry(TransportCall call, std::span<uint8_t> data) override;
    int InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) override;
    int Scan(TransportCall call, std::span<const uint8_t> windowList) override;
    int GetBufferStatus(TransportCall call, std::span<uint8_t> data) override;
    int Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
             int& received) override;
    int ReadImageData(TransportCall, uint8_t*, int, int*, int, int) override { return kHresultNotImplemented; }
    int Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) override;
    int SetWindow(TransportCall call, std::span<const uint8_t> window) override;
    int SetTiledThr(TransportCall call, std::span<const uint8_t> table) override;
    int ObjectPosition(TransportCall call, uint32_t function, uint32_t count) override;
    int WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                    uint32_t offset) override;
    int ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                   uint32_t offset) override;
    int ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) override;
    int SendDiagnostic(TransportCall call, std::span<const uint8_t> data) override;
    int ReserveUnit(TransportCall call) override;
    int ReleaseUnit(TransportCall call) override;

    int SetExpectedBytesPerLine(int bytesPerLine) override {
        m_expectedBytesPerLine = bytesPerLine;
        return 0;
    }
    // The reservation key has no effect on this transport's commands.
    void SetReservationKey(const uint8_t*) override {}
    void LoadReservationKey(TransportCall) override {}
    int UseSafeUsbTransfer(TransportCall call, bool on) override;

    int ExpectedBytesPerLine() const { return m_expectedBytesPerLine; }

private:
    using Cdb = std::array<uint8_t, 14>;

    usbsti::IUsbDevice* Device(TransportCall call) const;
    // A failed device call with Windows error `error`: the last ASC and result,
    // the device-lost flag for the errors that mean the device is gone.
    int JudgeDeviceError(TransportCall call, int error) const;

    int SendSCSICommand(TransportCall call, const Cdb& cdb);
    int CheckStatusAndSense(TransportCall call);
    // 0 or an HRESULT; length in: requested, out: bytes that arrived.
    int RawReadData(TransportCall call, uint8_t* buffer, int& length);
    int RawWriteData(TransportCall call, const uint8_t* data, uint32_t length);

    // Command, first status, data phase, second status. `goOn` decides whether
    // a first status of 2 still goes on to the data phase.
    int ExchangeIn(TransportCall call, const Cdb& cdb, std::span<uint8_t> data, bool (*goOn)(TransportCall));
    int ExchangeOut(TransportCall call, const Cdb& cdb, std::span<const uint8_t> data,
                    bool (*goOn)(TransportCall));

    int ScanReadPiece(TransportCall call, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier,
                      int& residue, int& got);
    int ScanReadImagePiece(TransportCall call, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier,
                           int& residue, int& got);
    int ScanSendPiece(TransportCall call, const uint8_t* buffer, uint32_t length, uint8_t dataType,
                      uint16_t qualifier);

    UsbStiConfig m_config;
    int m_expectedBytesPerLine = -1;
    std::vector<uint8_t> m_staging;
    std::array<std::unique_ptr<usbsti::IUsbDevice>, kScannerTableSize> m_devices;
};

}  // namespace qln::lowlevel
