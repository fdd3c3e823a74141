// The scanner side of the image-data protocol, driven by raw sockets: camera
// block, transfer properties, a UDP transfer acknowledged packet by packet, the
// TCP stream with its trailer, and the datagram faults.
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "emulator_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace emutest;

namespace {

// Plays the library's side of the image-data protocol against an emulator on a second loopback
// address. The Gigabit fixture starts the emulator, opens the command connection and binds two UDP
// sockets, one for data and one for requests and acknowledges. A test sets a window and scans over
// the command connection, then sends a start request by UDP, or by TCP to the next port number.
// What arrives is compared with an image rendered locally by the emulator's own chart or raw-line
// code. Statistics counters show what the wire can't, such as datagrams dropped on purpose.
constexpr const char* kScannerAddress = "127.0.0.2";

// Builds a 16-byte packet header: two 0xFF bytes, the sequence number with its low byte first,
// then the type. Header(10, 4) gives FF FF 0A 00 00 00 04 and nine zeros. Just the low byte of the
// type is stored, which is enough for the types 3, 4, 5 and 7 used here.
std::vector<std::uint8_t> Header(std::uint32_t seq, std::uint16_t type) {
    std::vector<std::uint8_t> h(16, 0);
    h[0] = h[1] = 0xFF;
    for (int i = 0; i < 4; ++i) h[2 + i] = static_cast<std::uint8_t>(seq >> (8 * i));
    h[6] = static_cast<std::uint8_t>(type);
    return h;
}
// The cast keeps the top byte out of signed arithmetic, where shifting a value of 128 or more by
// 24 would not fit an int. Like the two readers below it indexes without a check, so test the
// packet size first.
std::uint32_t Seq(const std::vector<std::uint8_t>& p) { return p[2] | (p[3] << 8) | (p[4] << 16) | (std::uint32_t{p[5]} << 24); }
int Type(const std::vector<std::uint8_t>& p) { return p[6] | (p[7] << 8); }
int DataLength(const std::vector<std::uint8_t>& p) { return p[8] | (p[9] << 8); }

// Members are destroyed in reverse order: the command connection closes before the emulator it
// talks to goes away.
struct Gigabit {
    qlnemu::CScannerEmulator emu;
    TestClient cmd;
    int udp = -1;  // the library's data socket: 127.0.0.1 at the command port number
    int ack = -1;  // its acknowledge socket: the command connection's local port
    std::uint16_t port = 0;
    std::vector<std::uint8_t> window = Window(100, 100, 0, 0, 1200, 600, 2, 8);  // 100 x 50, grey

    // A pipelineFamily below 0 keeps the ordinary scanner; 0 or more turns on the pipeline model
    // with that family code.
    static qlnemu::EmulatorSettings Settings(std::uint8_t props, int pipelineFamily) {
        qlnemu::EmulatorSettings s;
        s.address = kScannerAddress;
        s.discovery = false;
        s.scanners[0].gigabitProperties = props;
        // 16 header bytes and 1000 data bytes, so packet counts are easy to work out: 5000 image
        // bytes fill five packets.
        s.scanners[0].gigabitPacketSize = 16 + 1000;
        if (pipelineFamily >= 0) {
            s.scanners[0].pipelineScanner = true;
            s.scanners[0].familyCode = static_cast<std::uint8_t>(pipelineFamily);
        }
        return s;
    }
    explicit Gigabit(std::uint8_t props = 0x04, const qlnemu::Faults& f = {}, int pipelineFamily = -1)
        : emu(Settings(props, pipelineFamily)) {
        // Set before Start(), so the faults are in force from the first connection on.
        emu.SetFaults(0, f);
        // A constructor can't use ASSERT, so a failed start leaves both sockets at -1 and the
        // client unconnected; the tests find out through their own first checks.
        if (emu.Start() != 0) return;
        port = emu.CommandPort(0);
        cmd.Connect(kScannerAddress, port);
        // One exchange: the emulator has taken the connection before any request.
        cmd.Exchange(BufferStatusCmd(4));
        // The same port number is free to bind here because the emulator sits on 127.0.0.2.
        udp = OpenUdp("127.0.0.1", port);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        // The acknowledge socket copies the local port of the TCP connection, which is how the
        // emulator recognises the library. It therefore has to be opened after Connect().
        if (cmd.Connected() && ::getsockname(cmd.Fd(), reinterpret_cast<sockaddr*>(&local), &len) == 0)
            ack = OpenUdp("127.0.0.1", ntohs(local.sin_port));
    }
    ~Gigabit() {
        if (udp >= 0) ::close(udp);
        if (ack >= 0) ::close(ack);
    }
    // SET WINDOW must come before SCAN; false if either is refused. It sends the current window
    // member, so a test changes that first.
    bool Scan() {
        if (cmd.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result != 0) return false;
        const std::vector<std::uint8_t> list = {0};
        return cmd.Exchange(ScanCmd(1), list).result == 0;
    }
    void Request(const std::vector<std::uint8_t>& h) { RequestFrom(ack, h); }
    void RequestFrom(int fd, const std::vector<std::uint8_t>& h) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, kScannerAddress, &sa.sin_addr);
        ::sendto(fd, h.data(), h.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // Waits up to waitMs for one datagram on the data socket. An empty vector means none came or
    // the read failed, so check the size before using Seq() or Type().
    std::vector<std::uint8_t> Datagram(int waitMs) {
        pollfd p{udp, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1) return {};
        // Larger than the biggest possible UDP datagram, so nothing is cut off.
        std::vector<std::uint8_t> b(70000);
        const ssize_t n = ::recv(udp, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    // Renders the image for the default window only: 1200 x 600 units at 100 dpi are 100 x 50
    // pixels, 5000 bytes in 8-bit grey. A test that replaces the window can't compare against it.
    std::vector<std::uint8_t> Expected() const {
        qlnemu::ImageGeometry g;
        g.dpiX = g.dpiY = 100;
        g.width = 1200;
        g.length = 600;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(g.TotalBytes()));
        qlnemu::RenderChartBytes(g, 36 * 1200, 0, out);
        return out;
    }
};

}  // namespace

TEST(EmulatorGigabit, CameraBlockAddsUpToTheLine) {
    Gigabit g;
    ASSERT_TRUE(g.cmd.Connected());
    EXPECT_EQ(g.cmd.Exchange(ReadCmd(0xFF, 2, 16)).lastAsc, 0x2C00);  // no window yet
    g.window = Window(300, 300, 0, 0, 30 * 1200, 1200, 5, 24);        // 9000 pixels, 27000 bytes
    ASSERT_TRUE(g.Scan());
    const Result r = g.cmd.Exchange(ReadCmd(0xFF, 2, 16));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.data.size(), 16u);
    int sum = 0;
    // Eight 16-bit counts, high byte first, one per camera; their sum must be the bytes of one
    // line, here 9000 pixels x 3.
    for (int i = 0; i < 8; ++i) sum += (r.data[2 * i] << 8) | r.data[2 * i + 1];
    EXPECT_EQ(sum, 27000);

    qlnemu::Faults f;
    // The fault shortens the answer to 12 bytes although 16 are asked for.
    f.cameraBlockLength = 12;
    g.emu.SetFaults(0, f);
    EXPECT_EQ(g.cmd.Exchange(ReadCmd(0xFF, 2, 16)).data.size(), 12u);
}

// The camera block belongs to every scanner with a window, not only to
// those that speak the image-data protocol.
TEST(EmulatorGigabit, ScannerWithoutTheProtocolHasItsCameraBlockToo) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    EXPECT_EQ(c.Exchange(ReadCmd(0xFF, 2, 16)).lastAsc, 0x2C00);  // no window yet
    const std::vector<std::uint8_t> w = Window(100, 100, 0, 0, 1200, 600, 2, 8);
    ASSERT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(w.size())), w).result, 0);
    const Result r = c.Exchange(ReadCmd(0xFF, 2, 16));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.data.size(), 16u);
    int total = 0;
    for (std::size_t i = 0; i < 16; i += 2) total += r.data[i] << 8 | r.data[i + 1];
    EXPECT_EQ(total, 100);  // 100 gray pixels a line
}

// The transfer properties are answered only to the library's end of the
// command connection; a request from any other port is ignored, as a scanner
// that knows the library only by that connection does.
TEST(EmulatorGigabit, AnswersTransferPropertiesOnlyFromTheCommandConnectionsPort) {
    Gigabit g;
    ASSERT_GE(g.udp, 0);
    ASSERT_GE(g.ack, 0);
    // The stray request goes first, from the data socket. If it were answered, the counters below
    // would differ even if the extra datagram came too late for the zero wait.
    g.RequestFrom(g.udp, Header(0, 7));
    g.Request(Header(0, 7));
    const auto p = g.Datagram(2000);
    // 16 header bytes plus three 16-bit values, low byte first; the last is the packet size from
    // Settings(), 1016.
    ASSERT_EQ(p.size(), 22u);
    EXPECT_EQ(Type(p), 7);
    EXPECT_EQ(DataLength(p), 6);
    EXPECT_EQ(p[16] | (p[17] << 8), 110);
    EXPECT_EQ(p[18] | (p[19] << 8), 16);
    EXPECT_EQ(p[20] | (p[21] << 8), 1016);
    EXPECT_TRUE(g.Datagram(0).empty()) << "the stray request was answered too";
    EXPECT_EQ(g.emu.ImageDataStatistics(0).propertiesRequests, 1u);
    EXPECT_EQ(g.emu.ImageDataStatistics(0).strayPropertiesRequests, 1u);
}

TEST(EmulatorGigabit, StartWithoutScanEndsAtOnce) {
    Gigabit g;
    ASSERT_GE(g.udp, 0);
    g.Request(Header(0, 5));
    const auto p = g.Datagram(2000);
    ASSERT_GE(p.size(), 16u);
    // With no scan to send, the transfer consists of its end packet (type 2) as number 1, with the
    // ASC in byte 12 and the ASCQ in byte 13.
    EXPECT_EQ(Type(p), 2);
    EXPECT_EQ(Seq(p), 1u);
    EXPECT_EQ(p[12], 0x2C);
    EXPECT_EQ(p[13], 0x00);
}

TEST(EmulatorGigabit, UdpTransferDeliversTheChartAndEndsWithEndOfMedium) {
    Gigabit g;
    ASSERT_TRUE(g.Scan());
    g.Request(Header(0, 5));
    std::vector<std::uint8_t> image;
    std::uint32_t expected = 1;
    bool ended = false;
    // The bound is merely a guard against a transfer that never ends; 5000 bytes at 1000 a packet
    // need far fewer rounds.
    for (int i = 0; i < 200 && !ended; ++i) {
        const auto p = g.Datagram(2000);
        ASSERT_GE(p.size(), 16u);
        ASSERT_EQ(Seq(p), expected);
        ASSERT_EQ(p.size(), 16u + DataLength(p));
        image.insert(image.end(), p.begin() + 16, p.end());
        // Type 3 acknowledges the packet just received. The end packet is acknowledged too, before
        // the loop stops.
        g.Request(Header(expected, 3));
        ++expected;
        if (Type(p) == 2) {
            ended = true;
            // 3B/09 is the SCSI code for a read past the end of the medium, the normal end of an
            // image here.
            EXPECT_EQ(p[12], 0x3B);
            EXPECT_EQ(p[13], 0x09);
        }
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(image, g.Expected());
    // The emulator counts the transfer in its own time after the last acknowledge. Datagram(10)
    // serves as a 10 ms pause, so this waits about half a second at most.
    for (int i = 0; i < 50 && g.emu.ImageDataStatistics(0).transfersCompleted == 0; ++i) g.Datagram(10);
    EXPECT_EQ(g.emu.ImageDataStatistics(0).transfersCompleted, 1u);
}

TEST(EmulatorGigabit, WindowWaitsForAcknowledgesAndRetransmitGoesBack) {
    Gigabit g;
    g.window = Window(100, 100, 0, 0, 12000, 6000, 2, 8);  // 500 000 bytes: 500 packets
    ASSERT_TRUE(g.Scan());
    g.Request(Header(0, 5));
    std::uint32_t last = 0;
    // Reads without acknowledging until 200 ms pass in silence, which shows that the sender has
    // stopped by itself.
    while (true) {
        const auto p = g.Datagram(200);
        if (p.empty()) break;
        last = Seq(p);
    }
    EXPECT_EQ(last, 32u);  // twice the acknowledge interval, then silence
    // Type 4 asks for sending to resume at the given number, so packet 10 comes again although 32
    // were already sent.
    g.Request(Header(10, 4));
    const auto p = g.Datagram(2000);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(Seq(p), 10u);
    EXPECT_GT(g.emu.ImageDataStatistics(0).resentPackets, 0u);
}

TEST(EmulatorGigabit, DropFaultSendsNothing) {
    qlnemu::Faults f;
    f.dropPermille = 1000;
    Gigabit g(0x04, f);
    ASSERT_TRUE(g.Scan());
    g.Request(Header(0, 5));
    EXPECT_TRUE(g.Datagram(300).empty());
    // Tells a dropped packet from a transfer that never began: the silence above would look the
    // same.
    EXPECT_GT(g.emu.ImageDataStatistics(0).droppedDatagrams, 0u);
}

TEST(EmulatorGigabit, TcpStreamEndsWithTheTrailer) {
    // Both TCP tests pass 0x24, the fixture's default 0x04 with bit 0x20 added.
    Gigabit g(0x24);
    ASSERT_TRUE(g.Scan());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(g.port + 1));
    ::inet_pton(AF_INET, kScannerAddress, &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    const auto start = Header(0, 5);
    ASSERT_EQ(::send(fd, start.data(), start.size(), 0), 16);
    std::vector<std::uint8_t> all;
    // There are no packet headers or acknowledges on this path; the stream ends when the emulator
    // closes it, or after 3 seconds of silence.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1) break;
        std::uint8_t buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.insert(all.end(), buf, buf + n);
    }
    ::close(fd);
    const auto expected = g.Expected();
    // The trailer is 20 bytes: 16 of text, the two sense bytes with the ASCQ first, and two more.
    // The size check also keeps the comparisons below inside the buffer.
    ASSERT_EQ(all.size(), expected.size() + 20);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.begin()));
    EXPECT_EQ(std::memcmp(all.data() + expected.size(), "SENSEFROMSCANNER", 16), 0);
    EXPECT_EQ(all[expected.size() + 16], 0x09);  // ASCQ
    EXPECT_EQ(all[expected.size() + 17], 0x3B);  // ASC
}

// A pipeline scanner's raw lines take the TCP form of the protocol too, and
// its camera block gives each camera's bytes of a raw line.
TEST(EmulatorGigabit, PipelineScannerStreamsItsRawLines) {
    Gigabit g(0x24, {}, qlnemu::kPipelineCisFamily);
    auto model = qlnemu::CPipelineModel::ForFamily(qlnemu::kPipelineCisFamily);
    const qlnemu::ModeGeometry& mode = *model->Mode(600);
    // Cameras 0 and 2: their first 64 and 16 sensor positions.
    std::vector<std::vector<std::uint8_t>> memory(mode.cameras.size());
    // One bit per sensor position: 8 bytes of 0xFF select 64 positions, the two bytes for camera 2
    // select 16. The other cameras stay empty.
    memory[0] = std::vector<std::uint8_t>(8, 0xFF);
    memory[2] = {0xFF, 0xFF};
    for (std::size_t board : {0u, 2u}) {
        // On the wire the board number comes before the bits, so board 0 takes 9 bytes and board 2
        // takes 3.
        std::vector<std::uint8_t> block{static_cast<std::uint8_t>(board)};
        block.insert(block.end(), memory[board].begin(), memory[board].end());
        ASSERT_EQ(g.cmd.Exchange(WriteBufferCmd(0x95, 0, static_cast<std::uint32_t>(block.size())), block).result, 0);
    }
    g.window = Window(100, 200, 0, 0, 1200, 1200, 5, 48);  // colour 16 bits, 200 lines
    ASSERT_TRUE(g.Scan());
    const Result cameras = g.cmd.Exchange(ReadCmd(0xFF, 2, 16));
    ASSERT_EQ(cameras.result, 0);
    ASSERT_EQ(cameras.data.size(), 16u);
    // Each position gives three colours of 2 bytes: 64 x 6 = 384 bytes for camera 0, none for
    // camera 1, 16 x 6 = 96 for camera 2.
    EXPECT_EQ(cameras.data[0] << 8 | cameras.data[1], 64 * 6);
    EXPECT_EQ(cameras.data[2] << 8 | cameras.data[3], 0);
    EXPECT_EQ(cameras.data[4] << 8 | cameras.data[5], 16 * 6);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(g.port + 1));
    ::inet_pton(AF_INET, kScannerAddress, &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    const auto start = Header(0, 5);
    ASSERT_EQ(::send(fd, start.data(), start.size(), 0), 16);
    std::vector<std::uint8_t> all;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1) break;
        std::uint8_t buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.insert(all.end(), buf, buf + n);
    }
    ::close(fd);
    // Built from the same memory that was written to the scanner and the same 200 lines; with
    // other bits the line length, and so the total, would no longer match.
    qlnemu::CRawLineLayout layout(model, qlnemu::RawScanSetup{600, true, 2, 200, 0, 200}, memory);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(layout.TotalBytes()));
    layout.RenderBytes(0, expected);
    ASSERT_EQ(all.size(), expected.size() + 20);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.begin()));
    EXPECT_EQ(std::memcmp(all.data() + expected.size(), "SENSEFROMSCANNER", 16), 0);
}
