// Camera start/stop positions, patch areas and values, pixel counts, the
// geometry caches and the alignment-delay check.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScannerRig.h"

namespace scannertest {
namespace {

// Drives the scanner object m_s against the scripted device m_scanner and checks the decoded
// geometry as well as the exact buffer traffic behind it. A test first plants inquiry page bytes,
// whole buffers or numbered items of buffer 235, then makes its call, then looks at the returned
// values and at the reads and writes the device recorded. SetUp gives two cameras and a fresh
// handle, and its read hook serves the items. Positions, patch areas and tables are cached per
// handle, so several tests count reads to tell a cached answer from a new one. A test that changes
// an inquiry page after a call has used it also calls ClearInquiryPages, or the old bytes would
// still answer.
class GeometryTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        // Byte 19 of page 0xC1 is the camera count. Tests that need another number overwrite it
        // before their first call.
        Page(0xC1, 19) = 2;
        // The caches are shared by the whole process: every test works on a
        // handle of its own.
        static int nextHandle = 500;
        // The counter is static, so it runs on across the tests of this fixture. With a fixed
        // handle, positions cached by an earlier test would answer here and the read counts would
        // come out too low.
        m_handle = nextHandle++;
        m_s.AttachHandle(m_handle);
        // Items of buffer 235 by their number (header included), refused
        // items answer CHECK CONDITION with an invalid field.
        m_scanner.readHook = [this](int id, int, int length, uint8_t* out) {
            // -1 means the hook does not handle the read, which leaves it to m_scanner.buffers,
            // where tests put buffers such as 146 or 224. The length test protects the access to
            // out[1] below.
            if (id != 235 || length < 2)
                return -1;
            // The buffer is input and output at once: on entry it already holds the caller's
            // two-byte header, whose second byte selects the item.
            const int item = out[1];
            if (m_refused.count(item)) {
                m_scanner.lastAsc = 0x2400;
                return 2;
            }
            // Copying starts behind the header and ends at the shorter of request and stored item.
            // An item that was never set still answers success and leaves the caller's bytes as
            // they were.
            const auto it = m_items.find(item);
            if (it != m_items.end())
                for (int i = 2; i < length && static_cast<size_t>(i) < it->second.size(); ++i)
                    out[i] = it->second[static_cast<size_t>(i)];
            return 0;
        };
    }

    // Takes the payload without its header. The header is put in front here, so positions in
    // m_items equal offsets in the transfer: Item(6, {0, 100, ...}) has its 100 at offset 3.
    void Item(int item, Bytes data)
    {
        data.insert(data.begin(), {0, static_cast<uint8_t>(item)});
        m_items[item] = data;
    }
    // Counts the reads of one buffer, or of one item when item is not negative. The recorded data
    // is the request as the caller sent it, so its byte 1 is the item asked for.
    size_t ReadsOf(int id, int item = -1) const
    {
        size_t n = 0;
        for (const auto& r : m_scanner.Of("readbuffer"))
            if (r.b == id && (item < 0 || (r.data.size() > 1 && r.data[1] == item)))
                ++n;
        return n;
    }
    // Gives an empty vector when the buffer was never written, which is why tests that index into
    // the result assert its size first.
    Bytes LastWrite(int id) const
    {
        Bytes last;
        for (const auto& w : m_scanner.Of("writebuffer"))
            if (w.b == id)
                last = w.data;
        return last;
    }

    int m_handle = 0;
    std::map<int, Bytes> m_items;
    std::set<int> m_refused;
};

TEST_F(GeometryTest, Buffer146GivesStartsAndStops)
{
    // Each camera takes four bytes, start then stop, high byte first: 0x0F9F is 3999, 0x0FA0 is
    // 4000 and 0x1F2F is 7983.
    m_scanner.buffers[146] = {0x00, 0x10, 0x0F, 0x9F, 0x0F, 0xA0, 0x1F, 0x2F};
    int firsts[2] = {}, lasts[2] = {};
    ASSERT_EQ(m_s.ReadCameraPixelRanges(firsts, lasts, 2), 0);
    EXPECT_EQ(firsts[0], 16);
    EXPECT_EQ(firsts[1], 4000);
    EXPECT_EQ(lasts[0], 3999);
    EXPECT_EQ(lasts[1], 7983);
    int start = 0, stop = 0;
    ASSERT_EQ(m_s.ReadCameraStartStop(1, &start, &stop, false), 0);
    EXPECT_EQ(start, 4000);
    EXPECT_EQ(stop, 7983);
    // The request has room for six bytes per camera, 2 x 6 = 12, although the answer planted above
    // uses only four per camera.
    EXPECT_EQ(m_scanner.Of("readbuffer").back().length, 12);  // cameras x 6
}

TEST_F(GeometryTest, WriteFormCarriesTheMarkerBytes)
{
    const int starts[2] = {16, 4000}, stops[2] = {3999, 7983};
    ASSERT_EQ(m_s.WriteCameraStartStop(starts, stops, 2), 0);
    // In the write form a 1 follows every 16-bit value, so a camera takes six bytes: 0x0010 and 1
    // for start 16, then 0x0F9F and 1 for stop 3999.
    EXPECT_EQ(LastWrite(146), (Bytes{0x00, 0x10, 1, 0x0F, 0x9F, 1, 0x0F, 0xA0, 1, 0x1F, 0x2F, 1}));
}

TEST_F(GeometryTest, SecondAreaStartsAreAddedPerCamera)
{
    // One four-byte record per camera, the offset in its first two bytes: 10 for camera 0 and 20
    // for camera 1. The input has two values per camera, so 1 and 2 get 10 added, 3 and 4 get 20.
    m_scanner.buffers[152] = {0, 10, 0, 0, 0, 20, 0, 0};
    const int in[4] = {1, 2, 3, 4};
    int out[4] = {};
    m_s.AddCameraStartOffsets(2, in, out);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{11, 12, 23, 24}));
}

TEST_F(GeometryTest, CisWidthGivesTheStop)
{
    Page(0xC1, 19) = 1;
    Item(6, {0, 100, 0x1B, 0x58});  // start 100, width 7000
    int starts[8] = {}, stops[8] = {};
    ASSERT_EQ(m_s.ReadCisStartStop(starts, stops), 0);
    EXPECT_EQ(starts[0], 100);
    // The device reports a width and the caller gets an inclusive last pixel: 100 + 7000 - 1 =
    // 7099.
    EXPECT_EQ(stops[0], 7099);
    EXPECT_EQ(m_s.GetCisStart(0), 100);
    EXPECT_EQ(m_s.GetCisStop(0), 7099);
}

TEST_F(GeometryTest, StartStopItemsTwoAndFour)
{
    ASSERT_EQ(m_s.WriteStartStop(true, 200, 1199), 0);
    // With true the call writes item 4, and the pair goes out as start and width: 1199 - 200 + 1 =
    // 1000, which is 0x03E8.
    EXPECT_EQ(LastWrite(235), (Bytes{0, 4, 0, 200, 0x03, 0xE8}));
    Item(2, {0, 50, 0, 10});
    int start = 0, stop = 0;
    ASSERT_EQ(m_s.ReadStartStop(false, &start, &stop), 0);
    EXPECT_EQ(start, 50);
    // With false item 2 is read, and the width turns back into an inclusive stop: 50 + 10 - 1 =
    // 59.
    EXPECT_EQ(stop, 59);
    Item(14, {0, 0, 0x12, 0x34});
    int answer = 0;
    ASSERT_EQ(m_s.ReadScanOption14(77, &answer), 0);
    EXPECT_EQ(answer, 0x1234);
    // The argument 77 travels in bytes 2 and 3 of the request, while the result is taken from
    // bytes 4 and 5 of the answer. The recorded data still shows zeros there because it is what
    // was sent.
    EXPECT_EQ(m_scanner.Of("readbuffer").back().data, (Bytes{0, 14, 0, 77, 0, 0}));
}

TEST_F(GeometryTest, StartPixelIsReadOncePerResolutionAndHandle)
{
    Page(0xC1, 125) = 0b00000101;  // two modes: 300 and 1200
    // Four bytes per camera with the start in the first two, so the starts are 40 and 140.
    Item(23, {0, 40, 0, 100, 0, 140, 0, 100});
    EXPECT_EQ(m_s.GetCameraStartPixel(1), 140);
    EXPECT_EQ(m_s.GetCameraStartPixel(0), 40);
    // The read for camera 1 brought the starts of both cameras, so asking for camera 0 caused no
    // further traffic.
    EXPECT_EQ(ReadsOf(235, 23), 1u);
    Item(23, {0, 41, 0, 100, 0, 141, 0, 100});
    // Changing the item on the device alone would go unnoticed. After the switch to 1200 the
    // starts are fetched anew, once for both cameras, which takes the count from 1 to 2.
    ASSERT_EQ(m_s.WriteDpiMode(1200), 0);
    EXPECT_EQ(m_s.GetCameraStartPixel(0), 41);
    EXPECT_EQ(ReadsOf(235, 23), 2u);
    EXPECT_EQ(m_s.GetCameraStartPixel(1), 141);
    EXPECT_EQ(ReadsOf(235, 23), 2u);

    // Another scanner at the same resolution reads its own.
    Item(23, {0, 42, 0, 100, 0, 142, 0, 100});
    CScanner other;
    // The offset of 1000 keeps this handle apart from the test's own. The resolution is the same,
    // so only the handle can cause the third read.
    other.AttachHandle(m_handle + 1000);
    ASSERT_EQ(other.WriteDpiMode(1200), 0);
    EXPECT_EQ(other.GetCameraStartPixel(0), 42);
    EXPECT_EQ(ReadsOf(235, 23), 3u);
}

TEST_F(GeometryTest, OpeningAScannerOnTheHandleForgetsItsCachedPositions)
{
    Item(23, {0, 40, 0, 100, 0, 140, 0, 100});
    EXPECT_EQ(m_s.GetCameraStartPixel(0), 40);
    Item(23, {0, 50, 0, 100, 0, 150, 0, 100});
    // Still 40 although the device now says 50: without this step the 50 further down would not
    // prove that opening dropped the entry.
    EXPECT_EQ(m_s.GetCameraStartPixel(0), 40);
    CScanner reopened;
    // Opens the very handle m_s uses. A scanner opened later on a reused handle must not inherit
    // the positions of the one before it.
    ASSERT_EQ(reopened.OpenScanner(m_handle, false), 0);
    EXPECT_EQ(reopened.GetCameraStartPixel(0), 50);
    EXPECT_EQ(ReadsOf(235, 23), 2u);
}

TEST_F(GeometryTest, ValuesAreSetOnlyWhenTheReadSucceeds)
{
    Item(13, {0x01, 0x02});
    int value = -1;
    ASSERT_EQ(m_s.ReadScanOption13(&value), 0);
    EXPECT_EQ(value, 0x0102);
    // From here item 13 answers with a sense code. The call hands that code back as its result and
    // leaves the output alone, so the -1 planted before the call survives.
    m_refused = {13};
    value = -1;
    EXPECT_EQ(m_s.ReadScanOption13(&value), 0x2400);
    EXPECT_EQ(value, -1);
    m_scanner.buffers[232] = {0xAB, 0xCD};
    ASSERT_EQ(m_s.ReadBuffer232(&value), 0);
    EXPECT_EQ(value, 0xABCD);
    // A negative device result comes through unchanged as well, again without touching the output.
    m_scanner.failBuffer[232] = -115;
    value = -1;
    EXPECT_EQ(m_s.ReadBuffer232(&value), -115);
    EXPECT_EQ(value, -1);
}

TEST_F(GeometryTest, Types7And8TakeStartsFromBuffer146)
{
    // Sets the 32-bit scanner type to 7, which moves start and stop from the items of buffer 235
    // to buffer 146. The zero count at the end shows that no item was tried first.
    SetBE32(0xC1, 4, 7);
    m_scanner.buffers[146] = {0x00, 0x10, 0x0F, 0x9F, 0x0F, 0xA0, 0x1F, 0x2F};
    EXPECT_EQ(m_s.GetCameraStartPixel(1), 4000);
    EXPECT_EQ(m_s.GetCameraStopPixel(1), 7983);
    EXPECT_EQ(ReadsOf(235), 0u);
}

// Wraps calls with different parameter lists in one signature, so a single test body can run them
// all.
struct IndexCase {
    const char* name;
    std::function<int(CScanner&)> call;
};

// Index 8 is the first one past the eight-entry tables, the smallest value that has to be refused.
class CameraIndexTooBig : public GeometryTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(CameraIndexTooBig, GivesTheSenseCodeAndReadsNothing)
{
    // The result is ignored because some of these calls return a pixel position and not a status.
    // The error number is what they have in common.
    GetParam().call(m_s);
    EXPECT_EQ(m_s.GetErrorNo(), kCameraIndexTooBig);
    EXPECT_TRUE(Logged("Camera index too big = 8"));
    // The index has to be checked before any device access, so both kinds of read are counted.
    EXPECT_EQ(m_scanner.Count("readbuffer") + m_scanner.Count("read"), 0u);
}

// The last argument turns the name field into part of the test name. GoogleTest needs those names
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraIndexTooBig,
    ::testing::Values(IndexCase{"ReadCameraStartStop",
                                [](CScanner& s) {
                                    int a = 0, b = 0;
                                    return s.ReadCameraStartStop(8, &a, &b, true);
                                }},
                      IndexCase{"GetCameraStartPixel", [](CScanner& s) { return s.GetCameraStartPixel(8); }},
                      IndexCase{"GetCameraStopPixel", [](CScanner& s) { return s.GetCameraStopPixel(8); }},
                      IndexCase{"GetCisStart", [](CScanner& s) { return s.GetCisStart(8); }},
                      IndexCase{"GetLpfDisplacement",
                                [](CScanner& s) {
                                    int v = 0;
                                    return s.GetLpfDisplacement(8, 0, &v);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeometryTest, MoreThanEightCamerasFillNoEightEntryTable)
{
    // One camera more than the tables hold. Even the valid index 0 is then refused, since loading
    // the table for nine cameras would write past its end.
    Page(0xC1, 19) = 9;
    EXPECT_EQ(m_s.GetCameraStartPixel(0), 0);
    EXPECT_EQ(m_s.GetErrorNo(), kCameraIndexTooBig);
    int starts[8] = {}, stops[8] = {};
    EXPECT_EQ(m_s.ReadStartStopItem23(starts, stops), kCameraIndexTooBig);
    // Left uninitialised on purpose: the calls must give up before they read or store anything.
    double v[8];
    EXPECT_EQ(m_s.ReadPatchValuesPerCamera(v, v, v, v), kCameraIndexTooBig);
    EXPECT_EQ(m_scanner.Count("readbuffer"), 0u);
}

// The limit item 16 reports, and whether a computed delay of 600 lines is accepted under it.
struct DelayCase {
    int most;
    bool fits;
};

class AlignmentDelays : public GeometryTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(AlignmentDelays, OddCamerasCountOneInchMore)
{
    Item(15, {0, 100});
    // The limit goes out high byte first: 500 becomes 0x01 and 0xF4.
    Item(16, {static_cast<uint8_t>(GetParam().most >> 8), static_cast<uint8_t>(GetParam().most)});
    m_scanner.buffers[224] = {0x02, 0x58};  // 600
    const signed char delays[2] = {0, 0};
    // Both delays are 0, but camera 1 has an odd index and gets one inch added, 600 lines at 600
    // dpi. The result must be strictly below the limit, so 600 fails and 601 passes.
    EXPECT_EQ(m_s.CheckAlignmentDelays(delays, 2), GetParam().fits);
    EXPECT_TRUE(Logged("NrLeastLines from SWScanner: 100"));
    EXPECT_TRUE(Logged("Resulting Alignment Delay Value in SWScanner, camera 1: 600"));
    const std::string trouble = "*** Trouble for Resulting Alignment Delay Value in SWScanner, camera 1: 600 >= " +
                                std::to_string(GetParam().most);
    // Compared with the negated flag, so the message must also be absent when the delay fits.
    EXPECT_EQ(Logged(trouble), !GetParam().fits);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentDelays, ::testing::Values(DelayCase{720, true}, DelayCase{500, false},
                                                                   DelayCase{600, false}, DelayCase{601, true}));

TEST_F(GeometryTest, AlignmentLimitsFallBackWhenTheItemsAreRefused)
{
    m_refused = {15, 16};
    Page(0xC1, 125) = 0b00000101;  // modes of bits 0 and 2; the highest 1200: most lines 1440
    // These two bytes are the resolution entry of bit 2, at 135 + 2 * 2 = 139, and hold 0x04B0 =
    // 1200.
    Page(0xC1, 139) = 0x04;
    Page(0xC1, 140) = 0xB0;
    m_scanner.buffers[224] = {0x04, 0xB0};  // 1200
    // Camera 1 gets 1200 added to its -100. The smallest delay, 99, is then taken off both, so
    // only the spread between cameras counts, and 1001 stays below 1440.
    const signed char fits[2] = {99, -100};  // D = {99, 1100}, m = 99: {0, 1001}
    EXPECT_TRUE(m_s.CheckAlignmentDelays(fits, 2));
    EXPECT_TRUE(Logged("NrMostLines from SWScanner: 1440"));
    // Camera 1 reaches 1200, still below 1440. Camera 2 has an even index, gets no inch added and
    // is held to the lower limit of 100, which it must not reach.
    const signed char even[3] = {0, 0, 100};  // camera 2: 100 >= 100
    EXPECT_FALSE(m_s.CheckAlignmentDelays(even, 3));
    EXPECT_TRUE(Logged("*** Trouble for Resulting Alignment Delay Value in SWScanner, camera 2: 100 >= 100"));
    // With no cameras there is nothing to exceed a limit, so the array that just failed now
    // passes.
    EXPECT_TRUE(m_s.CheckAlignmentDelays(even, 0));
}

struct FamilyCase {
    int family;
    bool secondWhite;
    bool option22;
};

class RefusedItemFallbacks : public GeometryTest, public ::testing::WithParamInterface<FamilyCase> {};

// When the device refuses an item, the answer comes from the scanner family. The refusal is an
// expected case here, so the error number must be 0 again, or a later check of it would see a
// failure that was already dealt with.
TEST_P(RefusedItemFallbacks, GoByFamilyAndClearTheError)
{
    m_refused = {20, 22};
    SetFamily(GetParam().family);
    EXPECT_EQ(m_s.HasSecondWhitePatch(), GetParam().secondWhite);
    EXPECT_EQ(m_s.GetErrorNo(), 0);
    EXPECT_EQ(m_s.HasScanOption22(), GetParam().option22);
    EXPECT_EQ(m_s.GetErrorNo(), 0);
}

// The two answers are independent of each other: family 25 has only the second white patch, 17
// only option 22. The pairs 8 and 9, 54 and 55 show that neighbouring numbers can differ.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedItemFallbacks,
                         ::testing::Values(FamilyCase{9, true, true}, FamilyCase{8, false, false},
                                           FamilyCase{25, true, false}, FamilyCase{17, false, true},
                                           FamilyCase{55, true, false}, FamilyCase{54, false, false}));

struct FlagCase {
    uint8_t byte4;
    uint8_t byte5;
    bool flag;
};

class ItemFlags : public GeometryTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ItemFlags, ByteFourBelow128AndNotZero)
{
    SetFamily(9);  // its fallback would say true
    // Payload positions 2 and 3 become offsets 4 and 5 once the header is in front.
    Item(20, {0, 0, GetParam().byte4, GetParam().byte5, 0, 0, 0, 0});
    EXPECT_EQ(m_s.HasSecondWhitePatch(), GetParam().flag);
}

// The two bytes behave like a signed 16-bit number that must be above zero: 0x0001 and 0x7F00
// count as set, 0x0000, 0x8000 and 0xFFFF do not.
INSTANTIATE_TEST_SUITE_P(Cases, ItemFlags,
                         ::testing::Values(FlagCase{0, 0, false}, FlagCase{0, 1, true}, FlagCase{1, 0, true},
                                           FlagCase{127, 0, true}, FlagCase{128, 0, false}, FlagCase{0xFF, 0xFF, false}));

struct PatchValueCase {
    double value;
    Bytes bytes;
};

class PatchValues : public GeometryTest, public ::testing::WithParamInterface<PatchValueCase> {};

TEST_P(PatchValues, EightEightFormTruncatesTowardZero)
{
    const double v = GetParam().value;
    ASSERT_EQ(m_s.WritePatchValues(true, v, 0, 0, v), 0);
    const Bytes w = LastWrite(235);
    // Two header bytes and four values of two bytes each. The first value lies at offset 2 and the
    // fourth at offset 8; the zeros between them were passed for the other two.
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(w[1], 3);
    EXPECT_EQ(Bytes(w.begin() + 2, w.begin() + 4), GetParam().bytes);
    EXPECT_EQ(Bytes(w.begin() + 8, w.begin() + 10), GetParam().bytes);
}

// A value is stored as 256ths: 200.25 * 256 = 51264 = 0xC840. For -1.5 the bytes 0xFE81 mean -383,
// which is what adding a half to -384 and cutting toward zero gives. The per-camera form gives
// -384 for the same input, so the two conversions cannot be swapped.
INSTANTIATE_TEST_SUITE_P(Cases, PatchValues,
                         ::testing::Values(PatchValueCase{1.5, {0x01, 0x80}}, PatchValueCase{-1.5, {0xFE, 0x81}},
                                           PatchValueCase{0.0, {0x00, 0x00}}, PatchValueCase{200.25, {0xC8, 0x40}}));

TEST_F(GeometryTest, PatchValuesPerCameraRoundAndReadBack)
{
    const double v1[2] = {1.5, -1.5}, v2[2] = {0.25, 2}, v3[2] = {3, 4}, v4[2] = {5, 6};
    ASSERT_EQ(m_s.WritePatchValuesPerCamera(v1, v2, v3, v4), 0);
    const Bytes w = LastWrite(235);
    // Two header bytes plus two cameras with four 16-bit values each. The values are grouped by
    // camera, so the first value of camera 1 is at 2 + 8 = 10.
    ASSERT_EQ(w.size(), 18u);
    EXPECT_EQ(w[1], 5);
    EXPECT_EQ(Bytes(w.begin() + 10, w.begin() + 12), (Bytes{0xFE, 0x80}));  // -384: half away from zero
    // The written bytes already carry their header, so they go in directly; Item would add a
    // second one.
    m_items[5] = w;
    double r1[2] = {}, r2[2] = {}, r3[2] = {}, r4[2] = {};
    ASSERT_EQ(m_s.ReadPatchValuesPerCamera(r1, r2, r3, r4), 0);
    // Negative values do not survive the round trip: -1.5 was written as 0xFE80 and reads back as
    // 254.5.
    EXPECT_DOUBLE_EQ(r1[1], 0xFE80 / 256.0);  // 8.8 values read unsigned: the patches run up to 255
    EXPECT_DOUBLE_EQ(r2[0], 0.25);
    EXPECT_DOUBLE_EQ(r4[1], 6);
    Item(1, {0x01, 0x80, 0, 0x40, 0, 0, 0xFF, 0x00});
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(m_s.ReadPatchValues(false, &a, &b, &c, &d), 0);
    EXPECT_DOUBLE_EQ(a, 1.5);
    EXPECT_DOUBLE_EQ(b, 0.25);
    EXPECT_DOUBLE_EQ(d, 255.0);
}

// The parameter says whether item 20 reports a second white patch, which adds a third row of
// records to buffer 151.
class PatchAreaRows : public GeometryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PatchAreaRows, RecordsLieByRowThenCamera)
{
    const bool second = GetParam();
    Item(20, {0, 0, 0, second ? uint8_t{1} : uint8_t{0}, 0, 0, 0, 0});
    const int ws[2] = {10, 20}, we[2] = {11, 21}, bs[2] = {30, 40}, be[2] = {31, 41}, w2s[2] = {50, 60},
              w2e[2] = {51, 61};
    const double one[2] = {1, 2}, half[2] = {0.5, -0.5}, zero[2] = {0, 0};
    ASSERT_EQ(m_s.WritePatchAreas(ws, we, bs, be, w2s, w2e, one, half, zero, zero, half, one, zero, zero, one, one, one,
                                  half, 2),
              0);
    const Bytes w = LastWrite(151);
    const size_t rows = second ? 3 : 2;
    // A record is 12 bytes at (row * cameras + camera) * 12, so row 1 of camera 1 starts at 36.
    // The records fill only the first half of the transfer, 48 of 96 bytes with two rows; the loop
    // below wants zeros in the rest.
    ASSERT_EQ(w.size(), 2 * 2 * 12 * rows);
    // Black record of camera B: row 1, camera 1.
    EXPECT_EQ(Bytes(w.begin() + 36, w.begin() + 42), (Bytes{0, 40, 0, 41, 0xFF, 0x80}));
    for (size_t i = 2 * 12 * rows; i < w.size(); ++i)
        ASSERT_EQ(w[i], 0) << i;

    // The -7 marks outputs that must stay untouched when there is no second white patch.
    int rws[2] = {}, rwe[2] = {}, rbs[2] = {}, rbe[2] = {}, r2s[2] = {-7, -7}, r2e[2] = {-7, -7};
    double a[2] = {}, b[2] = {}, s4[2] = {};
    // Buffer 151 was not planted, so these values can only come from the write above. A null
    // pointer marks an output the caller does not want.
    ASSERT_EQ(m_s.ReadPatchAreas(rws, rwe, rbs, rbe, r2s, r2e, a, nullptr, nullptr, nullptr, b, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, s4, 2),
              0);
    EXPECT_EQ(rws[1], 20);
    EXPECT_EQ(rbe[1], 41);
    EXPECT_DOUBLE_EQ(a[1], 2);
    EXPECT_DOUBLE_EQ(b[1], 0xFF80 / 256.0);
    EXPECT_EQ(r2s[1], second ? 60 : -7);
    EXPECT_DOUBLE_EQ(s4[1], second ? 0xFF80 / 256.0 : 0);

    int gws = 0, gwe = 0, gbs = 0, gbe = 0, g2s = -7, g2e = -7;
    ASSERT_EQ(m_s.GetPatchArea(1, &gws, &gwe, &gbs, &gbe, &g2s, &g2e), 0);
    EXPECT_EQ(gbs, 40);
    EXPECT_EQ(g2e, second ? 61 : -7);
    // One read serves all cameras: asking for camera 0 after camera 1 must not add to this count.
    const size_t reads = ReadsOf(151);
    m_s.GetPatchArea(0, &gws, &gwe, &gbs, &gbe, &g2s, &g2e);
    EXPECT_EQ(gws, 10);
    EXPECT_EQ(ReadsOf(151), reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchAreaRows, ::testing::Bool());

TEST_F(GeometryTest, PixelCountsFromThePageOrBuffer156)
{
    Page(0xC1, 19) = 6;
    Page(0xC6, 15) = 0x10;  // 4096
    // The page holds 16-bit counts from byte 15 on, so this is the low byte of the second one.
    Page(0xC6, 18) = 7;
    int c[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(m_s.GetCameraPixelCountsArray(c), 0);
    // The fifth and sixth entries repeat the first count. The last two lie beyond the six cameras
    // and keep their -1 in this form.
    EXPECT_EQ((std::vector<int>(c, c + 8)), (std::vector<int>{4096, 7, 0, 0, 4096, 4096, -1, -1}));
    EXPECT_EQ(m_scanner.Count("readbuffer"), 0u);

    m_scanner.buffers[156] = {0, 0, 0, 0, 0, 0, 0x1C, 0x20};
    int s[8];
    // This form takes one count, 0x1C20 = 7200, from the end of buffer 156, gives it to each of
    // the six cameras and sets the remaining entries to 0.
    ASSERT_EQ(m_s.GetCameraPixelCountsSecondForm(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7]), 0);
    EXPECT_EQ((std::vector<int>(s, s + 8)), (std::vector<int>{7200, 7200, 7200, 7200, 7200, 7200, 0, 0}));

    Page(0xC1, 124) = 1;  // a pipeline scanner
    // The page was already used above, so without this the pipeline flag would not be seen.
    m_s.ClearInquiryPages();
    ASSERT_EQ(m_s.GetCameraPixelCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]), 0);
    EXPECT_EQ((std::vector<int>(c, c + 8)), (std::vector<int>{7200, 7200, 7200, 7200, 7200, 7200, 0, 0}));
    EXPECT_EQ(ReadsOf(224), 1u);
}

TEST_F(GeometryTest, CameraBlockAndLpfTable)
{
    Page(0xC1, 19) = 3;
    // The key is the first read code shifted by 16 with the second in the low bits, here 0xFF and
    // 2. Three cameras ask for six bytes, so the trailing 0x9999 never arrives and the fourth
    // count becomes 0.
    m_scanner.lastRead[0xFF << 16 | 2] = {0, {0x10, 0x00, 0x0F, 0xA0, 0x00, 0x05, 0x99, 0x99}};
    int counts[4] = {-1, -1, -1, -1};
    ASSERT_EQ(m_s.GetCameraPixels_8(counts, 4), 0);
    EXPECT_EQ((std::vector<int>(counts, counts + 4)), (std::vector<int>{4096, 4000, 5, 0}));
    EXPECT_EQ(m_scanner.Of("read").back().length, 6);

    // Queued answers are served before lastRead. An empty one gives success and leaves the value
    // alone, but it must not be kept as the table, so the next call reads again.
    m_scanner.reads[0xFF << 16 | 3].push_back({0, {}});  // the first read delivers nothing
    m_scanner.lastRead[0xFF << 16 | 3] = {0, {1, 2, 3, 4, 5, 0xFE, 7, 8}};
    int value = 99;
    EXPECT_EQ(m_s.GetLpfDisplacement(0, 0, &value), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(m_s.GetLpfDisplacement(1, 1, &value), 0);
    // Table entries are signed bytes: 0xFE is -2.
    EXPECT_EQ(value, -2);
    value = 99;
    EXPECT_EQ(m_s.GetLpfDisplacement(3, 0, &value), 0);  // beyond the bytes received
    EXPECT_EQ(value, 99);
    size_t lpfReads = 0;
    for (const auto& r : m_scanner.Of("read"))
        lpfReads += r.a == 0xFF && r.b == 3;
    // One read for the empty answer and one that filled the table; the later lookups, even the one
    // out of range, used what was there.
    EXPECT_EQ(lpfReads, 2u);

    // Another scanner has its own table.
    m_scanner.lastRead[0xFF << 16 | 3] = {0, {9, 9, 9, 9, 9, 9}};
    CScanner other;
    other.AttachHandle(m_handle + 2000);
    EXPECT_EQ(other.GetLpfDisplacement(1, 1, &value), 0);
    EXPECT_EQ(value, 9);
}

TEST_F(GeometryTest, LayoutOfCameras)
{
    Page(0xC1, 19) = 3;
    SetBE32(0xC1, 28, 36000);
    // The -1 shows that b3 is really written: three cameras have only two borders, 36000 / 3 =
    // 12000 and 24000, and the third is set to 0.
    int b1 = -1, b2 = -1, b3 = -1;
    m_s.GetCameraBoundaries(&b1, &b2, &b3);
    EXPECT_EQ(b1, 12000);
    EXPECT_EQ(b2, 24000);
    EXPECT_EQ(b3, 0);
    // With a count of zero the width cannot be divided, and the first border must come out as 0.
    Page(0xC1, 19) = 0;
    m_s.ClearInquiryPages();
    m_s.GetCameraBoundaries(&b1, &b2, &b3);
    EXPECT_EQ(b1, 0);
    EXPECT_TRUE(m_s.IsOuterCameraSide(0, 0));
    EXPECT_FALSE(m_s.IsOuterCameraSide(0, 1));
}

struct DummyCase {
    int page198Byte47;
    bool colour;
    int widthInches;
    int cameras;
    bool dummy;
};

class DummyCamera : public GeometryTest, public ::testing::WithParamInterface<DummyCase> {};

TEST_P(DummyCamera, PageFlagOrColourWidthAndCameras)
{
    const DummyCase& c = GetParam();
    Page(0xC6, 47) = static_cast<uint8_t>(c.page198Byte47);
    Page(0xC1, 8) = c.colour ? 1 : 0;
    Page(0xC1, 19) = static_cast<uint8_t>(c.cameras);
    SetBE32(0xC1, 28, static_cast<uint32_t>(c.widthInches * 1200));
    EXPECT_EQ(m_s.HasDummyCamera(), c.dummy);
    // Depends on the dummy camera alone and not on the camera count, which runs from 2 to 4 in the
    // cases.
    EXPECT_EQ(m_s.GetCameraSlotCount(), c.dummy ? 5.0 : 4.0);
    // The pixel scale factor of the lateral chromatic aberration goes the
    // same way, unless the CIS flag makes it 1.
    EXPECT_EQ(m_s.GetPixelScaleFactor(), c.dummy ? 5.0 : 4.0);
    Page(0xC1, 124) = 1;
    m_s.ClearInquiryPages();
    EXPECT_EQ(m_s.GetPixelScaleFactor(), 1.0);
}

// Byte 47 decides when it is 0 or 1. The value 255 leaves the choice to the layout: colour with 40
// inches and 3 cameras or 54 inches and 4 cameras. The second case has a layout that says true
// under 255, yet its 0 wins.
INSTANTIATE_TEST_SUITE_P(Cases, DummyCamera,
                         ::testing::Values(DummyCase{1, false, 36, 2, true}, DummyCase{0, true, 40, 3, false},
                                           DummyCase{255, true, 40, 3, true}, DummyCase{255, true, 54, 4, true},
                                           DummyCase{255, true, 54, 3, false}, DummyCase{255, false, 40, 3, false}));

TEST_F(GeometryTest, DarkGapsAreSearchedInTheBytesReceivedOnly)
{
    // Gray, 2 cameras, 10 inches at 100 dpi: 1000 pixels, 500 per camera;
    // the border lies at byte 550, the search runs from 350 to 749.
    Page(0xC1, 8) = 0;
    SetBE32(0xC1, 28, 12000);
    SetBE32(0xC3, 8, 100);
    // Only 600 of the 1500 bytes asked for arrive, while the search range reaches 749. The search
    // has to end with the received bytes, or it would judge memory the scanner never filled.
    Bytes line(600, 200);
    for (size_t i = 540; i < 560; ++i)
        line[i] = 1;
    m_scanner.lastRead[0] = {0, line};
    unsigned char* area = nullptr;
    int received = 0;
    int positions[3] = {-9, -9, -9};
    ASSERT_EQ(m_s.FindDarkGapsAtCameraBorders(&area, &received, positions), 0);
    // The call hands its array over to the caller, so it is owned right away, before an assertion
    // can leave the test.
    std::unique_ptr<unsigned char[]> owned(area);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(received, 600);
    // The middle of the dark run, rounded down: 1099 / 2 = 549. Two cameras have one border, so
    // the next entry is 0.
    EXPECT_EQ(positions[0], (540 + 559) / 2);
    EXPECT_EQ(positions[1], 0);
    EXPECT_EQ(m_scanner.Of("read").back().length, 1500);
    ASSERT_FALSE(m_scanner.Of("scan").empty());

    // Nothing dark among the received bytes: -1 and -1.
    m_scanner.lastRead[0] = {0, Bytes(560, 200)};
    unsigned char* second = nullptr;
    ASSERT_EQ(m_s.FindDarkGapsAtCameraBorders(&second, &received, positions), 0);
    std::unique_ptr<unsigned char[]> ownedSecond(second);
    EXPECT_EQ(positions[0], -1);
}

}  // namespace
}  // namespace scannertest
