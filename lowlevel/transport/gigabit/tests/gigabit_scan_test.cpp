// Whole scans against the emulator on loopback, both forms of the protocol,
// clean and with the emulator's datagram faults: the reader must get the
// emulator's picture byte for byte and then the end-of-scan sense.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "gigabit_test_support.h"
#include "qln_test_root.h"

using namespace gbtest;
namespace gb = qln::lowlevel::gigabit;

namespace {

constexpr int kFastSpeed = 1000;  // 5 ms pacing

// Gives the IPv4 address as dotted text, the form in which Begin fills both address strings of the
// setup. The buffer starts zeroed, so a failed conversion would yield an empty string, not stray
// bytes.
std::string Dotted(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

struct ScanCase {
    const char* name;
    bool tcp;
    const char* address;
    qlnemu::Faults faults;
    bool lend = false;  // reads lend their buffer, as the scanner object's do
};

// Lets a fault set be written inline in the case table: starts from default Faults, and f changes
// only the fields the case is about. The parameter is a plain function pointer, so a lambda passed
// here cannot capture anything.
qlnemu::Faults With(void (*f)(qlnemu::Faults&)) {
    qlnemu::Faults x;
    f(x);
    return x;
}

class GigabitScan : public ::testing::TestWithParam<ScanCase> {
protected:
    plat::testing::TempRoot root;
};

// Starts an emulator with one gigabit scanner, sets the window, makes the
// manager through the factory as the scanner object does, scans.
struct Session {
    std::unique_ptr<qlnemu::CScannerEmulator> emu;
    CommandChannel channel;
    std::unique_ptr<qln::lowlevel::IImageDataProtocol> mgr;
};

::testing::AssertionResult Begin(Session& s, bool tcp, const char* address, const Picture& pic,
                                 const gb::GigabitConfig& cfg, const qlnemu::Faults& faults) {
    qlnemu::EmulatorSettings es;
    es.address = address;
    es.discovery = false;
    // The two values differ only in bit 0x20, which is set for the TCP form. It has to agree with
    // setup.tcp below, as both come from the same argument.
    es.scanners[0].gigabitProperties = tcp ? 0x24 : 0x04;
    s.emu = std::make_unique<qlnemu::CScannerEmulator>(es);
    // Set before Start, so the faults already apply to the first datagram.
    s.emu->SetFaults(0, faults);
    if (s.emu->Start() != 0)
        return ::testing::AssertionFailure() << "emulator start";
    // The port is asked for only after Start has succeeded.
    if (s.channel.Connect(address, s.emu->CommandPort(0)) != 0)
        return ::testing::AssertionFailure() << "connect";
    if (s.channel.SetWindow(pic.window) != 0)
        return ::testing::AssertionFailure() << "set window";
    gb::GigabitAddresses a;
    if (!s.channel.Addresses(a))
        return ::testing::AssertionFailure() << "addresses";
    qln::lowlevel::ImageDataProtocolSetup setup;
    setup.tcp = tcp;
    // Both ends are taken from the command connection itself. The UDP cases later check that no
    // properties request came from another port.
    setup.localAddress = Dotted(a.local);
    // sockaddr_in holds ports in network byte order; the setup takes them as host integers.
    setup.localPort = ntohs(a.local.sin_port);
    setup.peerAddress = Dotted(a.scanner);
    setup.peerPort = ntohs(a.scanner.sin_port);
    setup.networkSpeed = kFastSpeed;
    s.mgr = gb::MakeGigabitProtocolFactory(cfg)(setup);
    if (!s.mgr || !s.mgr->IsReady())
        return ::testing::AssertionFailure() << "manager not ready";
    // The manager is made and ready before the scan command goes out, so the receiving side exists
    // before the emulator has an image to send.
    if (s.channel.Scan() != 0)
        return ::testing::AssertionFailure() << "scan";
    // Starts as a failure, so success must be reported explicitly by CameraBlock.
    int rc = -1;
    const std::vector<std::uint8_t> cameras = s.channel.CameraBlock(rc);
    if (rc != 0)
        return ::testing::AssertionFailure() << "camera block " << rc;
    s.mgr->SetCameraBytes(cameras.data(), static_cast<int>(cameras.size()));
    if (!s.mgr->StartScan())
        return ::testing::AssertionFailure() << "start scan";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_P(GigabitScan, DeliversTheEmulatorsPictureThenItsEndSense) {
    const ScanCase c = GetParam();
    // 200 dpi colour, 3 x 3 inch: 1800-byte lines, 600 lines, about 740 datagrams.
    const Picture pic = ColourPicture(200, 3 * 1200, 3 * 1200);
    Session s;
    // Begin names the failing step in its result, which ASSERT_TRUE prints before leaving the
    // test.
    ASSERT_TRUE(Begin(s, c.tcp, c.address, pic, FastConfig(root.sub("GbElog.txt")), c.faults));
    // The picture is 1800 x 600 = 1,080,000 bytes, so at 65536 bytes a read it takes at least 17
    // reads with data.
    const ReadOutcome out = ReadAll(*s.mgr, 65536, std::chrono::seconds(30), c.lend);
    EXPECT_FALSE(out.deadline);
    EXPECT_FALSE(out.leftBehind);
    EXPECT_EQ(out.result, 0x3B09);
    const std::vector<std::uint8_t> expected = pic.Expected();
    // Sizes are compared first and fatally, so a short or overlong picture shows up as two numbers
    // instead of a bare false from the content check.
    ASSERT_EQ(out.bytes.size(), expected.size());
    EXPECT_TRUE(out.bytes == expected);

    // The counters are reached through the concrete class, as the session holds only the interface
    // pointer.
    const auto* m = dynamic_cast<gb::CGigabitProtocolMgr*>(s.mgr.get());
    ASSERT_NE(m, nullptr);
    const gb::GigabitStatistics st = m->Statistics();
    const qlnemu::ImageDataStats es = s.emu->ImageDataStatistics(0);
    if (!c.tcp) {
        // Asked from the command connection's port, never from elsewhere.
        EXPECT_GE(es.propertiesRequests, 1u);
        EXPECT_EQ(es.strayPropertiesRequests, 0u);
    }
    // Counters from both sides prove that the fault really happened and was handled; otherwise a
    // case whose faults never fired would pass as a clean scan. At 10 per mille, about 7 of some
    // 740 datagrams are dropped.
    if (c.faults.dropPermille) {
        EXPECT_GT(es.droppedDatagrams, 0u);
        EXPECT_GT(st.retransmitRequests, 0u);
        EXPECT_GT(es.resentPackets, 0u);
    }
    // A datagram overtaking an earlier one must be seen by the manager as a future packet. At 30
    // per mille, about 22 are affected.
    if (c.faults.reorderPermille) {
        EXPECT_GT(es.reorderedDatagrams, 0u);
        EXPECT_GT(st.futurePackets, 0u);
    }
    // The second copy of a datagram arrives after its number was taken, so it must be counted as
    // old, and the byte comparison above shows it was not delivered twice.
    if (c.faults.duplicatePermille) {
        EXPECT_GT(es.duplicatedDatagrams, 0u);
        EXPECT_GT(st.oldPackets, 0u);
    }
    s.mgr->EndScan();
    // The end came from the scanner: nothing to terminate.
    EXPECT_EQ(s.emu->ImageDataStatistics(0).terminateRequests, 0u);
    s.mgr.reset();
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores. Cases with only a delay or ignored acknowledges skip the three counter checks
// and rest on the picture and the end result.
INSTANTIATE_TEST_SUITE_P(
    Forms, GigabitScan,
    ::testing::Values(
        ScanCase{"udp_clean", false, "127.0.0.2", {}},
        ScanCase{"udp_same_address_as_library", false, "127.0.0.1", {}},
        ScanCase{"udp_one_percent_dropped", false, "127.0.0.2", With([](qlnemu::Faults& f) { f.dropPermille = 10; })},
        ScanCase{"udp_reordered", false, "127.0.0.2", With([](qlnemu::Faults& f) { f.reorderPermille = 30; })},
        ScanCase{"udp_duplicated", false, "127.0.0.2", With([](qlnemu::Faults& f) { f.duplicatePermille = 30; })},
        ScanCase{"udp_everything_at_once", false, "127.0.0.2", With([](qlnemu::Faults& f) {
                     // With all three rates non-zero, every counter check in the test runs for
                     // this case.
                     f.dropPermille = 10;
                     f.reorderPermille = 20;
                     f.duplicatePermille = 20;
                     f.faultSeed = 7;
                 })},
        ScanCase{"udp_acknowledges_ignored", false, "127.0.0.2", With([](qlnemu::Faults& f) { f.ignoreAcks = true; })},
        ScanCase{"udp_delayed", false, "127.0.0.2", With([](qlnemu::Faults& f) { f.datagramDelayMs = 1; })},
        ScanCase{"tcp_clean", true, "127.0.0.2", {}},
        ScanCase{"tcp_same_address_as_library", true, "127.0.0.1", {}},
        ScanCase{"tcp_delayed", true, "127.0.0.2", With([](qlnemu::Faults& f) { f.datagramDelayMs = 3; })},
        ScanCase{"tcp_into_lent_buffers", true, "127.0.0.2", {}, true},
        ScanCase{"tcp_delayed_into_lent_buffers", true, "127.0.0.2",
                 With([](qlnemu::Faults& f) { f.datagramDelayMs = 3; }), true},
        ScanCase{"udp_into_lent_buffers", false, "127.0.0.2", {}, true}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

// A scanner that stops sending: the scan ends with the time-out result, soon.
class GigabitSilentScanner : public ::testing::TestWithParam<bool> {
protected:
    plat::testing::TempRoot root;
};

TEST_P(GigabitSilentScanner, EndsTheScanWithTimeOut) {
    const bool tcp = GetParam();
    const Picture pic = ColourPicture(200, 3 * 1200, 3 * 1200);
    qlnemu::Faults f;
    // Stops well inside the 1,080,000-byte picture: 55 full lines make 99,000 bytes, and the stall
    // falls in the 56th.
    f.stallAfterBytes = 100000;
    Session s;
    ASSERT_TRUE(Begin(s, tcp, "127.0.0.2", pic, FastConfig(root.sub("GbElog.txt")), f));
    const ReadOutcome out = ReadAll(*s.mgr, 65536, std::chrono::seconds(10));
    EXPECT_EQ(out.result, gb::kResultTimeOut);
    // Tighter than the 10-second limit given to ReadAll, so a scan that merely ran into that limit
    // fails here.
    EXPECT_LT(out.elapsed, std::chrono::seconds(4));
    const std::vector<std::uint8_t> expected = pic.Expected();
    // Fatal because the three-iterator std::equal below reads as many expected bytes as were
    // received; the bound keeps it inside the expected picture. What did arrive must be an exact
    // prefix.
    ASSERT_LE(out.bytes.size(), 100000u);
    EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), expected.begin()));
}

INSTANTIATE_TEST_SUITE_P(Forms, GigabitSilentScanner, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "tcp" : "udp"; });

// Ending a scan early (OBJECT POSITION): the scanner is told twice to stop.
TEST(GigabitEndScan, TerminatesARunningUdpScanOnTheScanner) {
    plat::testing::TempRoot root;
    // 1800 pixels x 3 bytes x 1800 lines is 9,720,000 bytes, so after one read of at most 65536
    // bytes nearly all of the picture is still outstanding when the scan is ended.
    const Picture pic = ColourPicture(300, 6 * 1200, 6 * 1200);
    Session s;
    ASSERT_TRUE(Begin(s, false, "127.0.0.2", pic, FastConfig(root.sub("GbElog.txt")), {}));
    std::vector<std::uint8_t> buf(65536);
    int received = 0;
    // A read may succeed with nothing received yet, so it is repeated until the first data
    // arrives, at most 200 times.
    for (int i = 0; i < 200 && received == 0; ++i)
        ASSERT_EQ(s.mgr->GetDataFromBuffer(buf.data(), static_cast<int>(buf.size()), received), 0);
    ASSERT_GT(received, 0);
    const auto start = std::chrono::steady_clock::now();
    s.mgr->EndScan();
    // Destroyed inside the timed span, so the two-second limit covers the manager's teardown as
    // well as EndScan.
    s.mgr.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The requests reach the emulator asynchronously, so its counter is polled for up to 100 x 10
    // ms, about a second, and the wait ends as soon as two are seen.
    for (int i = 0; i < 100 && s.emu->ImageDataStatistics(0).terminateRequests < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.emu->ImageDataStatistics(0).terminateRequests, 2u);
}
