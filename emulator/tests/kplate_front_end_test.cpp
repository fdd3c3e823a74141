// The analog front end of the K-plate stations: the gain and offset table of
// buffer 56 on every pixel half, the pixel phases at the top DPI mode, the
// table's delay in image reads, its sequence byte, a weak lamp and a raised
// black floor; driven through the station's command areas (no sockets).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/kplate_model.h"
#include "emulator/kplate_preset.h"
#include "emulator/scanner_emulator.h"

using namespace qlnemu;
using qlnemu::kplates::CKPlateModel;
using qlnemu::kplates::FrontEndSetup;

namespace {

// High byte first, so 300 is stored as 01 2C. The cast to 16 bits comes before the shift, so a
// negative value is written as its two's complement.
void Put16(std::vector<std::uint8_t>& t, std::size_t at, int v)
{
    t[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    t[at + 1] = static_cast<std::uint8_t>(v);
}

// Entry of camera c, channel k (3 grey) in a table of n cameras.
std::size_t Entry(int n, int c, int k) { return k == 3 ? static_cast<std::size_t>(24 * n + 8 * c) : static_cast<std::size_t>(24 * c + 8 * k); }

// Half 0 is the even pixels and half 1 the odd ones, each with its offset before its gain. For
// camera 1's grey in a table of 4 cameras the entry starts at 24 * 4 + 8 = 104, and its odd half
// at 108. The table must already have its full 32 * n bytes.
void SetHalf(std::vector<std::uint8_t>& t, int n, int c, int k, int half, int offset, int gain)
{
    const std::size_t e = Entry(n, c, k) + 4 * static_cast<std::size_t>(half);
    Put16(t, e, offset);
    Put16(t, e + 2, gain);
}

struct Answer {
    std::uint8_t status = 0;
    std::vector<std::uint8_t> data;
};

class Station {
public:
    // The order decides which setting wins: the preset first, then the front end switched on, then
    // the test's own adjust, which can override both. An empty adjust is skipped, because calling
    // an empty std::function throws.
    Station(const std::string& preset, const std::function<void(ScannerSettings&)>& adjust)
    {
        ScannerSettings s;
        s.serial = "KPLATE000001";
        EXPECT_TRUE(ApplyKPlatePreset(preset, s));
        s.kplates.frontEnd = true;
        if (adjust)
            adjust(s);
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }
    // The data goes to Finish only if Begin accepted the area with status 0 and its plan expects
    // data; the status of Finish then replaces the first one. For other commands the data argument
    // has no effect.
    Answer Run(std::array<std::uint8_t, 16> area, const std::vector<std::uint8_t>& data = {})
    {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, area);
        Answer a;
        a.status = p.first[9];
        a.data = p.dataIn;
        if (p.expectData && a.status == 0) {
            CommandLogEntry log;
            a.status = scanner->Finish(who, area, data, log)[9];
        }
        return a;
    }
    // Bytes not listed stay 0, so callers give just the leading ones and fill in the length later.
    // The list may hold at most 16 bytes.
    static std::array<std::uint8_t, 16> Cdb(std::initializer_list<std::uint8_t> bytes)
    {
        std::array<std::uint8_t, 16> a{};
        std::size_t i = 0;
        for (auto b : bytes)
            a[i++] = b;
        return a;
    }
    static void Put24(std::array<std::uint8_t, 16>& a, std::size_t at, std::uint32_t v)
    {
        a[at] = static_cast<std::uint8_t>(v >> 16);
        a[at + 1] = static_cast<std::uint8_t>(v >> 8);
        a[at + 2] = static_cast<std::uint8_t>(v);
    }
    // The offset in bytes 3 to 5 stays 0, so the data is written from the start of the buffer. A
    // front end table may be sent with one extra byte at its end, the sequence.
    Answer WriteBuffer(std::uint8_t id, const std::vector<std::uint8_t>& data)
    {
        auto a = Cdb({0x3B, 0x01, id});
        Put24(a, 6, static_cast<std::uint32_t>(data.size()));
        return Run(a, data);
    }
    Answer ReadBuffer(std::uint8_t id, std::uint32_t length)
    {
        auto a = Cdb({0x3C, 0x01, id});
        Put24(a, 6, length);
        return Run(a);
    }
    Answer Read(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length)
    {
        auto a = Cdb({0x28, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8), static_cast<std::uint8_t>(qualifier)});
        Put24(a, 6, length);
        return Run(a);
    }
    std::vector<std::uint8_t> Page(std::uint8_t page) { return Run(Cdb({0x12, 0x01, page, 0, 255})).data; }
    // Builds the data of a SCSI SET WINDOW: an 8-byte header and one window descriptor of 92
    // bytes. Only the fields the tests need are filled in; the rest stay 0.
    Answer Window(double width, int dpi, bool colour)
    {
        std::vector<std::uint8_t> d(100, 0);
        d[7] = 92;
        auto put16 = [&](std::size_t at, std::uint32_t v) { d[at] = std::uint8_t(v >> 8), d[at + 1] = std::uint8_t(v); };
        auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v >> 16), put16(at + 2, v & 0xFFFF); };
        put16(10, static_cast<std::uint32_t>(dpi));
        put16(12, static_cast<std::uint32_t>(dpi));
        // The width goes in as 1/1200 inch: 36 inches for the four cameras become 43200.
        put32(22, static_cast<std::uint32_t>(std::lround(width * 1200)));
        d[33] = colour ? 5 : 2;
        d[34] = colour ? 24 : 8;
        auto a = Cdb({0x24});
        // Only the low byte of the length is set, which is enough while the data stays under 256
        // bytes.
        a[8] = static_cast<std::uint8_t>(d.size());
        return Run(a, d);
    }
    Answer Scan() { return Run(Cdb({0x1B, 0, 0, 0, 1}), {0}); }
    // Adds up the big-endian 16-bit values of the 16-byte block, so up to eight of them make one
    // line. An empty reply gives 0. The tests call it after Window and Scan.
    std::uint64_t LineBytes()
    {
        const Answer block = Read(0xFF, 2, 16);
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i + 1 < block.data.size(); i += 2)
            bytes += (block.data[i] << 8) | block.data[i + 1];
        return bytes;
    }
    // The request's length field has 24 bits, so lines * lineBytes must stay below 16777216.
    std::vector<std::uint8_t> ReadLines(std::uint64_t lines, std::uint64_t lineBytes)
    {
        return Read(0, 0, static_cast<std::uint32_t>(lines * lineBytes)).data;
    }
    std::unique_ptr<CEmulatedScanner> scanner;
};

constexpr int kCameras17 = 4;

// For the tests that call the model directly, without a station. It has the same camera count as
// the table they build, since the table's layout depends on that number.
kplates::KPlateConfig Config17()
{
    kplates::KPlateConfig c;
    c.cameras = kCameras17;
    return c;
}

// A pixel of camera c's image area at dpi (clear of the black area and the K-plates).
int ImagePixel(const CKPlateModel& m, int c, int dpi) { return c * m.Camera(0, dpi).pixels + m.Camera(0, dpi).pixels / 2; }

}  // namespace

TEST(KPlateFrontEnd, OffsetsMoveTheBlackAndGainsScaleTheLightOfTheirHalf)
{
    const CKPlateModel m(Config17());
    const int dpi = 300;
    struct Case {
        const char* what;
        int offset, gain;  // of camera B's grey even half
        double lamp;
        int floor;
        int black, light;  // expected even-half black (first black pixel) and image level
        double clampedBlack = -1;
        int greyGainCentre = 128, greyGainUnits = 1;
    };
    const double black = m.BlackLevel(1, 3, 0);
    const double image = m.Config().imageLevel;
    // Expected image level: the light above the nominal black is scaled by the factor and set on
    // the new black b. The factors in the cases fit (gain + 160) / 192: gain 32 gives 1, gain 128
    // gives 1.5.
    const auto lit = [&](double factor, double b) { return static_cast<int>(std::lround(b + (image - black) * factor)); };
    const int b0 = static_cast<int>(std::lround(black));
    // Offset 128 is neutral and each step moves the black by one, so 140 on a clamped black of 8
    // gives 20. In the floating cases the gain first becomes 128 + (gain - 64) * 4: 48 acts as 64,
    // and 16 as -64, which makes the factor 96 / 192 = 0.5.
    const Case cases[] = {
        {"defaults pass the line", 128, 32, 1.0, 0, b0, lit(1.0, black)},
        {"offset +20 raises black by 20", 148, 32, 1.0, 0, b0 + 20, lit(1.0, black + 20)},
        {"offset far down clips at 0", 0, 32, 1.0, 0, 0, lit(1.0, 0)},
        {"gain 128 scales light by 1.5", 128, 128, 1.0, 0, b0, lit(1.5, black)},
        {"weak lamp halves the light", 128, 32, 0.5, 0, b0, lit(0.5, black)},
        {"black floor holds any offset", 0, 32, 1.0, 35, 35, lit(1.0, 35)},
        {"a clamping front end shows its own black", 128, 32, 1.0, 0, 8, lit(1.0, 8), 8},
        {"the clamp moves with the offset", 140, 32, 1.0, 0, 20, lit(1.0, 20), 8},
        {"floating grey gain 64 acts as 128", 128, 64, 1.0, 0, b0, lit(1.5, black), -1, 64, 4},
        {"floating grey gain 48 acts as 64", 128, 48, 1.0, 0, b0, lit(224.0 / 192, black), -1, 64, 4},
        {"floating grey gain 16 halves the light", 128, 16, 1.0, 0, b0, lit(0.5, black), -1, 64, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> line(static_cast<size_t>(m.LinePixels(dpi)));
        m.RenderLine(dpi, false, 0, line);
        std::vector<std::uint8_t> table = kplates::DefaultFrontEndTable(kCameras17);
        SetHalf(table, kCameras17, 1, 3, 0, c.offset, c.gain);
        FrontEndSetup setup;
        setup.lamp = c.lamp;
        setup.blackFloor = c.floor;
        setup.clampedBlack = c.clampedBlack;
        setup.greyGainCentre = c.greyGainCentre;
        setup.greyGainUnits = c.greyGainUnits;
        // Copied before ApplyFrontEnd, which changes the line in place; the untouched pixels are
        // compared with this copy.
        const std::vector<std::uint8_t> nominal = line;
        m.ApplyFrontEnd(dpi, false, 0, table, -1, setup, line);
        const int base = m.Camera(0, dpi).pixels;
        // The black area's start is rounded up to an even pixel, 13 to 14 for example, because
        // only the even half of camera 1 was changed.
        const int blackEven = base + m.Camera(1, dpi).blackStart + (m.Camera(1, dpi).blackStart % 2);
        // Clearing the lowest bit gives an even index in the whole line. That is also an even
        // pixel of camera 1 only as long as base is even.
        const int imageEven = ImagePixel(m, 1, dpi) & ~1;
        EXPECT_EQ(line[static_cast<size_t>(blackEven)], c.black) << c.what;
        // The computed light can exceed 255 while a pixel is one byte, so the expected value is
        // held to the byte's range as well.
        EXPECT_EQ(line[static_cast<size_t>(imageEven)], std::clamp(c.light, 0, 255)) << c.what;
        // The odd half and the other cameras keep the defaults (up to the lamp).
        if (c.lamp == 1.0 && c.floor == 0 && c.clampedBlack < 0 && c.greyGainUnits == 1) {
            // The condition leaves out the floating cases because there even a gain of 32 counts
            // as 128 + (32 - 64) * 4 = 0 and would darken the halves that were not set.
            EXPECT_EQ(line[static_cast<size_t>(imageEven + 1)], nominal[static_cast<size_t>(imageEven + 1)]) << c.what;
            EXPECT_EQ(line[static_cast<size_t>(ImagePixel(m, 2, dpi))], nominal[static_cast<size_t>(ImagePixel(m, 2, dpi))])
                << c.what;
        }
    }
}

TEST(KPlateFrontEnd, TheTopModeGroupsFourPhasesFromTheCamerasPhaseAndTheOthersAlternate)
{
    struct Case {
        int dpi, phase;
        std::array<bool, 4> even;  // of camera positions 0..3
    } cases[] = {
        {1200, 0, {true, true, false, false}}, {1200, 1, {false, true, true, false}},
        {1200, 2, {false, false, true, true}}, {1200, 3, {true, false, false, true}},
        {600, 2, {true, false, true, false}},  {300, 3, {true, false, true, false}},
    };
    for (const Case& c : cases) {
        FrontEndSetup setup;
        setup.phase[2] = c.phase;
        // Eight positions cover the group of four twice, which shows that the pattern repeats.
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(kplates::IsEvenPixel(setup, 2, x, c.dpi), c.even[static_cast<size_t>(x % 4)])
                << c.dpi << " phase " << c.phase << " x " << x;
        // Another camera keeps its own phase (0).
        EXPECT_TRUE(kplates::IsEvenPixel(setup, 1, 0, c.dpi));
    }
}

TEST(KPlateFrontEnd, TheSequenceByteSitsWhereTheCalibrationWaitsForIt)
{
    const CKPlateModel m(Config17());
    struct Case {
        int dpi;
        bool colour;
        size_t at;
    } cases[] = {{300, false, 28}, {300, true, 84}, {600, false, 28}, {600, true, 84}, {1200, false, 57}, {1200, true, 169}};
    // The colour positions at 300 and 600 dpi are three times the grey ones, 28 * 3 = 84, but at
    // 1200 dpi 57 goes with 169 and not 171. The position therefore can't be derived from the grey
    // one.
    for (const Case& c : cases) {
        const size_t k = c.colour ? 3 : 1;
        std::vector<std::uint8_t> line(static_cast<size_t>(m.LinePixels(c.dpi)) * k);
        m.RenderLine(c.dpi, c.colour, 0, line);
        m.ApplyFrontEnd(c.dpi, c.colour, 0, kplates::DefaultFrontEndTable(kCameras17), 201, FrontEndSetup{}, line);
        EXPECT_EQ(line[c.at], 201) << c.dpi << (c.colour ? " colour" : " grey");
        EXPECT_EQ(static_cast<size_t>(kplates::SequenceByte(c.dpi, c.colour)), c.at);
    }
}

TEST(KPlateFrontEnd, AShortTableLeavesTheLineAsItIs)
{
    const CKPlateModel m(Config17());
    std::vector<std::uint8_t> line(static_cast<size_t>(m.LinePixels(300)));
    m.RenderLine(300, false, 0, line);
    const std::vector<std::uint8_t> nominal = line;
    std::vector<std::uint8_t> table = kplates::DefaultFrontEndTable(kCameras17);
    // One byte short, 127 of 128, is enough to have the table ignored as a whole: the sequence
    // value 9 is not written either.
    table.resize(table.size() - 1);
    m.ApplyFrontEnd(300, false, 0, table, 9, FrontEndSetup{}, line);
    EXPECT_EQ(line, nominal);
}

TEST(KPlateFrontEndStation, ATableShowsFromTheKthReadAfterItWasSentWithItsSequence)
{
    for (const int k : {1, 5, 20}) {
        // The lambda holds k by reference, which works because the Station constructor calls it at
        // once.
        Station st("kplate-17", [&](ScannerSettings& s) { s.kplates.tableDelayBlocks = k; });
        ASSERT_EQ(st.Window(kCameras17 * 9.0, 300, false).status, 0);
        ASSERT_EQ(st.Scan().status, 0);
        const std::uint64_t lb = st.LineBytes();
        const auto model = st.scanner->KPlateModel();
        ASSERT_NE(model, nullptr);
        const size_t p = static_cast<size_t>(ImagePixel(*model, 1, 300) & ~1);
        // Read 1 is taken before the new table is sent; it is the reference for the later reads
        // and the point from which k counts.
        const auto first = st.ReadLines(1, lb);
        ASSERT_EQ(first.size(), lb);
        std::vector<std::uint8_t> table = st.ReadBuffer(56, 32 * kCameras17).data;
        ASSERT_EQ(table.size(), 32u * kCameras17);
        ASSERT_EQ(table, kplates::DefaultFrontEndTable(kCameras17));
        // Gain 128 raises the light of camera 1's even grey pixels by half, enough to clear the
        // margin of 20 used below.
        SetHalf(table, kCameras17, 1, 3, 0, 128, 128);
        table.push_back(42);
        ASSERT_EQ(st.WriteBuffer(56, table).status, 0);
        // Sent after read 1: reads 2 .. k show the old table, read 1 + k the new.
        for (int read = 2; read <= 1 + k; ++read) {
            const auto block = st.ReadLines(1, lb);
            ASSERT_EQ(block.size(), lb);
            const bool shows = read >= 1 + k;
            EXPECT_EQ(block[p] > first[p] + 20, shows) << "k " << k << " read " << read;
            // Byte 28 is where the sequence sits in a grey line at 300 dpi. It has to change in
            // the same read as the light, or the sequence would vouch for lines made with the old
            // table.
            EXPECT_EQ(block[28] == 42, shows) << "k " << k << " read " << read;
        }
        // The table reads back as written.
        EXPECT_EQ(st.ReadBuffer(56, 32 * kCameras17 + 1).data, table);
    }
}

TEST(KPlateFrontEndStation, WithoutADelayATableActsAFewLinesAfterTheLineBeingDelivered)
{
    Station st("kplate-17", {});
    ASSERT_EQ(st.Window(kCameras17 * 9.0, 600, true).status, 0);
    ASSERT_EQ(st.Scan().status, 0);
    const std::uint64_t lb = st.LineBytes();
    const auto model = st.scanner->KPlateModel();
    // Three bytes per pixel in colour, with green as the second, hence * 3 + 1.
    const size_t p = static_cast<size_t>(ImagePixel(*model, 0, 600) & ~1) * 3 + 1;  // green, even
    const auto first = st.ReadLines(1, lb);
    std::vector<std::uint8_t> table = kplates::DefaultFrontEndTable(kCameras17);
    SetHalf(table, kCameras17, 0, 1, 0, 128 + 30, 32);
    ASSERT_EQ(st.WriteBuffer(56, table).status, 0);
    const auto next = st.ReadLines(kAgoDelayLines + 2, lb);
    ASSERT_EQ(next.size(), (kAgoDelayLines + 2) * lb);
    for (int l = 0; l < kAgoDelayLines + 2; ++l) {
        const int line = 1 + l;
        // The offset is 30 above the neutral 128, so green rises by exactly 30. This holds only
        // while first[p] + 30 stays within a byte.
        EXPECT_EQ(next[static_cast<size_t>(l) * lb + p], line >= 1 + kAgoDelayLines ? first[p] + 30 : first[p])
            << "line " << line;
    }
}

TEST(KPlateFrontEndStation, TheFamilyAndPage198BytesComeFromTheSettings)
{
    Station st("kplate-17", [](ScannerSettings& s) {
        // Each inquiry entry names a page, a byte position and the values to put there; 0xC6 is
        // page 198.
        s.familyCode = 29;
        s.inquiryBytes.push_back({0xC6, 46, {3}});
        s.inquiryBytes.push_back({0xC6, 88, {2}});
    });
    EXPECT_EQ(st.Page(0xC1)[128], 29);
    const auto c6 = st.Page(0xC6);
    // Stops the test before the byte accesses below if the page is too short to hold byte 88.
    ASSERT_GT(c6.size(), 88u);
    EXPECT_EQ(c6[46], 3);
    EXPECT_EQ(c6[88], 2);
    // The cameras' pixel counts stay the station's.
    EXPECT_EQ(c6[15] << 8 | c6[16], st.scanner->KPlateModel()->Camera(0, 300).pixels);
}
