// Helpers of the image-data protocol tests: fast timings, a command channel
// to the emulator, a scripted scanner peer for malformed traffic, and a reader
// loop as the scanner object's READ runs it.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "emulator_client.h"
#include "gigabit/gigabit_protocol.h"

namespace gbtest {

namespace gb = qln::lowlevel::gigabit;

gb::GigabitConfig FastConfig(const std::string& logPath);

// Reads until a non-zero result, a deadline or a byte limit. With `lend` each
// read lends its (zeroed) buffer as the scanner object does, and the outcome
// notes any byte left behind the handed-out ones once the lease has ended.
struct ReadOutcome {
    std::vector<std::uint8_t> bytes;
    int result = 0;
    bool deadline = false;
    bool leftBehind = false;
    std::vector<int> reads;  // the lengths of the reads that brought bytes
    std::chrono::milliseconds elapsed{0};
};
ReadOutcome ReadAll(qln::lowlevel::IImageDataProtocol& m, int capacity, std::chrono::milliseconds limit,
                    bool lend = false);

// The emulator's picture of a window.
struct Picture {
    std::vector<std::uint8_t> window;  // SET WINDOW list
    qlnemu::ImageGeometry geometry;
    std::vector<std::uint8_t> Expected(std::uint32_t scanWidth = 36 * 1200) const;
};
Picture ColourPicture(std::uint16_t dpi, std::uint32_t width, std::uint32_t length);
Picture GreyPicture(std::uint16_t dpi, std::uint32_t width, std::uint32_t length);

// The command channel as the scanner object uses it around a network scan.
class CommandChannel {
public:
    int Connect(const char* address, std::uint16_t port) { return m_client.Connect(address, port); }
    // Both ends of the connection, as the SCAN hands them to the manager.
    bool Addresses(gb::GigabitAddresses& a) const;
    int SetWindow(const std::vector<std::uint8_t>& window);
    int Scan();
    int Send(std::uint8_t type, std::uint16_t qualifier);
    std::vector<std::uint8_t> CameraBlock(int& result);

private:
    emutest::TestClient m_client;
};

// A scanner peer under the test's control: UDP requests arrive on `requests`
// (the command port), datagrams go out from `data` (command port + 1), TCP
// connections come in on `listener` (command port + 1).
class ScriptedPeer {
public:
    explicit ScriptedPeer(const char* address = "127.0.0.2");
    ~ScriptedPeer();
    bool ok() const { return m_requests >= 0; }
    std::uint16_t port() const { return m_port; }
    gb::GigabitAddresses Addresses() const;

    // The next request datagram within the wait; empty when none.
    std::vector<std::uint8_t> NextRequest(int waitMs);
    // The default waits (real time) only bound how long a failing test
    // waits for what always comes: each call returns as soon as it has it.
    // Waits for a properties request and answers it.
    bool AnswerProperties(std::uint16_t ackInterval = 4, std::uint16_t packetSize = 1472, int waitMs = 30000);
    void SendRaw(const std::vector<std::uint8_t>& datagram);
    void Send(std::uint32_t seq, std::uint16_t type, const std::vector<std::uint8_t>& data,
              std::array<std::uint8_t, 4> info = {});
    // Waits for the start request (type 5), skipping other requests.
    bool WaitForStart(int waitMs = 30000);

    // TCP form.
    int AcceptTcp(int waitMs = 30000);  // the connection, or -1
    std::vector<std::uint8_t> RecvTcp(int fd, std::size_t n, int waitMs = 30000);

private:
    std::string m_address;
    std::uint16_t m_port = 0;
    int m_requests = -1, m_data = -1, m_listener = -1;
    sockaddr_in m_client{};
};

std::vector<std::uint8_t> Packet(std::uint32_t seq, std::uint16_t type, const std::vector<std::uint8_t>& data,
                                 std::array<std::uint8_t, 4> info = {});
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed);
std::vector<std::uint8_t> CameraBlockFor(int bytesPerLine);

}  // namespace gbtest
