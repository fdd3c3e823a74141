// The scanner side of the image-data protocol for one emulated scanner: UDP
// requests on the command port, UDP data from the command port + 1, and the
// TCP form on the command port + 1. One thread per scanner, joined by Stop.
#pragma once

#include "emulated_scanner.h"
#include "emulator/scanner_emulator.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace qlnemu {

// The three sockets of the protocol, bound by the emulator.
struct GigabitSockets {
    int udpRequests = -1;  // UDP, command port: requests from the library
    int udpData = -1;      // UDP, command port + 1: data to the library
    int tcpListen = -1;    // TCP, command port + 1
};

// Binds the protocol's sockets beside a command port; 0 or an errno value.
int BindGigabitSockets(in_addr address, std::uint16_t commandPort, GigabitSockets& out);
void CloseGigabitSockets(GigabitSockets& s);

class CGigabitServer {
public:
    // isCommandPeer: is the address the library's end of an open command
    // connection to this scanner? Only from there are the transfer properties
    // asked, as the library's acknowledge socket shares that port.
    CGigabitServer(CEmulatedScanner& scanner, std::size_t index, std::uint16_t commandPort, GigabitSockets sockets,
                   std::function<void(CommandLogEntry)> log, std::function<bool(const sockaddr_in&)> isCommandPeer);
    ~CGigabitServer();
    CGigabitServer(const CGigabitServer&) = delete;
    CGigabitServer& operator=(const CGigabitServer&) = delete;

    int Start();  // 0 or errno
    void Stop();
    ImageDataStats Stats() const;

private:
    using Packet = std::vector<std::uint8_t>;

    struct UdpTransfer {
        bool active = false;
        std::uint64_t scan = 0;
        std::deque<Packet> window;   // sent, not yet acknowledged; window[0] has `base`
        std::uint32_t base = 1;
        std::uint32_t next = 1;      // next sequence number to send
        std::uint32_t highest = 0;   // highest sequence number sent so far
        bool endMade = false;
        bool stalled = false;
        std::uint64_t imageBytes = 0;
        std::optional<Packet> held;  // reordering
    };

    struct TcpTransfer {
        int fd = -1;
        std::vector<std::uint8_t> in;
        bool streaming = false;
        std::uint64_t scan = 0;
        // What goes out next: pieces of the kept chart lines (sent without a
        // copy), then the bytes of `out` (rendered raw lines, the trailer).
        std::vector<std::span<const std::uint8_t>> pieces;
        std::size_t piece = 0, skip = 0;  // the next piece, and its bytes already sent
        std::vector<std::uint8_t> out;
        std::size_t outPos = 0;
        bool trailerMade = false;
        bool stalled = false;
        std::uint64_t imageBytes = 0;
        int speedTest = 0;  // 1: test data out, waiting for the acknowledge; 2: the result is out
        int testSpeed = 0;
    };

    void Run();
    void UdpSpeedTest(const std::uint8_t* request, std::size_t n);
    void StartTcpSpeedTest();
    void ReadTcpSpeedTest();
    bool FlushTcp();
    bool FlushTcpPieces();
    bool TcpPending() const { return m_tcp.piece < m_tcp.pieces.size() || m_tcp.outPos < m_tcp.out.size(); }
    int ChosenSpeed(int tested) const;
    void HandleRequest();
    void StartUdp();
    void Acknowledge(std::uint32_t sequence);
    void UdpPump(std::uint64_t nowMs);
    void Transmit(const Packet& p);
    void SendDatagram(const Packet& p);
    // Makes p the packet: header, then n bytes from the pieces.
    static void FillPacket(Packet& p, std::uint32_t seq, std::uint16_t type,
                           const std::vector<std::span<const std::uint8_t>>& pieces, std::size_t n,
                           std::uint16_t sense);
    Packet MakePacket(std::uint32_t seq, std::uint16_t type, const std::uint8_t* data, std::size_t n,
                      std::uint16_t sense) const;
    void AcceptTcp();
    void ReadTcp();
    void TcpPump(std::uint64_t nowMs);
    void CloseTcp();
    bool Roll(std::uint32_t permille);
    void Log(const std::string& note);
    void Count(std::uint64_t ImageDataStats::*field, std::uint64_t n = 1);

    CEmulatedScanner& m_scanner;
    const std::size_t m_index;
    const std::uint16_t m_commandPort;
    GigabitSockets m_sockets;
    std::function<void(CommandLogEntry)> m_log;
    std::function<bool(const sockaddr_in&)> m_isCommandPeer;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    sockaddr_in m_client{};
    bool m_haveClient = false;
    UdpTransfer m_udp;
    std::vector<Packet> m_sparePackets;  // buffers of acknowledged packets
    std::vector<std::span<const std::uint8_t>> m_udpPieces;
    std::vector<std::uint8_t> m_udpRendered;
    TcpTransfer m_tcp;
    std::uint64_t m_nextSendMs = 0;
    std::uint64_t m_rng = 0;
    std::uint64_t m_seed = 0;
    Faults m_faults;

    mutable std::mutex m_statsLock;
    ImageDataStats m_stats;
};

}  // namespace qlnemu
