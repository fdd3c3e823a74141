// The device object and the scanner list over the stand-in scanner library:
// opening, the property reading's failures, the busy wait, the error rule,
// the release text, the first-open check, the keyboard-mode write and the
// list's library open, its 24 devices and closing all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/data_folders.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/ScannerList.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace spanlar_test;

// Copies the characters without a terminator and without a bounds check, so a field can be filled
// to its last byte. The caller must have sized p beforehand.
void PutText(std::vector<uint8_t>& p, std::size_t at, const std::string& text) {
    std::memcpy(p.data() + at, text.data(), text.size());
}

// A scanner whose standard inquiry and pages are byte fixtures.
class PagesScanner : public QuietFakeScanner {
public:
    // Starts as a scanner that names just page zero. Vendor, product and revision fill bytes 8 to
    // 15, 16 to 31 and 32 to 35 completely, padded with blanks and with no zero between them.
    PagesScanner() {
        standard.assign(255, 0);
        standard[4] = 31;
        PutText(standard, 8, "QLN     ");
        PutText(standard, 16, "Page scanner    ");
        PutText(standard, 32, "1.00");
        SetPageList({});
    }
    // Byte 3 counts the codes that follow, page zero included: for {0xC0, 0xC1} it is 3 and bytes
    // 4 to 6 are 00 C0 C1. Naming a code does not create its page; without AddPage the page read
    // answers 2.
    void SetPageList(std::vector<int> codes) {
        std::vector<uint8_t> list(255, 0);
        list[3] = static_cast<uint8_t>(codes.size() + 1);
        list[4] = 0x00;
        for (std::size_t i = 0; i < codes.size(); ++i)
            list[5 + i] = static_cast<uint8_t>(codes[i]);
        pages[0x00] = list;
    }
    // Starts the page again from zeros, even if the code was there before. The buffer has 255
    // bytes whatever length is given; length just fills byte 3. The returned reference survives
    // adding other pages, as std::map does not move its entries, but not pages.clear().
    std::vector<uint8_t>& AddPage(int code, int length) {
        auto& p = pages[code];
        p.assign(255, 0);
        p[1] = static_cast<uint8_t>(code);
        p[3] = static_cast<uint8_t>(length);
        return p;
    }

    int GetLastAsc(int) override { return asc; }
    int Inquiry(int, void* buffer, int length) override {
        std::memcpy(buffer, standard.data(), std::min<std::size_t>(standard.size(), static_cast<std::size_t>(length)));
        return 0;
    }
    int InquiryPage(int, void* buffer, int length, int page) override {
        std::lock_guard lock(m);
        // Noted before the outcome is decided, so pagesRead also holds the reads that fail. A code
        // in failing wins over a page that exists.
        pagesRead.push_back(page);
        if (failing.count(page))
            return -200;
        auto it = pages.find(page);
        if (it == pages.end())
            return 2;
        std::size_t n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(length));
        if (overlongPages) {
            // A library that writes more than it was asked for.
            std::memset(static_cast<uint8_t*>(buffer) + length, 0x5A, 200);
            n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(length));
        }
        std::memcpy(buffer, it->second.data(), n);
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int, int* received) override {
        // The mutex is left alone here, since onRead may block for as long as a test wants and
        // other calls must still get through. The counter is atomic for the same reason.
        reads.fetch_add(1);
        if (onRead)
            return onRead(buffer, length, dataType, received);
        const std::size_t n = std::min<std::size_t>(status.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, status.data(), n);
        *received = static_cast<int>(n);
        return 0;
    }
    int Send(int, void* buffer, int length, int dataType, int) override {
        std::lock_guard lock(m);
        // The bytes are copied, because the caller's buffer may be gone by the time the test looks
        // at them.
        sends.push_back({dataType, std::vector<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length)});
        return 0;
    }
    int ReadBuffer(int, void* buffer, int, int id, int, int length) override {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        // Buffer 2 has one adjustable byte, its second; everything else reads as zero.
        if (id == 2 && length >= 2)
            static_cast<uint8_t*>(buffer)[1] = buffer2Byte1;
        return 0;
    }
    int WriteBuffer(int, void* buffer, int, int id, int, int length) override {
        std::lock_guard lock(m);
        // Attempts that fail are recorded too. With writeFailures at 3, the first three writes to
        // buffer 0x70 return 2 and the fourth succeeds, leaving four entries. Other buffers are
        // not affected.
        writes.push_back({id, std::vector<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length)});
        if (id == 0x70 && writeFailures > 0) {
            --writeFailures;
            return 2;
        }
        return 0;
    }
    int SendDiagnostic(int, void* parameters, int length) override {
        diagnostics.emplace_back(static_cast<uint8_t*>(parameters), static_cast<uint8_t*>(parameters) + length);
        return 0;
    }
    int OpenScanner(int h) override {
        std::lock_guard lock(m);
        // Vanished scanners are listed here as well, so opened counts attempts and not successes.
        opened.push_back(h);
        return vanished.count(h) ? -115 : 0;
    }
    // A scanner reported open by the list was opened once: its second close fails.
    int CloseScanner(int h) override {
        std::lock_guard lock(m);
        // Counted before this call is added, otherwise the first close would already look like a
        // repeat.
        const bool again = std::count(closed.begin(), closed.end(), h) > 0;
        closed.push_back(h);
        return reportOpen && again ? -115 : 0;
    }
    unsigned int GetHardwareType(int) override { return static_cast<unsigned>(hardware); }
    int GetHostName(int, char* buffer, int size) override {
        if (!hostAnswers)
            return -1;
        // Adds no terminator: a host of 64 characters fills a 64-byte buffer to the end, which the
        // host name tests rely on.
        std::memcpy(buffer, host.data(), std::min<std::size_t>(host.size(), static_cast<std::size_t>(size)));
        return 0;
    }
    // Hands out the numbers from 100 upward, one per call, and ends with -117. With three scanners
    // these are 100, 101 and 102. A nonzero first starts again from the beginning.
    int GetNextScanner(int* id, int* isOpen, int first) override {
        if (first)
            at = 0;
        if (at >= scanners)
            return -117;
        *id = 100 + at;
        *isOpen = reportOpen ? 1 : 0;
        ++at;
        return 0;
    }
    int OpenLib2(const char* caller) override {
        callerSeen = caller ? caller : "";
        if (openLibResult == 0)
            ++libraryOpens;
        return openLibResult;
    }
    int CloseLib() override {
        // Counts the failing call too, so closing in a loop until an error gives one call more
        // than there were opens.
        ++closeLibCalls;
        if (libraryOpens == 0)
            return -115;
        --libraryOpens;
        return 0;
    }
    int ApplyDataProcessing(int on) override {
        dataProcessing.push_back(on);
        return 0;
    }

    // Guards the page reads and the records of sends, writes, opens and closes, which device calls
    // may reach from more than one thread. Tests read those records without it, once the calls
    // have ended.
    std::mutex m;
    std::vector<uint8_t> standard;
    std::map<int, std::vector<uint8_t>> pages;
    std::set<int> failing;
    std::set<int> vanished;
    std::vector<int> pagesRead;
    std::vector<uint8_t> status = std::vector<uint8_t>(82, 0);
    // When set, replaces the status answer of Read completely, including the number of bytes
    // received.
    std::function<int(void*, int, int, int*)> onRead;
    std::atomic<int> reads{0};
    std::vector<std::pair<int, std::vector<uint8_t>>> sends;
    std::vector<std::pair<int, std::vector<uint8_t>>> writes;
    std::vector<std::vector<uint8_t>> diagnostics;
    std::vector<int> opened, closed, dataProcessing;
    int writeFailures = 0;
    bool overlongPages = false;
    // Defaults to 1, the value for which opening a device writes nothing to buffer 2.
    uint8_t buffer2Byte1 = 1;
    int asc = 0;
    int hardware = kConnectionUsb;
    bool hostAnswers = false;
    std::string host;
    int scanners = 1;
    int at = 0;
    bool reportOpen = false;
    int openLibResult = 0;
    int libraryOpens = 0;
    int closeLibCalls = 0;
    std::string callerSeen;
};

// Puts the fake scanner in place of the library for the length of one test. Devices created in a
// test body end before TearDown, so calls they make while being destroyed still reach the fake.
class ScannerDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InstallFakeScanner(&scanner)); }
    void TearDown() override { InstallFakeScanner(nullptr); }
    // The page header is 4 bytes, so the default length of 137 reaches to byte 140, exactly the
    // last of the 12 serial characters that begin at 129. A shorter length would no longer cover
    // the serial.
    std::vector<uint8_t>& C0(int generation, int length = 137) {
        auto& p = scanner.AddPage(0xC0, length);
        p[63] = static_cast<uint8_t>(generation);
        PutText(p, 129, "SN0000000042");
        return p;
    }
    // Sets the three bytes of page 0xC1 that the tests vary: power at 114, advanced at 126, and at
    // 128 the value that comes back as naSoftwareScannerFamily.
    std::vector<uint8_t>& C1(uint8_t power, uint8_t advanced = 0) {
        auto& p = scanner.AddPage(0xC1, 130);
        p[114] = power;
        p[126] = advanced;
        p[128] = 3;
        return p;
    }
    InstalledRoot root;
    PagesScanner scanner;
};

// The length byte is 30 where the other tests have 31. The handle was already open when the
// inquiry was judged, so the failed Open must close it again, and it must stop before asking for
// any page.
TEST_F(ScannerDeviceTest, AStandardInquiryOfAnotherLengthNeverOpens) {
    scanner.standard[4] = 30;
    CScannerDevice device(100);
    EXPECT_EQ(device.Open(), -1);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(scanner.closed, std::vector<int>{100});
    EXPECT_TRUE(scanner.pagesRead.empty());
}

TEST_F(ScannerDeviceTest, APageListOfOnlyPageZeroGivesTheStandardProperties) {
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    // The last byte of the vendor and revision fields is given up: 8 characters come back as 7 and
    // "1.00" as "1.0". The product loses its trailing blanks and gains the connection in brackets.
    EXPECT_EQ(device.GetTextProperty(saVendorId), "QLN    ");
    EXPECT_EQ(device.GetTextProperty(saProductId), "Page scanner (USB)");
    EXPECT_EQ(device.GetTextProperty(saFirmwareRevision), "1.0");
    EXPECT_EQ(device.GetNumericProperty(naFreeScannerConnections), 255);
    EXPECT_EQ(device.GetNumericProperty(naGeneration), 0);
    EXPECT_EQ(device.GetTextProperty(saSerialNumber), "");
    EXPECT_EQ(scanner.pagesRead, std::vector<int>{0x00});
}

TEST_F(ScannerDeviceTest, RequiredPagesFailTheOpenOthersAreSkipped) {
    const struct {
        int page;
        // The result Open must give when just this page fails. Pages 0xC0, 0xC1 and 0xFF are
        // needed; the other three can be missing without harm.
        int expected;
    } cases[] = {{0xC0, -1}, {0xC1, -1}, {0xFF, -1}, {0xC4, 0}, {0xC2, 0}, {0xC8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        scanner.pages.clear();
        // 0xD5 is named in the list but has no page behind it, so the passes that expect 0 also
        // show that such an entry does not fail the open.
        scanner.SetPageList({0xC0, 0xC1, 0xC2, 0xC4, 0xC8, 0xFF, 0xD5});
        C0(7);
        C1(0);
        scanner.AddPage(0xC2, 20);
        scanner.AddPage(0xC4, 68);
        scanner.AddPage(0xC8, 40);
        scanner.AddPage(0xFF, 140);
        scanner.failing = {c.page};
        CScannerDevice device(100);
        EXPECT_EQ(device.Open(), c.expected);
        EXPECT_EQ(device.IsOpen(), c.expected == 0);
    }
}

TEST_F(ScannerDeviceTest, ANeverReadDeviceAndIdsBeyondTheFilledRangeGiveZero) {
    // This device is never opened, so nothing has filled its properties. The lookups must still
    // answer zero and empty text for every known id.
    CScannerDevice never(100);
    for (const CXStringEnum* p : AllNumberProperties())
        EXPECT_EQ(never.GetNumericProperty(*p), 0) << p->Text();
    for (const CXStringEnum* p : AllTextProperties())
        EXPECT_EQ(never.GetTextProperty(*p), "") << p->Text();
    scanner.SetPageList({0xC0});
    C0(7);
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    // Page 0xC0 alone has been read here, so this number was not filled; id 500 lies outside the
    // known range. The serial number at the end proves that the properties were really read.
    EXPECT_EQ(device.GetNumericProperty(naScannerInBootMode), 0);
    EXPECT_EQ(device.GetNumericProperty(CXStringEnum(500, "beyond")), 0);
    EXPECT_EQ(device.GetTextProperty(CXStringEnum(500, "beyond")), "");
    EXPECT_EQ(device.GetTextProperty(saSerialNumber), "SN0000000042");
}

TEST_F(ScannerDeviceTest, AVanishedScannerKeepsItsErrorAndStaysClosed) {
    scanner.vanished = {100};
    CScannerDevice device(100);
    EXPECT_EQ(device.Open(), -115);
    int code = 0;
    bool hard = false;
    device.GetLastSense(&code, &hard);
    EXPECT_EQ(code, -115);
    EXPECT_TRUE(hard);
    uint8_t buffer[4];
    int n = 0;
    // A closed device is opened for the call, and that open fails again with -115. The read
    // counter stays at 0 because the call never gets as far as the library's Read.
    EXPECT_EQ(device.ReadData(buffer, 4, 0x80, 0, &n, true), -115);
    EXPECT_EQ(scanner.reads.load(), 0);
}

TEST_F(ScannerDeviceTest, TheErrorRuleAndTheLockFailuresThatBlockFurtherCalls) {
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    int result = 2;
    scanner.onRead = [&](void*, int, int, int* received) {
        *received = 0;
        return result;
    };
    uint8_t buffer[4];
    int n = 0;
    // The rows run in order on one device, and the last depends on the one before: with record
    // false, -5 is returned to the caller but the stored error must still be -120. A result of 2
    // takes its code from the sense word, while a negative result is itself the code and counts as
    // hard.
    const struct {
        int result;
        int asc;
        bool record;
        int code;
        bool hard;
    } cases[] = {
        {2, 0x3A00, true, 0x3A00, false}, {2, 0x2400, true, 0x2400, true}, {2, 0x3FFF, true, 0x3FFF, false},
        {-120, 0, true, -120, true},      {-5, 0, false, -120, true},
    };
    for (const auto& c : cases) {
        result = c.result;
        scanner.asc = c.asc;
        EXPECT_EQ(device.ReadData(buffer, 4, 0x80, 0, &n, c.record), c.result);
        int code = 0;
        bool hard = false;
        device.GetLastScannerError(&code, &hard);
        EXPECT_EQ(code, c.code) << c.result;
        EXPECT_EQ(hard, c.hard) << c.result;
    }
    // The first call reaches the library and gets the lock failure. From then on the device
    // answers -1001 by itself, for sends as well as reads, which the unchanged read counter and
    // the empty send list show.
    result = CScannerDevice::kLockFailed;
    EXPECT_EQ(device.ReadData(buffer, 4, 0x80, 0, &n, true), -1001);
    const int reads = scanner.reads.load();
    EXPECT_EQ(device.ReadData(buffer, 4, 0x80, 0, &n, true), -1001);
    EXPECT_EQ(device.SendData(buffer, 4, 0x88, 0), -1001);
    EXPECT_EQ(scanner.reads.load(), reads);
    EXPECT_TRUE(scanner.sends.empty());
}

TEST_F(ScannerDeviceTest, AClosedDeviceIsOpenedForOneCallAndClosedAgain) {
    CScannerDevice device(100);
    uint8_t buffer[82];
    int n = 0;
    EXPECT_EQ(device.ReadData(buffer, 82, 0x80, 0, &n, true), 0);
    EXPECT_EQ(n, 82);
    EXPECT_FALSE(device.IsOpen());
    // The device opens and closes the scanner inside the call when it was closed before. The
    // second call does so again, yet page zero is not read a second time.
    EXPECT_EQ(scanner.opened.size(), 1u);
    EXPECT_EQ(scanner.closed.size(), 1u);
    EXPECT_EQ(device.ReadData(buffer, 82, 0x80, 0, &n, true), 0);
    EXPECT_EQ(scanner.pagesRead.size(), 1u);  // the properties are read once
}

// Holds the first ReadData inside the library until released.
struct BlockedCall {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    // Both waits test a flag under the mutex, so it does not matter whether the signal comes
    // before or after the waiting begins. The flags are never reset, so one object serves for one
    // blocked call.
    int Run(int* received) {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        *received = 0;
        return 0;
    }
    void WaitEntered() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void Release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

TEST_F(ScannerDeviceTest, ANetworkScannerGivesUpAfterEightSleepsWhileAnotherCallIsBusy) {
    // Nothing but the waiting device moves this clock, so the time at the end tells how often it
    // slept: eight times 500 ms takes it from 10000 to 14000.
    plat::ScopedManualClock clock(10000);
    scanner.hardware = kConnectionNetwork;
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    BlockedCall blocked;
    std::atomic<int> calls{0};
    scanner.onRead = [&](void*, int, int, int* received) {
        // The first call blocks and later ones return at once. If the second ReadData wrongly got
        // through, the test would fail on its result and on calls instead of hanging.
        if (calls.fetch_add(1) == 0)
            return blocked.Run(received);
        *received = 0;
        return 0;
    };
    uint8_t a[4], b[4];
    int na = 0, nb = 0;
    std::thread first([&] { device.ReadData(a, 4, 0x80, 0, &na, true); });
    // Without this the second call could start before the first has made the device busy, and
    // would then succeed.
    blocked.WaitEntered();
    EXPECT_TRUE(device.IsBusy());
    EXPECT_EQ(device.ReadData(b, 4, 0x80, 0, &nb, true), -114);
    EXPECT_EQ(clock.clock().NowMs(), 10000u + 8 * 500);
    // Must come before the join, since the first thread stays inside the library until it is
    // released.
    blocked.Release();
    first.join();
    EXPECT_FALSE(device.IsBusy());
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(ScannerDeviceTest, ANetworkScannerWithoutNumberGivesUpAtOnce) {
    plat::ScopedManualClock clock(10000);
    scanner.hardware = kConnectionNetwork;
    // Scanner number 0 is what sets this case apart: the second call gives up with the same -114,
    // but without a single sleep, so the clock stays at 10000.
    CScannerDevice device(0);
    BlockedCall blocked;
    scanner.onRead = [&](void*, int, int, int* received) { return blocked.Run(received); };
    uint8_t a[4], b[4];
    int na = 0, nb = 0;
    std::thread first([&] { device.ReadData(a, 4, 0x80, 0, &na, true); });
    blocked.WaitEntered();
    EXPECT_EQ(device.ReadData(b, 4, 0x80, 0, &nb, true), -114);
    EXPECT_EQ(clock.clock().NowMs(), 10000u);
    blocked.Release();
    first.join();
}

TEST_F(ScannerDeviceTest, AUsbScannerWaitsUntilTheFirstCallEnds) {
    plat::ScopedManualClock clock(10000);
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    BlockedCall blocked;
    std::atomic<int> calls{0};
    scanner.onRead = [&](void*, int, int, int* received) {
        if (calls.fetch_add(1) == 0)
            return blocked.Run(received);
        *received = 0;
        return 0;
    };
    uint8_t a[4], b[4];
    int na = 0, nb = 0;
    std::thread first([&] { device.ReadData(a, 4, 0x80, 0, &na, true); });
    blocked.WaitEntered();
    auto second = std::async(std::launch::async, [&] { return device.ReadData(b, 4, 0x80, 0, &nb, true); });
    // Waits until the second call has slept through 20 periods, up to 20000 on the manual clock.
    // That is well past the eight after which a network scanner gives up, and still the library
    // has seen one call.
    while (clock.clock().NowMs() < 10000u + 20 * 500)
        std::this_thread::yield();
    EXPECT_EQ(calls.load(), 1);
    blocked.Release();
    // After the release the waiting call goes through by itself and succeeds, which makes it the
    // second call counted below.
    EXPECT_EQ(second.get(), 0);
    first.join();
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(ScannerDeviceTest, AnExceptionInsideTheCallLeavesTheBusyFlagClear) {
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    // The exception passes through ReadData to the caller. If the busy flag stayed set on that way
    // out, the next call on this USB device would wait without end.
    scanner.onRead = [](void*, int, int, int*) -> int { throw std::runtime_error("stand-in fault"); };
    uint8_t buffer[4];
    int n = 0;
    EXPECT_THROW(device.ReadData(buffer, 4, 0x80, 0, &n, true), std::runtime_error);
    EXPECT_FALSE(device.IsBusy());
    scanner.onRead = nullptr;
    EXPECT_EQ(device.ReadData(buffer, 4, 0x80, 0, &n, true), 0);
}

TEST_F(ScannerDeviceTest, CloseSendsTheReleaseTextOfGenerationsSevenAndEight) {
    char host[256] = {};
    // One byte less than the array is offered, so the name ends in a zero even when it has to be
    // cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The text starts at byte 1 of a 14-byte block, which leaves room for 13 characters. A shorter
    // host name is used whole and the rest stays zero.
    const std::string thirteen = std::string(host).substr(0, 13);
    const struct {
        int generation;
        int hardware;
        uint8_t deviceFeatures;
        std::string text;
        // Length 0 stands for no send at all, as for generation 9. Length 15 is the network case
        // with bit 0x02 set in byte 248 of page 0xC7, where one more byte with value 1 follows the
        // 14.
        std::size_t length;
    } cases[] = {
        {7, kConnectionUsb, 0, "(USB)", 14},      {8, kConnectionScsi, 0, "(SCSI)", 14},
        {7, kConnection1394, 0, "(1394)", 14},    {8, kConnectionNetwork, 0, thirteen, 14},
        {7, kConnectionNetwork, 0x02, thirteen, 15}, {9, kConnectionUsb, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation * 10 + c.hardware);
        scanner.sends.clear();
        scanner.pages.clear();
        scanner.hardware = c.hardware;
        scanner.SetPageList({0xC0, 0xC7});
        C0(c.generation);
        auto& c7 = scanner.AddPage(0xC7, 251);
        c7[248] = c.deviceFeatures;
        CScannerDevice device(100);
        ASSERT_EQ(device.Open(), 0);
        EXPECT_EQ(device.Close(), 0);
        EXPECT_FALSE(device.IsOpen());
        if (c.length == 0) {
            EXPECT_TRUE(scanner.sends.empty());
            continue;
        }
        ASSERT_EQ(scanner.sends.size(), 1u);
        EXPECT_EQ(scanner.sends[0].first, 0x88);
        std::vector<uint8_t> expected(c.length, 0);
        // Byte 0 stays zero. For "(USB)" the block is one zero, the five characters and eight more
        // zeros.
        std::memcpy(expected.data() + 1, c.text.data(), c.text.size());
        if (c.length == 15)
            expected[14] = 1;
        EXPECT_EQ(scanner.sends[0].second, expected);
    }
}

TEST_F(ScannerDeviceTest, ASafeModeScannerGetsTheColdRebootAndIsNotKept) {
    scanner.SetPageList({0xC0, 0xC1});
    C0(9);
    // Power value 0x10 together with a status whose byte 38 is zero makes Open send the diagnostic
    // and fail. Byte 28 holds 39, as many bytes as come before the last one in this 40-byte
    // status.
    C1(0x10);
    scanner.status.assign(40, 0);
    scanner.status[28] = 39;
    CScannerDevice device(100);
    EXPECT_EQ(device.Open(), -1);
    EXPECT_FALSE(device.IsOpen());
    // The properties are given up along with the handle, so nothing read in this state is kept for
    // the next Open.
    EXPECT_FALSE(device.PropertiesRead());
    ASSERT_EQ(scanner.diagnostics.size(), 1u);
    EXPECT_EQ(scanner.diagnostics[0], (std::vector<uint8_t>{0x00, 0x03, 0x00, 0x00}));
    // A scanner past the state is opened as usual.
    scanner.status[38] = 1;
    // With byte 38 now 1, the same device object opens although the power value has not changed,
    // and no further diagnostic is sent.
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(scanner.diagnostics.size(), 1u);
}

TEST_F(ScannerDeviceTest, FeatureBitFourWritesBufferTwoWhenItsSecondByteReadsZero) {
    for (uint8_t byte1 : {0, 1}) {
        scanner.writes.clear();
        scanner.buffer2Byte1 = byte1;
        scanner.SetPageList({0xC0, 0xC1});
        C0(9);
        // Bit 0x04 goes into byte 126 and is set in both passes, so the buffer's second byte alone
        // decides whether the write happens.
        C1(0, 0x04);
        CScannerDevice device(100);
        ASSERT_EQ(device.Open(), 0);
        if (byte1 == 0) {
            ASSERT_EQ(scanner.writes.size(), 1u);
            EXPECT_EQ(scanner.writes[0].first, 2);
            EXPECT_EQ(scanner.writes[0].second, (std::vector<uint8_t>{0x0A, 0x02}));
        } else {
            EXPECT_TRUE(scanner.writes.empty());
        }
    }
}

TEST_F(ScannerDeviceTest, TheKeyboardModeWriteRetriesOnlyWhileThePaperIsBeingHandled) {
    plat::ScopedManualClock clock(10000);
    scanner.SetPageList({0xC0});
    C0(9);
    // The sense word reported for each write that fails. It is the same in all the cases, so the
    // paper status makes the difference between retrying and giving up.
    scanner.asc = 0x2C00;
    const struct {
        uint8_t paperStatus;
        int failures;
        std::size_t attempts;
        int result;
    } cases[] = {{0x22, 3, 4, 0}, {0x30, 3, 1, 2}, {0x25, 20, 11, 2}, {0x20, 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paperStatus);
        scanner.writes.clear();
        scanner.writeFailures = c.failures;
        // The paper status is the second byte of the answer, and the answer has just these two
        // bytes.
        scanner.status = {0x00, c.paperStatus};
        CScannerDevice device(100);
        ASSERT_EQ(device.Open(), 0);
        // Closed on purpose before the write: WriteKeyboardMode has to open the scanner by itself
        // and leave it closed and not busy, whether the write worked or not.
        ASSERT_EQ(device.Close(), 0);
        EXPECT_EQ(device.WriteKeyboardMode(), c.result);
        EXPECT_EQ(scanner.writes.size(), c.attempts);
        for (const auto& w : scanner.writes) {
            EXPECT_EQ(w.first, 0x70);
            EXPECT_EQ(w.second, std::vector<uint8_t>{1});
        }
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(device.IsBusy());
    }
}

TEST_F(ScannerDeviceTest, DisplayNameIsQuestionMarksUntilTheLibraryAnswers) {
    CScannerDevice device(100);
    EXPECT_EQ(device.GetDisplayName(), "");  // the stand-in answers an empty name
    EXPECT_EQ(device.GetHostName(), "");
    scanner.hostAnswers = true;
    scanner.host = std::string(64, 'h');  // no terminator
    // All 64 characters come back and nothing after them, although the library's answer had no
    // zero byte to mark the end.
    EXPECT_EQ(device.GetHostName(), std::string(64, 'h'));
}

TEST_F(ScannerDeviceTest, AHostNameWithoutTerminatorIsCutInTheDisplayName) {
    scanner.hardware = kConnectionNetwork;
    scanner.hostAnswers = true;
    scanner.host = std::string(64, 'h');
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    // In the product name the host is cut to 63 characters, one less than GetHostName returns for
    // the same answer.
    EXPECT_EQ(device.GetTextProperty(saProductId), "Page scanner (" + std::string(63, 'h') + ")");
    scanner.hostAnswers = false;
    CScannerDevice ip(101);
    ASSERT_EQ(ip.Open(), 0);
    // A network scanner whose host name cannot be read gets "(IP)" in its place, and the open
    // still succeeds.
    EXPECT_EQ(ip.GetTextProperty(saProductId), "Page scanner (IP)");
}

TEST_F(ScannerDeviceTest, APageReadThatWritesMoreThanAskedIsReadOnlyAsFarAsAsked) {
    scanner.overlongPages = true;
    scanner.SetPageList({0xC0});
    // Length 255 lets the page use all its bytes, so the fields set below can run to byte 254 with
    // no zero to stop them.
    auto& c0 = C0(7, 255);
    std::memset(c0.data() + 129, 'S', 12);  // the serial without a zero byte
    std::memset(c0.data() + 159, 'P', 255 - 159);  // a prefix that runs to the end of the bytes asked
    // Follows the serial directly, at byte 141. A serial read on until the next zero would
    // therefore come back with "CB01" at its end.
    PutText(c0, 141, "CB01");
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    EXPECT_EQ(device.GetTextProperty(saSerialNumber), std::string(12, 'S'));
    // Both prefixes run past 19 characters: the camera board's bytes stand in.
    EXPECT_EQ(device.GetTextProperty(saICCprofilePrefixOld), "CB01");
    EXPECT_EQ(device.GetTextProperty(saICCprofilePrefixNew), "CB01");
}

TEST_F(ScannerDeviceTest, RereadPageReplacesOnlyPagesC1AndC7) {
    scanner.SetPageList({0xC0, 0xC1, 0xC2});
    C0(7);
    C1(0);
    scanner.AddPage(0xC2, 20)[15] = 100;
    CScannerDevice device(100);
    ASSERT_EQ(device.Open(), 0);
    EXPECT_EQ(device.GetNumericProperty(naSoftwareScannerFamily), 3);
    // Both pages change after the open. Rereading 0xC1 must bring the new 9 into the properties,
    // while rereading 0xC2 reports success and leaves them as they were.
    scanner.pages[0xC1][128] = 9;
    scanner.pages[0xC2][15] = 50;
    EXPECT_EQ(device.RereadPage(0xC1), 0);
    EXPECT_EQ(device.RereadPage(0xC2), 0);
    EXPECT_EQ(device.GetNumericProperty(naSoftwareScannerFamily), 9);
    EXPECT_EQ(device.GetNumericProperty(naMaxDpi), 0);  // bytes 4-7 are 0, the smaller
    // A page the library refuses makes RereadPage return an error instead of 0.
    scanner.failing = {0xC7};
    EXPECT_NE(device.RereadPage(0xC7), 0);
}

TEST_F(ScannerDeviceTest, EntriesTheLibraryLacksAnswerAsTheBindingDoes) {
    CScannerDevice device(100);
    const std::array<uint8_t, 6> key = device.GetReservationKey();
    EXPECT_TRUE(std::equal(key.begin(), key.end(), kScanFwdDefaultReservationKey.begin()));
    // Starts at 1 and not 0, so the check below can tell an untouched value from one that was
    // cleared.
    uint32_t address = 1, mask = 1;
    EXPECT_FALSE(device.GetPcIpAndMask(&address, &mask));
    EXPECT_EQ(address, 1u);
    EXPECT_EQ(device.SpeedTest(), -1);
    EXPECT_FALSE(device.IsUsb3Connected());
    EXPECT_EQ(device.GetHostAddress(), "");
    device.SetVedEruruReservationKey(key);  // without the entry: nothing happens
}

// Adds a scripted prompt, so that warnings raised while a list is built are recorded for the test.
// The prompt is declared before scoped because members are built in that order and destroyed in
// reverse: it must exist for as long as scoped refers to it.
class ScannerListTest : public ScannerDeviceTest {
protected:
    ScannerListTest() : scoped(prompt) {}
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped;
};

TEST_F(ScannerListTest, TwentySixScannersGiveTwentyFourDevices) {
    scanner.scanners = 26;
    {
        CScannerList list(false);
        EXPECT_EQ(scanner.callerSeen, "QLN SCANNING APPLICATION");
        EXPECT_EQ(scanner.dataProcessing, std::vector<int>{0});
        EXPECT_EQ(list.Count(), 24);
        EXPECT_TRUE(list.HasScanners());
        // Reading the mark also clears it: the new list reports a change once and then no more.
        EXPECT_TRUE(list.TakeChanged());
        EXPECT_FALSE(list.TakeChanged());
        EXPECT_EQ(list.Item(23)->ScannerNumber(), 123);
        EXPECT_EQ(list.Item(24), nullptr);
        EXPECT_EQ(list.Item(-1), nullptr);
        EXPECT_EQ(scanner.opened.size(), 26u);
        // Scanners 124 and 125 were opened and polled like the others, but the list already had
        // its 24 devices, so they are closed again while it is being built.
        EXPECT_EQ(scanner.closed, (std::vector<int>{124, 125}));
        EXPECT_EQ(scanner.reads.load(), 26);  // every opened scanner polled once
    }
    // The end of the list closes the remaining 24 and gives back its one open of the library.
    EXPECT_EQ(scanner.closed.size(), 26u);
    EXPECT_EQ(scanner.libraryOpens, 0);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(ScannerListTest, AScannerThatVanishesBeforeItsOpenIsLeftOut) {
    scanner.scanners = 3;
    scanner.vanished = {101};
    CScannerList list(false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(0)->ScannerNumber(), 100);
    // The gap is closed up: index 1 is scanner 102, so an index cannot be turned into a scanner
    // number by adding 100.
    EXPECT_EQ(list.Item(1)->ScannerNumber(), 102);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(ScannerListTest, LibraryHeldOrNoScannersGiveAnEmptyListWithoutABox) {
    for (int result : {-151, -117}) {
        scanner.openLibResult = result;
        CScannerList list(false);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(list.HasScanners());
        EXPECT_TRUE(scanner.dataProcessing.empty());
    }
    EXPECT_TRUE(prompt.Asked().empty());
    // A library open that failed needs no close, and the destroyed lists did not attempt one.
    EXPECT_EQ(scanner.closeLibCalls, 0);
}

TEST_F(ScannerListTest, OtherOpenErrorsShowTheirWarningAndLogABlock) {
    const struct {
        int result;
        const char* text;
    } cases[] = {
        {-113, "This operating system is not supported"},
        {-111, "The driver for the scanner can not be found. Please reinstall the software to correct the issue."},
        {-120, "Unknown error"},
    };
    for (const auto& c : cases) {
        scanner.openLibResult = c.result;
        // The answer has to be queued before the list is built, as the warning appears inside the
        // constructor.
        prompt.Push(qln::op::Answer::Ok);
        CScannerList list(false);
        EXPECT_EQ(list.Count(), 0);
        // The library's code for the result; codes the user cannot mend
        // carry the support sentence in place of the text.
        const QlnResult code = ScanFwd_AscAscq2QlnResult(c.result);
        const std::string shown = FormatErrorText(code, c.text);
        const auto asked = prompt.Asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text, shown) << c.result;
        EXPECT_EQ(asked.back().icon, qln::op::Icon::Warning);
        // The passes write to the same log, so the message is searched for anywhere in it and not
        // just at the end.
        const std::string log = ReadAll(qln::lowlevel::GetErrorLogFilePath(0));
        EXPECT_NE(log.find("Message     : " + shown), std::string::npos) << c.result;
    }
    EXPECT_EQ(prompt.Asked().size(), 3u);
}

TEST_F(ScannerListTest, ClosingAllClosesEveryOpenScannerAndTheLibraryAsOftenAsOpened) {
    scanner.scanners = 3;
    scanner.reportOpen = true;
    scanner.libraryOpens = 2;
    CScannerList::CloseAll();
    // Each scanner is closed until the library returns an error: the first close succeeds and the
    // second gives -115, hence every number twice. The library is treated the same way, two closes
    // that work and a third that fails.
    EXPECT_EQ(scanner.closed, (std::vector<int>{100, 100, 101, 101, 102, 102}));
    EXPECT_EQ(scanner.closeLibCalls, 3);
    EXPECT_EQ(scanner.libraryOpens, 0);
    // The close-first flag does the same before the list opens the library.
    scanner.closed.clear();
    scanner.libraryOpens = 1;
    CScannerList list(true);
    EXPECT_EQ(list.Count(), 0);  // every scanner is reported open by another
    EXPECT_EQ(scanner.closed.size(), 6u);
}

TEST_F(ScannerListTest, AGenerationNineKeyboardScannerWithACopierGetsTheKeyboardWrite) {
    scanner.SetPageList({0xC0});
    auto& c0 = C0(9);
    // Byte 65 of page 0xC0 with the value 96, generation 9 and a copier that is present together
    // lead to the write. The copier is what the second half takes away.
    c0[65] = 96;
    SetCopierPresenceCheck([] { return true; });
    {
        CScannerList list(false);
        EXPECT_EQ(list.Count(), 1);
    }
    // Removes the check, so the second list sees the same scanner without a copier. It also keeps
    // the lambda from staying in place for later tests.
    SetCopierPresenceCheck(nullptr);
    // Looked at after the list has ended, so one write is the total for building, using and
    // destroying it.
    ASSERT_EQ(scanner.writes.size(), 1u);
    EXPECT_EQ(scanner.writes[0].first, 0x70);
    scanner.writes.clear();
    {
        CScannerList list(false);
    }
    EXPECT_TRUE(scanner.writes.empty());
}

}  // namespace
