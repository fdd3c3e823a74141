// The transport seam of the scanner object: one interface that every kind of
// connection implements (SCSI and IEEE 1394 through the still-image device,
// USB through the still-image device, USB through the USB scanner service,
// network). `BasicSTIScanner` picks the transport by the record type and calls
// it from its device-lock frame; nothing in the command thread knows more about
// a transport than this interface.
//
// Contract common to every operation:
// * It runs on the scanner object's command thread (GetBufferStatus and
//   ReadImageData on an API thread), one call at a time per scanner object,
//   with the API lock and the command lock held by the poster.
// * The frame has already checked that the scanner is open (types 1, 3 and 5),
//   set the record's last ASC to 0, refused a device-lost record and taken the
//   device lock the record type needs. The operation must not take the device
//   lock again, and must not take the API lock or the reservation storage's lock
//   (they come before the device lock).
// * Results are the transports' API results: 0 good status; 2 CHECK CONDITION
//   with the sense code (ASC x 256 + ASCQ) in record.lastAsc and the sense bytes
//   in record.sense; 8 busy; 34 reservation conflict; 0x2C00 when the status
//   reply is missing or unusable (also stored as last ASC); 1167 device gone.
//   A transport that loses its device sets record.deviceLost; the command thread
//   then closes and later reopens the scanner's connections.
// * Buffers are the command's own copies, valid for the call only.
// * A transport may throw; the frame reports "Exception in <operation>" and the
//   command ends with 5 (the command thread is started again for the next one).
//   Throwing is for the unexpected; expected failures are results.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "scanner/scanner_record.h"

namespace qln::lowlevel {

class CDeviceLock;
class CallerBufferLease;

struct TransportCall {
    int index;               // local scanner index 1..99
    ScannerRecord& record;   // the scanner's record
};

class IScannerTransport {
public:
    virtual ~IScannerTransport() = default;
    // Class name for traces ("UsbSTIScanner", ...).
    virtual const char* Name() const = 0;

    // Device work of an open: make the record usable (device handle, still-image
    // device or socket). Runs on the command thread without the device lock;
    // a USB transport takes `deviceLock` itself around the device's first
    // exchange. 0 or a failure result.
    virtual int OpenDevice(TransportCall call, CDeviceLock& deviceLock) = 0;
    // Device work of the last close: give back what OpenDevice made.
    virtual void CloseDevice(TransportCall call) = 0;
    // Type 3 only: the still-image device's own lock. 0 or a negative HRESULT.
    virtual int LockDevice(TransportCall call, uint32_t timeoutMs) = 0;
    virtual int UnlockDevice(TransportCall call) = 0;
    // Network only: does the scanner's address answer within the time-out?
    virtual bool PingScanner(TransportCall call, uint32_t timeoutMs) = 0;

    virtual int TestUnitReady(TransportCall call) = 0;
    virtual int Inquiry(TransportCall call, std::span<uint8_t> data) = 0;
    virtual int InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) = 0;
    virtual int Scan(TransportCall call, std::span<const uint8_t> windowList) = 0;
    virtual int GetBufferStatus(TransportCall call, std::span<uint8_t> data) = 0;
    // The caller's buffer of the image reads that follow (nullptr: none): Read
    // may receive image data into it instead of `data` while the lease holds
    // (see caller_buffer.h).
    virtual void SetCallerBuffer(CallerBufferLease* lease) { (void)lease; }
    // The latest moment (ms of the platform clock, 0: none) by which the
    // transfers of the calls that follow end, failing the connection when
    // they cannot. A transport that takes it (true) may run an image read on
    // the caller's thread: the caller's wait then keeps its bound without the
    // command thread. The others keep the default (false).
    virtual bool SetCallDeadline(uint64_t deadlineMs) {
        (void)deadlineMs;
        return false;
    }
    // received: bytes delivered into data.
    virtual int Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
                     int& received) = 0;
    // Network image data outside the command channel; others: E_NOTIMPL.
    virtual int ReadImageData(TransportCall call, uint8_t* buffer, int length, int* received, int a4, int a5) = 0;
    virtual int Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) = 0;
    virtual int SetWindow(TransportCall call, std::span<const uint8_t> window) = 0;
    virtual int SetTiledThr(TransportCall call, std::span<const uint8_t> table) = 0;
    virtual int ObjectPosition(TransportCall call, uint32_t function, uint32_t count) = 0;
    virtual int WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                            uint32_t offset) = 0;
    virtual int ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                           uint32_t offset) = 0;
    virtual int ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) = 0;
    virtual int SendDiagnostic(TransportCall call, std::span<const uint8_t> data) = 0;
    virtual int ReserveUnit(TransportCall call) = 0;
    virtual int ReleaseUnit(TransportCall call) = 0;

    // Settings the scanner object hands through (no device I/O).
    virtual int SetExpectedBytesPerLine(int bytesPerLine) = 0;
    // Network reservation key (6 bytes; null clears it).
    virtual void SetReservationKey(const uint8_t* key) = 0;
    // Network: load the scanner's stored reservation key before RESERVE/RELEASE.
    virtual void LoadReservationKey(TransportCall call) = 0;
    virtual int UseSafeUsbTransfer(TransportCall call, bool on) = 0;

    // The two values of CMD_GET_SCANNER_INFO that a transport reports itself
    // (the SCSI transport: adapter and target of a type-2 scanner). Runs on the
    // command thread without the device lock. Transports without such values
    // keep the default: E_NOTIMPL, nothing written.
    virtual int GetScannerInfo(TransportCall call, int& value1, int& value2, int& isOpen);

    // Called on another thread than the command thread, when the scanner
    // object ends and its command thread has not ended within the command wait:
    // make the transfer in progress end soon (and every later one fail), so
    // that the thread can be joined. Transports whose every transfer has its
    // own short time-out keep the default, which does nothing.
    virtual void AbortIo() {}
    // USB scanner service only: the service reports a USB 3 connection. Runs on
    // the caller's thread; the others answer false.
    virtual bool IsUsb3Connected() { return false; }
    // USB scanner service only: the service's connection text; a single blank
    // when not connected (and for the other transports).
    virtual std::string ConnectionText() { return " "; }
};

// The transport of a kind of connection that this build does not carry: every
// device operation answers E_NOTIMPL ("not supported") without touching the
// record; opens fail the same way, so the scanner stays closed and device-lost.
class CNullTransport final : public IScannerTransport {
public:
    explicit CNullTransport(const char* name = "NullTransport") : m_name(name) {}
    const char* Name() const override { return m_name; }
    int OpenDevice(TransportCall, CDeviceLock&) override;
    void CloseDevice(TransportCall) override {}
    int LockDevice(TransportCall, uint32_t) override;
    int UnlockDevice(TransportCall) override { return 0; }
    bool PingScanner(TransportCall, uint32_t) override { return false; }
    int TestUnitReady(TransportCall) override;
    int Inquiry(TransportCall, std::span<uint8_t>) override;
    int InquiryPage(TransportCall, std::span<uint8_t>, uint8_t) override;
    int Scan(TransportCall, std::span<const uint8_t>) override;
    int GetBufferStatus(TransportCall, std::span<uint8_t>) override;
    int Read(TransportCall, std::span<uint8_t>, uint8_t, uint16_t, int& received) override;
    int ReadImageData(TransportCall, uint8_t*, int, int*, int, int) override;
    int Send(TransportCall, std::span<const uint8_t>, uint8_t, uint16_t) override;
    int SetWindow(TransportCall, std::span<const uint8_t>) override;
    int SetTiledThr(TransportCall, std::span<const uint8_t>) override;
    int ObjectPosition(TransportCall, uint32_t, uint32_t) override;
    int WriteBuffer(TransportCall, std::span<const uint8_t>, uint8_t, uint8_t, uint32_t) override;
    int ReadBuffer(TransportCall, std::span<uint8_t>, uint8_t, uint8_t, uint32_t) override;
    int ReceiveDiagnostic(TransportCall, std::span<uint8_t>) override;
    int SendDiagnostic(TransportCall, std::span<const uint8_t>) override;
    int ReserveUnit(TransportCall) override;
    int ReleaseUnit(TransportCall) override;
    int SetExpectedBytesPerLine(int) override { return 0; }
    void SetReservationKey(const uint8_t*) override {}
    void LoadReservationKey(TransportCall) override {}
    int UseSafeUsbTransfer(TransportCall, bool) override { return 0; }

private:
    const char* m_name;
};

}  // namespace qln::lowlevel
