// The dead and hot pixel check over the scripted stand-in library: its
// pictures read from the input folder (drawn by the tests) or scanned, and
// the scanner's gain, offset, calculations and adjustment around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckDeadHotPixels.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckDeadHotPixels;

// A pixel of the middle line (row 2 of 5): column, channel, value.
struct Spot {
    int x, channel, value;
};

class TaskCheckDeadHotPixelsTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Cameras(3);
        // The scanner's own gain and offset: 3 cameras x 32 bytes.
        m_before.resize(96);
        for (size_t i = 0; i < m_before.size(); ++i)
            m_before[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 40 + i);
        m_scanner.buffers[56] = m_before;
        m_task.m_SheetInfo.WhitePatch.Set(true, 0, 36, 6.0, 3.0);
        Prepare(m_task, "CheckDeadHotPixels");
        m_task.m_iLimitDead = 100;
        m_task.m_iLimitHot = 50;
    }
    // A 5-row colour picture of one value with spots on the middle line
    // (and spots on the other rows that never count).
    struct Strip {
        int value;
        std::vector<Spot> spots;
        int type = PIC_RGB;
    };
    void WriteStrip(const std::string& name, const Strip& strip)
    {
        const int value = strip.value;
        const std::vector<Spot>& spots = strip.spots;
        const int type = strip.type;
        CPicture p;
        EXPECT_TRUE(p.CreateFilled(1200, 64, 5, type, value, value, value));
        const int bpp = p.GetBytesPerPixel();
        for (const Spot& s : spots) {
            p.m_Buffer[(2 * 64 + s.x) * bpp + s.channel] = static_cast<uint8_t>(s.value);
            // Rows 1 and 3 never count.
            p.m_Buffer[(1 * 64 + (s.x + 7) % 64) * bpp + s.channel] = static_cast<uint8_t>(s.value);
        }
        WriteInput(name, p);
    }
    void Input(const Strip& bright, const Strip& dark)
    {
        WriteStrip("DeadScan.tif", bright);
        WriteStrip("HotScan.tif", dark);
        m_task.SetLoadScansPath(InputFolder());
    }
    // The four-byte adjustment commands (data type 0xFF).
    std::vector<qlntest::Bytes> Adjustments() const
    {
        std::vector<qlntest::Bytes> sent;
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == 0xFF && c.length == 4)
                sent.push_back(c.data);
        return sent;
    }
    std::vector<qlntest::Command> GainOffsetWrites() const
    {
        std::vector<qlntest::Command> writes;
        for (const auto& c : m_scanner.Of("writebuffer"))
            if (c.b == 56)
                writes.push_back(c);
        return writes;
    }
    std::string Key(const std::string& key) const { return Result("CheckDeadHotPixels", key); }

    qlntest::Bytes m_before;
    CTaskCheckDeadHotPixels m_task{nullptr};
};

TEST_F(TaskCheckDeadHotPixelsTest, PixelsOfTheMiddleLineAreCountedOncePerColumn)
{
    struct Case {
        const char* what;
        int limitDead, limitHot;
        std::vector<Spot> bright, dark;
        std::vector<int> dead, hot;
        int result;
    };
    const std::vector<Case> cases = {
        {"none", 100, 50, {{5, 0, 100}}, {{9, 2, 50}}, {}, {}, 0},
        // Red and blue of column 5 below the limit: one dead pixel.
        {"one column two colours", 100, 50, {{5, 0, 99}, {5, 2, 10}, {40, 1, 0}}, {}, {5, 40}, {}, Code(835)},
        // Dead pixels alone fail; the dark scan is still read and counted.
        {"dead and hot", 100, 50, {{63, 1, 3}}, {{0, 0, 51}, {20, 1, 255}}, {63}, {0, 20}, Code(835)},
        {"dead limit 0", 0, 50, {{5, 0, 0}, {6, 1, 0}}, {}, {}, {}, 0},
        {"hot limit 255", 100, 255, {}, {{5, 0, 255}, {6, 2, 255}}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTaskCheckDeadHotPixels task(&m_s);
        Prepare(task, "CheckDeadHotPixels");
        task.m_iLimitDead = c.limitDead;
        task.m_iLimitHot = c.limitHot;
        WriteStrip("DeadScan.tif", {250, c.bright});
        WriteStrip("HotScan.tif", {5, c.dark});
        task.SetLoadScansPath(InputFolder());
        EXPECT_EQ(task.DoTask(), c.result);
        EXPECT_EQ(std::vector<int>(task.m_DeadPixels.begin(), task.m_DeadPixels.end()), c.dead);
        EXPECT_EQ(std::vector<int>(task.m_HotPixels.begin(), task.m_HotPixels.end()), c.hot);
    }
}

TEST_F(TaskCheckDeadHotPixelsTest, ResultLinesAndFields)
{
    Input({250, {{3, 0, 20}, {30, 2, 20}}}, {5, {{12, 1, 200}}});
    EXPECT_EQ(m_task.DoTask(), Code(835));
    EXPECT_EQ(Key("DeadPixels"), "2\t(=0) Failed");
    EXPECT_EQ(Key("HotPixels"), "1\t(=0) Failed");
    EXPECT_EQ(Key("LimitDead"), "100");
    EXPECT_EQ(Key("LimitHot"), "50");
    EXPECT_EQ(Field(17), "2");
    EXPECT_EQ(Field(18), "1");
}

TEST_F(TaskCheckDeadHotPixelsTest, InputFolderScansNothingButStillSavesAndRestoresTheScanner)
{
    Input({250, {}}, {5, {}});
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_EQ(Key("DeadPixels"), "0\t(=0) OK");
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
    // Read once, written back once, unchanged.
    const auto writes = GainOffsetWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(m_scanner.buffers[56], m_before);
    // The adjustment off, then on again.
    const auto adjust = Adjustments();
    ASSERT_EQ(adjust.size(), 2u);
    EXPECT_EQ(adjust[0], (qlntest::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(adjust[1], (qlntest::Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // The resolution of the last mode.
    EXPECT_EQ(m_task.m_iResolution, 1200);
    EXPECT_DOUBLE_EQ(m_task.m_dTop, 7.45);
    EXPECT_DOUBLE_EQ(m_task.m_dWidth, 36.0);
}

TEST_F(TaskCheckDeadHotPixelsTest, GrayPictureIsRefusedAndTheScannerRestored)
{
    Input({250, {}, PIC_GRAY}, {5, {}});
    EXPECT_EQ(m_task.DoTask(), Code(836));
    EXPECT_EQ(m_scanner.buffers[56], m_before);
    EXPECT_EQ(Adjustments().size(), 2u);
}

TEST_F(TaskCheckDeadHotPixelsTest, BrightScanSendsFullGainAndAFailedScanRestoresTheValues)
{
    m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0, 60, 0, 60, 0, 60}};
    m_scanner.scanResult = 2;
    EXPECT_NE(m_task.DoTask(), 0);
    const auto writes = GainOffsetWrites();
    ASSERT_EQ(writes.size(), 2u);
    // Every gain and offset of every camera at 255, 16 bits each.
    ASSERT_EQ(writes[0].data.size(), 3u * 32u);
    for (size_t i = 0; i + 1 < writes[0].data.size(); i += 2)
        ASSERT_EQ(writes[0].data[i] << 8 | writes[0].data[i + 1], 255) << i;
    // Then the saved values.
    EXPECT_EQ(m_scanner.buffers[56], m_before);
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    // A colour window of the last mode.
    EXPECT_EQ(windows[0].data[33], 5);
    EXPECT_EQ(windows[0].data[10] << 8 | windows[0].data[11], 1200);
    EXPECT_FALSE(m_s.m_bUse_CIS_LightOff);
}

TEST_F(TaskCheckDeadHotPixelsTest, UnreadValuesAreNeverWrittenBack)
{
    m_scanner.failBuffer[56] = 7;
    Input({250, {}}, {5, {}});
    EXPECT_NE(m_task.DoTask(), 0);
    // Nothing written to the gain and offset, calculations left alone.
    for (const auto& c : m_scanner.Of("writebuffer"))
        EXPECT_NE(c.b, 56);
    EXPECT_TRUE(Adjustments().empty());
}

}  // namespace
}  // namespace checktest
