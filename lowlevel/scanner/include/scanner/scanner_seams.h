// What the scanner object needs from parts of the library that are built
// elsewhere: the scanner list (still-image devices, the USB scanner service,
// network discovery, registered network scanners), the transfer speed tests
// and the image-data protocol of network scans. Each comes in as an interface;
// the null forms below are what the object uses when nothing is plugged in.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scanner/scanner_record.h"

namespace qln::lowlevel {

// What the scanner object lends its scanner list. Each member may be empty.
struct ScannerListContext {
    // Asks the USB scanner service whether it has a scanner: the service
    // transport's open on a scratch record (index 1), with the device lock as an
    // open takes it. 0 when it has one.
    std::function<int(int index, ScannerRecord& record)> probeUsbService;
    // Gives back what an open left in a record (device handle, still-image
    // device, socket) through the transport of the record's type.
    std::function<void(int index, ScannerRecord& record)> releaseDevice;
    // Opens a scanner as a client's open does (posts CMD_OPEN_SCANNER).
    std::function<int(int index)> openScanner;
    // A new list replaced the table (measured speeds do not survive it).
    std::function<void()> listRebuilt;
    // The transport's own scanner information (IScannerTransport::GetScannerInfo)
    // through the transport of the record's type.
    std::function<int(int index, ScannerRecord& record, int& info1, int& info2, int& isOpen)> scannerInfo;
};

class IScannerListSource {
public:
    virtual ~IScannerListSource() = default;
    // Called once by the scanner object before its command thread starts.
    virtual void Attach(const ScannerListContext&) {}
    // Builds the scanner list into the table (records 1..n); the number of
    // scanners. Runs on the command thread at its start (and again after the
    // thread was restarted), and on an API thread for a rescan.
    virtual int RebuildScannerList(CScannerTable& table) = 0;
    // A USB scanner that lost its device (index) may have come back under
    // another device instance: 0 when the list was rebuilt with it at the same
    // index, else -1005.
    virtual int RecoverScannerList(CScannerTable& table, int index) = 0;
    // The list walk (CMD_GET_NEXT_SCANNER): from *index (or from the start when
    // first is 1) to the next scanner; 0 or -117 at the end.
    virtual int GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) = 0;
    // CMD_GET_SCANNER_INFO.
    virtual int GetScannerInfo(CScannerTable& table, int index, int& info1, int& info2, int& isOpen) = 0;
    // Did the number of still-image devices change since the last list?
    virtual bool HasNoOfStiScannersChanged(CScannerTable& table) = 0;
};

// No scanner sources: the list stays as the table holds it. The walk goes over
// the non-empty records in index order.
class CNullScannerListSource final : public IScannerListSource {
public:
    int RebuildScannerList(CScannerTable& table) override;
    int RecoverScannerList(CScannerTable&, int) override;
    int GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) override;
    int GetScannerInfo(CScannerTable& table, int index, int& info1, int& info2, int& isOpen) override;
    bool HasNoOfStiScannersChanged(CScannerTable&) override { return false; }
};

// The transfer speed tests. The window form (measuring false) gives a speed as
// SET WINDOW holds it; the measuring form gives megabytes per second.
class IScanSpeedTests {
public:
    virtual ~IScanSpeedTests() = default;
    virtual int TestUsbStiSpeed(int index, int requestedSpeed, bool measuring) = 0;
    virtual int TestUsbServiceSpeed(int index, int requestedSpeed, bool measuring) = 0;
    virtual int TestNetworkSpeed(int index, int requestedSpeed, bool neverZero) = 0;
};

class CallerBufferLease;

// The image-data protocol manager of one network scan.
class IImageDataProtocol {
public:
    virtual ~IImageDataProtocol() = default;
    // False when construction failed.
    virtual bool IsReady() const = 0;
    // True when the failure was the protocol's time-out.
    virtual bool TimedOut() const = 0;
    virtual int GetDataFromBuffer(uint8_t* data, int length, int& received) = 0;
    // The caller's buffer of the image reads that follow (nullptr: none):
    // GetDataFromBuffer may copy into it instead of `data` while the lease
    // holds (see caller_buffer.h).
    virtual void SetCallerBuffer(CallerBufferLease* lease) { (void)lease; }
    virtual int GetProperties(uint8_t* data, int length, int& received) = 0;
    virtual void SetCameraBytes(const uint8_t* data, int length) = 0;
    virtual bool StartScan() = 0;
    virtual void EndScan() = 0;
};

struct ImageDataProtocolSetup {
    bool tcp = false;          // gigabit properties bit 0x20
    std::string localAddress;  // dotted IPv4 of the command socket's near end
    uint16_t localPort = 0;    // and its port: the acknowledge socket's port
    std::string peerAddress;   // and of its far end
    uint16_t peerPort = 0;
    int networkSpeed = 0;      // MB/s
};

using ImageDataProtocolFactory = std::function<std::unique_ptr<IImageDataProtocol>(const ImageDataProtocolSetup&)>;

}  // namespace qln::lowlevel
