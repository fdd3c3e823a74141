// SET WINDOW, SCAN and READ until the end of the medium: byte counts for every
// image kind, and the chart that comes out.
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "emulator_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace emutest;
using qlnemu::Faults;

namespace {

struct ScanOutcome {
    std::vector<std::uint8_t> image;
    int reads = 0;
    bool sawShortRead = false;
    Result last;
};

// Reads image data in pieces of `piece` bytes until the end of the medium.
ScanOutcome ReadAll(TestClient& c, std::uint32_t piece, std::size_t limit) {
    ScanOutcome o;
    for (;;) {
        Result r = c.ReadImage(piece);
        ++o.reads;
        if (r.result != 0) {
            o.last = r;
            return o;
        }
        if (r.first[12] & SENSE_FLAG_ILI) o.sawShortRead = true;
        o.image.insert(o.image.end(), r.data.begin(), r.data.end());
        if (o.image.size() > limit) return o;
    }
}

bool StartScan(TestClient& c, const std::vector<std::uint8_t>& window) {
    if (c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result != 0) return false;
    const std::vector<std::uint8_t> list = {0};
    return c.Exchange(ScanCmd(1), list).result == 0;
}

}  // namespace

struct KindCase {
    const char* name;
    std::uint8_t composition;
    std::uint8_t bits;
    std::uint32_t bytesPerPixel;
};

class EmulatorScanKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(EmulatorScanKinds, ReadsTheWholeImageThenEndOfMedium) {
    const KindCase k = GetParam();
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    // 75 dpi over 1201/1200 inch wide and 2 inch long: 76 pixels (rounded up), 150 lines.
    ASSERT_TRUE(StartScan(c, Window(75, 75, 600, 0, 1201, 2400, k.composition, k.bits)));
    const std::size_t expected = 76u * k.bytesPerPixel * 150u;

    const ScanOutcome o = ReadAll(c, 7000, expected);
    EXPECT_EQ(o.image.size(), expected);
    EXPECT_TRUE(o.sawShortRead);
    EXPECT_EQ(o.last.result, 2);
    EXPECT_EQ(o.last.lastAsc, 0x3B09);
    EXPECT_EQ(o.last.first[12] & SENSE_FLAG_EOM, SENSE_FLAG_EOM);
    // The end of the medium stays until the next scan.
    EXPECT_EQ(c.ReadImage(100).lastAsc, 0x3B09);
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EmulatorScanKinds,
                         ::testing::Values(KindCase{"grey8", 2, 8, 1}, KindCase{"grey16", 2, 16, 2},
                                           KindCase{"colour24", 5, 24, 3}, KindCase{"colour48", 5, 48, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmulatorScan, ExactPiecesEndWithoutShortReadAndBufferStatusCountsDown) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    // 100 dpi, 1 inch square, grey 8: 100 lines of 100 bytes.
    ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 1200, 2, 8)));
    Result bs = c.Exchange(BufferStatusCmd(12));
    ASSERT_EQ(bs.data.size(), 12u);
    EXPECT_EQ((bs.data[9] << 16) | (bs.data[10] << 8) | bs.data[11], 10000);
    ASSERT_EQ(c.ReadImage(2500).data.size(), 2500u);
    bs = c.Exchange(BufferStatusCmd(12));
    EXPECT_EQ((bs.data[9] << 16) | (bs.data[10] << 8) | bs.data[11], 7500);
    const ScanOutcome o = ReadAll(c, 2500, 10000);
    EXPECT_EQ(o.image.size(), 7500u);
    EXPECT_FALSE(o.sawShortRead);
    EXPECT_EQ(o.last.lastAsc, 0x3B09);
}

TEST(EmulatorScan, StopEndsTheScanAndANewScanStartsOver) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 1200, 2, 8)));
    const Result first = c.ReadImage(1000);
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(c.Exchange(SendCmd(0x80, 1, 0)).result, 0);  // stop
    EXPECT_EQ(c.ReadImage(1000).lastAsc, 0x2C00);
    ASSERT_EQ(c.Exchange(ScanCmd(1), std::vector<std::uint8_t>{0}).result, 0);
    const Result again = c.ReadImage(1000);
    EXPECT_EQ(again.data, first.data);
}

// A window without a length scans until it is stopped, on every scanner; it
// hands out whole lines and the paper position moves with them.
TEST(EmulatorScan, WindowWithoutLengthScansUntilStoppedAndMovesThePaper) {
    qlnemu::EmulatorSettings settings;
    settings.scanners[0].colourCapability = 0;  // a grey station scanner
    qlnemu::CScannerEmulator emu(settings);
    ASSERT_EQ(emu.Start(), 0);
    emu.SetPaper(0, 48, 7200);
    TestClient c(emu.CommandPort(0));
    // 100 dpi over one inch: lines of 100 bytes.
    ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 0, 2, 8)));
    const Result first = c.ReadImage(250);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.data.size(), 200u) << "whole lines";
    EXPECT_EQ(emu.GetStationState(0).position, 7200 + 2 * 12);
    EXPECT_EQ(emu.GetStationState(0).paper, 36);
    // Far beyond any length a window with one would have.
    std::size_t total = first.data.size();
    for (int i = 0; i < 40; ++i) {
        const Result r = c.ReadImage(100000);
        ASSERT_EQ(r.result, 0) << i;
        total += r.data.size();
    }
    EXPECT_EQ(total, 200u + 40u * 100000u);
    EXPECT_EQ(emu.GetStationState(0).position, 7200 + static_cast<std::int32_t>(total / 100 * 12));
    ASSERT_EQ(c.Exchange(SendCmd(0x80, 1, 0)).result, 0);  // stop
    const qlnemu::StationState stopped = emu.GetStationState(0);
    EXPECT_EQ(stopped.paper, 48);
    EXPECT_EQ(stopped.position, 7200 + static_cast<std::int32_t>(total / 100 * 12)) << "the paper stays where it got to";
    EXPECT_EQ(c.ReadImage(100).lastAsc, 0x2C00);
}

// The bound of a scan without a length: it ends with the end of the medium.
TEST(EmulatorScan, WindowWithoutLengthEndsAtTheBound) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    // 50 dpi over 24/50 inch: lines of 24 bytes, 100 000 of them.
    ASSERT_TRUE(StartScan(c, Window(50, 50, 0, 0, 576, 0, 2, 8)));
    const ScanOutcome o = ReadAll(c, 1 << 20, 10u << 20);
    EXPECT_EQ(o.image.size(), 24u * 100000u);
    EXPECT_EQ(o.last.lastAsc, 0x3B09);
}

TEST(EmulatorScan, TheChartShowsRampPatchesAndLines) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    const std::uint32_t width = 36 * 1200;

    // Grey ramp band, one line across the whole width at 10 dpi.
    ASSERT_TRUE(StartScan(c, Window(50, 50, 0, 600, width, 24, 2, 8)));
    std::vector<std::uint8_t> ramp = c.ReadImage(1800).data;
    ASSERT_EQ(ramp.size(), 1800u);
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
    EXPECT_LT(ramp.front(), 5);
    EXPECT_GT(ramp.back(), 250);

    // Colour patches band, 48-bit: the first inch is red, the second green.
    ASSERT_TRUE(StartScan(c, Window(50, 50, 0, 3000, 2400, 24, 5, 48)));
    const std::vector<std::uint8_t> px = c.ReadImage(100 * 6).data;
    ASSERT_EQ(px.size(), 600u);
    const auto sample = [&](std::size_t pixel, int colour) { return px[pixel * 6 + colour * 2] | (px[pixel * 6 + colour * 2 + 1] << 8); };
    EXPECT_EQ(sample(10, 0), 0xFFFF);
    EXPECT_EQ(sample(10, 1), 0);
    EXPECT_EQ(sample(60, 1), 0xFFFF);
    EXPECT_EQ(sample(60, 0), 0);

    // Fine lines band at 1200 dpi: 4 black pixels every 48, between horizontal lines.
    ASSERT_TRUE(StartScan(c, Window(1200, 1200, 0, 4800 + 100, 96, 1, 2, 8)));
    const std::vector<std::uint8_t> lines = c.ReadImage(96).data;
    ASSERT_EQ(lines.size(), 96u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], (i % 48) < 4 ? 0 : 255) << i;

    // Every patch has the same colour at two resolutions.
    const std::uint8_t expected[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {0, 255, 255},
                                         {255, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    for (std::uint16_t dpi : {50, 100}) {
        ASSERT_TRUE(StartScan(c, Window(dpi, dpi, 0, 3000, 8 * 1200, 24, 5, 24)));
        const std::vector<std::uint8_t> row = c.ReadImage(8u * dpi * 3).data;
        ASSERT_EQ(row.size(), 8u * dpi * 3);
        for (int patch = 0; patch < 8; ++patch) {
            const std::size_t pixel = static_cast<std::size_t>(patch * dpi + dpi / 2);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(row[pixel * 3 + k], expected[patch][k]) << dpi << " " << patch;
        }
    }
}

// Image bytes are copies of rendered lines; they must equal the lines rendered
// one by one, for every kind of line, geometry and starting offset, also when
// geometries alternate on one thread.
TEST(EmulatorScan, ImageBytesEqualTheLinesRenderedOneByOne) {
    const auto geometry = [](std::uint16_t dpi, std::uint32_t offsetY, bool colour, std::uint8_t bits) {
        qlnemu::ImageGeometry g;
        g.dpiX = g.dpiY = dpi;
        g.offsetX = 300;
        g.offsetY = offsetY;
        g.width = 2500;
        g.length = 7200 + 1300;  // more than one repeat of the chart
        g.colour = colour;
        g.bitsPerSample = bits;
        return g;
    };
    const qlnemu::ImageGeometry cases[] = {geometry(50, 0, false, 8), geometry(75, 130, true, 8),
                                           geometry(100, 2395, true, 16), geometry(50, 0, true, 8)};
    for (int round = 0; round < 2; ++round) {
        for (const qlnemu::ImageGeometry& g : cases) {
            const std::uint64_t bpl = g.BytesPerLine();
            std::vector<std::uint8_t> expected(g.TotalBytes());
            for (std::uint64_t line = 0; line < g.Lines(); ++line)
                qlnemu::RenderChartLine(g, 36 * 1200, line, std::span<std::uint8_t>(expected.data() + line * bpl, bpl));
            for (const std::uint64_t offset : {std::uint64_t{0}, bpl / 3, 5 * bpl + 7}) {
                std::vector<std::uint8_t> got(expected.size() - offset);
                // In pieces that begin and end inside lines.
                for (std::uint64_t at = 0; at < got.size(); at += 1000) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(1000, got.size() - at));
                    qlnemu::RenderChartBytes(g, 36 * 1200, offset + at, std::span<std::uint8_t>(got.data() + at, n));
                }
                EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset)))
                    << "dpi " << g.dpiX << " offset " << offset;
            }
        }
    }
}

// An image read's first reply goes out with its first slice and the second
// reply with its last: reads that span several slices (long lines sent
// straight from the kept lines, short lines gathered into one copy) hand
// out the same bytes as small reads that fit one slice, with both replies in
// step, up to the short read at the end.
TEST(EmulatorScan, ReadsAcrossSlicesCarryTheSameBytesAsSmallReads) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> window;
        std::size_t bytes;
    };
    const Case cases[] = {
        // 300 dpi colour, 10 x 2 inch: 3000 pixels (9000 bytes) a line, 600 lines.
        {"long lines", Window(300, 300, 0, 0, 12000, 2400, 5, 24), 9000u * 600u},
        // 600 dpi grey, 0.5 x 2.5 inch: 300 bytes a line, 1500 lines.
        {"short lines", Window(600, 600, 0, 0, 600, 3000, 2, 8), 300u * 1500u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        qlnemu::CScannerEmulator emu;
        ASSERT_EQ(emu.Start(), 0);
        TestClient c(emu.CommandPort(0));
        ASSERT_TRUE(StartScan(c, k.window));
        const ScanOutcome small = ReadAll(c, 7000, k.bytes);
        ASSERT_EQ(small.image.size(), k.bytes);
        ASSERT_EQ(small.last.lastAsc, 0x3B09);
        ASSERT_EQ(c.Exchange(ScanCmd(1), std::vector<std::uint8_t>{0}).result, 0);
        const ScanOutcome large = ReadAll(c, 600 * 1024, k.bytes);
        EXPECT_TRUE(large.sawShortRead);
        EXPECT_EQ(large.last.lastAsc, 0x3B09);
        EXPECT_TRUE(large.image == small.image) << "the bytes of large reads differ";
        EXPECT_EQ(c.Exchange(Tur()).result, 0);
    }
}

// After an image read the session looks for the next command a while before
// it sleeps. Whatever the watch's length, a command that comes after it (or
// inside it) is served in order, and a stop ends a session that is watching.
TEST(EmulatorScan, WatchForTheNextCommandServesLateCommandsAndEndsWithTheStop) {
    const std::uint32_t watches[] = {0, 80, 60u * 1000u * 1000u};  // none, the default, far longer than the test
    for (const std::uint32_t watchUs : watches) {
        SCOPED_TRACE(watchUs);
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.commandWatchUs = watchUs;
        qlnemu::CScannerEmulator emu(settings);
        ASSERT_EQ(emu.Start(), 0);
        TestClient c(emu.CommandPort(0));
        // 300 dpi grey, 1 x 1 inch: 300 bytes a line, 300 lines.
        ASSERT_TRUE(StartScan(c, Window(300, 300, 0, 0, 1200, 1200, 2, 8)));
        std::vector<std::uint8_t> image;
        for (int i = 0; i < 3; ++i) {
            const Result r = c.ReadImage(3000);
            ASSERT_EQ(r.result, 0);
            image.insert(image.end(), r.data.begin(), r.data.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the next command comes late
        }
        EXPECT_EQ(image.size(), 9000u);
        EXPECT_EQ(c.Exchange(Tur()).result, 0);
        const Result r = c.ReadImage(3000);  // the session now watches for the next command
        ASSERT_EQ(r.result, 0);
        emu.Stop();  // must end the watching session (a watch of a minute would hold the test)
    }
}

// A scanner that never delivers a whole line: every image READ hands out the
// fault's byte count with the incorrect-length flag and the residue, and the
// image goes on from where the short piece ended.
TEST(EmulatorScan, ShortImageReadsCarryTheIncorrectLengthFlagAndResidue) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    f.shortImageReadBytes = 1000;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 1200, 2, 8)));
    std::vector<std::uint8_t> pieces;
    for (int i = 0; i < 3; ++i) {
        const Result r = c.ReadImage(4000);
        ASSERT_EQ(r.result, 0);
        ASSERT_EQ(r.data.size(), 1000u);
        EXPECT_EQ(r.first[12] & SENSE_FLAG_ILI, SENSE_FLAG_ILI);
        EXPECT_EQ((r.first[13] << 24) | (r.first[14] << 16) | (r.first[15] << 8) | r.first[16], 3000);
        pieces.insert(pieces.end(), r.data.begin(), r.data.end());
    }
    // A read no longer than the fault's count is whole.
    const Result whole = c.ReadImage(500);
    EXPECT_EQ(whole.data.size(), 500u);
    EXPECT_EQ(whole.first[12] & SENSE_FLAG_ILI, 0);
    pieces.insert(pieces.end(), whole.data.begin(), whole.data.end());
    // The same bytes as a scan without the fault.
    emu.SetFaults(0, Faults{});
    ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 1200, 2, 8)));
    EXPECT_EQ(c.ReadImage(3500).data, pieces);
}

// Every image READ answers the fault's sense without data; the status record
// is still served, and the image is all there once the fault is cleared.
TEST(EmulatorScan, ImageReadSenseFailsOnlyImageReads) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    f.imageReadSense = 0x3A89;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 1200, 2, 8)));
    for (int i = 0; i < 3; ++i) {
        const Result r = c.ReadImage(1000);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.lastAsc, 0x3A89);
        EXPECT_TRUE(r.data.empty());
    }
    EXPECT_EQ(c.Exchange(ReadCmd(0x80, 0, 21)).result, 0);
    emu.SetFaults(0, Faults{});
    const ScanOutcome o = ReadAll(c, 2500, 10000);
    EXPECT_EQ(o.image.size(), 10000u);
    EXPECT_EQ(o.last.lastAsc, 0x3B09);
}

// A page the scanner ends early: after the set number of lines the image READ
// answers the set sense, with the lines before it delivered whole.
TEST(EmulatorScan, APageEndsEarlyAfterTheSetLinesWithTheSetSense) {
    for (const std::uint16_t sense : {std::uint16_t{0x3B09}, std::uint16_t{0x3B0A}}) {
        qlnemu::EmulatorSettings settings;
        settings.scanners[0].endOfPageAfterLines = 40;
        settings.scanners[0].endOfPageSense = sense;
        qlnemu::CScannerEmulator emu(settings);
        ASSERT_EQ(emu.Start(), 0);
        TestClient c(emu.CommandPort(0));
        // 100 dpi, 1 inch square, grey 8: 100 lines of 100 bytes, 40 of them delivered.
        ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 1200, 2, 8)));
        const ScanOutcome o = ReadAll(c, 3000, 10000);
        ASSERT_EQ(o.image.size(), 4000u) << std::hex << sense;
        EXPECT_EQ(o.last.result, 2);
        EXPECT_EQ(o.last.lastAsc, sense);
        qlnemu::ImageGeometry g;
        g.dpiX = g.dpiY = 100;
        g.width = g.length = 1200;
        g.bitsPerSample = 8;
        std::vector<std::uint8_t> line(100);
        qlnemu::RenderChartLine(g, 36 * 1200, 39, line);
        EXPECT_TRUE(std::equal(line.begin(), line.end(), o.image.begin() + 3900));
    }
}

// The counted feeder: the paper state is set while sheets are left; a scan
// feeds the loaded sheet through and each load takes the next one in turn.
TEST(EmulatorScan, TheFeederLoadsItsSheetsInTurnUntilItIsEmpty) {
    qlnemu::EmulatorSettings settings;
    settings.scanners[0].feederSheets = 3;
    qlnemu::CScannerEmulator emu(settings);
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    auto paper = [&c] {
        const Result r = c.Exchange(ReadCmd(0x80, 0, 32));
        return r.data.size() > 1 ? int{r.data[1]} : -1;
    };
    EXPECT_NE(paper(), 0);
    for (int sheet = 0; sheet < 3; ++sheet) {
        ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, 0)).result, 0);
        // A second load of the same sheet takes no other.
        ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, 0)).result, 0);
        EXPECT_NE(paper(), 0) << sheet;
        ASSERT_TRUE(StartScan(c, Window(100, 100, 0, 0, 1200, 300, 2, 8)));
        EXPECT_EQ(ReadAll(c, 3000, 10000).image.size(), 2500u);
        ASSERT_EQ(c.Exchange(SendCmd(0x80, 1, 0)).result, 0);
    }
    ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, 0)).result, 0);
    EXPECT_EQ(paper(), 0);
}
