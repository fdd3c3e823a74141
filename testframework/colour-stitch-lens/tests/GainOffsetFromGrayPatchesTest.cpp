// The per-pixel gain and offset adjustment from the gray patches, on a
// scripted scanner that keeps buffer 58 per address.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ColourCalibrationRig.h"
#include "platform/text_format.h"

namespace mcctest {
namespace {

using qlntest::Bytes;
// Pixels in one line of gain and offset data; buffer 156 reports it in its last byte, and each
// plane holds one byte per pixel.
constexpr int kPixels = 4;
constexpr int kCheckCondition = 2;

// Plays the scanner's side of buffer 58: reads are served from m_planes, writes land there, and a
// chosen write can be made to fail. Tests fill the planes, run the adjustment, then check the
// transfers, the planes and the log.
class GainOffsetTest : public ColourCalibrationTest {
protected:
    void SetUp() override
    {
        ColourCalibrationTest::SetUp();
        // Big-endian 0x012C is 300, the number in the log line the 8-bit test expects.
        m_scanner.buffers[224] = {0x01, 0x2C};
        m_scanner.buffers[156] = {0, 0, 0, 0, 0, 0, 0, kPixels};
        // Answers reads of buffer 58 and leaves other buffers to the rig by returning -1. Bytes
        // past the stored data read as 0. Looking up an address not yet in m_planes adds an empty
        // entry, so a test comparing whole maps must store every plane that is read.
        m_scanner.readHook = [this](int id, int offset, int length, uint8_t* out) {
            if (id != 58)
                return -1;
            const Bytes& part = m_planes[offset];
            for (int i = 0; i < length; ++i)
                out[i] = static_cast<size_t>(i) < part.size() ? part[static_cast<size_t>(i)] : 0;
            return 0;
        };
        m_scanner.onCommand = [this](const qlntest::Command& c) {
            // Clearing the failure at every command limits it to the one write that set it, so the
            // writes that restore the planes afterwards succeed.
            m_scanner.failBuffer.erase(58);
            if (c.op != "writebuffer" || c.b != 58)
                return;
            // The count covers writes to buffer 58 only and starts at 1. A failing write returns
            // before its data is stored, as if the scanner had refused it.
            if (++m_writes == m_failWrite) {
                m_scanner.failBuffer[58] = kCheckCondition;
                return;
            }
            m_planes[c.offset] = c.data;
        };
        m_scanner.lastAsc = 0x2600;
        ASSERT_TRUE(m_mcc.LoadIT8RefFile(RefFile(CgatsText(ChartRecords())).c_str()));
        FillMeasured(m_finder, kIdentity);
    }

    void Set16BitGains(bool on) { Page(0xC6, 46) = on ? 1 : 0; }
    // Every pixel of every camera and colour: gain and offset as stored.
    void StorePlanes(int cameras, bool gain16, double gain, double offset)
    {
        // The address is plane * 65536 + camera * 256 + colour: the low offset byte of camera 1,
        // blue, is at 3 * 65536 + 256 + 2.
        for (int camera = 0; camera < cameras; ++camera)
            for (int c = 0; c < 3; ++c) {
                const int at = camera * 256 + c;
                // 16-bit gains are stored in 1/4096 steps and offsets in 1/1024 steps. A gain of
                // 2.0 becomes 8192 = 0x2000, split into 0x20 and 0x00; an offset of 10.0 becomes
                // 10240 = 0x2800. An 8-bit gain is the whole number itself, and plane 1 stays
                // absent.
                const long G = std::lround(gain16 ? gain * 4096 : gain), O = std::lround(offset * 1024);
                m_planes[at] = Bytes(kPixels, static_cast<uint8_t>(gain16 ? G >> 8 : G));
                if (gain16)
                    m_planes[65536 + at] = Bytes(kPixels, static_cast<uint8_t>(G & 0xFF));
                m_planes[2 * 65536 + at] = Bytes(kPixels, static_cast<uint8_t>(O >> 8));
                m_planes[3 * 65536 + at] = Bytes(kPixels, static_cast<uint8_t>(O & 0xFF));
            }
    }
    // The logged commands of one kind that address buffer 58, in the order they were sent.
    std::vector<qlntest::Command> Transfers(const std::string& op) const
    {
        std::vector<qlntest::Command> out;
        for (const auto& c : m_scanner.Of(op))
            if (c.b == 58)
                out.push_back(c);
        return out;
    }
    // The data sets must be extracted first, since the adjustment works on m_pRefData and
    // m_pScanData. Each call extracts again, which discards the remapping of an earlier run.
    bool Run()
    {
        EXPECT_TRUE(m_mcc.ExtractDataSets(&m_finder, kColourSpaceSrgb));
        return m_mcc.AdjustGainOffsetAndScannedRGBValues(&m_finder);
    }
    // The target is one neutral level for all three channels: the mean of the patch's reference R,
    // G and B.
    float BlackTarget(int k) const
    {
        const ColorPatch& r = m_mcc.m_pRefData[static_cast<size_t>(k)];
        return (r.R + r.G + r.B) / 3.0f;
    }

    std::map<int, Bytes> m_planes;
    int m_writes = 0;
    // -1 never equals the write count, so no write fails unless a test sets this.
    int m_failWrite = -1;
};

TEST_F(GainOffsetTest, EightBitGainsUseOnlyPlanes0To2And3)
{
    Set16BitGains(false);
    StorePlanes(2, false, 2.0, 10.0);
    ASSERT_TRUE(Run());
    std::set<int> read;
    for (const auto& c : Transfers("readbuffer"))
        read.insert(c.offset >> 16);
    EXPECT_EQ(read, (std::set<int>{0, 2, 3}));
    const auto writes = Transfers("writebuffer");
    // Two cameras, three colours and three planes give 18 writes, in groups of three per camera
    // and colour. The low offset byte (plane 3) goes out before the high one (plane 2).
    ASSERT_EQ(writes.size(), 2u * 3u * 3u);
    for (size_t i = 0; i < writes.size(); i += 3) {
        EXPECT_EQ(writes[i].offset >> 16, 0);
        EXPECT_EQ(writes[i + 1].offset >> 16, 3);
        EXPECT_EQ(writes[i + 2].offset >> 16, 2);
        EXPECT_EQ(writes[i].length, kPixels);
    }
    EXPECT_EQ(m_mcc.m_iLineLength, kPixels);
    EXPECT_FALSE(m_mcc.m_b16BitGain);
    EXPECT_EQ(m_mcc.m_fOffsetScale, 4.0f);
    EXPECT_TRUE(Logged("AdjustGainOffsetAndScannedRGBValues 300 GS23 GS0"));
    EXPECT_TRUE(Logged("AdjustGainOffsetAndScannedRGBValues return OK"));
}

TEST_F(GainOffsetTest, SixteenBitExamplePixelAndWriteOrder)
{
    Set16BitGains(true);
    SetCameras(1);
    m_s.ClearInquiryPages();
    StorePlanes(1, true, 2.0, 10.0);
    m_mcc.m_b16BitGain = true;
    m_mcc.m_fOffsetScale = 4.0f;
    m_mcc.m_iLineLength = kPixels;
    // Green is to move from 20 to 5 at black and from 200 to 230 at white. The gain grows by (230
    // - 5) / (200 - 20) = 1.25, from 2.0 to 2.5; the offset becomes 10 + 20 / 2 - 5 / 2.5 = 18.
    ASSERT_TRUE(m_mcc.AdjustGainOffset(1, 20, 5, 200, 230));
    const auto writes = Transfers("writebuffer");
    ASSERT_EQ(writes.size(), 4u);
    const int planes[4] = {1, 0, 3, 2};
    // Low byte before high byte: 2.5 * 4096 = 0x2800 and 18 * 1024 = 0x4800.
    const uint8_t bytes[4] = {0x00, 0x28, 0x00, 0x48};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].offset, planes[i] * 65536 + 1);
        EXPECT_EQ(writes[i].data, Bytes(kPixels, bytes[i])) << i;
    }
    std::vector<std::pair<float, float>> pixels;
    ASSERT_TRUE(m_mcc.ReadPixelGainOffset(0, 1, pixels));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixels));
    EXPECT_FLOAT_EQ(pixels[0].first, 2.5f);
    EXPECT_FLOAT_EQ(pixels[0].second, 18.0f);
}

TEST_F(GainOffsetTest, StoredRangesAreHeldAndGainlessPixelsKept)
{
    struct Case {
        const char* what;
        bool gain16;
        float gain, offset;  // what a pixel is to get
        Bytes planes;        // 0, 1, 2, 3 as written (1 absent with 8-bit gains)
    };
    // Values are clamped, not wrapped: 17 * 4096 = 69632 and 70 * 1024 = 71680 both exceed 65535
    // and are stored as 0xFFFF, and -3 is stored as 0.
    const Case cases[] = {
        {"16-bit gain of 16 and more", true, 17.0f, 1.0f, {0xFF, 0xFF, 0x04, 0x00}},
        {"offset of 64 and more", true, 1.0f, 70.0f, {0x10, 0x00, 0xFF, 0xFF}},
        {"negative offset", true, 1.0f, -3.0f, {0x10, 0x00, 0x00, 0x00}},
        {"8-bit gain above 255", false, 300.0f, 0.5f, {0xFF, 0x02, 0x00}},
        {"8-bit gain rounded half up", false, 2.5f, 0.0f, {0x03, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's writes, which Transfers would otherwise return too.
        m_scanner.commands.clear();
        m_mcc.m_b16BitGain = c.gain16;
        m_mcc.m_fOffsetScale = 4.0f;
        m_mcc.m_iLineLength = 1;
        ASSERT_TRUE(m_mcc.WritePixelGainOffset(0, 0, {{c.gain, c.offset}}));
        std::map<int, uint8_t> written;
        for (const auto& w : Transfers("writebuffer"))
            written[w.offset >> 16] = w.data.at(0);
        // With 8-bit gains the expected bytes skip plane 1, so index 1 of the case's list is plane
        // 2.
        const std::vector<int> order = c.gain16 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 2, 3};
        ASSERT_EQ(written.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(written[order[i]], c.planes[i]) << "plane " << order[i];
    }

    // A pixel of gain 0 keeps its gain and offset; the others move.
    Set16BitGains(true);
    StorePlanes(1, true, 2.0, 10.0);
    m_planes[1][0] = 0;  // camera 0 green, pixel 0: gain high byte
    m_planes[65536 + 1][0] = 0;
    m_mcc.m_b16BitGain = true;
    m_mcc.m_iLineLength = kPixels;
    SetCameras(1);
    m_s.ClearInquiryPages();
    ASSERT_TRUE(m_mcc.AdjustGainOffset(1, 20, 5, 200, 230));
    std::vector<std::pair<float, float>> pixels;
    ASSERT_TRUE(m_mcc.ReadPixelGainOffset(0, 1, pixels));
    EXPECT_EQ(pixels[0].first, 0.0f);
    EXPECT_FLOAT_EQ(pixels[0].second, 10.0f);
    EXPECT_FLOAT_EQ(pixels[1].first, 2.5f);
}

TEST_F(GainOffsetTest, NoCamerasKeepsThePlanesAndRemapsAllColours)
{
    SetCameras(0);
    m_s.ClearInquiryPages();
    ASSERT_TRUE(Run());
    // Without cameras there is nothing to transfer, yet the scanned values are still mapped so
    // that GS0 and GS23 meet their targets in each channel.
    EXPECT_TRUE(Transfers("readbuffer").empty());
    EXPECT_TRUE(Transfers("writebuffer").empty());
    const int white = kIT8GrayFirst, black = kIT8Patches - 1;
    const ColorPatch& w = m_mcc.m_pRefData[white];
    const float whiteTarget = (w.R + w.G + w.B) / 3.0f;
    for (int c = 0; c < 3; ++c) {
        const ColorPatch& sw = m_mcc.m_pScanData[white];
        const ColorPatch& sb = m_mcc.m_pScanData[black];
        EXPECT_NEAR(c == 0 ? sw.R : c == 1 ? sw.G : sw.B, whiteTarget, 1e-3) << c;
        EXPECT_NEAR(c == 0 ? sb.R : c == 1 ? sb.G : sb.B, BlackTarget(black), 1e-3) << c;
    }
}

// The search starts at GS23 and goes towards GS1, taking the first patch whose measured value is
// at least 1.0 and not below its spread. With GS23 at 5.0 against 6.0 and GS22 at 4.0 against 4.5,
// GS21 is taken.
TEST_F(GainOffsetTest, BlackPatchMovesUpTheGrayScale)
{
    struct Case {
        const char* what;
        std::map<int, std::pair<double, double>> gray;  // GSn -> value, spread in channel 1
        int black;                                       // GSn chosen, -1 none
    };
    std::map<int, std::pair<double, double>> allDark;
    for (int n = 0; n <= 23; ++n)
        allDark[n] = {0.5, 0.0};
    std::map<int, std::pair<double, double>> onlyGS1 = allDark;
    onlyGS1[1] = {3.0, 1.0};
    const Case cases[] = {
        {"GS23 usable", {}, 23},
        {"GS23 below 1.0", {{23, {0.9, 0.1}}}, 22},
        {"GS23 and GS22 below their spread", {{23, {5.0, 6.0}}, {22, {4.0, 4.5}}}, 21},
        {"GS1 the last candidate", onlyGS1, 1},
        {"GS0 is no candidate", allDark, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCameras(0);
        m_s.ClearInquiryPages();
        // Restores every measured value, so that the previous case's dark patches don't carry
        // over.
        FillMeasured(m_finder, kIdentity);
        for (const auto& [n, v] : c.gray) {
            m_finder.m_dMeasuredRGB[kIT8GrayFirst + n][1] = v.first;
            m_finder.m_dStdDevRGB[kIT8GrayFirst + n][1] = v.second;
        }
        const bool ok = Run();
        EXPECT_EQ(ok, c.black >= 0);
        if (c.black < 0) {
            EXPECT_TRUE(Logged("Can't find GS23 or GS0!"));
            EXPECT_TRUE(Logged("AdjustGainOffsetAndScannedRGBValues return fail"));
            continue;
        }
        const int k = kIT8GrayFirst + c.black;
        // Only the start of the log line is compared, up to the white part; the chosen patch shows
        // through its measured value and target.
        const std::string line = plat::Format("AdjustGainOffsetAndScannedRGBValues Green black %.2f->%.2f white",
                                              m_finder.m_dMeasuredRGB[k][1], static_cast<double>(BlackTarget(k)));
        bool found = false;
        for (const auto& l : LogLines())
            found = found || l.rfind(line, 0) == 0;
        EXPECT_TRUE(found) << line;
    }
}

TEST_F(GainOffsetTest, FailedLineLengthReadEndsAtOnce)
{
    m_scanner.failBuffer[156] = 0x1234;
    m_scanner.onCommand = nullptr;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(Transfers("readbuffer").empty());
    // The run stops before the step that logs its failure, so this line must be absent.
    EXPECT_FALSE(Logged("AdjustGainOffsetAndScannedRGBValues return fail"));
}

TEST_F(GainOffsetTest, FailedPlaneWriteLeavesTheScannerAsItWas)
{
    Set16BitGains(true);
    StorePlanes(2, true, 2.0, 10.0);
    const auto before = m_planes;
    ASSERT_TRUE(m_mcc.ExtractDataSets(&m_finder, kColourSpaceSrgb));
    std::vector<ColorPatch> measured(m_mcc.m_pScanData.get(), m_mcc.m_pScanData.get() + kIT8Patches);
    // A full run makes 2 * 3 * 4 = 24 writes. These fail the very first one, the first of the
    // second group of four, the third of the third group and the last of the fifth, so different
    // amounts have to be restored.
    for (int failing : {1, 5, 11, 20}) {
        SCOPED_TRACE(failing);
        m_writes = 0;
        m_failWrite = failing;
        // Called directly rather than through Run, whose new extraction would hide a change to the
        // scanned values.
        EXPECT_FALSE(m_mcc.AdjustGainOffsetAndScannedRGBValues(&m_finder));
        EXPECT_EQ(m_planes, before);
        for (int i = 0; i < kIT8Patches; ++i)
            ASSERT_EQ(m_mcc.m_pScanData[static_cast<size_t>(i)].G, measured[static_cast<size_t>(i)].G) << i;
        EXPECT_TRUE(Logged("AdjustGainOffsetAndScannedRGBValues return fail"));
    }
    // The whole run fails the same way, before the matrix and the statistics.
    m_writes = 0;
    m_failWrite = 3;
    m_mcc.m_bAdjustGainOffset = true;
    EXPECT_FALSE(m_mcc.Calculate_ColorAccuracy(&m_finder, m_mcc.m_szIT8RefFile.c_str(), 1, 300));
    EXPECT_EQ(m_planes, before);
}

}  // namespace
}  // namespace mcctest
