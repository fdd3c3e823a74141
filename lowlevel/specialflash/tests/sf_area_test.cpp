// Area reads and writes with the header table against the emulator: the
// round trip for every area and format version, checksum and size faults,
// erases, and two processes serialised by the special-flash lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "emulator/scanner_emulator.h"
#include "lowlevel/settings/locks.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "sf_test_support.h"

using namespace qln::lowlevel::sf;
using qln::lowlevel::CNamedLock;
using qln::lowlevel::kSpecialFlashLockName;
using qln::lowlevel::kSpecialFlashLockTimeoutMs;

namespace {

// Each test runs once per special-flash level. Two sides, m_a and m_b, act as separate clients of
// one emulated scanner: one usually writes or damages the flash, the other reads it. Their models
// start from different seeds, so data that matches after a read must have come through the flash.
class SFArea : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { Start(GetParam()); }
    void Start(int level) {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.scanners[0].serial = "SFAREA000001";
        settings.scanners[0].specialFlashLevel = level;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        // MakeSide reads m_level, so it has to be set before the sides are made. Scanner and
        // clients thereby work at the same level.
        m_level = level;
        m_a = MakeSide(1);
        m_b = MakeSide(2);
        // The factory data of the emulator is no calibration of this model.
        std::array<uint8_t, kAreaCount> all{};
        all.fill(1);
        ASSERT_EQ(m_a->transfer.ActuallyEraseListOfSpecialFlash(all), 0);
    }
    // Both sides hold a scanner object for the emulator's port, so they are dropped before the
    // emulator stops.
    void TearDown() override {
        m_a.reset();
        m_b.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    // Members are built in the order of declaration, and that order matters: the transfer takes
    // the scanner, and the areas take the transfer and the model. The callbacks capture this, so a
    // Side must stay at its address; MakeSide therefore creates it on the heap. The model's
    // callback reaches areas and the transfer's callback reaches log, both built later, so neither
    // callback may run during construction.
    struct Side {
        sftest::EmulatorScanner scanner;
        CSpecialFlashTransfer transfer;
        int version = kNewestVersion;
        sftest::TestModel model;
        CSpecialFlashAreas areas;
        std::vector<std::string> log;
        Side(uint16_t port, uint8_t seed, int level)
            : scanner(port, {seed, 0, 0, 0, 0, 1}), transfer(scanner, level, [this](const std::string& t, bool) { log.push_back(t); }),
              model([this] { return areas.Version(); }, seed), areas(transfer, model, sftest::FourAreaModel()) {}
        bool Logged(const std::string& text) const {
            return std::find(log.begin(), log.end(), text) != log.end();
        }
    };
    std::unique_ptr<Side> MakeSide(uint8_t seed) {
        return std::make_unique<Side>(m_emulator->CommandPort(0), seed, m_level);
    }
    // Stores what a library of format version v wrote: sections 1..v of the
    // model, their byte sum, the header slot.
    void StoreOldFormat(Side& s, int area, int v) {
        // An area can have no sections at all in an old version. Then nothing is written, neither
        // data nor header, and the caller has to expect an unchanged model.
        const std::vector<uint8_t> data = sftest::TestModel::Stored(s.model, area, v);
        if (data.empty())
            return;
        // The data goes in through the transfer alone, which leaves the header slot to the next
        // line. Both must agree in size and byte sum, or the later read would refuse the area.
        ASSERT_EQ(s.transfer.WriteSpecialFlashWithRetry(area, data.data(), static_cast<int>(data.size()), true), 0);
        ASSERT_EQ(s.areas.WriteSFHeader(area, "1/2-2003 04:05:06", static_cast<uint32_t>(data.size()), ByteSum(data)), 0);
    }

    int m_level = 0;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<Side> m_a, m_b;
};

TEST_P(SFArea, WrittenModelReadsBackWithConsistentChecksum) {
    ASSERT_EQ(m_a->areas.WriteSpecialFlashArea(eAll, "17/12-2026 10:11:12", 0), 0);
    // eFSLP gets a call of its own, so that the loop below finds data in all four areas.
    ASSERT_EQ(m_a->areas.WriteSpecialFlashArea(eFSLP, "17/12-2026 10:11:12", 0), 0);
    for (const int area : {0, 1, 2, 3}) {
        // The models must differ before the read; otherwise the equality two lines down would
        // prove nothing.
        EXPECT_FALSE(m_b->model.SameAs(m_a->model, area));
        ASSERT_EQ(m_b->areas.ReadSpecialFlashArea(area, "", 0), 0) << area;
        EXPECT_TRUE(m_b->model.SameAs(m_a->model, area)) << area;
        // Reading an area also fills the time stamp cache of the side that reads, although the
        // other side wrote it.
        EXPECT_EQ(m_b->areas.GetCachedSpecialFlashTimeStamp(area), ToTimeStamp("17/12-2026 10:11:12"));
        SFHeaderSlot slot;
        ASSERT_EQ(m_b->areas.ReadSFHeader(area, slot), 0);
        EXPECT_EQ(slot.size, static_cast<uint32_t>(sftest::TestModel::ExpectedSize(area, 7)));
    }
    std::vector<uint8_t> table;
    ASSERT_EQ(m_b->areas.ReadHeaderTable(table), 0);
    // One count byte and four slots of 36 bytes: 1 + 4 * 36 = 145.
    EXPECT_EQ(table.size(), 145u);
    // The log line holds the sum computed from the data and the sum from the slot. Both are
    // expected to equal the slot's value, so the same number is inserted twice.
    EXPECT_TRUE(m_b->Logged("Checksum eRest is consistent, currently: " +
                            std::to_string(ParseSFHeader(1, table).checksum) + ", stored: " +
                            std::to_string(ParseSFHeader(1, table).checksum) + ", sf version: 7"));
}

TEST_P(SFArea, EveryFormatVersionOfEveryAreaLoads) {
    for (int v = 1; v <= kNewestVersion; ++v) {
        for (int area = 0; area < 4; ++area) {
            // Fresh sides for each round, with seeds that never meet: version 3 gives 13 for the
            // writer and 43 for the reader.
            auto a = MakeSide(static_cast<uint8_t>(10 + v));
            auto b = MakeSide(static_cast<uint8_t>(40 + v));
            // Both sides are told the version by hand, so the test covers the loading of a format
            // and not its detection.
            a->areas.SetVersion(v);
            b->areas.SetVersion(v);
            StoreOldFormat(*a, area, v);
            // A copy of the reader's own contents, needed because sections that the stored version
            // lacks must keep them.
            const auto before = b->model.Area(area);
            ASSERT_EQ(b->areas.ReadSpecialFlashArea(area, "", 0), 0) << v << " " << area;
            for (int k = 1; k <= 6; ++k) {
                // With version 3, sections 1 to 3 come from the writer and 4 to 6 stay as they
                // were. Version 7 still has only these six sections to compare. A section of size
                // zero counts as not stored.
                const bool stored = v >= k && sftest::TestModel::SectionSize(area, k) > 0;
                EXPECT_EQ(b->model.Area(area)[k], stored ? a->model.Area(area)[k] : before.at(k))
                    << "version " << v << " area " << area << " section " << k;
            }
            if (sftest::TestModel::ExpectedSize(area, v) > 0) {
                // The sums in the middle of the line depend on the data, so only its beginning and
                // the version number are compared.
                const bool consistent = std::any_of(b->log.begin(), b->log.end(), [&](const std::string& l) {
                    return l.rfind("Checksum " + AreaName(area) + " is consistent", 0) == 0 &&
                           l.find("sf version: " + std::to_string(v == 6 ? 6 : v)) != std::string::npos;
                });
                EXPECT_TRUE(consistent) << v << " " << area;
            }
            std::array<uint8_t, kAreaCount> all{};
            // The flash is emptied after each round. Otherwise an area without data in the next
            // version could still load what an earlier round left behind.
            all.fill(1);
            ASSERT_EQ(a->transfer.ActuallyEraseListOfSpecialFlash(all), 0);
        }
    }
}

TEST_P(SFArea, ChecksumMismatchFailsWith0x9150AndLeavesTheModel) {
    ASSERT_EQ(m_a->areas.WriteSpecialFlashArea(eRest, "17/12-2026 10:11:12", 0), 0);
    // One byte of the stored data changes; the header keeps the old sum.
    std::vector<uint8_t> data(static_cast<size_t>(sftest::TestModel::ExpectedSize(1, 7)));
    // The transfer is used directly on purpose: writing through the areas object would store a new
    // header with a matching checksum.
    ASSERT_EQ(m_a->transfer.ReadSpecialFlash(1, data.data(), static_cast<int>(data.size())), 0);
    // Flipping this one bit moves the byte sum by exactly 64, up or down, so the old checksum
    // cannot match by chance.
    data[5] ^= 0x40;
    ASSERT_EQ(m_a->transfer.WriteSpecialFlashWithRetry(1, data.data(), static_cast<int>(data.size()), true), 0);
    const auto before = m_b->model.Area(1);
    // The failed read leaves three marks: the sense code for the caller, an untouched model, and a
    // cached time stamp that is unknown.
    EXPECT_EQ(m_b->areas.ReadSpecialFlashArea(eRest, "", 0), kSFError);
    EXPECT_EQ(m_b->scanner.GetLastAsc(), kChecksumMismatchSense);
    EXPECT_EQ(m_b->model.Area(1), before);
    EXPECT_TRUE(IsUnknown(m_b->areas.GetCachedSpecialFlashTimeStamp(1)));
    // A newer stored format skips the test.
    m_b->areas.SetNewer(true);
    // The same damaged data now loads, because a newer format may sum its data in a way this
    // library does not know.
    EXPECT_EQ(m_b->areas.ReadSpecialFlashArea(eRest, "", 0), 0);
    EXPECT_TRUE(m_b->Logged("Can not do checksum check, since we have detected a newer special flash format"));
}

TEST_P(SFArea, BadHeadersAndSizesLeaveTheModel) {
    ASSERT_EQ(m_a->areas.WriteSpecialFlashArea(eLPF, "17/12-2026 10:11:12", 0), 0);
    const auto before = m_b->model.Area(0);
    struct Case {
        const char* what;
        std::function<void()> damage;
        int result;
    };
    // One byte more than the 145 of four slots. The first byte, the slot count, is a plausible 4,
    // so only the length is wrong.
    const std::vector<uint8_t> table146(146, 4);
    // A size that does not fit is no error: the read returns 0 and loads nothing. A broken header
    // table is an error. The table case has to stay last, since the check after the loop needs the
    // damaged table.
    const Case cases[] = {
        {"stored size differs from the slot", [&] {
             ASSERT_EQ(m_a->areas.WriteSFHeader(eLPF, "x", 99, kNoChecksum), 0);
         }, 0},
        {"slot larger than the model can hold", [&] {
             // One byte over the limit. Data and slot agree on this size and no checksum is
             // stored, so only the model's limit can turn the data away.
             const uint32_t huge = static_cast<uint32_t>(sftest::TestModel::ExpectedSize(0, 7) + 1);
             std::vector<uint8_t> data(huge, 1);
             ASSERT_EQ(m_a->transfer.WriteSpecialFlashWithRetry(eLPF, data.data(), static_cast<int>(huge), true), 0);
             ASSERT_EQ(m_a->areas.WriteSFHeader(eLPF, "x", huge, kNoChecksum), 0);
         }, 0},
        {"header table not 36N+1",
         [&] { ASSERT_EQ(m_a->transfer.WriteSpecialFlashWithRetry(eHeaders, table146.data(), 146, true), 0); }, kSFError},
    };
    for (const Case& c : cases) {
        // Restores a good area before each damage, so a case fails for its own reason and not for
        // the one before it.
        ASSERT_EQ(m_a->areas.WriteSpecialFlashArea(eLPF, "17/12-2026 10:11:12", 0), 0);
        c.damage();
        EXPECT_EQ(m_b->areas.ReadSpecialFlashArea(eLPF, "", 0), c.result) << c.what;
        EXPECT_EQ(m_b->model.Area(0), before) << c.what;
        EXPECT_TRUE(IsUnknown(m_b->areas.GetCachedSpecialFlashTimeStamp(0))) << c.what;
    }
    // The start value 7 shows that a failed call sets the count to 0 and does not leave it alone.
    int count = 7;
    EXPECT_EQ(m_b->areas.DetermineNrSF(count), kSFError);
    EXPECT_EQ(count, 0);
}

TEST_P(SFArea, SlotCountThreeIsRewrittenAsFour) {
    const std::vector<uint8_t> three = UpdateHeaderTable({}, {});
    // The full table is cut before slot 3, which leaves 1 + 3 * 36 = 109 bytes. The count byte has
    // to follow, because the length is checked against it.
    std::vector<uint8_t> table(three.begin(), three.begin() + GetHeaderIndex(3));
    table[0] = 3;
    ASSERT_EQ(m_a->transfer.WriteSpecialFlashWithRetry(eHeaders, table.data(), static_cast<int>(table.size()), true), 0);
    int count = 0;
    ASSERT_EQ(m_a->areas.DetermineNrSF(count), 0);
    // Counting alone changes nothing; the table grows to four slots with the first header write.
    EXPECT_EQ(count, 3);
    ASSERT_EQ(m_a->areas.WriteSFHeader(eSF, "t", 0, kNoChecksum), 0);
    ASSERT_EQ(m_a->areas.DetermineNrSF(count), 0);
    EXPECT_EQ(count, 4);
}

TEST_P(SFArea, EraseResetsModelHeaderAndCache) {
    ASSERT_EQ(m_a->areas.WriteSpecialFlashArea(eAll, "17/12-2026 10:11:12", 0), 0);
    ASSERT_EQ(m_a->areas.EraseSpecialFlash(eRest), 0);
    SFHeaderSlot slot;
    ASSERT_EQ(m_a->areas.ReadSFHeader(eRest, slot), 0);
    EXPECT_EQ(slot.size, 0u);
    EXPECT_EQ(slot.Text(), "");
    EXPECT_TRUE(IsUnknown(m_a->areas.GetCachedSpecialFlashTimeStamp(eRest)));
    // The erase reaches the side's own model too: its section 1 is back to zeros, not just the
    // flash.
    EXPECT_TRUE(std::all_of(m_a->model.Area(1)[1].begin(), m_a->model.Area(1)[1].end(), [](uint8_t b) { return b == 0; }));
    std::array<uint8_t, kAreaCount> selection{};
    // The selection is indexed by area number, so this picks areas 0 and 2 in one call.
    selection[0] = selection[2] = 1;
    ASSERT_EQ(m_a->areas.EraseListOfSpecialFlash(selection), 0);
    for (const int area : {0, 2}) {
        ASSERT_EQ(m_a->areas.ReadSFHeader(area, slot), 0);
        EXPECT_EQ(slot.size, 0u);
        // The start value -1 makes sure that the 0 comes from the scanner. The size is asked from
        // the flash itself, because an emptied header slot alone would not prove the data gone.
        int64_t stored = -1;
        ASSERT_EQ(m_a->transfer.ReadCurrentlyStoredSizeSpecialFlash(area, stored), 0);
        EXPECT_EQ(stored, 0);
    }
}

// The header operations say what they did with the checksum: none asked
// for, none room for beside a long time stamp, or the value written; the
// read reports the checksum and the slot.
TEST_P(SFArea, HeaderLogLinesTellTheChecksum) {
    // 26 characters is the longest stamp that leaves room for a checksum in the slot; one more
    // takes the space.
    const std::string shortStamp(26, '7');
    const std::string longStamp(27, '8');
    struct Case {
        std::string stamp;
        int64_t checksum;
        std::string written;
        std::string read;
    };
    // The third case asks for checksum 77 but has a 27-character stamp. The stamp wins, the write
    // still succeeds, and reading gives -1, the same as when no checksum was wanted.
    const Case cases[] = {
        {shortStamp, kNoChecksum, "No checksum added: DONT_WRITE_CHECKSUM", "Checksum eRest read: -1"},
        {shortStamp, 77, "Checksum eRest written: 77", "Checksum eRest read: 77"},
        {longStamp, 77, "No checksum added, since timestamp is too long", "Checksum eRest read: -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        m_a->log.clear();
        ASSERT_EQ(m_a->areas.WriteSFHeader(eRest, c.stamp, 300, c.checksum), 0);
        EXPECT_TRUE(m_a->Logged("WriteSFHeader"));
        EXPECT_TRUE(m_a->Logged(c.written));
        EXPECT_TRUE(m_a->Logged("Write SF Header: eRest, timestamp: " + c.stamp + ", size: 300"));
        // Cleared again so that the lines checked below can only come from the read.
        m_a->log.clear();
        SFHeaderSlot slot;
        ASSERT_EQ(m_a->areas.ReadSFHeader(eRest, slot), 0);
        EXPECT_TRUE(m_a->Logged(c.read));
        EXPECT_TRUE(m_a->Logged("Read SF Header: eRest, timestamp: " + c.stamp + ", size: 300"));
    }
}

TEST_P(SFArea, ListOfHeadersLogsEachChecksumBetweenStartAndEnd) {
    // One update for each way to treat a checksum. Slots 0 and 1 ask for none: with a short stamp
    // an old one is cleared, with 28 characters there is none to clear. Slots 2 and 3 bring one:
    // the 27-character stamp pushes out the 5, the short stamp keeps the 9.
    const std::vector<SlotUpdate> updates = {{0, "1/2-2003 04:05:06", 10, kNoChecksum},
                                             {1, std::string(28, 'x'), 20, kNoChecksum},
                                             {2, std::string(27, 'y'), 30, 5},
                                             {3, "1/2-2003 04:05:06", 40, 9}};
    m_a->log.clear();
    ASSERT_EQ(m_a->areas.WriteListOfSFHeader(updates), 0);
    const std::vector<std::string> expected = {"WriteListOfSFHeader start",
                                               "No checksum added: remove possible old checksum",
                                               "No remove possible old checksum done, since timestamp is too long",
                                               "No checksum added, since timestamp is too long",
                                               "Checksum eFSLP written: 9",
                                               "WriteListOfSFHeader end"};
    // Keeps just the lines of interest in their logged order. Comparing the whole list then proves
    // both the order and that no line came twice.
    std::vector<std::string> seen;
    for (const std::string& line : m_a->log)
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
            seen.push_back(line);
    EXPECT_EQ(seen, expected);
    // A scanner without a valid table: the list is not written, the end is still logged.
    std::vector<uint8_t> bad = UpdateHeaderTable({}, {});
    // Nine slots would need 1 + 9 * 36 = 325 bytes, but the table has 145, so it is not well
    // formed.
    bad[0] = 9;
    ASSERT_EQ(m_a->transfer.WriteSpecialFlashWithRetry(eHeaders, bad.data(), static_cast<int>(bad.size()), true), 0);
    m_a->log.clear();
    EXPECT_EQ(m_a->areas.WriteListOfSFHeader(updates), kSFError);
    EXPECT_TRUE(m_a->Logged("Error: DetermineNrSF in WriteListOfSFHeader: failed"));
    EXPECT_TRUE(m_a->Logged("WriteListOfSFHeader end"));
    SFHeaderSlot slot;
    sftest::TraceCapture trace;
    EXPECT_EQ(m_a->areas.ReadSFHeader(eRest, slot), kSFError);
    EXPECT_TRUE(trace.Has(" DetermineNrSF: failed"));
    EXPECT_TRUE(trace.Has(" Error: ReadSFHeader: failed"));
    EXPECT_TRUE(m_a->Logged("Error: ReadSFHeader: failed"));
}

// Another holder of the special-flash lock that does not let go: the erases
// and the locked read and write give up with -115, a trace line and a log
// line, and send nothing to the scanner.
TEST_P(SFArea, LockTimeOutsAreTracedAndLogged) {
    std::atomic<bool> held{false}, done{false};
    // The lock is held by another thread until done is set, and it is released in that same thread
    // when the lock object goes out of scope.
    std::thread holder([&] {
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        held = lock.Lock();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // The test must not go on before the lock is taken, or the first call below could get it and
    // succeed.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        plat::ScopedManualClock clock;  // the wait lets its time pass at once
        sftest::TraceCapture trace;
        // Making the sides and erasing the flash have already sent commands, so the log is emptied
        // for the check at the end of the block.
        m_emulator->ClearCommandLog();
        std::array<uint8_t, kAreaCount> selection{};
        selection[1] = 1;
        struct Case {
            std::function<int()> run;
            std::string what;
        };
        // The locked write reports itself as "read special flash", so that is the text to expect.
        // It gets a null pointer and length 0, which does not matter here because it gives up
        // before any transfer.
        const Case cases[] = {{[&] { return m_a->areas.EraseSpecialFlash(eRest); }, "erase special flash"},
                              {[&] { return m_a->areas.EraseListOfSpecialFlash(selection); }, "erase list of special flash"},
                              {[&] { return m_a->areas.WriteSpecialFlashLocked(eRest, nullptr, 0); }, "read special flash"}};
        for (const Case& c : cases) {
            m_a->log.clear();
            EXPECT_EQ(c.run(), kSFError) << c.what;
            EXPECT_TRUE(trace.Has(" WaitForSingleObject on " + c.what + " failed")) << c.what;
            EXPECT_TRUE(m_a->Logged("Error: WaitForSingleObject on " + c.what + " failed")) << c.what;
        }
        EXPECT_TRUE(m_emulator->CommandLog().empty());
    }
    // Only EXPECT checks stand between the start of the thread and this line. An ASSERT would
    // leave the function early, with the thread still waiting and not joined.
    done = true;
    holder.join();
}

TEST_P(SFArea, EraseOfAnUnknownAreaIsTraced) {
    sftest::TraceCapture trace;
    EXPECT_EQ(m_a->areas.EraseSpecialFlash(9), kSFError);
    // The inner function names the bad area number and the outer one adds its own line, so both
    // are expected.
    EXPECT_TRUE(trace.Has(" Error in EraseSpecialFlash, SFDT: 9"));
    EXPECT_TRUE(trace.Has(" Error: EraseLockedSpecialFlash failed"));
}

INSTANTIATE_TEST_SUITE_P(Levels, SFArea, ::testing::Values(0, 1, 2));

// Two processes write the same scanner's special flash at once; the
// cross-process special-flash lock keeps their transfers apart.
TEST(SFAreaLock, TwoProcessesAreSerialised) {
    plat::testing::TempRoot root;
    qlnemu::EmulatorSettings settings;
    settings.discovery = false;
    settings.scanners[0].serial = "SFLOCK000001";
    qlnemu::CScannerEmulator emulator(settings);
    ASSERT_EQ(emulator.Start(), 0);
    const uint16_t port = emulator.CommandPort(0);
    constexpr int kRounds = 6;
    std::vector<pid_t> children;
    for (uint8_t child = 1; child <= 2; ++child) {
        // Only the calling thread lives on in a forked child, so the child's copy of the emulator
        // does not serve anything. The child talks to the parent's emulator through the port.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The connection is opened after the fork, so each child has its own and the command
            // log can tell them apart.
            sftest::EmulatorScanner scanner(port, {child, 9, 9, 9, 9, 9});
            CSpecialFlashTransfer transfer(scanner, kLevelStaging);
            int version = kNewestVersion;
            sftest::TestModel model([&version] { return version; }, child);
            CSpecialFlashAreas areas(transfer, model, sftest::FourAreaModel());
            int failures = 0;
            // Failures are counted and handed over as the exit status. At most six can occur,
            // which fits into the eight bits that waitpid passes on.
            for (int i = 0; i < kRounds; ++i)
                failures += areas.WriteSpecialFlashLocked(eLPF, nullptr, 0) != 0;
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    // Both children have to end before the command log is read, or it would lack their last
    // commands.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that failed in child " << pid;
    }
    // Each reservation of the unit covers one whole write: no command of the
    // other process comes between a reserve and its release.
    uint64_t holder = 0;
    int reservations = 0;
    for (const auto& e : emulator.CommandLog()) {
        if (e.kind != qlnemu::LogKind::Command)
            continue;
        // Only a reserve that succeeded takes the unit. Zero stands for no holder, which relies on
        // connection numbers other than 0.
        if (e.opcode() == 0x16 && e.status == 0) {
            EXPECT_EQ(holder, 0u) << "reserved while held";
            holder = e.connection;
            ++reservations;
        } else if (e.opcode() == 0x17) {
            holder = 0;
        } else if (holder != 0) {
            EXPECT_EQ(e.connection, holder) << qlnemu::FormatLogEntry(e);
        }
        // A refused command would mean that the two processes met at the scanner, so with the lock
        // working each status has to be 0.
        EXPECT_EQ(e.status, 0) << qlnemu::FormatLogEntry(e);
    }
    // Two children with six writes each make 12 reservations, one for each write. Without this
    // count an empty log would pass the loop.
    EXPECT_EQ(reservations, 2 * kRounds);
    emulator.Stop();
}

}  // namespace
