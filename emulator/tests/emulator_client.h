// A small raw TCP/UDP client for the emulator tests (loopback only). It follows
// the network client's exchange rules: the 16-byte command area, the first
// status reply, the data phase unless the reply rules it out, the second reply.
#pragma once

#include "transport/scsi_commands.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace emutest {

using Key = std::array<std::uint8_t, 6>;
using Reply = std::array<std::uint8_t, 28>;

struct Result {
    int result = -1;        // 0, 2, 34, other status; -1 when the connection failed
    int lastAsc = 0;
    std::vector<std::uint8_t> data;  // data in
    Reply first{};
    bool secondRead = false;
    Reply second{};
};

class TestClient {
public:
    TestClient() = default;
    explicit TestClient(std::uint16_t port, Key key = {}) : m_key(key) { Connect(port); }
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // 0 or the errno of connect(); the first form connects to 127.0.0.1.
    // from: the local address to connect from (another loopback address
    // stands for another computer); null: the system's choice.
    int Connect(std::uint16_t port);
    int Connect(const char* address, std::uint16_t port, const char* from = nullptr);
    int Fd() const { return m_fd; }
    void Close();
    bool Connected() const { return m_fd >= 0; }
    void SetKey(Key k) { m_key = k; }

    // Raw pieces.
    bool SendArea(std::span<const std::uint8_t> cdb);  // up to 10 bytes, then the key
    bool SendBytes(std::span<const std::uint8_t> bytes);
    bool RecvBytes(std::span<std::uint8_t> out);
    bool ReadReply(Reply& r) { return RecvBytes(r); }
    // True when the peer closed the connection (reads until EOF or the time-out).
    bool PeerClosed();
    // Number of bytes received before EOF (bounded by max).
    std::size_t DrainUntilClosed(std::size_t max);

    // One command by the client's rules for commands other than image reads.
    Result Exchange(const ScsiCommand& cmd, std::span<const std::uint8_t> out = {});
    // One command built from raw bytes with the given direction and length.
    Result ExchangeRaw(std::span<const std::uint8_t> cdb, std::uint32_t direction, std::uint32_t length,
                       std::span<const std::uint8_t> out = {});
    // An image READ (data type 0) by the client's image-read rules.
    Result ReadImage(std::uint32_t length);

private:
    int m_fd = -1;
    Key m_key{};
};

// Short-hands over the command-block builders.
ScsiCommand Tur();
ScsiCommand Inquiry(std::uint32_t length);
ScsiCommand InquiryPage(std::uint8_t page, std::uint32_t length);
ScsiCommand Reserve();
ScsiCommand Release();
ScsiCommand SetWindowCmd(std::uint32_t length);
ScsiCommand ScanCmd(std::uint32_t length);
ScsiCommand ReadCmd(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length);
ScsiCommand SendCmd(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length);
ScsiCommand WriteBufferCmd(std::uint8_t id, std::uint32_t offset, std::uint32_t length);
ScsiCommand ReadBufferCmd(std::uint8_t id, std::uint32_t offset, std::uint32_t length);
ScsiCommand ObjectPositionCmd(std::uint8_t function, std::uint32_t count);
ScsiCommand SendDiagnosticCmd(std::uint32_t length);
ScsiCommand ReceiveDiagnosticCmd(std::uint32_t length);
ScsiCommand BufferStatusCmd(std::uint32_t length);

// A SET WINDOW parameter list (8-byte header and descriptor).
std::vector<std::uint8_t> Window(std::uint16_t dpiX, std::uint16_t dpiY, std::uint32_t offsetX,
                                 std::uint32_t offsetY, std::uint32_t width, std::uint32_t length,
                                 std::uint8_t composition, std::uint8_t bitsPerPixel);

// UDP on loopback: a socket bound to addr:port (port 0: ephemeral); -1 on failure.
int OpenUdp(const char* addr, std::uint16_t port, std::uint16_t* bound = nullptr);
bool SendUdp(int fd, const char* addr, std::uint16_t port, const std::string& text);
// Receives one datagram within timeoutMs; false when none came.
bool RecvUdp(int fd, int timeoutMs, std::string& text);

std::vector<std::string> Fields(const std::string& text);

}  // namespace emutest
