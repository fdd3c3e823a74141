// The transfer speed tests of the scanner object: how fast data arrive from a
// scanner, so that SET WINDOW never asks for a scan speed the connection cannot
// carry, and for the client's own speed test command.
//
// * USB through the still-image device (type 1) and USB through the USB
//   scanner service (type 5): a timed burst of test data read through the
//   record type's transport. The window form gives a speed as SET WINDOW
//   holds it, the measuring form megabytes per second.
// * Network (type 4): the interface speed test of the image-data protocol
//   (TCP or UDP by the scanner's gigabit properties).
//
// Every test runs on the scanner object's command thread inside its device-lock
// frame and calls the transport directly (posting a command from there would
// wait for itself). Durations come from the platform clock (CSpeedTimer).
#pragma once
#include <cstdint>
#include <memory>

#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_seams.h"
#include "scanner/scanner_transport.h"
#include "speedtest/interface_speed_test.h"
#include "speedtest/speed_timer.h"

namespace qln::lowlevel {

// Bytes 24-27, 93 and 100-103 of inquiry page 0xC1.
inline constexpr uint8_t kSpeedInquiryPage = 0xC1;
inline constexpr int kSpeedInquiryLength = 255;
inline constexpr int kTestSizeOffset = 24;
inline constexpr int kGigabitPropertiesOffset = 93;
inline constexpr int kTransferUnitOffset = 100;
inline constexpr uint8_t kUsbSpeedTestSupported = 0x01;  // in the gigabit properties byte
inline constexpr uint32_t kMegabyte = 1048576;
inline constexpr uint32_t kMaxUsbTestSize = 4194304;     // larger test sizes are taken as 1 MiB
inline constexpr uint32_t kDefaultServiceTransferUnit = 4194304;
inline constexpr int kScannerSenseTestRefused = 0xA015;  // WRITE BUFFER of the test size refused

// What the tests need of the scanner object. Called on the command thread.
class ISpeedTestHost {
public:
    virtual ~ISpeedTestHost() = default;
    // The transport of a record type (kRecordUsbSti, kRecordUsbService); null
    // when the build has none.
    virtual IScannerTransport* Transport(int recordType) = 0;
    virtual ScannerRecord* Record(int index) = 0;
    virtual uint8_t GigabitProperties(int index) = 0;
    virtual bool IsScannerUsb3Connected(int index) = 0;
    virtual bool IsAutoConfigured(int index) = 0;
    // The scanner's API handle (100 and up), under which its speed is kept.
    virtual int ApiHandle(int index) = 0;
    // The scanner object's interface speed now (m_iNetworkSpeed).
    virtual int NetworkSpeed() = 0;
};

class CScanSpeedTests final : public IScanSpeedTests {
public:
    // interfaceTest null: the real test over sockets with its default settings.
    explicit CScanSpeedTests(std::unique_ptr<IInterfaceSpeedTest> interfaceTest = nullptr);
    // The scanner object is made after its speed tests; it is lent here once
    // it exists. Until then every test gives its default.
    void Attach(std::unique_ptr<ISpeedTestHost> host);

    int TestUsbStiSpeed(int index, int requestedSpeed, bool measuring) override;
    int TestUsbServiceSpeed(int index, int requestedSpeed, bool measuring) override;
    int TestNetworkSpeed(int index, int requestedSpeed, bool neverZero) override;

    // The USB read rate through the still-image transport: one SCAN and one
    // timed READ of `bytes`, in units of `unit` bytes per second; 0 on failure.
    double MeasureUsbReadRate(int index, uint32_t bytes, uint32_t unit);

    void StartTimer() { m_timer.StartTimer(); }
    double ElapsedMilliseconds() const { return m_timer.ElapsedMilliseconds(); }

private:
    std::unique_ptr<IInterfaceSpeedTest> m_interfaceTest;
    std::unique_ptr<ISpeedTestHost> m_host;
    CSpeedTimer m_timer;
};

// The host over a BasicSTIScanner (API handles from the process's handle table).
class CBasicStiSpeedHost final : public ISpeedTestHost {
public:
    explicit CBasicStiSpeedHost(BasicSTIScanner& scanner) : m_scanner(scanner) {}
    IScannerTransport* Transport(int recordType) override;
    ScannerRecord* Record(int index) override;
    uint8_t GigabitProperties(int index) override;
    bool IsScannerUsb3Connected(int index) override;
    bool IsAutoConfigured(int index) override;
    int ApiHandle(int index) override;
    int NetworkSpeed() override;

private:
    BasicSTIScanner& m_scanner;
};

// Builds a scanner object with these speed tests plugged in (config.speedTests
// is replaced). interfaceTest null: the real interface test with
// [UDP] TestBeforeScan taken from config.testBeforeScan.
std::unique_ptr<BasicSTIScanner> MakeScannerWithSpeedTests(BasicSTIScannerConfig config,
                                                           std::unique_ptr<IInterfaceSpeedTest> interfaceTest = nullptr);

}  // namespace qln::lowlevel
