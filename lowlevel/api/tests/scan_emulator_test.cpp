// Scans through the library's C entries from the network scanner emulator on
// loopback: the image compared byte for byte with the emulator's chart, a
// stop in the middle, the reservation key on the wire, a window the scanner
// refuses, and two processes booking their scans at the same time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "accounting/accounting.h"
#include "api/api_entries.h"
#include "api/api_state.h"
#include "api_test_support.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "ethernet/ethernet_scanner.h"
#if QLN_API_WITH_GIGABIT
#include "gigabit/gigabit_protocol.h"
#endif
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/registry.h"
#include "emulator_rig.h"
#include "scan_test_support.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_list.h"
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper_file.h"
#endif

namespace qln::lowlevel::scantest {
namespace {

// Passed to the chart renderer together with the geometry. It is 43200 in units of 1/1200 inch, so
// the strip the tests scan, from 600 to 1800, lies well inside it.
constexpr uint32_t kScanWidth = 36 * 1200;

// Handles of the scanners the library found, in list order.
std::vector<int> Handles() {
    // The first call passes 1 to start the enumeration and later calls pass 0 to continue it. A
    // non-zero result ends the list, so no scanners gives an empty vector.
    std::vector<int> out;
    int h = 0, open = 0;
    for (int first = 1; scanGetNextScanner(&h, &open, first) == 0; first = 0)
        out.push_back(h);
    return out;
}

// The sense is kept by the scanner object under its own scanner number, so the client's handle has
// to be resolved first. Without a scanner object the result is -1, which matches none of the
// expected senses.
int LastAsc(int handle) {
    auto object = api::ScannerObject();
    return object ? object->scanGetLastAsc(ScannerHandleTable().ResolveScannerHandle(handle)) : -1;
}

// The bits argument counts a whole pixel, while the geometry wants bits per sample: 48 bit colour
// becomes 16 and 8 bit grey stays 8. At 300 dpi the area is 300 pixels by 675 lines.
qlnemu::ImageGeometry Geometry(int dpi, bool colour, int bits) {
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = static_cast<uint16_t>(dpi);
    g.offsetX = 600;
    g.width = 1200;
    g.length = 2 * 1200 + 300;  // crosses a band of the chart
    g.colour = colour;
    g.bitsPerSample = static_cast<uint8_t>(colour ? bits / 3 : bits);
    return g;
}

// MakeWindow is not given the horizontal offset, so it is written here, highest byte first: 600
// becomes 00 00 02 58 in bytes 14 to 17. The window must name the same area as the geometry,
// because the expected image is rendered from the geometry.
std::vector<uint8_t> WindowOf(const qlnemu::ImageGeometry& g, int bits) {
    std::vector<uint8_t> w = MakeWindow(g.dpiX, g.width, g.length, g.colour, bits);
    w[14] = static_cast<uint8_t>(g.offsetX >> 24);
    w[15] = static_cast<uint8_t>(g.offsetX >> 16);
    w[16] = static_cast<uint8_t>(g.offsetX >> 8);
    w[17] = static_cast<uint8_t>(g.offsetX);
    return w;
}

// Reads image data until the end of the medium; the result of the last read.
int ReadAll(int handle, std::vector<uint8_t>& image, int chunk, int& sense) {
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    for (;;) {
        int got = 0;
        const int rc = scanRead(handle, buffer.data(), chunk, 0, 0, &got);
        // Appended before the result is looked at, so bytes that come along with the final,
        // failing read still count as image.
        image.insert(image.end(), buffer.begin(), buffer.begin() + got);
        if (rc != 0) {
            // Fetched directly after the failing read, before a further command to the scanner can
            // replace the sense.
            sense = LastAsc(handle);
            return rc;
        }
        // A successful read without bytes also ends the loop, which keeps it from spinning. It
        // returns 0 and leaves the sense alone, so a caller that expects 2 with 0x3B09 notices the
        // early end.
        if (got == 0)
            return rc;
    }
}

class ScanEmulator : public ::testing::Test {
protected:
    // As a member the emulator is running before SetUp opens the library, and it goes away only
    // after TearDown has closed it.
    EmulatorRig rig{1};
    int handle = 0;
    void SetUp() override {
        ASSERT_EQ(scanOpenLib(), 0);
        const std::vector<int> handles = Handles();
        ASSERT_EQ(handles.size(), 1u);
        handle = handles[0];
        ASSERT_EQ(scanOpenScanner(handle), 0);
    }
    void TearDown() override {
        scanCloseScanner(handle);
        scanCloseLib();
    }
};

TEST_F(ScanEmulator, GreyAndColourScansAtTwoResolutionsAndBothDepthsMatchTheChart) {
    struct Case {
        bool colour;
        int bits;
        int dpi;
    };
    const Case cases[] = {{false, 8, 100}, {false, 16, 100}, {false, 8, 300}, {false, 16, 300},
                          {true, 24, 100}, {true, 48, 100},  {true, 24, 300}, {true, 48, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.colour ? "colour " : "grey ") << c.bits << " bit " << c.dpi << " dpi");
        const qlnemu::ImageGeometry g = Geometry(c.dpi, c.colour, c.bits);
        std::vector<uint8_t> window = WindowOf(g, c.bits);
        // Each case sets its own window, since the previous scan was read to its end and the
        // resolution, depth and colour change.
        ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
        uint8_t list = 0;
        ASSERT_EQ(scanScan(handle, &list, 1), 0);
        std::vector<uint8_t> image;
        int sense = 0;
        // A chunk that does not divide the lines: reads end in the middle of lines.
        EXPECT_EQ(ReadAll(handle, image, 65536 + 7, sense), 2);
        EXPECT_EQ(sense, 0x3B09);
        std::vector<uint8_t> expected(g.TotalBytes());
        qlnemu::RenderChartBytes(g, kScanWidth, 0, expected);
        // Equal sizes must be established first: the mismatch call below walks the expected bytes
        // for as long as the received image lasts and has no end of its own for them.
        ASSERT_EQ(image.size(), expected.size());
        EXPECT_TRUE(image == expected) << "first difference at byte "
                                       << (std::mismatch(image.begin(), image.end(), expected.begin()).first -
                                           image.begin());
    }
}

// A gigabit scanner that sends its image over UDP answers the transfer
// properties only on the command connection's own port: the scan works clean
// and with one datagram in a hundred lost.
class ScanEmulatorGigabitUdp : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ScanEmulatorGigabitUdp, TheImageArrivesWholeOverUdp) {
#if !QLN_API_WITH_GIGABIT
    GTEST_SKIP() << "the image-data protocol is not part of this library";
#else
    EmulatorRig rig{1, nullptr, 0x04};
    qlnemu::Faults faults;
    // Counted per thousand, so the parameter 10 loses one datagram in a hundred and 0 loses none.
    faults.dropPermille = GetParam();
    rig.emulator().SetFaults(0, faults);
    ASSERT_EQ(scanOpenLib(), 0);
    const std::vector<int> handles = Handles();
    ASSERT_EQ(handles.size(), 1u);
    const int handle = handles[0];
    ASSERT_EQ(scanOpenScanner(handle), 0);
    // 300 dpi, 48-bit colour: about 1.2 MB, several hundred datagrams.
    const qlnemu::ImageGeometry g = Geometry(300, true, 48);
    std::vector<uint8_t> window = WindowOf(g, 48);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0);
    // An empty read only means that the next datagrams are still on their way.
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer(65536);
    int rc = 0;
    // ReadAll cannot serve here because it takes an empty read for the end. The limit of 20000
    // reads keeps a transfer that never finishes from hanging the test; rc is then still 0 and the
    // check for 2 fails.
    for (int reads = 0; reads < 20000 && rc == 0; ++reads) {
        int got = 0;
        rc = scanRead(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        image.insert(image.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(LastAsc(handle), 0x3B09);
    std::vector<uint8_t> expected(g.TotalBytes());
    qlnemu::RenderChartBytes(g, kScanWidth, 0, expected);
    ASSERT_EQ(image.size(), expected.size());
    EXPECT_TRUE(image == expected);
    const qlnemu::ImageDataStats st = rig.emulator().ImageDataStatistics(0);
    EXPECT_GE(st.propertiesRequests, 1u);
    EXPECT_EQ(st.strayPropertiesRequests, 0u);
    // The image has 300 x 675 pixels of 6 bytes, 1215000 bytes in all, so more than 300 packets
    // means an average below about 4 KB each.
    EXPECT_GT(st.dataPackets, 300u);
    // With loss switched on, the matching image proves something only if datagrams were really
    // dropped and sent again, so both counters must have moved.
    if (faults.dropPermille) {
        EXPECT_GT(st.droppedDatagrams, 0u);
        EXPECT_GT(st.resentPackets, 0u);
    }
    scanCloseScanner(handle);
    scanCloseLib();
#endif
}

// The generator yields one clean run and one lossy run, and the lambda turns the number into a
// readable test name.
INSTANTIATE_TEST_SUITE_P(Loss, ScanEmulatorGigabitUdp, ::testing::Values(0u, 10u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return i.param ? std::string("one_percent_lost") : std::string("clean");
                         });

TEST_F(ScanEmulator, AScanStoppedInTheMiddleEndsAndGivesTheUnitBack) {
    const qlnemu::ImageGeometry g = Geometry(300, true, 24);
    std::vector<uint8_t> window = WindowOf(g, 24);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0);
    // Half of the image, so that the scan still has data to deliver when the stop arrives.
    std::vector<uint8_t> part(g.TotalBytes() / 2);
    int got = 0;
    ASSERT_EQ(scanRead(handle, part.data(), static_cast<int>(part.size()), 0, 0, &got), 0);
    EXPECT_EQ(got, static_cast<int>(part.size()));
    // Drops the window, scan and read commands from the log, so the search below sees only what
    // the stop causes.
    rig.emulator().ClearCommandLog();

    // Data type 0x80 with qualifier 1 is the stop and carries no data.
    EXPECT_EQ(scanSend(handle, nullptr, 0, 0x80, 1), 0);
    const int apiHandle = handle;
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(apiHandle), 0u) << "the automatic reservation is given back";
    // Looks for the stop as it went over the wire: opcode 0x2A is the SCSI send, byte 2 of the
    // command holds the data type and byte 5 the low byte of the qualifier.
    bool stopSeen = false;
    for (const auto& e : rig.emulator().CommandLog())
        stopSeen |= e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == 0x80 && e.cdb[5] == 1;
    EXPECT_TRUE(stopSeen);
    // The count still holds the size of the first half, so the zero checked next shows that the
    // failing read wrote it.
    EXPECT_EQ(scanRead(handle, part.data(), static_cast<int>(part.size()), 0, 0, &got), 2);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(LastAsc(handle), 0x2C00) << "no scan after the stop";
    // 34 is the library's own answer when this process does not hold the unit. The stop gave the
    // reservation back, and only a window takes it again.
    EXPECT_EQ(scanScan(handle, &list, 1), 34) << "a new scan needs a new window";
}

TEST_F(ScanEmulator, TheReservationKeyGoesToTheScannerLastByteFirst) {
    rig.emulator().ClearCommandLog();
    // The 32 zero bytes are a decoy: the entry has to replace both content and length, and the log
    // must show six bytes instead.
    uint8_t callers[32] = {};
    ASSERT_EQ(scanSend(handle, callers, 32, 0x85, 7), 0);
    const uint8_t* key = GetReservationKey();
    std::vector<uint8_t> reversed(key, key + 6);
    std::reverse(reversed.begin(), reversed.end());

    int sends = 0;
    for (const auto& e : rig.emulator().CommandLog()) {
        if (e.kind != qlnemu::LogKind::Command || e.opcode() != 0x2A)
            continue;
        ++sends;
        EXPECT_EQ(e.cdb[2], 0x85);
        // The qualifier takes two bytes of the command, high byte first, so 7 arrives as 00 07.
        EXPECT_EQ((e.cdb[4] << 8) | e.cdb[5], 7);
        EXPECT_EQ(e.dataOut, 6u);
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(sends, 1);
    // The emulator keeps what was sent: the bytes themselves.
    std::vector<uint8_t> back(6);
    int got = 0;
    ASSERT_EQ(scanRead(handle, back.data(), 6, 0x85, 7, &got), 0);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(back, reversed);
}

TEST_F(ScanEmulator, AWindowTheScannerRefusesGivesCheckConditionAndTheSense) {
    struct Case {
        const char* what;
        int composition;
        int bits;
        int dpi;
    };
    const Case cases[] = {{"grey 24 bit", 2, 24, 100}, {"colour 8 bit", 5, 8, 100}, {"bi-level", 0, 1, 100},
                          {"resolution too high", 2, 8, 4800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> window = MakeWindow(c.dpi, 1200, 1200, false, c.bits);
        // Written after MakeWindow, which was told grey, so that the composition can contradict
        // the bit depth, such as 5 for colour with only 8 bits for a pixel.
        window[33] = static_cast<uint8_t>(c.composition);
        EXPECT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 2);
        EXPECT_EQ(LastAsc(handle), 0x2600);
    }
    uint8_t list = 0;
    // The result is 2 and not 34: the refused windows left the reservation with this process, so
    // the scan passes the library and it is the scanner that turns it down.
    EXPECT_EQ(scanScan(handle, &list, 1), 2) << "the scanner has no window";
    EXPECT_EQ(LastAsc(handle), 0x2C00);
}

// ---- two processes ----

std::string ReadFile(const std::filesystem::path& p) {
    // A file that cannot be opened yields an empty string, which then fails the counts made on it.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One client process: scans a page from the scanner at list position
// `position`; the exit status is the first failing step (0: all done).
int ScanInChild(size_t position) {
    // The steps report by return value, because a failed expectation inside a forked child would
    // not be recorded in the parent's test result.
    if (scanOpenLib() != 0)
        return 10;
    const std::vector<int> handles = Handles();
    if (handles.size() <= position)
        return 11;
    const int h = handles[position];
    if (scanOpenScanner(h) != 0)
        return 12;
    // Position 1 scans 24 bit colour and any other position 8 bit grey, so the two bookings can be
    // told apart in the log.
    const qlnemu::ImageGeometry g = Geometry(200, position == 1, position == 1 ? 24 : 8);
    std::vector<uint8_t> window = WindowOf(g, position == 1 ? 24 : 8);
    if (scanSetWindow(h, window.data(), static_cast<int>(window.size())) != 0)
        return 13;
    uint8_t list = 0;
    if (scanScan(h, &list, 1) != 0)
        return 14;
    std::vector<uint8_t> image;
    int sense = 0;
    if (ReadAll(h, image, 40000, sense) != 2 || sense != 0x3B09 || image.size() != g.TotalBytes())
        return 15;
    if (scanCloseScanner(h) != 0 || scanCloseLib() != 0)
        return 16;
    return 0;
}

TEST(ScanEmulatorProcesses, TwoProcessesScanningFromTwoScannersBothBookTheirScans) {
    if (!api::ScanAccountingLinked())
        GTEST_SKIP() << "the scan accounting is not part of this build of the entries";
    EmulatorRig rig(2);
    ResetAccountingStateForTesting();
    // Two rounds of each emulator's network thread: both are past their start
    // and idle, so the fork cannot catch one of them inside the allocator.
    for (size_t i = 0; i < 2; ++i)
        for (int round = 0; round < 2; ++round)
            rig.emulator(i).SetFaults(0, qlnemu::Faults{});
    pid_t children[2];
    for (size_t i = 0; i < 2; ++i) {
        // Both children are started before either is waited for, which lets their scans and
        // bookings overlap.
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        // The child leaves through _exit, so it neither runs the rest of the test nor tears down
        // the rig it shares with the parent.
        if (children[i] == 0)
            _exit(ScanInChild(i));
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::filesystem::path file = GetJobLogFilePath();
    const std::string text = ReadFile(file);
    // The blank after the tag name keeps longer names that begin the same way from being counted.
    EXPECT_EQ(Count(text, "<scan "), 2u) << text;
    EXPECT_EQ(Count(text, "<success>1</success>"), 2u) << text;
    EXPECT_EQ(Count(text, "<color>1</color>"), 1u) << text;
    // Two bookings written into each other could still satisfy the counts, but the file would no
    // longer be well-formed XML. The command also fails if xmllint is not installed.
    const std::string command = "xmllint --noout '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
}

}  // namespace
}  // namespace qln::lowlevel::scantest
