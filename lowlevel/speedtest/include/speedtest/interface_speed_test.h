// The interface speed test of gigabit network scanners: before image data
// flow over the image-data protocol, the library asks the scanner for a burst
// of test data on a connection of its own (TCP to the command port + 1, or UDP
// from and to the command port) and finds the speed at which the data arrive
// without loss. The scanner object keeps the result as the scanner's interface
// speed for its next scans.
//
// Both tests run on the scanner object's command thread, one at a time; each
// opens and closes its own sockets on every way out.
#pragma once
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qln::lowlevel {

// The command channel's two ends, as the speed test needs them.
struct SpeedTestEndpoints {
    sockaddr_in local{};    // the near end: this computer's address (UDP binds to it)
    sockaddr_in scanner{};  // the far end: the scanner's address and command port
};

class IInterfaceSpeedTest {
public:
    virtual ~IInterfaceSpeedTest() = default;
    // A positive speed; the negative requested speed (capped at 100) when the
    // test failed. A speed kept for the scanner handle is returned untested.
    virtual int TestSpeedTcp(const SpeedTestEndpoints& endpoints, int requestedSpeed, int scannerHandle) = 0;
    // A positive speed; 0 when even speed 1 loses packets; the negative
    // requested speed when a socket could not be set up. autoConfigured: the
    // network connection was configured automatically and may need a moment
    // before the scanner answers.
    virtual int TestSpeedUdp(const SpeedTestEndpoints& endpoints, int requestedSpeed, bool autoConfigured) = 0;
};

// Where a message of the test goes (the levels of the gigabit protocol's log).
enum class GbeLevel { Error, Information, Detail };
using GbeLogSink = std::function<void(GbeLevel level, const std::string& text)>;

// Every wait of the test; tests shorten them.
struct InterfaceSpeedTimings {
    uint32_t connectWaitMs = 10000;        // TCP connect to the data port
    uint32_t tcpDataWaitMs = 1000;         // silence that fails the TCP test
    uint32_t tcpTotalLimitMs = 120000;     // a stream that never ends fails the TCP test
    uint32_t udpPropertiesWaitMs = 250;    // one wait for the transfer properties
    int udpReadyWaits = 40;                // properties waits for an automatically configured connection
    uint32_t udpPacketWaitMs = 100;        // silence that ends the reception of a pass
};

struct InterfaceSpeedTestConfig {
    // [UDP] TestBeforeScan; 0 or less switches both tests off.
    int testBeforeScan = 1;
    InterfaceSpeedTimings timings;
    // The speed kept for a scanner handle (0: none) and its store. Empty: the
    // process's reservation storage (its unit scan speeds).
    std::function<int16_t(int handle)> storedSpeed;
    std::function<void(int handle, int16_t speed)> storeSpeed;
    // Empty: the library trace as " GbE: " lines (error and information at
    // trace level 1, detail at level 3).
    GbeLogSink log;
};

class CInterfaceSpeedTest final : public IInterfaceSpeedTest {
public:
    explicit CInterfaceSpeedTest(InterfaceSpeedTestConfig config = {});
    int TestSpeedTcp(const SpeedTestEndpoints& endpoints, int requestedSpeed, int scannerHandle) override;
    int TestSpeedUdp(const SpeedTestEndpoints& endpoints, int requestedSpeed, bool autoConfigured) override;

private:
    void Log(GbeLevel level, const std::string& text) const;
    int16_t StoredSpeed(int handle) const;
    void StoreSpeed(int handle, int16_t speed) const;

    InterfaceSpeedTestConfig m_config;
};

// ---- the parts of the tests that need no socket -------------------------------

inline constexpr std::size_t kSpeedTestRequestSize = 22;
inline constexpr std::size_t kSpeedTestRecordSize = 20;
inline constexpr char kEndOfTransmitSequence[] = "END_OF_TXTESTSEQ";  // 16 characters on the wire
inline constexpr char kEndOfSpeedTest[] = "END_OF_SPEEDTEST";
inline constexpr uint8_t kKeepSpeedFlag = 0x80;
inline constexpr int kTcpTestPackets = 96;
inline constexpr int kUdpMaxPasses = 10;
inline constexpr int kUdpUnknownScannerSpeed = 110;
inline constexpr int kMaxTcpTestSpeed = 100;

// The 22-byte request: the image-data protocol's packet header (marker,
// sequence, type, data length 6, the speed in the additional information)
// and 6 data bytes: 2 zero bytes and the number of test packets
// (little-endian, as the header).
std::array<uint8_t, kSpeedTestRequestSize> BuildSpeedTestRequest(uint32_t sequence, uint16_t type, uint32_t speed,
                                                                  uint32_t packets);

// Test packets the UDP test asks for at a speed: 192, or 96 from 10 down.
int UdpTestPacketCount(int speed);
// The UDP test's next lower speed (table 80, 60, 30, 10, 8, 6, 4, 2, 1, 1, 0).
int NextLowerUdpTestSpeed(int speed);

struct UdpPassVerdict {
    bool ends = false;   // the test has its speed
    int nextSpeed = 0;   // otherwise the speed of the next pass
};
// After a pass at `speed` that lost `lost` of `packets` test packets.
UdpPassVerdict JudgeUdpPass(int speed, int packets, int lost);
// The UDP test's result after its last pass.
int UdpTestResult(bool ended, int lastSpeed, int firstSpeed, int lostInLastPass);

}  // namespace qln::lowlevel
