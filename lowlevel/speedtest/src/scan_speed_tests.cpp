/*
 * Runs the speed tests of USB and network scanners and turns what they measure into the numbers
 * callers expect. A USB test reads the inquiry page, writes a test size, starts a scan, times the
 * reads and ends the test mode. A network test takes both addresses from the open socket and hands
 * them to the TCP or UDP interface test. Scanner, transport and settings are reached through an
 * attached host; until there is one, each test gives a fallback value. MakeScannerWithSpeedTests
 * connects the objects, which need each other, in the one order that works.
 */
#include "speedtest/scan_speed_tests.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "core/handle_table.h"
#include "core/trace_stream.h"

namespace qln::lowlevel {

namespace {

constexpr uint8_t kWriteBufferMode = 1;
constexpr uint8_t kTestSizeBufferId = 0x15;
constexpr uint32_t kTestSizeOffsetField = 0xFFFFFF;
constexpr uint8_t kEndTestDataType = 0x80;
constexpr uint16_t kEndTestQualifier = 1;
constexpr uint8_t kServiceTestWindow = 0xFE;
constexpr uint8_t kStiTestWindow = 254;
constexpr int kMediumAscHigh = 0x3A;  // the scanner has no medium: the test goes on
constexpr int kPowerOnReset = 0x2900;
constexpr int kServiceReads = 4;
constexpr int kServiceReadsUsb3 = 20;

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A double cut to an integer as the speed bytes need it, without the
// undefined conversion of values out of range.
int64_t Truncate(double v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, ends here
    // as 0 too.
    if (!(v > -9.0e18))
        return 0;
    if (v > 9.0e18)
        return static_cast<int64_t>(9.0e18);
    return static_cast<int64_t>(v);
}

// The scanner's sense code after a failed command (ASC x 256 + ASCQ).
int SenseOf(const ScannerRecord& record) { return record.lastAsc.load() & 0xFFFF; }

// A SCAN that failed with anything but "no medium" or a power-on reset ends
// the test.
bool ScanFailureEndsTest(int sense) { return (sense >> 8) != kMediumAscHigh && sense != kPowerOnReset; }

// The scanner's test size, bounded: the buffer is allocated from it.
uint32_t BoundedTestSize(uint32_t size) { return (size == 0 || size > kMaxUsbTestSize) ? kMegabyte : size; }

struct Page {
    std::array<uint8_t, kSpeedInquiryLength> bytes{};
    bool SpeedTestSupported() const { return (bytes[kGigabitPropertiesOffset] & kUsbSpeedTestSupported) != 0; }
    uint32_t TestSize() const { return Be32(&bytes[kTestSizeOffset]); }
    uint32_t TransferUnit() const { return Be32(&bytes[kTransferUnitOffset]); }
};

// Inquiry page 0xC1; a page that cannot be read reads as zeros (no speed test).
Page ReadPage(IScannerTransport* t, TransportCall c) {
    Page p;
    // A failed call may have filled part of the page, so it is cleared. Without a transport it
    // simply stays zero.
    if (t && t->InquiryPage(c, p.bytes, kSpeedInquiryPage) != 0)
        p.bytes.fill(0);
    return p;
}

// Sends the size with its highest byte first: 0x00100000 goes out as 00 10 00 00.
int WriteTestSize(IScannerTransport& t, TransportCall c, uint32_t size) {
    const std::array<uint8_t, 4> field{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                       static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    return t.WriteBuffer(c, field, kWriteBufferMode, kTestSizeBufferId, kTestSizeOffsetField);
}

// Ends the scanner's test mode.
void EndTestMode(IScannerTransport& t, TransportCall c) {
    t.Send(c, std::span<const uint8_t>(), kEndTestDataType, kEndTestQualifier);
}

// Fetches both ends of the connected socket and accepts IPv4 only, as the interface tests work
// with sockaddr_in.
bool SocketEnds(int socket, sockaddr_in& peer, sockaddr_in& local) {
    socklen_t len = sizeof peer;
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET) {
        // No call has been made on a negative socket, so errno would be a leftover; EBADF is
        // traced instead.
        TraceLine(1, " getpeername failed  ", socket < 0 ? EBADF : errno);
        return false;
    }
    // getpeername has overwritten len, so it must be set again.
    len = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) {
        TraceLine(1, " getsockname failed  ", errno);
        return false;
    }
    return true;
}

}  // namespace

CScanSpeedTests::CScanSpeedTests(std::unique_ptr<IInterfaceSpeedTest> interfaceTest)
    : m_interfaceTest(std::move(interfaceTest)) {
    if (!m_interfaceTest)
        m_interfaceTest = std::make_unique<CInterfaceSpeedTest>();
}

void CScanSpeedTests::Attach(std::unique_ptr<ISpeedTestHost> host) { m_host = std::move(host); }

// Times several reads through the service transport. Measuring returns megabytes per second;
// otherwise the result is transfer units per second plus 128, at most 255. A refused test size
// returns 0, other failures the fallback.
int CScanSpeedTests::TestUsbServiceSpeed(int index, int requestedSpeed, bool measuring) {
    const int q = requestedSpeed > 128 ? requestedSpeed - 128 : requestedSpeed;
    ScannerRecord* rec = m_host ? m_host->Record(index) : nullptr;
    IScannerTransport* t = rec ? m_host->Transport(kRecordUsbService) : nullptr;
    const Page page = t ? ReadPage(t, TransportCall{index, *rec}) : Page{};

    uint32_t unit = page.TransferUnit();
    if (unit == 0)
        unit = kDefaultServiceTransferUnit;
    // 240 megabytes expressed in transfer units: a unit of 64 KiB gives 240 / 0.0625 = 3840.
    const int fallback =
        measuring ? static_cast<int>(Truncate(240.0 / (static_cast<double>(unit) / kMegabyte))) : 100;
    if (!t || !page.SpeedTestSupported())
        return fallback;
    const TransportCall c{index, *rec};

    const uint32_t size = BoundedTestSize(page.TestSize());
    if (WriteTestSize(*t, c, size) != 0)
        return SenseOf(*rec) == kScannerSenseTestRefused ? 0 : fallback;

    const uint8_t window[1] = {kServiceTestWindow};
    // From here on the scanner has taken the test size, so each way out goes through EndTestMode.
    if (t->Scan(c, window) != 0 && ScanFailureEndsTest(SenseOf(*rec))) {
        EndTestMode(*t, c);
        return fallback;
    }

    // Allocated before the timer starts, so that clearing the buffer is not measured.
    std::vector<uint8_t> buffer(size);
    const int reads = m_host->IsScannerUsb3Connected(index) ? kServiceReadsUsb3 : kServiceReads;
    uint64_t total = 0;
    bool failed = false;
    StartTimer();
    for (int i = 0; i < reads; ++i) {
        int received = 0;
        if (t->Read(c, buffer, 0, 0, received) != 0) {
            failed = true;
            break;
        }
        total += static_cast<uint64_t>(std::clamp(received, 0, static_cast<int>(size)));
    }
    // Taken before the test mode is ended, which would otherwise count as transfer time.
    const double ms = ElapsedMilliseconds();
    EndTestMode(*t, c);
    // Guards the divisions below; the timer gives 0 when the clock was swapped during the test.
    if (failed || !(ms > 0.0))
        return fallback;

    // The 0.5 rounds to the nearest whole number once Truncate cuts it. Four reads of 1 MiB in 40
    // ms give 4 * 1000 / 40 = 100, plus 0.5, cut to 100.
    const double megabytes = static_cast<double>(total) * 1000.0 / kMegabyte / ms + 0.5;
    const double units = static_cast<double>(total) * 1000.0 / unit / ms + 0.5;
    TraceLine(1, " USB speed test on scanner", index, ": Requested=", q, ", Actual=",
              static_cast<int>(static_cast<uint8_t>(Truncate(units))), ", MB/s=",
              static_cast<int>(static_cast<uint16_t>(Truncate(megabytes))));
    if (measuring)
        return static_cast<uint16_t>(Truncate(megabytes));
    return static_cast<int>(Truncate(std::min(units + 128.0, 255.0)));
}

// Works in transfer units per second and takes the better of up to two measurements. Unlike the
// service test it adds no 128 to the result.
int CScanSpeedTests::TestUsbStiSpeed(int index, int requestedSpeed, bool measuring) {
    int q = requestedSpeed > 128 ? requestedSpeed - 128 : requestedSpeed;
    ScannerRecord* rec = m_host ? m_host->Record(index) : nullptr;
    IScannerTransport* t = rec ? m_host->Transport(kRecordUsbSti) : nullptr;
    const Page page = t ? ReadPage(t, TransportCall{index, *rec}) : Page{};

    const int asRequested = q == 0 ? 100 : (q & 0xFF);
    if (!t || !page.SpeedTestSupported())
        return measuring ? 0 : asRequested;
    // Must come before the division that gives factor.
    const uint32_t unit = page.TransferUnit();
    if (unit == 0)
        return asRequested;
    const TransportCall c{index, *rec};

    // Units per megabyte. A unit above 1 MiB gives 0: the megabytes are then
    // computed from the unit itself instead of dividing by it.
    const uint32_t factor = kMegabyte / unit;
    // 30 megabytes per second in units: with units of 64 KiB, factor is 16 and this is 480. It is
    // the request if none was given, and the rate below which a second measurement is made.
    const int64_t e30 = 30 * static_cast<int64_t>(factor);
    if (q == 0)
        q = static_cast<int>(e30);

    const uint32_t size = BoundedTestSize(page.TestSize());
    if (WriteTestSize(*t, c, size) != 0)
        return measuring ? 0 : (q & 0xFF);

    const double r1 = MeasureUsbReadRate(index, size, unit);
    double v = r1;
    if (static_cast<double>(e30) > r1) {
        const double r2 = MeasureUsbReadRate(index, size, unit);
        // Below one unit per second in both tries counts as no measurement, and the requested
        // value is used.
        v = (r1 < 1.0 && r2 < 1.0) ? static_cast<double>(q) : std::max(r1, r2);
    }
    v += 0.5;
    TraceLine(1, " USB speed test on scanner", index, ": Requested=", q, ", Actual=",
              static_cast<int>(static_cast<uint8_t>(Truncate(v))), " (Factor=", factor, ")");
    // Converts units back to megabytes: 480.5 with factor 16 gives 30. With a unit of 2 MiB factor
    // is 0, and 50.5 units give 101.
    if (measuring) {
        if (factor == 0)
            return static_cast<int>(Truncate(v * unit / kMegabyte));
        return static_cast<int>(Truncate(v / factor));
    }
    return static_cast<int>(Truncate(std::min(v, 255.0)));
}

// One timed read, in units per second; 0.0 stands for any failure. 1 MiB read in 25 ms with units
// of 64 KiB gives 16 * 1000 / 25 = 640. The caller must have written the test size before.
double CScanSpeedTests::MeasureUsbReadRate(int index, uint32_t bytes, uint32_t unit) {
    ScannerRecord* rec = m_host ? m_host->Record(index) : nullptr;
    IScannerTransport* t = rec ? m_host->Transport(kRecordUsbSti) : nullptr;
    if (!t || unit == 0)
        return 0.0;
    const TransportCall c{index, *rec};

    const uint8_t window[1] = {kStiTestWindow};
    if (t->Scan(c, window) != 0 && ScanFailureEndsTest(SenseOf(*rec))) {
        EndTestMode(*t, c);
        return 0.0;
    }
    std::vector<uint8_t> buffer(bytes);
    int received = 0;
    StartTimer();
    const int rc = t->Read(c, buffer, 0, 0, received);
    const double ms = ElapsedMilliseconds();
    EndTestMode(*t, c);
    if (rc != 0 || !(ms > 0.0))
        return 0.0;
    const double got = static_cast<double>(std::clamp(received, 0, static_cast<int>(bytes)));
    return got * 1000.0 / unit / ms;
}

// Uses the low seven bits of the request, with 127 lowered to 126. Without a record or an IPv4
// connection that value is returned untested.
int CScanSpeedTests::TestNetworkSpeed(int index, int requestedSpeed, bool neverZero) {
    int s = requestedSpeed & 0x7F;
    if (s == 0x7F)
        s = 126;
    ScannerRecord* rec = m_host ? m_host->Record(index) : nullptr;
    if (!rec)
        return s;

    SpeedTestEndpoints ends;
    if (!SocketEnds(rec->socket.load(), ends.scanner, ends.local))
        return s;

    const uint8_t props = m_host->GigabitProperties(index);
    int speed = m_host->NetworkSpeed();
    // The TCP bit wins if both are set; with neither, the host's network speed stands. A negative
    // result of a failed test is passed on as it is.
    if (props & 0x20)
        speed = m_interfaceTest->TestSpeedTcp(ends, s, m_host->ApiHandle(index));
    else if (props & 0x04)
        speed = m_interfaceTest->TestSpeedUdp(ends, s, m_host->IsAutoConfigured(index));
    // Applies to tested and configured speeds, not to the early returns above.
    if (speed == 0 && neverZero)
        return 1;
    return speed;
}

// ---- the host over BasicSTIScanner -----------------------------------------------

IScannerTransport* CBasicStiSpeedHost::Transport(int recordType) { return m_scanner.TransportFor(recordType); }

ScannerRecord* CBasicStiSpeedHost::Record(int index) {
    if (index < kFirstScannerIndex || index > kLastScannerIndex)
        return nullptr;
    return m_scanner.Table().Find(index);
}

uint8_t CBasicStiSpeedHost::GigabitProperties(int index) { return m_scanner.GigabitProperties(index); }

bool CBasicStiSpeedHost::IsScannerUsb3Connected(int index) { return m_scanner.IsScannerUsb3Connected(index); }

bool CBasicStiSpeedHost::IsAutoConfigured(int index) { return m_scanner.IsAutoConfigured(index); }

int CBasicStiSpeedHost::ApiHandle(int index) { return ScannerHandleTable().ConvertToApiScannerHandle(index); }

int CBasicStiSpeedHost::NetworkSpeed() { return m_scanner.NetworkSpeed(); }

std::unique_ptr<BasicSTIScanner> MakeScannerWithSpeedTests(BasicSTIScannerConfig config,
                                                           std::unique_ptr<IInterfaceSpeedTest> interfaceTest) {
    if (!interfaceTest) {
        // Has to read config before it is moved into the scanner below. With a test object passed
        // in, testBeforeScan is not applied here.
        InterfaceSpeedTestConfig net;
        net.testBeforeScan = config.testBeforeScan;
        interfaceTest = std::make_unique<CInterfaceSpeedTest>(std::move(net));
    }
    auto tests = std::make_unique<CScanSpeedTests>(std::move(interfaceTest));
    // The host needs the finished scanner, and the scanner takes the tests when it is built, so
    // the host can only be attached afterwards. This pointer stays good because moving a
    // unique_ptr does not move its object.
    CScanSpeedTests* lent = tests.get();
    config.speedTests = std::move(tests);
    auto scanner = std::make_unique<BasicSTIScanner>(std::move(config));
    lent->Attach(std::make_unique<CBasicStiSpeedHost>(*scanner));
    return scanner;
}

}  // namespace qln::lowlevel
