// The vibration check: its limits, reload rule, result lines and fields,
// and whole runs over the scripted stand-in library with pictures the tests
// draw.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckVibration.h"
#include "seams/StartParams.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckVibration;
using qln::worker::VibrationEntry;

constexpr int kEndOfMedium = 15113;

TEST(TaskCheckVibrationLimitTest, LimitsOfAnEntry)
{
    const struct {
        int limitDpi;
        double average, at400;
        int resolution;
        double limit;
    } cases[] = {
        {600, 0.5, 0.6, 1200, 1.0},
        {600, 0.5, 0.6, 300, 0.25},
        {600, 0.5, 0.6, 400, 0.6},
        {600, 0.5, 0.0, 400, 400 * 0.5 / 600},
        {600, 0.5, -1.0, 400, 400 * 0.5 / 600},
        {0, 0.5, 0.6, 1200, 0.5},
        {-1, 0.5, 0.6, 300, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limitDpi) + " " + std::to_string(c.resolution));
        CTaskCheckVibration task(nullptr);
        task.m_LimitDPI = c.limitDpi;
        task.m_LimitAmplitudeAverage = c.average;
        task.m_LimitAmplitudeAverage_400DPI = c.at400;
        EXPECT_DOUBLE_EQ(task.GetLimit(c.resolution), c.limit);
        EXPECT_FALSE(task.ExceedsLimit(c.limit, c.resolution));
        EXPECT_TRUE(task.ExceedsLimit(c.limit + 1e-9, c.resolution));
        EXPECT_TRUE(task.ExceedsLimit(-1e-9, c.resolution));
    }
}

TEST(TaskCheckVibrationLimitTest, ResultKeys)
{
    EXPECT_EQ(CTaskCheckVibration::ResultKey({1200, 0, 100, 8}), "Resolution1200_Speed100_Gray__pixel");
    EXPECT_EQ(CTaskCheckVibration::ResultKey({600, 1, 100, 24}), "Resolution_600_Speed100_Color_pixel");
    EXPECT_EQ(CTaskCheckVibration::ResultKey({999, 0, 50, 8}), "Resolution_999_Speed50_Gray__pixel");
}

// A gray window of w x h inch at r dpi: paper 230, a reference line across
// it and a 45-degree line below with a wobble of `amplitude` rows over 24
// columns, its edges fading over two rows.
void DrawWindow(CPicture& p, int r, double w, double h, double amplitude, bool line = true)
{
    const int width = static_cast<int>(w * r), height = static_cast<int>(h * r);
    ASSERT_TRUE(p.CreateFilled(r, width, height, PIC_GRAY, 230, 230, 230));
    if (!line)
        return;
    for (int x = 0; x < width; ++x) {
        for (int y = r; y < r + 3; ++y)
            p.m_Buffer[static_cast<size_t>(y) * width + x] = 20;
        const double c = 1.3 * r + x + amplitude * std::sin(2 * std::numbers::pi * x / 24.0);
        for (int y = static_cast<int>(c) - 5; y < static_cast<int>(c) + 6; ++y) {
            double cover = 0;
            for (int k = 0; k < 8; ++k) {
                const double d = -1.0 + (k + 0.5) / 4.0;
                cover += std::clamp(std::min(c + 2 + d, y + 1.0) - std::max(c - 2 + d, static_cast<double>(y)), 0.0,
                                    1.0) / 8;
            }
            if (y >= 0 && y < height)
                p.m_Buffer[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::lround(230 - 210 * cover));
        }
    }
}

class TaskCheckVibrationTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        SetBE32(0xC1, 24, 1 << 20);
        m_s.m_bPaperHandlingOff = true;
        m_scanner.lastRead[0] = {kEndOfMedium, {}};
        Prepare(m_task, "CheckVibration");
        m_task.m_LimitDPI = 600;
        m_task.m_LimitAmplitudeAverage = 0.5;
        m_start.onTaskError = [](void* user) { ++*static_cast<int*>(user); };
        m_start.user = &m_refreshes;
        m_task.m_ptrStartParams = &m_start;
    }
    // The pictures the next scans send, one at each SCAN command (the stop
    // of a scan reads whatever is queued).
    void Queue(const CPicture& p)
    {
        const int line = p.m_iWidth;
        m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{static_cast<uint8_t>(line >> 8),
                                                                static_cast<uint8_t>(line)}};
        m_pictures.push_back(qlntest::Bytes(p.m_Buffer, p.m_Buffer + static_cast<size_t>(line) * p.m_iHeight));
        m_scanner.onCommand = [this](const qlntest::Command& c) {
            if (c.op != "scan" || m_next >= m_pictures.size())
                return;
            m_scanner.reads[0].clear();
            m_scanner.reads[0].push_back({0, m_pictures[m_next++]});
        };
    }
    std::string Key(const std::string& key) const { return Result("CheckVibration", key); }

    CTaskCheckVibration m_task{nullptr};
    StartParams m_start;
    int m_refreshes = 0;  // error notices the task sent
    std::vector<qlntest::Bytes> m_pictures;
    size_t m_next = 0;
};

TEST_F(TaskCheckVibrationTest, MediumReloads)
{
    // Colour entries on a gray scanner: no scans, the rule still counts them.
    Colour(false);
    const struct {
        int frequency;
        std::vector<int> after;
    } cases[] = {{3, {3, 6, 7}}, {1, {1, 2, 3, 4, 5, 6, 7, 7}}, {0, {7}}, {-2, {7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        m_task.m_Entries.assign(7, VibrationEntry{600, 0, 100, 24});
        m_task.m_MediaReloadFrequency = c.frequency;
        m_task.m_ReloadAfterEntry.clear();
        ASSERT_EQ(m_task.Setup(), 0);
        EXPECT_EQ(m_task.Scan(), 0);
        EXPECT_EQ(m_task.m_ReloadAfterEntry, c.after);
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
    }
}

TEST_F(TaskCheckVibrationTest, AGrayScannerReportsItsColourEntriesAsZero)
{
    Colour(false);
    m_task.m_Entries = {{600, 0, 100, 24}, {1200, 0, 100, 24}};
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_EQ(Key("Resolution_600_Speed100_Color_pixel"), "  0.0000\t( <0.5000 pixel ) OK");
    EXPECT_EQ(Key("Resolution1200_Speed100_Color_pixel"), "  0.0000\t( <1.0000 pixel ) OK");
    EXPECT_EQ(m_refreshes, 0);
}

// The failure reaches the host once, from the runner that sees the task's
// result: the task itself sends no error notice of its own.
TEST_F(TaskCheckVibrationTest, AnEntryBeyondItsLimitFailsWithoutAnErrorNoticeOfItsOwn)
{
    // Entry 1 wobbles by 0.1 row (0.2 within 0.25 at 300 dpi), entry 2 has
    // no line (1e9), entry 3 is within again but comes after.
    m_task.m_Entries = {{300, 1, 100, 8}, {300, 0, 50, 8}, {300, 0, 40, 8}};
    for (const double a : {0.1, -1.0, 0.1}) {
        CPicture p;
        DrawWindow(p, 300, 2, 3, std::max(a, 0.0), a >= 0);
        Queue(p);
    }
    EXPECT_EQ(m_task.DoTask(), Code(qln::worker::kErrorVibrationAmplitude));
    EXPECT_EQ(m_refreshes, 0);
    ASSERT_EQ(m_task.m_Results.size(), 3u);
    EXPECT_NEAR(m_task.m_Results[0], 0.2, 0.05);
    EXPECT_EQ(m_task.m_Results[1], 1e9);
    EXPECT_NEAR(m_task.m_Results[2], 0.2, 0.05);
    // The failing entry's picture is kept under the error rule.
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/_MVT_ScanSpeed__G_300_50.tif"));
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out") + "/_MVT_ScanSpeed__G_300_100.tif"));
    EXPECT_EQ(Key("Resolution_300_Speed50_Gray__pixel"), "1000000000.0000\t( <0.2500 pixel ) failed");
    EXPECT_EQ(Key("Resolution_300_Speed100_Gray__pixel").substr(8), "\t( <0.2500 pixel ) OK");
}

TEST_F(TaskCheckVibrationTest, ACancelDuringAScanEnds120)
{
    m_task.m_Entries = {{300, 0, 100, 8}, {300, 0, 50, 8}};
    CPicture p;
    DrawWindow(p, 300, 2, 3, 0.1);
    Queue(p);
    m_scanner.onCommand = [this](const qlntest::Command& c) {
        if (c.op != "scan")
            return;
        m_scanner.reads[0].clear();
        m_scanner.reads[0].push_back({0, m_pictures[0]});
        CCancel::RequestCancel();
    };
    EXPECT_EQ(m_task.DoTask(), Code(120));
    EXPECT_EQ(m_scanner.Count("scan"), 1u);
    m_scanner.onCommand = nullptr;
}

TEST_F(TaskCheckVibrationTest, TestModeUnlessTheScannerIsInState6)
{
    const struct {
        int state;
        size_t diagnostics;
        bool entered;
    } cases[] = {{6, 0, false}, {4, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        m_scanner.commands.clear();
        auto status = Status();
        status[0] = static_cast<uint8_t>(c.state);
        m_scanner.lastRead[0x80 << 16] = {0, status};
        EXPECT_EQ(m_task.PreTask(), 0);
        EXPECT_EQ(m_scanner.Count("senddiag"), c.diagnostics);
        EXPECT_EQ(m_task.m_bEnteredTestMode, c.entered);
    }
}

TEST_F(TaskCheckVibrationTest, TheNtscMatrixIsRestoredAfterTheRun)
{
    const qlntest::Bytes ntsc = {1, 10, 0, 20, 0, 30, 0, 40, 1, 0, 0, 50, 0, 60, 0, 70, 1, 80};
    m_scanner.buffers[7] = ntsc;
    m_scanner.buffers[7].resize(54, 0);
    m_task.m_Entries = {{300, 0, 100, 8}};
    CPicture p;
    DrawWindow(p, 300, 2, 3, 0.1);
    Queue(p);
    EXPECT_EQ(m_task.DoTask(), 0);
    // The entry's scan went with a unity matrix.
    bool unity = false;
    for (const auto& c : m_scanner.Of("writebuffer"))
        unity = unity || (c.b == 7 && c.offset == 0 && c.data.size() == 18 && c.data[0] == 1 && c.data[1] == 0);
    EXPECT_TRUE(unity);
    EXPECT_EQ(qlntest::Bytes(m_scanner.buffers[7].begin(), m_scanner.buffers[7].begin() + 18), ntsc);
}

TEST_F(TaskCheckVibrationTest, DatabaseFieldsByFamily)
{
    const struct {
        int family;
        std::vector<double> at113;  // the record entries from the first field 113 on
    } cases[] = {
        // Other families: every amplitude from the first field-113 entry on.
        {17, {0.1, 0.2, 0.3}},
        // Families 14, 31, 32: only those up to 600 dpi there; the higher
        // group needs a second field 113, which this record lacks.
        {14, {0.1, 0.3}},
        {31, {0.1, 0.3}},
        {32, {0.1, 0.3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        m_s.ClearInquiryPages();
        qln::worker::CResultDbDataStructureCvr2 record(6);
        record.InitValues();
        m_task.m_ptrResultDb = &record;
        m_task.m_Entries = {{600, 0, 100, 8}, {1200, 0, 100, 8}, {300, 0, 100, 8}};
        m_task.m_Results = {0.1, 0.2, 0.3};
        m_task.m_dLargestAmplitude = 0.3;
        m_task.OnTaskEnd();
        const int first = record.FindField(113);
        ASSERT_GE(first, 0);
        for (size_t k = 0; k < c.at113.size(); ++k) {
            double v = -1;
            ASSERT_TRUE(record.GetDoubleAt(first + static_cast<int>(k), v)) << k;
            EXPECT_NEAR(v, c.at113[k], 1e-9) << k;
        }
        double next = -1;
        EXPECT_FALSE(record.GetDoubleAt(first + static_cast<int>(c.at113.size()), next) && next > 0);
    }
    // Other families: the largest amplitude in field 31 (a record with it).
    Page(0xC1, 128) = 17;
    m_s.ClearInquiryPages();
    m_record.InitValues();
    m_task.m_ptrResultDb = &m_record;
    m_task.OnTaskEnd();
    EXPECT_EQ(Field(31), "0.300000");
}

}  // namespace
}  // namespace checktest
