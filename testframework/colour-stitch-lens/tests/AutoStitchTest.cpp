// CAutoStitch on the scripted stand-in library: windows, the readiness check,
// stitch value steps, bitmap files, the stitch arithmetic and the live motor
// steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ColourCalibrationRig.h"
#include "colourstitchlens/AutoStitch.h"
#include "platform/clock.h"
#include "qln_notify_recorder.h"

namespace mcctest {
namespace {

using qlntest::Answer;
using qlntest::Bytes;

// Key under which the tests queue status answers in the scripted scanner's read table. The 128
// sits above the low 16 bits, which stay zero.
constexpr int kStatusKey = 128 << 16;

// Builds a 21-byte status record with the seconds stored high byte first at 9 to 12. For example
// 7201 is 0x1C21, so byte 11 becomes 0x1C and byte 12 becomes 0x21. A record cut to 12 bytes
// therefore loses the lowest byte of the time, which is what the short-record check relies on.
Bytes Status(uint8_t state, uint8_t paper, uint32_t seconds, uint8_t byte6)
{
    Bytes b(21, 0);
    b[0] = state;
    b[1] = paper;
    b[6] = byte6;
    b[9] = static_cast<uint8_t>(seconds >> 24);
    b[10] = static_cast<uint8_t>(seconds >> 16);
    b[11] = static_cast<uint8_t>(seconds >> 8);
    b[12] = static_cast<uint8_t>(seconds);
    return b;
}

// The arrays with the s_ prefix that the live motor steps use are not members of m_as, so they can
// outlast a single test. The shared values are therefore reset on both sides of each test, and the
// result does not depend on which test ran before.
class AutoStitchTest : public ColourCalibrationTest {
protected:
    void SetUp() override
    {
        ColourCalibrationTest::SetUp();
        ResetAutoStitchSharedValues();
        // Attaching comes after the base set-up. Tests that change the camera count later attach
        // again, so that the object under test works from the new count.
        m_as.AttachScanner(100);
    }
    void TearDown() override
    {
        ResetAutoStitchSharedValues();
        ColourCalibrationTest::TearDown();
    }
    // Reads in binary mode so that no line-end conversion alters the bytes. A file that cannot be
    // opened gives an empty vector, which the size assertions then catch.
    static Bytes FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    CAutoStitch m_as;
};

TEST(AutoStitchWindows, DefaultWindowReachesTwoInchesPastTheOuterBoundaries)
{
    // With h = width / cameras the window starts at h - 2 and is (cameras - 2) * h + 4 wide. For
    // 42 inches and 4 cameras h is 10.5, so x is 8.5 and the width is 2 * 10.5 + 4 = 25. Two
    // cameras have one boundary, leaving just the 4 inches around it.
    struct Case {
        double width;
        int cameras;
        double x, w;
    } cases[] = {
        {36.0, 3, 10.0, 16.0},  // h = 12
        {42.0, 4, 8.5, 25.0},   // h = 10.5
        {40.0, 5, 6.0, 28.0},   // h = 8
        {24.0, 2, 10.0, 4.0},   // one boundary
    };
    for (const auto& c : cases) {
        const AutoStitchWindow w = CAutoStitch::DefaultWindow(c.width, c.cameras);
        EXPECT_DOUBLE_EQ(w.x, c.x) << c.width << " " << c.cameras;
        EXPECT_DOUBLE_EQ(w.width, c.w) << c.width << " " << c.cameras;
        EXPECT_DOUBLE_EQ(w.y, 4.2);
        EXPECT_DOUBLE_EQ(w.height, 4.0);
    }
}

TEST(AutoStitchWindows, ChartWindowByScannerWidth)
{
    // The left edge does not grow steadily with the scanner width: 36 gives 0.67, 40 gives 2.67
    // and 44 gives 0.33. It has to be looked up by width and cannot be interpolated. The other
    // three window values are the same for each width listed.
    const std::pair<int, double> cases[] = {{18, 0.1}, {24, 0.1}, {25, 2.1}, {50, 2.1}, {36, 0.67},
                                            {40, 2.67}, {44, 0.33}, {54, 4.1}, {42, 3.33}, {60, 3.33}};
    CAutoStitch as;
    for (const auto& [inches, x] : cases) {
        // The outputs start at zero on each pass, so a value the call failed to write could not
        // pass by being left over from the previous width.
        double cx = 0, cy = 0, cw = 0, ch = 0;
        EXPECT_TRUE(as.GetChartWindow(inches, &cx, &cy, &cw, &ch));
        EXPECT_DOUBLE_EQ(cx, x) << inches;
        EXPECT_DOUBLE_EQ(cy, 1.0);
        EXPECT_DOUBLE_EQ(cw, 8.0);
        EXPECT_DOUBLE_EQ(ch, 7.0);
    }
}

// With the flag set the result is not proportional to the input: doubling 600 to 1200 moves it
// only from 406 to 412. Without the flag 600 comes back unchanged.
TEST(AutoStitchWindows, CisChartPictureResolution)
{
    EXPECT_EQ(CAutoStitch::ChartPictureResolution(600, true), 406);
    EXPECT_EQ(CAutoStitch::ChartPictureResolution(1200, true), 412);
    EXPECT_EQ(CAutoStitch::ChartPictureResolution(600, false), 600);
}

// The first argument is a byte count, and candidates lie around resolution * inches, here 300 * 20
// = 6000. The count 6037 would divide by itself, but it lies past the last candidate 6029, so it
// yields nothing.
TEST(AutoStitchWindows, GuessedWidthIsTheLargestDivisorNearTheWindowWidth)
{
    // 20 inches at 300 dpi: 6000 is the only divisor of 6000 from 5970 to 6029.
    EXPECT_EQ(CAutoStitch::GuessWidth(6000, 300, 20.0), 6000);
    // 6000 x 6020 bytes: both 6000 and 6020 divide, the larger wins.
    EXPECT_EQ(CAutoStitch::GuessWidth(6000 * 6020, 300, 20.0), 6020);
    // No candidate divides: width stays 0.
    EXPECT_EQ(CAutoStitch::GuessWidth(6037, 300, 20.0), 0);
    // Zero leaves no remainder for any candidate, so a plain divisor search would report a width
    // here. An empty picture has to give 0 instead.
    EXPECT_EQ(CAutoStitch::GuessWidth(0, 300, 20.0), 0);
}

TEST(AutoStitchValues, StepOfValueA)
{
    // A step of 0 is a valid result and belongs to input 12, while input 0 yields 2. Both negative
    // inputs give negative steps, so the direction is not simply back towards zero.
    const std::pair<int, int> cases[] = {{0, 2}, {5, -1}, {10, -2}, {12, 0}, {-1, -3}, {-20, -8}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CAutoStitch::StepStitchValue(in), out) << in;
}

TEST(AutoStitchReady, StatusRecordTable)
{
    // The rows also fix the order of the checks. State 9 is ready with error 4 although its paper
    // byte, age and byte 6 would each have led to a refusal, so it is decided before them. The
    // paper byte comes into play for state 0.
    struct Case {
        uint8_t state, paper;
        uint32_t seconds;
        // The age counts only when the bit of value 8 is set here. The row with 0xFF shows that it
        // is tested as a bit and not by equality; its time 0x01000000 has just the top byte set,
        // so it also proves that record byte 9 is read.
        uint8_t byte6;
        bool ready;
        // The value -1 means there is nothing to report, and IsScannerReady then leaves its stored
        // error alone. Ready and error are independent: state 9 has both.
        int error;
    } cases[] = {
        {2, 0, 0, 0, false, 2},
        {3, 0, 0, 0, false, 3},
        {9, 20, 99999, 8, true, 4},
        {0, 20, 0, 0, false, 5},        // lid open
        {0, 0, 7201, 0, true, -1},      // old adjustment, not asked for
        {0, 0, 7201, 8, false, 6},      // old adjustment, asked for
        {0, 0, 7200, 8, true, -1},      // exactly 7200 s is not older
        {1, 0, 0x01000000, 0xFF, false, 6},
    };
    for (const auto& c : cases) {
        const Bytes b = Status(c.state, c.paper, c.seconds, c.byte6);
        const AutoStitchReadiness r = CAutoStitch::EvaluateStatus(b.data(), b.size());
        EXPECT_EQ(r.ready, c.ready) << int(c.state) << " " << c.seconds;
        EXPECT_EQ(r.error, c.error) << int(c.state) << " " << c.seconds;
        EXPECT_FALSE(r.diagnostic);
    }
    // State 5 is the one that asks for the diagnostic records to be fetched; each state in the
    // table above must leave that flag clear.
    const Bytes five = Status(5, 0, 0, 0);
    EXPECT_TRUE(CAutoStitch::EvaluateStatus(five.data(), five.size()).diagnostic);
    // A record too short for the adjustment time is no readiness.
    EXPECT_FALSE(CAutoStitch::EvaluateStatus(five.data(), 12).ready);
}

TEST_F(AutoStitchTest, IsScannerReadySetsTheErrorState)
{
    // 77 is a marker that no evaluation in these tests produces. It must survive the first call,
    // because a ready scanner without an error does not overwrite the stored value, not even with
    // -1.
    m_as.m_iAutoStitchError = 77;
    m_scanner.reads[kStatusKey].push_back(Answer{0, Status(0, 0, 7201, 0)});
    EXPECT_TRUE(m_as.IsScannerReady());
    EXPECT_EQ(m_as.m_iAutoStitchError, 77);
    EXPECT_TRUE(Logged("Sec since last adjust = 7201"));
    m_scanner.reads[kStatusKey].push_back(Answer{0, Status(0, 0, 7201, 8)});
    EXPECT_FALSE(m_as.IsScannerReady());
    EXPECT_EQ(m_as.m_iAutoStitchError, 6);
    m_scanner.reads[kStatusKey].push_back(Answer{0, Status(0, 20, 0, 0)});
    EXPECT_FALSE(m_as.IsScannerReady());
    EXPECT_EQ(m_as.m_iAutoStitchError, 5);
    // State 9 returns true and still stores 4, so a caller cannot take a stored error as proof
    // that the scanner refused.
    m_scanner.reads[kStatusKey].push_back(Answer{0, Status(9, 0, 0, 0)});
    EXPECT_TRUE(m_as.IsScannerReady());
    EXPECT_EQ(m_as.m_iAutoStitchError, 4);
}

// The exchange has two reads: a 4-byte header that announces the length, then a read of header
// plus records. The announced length is 0x0280 = 640 bytes, or ten records of 64, so the second
// read asks for 640 + 4 = 644 bytes.
TEST_F(AutoStitchTest, DiagnosticReadsOnlyTheRecordsThatArrived)
{
    plat::testing::NotifyRecorder notes;
    m_scanner.reads[kStatusKey].push_back(Answer{0, Status(5, 0, 0, 0)});
    // The head announces ten records; the second answer holds two.
    m_scanner.diagnostics.push_back(Answer{0, {0, 0, 0x02, 0x80}});
    // This header announces 128 bytes, exactly the two records appended below. Working from the
    // first header's ten records would run past the end of this answer.
    Bytes answer = {0, 0, 0, 128};
    for (const char* text : {"first error", "second error"}) {
        // Each record is 64 bytes with its text from offset 2. The zero fill ends the text, so the
        // logged string stops where the message does.
        Bytes rec(64, 0);
        std::memcpy(rec.data() + 2, text, std::strlen(text));
        answer.insert(answer.end(), rec.begin(), rec.end());
    }
    m_scanner.diagnostics.push_back(Answer{0, answer});
    EXPECT_FALSE(m_as.IsScannerReady());
    EXPECT_TRUE(Logged("scanReceiveDiagnostic::Length = 640"));
    EXPECT_TRUE(Logged("first error"));
    EXPECT_TRUE(Logged("second error"));
    // An assertion rather than an expectation, because the next line indexes the second read and
    // would go out of bounds if there were fewer.
    ASSERT_EQ(m_scanner.Count("recvdiag"), 2u);
    EXPECT_EQ(m_scanner.Of("recvdiag")[1].length, 644);
    ASSERT_EQ(notes.shown().size(), 2u);
    EXPECT_EQ(notes.shown()[1].text, "second error");
}

// The count is the smaller of what the header announces and what fits behind it, in whole records.
// Here 640 / 64 = 10 are announced but three are present. With 128 + 63 bytes behind the header
// the last record is incomplete and is dropped, leaving 2.
TEST(AutoStitchReady, DiagnosticRecordCount)
{
    Bytes b(4 + 64 * 3, 0);
    b[2] = 0x02;
    b[3] = 0x80;  // 640 announced
    EXPECT_EQ(CAutoStitch::CountDiagnosticRecords(b.data(), b.size()), 3);
    EXPECT_EQ(CAutoStitch::CountDiagnosticRecords(b.data(), 4 + 64 * 2 + 63), 2);
    b[2] = 0;
    b[3] = 64;
    EXPECT_EQ(CAutoStitch::CountDiagnosticRecords(b.data(), b.size()), 1);
    // Three bytes cannot even hold the 4-byte header, so the length field must not be read and the
    // count is 0.
    EXPECT_EQ(CAutoStitch::CountDiagnosticRecords(b.data(), 3), 0);
}

TEST_F(AutoStitchTest, LogAbortStopOnlyWhenAFlagIsSet)
{
    const bool yes = true, no = false;
    // The flags are passed by address. With both clear nothing may be logged, not even the number;
    // one set flag is enough to log the number and then both values, the clear one included.
    LogAbortStop(7, &no, &no);
    EXPECT_FALSE(Logged("No = 7"));
    LogAbortStop(14, &no, &yes);
    const auto lines = LinesBetween("No = 14", "\x01");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Abort = 0");
    EXPECT_EQ(lines[1], "Stop = 1");
}

// ---------------------------------------------------------------- bitmaps

TEST_F(AutoStitchTest, GrayBitmapIsWrittenAsThreeEqualBytesPerPixel)
{
    // A gray picture has one byte per pixel, so these six bytes are two rows of three. The file
    // repeats each byte three times and is a 24-bit bitmap, without a palette.
    ASSERT_TRUE(m_as.m_Pic.CreateFilled(300, 3, 2, PIC_GRAY, 0, 0, 0));
    const uint8_t px[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(m_as.m_Pic.m_Buffer, px, 6);
    const std::string path = m_root.sub("gray.bmp");
    ASSERT_TRUE(m_as.WriteBitmap(path.c_str()));
    EXPECT_FALSE(m_as.m_bBitmapBusy);
    const Bytes f = FileBytes(path);
    ASSERT_EQ(f.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    // Bitmap header fields are stored low byte first, so they are put together byte by byte,
    // whatever the byte order of the machine running the test.
    auto le32 = [&](size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24; };
    EXPECT_EQ(le32(2), 54 + 24);
    EXPECT_EQ(le32(10), 54);
    // The header gives the resolution in pixels per metre: 300 / 0.0254 = 11811.02, stored as
    // 11811 for both directions.
    EXPECT_EQ(le32(38), 11811);
    EXPECT_EQ(le32(42), 11811);
    EXPECT_EQ(f[28], 24);
    // The last picture row comes first.
    const Bytes bottom(f.begin() + 54, f.begin() + 66);
    EXPECT_EQ(bottom, (Bytes{40, 40, 40, 50, 50, 50, 60, 60, 60, 0, 0, 0}));
    const Bytes top(f.begin() + 66, f.end());
    EXPECT_EQ(top, (Bytes{10, 10, 10, 20, 20, 20, 30, 30, 30, 0, 0, 0}));
}

// The abort request arrives before the write begins, so WriteBitmap must not clear it on entry. A
// refused write also has to drop the busy mark, or the object would look occupied from then on.
TEST_F(AutoStitchTest, AbortedBitmapLeavesNoFile)
{
    ASSERT_TRUE(m_as.m_Pic.CreateFilled(300, 5, 4, PIC_RGB, 1, 2, 3));
    const std::string path = m_root.sub("aborted.bmp");
    m_as.Abort();
    EXPECT_FALSE(m_as.WriteBitmap(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(m_as.m_bBitmapBusy);
}

TEST_F(AutoStitchTest, RgbBitmapRoundTripKeepsThePictureType)
{
    // Seven colour pixels make rows of 21 bytes, padded to 24 in the file. The picture in memory
    // has no padding, so 7 * 3 * 3 = 63 bytes are compared.
    ASSERT_TRUE(m_as.m_Pic.CreateFilled(600, 7, 3, PIC_RGB, 0, 0, 0));
    for (int i = 0; i < 7 * 3 * 3; ++i)
        m_as.m_Pic.m_Buffer[i] = static_cast<uint8_t>(i * 5);
    const Bytes original(m_as.m_Pic.m_Buffer, m_as.m_Pic.m_Buffer + 63);
    const std::string path = m_root.sub("rgb.bmp");
    ASSERT_TRUE(m_as.WriteBitmap(path.c_str()));
    CAutoStitch reader;
    // The picture type is chosen by the caller before reading and is not derived from the file. It
    // stays gray here although the buffer receives three bytes per pixel.
    reader.m_Pic.m_PicData = PIC_GRAY;
    ASSERT_TRUE(reader.ReadBitmap(path.c_str()));
    EXPECT_EQ(reader.m_Pic.m_iWidth, 7);
    EXPECT_EQ(reader.m_Pic.m_iHeight, 3);
    // 600 dpi is stored as 23622 pixels per metre, and 23622 * 0.0254 is 599.9988. The way back
    // must round; cutting off the fraction would give 599.
    EXPECT_EQ(reader.m_Pic.m_iResolution, 600);
    // The received count covers picture bytes only; the three padding bytes of each file row are
    // not included.
    EXPECT_EQ(reader.m_Pic.m_iReceived, 63);
    EXPECT_EQ(reader.m_Pic.m_PicData, PIC_GRAY);
    EXPECT_EQ(Bytes(reader.m_Pic.m_Buffer, reader.m_Pic.m_Buffer + 63), original);
}

// Colour rows of every width from one pixel up (the fast turning of the
// bytes works in steps of eight pixels, the rest one by one): the file holds
// blue, green, red, each row padded to four bytes, and reads back the same.
TEST_F(AutoStitchTest, RgbBitmapsOfEveryRowLengthKeepTheirBytes)
{
    // Widths 1 to 40 pass through each remainder of division by 8, and so also through each
    // padding length from 0 to 3 bytes. Width 1 to 7 never fills a step of eight pixels.
    for (int width = 1; width <= 40; ++width) {
        SCOPED_TRACE(width);
        const int height = 3;
        ASSERT_TRUE(m_as.m_Pic.CreateFilled(300, width, height, PIC_RGB, 0, 0, 0));
        for (int i = 0; i < 3 * width * height; ++i)
            m_as.m_Pic.m_Buffer[i] = static_cast<uint8_t>(i * 7 + 1);
        const Bytes original(m_as.m_Pic.m_Buffer, m_as.m_Pic.m_Buffer + 3 * width * height);
        const std::string path = m_root.sub("rgb.bmp");
        ASSERT_TRUE(m_as.WriteBitmap(path.c_str()));
        const Bytes file = FileBytes(path);
        // Rounds the row up to a multiple of four. Width 5 has 15 bytes and (15 + 3) / 4 * 4 = 16;
        // width 4 has 12 and stays at 12.
        const int stride = (3 * width + 3) / 4 * 4;
        ASSERT_EQ(file.size(), static_cast<size_t>(54 + stride * height));
        // File rows run from bottom to top and the colour bytes are swapped, so picture row y is
        // file row height - 1 - y and file colour c is picture colour 2 - c. With three rows, the
        // first picture pixel's byte 2 is found at 54 + 2 * stride.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(file[54 + static_cast<size_t>((height - 1 - y) * stride + 3 * x + c)],
                              original[static_cast<size_t>(3 * (y * width + x) + 2 - c)])
                        << x << " " << y << " " << c;
        CAutoStitch reader;
        reader.m_Pic.m_PicData = PIC_RGB;
        ASSERT_TRUE(reader.ReadBitmap(path.c_str()));
        EXPECT_EQ(Bytes(reader.m_Pic.m_Buffer, reader.m_Pic.m_Buffer + 3 * width * height), original);
    }
}

TEST_F(AutoStitchTest, BadBitmapsAreRefusedAndThePictureIsKept)
{
    // Four colour pixels fill exactly 12 bytes, so the file has no padding and is 54 + 24 = 78
    // bytes long. Cutting a single byte therefore removes a real picture byte.
    ASSERT_TRUE(m_as.m_Pic.CreateFilled(300, 4, 2, PIC_RGB, 9, 9, 9));
    const std::string good = m_root.sub("good.bmp");
    ASSERT_TRUE(m_as.WriteBitmap(good.c_str()));
    const Bytes base = FileBytes(good);
    // Overwrites a header field low byte first. Offset 10 holds the start of the picture data, 18
    // the width and 22 the height. The height 0xFFFFFFFE is -2 as a signed number, the bitmap
    // format's mark for rows stored from the top, which the reader refuses. The width 0x40000000
    // needs three times as many bytes per row, more than a signed 32-bit number can hold.
    auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"not BM", [](Bytes& b) { b[0] = 'X'; }},
        {"8 bits", [](Bytes& b) { b[28] = 8; }},
        {"32 bits", [](Bytes& b) { b[28] = 32; }},
        {"compressed", [](Bytes& b) { b[30] = 1; }},
        {"lying height", [&](Bytes& b) { put32(b, 22, 100000); }},
        {"lying width", [&](Bytes& b) { put32(b, 18, 0x40000000); }},
        {"top-down", [&](Bytes& b) { put32(b, 22, 0xFFFFFFFE); }},
        {"zero width", [&](Bytes& b) { put32(b, 18, 0); }},
        {"data offset past end", [&](Bytes& b) { put32(b, 10, 5000); }},
        {"shorter than its rows", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"header only", [](Bytes& b) { b.resize(54); }},
        {"no header", [](Bytes& b) { b.resize(20); }},
    };
    CAutoStitch reader;
    // The reader already holds a small picture filled with 77. Each refusal must leave its size
    // and contents as they were, so the file has to be checked in full before the old buffer is
    // given up.
    ASSERT_TRUE(reader.m_Pic.CreateFilled(300, 2, 2, PIC_GRAY, 0, 0, 0));
    std::memset(reader.m_Pic.m_Buffer, 77, 4);
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the good file, so one file carries one fault and a
        // refusal can be traced to it.
        Bytes b = base;
        c.spoil(b);
        const std::string path = m_root.sub("bad.bmp");
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before ReadBitmap opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                   static_cast<std::streamsize>(b.size()));
        EXPECT_FALSE(reader.ReadBitmap(path.c_str())) << c.name;
        EXPECT_EQ(reader.m_Pic.m_iWidth, 2) << c.name;
        EXPECT_EQ(reader.m_Pic.m_iHeight, 2) << c.name;
        EXPECT_EQ(reader.m_Pic.m_Buffer[0], 77) << c.name;
    }
    EXPECT_FALSE(reader.ReadBitmap(m_root.sub("missing.bmp").c_str()));
}

// ---------------------------------------------------------------- stitching

TEST_F(AutoStitchTest, StitchFromVerticalLinesTable)
{
    // The lines are 118.11 pixels apart. Left lines ending at 218.11 put the next one at 336.22;
    // the right side starts at 339.22, so the stitch is 3.0, and at 334.22 it is -2.0. The spacing
    // takes two left lines to measure, while one right line is enough.
    struct Case {
        std::vector<double> left, right;
        bool ok;
        double stitch;
    } cases[] = {
        {{100.0, 218.11}, {339.22, 457.33}, true, 3.0},
        {{100.0, 218.11}, {334.22, 452.33}, true, -2.0},
        {{100.0, 218.11, 336.22}, {454.33}, true, 0.0},
        {{100.0}, {339.22}, false, -1000.0},                 // one left line
        {{100.0, 218.11}, {}, false, -1000.0},               // no right line
    };
    for (const auto& c : cases) {
        m_as.m_Pic.m_iResolution = 300;
        m_as.m_iStitchValues[1] = 10;
        // -1000 stands for no result, since 0.0 is a genuine stitch, as the third row shows. A
        // failed search must leave this marker in place.
        m_as.m_dStitch[1] = -1000.0;
        // The counts limit what may be read from the fixed arrays. Later rows are shorter than
        // earlier ones, so old positions still lie behind the new ones.
        m_as.m_iCountVerticalLinesLeft = static_cast<int>(c.left.size());
        m_as.m_iCountVerticalLinesRight = static_cast<int>(c.right.size());
        std::copy(c.left.begin(), c.left.end(), m_as.m_dVerticalLinesLeft);
        std::copy(c.right.begin(), c.right.end(), m_as.m_dVerticalLinesRight);
        EXPECT_EQ(m_as.StitchFromVerticalLines(1), c.ok) << c.left.size() << "/" << c.right.size();
        EXPECT_NEAR(m_as.m_dStitch[1], c.stitch, 1e-6);
        // A success stores the outcome in two forms: the rounded step is added to the integer
        // value, and the exact sum keeps the fraction. Starting at 10, a stitch of 3.0 gives 13 in
        // both.
        if (c.ok) {
            EXPECT_EQ(m_as.m_iStitchDeltaV[1], RoundToInt(c.stitch));
            EXPECT_EQ(m_as.m_iStitchValues[1], 10 + RoundToInt(c.stitch));
            EXPECT_NEAR(m_as.m_dStitchValueExact[1], 10 + c.stitch, 1e-6);
        }
    }
}

// Ten lines per side is the most that is accepted. The right count is still 11 in the second call,
// yet the left message has to appear, so a bad right count must not end the method before the left
// one has been checked.
TEST_F(AutoStitchTest, ElevenRightLinesFail)
{
    m_as.m_iCountVerticalLinesLeft = 2;
    m_as.m_iCountVerticalLinesRight = 11;
    EXPECT_FALSE(m_as.StitchFromVerticalLines(0));
    EXPECT_TRUE(Logged("m_iCountVerticalLinesRight > 10"));
    m_as.m_iCountVerticalLinesLeft = 11;
    EXPECT_FALSE(m_as.StitchFromVerticalLines(0));
    EXPECT_TRUE(Logged("m_iCountVerticalLinesLeft > 10"));
}

TEST(AutoStitchDiagonal, ChangeIsRoundedAndBoundedByTheFirstRangePair)
{
    // The difference is rounded first, halves away from zero, and then held between first and
    // last. So 2.5 becomes 3, while 4.4 becomes 4 and is cut to 2 by the range -2 to 2. A range of
    // 0 to 0 suppresses any change.
    struct Case {
        double d;
        int first, last, change;
    } cases[] = {
        {2.5, -5, 5, 3}, {-2.5, -5, 5, -3}, {2.5, 0, 0, 0}, {-2.5, 0, 0, 0},
        {4.4, -2, 2, 2}, {-4.4, -2, 2, -2}, {0.49, -5, 5, 0}, {-100.0, -100, -100, -100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAutoStitch::ChangeFromDiagonal(c.d, c.first, c.last), c.change) << c.d;
}

TEST(AutoStitchDiagonal, RangesStartAtZeroSoEveryChangeIsZero)
{
    CAutoStitch as;
    as.m_iStitchValues[2] = 4;
    // The call succeeds and stores the measured 2.5, although the range of 0 to 0 turns the change
    // into 0 and leaves the stitch value at 4.
    EXPECT_TRUE(as.StitchFromDiagonalDifference(2, 2.5));
    EXPECT_EQ(as.m_iStitchDeltaD[2], 0);
    EXPECT_EQ(as.m_iStitchValues[2], 4);
    EXPECT_DOUBLE_EQ(as.m_dStitch[2], 2.5);
    // Pair 0 bounds the change although area 2 is being adjusted. With -5 to 5 the difference -2.5
    // rounds to -3, and 4 - 3 = 1.
    as.m_iStitchRangeFirst[0] = -5;
    as.m_iStitchRangeLast[0] = 5;
    EXPECT_TRUE(as.StitchFromDiagonalDifference(2, -2.5));
    EXPECT_EQ(as.m_iStitchDelta[2], -3);
    EXPECT_EQ(as.m_iStitchValues[2], 1);
}

// The rows fit factor * (value + stitch - limit): 2.0 * (60 + 6 - 2) = 128 and 0.5 * 64 = 32. The
// limit carries the sign of the stitch, so the last row is -100 - 30 + 2.6 = -127.4, which becomes
// -127.
TEST(AutoStitchModes, StitchValueBeyondTheLimit)
{
    EXPECT_EQ(CAutoStitch::AllModesStitchValue(2.0, 60, 6.0, 2.0), 128);
    EXPECT_EQ(CAutoStitch::AllModesStitchValue(0.5, 60, 6.0, 2.0), 32);
    EXPECT_EQ(CAutoStitch::AllModesStitchValue(1.0, -100, -30.0, -2.6), -127);
}

// ---------------------------------------------------------------- motors

TEST(AutoStitchMotors, RunTimeFromTheAlignmentSum)
{
    // One pixel takes 4000 ms at 600 dpi and twice that at 300. The sign of the sum affects only
    // the direction, not the time. Ten pixels would need 40000 ms and are held at maxSeconds *
    // 1000, and 0.00001 pixel gives 0.04 ms, which becomes 0.
    struct Case {
        double sum;
        int resolution, maxSeconds, time;
    } cases[] = {
        {1.0, 600, 20, 4000},   {-1.0, 600, 20, 4000}, {1.0, 300, 20, 8000},
        {10.0, 600, 20, 20000}, {10.0, 600, 5, 5000},  {0.00001, 600, 20, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAutoStitch::MotorRunTime(c.sum, c.resolution, c.maxSeconds), c.time) << c.sum;
}

TEST(AutoStitchMotors, LiveStepTime)
{
    // The time is previous time / change * remaining alignment, so the last move serves as the
    // measure of the motor's speed: 2000 / 0.5 * 1.0 = 4000. Here 2000 / 0.1 * 3.0 = 60000 is held
    // at 15000, and the sign is kept for the direction. The flag reports a change of zero, for
    // which there is no quotient.
    bool zero = false;
    EXPECT_EQ(CAutoStitch::LiveStepTime(2000, 0.5, 1.0, &zero), 4000);
    EXPECT_FALSE(zero);
    EXPECT_EQ(CAutoStitch::LiveStepTime(2000, 0.1, 3.0, &zero), 15000);
    EXPECT_EQ(CAutoStitch::LiveStepTime(2000, 0.1, -3.0, &zero), -15000);
    // An alignment that did not change keeps the previous time.
    EXPECT_EQ(CAutoStitch::LiveStepTime(1234, 0.0, 0.7, &zero), 1234);
    EXPECT_TRUE(zero);
}

TEST_F(AutoStitchTest, LiveStepsMoveTheMotorsAndDetectOneThatDoesNotRespond)
{
    auto moves = [&] { return m_scanner.commands.size(); };
    const size_t before = moves();
    m_as.m_dVerticalAlignment[1] = 1.0;  // area BC: motor index 2, camera C
    EXPECT_TRUE(m_as.AdjustCameraMotorStep(1, 1));
    EXPECT_EQ(s_iMotorTime[2], 10000);
    EXPECT_TRUE(m_as.AdjustCameraMotorStep(1, 2));
    EXPECT_EQ(s_iMotorTime[2], 2000);
    // Step 2 records the alignment it started from. Step 3 needs it to work out the change its
    // move caused, here 1.0 - 0.5 = 0.5, so the steps have to run in order.
    EXPECT_DOUBLE_EQ(s_dFirstDiff[2], 1.0);
    m_as.m_dVerticalAlignment[1] = 0.5;
    EXPECT_TRUE(m_as.AdjustCameraMotorStep(1, 3));
    EXPECT_EQ(s_iMotorTime[2], 2000);  // trunc(2000 / 0.5) x 0.5
    // Step 4 with no change since the last step keeps the time; a time of 0 becomes -25.
    EXPECT_TRUE(m_as.AdjustCameraMotorStep(1, 4));
    EXPECT_EQ(s_iMotorTime[2], 2000);
    m_as.m_dVerticalAlignment[1] = 0.0;
    // Set by hand so that the change is 0.5 and not zero. The time then comes out as 2000 / 0.5 *
    // 0.0 = 0 and the replacement of a zero time is reached, not the branch that keeps the
    // previous one.
    s_dLastDiff[2] = 0.5;
    EXPECT_TRUE(m_as.AdjustCameraMotorStep(1, 4));
    EXPECT_EQ(s_iMotorTime[2], 25);  // alignment 0: direction forward for area 1
    EXPECT_TRUE(Logged("iTime modification"));
    EXPECT_GT(moves(), before);
    EXPECT_FALSE(m_as.m_bMotorNotResponding);

    // Five long moves that change the alignment by less than a pixel.
    m_as.AdjustCameraMotorStep(1, 1);
    // Step 1 restarts the count of ineffective moves. This count is indexed by area, while the
    // time and difference arrays are indexed by motor, one higher here.
    EXPECT_EQ(m_as.m_iLiveStepCount[1], 0);
    for (int k = 0; k < 5; ++k) {
        m_as.m_dVerticalAlignment[1] = 3.0 - 0.1 * k;
        // A change of 0.0001 with a previous time of 10 gives 10 / 0.0001 = 100000 ms per pixel,
        // so each of the five alignments, 3.0 down to 2.6, runs into the bound of 15000. The time
        // has to be set back to 10 on each pass because the step before left the bounded value
        // there.
        s_dLastDiff[2] = m_as.m_dVerticalAlignment[1] + 0.0001;
        s_iMotorTime[2] = 10;
        m_as.AdjustCameraMotorStep(1, 4);
        EXPECT_EQ(std::abs(s_iMotorTime[2]), 15000);
    }
    EXPECT_EQ(m_as.m_iLiveStepCount[1], 5);
    EXPECT_TRUE(m_as.m_bMotorNotResponding);
    EXPECT_EQ(m_as.m_cMotorNotRespondingCamera, 'C');
}

// Steps for this area still report success, so a caller cannot tell from the return value that no
// motor was addressed.
TEST_F(AutoStitchTest, LiveStepsBeyondAreaTwoMoveNothing)
{
    const size_t before = m_scanner.commands.size();
    m_as.m_dVerticalAlignment[3] = 2.0;
    for (int step = 1; step <= 4; ++step)
        EXPECT_TRUE(m_as.AdjustCameraMotorStep(3, step));
    EXPECT_EQ(m_scanner.commands.size(), before);
}

TEST(AutoStitchChecks, ToleranceAndLimits)
{
    CAutoStitch as;
    // The two checks are not opposites. Below 0.2 counts as inside and above 0.3 as outside, both
    // strictly, so sizes from 0.2 to 0.3 are neither and both methods return false.
    struct Case {
        double alignment;
        bool in, out;
    } cases[] = {
        {0.0, true, false},  {0.19, true, false}, {0.2, false, false}, {-0.2, false, false},
        {0.3, false, false}, {0.31, false, true}, {-0.31, false, true},
    };
    for (const auto& c : cases) {
        as.m_dVerticalAlignment[0] = c.alignment;
        EXPECT_EQ(as.IsAlignmentInTolerance(0), c.in) << c.alignment;
        EXPECT_EQ(as.IsAlignmentOutOfTolerance(0), c.out) << c.alignment;
    }
    as.m_dVerticalAlignment[0] = 0.0;
    EXPECT_TRUE(as.GetMotorDirection(1));   // other areas: alignment <= 0
    EXPECT_FALSE(as.GetMotorDirection(0));  // area 0: alignment > 0
}

TEST_F(AutoStitchTest, LimitChecksWithFlags)
{
    SetCameras(4);
    // Attached again after the change to four cameras, which have three areas between them. The
    // limit checks therefore cover entries 0 to 2.
    m_as.AttachScanner(100);
    const double align[3] = {0.5, -1.0, 1.01};
    const double stitch[3] = {-2.0, 2.0, 0.0};
    std::copy(align, align + 3, m_as.m_dVerticalAlignment);
    std::copy(stitch, stitch + 3, m_as.m_dStitch);
    // The marker 9 shows which entries are written: the checked areas are set to 0 or 1, and entry
    // 3 must keep its 9.
    char flags[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(m_as.IsVerticalAlignmentWithinLimit(1.0, flags));
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[3], 9);
    // The limit itself still counts as inside, so -2.0 and 2.0 pass. Flag 2 was left at 1 by the
    // call before and has to be cleared here, not just left unset.
    EXPECT_TRUE(m_as.IsStitchWithinLimit(2.0, flags));
    EXPECT_EQ(flags[0] + flags[1] + flags[2], 0);
    // The flag array is optional; with a null pointer only the overall answer is given.
    EXPECT_FALSE(m_as.IsStitchWithinLimit(1.9, nullptr));
    EXPECT_FALSE(m_as.IsAlignmentWithinOnePixel());
    m_as.m_dVerticalAlignment[2] = 1.0;
    EXPECT_TRUE(m_as.IsAlignmentWithinOnePixel());
}

TEST_F(AutoStitchTest, LineCentreFromBothEdges)
{
    m_as.m_iGrayPivot = 100;
    // An edge lies where the line between two neighbouring values crosses the pivot 100. From 200
    // at index 1 to 0 at index 2 that is 1.5, and the rise between 3 and 4 is 3.5, so the centre
    // is 2.5. A run that starts the data gets -0.5 as its falling edge: (-0.5 + 1.5) / 2 = 0.5.
    struct Case {
        std::vector<uint8_t> v;
        bool ok;
        double centre;
    } cases[] = {
        {{200, 200, 0, 0, 200, 200}, true, 2.5},    // edges at 1.5 and 3.5
        {{150, 50, 50, 150}, true, 1.5},            // edges at 0.5 and 2.5
        {{0, 0, 200}, true, 0.5},                   // run at the first value: falling edge -0.5
        {{200, 200, 0, 0}, false, 0.0},             // no bright value ends the run
        {{200, 200, 200}, false, 0.0},
    };
    for (const auto& c : cases) {
        double centre = -7.0;
        EXPECT_EQ(m_as.FindLineCentre(c.v.data(), static_cast<int>(c.v.size()), &centre), c.ok);
        if (c.ok)
            EXPECT_NEAR(centre, c.centre, 1e-9);
    }
}

}  // namespace
}  // namespace mcctest

namespace mcctest {
namespace {

class AutoStitchMotorTest : public AutoStitchTest {
protected:
    void SetUp() override
    {
        AutoStitchTest::SetUp();
        SetFamily(28);
        SetCameras(4);
        // Repeated after the family and camera count were changed, since the base set-up attached
        // the scanner before that.
        m_as.AttachScanner(100);
        m_as.m_Pic.m_iResolution = 600;
        // Notes each motor command with the clock time at which it was sent. Tests that hold a
        // manual clock can so compare run times without really waiting. A command without data is
        // kept with camera -1.
        m_scanner.onCommand = [this](const qlntest::Command& c) {
            if (c.op == "send" && c.a == 248)
                m_motor.push_back({c.b, c.data.empty() ? -1 : c.data[0], plat::TickCount64()});
        };
    }
    // Qualifier 3 is counted as a stop by the tests, and any other qualifier as a start.
    struct MotorCommand {
        int qualifier, camera;
        uint64_t at;
    };
    std::vector<MotorCommand> m_motor;
};

TEST_F(AutoStitchMotorTest, AlignmentBeyondAHundredPixelsMovesNothing)
{
    plat::ScopedManualClock clock;
    m_as.m_dVerticalAlignment[1] = 150.0;
    // The result is signed, so it is cast before being compared with the hexadecimal code. The
    // refusal comes before the first motor command, so no camera is left half moved.
    EXPECT_EQ(static_cast<uint32_t>(m_as.AlignCamerasWithMotors(0.5)), 0x803700C9u);
    EXPECT_TRUE(m_motor.empty());
}

TEST_F(AutoStitchMotorTest, EveryStartedMotorRunsItsTimeAndStops)
{
    plat::ScopedManualClock clock;
    const uint64_t t0 = plat::TickCount64();
    // Sums 1.0, 0.9 and 30.9 pixels: 4000 ms, 3600 ms and the 20 s bound.
    m_as.m_dVerticalAlignment[0] = 1.0;
    // This area is well inside the limit of 0.5, yet its motor runs: the alignments add up along
    // the cameras, and 1.0 - 0.1 = 0.9 still has to be moved.
    m_as.m_dVerticalAlignment[1] = -0.1;
    m_as.m_dVerticalAlignment[2] = 30.0;
    EXPECT_EQ(m_as.AlignCamerasWithMotors(0.5), 0);
    std::map<int, uint64_t> started, stopped;
    for (const auto& m : m_motor)
        (m.qualifier == 3 ? stopped : started)[m.camera] = m.at - t0;
    ASSERT_EQ(started.size(), 3u);
    ASSERT_EQ(stopped.size(), 3u);
    // The map is ordered by camera and not by time, so the stop times are sorted before
    // comparison. Each must come after the motor's run time but within 100 ms of it.
    std::vector<uint64_t> stops;
    for (const auto& [camera, at] : stopped)
        stops.push_back(at);
    std::sort(stops.begin(), stops.end());
    EXPECT_GT(stops[0], 3600u);
    EXPECT_LT(stops[0], 3700u);
    EXPECT_GT(stops[1], 4000u);
    EXPECT_LT(stops[1], 4100u);
    EXPECT_GT(stops[2], 20000u);
    EXPECT_LT(stops[2], 20100u);
}

TEST_F(AutoStitchMotorTest, CancelStopsEveryMotor)
{
    plat::ScopedManualClock clock;
    m_as.m_dVerticalAlignment[0] = 2.0;
    m_as.m_dVerticalAlignment[1] = 2.0;
    // The request is already set when the call begins, but the motors are started before it is
    // noticed. The sums 2, 4 and 4 start three motors, and each of them needs its own stop before
    // the error is returned.
    m_as.Abort();
    EXPECT_EQ(static_cast<uint32_t>(m_as.AlignCamerasWithMotors(0.5)), 0x80370078u);
    int starts = 0, stops = 0;
    for (const auto& m : m_motor)
        (m.qualifier == 3 ? stops : starts)++;
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(stops, 3);
}

TEST_F(AutoStitchMotorTest, InsideTheLimitNothingMoves)
{
    plat::ScopedManualClock clock;
    // The limit applies to the size of each alignment, so -0.4 is inside 0.5 as well. Nothing to
    // do counts as success and returns 0.
    m_as.m_dVerticalAlignment[0] = 0.3;
    m_as.m_dVerticalAlignment[1] = -0.4;
    EXPECT_EQ(m_as.AlignCamerasWithMotors(0.5), 0);
    EXPECT_TRUE(m_motor.empty());
}

}  // namespace
}  // namespace mcctest

namespace mcctest {
namespace {

TEST_F(AutoStitchTest, StitchAreaDumpHeaderAndSquare)
{
    // 40 dpi: an 80 x 80 square; a picture of 200 x 120 with a dark band at row 50.
    ASSERT_TRUE(m_as.m_Pic.CreateFilled(40, 200, 120, PIC_GRAY, 0, 0, 0));
    // The order matters: the whole picture is made bright first and then row 50 is darkened, to
    // serve as a mark for the vertical position of the square.
    std::memset(m_as.m_Pic.m_Buffer, 200, 200 * 120);
    std::memset(m_as.m_Pic.m_Buffer + 50 * 200, 10, 200);
    m_as.m_Pic.m_iReceived = 200 * 120;
    m_as.m_Pic.m_BiC[0] = 100;
    m_as.m_Pic.m_BiC[1] = 100;
    struct Case {
        int area;
        const char* name;
    } cases[] = {{0, "StitchArea=AB"}, {3, "StitchArea=UNKNOWN"}};
    for (const auto& c : cases) {
        const std::string path = m_root.sub("area.con");
        ASSERT_TRUE(m_as.WriteStitchAreaFile(c.area, path.c_str()));
        const Bytes f = FileBytes(path);
        const std::string text(f.begin(), f.end());
        const size_t header = text.find("Resolution=40\n");
        ASSERT_NE(header, std::string::npos);
        // The resolution line is the last of the text header, so the raw bytes begin right after
        // it. DataPointer must name this offset; its number is padded to ten places, so the header
        // length does not depend on how many digits it has.
        const size_t length = header + std::strlen("Resolution=40\n");
        EXPECT_EQ(f.size(), length + 80 * 80) << c.name;
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "DataPointer=%10d\n", static_cast<int>(length));
        EXPECT_EQ(text.rfind("[Stitch Test]\n", 0), 0u);
        EXPECT_NE(text.find(pointer), std::string::npos) << c.name;
        EXPECT_NE(text.find("--Joindra file--ScannerName="), std::string::npos);
        EXPECT_NE(text.find(std::string(c.name) + "\n"), std::string::npos);
        EXPECT_NE(text.find("Height=80\nWidth=80\n"), std::string::npos);
        // The square covers picture rows 10 to 89, so its row 40 is picture row 50 and the row
        // before it is still bright.
        if (c.area == 0) {
            // The dark row 50 is the centre: square row 40 holds it.
            EXPECT_EQ(f[length + 40 * 80 + 10], 10);
            EXPECT_EQ(f[length + 39 * 80 + 10], 200);
        }
    }
    // Area 3 sits at column 200 (the whole width): its right half is outside and keeps 127.
    const Bytes f = FileBytes(m_root.sub("area.con"));
    EXPECT_EQ(f.back(), 127);
    m_as.m_Pic.Free();
    EXPECT_FALSE(m_as.WriteStitchAreaFile(0, m_root.sub("none.con").c_str()));
    EXPECT_TRUE(Logged("No buffer"));
}

}  // namespace
}  // namespace mcctest

namespace mcctest {
namespace {

TEST_F(AutoStitchTest, LastAdjustKeepsThePictureAndItsCameraCounts)
{
    const std::string folder = std::string(m_as.m_szProgramFolder) + "BasicCalibration";
    ASSERT_EQ(folder.back(), 'n');
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(m_as.SaveLastAdjust(nullptr));  // nothing scanned yet
    ASSERT_TRUE(m_as.m_Pic.CreateFilled(300, 8, 4, PIC_GRAY, 0, 0, 0));
    for (int i = 0; i < 32; ++i)
        m_as.m_Pic.m_Buffer[i] = static_cast<uint8_t>(i * 7);
    m_as.m_Pic.m_iReceived = 32;
    // The four counts add up to 8, the width of the picture.
    const int counts[4] = {3, 2, 2, 1};
    std::copy(counts, counts + 4, m_as.m_Pic.m_BiC);
    ASSERT_TRUE(m_as.SaveLastAdjust(nullptr));
    EXPECT_TRUE(std::filesystem::exists(folder + "/LastAdjust.tif"));
    // Freed before loading, so the pixels checked below can only have come from the file.
    m_as.m_Pic.Free();
    ASSERT_TRUE(m_as.LoadLastAdjust());
    ASSERT_NE(m_as.m_Pic.m_Buffer, nullptr);
    EXPECT_EQ(m_as.m_Pic.m_iWidth, 8);
    EXPECT_EQ(m_as.m_Pic.m_Buffer[31], 31 * 7);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_as.m_Pic.m_BiC[i], counts[i]);
    // The buffer still exists at this point; a received count of 0 alone is enough to refuse the
    // save, and no empty file may be left behind.
    m_as.m_Pic.m_iReceived = 0;
    m_as.SavePicture(m_root.sub("x.tif").c_str());
    EXPECT_TRUE(Logged("m_Pic.m_iReceived < 1"));
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("x.tif")));
}

}  // namespace
}  // namespace mcctest

TEST(AutoStitchLineResults, ResetForgetsThePreviousSearchesAndTheRetryMarkStays)
{
    CAutoStitch as;
    EXPECT_TRUE(as.CanRetryScan());
    as.m_bScanRetry = true;
    EXPECT_FALSE(as.CanRetryScan());
    // All seven entries are given values that differ from their reset state, so an area the reset
    // skips would show up below whatever the number of cameras.
    for (int area = 0; area < 7; ++area) {
        as.m_dHorizontalLineLeft[area] = 10.0 + area;
        as.m_dHorizontalLineRight[area] = 11.0 + area;
        as.m_dVerticalAlignment[area] = 0.5;
        as.m_dStitch[area] = 0.25;
        as.m_iStitchDeltaD[area] = 3;
    }
    as.m_iHorizontalLineStart = 40;
    as.m_bHorizontalLineFound = true;
    as.m_bVerticalAlignmentValid = true;
    as.m_iStitchValues[1] = 17;  // the scanner's values are not line results
    as.ResetLineResults();
    for (int area = 0; area < 7; ++area) {
        EXPECT_EQ(as.m_dHorizontalLineLeft[area], 0.0);
        EXPECT_EQ(as.m_dHorizontalLineRight[area], 0.0);
        EXPECT_EQ(as.m_dVerticalAlignment[area], 0.0);
        // Reset to the no-result marker rather than zero, because a stitch of 0 would read as a
        // perfect match. The alignment has no such marker; its separate valid flag is cleared
        // instead.
        EXPECT_EQ(as.m_dStitch[area], -1000.0);
        EXPECT_EQ(as.m_iStitchDeltaD[area], 0);
    }
    EXPECT_EQ(as.m_iHorizontalLineStart, 0);
    EXPECT_FALSE(as.m_bHorizontalLineFound);
    EXPECT_FALSE(as.m_bVerticalAlignmentValid);
    EXPECT_EQ(as.m_iStitchValues[1], 17);
    EXPECT_FALSE(as.CanRetryScan());
}

// Which retry a scanner's sheet scan spends, and what the 593 stitching's
// start marks, by scanner type and family (pages of a scanner without one).
TEST(AutoStitchRetryMarks, TheSecondMarkIsTheRetryOfCisScannersAboveFamilyTwo)
{
    // Types 7 and 8 use the second mark once the family is above 2; the other rows use the first.
    // Marking at the start looks at the type alone, so 7 with family 2 and 8 with family 0 have
    // both marks set although their scans use the first.
    struct Case {
        int type, family;
        bool second;      // RetryMarkForScanner is the second mark
        bool bothMarked;  // MarkScanRetriesUsed marks the second too
    };
    const Case cases[] = {
        {7, 3, true, true}, {8, 28, true, true}, {7, 2, false, true},
        {8, 0, false, true}, {2, 28, false, false}, {3, 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " family " << c.family);
        CAutoStitch as;
        CInquiryPages& pages = as.m_Scanner.InquiryPages();
        // The page buffer has to exist before single fields are written into it. The type is a
        // 32-bit value at offset 4 and the family a byte at offset 128, and the assertion below
        // confirms that the type is read back from there.
        pages.SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
        pages.SetUInt8(PageC1, 3, 250);
        pages.SetInt32(PageC1, 4, c.type);
        pages.SetUInt8(PageC1, 128, static_cast<uint8_t>(c.family));
        ASSERT_EQ(as.m_Scanner.GetScannerType(), c.type);
        bool& mark = as.RetryMarkForScanner();
        // Compared by address, because both marks are still false and their values could not show
        // which one was returned.
        EXPECT_EQ(&mark, c.second ? &as.m_bScanRetry2 : &as.m_bScanRetry);
        // The first scan without line ends spends the retry, the second finds it spent.
        EXPECT_TRUE(as.SpendScanRetry());
        EXPECT_TRUE(mark);
        EXPECT_FALSE(as.SpendScanRetry());
        // Spending the CIS retry leaves the first one, and with it CanRetryScan
        // (the sheet is unloaded then).
        EXPECT_EQ(as.CanRetryScan(), c.second);
        EXPECT_EQ(as.m_bScanRetry2, c.second);
        // A second object is needed because the retry of the first is already spent, which would
        // hide what MarkScanRetriesUsed sets by itself.
        CAutoStitch start;
        start.m_Scanner.InquiryPages().SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
        start.m_Scanner.InquiryPages().SetUInt8(PageC1, 3, 250);
        start.m_Scanner.InquiryPages().SetInt32(PageC1, 4, c.type);
        start.m_Scanner.InquiryPages().SetUInt8(PageC1, 128, static_cast<uint8_t>(c.family));
        start.MarkScanRetriesUsed();
        EXPECT_TRUE(start.m_bScanRetry);
        EXPECT_EQ(start.m_bScanRetry2, c.bothMarked);
        // Whichever mark applies to this scanner, it must be set now, so that no scan that follows
        // is repeated.
        EXPECT_TRUE(start.RetryMarkForScanner());
        EXPECT_FALSE(start.CanRetryScan());
    }
}
