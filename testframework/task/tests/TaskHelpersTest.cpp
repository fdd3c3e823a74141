// The helpers tasks share: paper status and its waits, the warm-up wait, usage
// counters, the help mask, folders and pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "Sharedstate/RunFlags.h"
#include "TaskRig.h"
#include "pictures/Picture.h"
#include "seams/RememberedSettingsScanner.h"

namespace tasktest {
namespace {

class TaskHelpersTest : public TaskTest {};

struct StatusCase {
    int paper;
    int expected;  // an entry, or 0
};

class OriginalStatusTest : public TaskTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OriginalStatusTest, StatusGivesItsResult)
{
    AlwaysStatus(Status(4, GetParam().paper));
    const int expected = GetParam().expected == 0 ? 0 : Code(GetParam().expected);
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), expected);
}

INSTANTIATE_TEST_SUITE_P(Statuses, OriginalStatusTest,
                         ::testing::Values(StatusCase{0, 849}, StatusCase{19, 850}, StatusCase{20, 860},
                                           StatusCase{0x40, 860}, StatusCase{17, 0}, StatusCase{48, 0},
                                           StatusCase{49, 0}, StatusCase{50, 0}));

TEST_F(TaskHelpersTest, ShortStatusReadsGive851And847)
{
    int value = -1;
    AlwaysStatus(Status(4, 48, 1));
    EXPECT_EQ(m_task->GetPaperStatus(value), Code(851));
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), Code(851));
    EXPECT_EQ(CTaskBase::GetScannerState(&m_s, value), 0);
    EXPECT_EQ(value, 4);
    AlwaysStatus(Bytes{});
    EXPECT_EQ(CTaskBase::GetScannerState(&m_s, value), Code(847));
    AlwaysStatus(Status(6, 48, 2));
    EXPECT_EQ(m_task->GetPaperStatus(value), 0);
    EXPECT_EQ(value, 48);
}

TEST_F(TaskHelpersTest, FailingStatusReadReturnsItsCode)
{
    m_scanner.lastRead[kStatusKey] = {-7, {}};
    int value = 0;
    EXPECT_EQ(m_task->GetPaperStatus(value), -7);
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), -7);
}

TEST_F(TaskHelpersTest, MovingOriginalIsAwaitedUntilItSettles)
{
    QueueStatus(Status(4, QLN_PS_MOVING));
    QueueStatus(Status(4, QLN_PS_MOVING));
    QueueStatus(Status(4, QLN_PS_MOVING));
    const uint64_t start = Now();
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), 0);
    EXPECT_EQ(Now() - start, 300u);
    EXPECT_TRUE(Logged("CTaskBase::WaitForOriginalStatusChange"));
}

TEST_F(TaskHelpersTest, OriginalMovingForMoreThanAMinuteTimesOut)
{
    AlwaysStatus(Status(4, QLN_PS_MOVING));
    const uint64_t start = Now();
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), static_cast<int>(0x84370354u));
    EXPECT_EQ(Now() - start, 60000u);
}

TEST_F(TaskHelpersTest, StatusWaitEndsOnCancel)
{
    AlwaysStatus(Status(4, QLN_PS_SCANNING));
    m_scanner.onStatusRead = [this] {
        if (Now() > 5000)
            CCancel::RequestCancel();
    };
    EXPECT_EQ(m_task->WaitForOriginalStatusChange(QLN_PS_SCANNING, 60000), Code(120));
    EXPECT_TRUE(CCancel::m_bIsCancelled);
}

TEST_F(TaskHelpersTest, EjectedOriginalIsLoadedUntilReady)
{
    QueueStatus(Status(4, QLN_PS_EJECTED));
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), 0);
}

TEST_F(TaskHelpersTest, OriginalThatNeverLoadsEndsAfterAMinute)
{
    AlwaysStatus(Status(4, QLN_PS_UNKNOWN));
    m_s.m_bPaperHandlingOff = false;
    const int result = m_task->WaitForOriginalStatusReady();
    // Either the wrapper's own load gives up first or the minute is over.
    EXPECT_NE(result, 0);
    EXPECT_GE(Now(), 60000u);
}

TEST_F(TaskHelpersTest, LoadLoopPollsCancel)
{
    AlwaysStatus(Status(4, QLN_PS_EJECTED));
    CCancel::RequestCancel();
    EXPECT_EQ(m_task->WaitForOriginalStatusReady(), Code(120));
}

TEST_F(TaskHelpersTest, WarmUpCallsBackEachReadingThenZero)
{
    // Bytes 17-20 of the status record: the seconds left, big-endian.
    auto warm = [](uint32_t seconds) {
        Bytes r = Status(3, 48);
        r[17] = static_cast<uint8_t>(seconds >> 24);
        r[18] = static_cast<uint8_t>(seconds >> 16);
        r[19] = static_cast<uint8_t>(seconds >> 8);
        r[20] = static_cast<uint8_t>(seconds);
        return r;
    };
    for (uint32_t s = 125; s > 0; --s)
        QueueStatus(warm(s));
    AlwaysStatus(warm(0));
    struct Seen {
        std::vector<int> values;
        std::vector<uint64_t> times;
        plat::ManualClock* clock;
    } seen{{}, {}, &m_clock.clock()};
    StartParams block;
    block.user = &seen;
    block.onWarmUp = [](void* user, int32_t seconds) {
        auto* s = static_cast<Seen*>(user);
        s->values.push_back(seconds);
        s->times.push_back(s->clock->NowMs());
    };
    m_task->m_ptrStartParams = &block;
    EXPECT_EQ(m_task->CheckForScannerWarm(), 0);
    ASSERT_EQ(seen.values.size(), 126u);
    EXPECT_EQ(seen.values.front(), 125);
    EXPECT_EQ(seen.values[1], 124);
    EXPECT_EQ(seen.values.back(), 0);
    EXPECT_EQ(seen.times[1] - seen.times[0], 1000u);
}

TEST_F(TaskHelpersTest, WarmUpEndsOnCancelAndSkipsWhenNotNeeded)
{
    Bytes r = Status(3, 48);
    r[20] = 30;
    AlwaysStatus(r);
    std::vector<int> values;
    StartParams block;
    block.user = &values;
    block.onWarmUp = [](void* user, int32_t seconds) { static_cast<std::vector<int>*>(user)->push_back(seconds); };
    m_task->m_ptrStartParams = &block;
    m_task->m_bNoNeedForWarmScanner = true;
    EXPECT_EQ(m_task->CheckForScannerWarm(), 0);
    EXPECT_TRUE(values.empty());
    m_task->m_bNoNeedForWarmScanner = false;
    CCancel::RequestCancel();
    EXPECT_EQ(m_task->CheckForScannerWarm(), Code(120));
    EXPECT_EQ(values, (std::vector<int>{-1}));
}

TEST_F(TaskHelpersTest, WarmUpReadFailureAndNegativeValueEndWithMinusOne)
{
    std::vector<int> values;
    StartParams block;
    block.user = &values;
    block.onWarmUp = [](void* user, int32_t seconds) { static_cast<std::vector<int>*>(user)->push_back(seconds); };
    m_task->m_ptrStartParams = &block;
    m_scanner.lastRead[kStatusKey] = {-9, {}};
    EXPECT_EQ(m_task->CheckForScannerWarm(), -9);
    EXPECT_EQ(values, (std::vector<int>{-1}));

    values.clear();
    Bytes negative = Status(3, 48);
    negative[17] = negative[18] = negative[19] = negative[20] = 0xFF;
    AlwaysStatus(negative);
    const uint64_t start = Now();
    EXPECT_EQ(m_task->CheckForScannerWarm(), 0);
    EXPECT_EQ(values, (std::vector<int>{-1, -1}));
    EXPECT_EQ(Now(), start);
}

// The statistics record (READ data type 130) with one 32-bit field set.
Bytes Statistics(int offset, uint32_t value)
{
    Bytes r(168, 0);
    r[static_cast<size_t>(offset)] = static_cast<uint8_t>(value >> 24);
    r[static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(value >> 16);
    r[static_cast<size_t>(offset) + 2] = static_cast<uint8_t>(value >> 8);
    r[static_cast<size_t>(offset) + 3] = static_cast<uint8_t>(value);
    return r;
}

struct CounterCase {
    int offset;  // of a 32-bit field in the record
    uint32_t value;
    bool accepted;
};

class UsageCounterTest : public TaskTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(UsageCounterTest, CheckRejectsImplausibleCounters)
{
    m_scanner.lastRead[130 << 16] = {0, Statistics(GetParam().offset, GetParam().value)};
    UsageStatistics record;
    EXPECT_EQ(m_task->WriteUsageCounters(record, false, true), GetParam().accepted ? 0 : Code(1030));
}

INSTANTIATE_TEST_SUITE_P(Counters, UsageCounterTest,
                         ::testing::Values(CounterCase{1, 0x20000000, false}, CounterCase{1, 0x1FFFFFFF, true},
                                           CounterCase{33, 0x20000000, false}, CounterCase{85, 0xFFFFFFFF, false},
                                           CounterCase{151, 0x20000000, false}, CounterCase{151, 12, true},
                                           // iNumber_WritsToFlash negative (its high byte at 37).
                                           CounterCase{37, 0x80000000, false},
                                           // a temperature counter negative (area 0 at 125).
                                           CounterCase{125, 0xFFFF0000, false}));

TEST_F(TaskHelpersTest, UsageCountersAreWrittenInOrder)
{
    Bytes r = Statistics(1, 1234);
    r[37] = 0;
    r[38] = 9;
    std::memcpy(r.data() + 41, "2026-12-01", 10);
    m_scanner.lastRead[130 << 16] = {0, r};
    UsageStatistics record;
    EXPECT_EQ(m_task->WriteUsageCounters(record, true, false), 0);
    EXPECT_EQ(Result("iNumberOfScans"), "1234");
    EXPECT_EQ(Result("iNumber_WritsToFlash"), "9");
    EXPECT_EQ(Result("txtLastCalibrationTimeStamp"), "2026-12-01");
    EXPECT_EQ(Result("iTemperature_Area_(70-100)"), "0");
    EXPECT_EQ(Result("iNo_of_Selftest_temperature_adds"), "0");
    std::vector<std::string> keys = m_results.GetSectionKeys("Task1");
    ASSERT_EQ(keys.size(), 31u);
    EXPECT_EQ(keys.front(), "iNumberOfScans");
    EXPECT_EQ(keys[16], "iTemperature_Area_(00-14)");
    EXPECT_EQ(keys.back(), "iNo_of_Selftest_temperature_adds");
}

TEST_F(TaskHelpersTest, FailedStatisticsReadGives1030)
{
    m_scanner.lastRead[130 << 16] = {-3, {}};
    UsageStatistics record;
    EXPECT_EQ(m_task->WriteUsageCounters(record, true, true), Code(1030));
}

struct MaskCase {
    int kind;  // 0 camera, 1 section, 2 stitch area
    int a, b;
    uint32_t mask;
};

class HelpMaskTest : public TaskTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(HelpMaskTest, SetsTheBitsOfItsPart)
{
    const MaskCase& c = GetParam();
    if (c.kind == 0)
        m_task->SetHelpMaskCameraFailed(c.a);
    else if (c.kind == 1)
        m_task->SetHelpMaskCameraSectionFailed(c.a, c.b);
    else
        m_task->SetHelpMaskStitchAreaFailed(c.a);
    EXPECT_EQ(m_task->GetHelpMask(), c.mask);
}

INSTANTIATE_TEST_SUITE_P(Masks, HelpMaskTest,
                         ::testing::Values(MaskCase{0, 0, 0, 0xF0000000}, MaskCase{0, 7, 0, 0x0000000F},
                                           MaskCase{2, 0, 0, 0x18000000}, MaskCase{2, 6, 0, 0x00000018},
                                           MaskCase{1, 7, 3, 0x00000001}, MaskCase{1, 0, 0, 0x80000000},
                                           MaskCase{0, 8, 0, 0}, MaskCase{1, 2, 4, 0}));

TEST_F(TaskHelpersTest, FoldersGetTheirSeparator)
{
    m_task->SetResultFolder("/a/b");
    m_task->SetLogFolder("/l/");
    m_task->SetLoadScansPath("");
    EXPECT_EQ(m_task->GetResultFolder(), "/a/b/");
    EXPECT_EQ(m_task->GetLogFolder(), "/l/");
    EXPECT_EQ(m_task->GetLoadScansFolder(), "");
    m_task->SetLoadScansPath("c:\\scans\\");
    EXPECT_EQ(m_task->GetLoadScansFolder(), "c:\\scans\\");
}

TEST_F(TaskHelpersTest, PicturesNeedTheirFolders)
{
    CPicture picture;
    EXPECT_EQ(m_task->SavePictureAsTiff("p.tif", picture), Code(1252));
    EXPECT_EQ(m_task->LoadPictureFromTiff("p.tif", picture), Code(922));

    std::ofstream(m_root.sub("file")) << "x";
    m_task->SetResultFolder(m_root.sub("file/below"));
    EXPECT_EQ(m_task->SavePictureAsTiff("p.tif", picture), Code(1253));

    m_task->SetResultFolder(m_root.sub("out/deep"));
    ASSERT_TRUE(picture.CreateFilled(100, 8, 4, PIC_GRAY, 77, 0, 0));
    EXPECT_EQ(m_task->SavePictureAsTiff("p.tif", picture), 0);
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out/deep/p.tif")));

    m_task->SetLoadScansPath(m_root.sub("out/deep"));
    CPicture loaded;
    EXPECT_EQ(m_task->LoadPictureFromTiff("p.tif", loaded), 0);
    EXPECT_EQ(loaded.m_iWidth, 8);
    EXPECT_EQ(loaded.m_iHeight, 4);
    EXPECT_NE(m_task->LoadPictureFromTiff("absent.tif", loaded), 0);
}

}  // namespace
}  // namespace tasktest

namespace tasktest {
namespace {

class FlashTest : public TaskTest {
protected:
    // Index of the first command of that kind at or after `from`; npos when none.
    size_t IndexOf(const std::string& op, size_t from = 0, int a = -1, int b = -1) const
    {
        for (size_t i = from; i < m_scanner.commands.size(); ++i) {
            const Command& c = m_scanner.commands[i];
            if (c.op == op && (a < 0 || c.a == a) && (b < 0 || c.b == b))
                return i;
        }
        return std::string::npos;
    }
};

TEST_F(FlashTest, StoreWithoutRebootSendsTheLabelOnly)
{
    EXPECT_EQ(m_task->StoreToFlash(false), 0);
    const auto labels = Sends(253, 34);
    ASSERT_EQ(labels.size(), 1u);
    const std::string label(labels[0].data.begin(), labels[0].data.end());
    EXPECT_TRUE(std::regex_match(label, std::regex(R"(\d{1,2}/\d{1,2}-\d{4}_\d{2}:\d{2}:\d{2})"))) << label;
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
    EXPECT_TRUE(Logged("CTaskBase::StoreToFlash"));
}

TEST_F(FlashTest, StoreWithRebootReleasesRebootsReservesEntersTestModeAndReappliesSpeed)
{
    Page(0xC1, 124) = 1;  // a pipeline scanner
    Page(0xC1, 125) = 0x07;  // three DPI modes
    for (int i = 0; i < 3; ++i) {
        Page(0xC1, 135 + 2 * i) = static_cast<uint8_t>((300 << i) >> 8);
        Page(0xC1, 136 + 2 * i) = static_cast<uint8_t>(300 << i);
    }
    ASSERT_EQ(m_s.ReserveScanner(true), 0);
    ASSERT_EQ(m_s.GetDpiModeCount(), 3);
    m_task->m_dMaxInchPerSecond = 2.0;
    m_scanner.commands.clear();
    EXPECT_EQ(m_task->StoreToFlash(true), 0);
    const size_t label = IndexOf("send", 0, 253, 34);
    const size_t release = IndexOf("release", label);
    const size_t reboot = IndexOf("senddiag", release);
    const size_t reserve = IndexOf("reserve", reboot);
    const size_t testMode = IndexOf("senddiag", reserve);
    const size_t speed = IndexOf("send", testMode, 0x80, 11);
    EXPECT_NE(label, std::string::npos);
    EXPECT_NE(release, std::string::npos);
    EXPECT_NE(reboot, std::string::npos);
    EXPECT_NE(reserve, std::string::npos);
    EXPECT_NE(testMode, std::string::npos);
    ASSERT_NE(speed, std::string::npos);
    // The default calculations were enabled on every DPI mode between test
    // mode and the speed.
    size_t calculationLists = 0;
    for (size_t i = testMode; i < speed; ++i)
        calculationLists += m_scanner.commands[i].op == "writebuffer" && m_scanner.commands[i].b == 225;
    EXPECT_EQ(calculationLists, 3u);
    EXPECT_TRUE(CScanner::IsScannerReserved());
    EXPECT_TRUE(Logged("CTaskBase::WaitForScannerReadyAfterReboot qlnResult 0h"));
}

TEST_F(FlashTest, RememberedSettingsAreWrittenBackBeforeTheLabel)
{
    CScanner remembering;
    remembering.AttachHandle(100);
    m_scanner.lastRead[131 << 16] = {0, Bytes{1}};  // the correction byte
    ASSERT_EQ(remembering.RememberSettings(), 0);
    RememberedSettingsScanner = &remembering;
    m_scanner.commands.clear();
    const int result = m_task->StoreToFlash(false);
    RememberedSettingsScanner = nullptr;
    EXPECT_EQ(result, 0);
    const size_t label = IndexOf("send", 0, 253, 34);
    ASSERT_NE(label, std::string::npos);
    const size_t restored = IndexOf("writebuffer");
    EXPECT_LT(restored, label);
}

// A cancel that comes while the store waits for the paper stores nothing:
// no label, no commit, no reboot; the task ends cancelled, so the run's
// restore finds the flash as it was before the store.
TEST_F(FlashTest, ACancelAtThePaperWaitStoresNothingAndEndsTheStoreCancelled)
{
    Page(0xC1, 124) = 1;  // a pipeline scanner: a label and a commit
    m_s.m_bPaperHandlingOff = false;
    m_s.m_onPaperWait = [] { CCancel::RequestCancel(); };
    m_scanner.commands.clear();
    const int result = m_task->StoreToFlash(true);
    m_s.m_onPaperWait = nullptr;
    EXPECT_EQ(result, Code(120));
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    EXPECT_EQ(IndexOf("send", 0, 253, 34), std::string::npos);
    EXPECT_EQ(IndexOf("writebuffer", 0, -1, 229), std::string::npos);
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
}

TEST_F(FlashTest, FailingLabelEndsTheStore)
{
    m_scanner.sendResult = -5;
    EXPECT_EQ(m_task->StoreToFlash(true), -5);
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
}

TEST_F(FlashTest, DefaultCalculationsOnlyOnPipelineScanners)
{
    EXPECT_EQ(m_task->EnableDefaultTestCalculations(), 0);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
    EXPECT_TRUE(Logged("CTaskBase::EnableDefaultTestCalculations"));
}

TEST_F(FlashTest, RebootIfNeededRebootsOnceAndSwitchesItem10On)
{
    EXPECT_EQ(m_task->RebootScannerIfNeeded(30), 0);
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
    m_task->m_bRebootPending = true;
    m_scanner.buffers[2] = {0, 0};
    EXPECT_EQ(m_task->RebootScannerIfNeeded(30), 0);
    EXPECT_FALSE(m_task->m_bRebootPending);
    EXPECT_GT(m_scanner.Count("senddiag"), 0u);
    bool item10On = false;
    for (const Command& c : m_scanner.Of("writebuffer"))
        item10On = item10On || (c.b == 2 && c.data == Bytes{10, 2});
    EXPECT_TRUE(item10On);
}

TEST_F(FlashTest, WaitAfterRebootSkipsAScannerInTestMode)
{
    AlwaysStatus(Status(6, 48));
    m_scanner.commands.clear();
    EXPECT_EQ(CTaskBase::WaitForScannerReadyIfNotInTestMode(&m_s, 30, true), 0);
    EXPECT_EQ(m_scanner.Count("readbuffer"), 0u);
}

struct ModeCase {
    const char* name;
    Bytes record;
    int code;       // the library's result of the status read
    int asc;        // the scanner's sense behind a CHECK CONDITION
    int expected;   // the result
    int mode;       // the mode read; -1: left as it was
};

class ScannerModeTest : public TaskTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ScannerModeTest, ByteZeroOfTheStatusRecord)
{
    QueueStatus(GetParam().record, GetParam().code);
    m_scanner.lastAsc = GetParam().asc;
    int mode = -1;
    EXPECT_EQ(ReadScannerMode(&m_s, mode), GetParam().expected);
    EXPECT_EQ(mode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ScannerModeTest,
    ::testing::Values(ModeCase{"Ready", Status(4, 48), 0, 0, 0, 4}, ModeCase{"Safe", Status(9, 48), 0, 0, 0, 9},
                      ModeCase{"Unknown", Status(200, 48), 0, 0, 0, 200},
                      ModeCase{"OneByteIsEnough", Bytes{7}, 0, 0, 0, 7},
                      ModeCase{"NoByte", Bytes{}, 0, 0, Code(847), -1},
                      ModeCase{"CheckConditionGivesTheSense", Status(4, 48), 2, 0x3A00, 0x3A00, -1},
                      ModeCase{"LibraryFailure", Status(4, 48), -151, 0, -151, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasktest
