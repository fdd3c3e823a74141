// SCSI and IEEE 1394 scanners (record types 2 and 3) through their SCSI
// generic device: every request block runs as one SG_IO request.
//
// The record's still-image device slot holds this transport's device object
// (the opened /dev/sgN, the catalogue entry it was found by) from OpenDevice
// to CloseDevice; both record types open their device. A record without one
// answers -151 (not open) to every command.
//
// Rules that the scanner library's callers rely on:
// * READ goes in pieces of at most 0xFF000 bytes (0x100000 for IEEE 1394),
//   never more than the device's queue accepts in one request. A piece that
//   comes back short (ILI with the residue in the sense information field, or
//   a good status with a data residue) ends the read with the bytes that
//   arrived; a residue is never taken larger than its piece. End of medium ends
//   the read with the bytes that arrived so far.
// * SEND goes in pieces of at most 65 536 bytes and stops at the first piece
//   that fails, with that piece's result.
// * Results: 0; 2 with the sense code in the last ASC (0x2C00 returned as
//   itself); 8 busy; 34 reservation conflict; 1167 device gone (also marks the
//   record device-lost); -151 not open; -100 a length its command cannot carry.
#pragma once
#include <scsi/sg.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/device_list.h"
#include "scanner/scanner_transport.h"
#include "scsi/sg_device.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel {

// Request status (the still-image driver's code, flags included) of a
// finished SG_IO request: host status first, then driver status, then the
// SCSI status. 0x80 is set when sense bytes were written.
uint8_t SrbStatusFromSgIo(const sg_io_hdr_t& hdr);

// errno as the Windows error number the library reports (2, 5, 170, 1167 ...).
int WindowsErrorFromErrno(int err);

class ScsiSTIScanner final : public IScannerTransport {
public:
    static constexpr uint32_t kReadPiece = 0xFF000;
    static constexpr uint32_t kReadPieceIeee1394 = 0x100000;
    static constexpr uint32_t kSendPiece = kMaxSendPiece;  // 65 536
    static constexpr uint32_t kDeviceLockMs = 30000;
    // How long one command may take in the kernel before it is given up.
    static constexpr uint32_t kCommandTimeoutMs = 300000;

    // A null opener takes the real SCSI generic devices.
    explicit ScsiSTIScanner(std::shared_ptr<scsi::ISgDeviceOpener> opener = nullptr);
    ~ScsiSTIScanner() override;
    ScsiSTIScanner(const ScsiSTIScanner&) = delete;
    ScsiSTIScanner& operator=(const ScsiSTIScanner&) = delete;

    const char* Name() const override { return "ScsiSTIScanner"; }

    // Finds the record's device by its internal name (record.name) in the
    // device catalogue, opens it, takes its lock and checks it answers.
    int OpenDevice(TransportCall call, CDeviceLock& deviceLock) override;
    void CloseDevice(TransportCall call) override;
    int LockDevice(TransportCall call, uint32_t timeoutMs) override;
    int UnlockDevice(TransportCall call) override;
    bool PingScanner(TransportCall, uint32_t) override { return false; }

    int TestUnitReady(TransportCall call) override;
    int Inquiry(TransportCall call, std::span<uint8_t> data) override;
    int InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) override;
    int Scan(TransportCall call, std::span<const uint8_t> windowList) override;
    int GetBufferStatus(TransportCall call, std::span<uint8_t> data) override;
    int Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
             int& received) override;
    int ReadImageData(TransportCall call, uint8_t* buffer, int length, int* received, int a4, int a5) override;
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

    int SetExpectedBytesPerLine(int bytesPerLine) override;
    void SetReservationKey(const uint8_t*) override {}
    void LoadReservationKey(TransportCall) override {}
    int UseSafeUsbTransfer(TransportCall, bool) override { return 0; }

    // CMD_GET_SCANNER_INFO of a type-2 or type-3 scanner: value 1 is the SCSI
    // host (adapter) number, value 2 the target id, both read from sysfs under
    // the device lock. 0, -151 (no device), -1001 (lock failed), or the low 16
    // bits of the failure of a value that could not be read.
    int GetScannerInfo(TransportCall call, int& value1, int& value2, int& isOpen) override;

    int ExpectedBytesPerLine() const { return m_expectedBytesPerLine.load(); }

private:
    struct Device;
    struct IoOutcome {
        uint8_t srbStatus = SRB_STATUS_SUCCESS;
        uint32_t transferred = 0;  // bytes the data phase moved
        uint32_t sgResidue = 0;    // bytes it did not move (clamped to the length)
    };

    static Device* DeviceOf(const ScannerRecord& record);
    int NotOpen(TransportCall call);
    int DoIO(TransportCall call, Device& dev, const ScsiCommand& cmd, uint8_t* data, IoOutcome& out);
    int Command(TransportCall call, const ScsiCommand& cmd, int buildResult, uint8_t* data, size_t size);
    int ReadPiece(TransportCall call, Device& dev, uint8_t* data, uint32_t length, uint8_t dataType,
                  uint16_t qualifier, uint32_t& residue, IoOutcome& out);
    int SendPiece(TransportCall call, Device& dev, const uint8_t* data, uint32_t length, uint8_t dataType,
                  uint16_t qualifier);

    std::shared_ptr<scsi::ISgDeviceOpener> m_opener;
    // Set from API threads, read by the command thread.
    std::atomic<int> m_expectedBytesPerLine{-1};
    std::mutex m_devicesMutex;
    std::vector<std::unique_ptr<Device>> m_devices;  // every device a record holds
};

}  // namespace qln::lowlevel
