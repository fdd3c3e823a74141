// Fuzz target: what a gigabit scanner sends on its image-data channel, over
// loopback into a real protocol manager. Input: one byte of options (bit 0:
// the TCP form), the 16-byte camera block, then records of a 16-bit
// little-endian length and that many bytes. UDP form: the first record answers
// the properties request, every further record is one datagram. TCP form: the
// records are the stream, in pieces. The image data is then read as the
// scanner object reads it: never more than the buffer, never a crash, and the
// manager always stops.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "fuzz_scratch.h"
#include "gigabit_test_support.h"

namespace gb = qln::lowlevel::gigabit;
using gbtest::ScriptedPeer;

namespace {

gb::GigabitConfig Config() {
    gb::GigabitConfig c = gbtest::FastConfig(plat::testing::FuzzScratch::File("GbElog.txt"));
    c.ringBytes = 65536;
    c.timings.propertiesWaitMs = {10, 10, 10};
    c.timings.firstDataWaitMs = 10;
    c.timings.tcpIdleWaitMs = 5;
    c.timings.readerWaitMs = 5;
    c.timings.spaceWaitStepMs = 5;
    c.timings.connectWaitMs = 500;
    c.timings.sendThreadJoinMs = 200;
    c.timings.maxBackoffUs = 10000;
    return c;
}

ScriptedPeer& Peer() {
    static ScriptedPeer peer;
    if (!peer.ok())
        std::abort();  // no loopback peer: nothing to fuzz
    return peer;
}

void DrainRequests(ScriptedPeer& peer) {
    while (!peer.NextRequest(0).empty()) {
    }
}

std::vector<std::vector<std::uint8_t>> Records(const std::uint8_t* p, std::size_t n) {
    std::vector<std::vector<std::uint8_t>> out;
    while (n >= 2 && out.size() < 64) {
        std::size_t len = static_cast<std::size_t>(p[0] | (p[1] << 8));
        p += 2;
        n -= 2;
        len = std::min(len, n);
        out.emplace_back(p, p + len);
        p += len;
        n -= len;
    }
    return out;
}

void ReadSome(qln::lowlevel::IImageDataProtocol& m) {
    const gbtest::ReadOutcome o = gbtest::ReadAll(m, 4096, std::chrono::milliseconds(40));
    if (o.result == -1)
        std::abort();  // a length outside the caller's buffer
}

void RunUdp(const gb::GigabitConfig& cfg, const std::uint8_t* camera,
            const std::vector<std::vector<std::uint8_t>>& records) {
    ScriptedPeer& peer = Peer();
    DrainRequests(peer);
    std::thread answer([&] {
        for (int i = 0; i < 3; ++i) {
            const auto r = peer.NextRequest(100);
            if (r.size() >= 16 && r[6] == gb::kPacketProperties) {
                if (!records.empty())
                    peer.SendRaw(records[0]);
                return;
            }
        }
    });
    bool ready = false;
    auto mgr = std::make_unique<gb::CGigabitUdpProtocolMgr>(peer.Addresses(), ready, 1000, cfg);
    answer.join();
    if (!ready)
        return;
    mgr->SetCameraBytes(camera, 16);
    if (!mgr->StartScan() || !peer.WaitForStart(200))
        return;
    for (std::size_t i = 1; i < records.size(); ++i)
        peer.SendRaw(records[i]);
    ReadSome(*mgr);
    mgr.reset();
    DrainRequests(peer);
}

void RunTcp(const gb::GigabitConfig& cfg, const std::uint8_t* camera,
            const std::vector<std::vector<std::uint8_t>>& records) {
    ScriptedPeer& peer = Peer();
    bool ready = false;
    auto mgr = std::make_unique<gb::CGigabitTcpProtocolMgr>(peer.Addresses(), ready, 1000, cfg);
    const int fd = peer.AcceptTcp(500);
    if (fd < 0)
        return;
    if (ready) {
        mgr->SetCameraBytes(camera, 16);
        if (mgr->StartScan() && peer.RecvTcp(fd, 16, 200).size() == 16) {
            for (const auto& r : records)
                if (!r.empty())
                    (void)::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            ReadSome(*mgr);
        }
    }
    mgr.reset();
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 17)
        return 0;
    static const gb::GigabitConfig cfg = Config();
    const auto records = Records(data + 17, size - 17);
    if (data[0] & 1)
        RunTcp(cfg, data + 1, records);
    else
        RunUdp(cfg, data + 1, records);
    return 0;
}
